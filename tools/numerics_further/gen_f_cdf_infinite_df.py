#!/usr/bin/python3
"""Reference values of the F distribution's cdf with an infinite degree of freedom.

Run with Debian's python3 (scipy). scipy.stats.f itself gives nan or 0 there, so the
values come from the limit laws through scipy.special: with an infinite denominator
F is chi2_n / n, P(F <= f) = gammainc(n / 2, n f / 2); with an infinite numerator F is
d / chi2_d, P(F <= f) = gammaincc(d / 2, d / (2 f)). The points reach far into both tails
for small degrees of freedom; for large ones they lie within three standard deviations
(sqrt(2 / df)) of 1: beyond, scipy's gamma functions for shapes of 1e7 and more drift from
the Wilson-Hilferty law (by 10% at eight standard deviations), and past some 1e10 degrees
the rounding of a f moves the point by more than the table resolves.

Writes rows "dfn dfd f cdf" ("inf" for the infinite one; the others as Python reprs of
doubles, the cdf to 17 significant digits).
Usage: gen_f_cdf_infinite_df.py OUTPUT
"""
import math
import sys

from scipy import special


def points(df):
    fs = [1e-3, 0.02, 0.1, 0.3, 0.8, 1.0, 1.3, 2.5, 10.0, 40.0, 1e3]
    if df > 50:
        sd = math.sqrt(2 / df)
        fs = [1.0 + k * sd for k in (-3, -1, -0.2, 0, 0.5, 2.5)]
    return [f for f in fs if f > 0]


def main():
    rows = []
    for df in (0.5, 1.0, 2.0, 3.0, 7.5, 30.0, 200.0, 1e4, 1e8, 3e9):
        for f in points(df):
            lower = special.gammainc(df / 2, df * f / 2)
            upper = special.gammaincc(df / 2, df / (2 * f))
            rows.append("%r inf %r %.17g" % (df, f, lower))
            rows.append("inf %r %r %.17g" % (df, f, upper))
    with open(sys.argv[1], "w") as out:
        out.write("# dfn dfd f P(F <= f) with one degree of freedom infinite: scipy.special "
                  "gammainc / gammaincc of the limit chi-squared law\n")
        out.write("\n".join(rows) + "\n")


if __name__ == "__main__":
    main()
