#!/usr/bin/python3
"""Singular spectra of exactly periodic series, whose lag-product matrix has repeated and
clustered (zero) eigenvalues: numpy.linalg.eigh of the lag products, and the sums of the
components over each group of equal eigenvalues (a sum that does not depend on which
orthonormal basis of the group is taken, unlike the single components).

Run with Debian's python3 (numpy):
    /usr/bin/python3 tools/base_analysis/make_ssa_periodic.py
Writes base/series/testdata/ssa_periodic.txt: per series a line "series <name> N M G", the
series, the M eigenvalues (descending), then for each of the G groups "group <first> <last>"
(1-based components) and the sum of those components by diagonal averaging.
"""
import os

import numpy as np

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
OUT = os.path.join(ROOT, "base", "series", "testdata", "ssa_periodic.txt")


def recon(xd, M, e):
    N = len(xd)
    a = np.array([np.dot(xd[i:i + M], e) for i in range(N - M + 1)])
    y = np.zeros(N)
    cnt = np.zeros(N)
    for col in range(N - M + 1):
        y[col:col + M] += a[col] * e
        cnt[col:col + M] += 1
    return y / cnt


def main():
    N, M = 150, 50
    i = np.arange(N)
    series = [
        ("sin10", np.sin(2 * np.pi * i / 10), [(1, 2)]),
        ("sin25", np.sin(2 * np.pi * i / 25), [(1, 2)]),
        ("two_plus_sin4", 2 + np.sin(np.pi * i / 2), [(1, 1), (2, 3)]),
    ]
    with open(OUT, "w") as f:
        f.write("# made by tools/base_analysis/make_ssa_periodic.py\n")
        for name, x, groups in series:
            xd = x.astype(np.float32).astype(float)  # what the analysis is given
            K = N - M
            X = np.array([xd[r:r + K] for r in range(M)])
            lam, V = np.linalg.eigh(X @ X.T)
            order = np.argsort(lam)[::-1]
            lam, V = lam[order], V[:, order]
            f.write("series %s %d %d %d\n" % (name, N, M, len(groups)))
            f.write(" ".join(repr(float(v)) for v in xd) + "\n")
            f.write(" ".join(repr(float(v)) for v in lam) + "\n")
            for first, last in groups:
                total = sum(recon(xd, M, V[:, k - 1]) for k in range(first, last + 1))
                f.write("group %d %d\n" % (first, last))
                f.write(" ".join(repr(float(v)) for v in total) + "\n")
    print("wrote", OUT)


if __name__ == "__main__":
    main()
