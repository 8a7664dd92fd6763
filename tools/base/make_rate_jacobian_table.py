#!/usr/bin/python3
"""Reference Jacobian of the rate fit's residual, made with mpmath.

Run with Debian's Python (it has mpmath):
    /usr/bin/python3 tools/base/make_rate_jacobian_table.py
The table is committed; the tests read it and never run this script.

The residual is (y tc + F'(s) / F(s)) / s at s = (tc - x) / tc for the complex
log-periodic form F(s) = Re exp(c s^alpha exp((a + i b) e^(i omega ln s))), written here
from that definition alone; every derivative (F' and the six parameter columns) is taken
by mpmath's numerical differentiation at 40 digits.
"""
import os
import sys

import mpmath as mp

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
OUT = os.path.join(ROOT, "base", "numerics", "testdata", "rate_jacobian.txt")

# The points (x, y) and the parameter sets (a, b, c, alpha, omega, tc), as floats.
POINTS = [(0.0, 0.01), (20.0, 0.02), (60.0, 0.05), (90.0, 0.2), (95.0, 0.3)]
CASES = [
    (0.03, 0.12, -5.5, 0.75, 3.2, 100.0),
    (0.0, 0.0, -2.0, 0.4, 5.0, 110.0),
    (-0.2, 0.3, -0.8, 0.95, 1.5, 104.0),
]


def f32(v):
    import struct
    return struct.unpack("f", struct.pack("f", v))[0]


def residual(q, x, y):
    a, b, c, alpha, omega, tc = q

    def F(s):
        z = c * s ** alpha * mp.exp((a + 1j * b) * mp.exp(1j * omega * mp.log(s)))
        return mp.re(mp.exp(z))

    s = (tc - x) / tc
    return (y * tc + mp.diff(F, s) / F(s)) / s


def main():
    mp.mp.dps = 40
    os.makedirs(os.path.dirname(OUT), exist_ok=True)
    with open(OUT, "w") as out:
        out.write("# Jacobian of the rate residual: per case one line of the six parameters,\n")
        out.write("# then per point x y and the six derivatives (a, b, c, alpha, omega, tc)\n")
        out.write("# made by tools/base/make_rate_jacobian_table.py\n")
        out.write("%d %d\n" % (len(CASES), len(POINTS)))
        for case in CASES:
            q = [mp.mpf(f32(v)) for v in case]
            out.write(" ".join(repr(f32(v)) for v in case) + "\n")
            for x, y in POINTS:
                xx, yy = mp.mpf(f32(x)), mp.mpf(f32(y))
                row = []
                for j in range(6):
                    def g(t, j=j):
                        r = list(q)
                        r[j] = t
                        return residual(r, xx, yy)
                    row.append(mp.nstr(mp.diff(g, q[j]), 17))
                out.write("%r %r %s\n" % (f32(x), f32(y), " ".join(row)))


if __name__ == "__main__":
    sys.exit(main())
