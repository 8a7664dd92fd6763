#!/usr/bin/python3
"""Reference quantiles of the chi-squared distribution over a grid of p (both tails) and
degrees of freedom (0.5 to 1e6), down to the smallest float p, with the density at each
quantile, from SciPy
(scipy.stats.chi2.ppf and .pdf; the upper tail through isf of 1 - p, which is exact in
double for a float p).

Every p and df is a float32 value, so that the single-precision routine is asked exactly
the question the reference answers. Writes rows "p df x pdf" (Python reprs of doubles).
Usage: /usr/bin/python3 gen_chi2_inverse_grid.py OUTPUT
"""
import sys

import numpy as np
from scipy import stats

PS = [1e-30, 1e-20, 1e-10, 1e-6, 1e-4, 1e-3, 0.0029, 0.01, 0.05, 0.1, 0.25, 0.5, 0.75, 0.9,
      0.95, 0.99, 0.999, 0.9999, 0.99999, 0.999999, 0.99999994]
DFS = [0.5, 0.7, 1, 1.5, 1.5344317, 2, 3, 5, 10, 14, 20, 25, 25.5, 30, 36, 44.75, 50, 58.2, 64,
       65, 65.5, 66, 100, 300, 1000, 1820, 2142, 3000, 1e4, 3e4, 1e5, 3e5, 1e6]
# Lower tails down to the smallest float, up to 65 degrees of freedom (beyond, the float and
# the double inverse solve an approximation of the law).
DEEP_PS = [1e-45, 1e-40, 1e-37, 1e-34, 3e-34]
# Lower tails at a few degrees of freedom whose quantile is a small normal float.
PAIRS = [(8.48901898e-24, 1.5344317), (4.88238833e-25, 1.53409994), (2.9e-34, 30)]


def row(p, df):
    x = stats.chi2.ppf(p, df) if p < 0.5 else stats.chi2.isf(1 - p, df)
    return "%r %r %r %r" % (p, df, float(x), float(stats.chi2.pdf(x, df)))


def main(out):
    rows = []
    for df in DFS:
        df = float(np.float32(df))
        for p in (DEEP_PS if df <= 65 else []) + PS:
            rows.append(row(float(np.float32(p)), df))
    for p, df in PAIRS:
        rows.append(row(float(np.float32(p)), float(np.float32(df))))
    with open(out, "w") as fh:
        fh.write("# p df x pdf(x): scipy.stats.chi2, tools/numerics_further/gen_chi2_inverse_grid.py\n")
        fh.write("\n".join(rows) + "\n")


if __name__ == "__main__":
    main(sys.argv[1])
