#!/usr/bin/python3
"""Reference values for the incomplete beta function with a small second parameter near
x = 1, where I_x(a, b) lies within about b of 0 and the complement 1 - I_(1-x)(b, a) loses
its digits, and for the F distribution's cdf with a small denominator's degrees of freedom
(the same function at 1 - dfd / (dfd + dfn f)). mpmath at 700 digits, on the double values
as given (the F cdf's 1 - x formed exactly as dfd / (dfd + dfn f)).

Also the lower tail to its own size, with a first parameter from 1 to 1e7 beside a second
from 1e-300 to 1e3 (x from 1e-300 to 1 - 1e-16, on both sides of the mean), and the F
distribution's cdf in its lower tail with a large numerator's degrees of freedom: there
the value is far below 1 and formed as 1 minus the other side it kept no digit. These
are summed here as the hypergeometric series of whichever side converges in fewer terms,
every term positive, at as many digits as the complement needs (tail_betainc).

Writes numerics/testdata/beta_small_parameter.txt, one value a line:

    beta_incomplete_small_b <x> <a> <b> <value>
    F_cdf_small_dfd <f> <dfn> <dfd> <value>
    beta_incomplete_tail <x> <a> <b> <value>
    F_cdf_lower <f> <dfn> <dfd> <value>

Run: /usr/bin/python3 tools/numerics/gen_beta_small_parameter.py (needs python3-mpmath).
"""
import math
import os

import mpmath as mp

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def betainc(x, a, b):
    """I_x(a, b) as 1 - I_(1-x)(b, a) above x = 1/2: the lower integral by mpmath's
    series at 700 digits, so that the complement keeps some 380 digits where it is 1e-300."""
    with mp.workdps(700):
        x, a, b = mp.mpf(x), mp.mpf(a), mp.mpf(b)
        if x > mp.mpf(1) / 2:
            return 1 - mp.betainc(b, a, 0, 1 - x, regularized=True)
        return mp.betainc(a, b, 0, x, regularized=True)


def _quicker_side(x, y, a, b, digits=40, cap=4_000_000):
    """Which of the two series below reaches terms of 10^-digits of the first in fewer
    terms: the ratio of the lower one is (s + n) x / (a + 1 + n), of the upper one
    (s + n) y / (b + 1 + n). Estimated in floating point."""
    s = a + b
    limit = -digits * math.log(10)
    low = up = 0.0
    for n in range(cap):
        rl = (s + n) * x / (a + 1 + n)
        ru = (s + n) * y / (b + 1 + n)
        low += math.log(rl) if rl > 0 else -1e9
        up += math.log(ru) if ru > 0 else -1e9
        if low < limit and rl < 1:
            return "lower"
        if up < limit and ru < 1:
            return "upper"
    raise RuntimeError("neither series converges")


def _hyp_sum(z, c, d, dps):
    """sum over n of prod_(k<n) (c + k) z / (d + k): 2F1(c, 1; d; z), terms all positive."""
    term = total = mp.mpf(1)
    n = 0
    small = mp.mpf(10) ** (-dps - 5)
    while True:
        term = term * (c + n) * z / (d + n)
        total += term
        n += 1
        if term < small * total and (c + n) * z < d + n:
            return total


def tail_betainc(factors, q, a, b):
    """I_x(a, b) to 20 digits of its own size, with x the double given (factors = [x], q =
    None) or x = p / (p + q) with p the exact product of the doubles in factors (the F
    distribution's dfn f beside dfd): x^a (1-x)^b / (a B(a, b)) 2F1(a + b, 1; a + 1; x) where
    that converges first, else 1 - the same for I_(1-x)(b, a), with digits enough for the
    complement."""
    fp = math.prod(factors)
    fx = fp if q is None else fp / (fp + q)
    side = _quicker_side(fx, 1 - fx if fx < 1 else 1e-300, a, b)
    extra = int(max(0, -math.log10(min(a, b)))) + 10
    dps = 50 + extra
    while True:
        with mp.workdps(dps):
            A, B = mp.mpf(a), mp.mpf(b)
            P = mp.fprod([mp.mpf(v) for v in factors])
            X, Y = (P, 1 - P) if q is None else (P / (P + q), mp.mpf(q) / (P + q))
            logB = mp.loggamma(A) + mp.loggamma(B) - mp.loggamma(A + B)
            logFactor = A * mp.log(X) + B * mp.log(Y) - logB
            if side == "lower":
                return mp.exp(logFactor) / A * _hyp_sum(X, A + B, A + 1, dps)
            v = 1 - mp.exp(logFactor) / B * _hyp_sum(Y, A + B, B + 1, dps)
            need = 50 + extra + (int(-mp.log10(v)) if v > 0 else dps)
            if need <= dps:
                return v
            if dps > 450 + extra:
                return mp.mpf(0)  # below 1e-350: not a double's value
            dps = need


def tail_points(a, b):
    """x on both sides of the mean a / (a + b), at fixed places and some standard
    deviations out, and where the lower tail is near e^-30, e^-300, e^-690."""
    s = a + b
    x0 = a / s
    sd = math.sqrt(a / s * (b / s) / (s + 1))
    xs = [1e-300, 1e-10, 0.1, 0.5, 0.9, 0.99, 1 - 1e-6, 1 - 1e-12, 1 - 1e-16]
    xs += [x0 - k * sd for k in (1, 5, 20)] + [x0 + k * sd for k in (1, 5)]
    xs += [x0 * math.exp(-L / a) for L in (30, 300, 690)]
    return sorted({x for x in xs if 0 < x < 1})


def main():
    rows = []

    def add(name, args, value):
        rows.append(name + " " + " ".join(repr(float(v)) for v in args) + " " +
                    mp.nstr(value, 20, min_fixed=0, max_fixed=0))

    xs = [0.2, 0.5, 0.8, 0.9, 0.99, 0.999, 1 - 1e-6, 1 - 1e-12, 1 - 2 ** -52]
    for b in [1e-3, 1e-5, 1e-8, 1e-10, 1e-14, 1e-20, 1e-300]:
        for a in [1e-3, 0.5, 1.0, 2.0, 5.0, 30.0, 1000.0]:
            for x in xs:
                add("beta_incomplete_small_b", [x, a, b], betainc(x, a, b))
    # Both parameters small, the first the smaller.
    for a, b in [(1e-20, 1e-14), (1e-10, 1e-8)]:
        for x in [0.1, 0.3, 0.7, 0.999]:
            add("beta_incomplete_small_b", [x, a, b], betainc(x, a, b))

    # A huge first parameter beside the small second: x within some 10 / a of 1, where the
    # value is neither 0 nor 1 in double.
    for a in [1e6, 3e7, 1e10]:
        for b in [1e-8, 1e-14, 1e-300]:
            for c in [1e-3, 0.1, 1.0, 10.0]:
                x = 1 - c / a
                add("beta_incomplete_small_b", [x, a, b], betainc(x, a, b))

    for dfn in [1.0, 5.0, 60.0, 1e6, 3e7, 1e10]:
        for dfd in [1e-14, 1e-9, 2e-4, 1e-300]:
            if dfn < 1e6 and dfd == 1e-300:
                continue
            for f in [1e-12, 1e-3, 0.5, 1.0, 10.0, 1e3, 1e8]:
                # With a huge dfn only where y = dfd / (dfd + dfn f) is small: mpmath's
                # series takes some dfn min(y, 1 - y) terms.
                if dfn >= 1e6 and dfd * 1e3 > dfn * f * 1e-6:
                    continue
                # P(F <= f) = I_(1-y)(dfn / 2, dfd / 2) = 1 - I_y(dfd / 2, dfn / 2).
                with mp.workdps(700):
                    y = mp.mpf(dfd) / (mp.mpf(dfd) + mp.mpf(dfn) * mp.mpf(f))
                    value = 1 - mp.betainc(mp.mpf(dfd) / 2, mp.mpf(dfn) / 2, 0, y,
                                           regularized=True)
                add("F_cdf_small_dfd", [f, dfn, dfd], value)

    # The lower tail to its own size; values below 1e-300 are left out (they are subnormal or
    # 0 in double).
    for a in [1.0, 3.0, 30.0, 1000.0, 1e5, 3e6, 1e7]:
        for b in [1e-300, 1e-10, 1e-4, 0.1, 0.5, 1.0, 7.5, 100.0, 1000.0]:
            for x in tail_points(a, b):
                value = tail_betainc([x], None, a, b)
                if value >= 1e-300:
                    add("beta_incomplete_tail", [x, a, b], value)

    # P(F <= f) = I_x(dfn / 2, dfd / 2) at x = dfn f / (dfd + dfn f), in its lower tail.
    for dfn in [50.0, 2000.0, 2e5, 6e6, 2e7]:
        for dfd in [0.5, 3.0, 30.0, 500.0, 2000.0]:
            for f in [1e-3, 0.05, 0.3, 0.7, 0.9, 0.97]:
                value = tail_betainc([dfn, f], dfd, dfn / 2, dfd / 2)
                if value >= 1e-300:
                    add("F_cdf_lower", [f, dfn, dfd], value)

    path = os.path.join(ROOT, "numerics", "testdata", "beta_small_parameter.txt")
    with open(path, "w") as fh:
        fh.write("# name args... value; written by tools/numerics/gen_beta_small_parameter.py\n")
        fh.write("\n".join(rows) + "\n")
    print("wrote", path, len(rows), "rows")


if __name__ == "__main__":
    main()
