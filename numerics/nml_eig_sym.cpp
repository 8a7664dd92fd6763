#include "numerics/nml_eig_sym.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <numeric>
#include <vector>

namespace nml {

bool SymmetricEigen(int n, const double* a, int lda, double* eval, double* evec) {
  if (n < 1 || !a || !eval || !evec || lda < n) return false;
  const std::size_t nz = static_cast<std::size_t>(n);
  std::vector<double> w(nz * nz), v(nz * nz, 0.0);
  auto W = [&](int i, int j) -> double& { return w[static_cast<std::size_t>(i) * nz + j]; };
  auto V = [&](int i, int j) -> double& { return v[static_cast<std::size_t>(i) * nz + j]; };

  // The lower triangle, mirrored; scaled by the power of two nearest its largest entry,
  // exactly, so that the squares below neither overflow nor underflow.
  double big = 0.0;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j <= i; ++j) {
      const double x = a[static_cast<std::size_t>(i) * lda + j];
      if (!std::isfinite(x)) return false;
      big = std::max(big, std::fabs(x));
    }
  int exponent = 0;
  if (big > 0.0) std::frexp(big, &exponent);
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j <= i; ++j)
      W(i, j) = W(j, i) = std::ldexp(a[static_cast<std::size_t>(i) * lda + j], -exponent);
    V(i, i) = 1.0;
  }

  double total = 0.0;
  for (double x : w) total += x * x;
  const double eps = std::numeric_limits<double>::epsilon();
  // Settled when what is left off the diagonal cannot move any eigenvalue by more than the
  // rounding of the largest.
  const double tolerance = total * eps * eps * 0.25;
  bool settled = false;
  for (int sweep = 0; sweep < 60 && !settled; ++sweep) {
    double off = 0.0;
    for (int p = 0; p < n; ++p)
      for (int q = p + 1; q < n; ++q) off += W(p, q) * W(p, q);
    if (off <= tolerance || off == 0.0) {
      settled = true;
      break;
    }
    for (int p = 0; p < n; ++p) {
      for (int q = p + 1; q < n; ++q) {
        const double apq = W(p, q);
        if (apq == 0.0) continue;
        const double app = W(p, p), aqq = W(q, q);
        // An entry that no longer changes either diagonal element is dropped (after the
        // first sweeps, which need the small entries to rotate the large ones away).
        if (sweep > 3 && std::fabs(app) + 100.0 * std::fabs(apq) == std::fabs(app) &&
            std::fabs(aqq) + 100.0 * std::fabs(apq) == std::fabs(aqq)) {
          W(p, q) = W(q, p) = 0.0;
          continue;
        }
        // The rotation that zeroes (p, q): t = tan of its angle, the smaller root.
        const double theta = (aqq - app) / (2.0 * apq);
        double t;
        if (std::fabs(theta) > 1e150)
          t = 0.5 / theta;
        else
          t = (theta >= 0 ? 1.0 : -1.0) / (std::fabs(theta) + std::sqrt(theta * theta + 1.0));
        const double c = 1.0 / std::sqrt(t * t + 1.0), s = t * c;
        for (int k = 0; k < n; ++k) {
          if (k == p || k == q) continue;
          const double akp = W(k, p), akq = W(k, q);
          W(k, p) = W(p, k) = c * akp - s * akq;
          W(k, q) = W(q, k) = s * akp + c * akq;
        }
        W(p, p) = app - t * apq;
        W(q, q) = aqq + t * apq;
        W(p, q) = W(q, p) = 0.0;
        for (int k = 0; k < n; ++k) {
          const double vkp = V(k, p), vkq = V(k, q);
          V(k, p) = c * vkp - s * vkq;
          V(k, q) = s * vkp + c * vkq;
        }
      }
    }
  }
  if (!settled) return false;

  std::vector<int> order(nz);
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [&](int x, int y) { return std::fabs(W(x, x)) > std::fabs(W(y, y)); });
  for (int k = 0; k < n; ++k) {
    const int from = order[k];
    eval[k] = std::ldexp(W(from, from), exponent);
    // The columns of a product of rotations are orthonormal already; the sign makes the
    // first component of largest modulus positive.
    int top = 0;
    for (int i = 1; i < n; ++i)
      if (std::fabs(V(i, from)) > std::fabs(V(top, from))) top = i;
    const double sign = V(top, from) < 0 ? -1.0 : 1.0;
    for (int i = 0; i < n; ++i) evec[static_cast<std::size_t>(i) * nz + k] = sign * V(i, from);
  }
  return true;
}

}  // namespace nml
