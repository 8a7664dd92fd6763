#!/usr/bin/python3
"""Reference quantiles from mpmath at 50 digits (no other library): the Student's t
quantile, the chi-squared quantile deep in its lower tail and the normal quantile of the
subnormal p. Writes numerics/testdata/quantile_reference.txt, one case a line:

    tinv <p> <df> <t>     P(T <= t) = p; every p and df a float32 value, so that the float
                          routine is asked exactly the question the reference answers
    tinvd <p> <df> <t>    the same for the double routine alone, deep in the tail
    chiinv <p> <df> <x>   P(chi2_df <= x) = p, from p = 1e-20 down to the smallest double
                          (x may lie below the smallest double, where the answer is 0)
    chiinvu <p> <df> <x>  the same near p = 1 (p and df float32 values), from the upper tail
    ninv <p> <x>          Phi(x) = p for p from 1e-300 down to the smallest subnormal double

Each root is found by Newton steps in the logarithm of the argument on the logarithm of the
tail that is smaller, from mpmath's regularised incomplete beta function and the series of
the lower incomplete gamma function (shared with gen_chi2_cdf_reference.py).
Usage: /usr/bin/python3 gen_quantile_reference.py OUTPUT
"""
import struct
import sys

import mpmath

from gen_chi2_cdf_reference import series_lower

mpmath.mp.dps = 50


def f32(v):
    return struct.unpack("f", struct.pack("f", float(v)))[0]


def newton_log(logtail, dlogtail_dlogx, u, lo=None, hi=None):
    """The root in u = log x of logtail(u) = 0, logtail monotone; Newton steps kept inside a
    bracket that each evaluation narrows, bisecting where a step leaves it."""
    for _ in range(400):
        g = logtail(u)
        if g == 0:
            return u
        rising = dlogtail_dlogx(u) > 0
        if (g < 0) == rising:
            lo = u
        else:
            hi = u
        # At most a factor e a step: the tails' logarithms bend away from their tangents.
        step = max(min(-g / dlogtail_dlogx(u), 1), -1)
        nxt = u + step
        if (lo is not None and nxt <= lo) or (hi is not None and nxt >= hi):
            if lo is not None and hi is not None:
                nxt = (lo + hi) / 2
            else:
                nxt = u + (8 if lo is not None else -8)
        if abs(nxt - u) < mpmath.mpf(10) ** -45:
            return nxt
        u = nxt
    raise RuntimeError("no convergence")


def t_quantile(p, df):
    """t with P(T <= t) = p, through the two-sided tail pp = 2 min(p, 1 - p)."""
    p = mpmath.mpf(p)
    df = mpmath.mpf(df)
    q = min(p, 1 - p)
    if q == mpmath.mpf(1) / 2:
        return mpmath.mpf(0)
    pp = 2 * q
    logB = mpmath.log(mpmath.beta(df / 2, mpmath.mpf(1) / 2))

    def tail(t):  # P(|T| > t): the incomplete beta at df / (df + t^2), or 1 minus the centre
        x = df / (df + t * t)
        if x <= mpmath.mpf(1) / 2:
            return mpmath.betainc(df / 2, mpmath.mpf(1) / 2, 0, x, regularized=True)
        centre = mpmath.betainc(mpmath.mpf(1) / 2, df / 2, 0, t * t / (df + t * t),
                                regularized=True)
        return 1 - centre

    def logdens(t):  # log of the density of |T|
        return (mpmath.log(2) - logB - mpmath.log(df) / 2
                - (df + 1) / 2 * mpmath.log(1 + t * t / df))

    # Digits enough to keep a tail of pp as 1 minus the centre.
    with mpmath.workdps(80 + int(max(0, -mpmath.log10(pp)))):
        g = lambda u: mpmath.log(tail(mpmath.exp(u))) - mpmath.log(pp)
        dg = lambda u: -mpmath.exp(logdens(mpmath.exp(u)) + u) / tail(mpmath.exp(u))
        # From the normal quantile, which the t quantile approaches as df grows; far out in
        # a heavy tail from the t where the power-law limit of the density has the tail pp.
        start = mpmath.log(mpmath.sqrt(2) * mpmath.erfinv(1 - pp))
        far = (mpmath.log(2) + (df / 2 - 1) * mpmath.log(df) - logB - mpmath.log(pp)) / df
        if 2 * far > mpmath.log(100 * df):
            start = far
        u = newton_log(g, dg, start)
        t = mpmath.exp(u)
    return t if p > mpmath.mpf(1) / 2 else -t


def chi2_quantile(p, df):
    """x with P(chi2_df <= x) = p for p <= 1/2."""
    a = mpmath.mpf(df) / 2
    p = mpmath.mpf(p)
    with mpmath.workdps(60):
        # The series of the lower tail: every root here lies far below the mean.
        lower = lambda z: series_lower(a, z)
        g = lambda u: mpmath.log(lower(mpmath.exp(u) / 2)) - mpmath.log(p)
        dg = lambda u: mpmath.exp(a * (u - mpmath.log(2)) - mpmath.exp(u) / 2 - mpmath.loggamma(a)
                                  - mpmath.log(lower(mpmath.exp(u) / 2)))
        start = mpmath.log(2) + (mpmath.log(p) + mpmath.loggamma(a + 1)) / a
        return mpmath.exp(newton_log(g, dg, start))


def chi2_quantile_upper(q, df):
    """x with P(chi2_df > x) = q, for q <= 1/2."""
    a = mpmath.mpf(df) / 2
    q = mpmath.mpf(q)
    with mpmath.workdps(60):
        upper = lambda u: mpmath.gammainc(a, mpmath.exp(u) / 2, mpmath.inf, regularized=True)
        g = lambda u: mpmath.log(upper(u)) - mpmath.log(q)
        dg = lambda u: -mpmath.exp(a * (u - mpmath.log(2)) - mpmath.exp(u) / 2
                                   - mpmath.loggamma(a) - mpmath.log(upper(u)))
        return mpmath.exp(newton_log(g, dg, mpmath.log(2 * a + 2)))


def normal_quantile(p):
    p = mpmath.mpf(p)
    with mpmath.workdps(60):
        g = lambda x: mpmath.log(mpmath.ncdf(x)) - mpmath.log(p)
        x = -mpmath.sqrt(-2 * mpmath.log(p))
        for _ in range(200):
            step = g(x) * mpmath.ncdf(x) / mpmath.npdf(x)
            x -= step
            if abs(step) < mpmath.mpf(10) ** -45:
                break
    return x


def main(path):
    rows = []
    dfs = [1, 1.25, 1.5, 1.9, 2, 2.5, 3, 3.7, 4.5, 5, 7.3, 10, 12.5, 30, 100.5, 1e3, 1e5, 1e8]
    ps = [1e-30, 1e-12, 1e-6, 0.001, 0.025, 0.05, 0.1, 0.25, 0.4, 0.49, 0.4999, 0.5001, 0.51,
          0.6, 0.75, 0.9, 0.95, 0.975, 0.99, 0.999, 0.999999]
    for df in dfs:
        for p in ps:
            pf, dff = f32(p), f32(df)
            rows.append("tinv %r %r %s" % (pf, dff, mpmath.nstr(t_quantile(pf, dff), 25)))
    # The far tails within the float range, down to the subnormal p.
    for p, df in [(5.4171e-44, 200), (5.4171e-44, 30), (1e-40, 5), (1e-38, 1), (1e-35, 1.1)]:
        pf, dff = f32(p), f32(df)
        rows.append("tinv %r %r %s" % (pf, dff, mpmath.nstr(t_quantile(pf, dff), 25)))
    # The far tails of the double: beyond the double range of the tail itself at large df,
    # and quantiles up to 1e322 at small df.
    for p, df in [(1e-60, 1e4), (1e-80, 1e5), (1e-130, 100), (1e-150, 1000),
                  (2.2250738585072014e-308, 1e5), (1e-300, 1e6), (1e-320, 66), (5e-324, 10),
                  (5e-324, 2), (1e-300, 1.5), (4.429178280456349e-179, 1.1), (1e-300, 1),
                  (1e-308, 1), (5e-324, 3.7), (1e-200, 30), (1e-320, 1.5e6), (1e-320, 1e7)]:
        rows.append("tinvd %r %r %s" % (p, float(df), mpmath.nstr(t_quantile(p, df), 25)))
    for df in [0.5, 0.7, 1, 2, 3, 10, 25.5, 100, 1000, 1e5]:
        for p in [1e-20, 1e-40, 1e-100, 1e-200, 1e-300, 1e-310, 5e-324]:
            x = chi2_quantile(p, df)
            text = mpmath.nstr(x, 25) if x > mpmath.mpf("1e-340") else "0"
            rows.append("chiinv %r %r %s" % (p, float(df), text))
    # Near p = 1 in float, where 1 - p is exact: the upper tail.
    for p, df in [(0.99999988079071045, 10), (0.99998998641967773, 5), (0.9999999, 1),
                  (0.999, 3), (0.99999, 100), (0.9999998, 1000), (0.95, 0.7)]:
        pf, dff = f32(p), f32(df)
        x = chi2_quantile_upper(1 - mpmath.mpf(pf), dff)
        rows.append("chiinvu %r %r %s" % (pf, dff, mpmath.nstr(x, 25)))
    for p in [1e-300, 2.2250738585072014e-308, 1e-310, 1e-315, 1e-320, 5e-324]:
        rows.append("ninv %r %s" % (p, mpmath.nstr(normal_quantile(p), 25)))
    with open(path, "w") as fh:
        fh.write("# quantiles from mpmath (50 digits): tools/numerics/gen_quantile_reference.py\n")
        fh.write("\n".join(rows) + "\n")


if __name__ == "__main__":
    main(sys.argv[1])
