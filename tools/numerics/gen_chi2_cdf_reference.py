#!/usr/bin/python3
"""Reference values of the chi-squared distribution function and of the normal quantile
from mpmath at 50 digits (no other library), for the float and double routines. Writes
numerics/testdata/chi2_cdf_reference.txt, one case a line:

    cdf <x> <df> <P> <Q>    P(X <= x) and the upper tail Q = P(X > x), each computed on its
                            own (the regularised lower and upper incomplete gamma functions
                            of df / 2 at x / 2), never one as 1 minus the other
    ninv <p> <x>            the standard normal quantile of p (Phi(x) = p), from the
                            inverse error function with a Newton step at 50 digits

Every x and df is a float32 value, so that the float routine is asked exactly the question
the reference answers, and the double routine the same one. Degrees of freedom from 0.5 to
3e7 and arguments from the far lower tail (P near the smallest double) through the middle
to the far upper tail (Q near 1e-300), with the places where the cdf once jumped or fell
(the switch at 65 degrees of freedom and at x = 26).
Usage: /usr/bin/python3 gen_chi2_cdf_reference.py OUTPUT
"""
import struct
import sys

import mpmath

mpmath.mp.dps = 50


def f32(v):
    return struct.unpack("f", struct.pack("f", float(v)))[0]


def series_lower(a, z):
    """P(a, z) by its series z^a e^-z / Gamma(a + 1) sum z^n / ((a + 1) ... (a + n)), for
    z < a, where its terms fall from the first."""
    t = mpmath.mpf(1)
    s = mpmath.mpf(0)
    n = 0
    tiny = mpmath.mpf(10) ** -(mpmath.mp.dps + 5)
    while True:
        s += t
        n += 1
        t *= z / (a + n)
        if t < s * tiny:
            break
    return mpmath.exp(a * mpmath.log(z) - z - mpmath.loggamma(a + 1)) * s


def fraction_upper(a, z):
    """Q(a, z) by Legendre's continued fraction (modified Lentz), for z >= a."""
    tiny = mpmath.mpf(10) ** -(mpmath.mp.dps + 5)
    b = z + 1 - a
    c = 1 / mpmath.mpf(10) ** -(2 * mpmath.mp.dps)
    d = 1 / b
    h = d
    i = 0
    while True:
        i += 1
        an = -i * (i - a)
        b += 2
        d = an * d + b
        c = b + an / c
        d = 1 / d
        step = d * c
        h *= step
        if abs(step - 1) < tiny:
            break
    return mpmath.exp(a * mpmath.log(z) - z - mpmath.loggamma(a)) * h


def one_tail(a, z, upper):
    """One tail of the gamma law: up to shape 1000 mpmath's incomplete gamma function, above
    it (where that stalls for minutes) the smaller tail by its own series or fraction at 60
    digits and the other as 1 minus it."""
    if a < 1000:
        if upper:
            return mpmath.gammainc(a, z, mpmath.inf, regularized=True)
        return mpmath.gammainc(a, 0, z, regularized=True)
    with mpmath.workdps(60):
        a = mpmath.mpf(a)
        z = mpmath.mpf(z)
        small_upper = z >= a
        v = fraction_upper(a, z) if small_upper else series_lower(a, z)
        return v if upper == small_upper else 1 - v


def tails(x, df):
    a = mpmath.mpf(df) / 2
    z = mpmath.mpf(x) / 2
    return one_tail(a, z, False), one_tail(a, z, True)


def fmt(v):
    # Below the double range the reference is 0 for both routines.
    return mpmath.nstr(v, 20, min_fixed=1, max_fixed=0) if v > mpmath.mpf("1e-320") else "0"


DFS = [0.5, 0.7, 1, 1.5, 2, 3, 4.5, 7.3, 10, 14, 25.5, 26, 40, 52.5, 64, 64.9, 65, 65.001, 65.2,
       65.567, 66, 70, 80, 100, 150, 199, 201, 300, 1000, 3333, 1e4, 1e5, 1e6, 3e7]


def xs_for(df):
    sd = (2 * df) ** 0.5
    out = set()
    for f in [1e-30, 1e-10, 1e-4, 0.01, 0.1, 0.3, 0.5, 0.7, 0.8, 0.9, 0.95, 0.99, 1, 1.01, 1.05,
              1.1, 1.2, 1.5, 2, 3, 5, 10]:
        out.add(f32(df * f))
    for k in [-40, -20, -10, -6, -4, -3, -2, -1, -0.5, -0.1, 0.1, 0.5, 1, 2, 3, 4, 6, 8, 10,
              15, 20, 30, 40]:
        v = df + k * sd
        if v > 0:
            out.add(f32(v))
    return sorted(out)


def main(path):
    rows = []
    cases = []
    for df in DFS:
        df = f32(df)
        for x in xs_for(df):
            cases.append((x, df))
    # The places named in reports: the old switch at 65, the tail at 140, the step at 26.
    for df in [65, 65.001, 65.1, 65.3, 65.567, 66, 80]:
        for x in [33.6, 120, 140, 160]:
            cases.append((f32(x), f32(df)))
    for df in [0.5, 1, 2, 3]:
        for x in [25.9996, 26, 26.0004, 26.001]:
            cases.append((f32(x), f32(df)))
    # Far upper tails, Q down to about 1e-300.
    for df in [0.5, 1, 3, 10, 65, 66, 100, 1000]:
        for x in [200, 400, 800, 1200, 1400]:
            if x > df:
                cases.append((f32(x), f32(df)))
    seen = set()
    for x, df in cases:
        if (x, df) in seen:
            continue
        seen.add((x, df))
        p, q = tails(x, df)
        rows.append("cdf %r %r %s %s" % (x, df, fmt(p), fmt(q)))
    # The normal quantile: both tails down to 1e-300, the middle, and p near 1 (exact doubles).
    ps = [10.0 ** -k for k in range(1, 301, 7)] + [0.5 + k / 64 for k in range(-31, 32)]
    ps += [1 - 10.0 ** -k for k in range(1, 16)] + [0.02425, 0.97575, 1e-300, 3e-17, 0.3, 0.7]
    for p in sorted(set(ps)):
        pm = mpmath.mpf(p)
        # Newton on log Phi(x) = log p (the lower tail; p above 1/2 by symmetry on 1 - p,
        # which is exact for these doubles), from the tail's leading term.
        q = pm if p < 0.5 else 1 - pm
        x = -mpmath.sqrt(-2 * mpmath.log(q)) if q < 0.1 else mpmath.sqrt(2) * mpmath.erfinv(2 * q - 1)
        for _ in range(200):
            c = mpmath.ncdf(x)
            step = (mpmath.log(c) - mpmath.log(q)) * c / mpmath.npdf(x)
            x -= step
            if abs(step) < mpmath.mpf(10) ** -45 * (1 + abs(x)):
                break
        if p >= 0.5:
            x = -x
        rows.append("ninv %r %s" % (p, mpmath.nstr(x, 25)))
    with open(path, "w") as fh:
        fh.write("# chi-squared cdf and normal quantile from mpmath (50 digits): "
                 "tools/numerics/gen_chi2_cdf_reference.py\n")
        fh.write("\n".join(rows) + "\n")


if __name__ == "__main__":
    main(sys.argv[1])
