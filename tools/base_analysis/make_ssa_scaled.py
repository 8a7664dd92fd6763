#!/usr/bin/python3
"""Singular spectra of one series at the ends of the single-precision range: amplitudes
whose lag products overflow a float (cumulative AE energies in aJ reach 1e18) or fall
below its smallest number (1e-26), and amplitude 1 between them. numpy.linalg.eigh of the
lag products X X^T in double, of the float values the analysis is given.

Run with Debian's python3 (numpy):
    /usr/bin/python3 tools/base_analysis/make_ssa_scaled.py
Writes base/series/testdata/ssa_scaled.txt: per series a line "series <scale> N M", the
series (as float32 values), then the M eigenvalues (descending).
"""
import os

import numpy as np

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
OUT = os.path.join(ROOT, "base", "series", "testdata", "ssa_scaled.txt")


def main():
    N, M = 120, 40
    i = np.arange(N)
    rng = np.random.default_rng(17)
    shape = 3.0 + 2.0 * np.sin(2 * np.pi * i / 12.0) + 0.3 * i / N + 0.1 * rng.standard_normal(N)
    with open(OUT, "w") as f:
        f.write("# made by tools/base_analysis/make_ssa_scaled.py\n")
        for scale in (1e18, 3e17, 1.0, 1e-26, 1e-30):
            xd = (shape * scale).astype(np.float32).astype(float)
            K = N - M
            X = np.array([xd[r:r + K] for r in range(M)])
            lam = np.linalg.eigvalsh(X @ X.T)[::-1]
            f.write("series %r %d %d\n" % (scale, N, M))
            f.write(" ".join(repr(float(v)) for v in xd) + "\n")
            f.write(" ".join(repr(float(v)) for v in lam) + "\n")
    print("wrote", OUT)


if __name__ == "__main__":
    main()
