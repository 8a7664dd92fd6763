#!/usr/bin/python3
"""Reference values of the chi-squared distribution's upper tail from mpmath at 40 digits:
the distribution function P and its complement Q = 1 - P (the regularised upper incomplete
gamma function), and the quantiles of p near 1 with the density there.

Every argument is a float32 value, so that the single-precision routines are asked exactly
the question the reference answers. Writes rows
    cdf CHI2 DF P Q
    inv P DF X PDF
(Python reprs of doubles).
Usage: /usr/bin/python3 gen_chi2_upper_tail.py OUTPUT
"""
import sys

import mpmath
import numpy as np

mpmath.mp.dps = 40

DFS = [0.5, 0.7, 1, 1.5, 2, 3, 4.5, 6, 7.3, 10, 14, 20, 26, 33, 40, 52, 65]
# p near 1: the float p next to 1 and the powers of ten below.
INV_PS = [0.999, 0.9999, 0.99999, 0.999999, 0.9999999, 0.99999994]


def f32(v):
    return float(np.float32(v))


def cdf(x, df):
    q = mpmath.gammainc(mpmath.mpf(df) / 2, mpmath.mpf(x) / 2, mpmath.inf, regularized=True)
    return 1 - q, q


def quantile(p, df):
    a = mpmath.mpf(df) / 2
    q = 1 - mpmath.mpf(p)
    # Solve Q(a, x/2) = q on the log scale, from a Wilson-Hilferty start.
    z = mpmath.sqrt(2) * mpmath.erfinv(2 * mpmath.mpf(p) - 1)
    c = mpmath.mpf(2) / (9 * df)
    x0 = max(df * (1 - c + z * mpmath.sqrt(c)) ** 3, mpmath.mpf(df) / 10)
    g = lambda x: mpmath.log(mpmath.gammainc(a, x / 2, mpmath.inf, regularized=True)) - mpmath.log(q)
    x = mpmath.findroot(g, x0, solver="secant")
    pdf = mpmath.exp((a - 1) * mpmath.log(x / 2) - x / 2 - mpmath.loggamma(a)) / 2
    return x, pdf


def main(out):
    rows = []
    for df in DFS:
        df = f32(df)
        # From the middle (chi2 = df) into the far tail, where P rounds to 1.
        hi = df + 30 * (2 * df) ** 0.5 + 40
        for k in range(80):
            chi2 = f32(df * 0.9 + (hi - df * 0.9) * (k / 79.0) ** 1.5)
            p, q = cdf(chi2, df)
            rows.append("cdf %r %r %r %r" % (chi2, df, float(p), float(q)))
        for p in INV_PS:
            p = f32(p)
            x, pdf = quantile(p, df)
            rows.append("inv %r %r %r %r" % (p, df, float(x), float(pdf)))
    with open(out, "w") as fh:
        fh.write("# chi-squared upper tail from mpmath (40 digits): "
                 "tools/numerics_further/gen_chi2_upper_tail.py\n")
        fh.write("\n".join(rows) + "\n")


if __name__ == "__main__":
    main(sys.argv[1])
