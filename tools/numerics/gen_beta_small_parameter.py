#!/usr/bin/python3
"""Reference values for the incomplete beta function with a small second parameter near
x = 1, where I_x(a, b) lies within about b of 0 and the complement 1 - I_(1-x)(b, a) loses
its digits, and for the F distribution's cdf with a small denominator's degrees of freedom
(the same function at 1 - dfd / (dfd + dfn f)). mpmath at 700 digits, on the double values
as given (the F cdf's 1 - x formed exactly as dfd / (dfd + dfn f)).

Writes numerics/testdata/beta_small_parameter.txt, one value a line:

    beta_incomplete_small_b <x> <a> <b> <value>
    F_cdf_small_dfd <f> <dfn> <dfd> <value>

Run: /usr/bin/python3 tools/numerics/gen_beta_small_parameter.py (needs python3-mpmath).
"""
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

    path = os.path.join(ROOT, "numerics", "testdata", "beta_small_parameter.txt")
    with open(path, "w") as fh:
        fh.write("# name args... value; written by tools/numerics/gen_beta_small_parameter.py\n")
        fh.write("\n".join(rows) + "\n")
    print("wrote", path, len(rows), "rows")


if __name__ == "__main__":
    main()
