#!/usr/bin/python3
"""Reference quantiles of the chi-squared distribution over a grid of p (both tails) and
degrees of freedom (0.5 to 1e6), with the density at each quantile, from SciPy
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
DFS = [0.5, 0.7, 1, 1.5, 2, 3, 5, 10, 25, 25.5, 30, 50, 58.2, 64, 65, 65.5, 66, 100, 300,
       1000, 1820, 2142, 3000, 1e4, 3e4, 1e5, 3e5, 1e6]


def main(out):
    rows = []
    for df in DFS:
        df = float(np.float32(df))
        for p in PS:
            p = float(np.float32(p))
            x = stats.chi2.ppf(p, df) if p < 0.5 else stats.chi2.isf(1 - p, df)
            rows.append("%r %r %r %r" % (p, df, float(x), float(stats.chi2.pdf(x, df))))
    with open(out, "w") as fh:
        fh.write("# p df x pdf(x): scipy.stats.chi2, tools/numerics_further/gen_chi2_inverse_grid.py\n")
        fh.write("\n".join(rows) + "\n")


if __name__ == "__main__":
    main(sys.argv[1])
