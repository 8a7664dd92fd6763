#!/usr/bin/python3
"""Coefficients of Temme's uniform expansion of the incomplete gamma function, for the
gamma law's tails at large shapes (numerics/nml_gamma_temme.inc).

With lambda = x / a, mu = lambda - 1 and eta = sign(mu) sqrt(2 (mu - log(1 + mu))):
    Q(a, x) = erfc(eta sqrt(a / 2)) / 2 + R,   P(a, x) = erfc(-eta sqrt(a / 2)) / 2 - R,
    R = exp(-a eta^2 / 2) / sqrt(2 pi a) * sum_k C_k(eta) a^-k,
    C_0 = 1 / mu - 1 / eta,   C_k = C_(k-1)'(eta) / eta + (-1)^k g_k / mu,
g_k the coefficients of Gamma*(a) = Gamma(a) / (sqrt(2 pi) a^(a - 1/2) e^-a) ~ sum g_k a^-k.
The C_k are analytic at eta = 0; this script forms their Taylor coefficients by power
series arithmetic in exact rationals and writes them as long double literals.
Usage: /usr/bin/python3 gen_gamma_temme.py OUTPUT
"""
import sys
from fractions import Fraction as Fr

import mpmath

K = 7          # C_0 .. C_(K-1)
N = 34         # Taylor terms of each C_k (for |eta| up to about 0.6)
M = N + 2 * K + 4  # working order of the series


def mul(a, b):
    out = [Fr(0)] * M
    for i, ai in enumerate(a):
        if ai == 0:
            continue
        for j in range(M - i):
            out[i + j] += ai * b[j]
    return out


def inv(a):
    # 1 / a for a[0] != 0
    out = [Fr(0)] * M
    out[0] = 1 / a[0]
    for n in range(1, M):
        s = sum(a[j] * out[n - j] for j in range(1, n + 1))
        out[n] = -s / a[0]
    return out


def sqrt_series(a):
    # sqrt(a) for a[0] = 1
    out = [Fr(0)] * M
    out[0] = Fr(1)
    for n in range(1, M):
        s = sum(out[j] * out[n - j] for j in range(1, n))
        out[n] = (a[n] - s) / 2
    return out


def main(path):
    # eta / mu as a series in mu: eta^2 / 2 = mu - log(1 + mu) = mu^2 (1/2 - mu/3 + mu^2/4 ...)
    # so eta = mu sqrt(1 - 2 mu / 3 + 2 mu^2 / 4 - ...).
    inner = [Fr(0)] * M
    for n in range(M):
        inner[n] = Fr(2 * (-1) ** n, n + 2)
    ratio = sqrt_series(inner)                # eta / mu = r(mu)
    eta_of_mu = [Fr(0)] + ratio[:M - 1]       # eta(mu) = mu r(mu)
    # Reversion: mu(eta) with mu = eta + ..., by fixed point mu = eta / r(mu).
    mu = [Fr(0)] * M
    mu[1] = Fr(1)
    for _ in range(M):
        # compose r(mu(eta))
        comp = [Fr(0)] * M
        power = [Fr(0)] * M
        power[0] = Fr(1)
        for n in range(M):
            if ratio[n] != 0:
                for i in range(M):
                    comp[i] += ratio[n] * power[i]
            power = mul(power, mu)
        new = [Fr(0)] + inv(comp)[:M - 1]
        if new == mu:
            break
        mu = new
    del eta_of_mu
    # m = mu / eta, so 1 / mu = (1 / eta) (1 / m).
    m = mu[1:] + [Fr(0)]
    im = inv(m)
    # C_0 = (1 / eta)(1 / m - 1): a series from eta^0.
    c = [im[n + 1] for n in range(M - 1)] + [Fr(0)]
    # g_k: Gamma* = exp(sum_j B_2j / (2j (2j - 1)) a^(1 - 2j)) as a series in 1/a.
    rest = [Fr(0)] * M
    for j in range(1, M // 2):
        b = mpmath.bernfrac(2 * j)
        rest[2 * j - 1] = Fr(int(b[0]), int(b[1])) / (2 * j * (2 * j - 1))
    g = [Fr(0)] * M
    g[0] = Fr(1)
    # exp of a series with zero constant: g' = rest' g
    for n in range(1, M):
        g[n] = sum(k * rest[k] * g[n - k] for k in range(1, n + 1)) / n
    cs = [c]
    for k in range(1, K):
        prev = cs[-1]
        # (1 / eta) C'(eta) = sum n c_n eta^(n - 2): the eta^-1 term cancels against the pole
        # of (-1)^k g_k / mu = (-1)^k g_k (1 / eta)(1 / m).
        sign = (-1) ** k
        assert prev[1] + sign * g[k] == 0, (k, prev[1], g[k])
        nxt = [Fr(0)] * M
        for n in range(M - 2):
            nxt[n] = (n + 2) * prev[n + 2] + sign * g[k] * im[n + 1]
        cs.append(nxt)
    with open(path, "w") as fh:
        fh.write("// Taylor coefficients in eta of the terms C_k(eta) of Temme's uniform expansion of the\n"
                 "// incomplete gamma function, k = 0 .. %d, %d each (exact rationals rounded to 40 digits):\n"
                 "// tools/numerics/gen_gamma_temme.py.\n" % (K - 1, N))
        fh.write("constexpr int kTemmeTerms = %d, kTemmeOrder = %d;\n" % (K, N))
        fh.write("constexpr long double kTemme[%d][%d] = {\n" % (K, N))
        mpmath.mp.dps = 40
        for k in range(K):
            fh.write("    {\n")
            for n in range(N):
                v = mpmath.mpf(cs[k][n].numerator) / cs[k][n].denominator
                fh.write("        %sL,\n" % mpmath.nstr(v, 36, min_fixed=1, max_fixed=0))
            fh.write("    },\n")
        fh.write("};\n")


if __name__ == "__main__":
    main(sys.argv[1])
