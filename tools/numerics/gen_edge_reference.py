#!/usr/bin/python3
"""Reference values for the numerical library's edge cases: matrices and parameters near the
ends of the number range. Writes numerics/testdata/edge_reference.txt, one value a line:

    <name> <arg>... <value>

    eig_4x4 <k> <re> <im>      eigenvalue k (numpy.linalg.eigvals) of the integer matrix
                               EIG_4X4, in the library's order (non-increasing modulus, the
                               positive imaginary part of a pair first); the tests scale the
                               matrix by powers down to 1e-300 and up to 1e300
    beta_incomplete_extreme <x> <a> <b> <value>
                               I_x(a, b) with a tiny or huge parameter (mpmath, 80 digits:
                               betainc where it finishes, else the beta density integrated
                               about its mean, which is exact at any size)
    F_cdf_large_dfd <f> <dfn> <dfd> <value>
                               the F distribution's cdf for a huge denominator's degrees of
                               freedom: mpmath's betainc up to 1e10 (SciPy's is off by 7.6e-8
                               there), above that the limit dfd -> inf,
                               chi-squared cdf of dfn f with dfn degrees of freedom (mpmath),
                               which differs from the finite case by O(1 / dfd)

Run: /usr/bin/python3 tools/numerics/gen_edge_reference.py (needs python3-mpmath and
python3-numpy).
"""
import os

import mpmath as mp
import numpy as np

mp.mp.dps = 80
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

EIG_4X4 = [[9, -9, -6, 3], [6, -5, 3, 9], [-6, -6, -5, -3], [2, 9, 6, 0]]


def beta_by_integration(x, a, b):
    """I_x(a, b) as the integral of the beta density, in steps of the standard deviation
    about the mean (the density is formed in logarithms at 80 digits)."""
    x, a, b = mp.mpf(x), mp.mpf(a), mp.mpf(b)
    s = a + b
    mean = a / s
    sd = mp.sqrt(a * b / (s * s * (s + 1)))
    logb = mp.loggamma(a) + mp.loggamma(b) - mp.loggamma(s)

    def pdf(t):
        if t <= 0 or t >= 1:
            return mp.mpf(0)
        return mp.exp((a - 1) * mp.log(t) + (b - 1) * mp.log1p(-t) - logb)

    lo = max(mp.mpf(0), mean - 80 * sd)
    if x <= lo:
        return mp.mpf(0)
    points = [lo] + [mean + k * sd for k in range(-40, 41, 2) if lo < mean + k * sd < x] + [x]
    return mp.quad(pdf, points)


def main():
    rows = []

    def add(name, args, value):
        rows.append(name + " " + " ".join(repr(float(v)) for v in args) + " " + repr(float(value)))

    w = np.linalg.eigvals(np.array(EIG_4X4, dtype=float))
    w = sorted(w, key=lambda z: (-abs(z), -z.imag))
    for k, z in enumerate(w):
        rows.append("eig_4x4 %d %r %r" % (k, float(z.real), float(z.imag)))

    # A parameter far below the other (a / (a + b) below the smallest number).
    for x, a, b in [(0.5, 1e-300, 1e10), (0.5, 1e10, 1e-300), (1e-5, 1e-300, 1e10)]:
        add("beta_incomplete_extreme", [x, a, b],
            mp.betainc(mp.mpf(a), mp.mpf(b), 0, mp.mpf(x), regularized=True))
    # Both parameters huge: at the mean and some standard deviations from it.
    for a, b, steps in [(1e26, 1e26, [0, 0.5, -1.5]), (1e26, 3e26, [0, -2, 0.7, 3]),
                        (1e14, 3e14, [0, -1, 2.5]), (1e30, 1e30, [0.7]),
                        (2e20, 7e25, [-1, 0, 1.5])]:
        s = a + b
        mean = a / s
        sd = (a * b / (s * s * (s + 1))) ** 0.5
        for k in steps:
            x = float(mean + k * sd)
            add("beta_incomplete_extreme", [x, a, b], beta_by_integration(x, a, b))
    # One huge parameter beside a small one.
    for x, a, b in [(1e-25, 10, 1e26), (3e-26, 2.5, 1e26), (1 - 1e-25, 1e26, 10)]:
        add("beta_incomplete_extreme", [x, a, b], beta_by_integration(x, a, b))

    for f, dfn in [(1.0, 3.0), (2.5, 7.0), (0.2, 1.0)]:
        for dfd in [1e6, 1e10]:
            g = mp.mpf(dfn) * mp.mpf(f)
            y = g / (mp.mpf(dfd) + g)
            add("F_cdf_large_dfd", [f, dfn, dfd],
                mp.betainc(mp.mpf(dfn) / 2, mp.mpf(dfd) / 2, 0, y, regularized=True))
        limit = mp.gammainc(mp.mpf(dfn) / 2, 0, mp.mpf(dfn) * mp.mpf(f) / 2, regularized=True)
        for dfd in [1e15, 1e20, 1e26, 1e30, 1e300, float("inf")]:
            add("F_cdf_large_dfd", [f, dfn, dfd], limit)

    path = os.path.join(ROOT, "numerics", "testdata", "edge_reference.txt")
    with open(path, "w") as fh:
        fh.write("# name args... value; written by tools/numerics/gen_edge_reference.py\n")
        fh.write("\n".join(rows) + "\n")
    print("wrote", path)


if __name__ == "__main__":
    main()
