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
    eig_graded_5x5 <k> <re> <im>
                               eigenvalue k (numpy.linalg.eig) of the integer matrix
                               EIG_5X5; the tests make it graded, D M D^-1 with D from
                               1e-80 to 1e80 (1e-10 to 1e10 in float), which has the same
                               eigenvalues
    eig_graded_5x5_vec <k> <i> <re> <im>
                               component i of the unit eigenvector of eigenvalue k of EIG_5X5
                               (its largest component real and positive): D^-1 times the
                               graded matrix's eigenvector, made unit, is this vector
    beta_incomplete_narrow <x> <a> <b> <value>
                               I_x(a, b) with b^2 / a beyond the largest double, at the mean
                               and some standard deviations from it (mpmath, the beta density
                               integrated about its mean)
    F_cdf_narrow <f> <dfn> <dfd> <value>
                               the F distribution's cdf where its incomplete beta function is
                               such a case (mpmath, likewise)
    t_inverse_large_df <p> <df> <value>
                               Student's t quantile for a large number of degrees of freedom:
                               scipy.stats.t.ppf up to 1e10, above that (and for an infinite
                               number) the normal quantile (mpmath), from which the t quantile
                               differs by z^3 / (4 df), below a double's resolution

Run: /usr/bin/python3 tools/numerics/gen_edge_reference.py (needs python3-mpmath,
python3-numpy and python3-scipy).
"""
import os

import mpmath as mp
import numpy as np

mp.mp.dps = 80
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

EIG_4X4 = [[9, -9, -6, 3], [6, -5, 3, 9], [-6, -6, -5, -3], [2, 9, 6, 0]]
EIG_5X5 = [[4, 1, -2, 0, 3], [2, -3, 1, 5, 0], [0, 2, 6, -1, 1], [1, 0, -2, 3, 2],
           [-3, 1, 0, 2, -5]]


def beta_by_integration(x, a, b):
    """I_x(a, b) as the integral of the beta density, in steps of the standard deviation
    about the mean (the density is formed in logarithms at 80 digits)."""
    x, a, b = mp.mpf(x), mp.mpf(a), mp.mpf(b)
    s = a + b
    mean = a / s
    sd = mp.sqrt(a * b / (s * s * (s + 1)))
    # log Gamma(b) - log Gamma(a + b) cancels to about log10(a + b) digits.
    with mp.workdps(max(mp.mp.dps, int(mp.log10(s)) + 40)):
        logb = mp.loggamma(a) + mp.loggamma(b) - mp.loggamma(a + b)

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

    w, v = np.linalg.eig(np.array(EIG_5X5, dtype=float))
    order = sorted(range(5), key=lambda k: (-abs(w[k]), -w[k].imag))
    for k, j in enumerate(order):
        rows.append("eig_graded_5x5 %d %r %r" % (k, float(w[j].real), float(w[j].imag)))
        x = v[:, j] / np.linalg.norm(v[:, j])
        m = int(np.argmax(np.abs(x)))
        x = x * (np.conj(x[m]) / abs(x[m]))
        for i in range(5):
            rows.append("eig_graded_5x5_vec %d %d %r %r" % (k, i, float(x[i].real),
                                                            float(x[i].imag)))

    # b^2 / a beyond the largest double: the standard deviation sqrt(a b / (s^2 (s + 1)))
    # formed as written underflows to 0.
    for a, b, steps in [(1e12, 1e300, [-2, -1, 0, 1, 2.5]), (1e12, 1e160, [-1, 1]),
                        (1e12, 1.7e308, [-1, 0.5, 1]), (1e20, 1e300, [-1.5, 1]),
                        (1e13, 1e250, [0.3])]:
        A, B = mp.mpf(a), mp.mpf(b)
        mean = A / (A + B)
        sd = mp.sqrt(A * B / ((A + B) ** 2 * (A + B + 1)))
        for k in steps:
            x = float(mean + k * sd)
            add("beta_incomplete_narrow", [x, a, b], beta_by_integration(x, a, b))
    # The F distribution over such parameters: x = dfn f / (dfd + dfn f) one standard
    # deviation either side of its mean.
    for dfn, dfd, steps in [(2e12, 2e300, [-1, 1]), (2e12, 2e200, [1])]:
        A, B = mp.mpf(dfn) / 2, mp.mpf(dfd) / 2
        mean = A / (A + B)
        sd = mp.sqrt(A * B / ((A + B) ** 2 * (A + B + 1)))
        for k in steps:
            x = mean + k * sd
            f = float(x * mp.mpf(dfd) / ((1 - x) * mp.mpf(dfn)))
            g = mp.mpf(dfn) * mp.mpf(f)
            y = g / (mp.mpf(dfd) + g)
            add("F_cdf_narrow", [f, dfn, dfd], beta_by_integration(y, A, B))

    from scipy import stats
    for p in [0.975, 0.6, 1e-10, 0.999999]:
        for df in [1e6, 1e10]:
            add("t_inverse_large_df", [p, df], stats.t.ppf(p, df))
        z = -mp.sqrt(2) * mp.erfinv(1 - 2 * mp.mpf(p))
        for df in [1e20, 1e100, 1e300, float("inf")]:
            add("t_inverse_large_df", [p, df], z)

    path = os.path.join(ROOT, "numerics", "testdata", "edge_reference.txt")
    with open(path, "w") as fh:
        fh.write("# name args... value; written by tools/numerics/gen_edge_reference.py\n")
        fh.write("\n".join(rows) + "\n")
    print("wrote", path)


if __name__ == "__main__":
    main()
