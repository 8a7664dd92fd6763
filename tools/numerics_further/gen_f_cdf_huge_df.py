#!/usr/bin/python3
"""Reference values of the F distribution's cdf for large and huge degrees of freedom, at
f within a few standard deviations of 1.

P(F <= f) is integrated numerically (mpmath quad) over the density of u = log F - u0, u0 the
mode of log F, and divided by the integral over +-40 standard deviations (the density beyond
is below e^-700 for 1e5 degrees of freedom and more). Relative to its mode the log density is
a u - (a + b) log(1 + p (e^u - 1)), a = dfn / 2, b = dfd / 2, p = a / (a + b): formed directly
at a working precision above the cancellation for moderate sizes, and for huge ones by its
series in the cumulants of a Bernoulli(p) variable, which converges at once there.

Writes rows "dfn dfd f cdf" (degrees of freedom and f as Python reprs of doubles).
Usage: gen_f_cdf_huge_df.py OUTPUT
"""
import sys
import mpmath as mp


def bernoulli_cumulants(p):
    q = 1 - p
    pq = p * q
    return [pq, pq * (q - p), pq * (1 - 6 * pq), pq * (q - p) * (1 - 12 * pq),
            pq * (1 - 30 * pq + 120 * pq * pq)]


def cdf(f, n, d):
    n = mp.mpf(n)
    d = mp.mpf(d)
    a, b = n / 2, d / 2
    p = a / (a + b)
    sd = mp.sqrt(2 / n + 2 / d)
    if min(n, d) > mp.mpf(10) ** 25:
        ks = bernoulli_cumulants(p)
        def logdens(u):
            s = 0
            for k, kap in enumerate(ks, start=2):
                s += kap * u ** k / mp.factorial(k)
            return -(a + b) * s
    else:
        def logdens(u):
            return a * u - (a + b) * mp.log1p(p * mp.expm1(u))
    # The density of log F peaks at log F = 0 (where p e^u / (1 + p (e^u - 1)) = p).
    t = mp.log(mp.mpf(f))
    lo, hi = -40 * sd, 40 * sd
    dens = lambda u: mp.exp(logdens(u))
    grid = [k * sd for k in range(-40, 41, 2)]
    total = mp.quad(dens, grid)
    if t <= lo:
        return mp.mpf(0)
    if t >= hi:
        return mp.mpf(1)
    part = mp.quad(dens, [g for g in grid if g < t] + [t])
    return part / total


def main():
    mp.mp.dps = 50
    pairs = [(1e5, 1e5), (1e5, 3e5), (4e8, 1e8), (1e12, 1e11), (3e13, 1e16), (1e20, 1e18),
             (1e31, 1e30), (1e30, 1e31), (1e33, 1e32), (1e40, 1e35), (1e200, 1e100),
             (1e100, 1e200), (1e300, 1e300), (1e308, 1e300), (1e300, 1e308), (1e308, 1e308)]
    rows = []
    for n, d in pairs:
        sd = float(mp.sqrt(2 / mp.mpf(n) + 2 / mp.mpf(d)))
        fs = [1.0 + k * sd for k in (-3, -1, 0.5, 2.5)]
        if sd < 1e-15:  # f next to 1 is already many standard deviations away
            fs = [float(mp.mpf(1) - mp.mpf(2) ** -53), float(mp.mpf(1) + mp.mpf(2) ** -52)]
        for f in sorted(set(fs + [1.0])):
            rows.append("%r %r %r %s" % (n, d, f, mp.nstr(cdf(f, n, d), 20)))
    with open(sys.argv[1], "w") as out:
        out.write("# dfn dfd f P(F <= f), mpmath quadrature of the density of log F\n")
        out.write("\n".join(rows) + "\n")


if __name__ == "__main__":
    main()
