#include "base/series/KZ_SSA.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include "base/series/KZ_MultiVarObj.h"
#include "numerics/nml_eig_sym.h"
#include "numerics/nml_matmul.h"
#include "platform/Strings.h"

KZ_SSA::~KZ_SSA() {
  Release();
  delete[] m_pData;
}

void KZ_SSA::Release() {
  std::free(m_pEigVal);
  std::free(m_pEigVec);
  m_pEigVal = nullptr;
  m_pEigVec = nullptr;
  m_lambda.clear();
}

namespace {

// The library's failures return to the caller here instead of ending the program: a
// failed analysis leaves the table as it was and its caller says so.
class LibraryFailuresReturn {
 public:
  LibraryFailuresReturn() {
    nml_error_options(NML_GET_STOP, NML_FATAL, &fatal_, NML_GET_STOP, NML_TERMINAL, &terminal_, 0);
    nml_error_options(NML_SET_STOP, NML_FATAL, 0, NML_SET_STOP, NML_TERMINAL, 0, 0);
  }
  ~LibraryFailuresReturn() {
    nml_error_options(NML_SET_STOP, NML_FATAL, fatal_, NML_SET_STOP, NML_TERMINAL, terminal_, 0);
  }
  LibraryFailuresReturn(const LibraryFailuresReturn&) = delete;
  LibraryFailuresReturn& operator=(const LibraryFailuresReturn&) = delete;

 private:
  int fatal_ = 0, terminal_ = 0;
};

}  // namespace

bool KZ_SSA::Analyse(const float* x, int N, int* M, KZ_MultiVarObj* table, int eigenReport) {
  if (!x || !M || !table) return false;
  int m = *M;
  if (m >= N / 2) m = N / 2 - 2;
  if (m < 1) return false;
  for (int i = 0; i < N; ++i)
    if (!std::isfinite(x[i])) return false;
  *M = m;
  const int K = N - m;

  delete[] m_pData;
  m_pData = new float[static_cast<std::size_t>(N)];
  std::copy(x, x + N, m_pData);
  m_nN = N;
  m_nM = m;

  // The analysis runs on the series scaled by the power of two nearest its largest value,
  // exactly, and scales its results back: the lag products of counts of 1e20 overflowed in
  // single precision and those of strains of 1e-23 underflowed, and the components and the
  // eigenvalue shares of a series do not depend on its unit.
  float big = 0.0f;
  for (int i = 0; i < N; ++i) big = std::max(big, std::fabs(x[i]));
  int exponent = 0;
  if (big > 0.0f) std::frexp(big, &exponent);
  std::vector<float> xs(x, x + N);
  for (float& v : xs) v = std::ldexp(v, -exponent);

  // Lag products Q = X X^T of the trajectory matrix X[i][j] = x[i + j] (m x K).
  std::vector<float> traj(static_cast<std::size_t>(m) * K);
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < K; ++j) traj[static_cast<std::size_t>(i) * K + j] = xs[i + j];
  const LibraryFailuresReturn noStop;
  float* xt = nml_f_mat_mul_rect("trans(A)", NML_A_MATRIX, m, K, traj.data(), 0);
  float* q =
      xt ? nml_f_mat_mul_rect("A*B", NML_A_MATRIX, m, K, traj.data(), NML_B_MATRIX, K, m, xt, 0)
         : nullptr;
  std::free(xt);
  std::vector<float>().swap(traj);
  Release();
  // The lag products are symmetric, and the components are only right with orthonormal
  // eigenvectors: the diagonal averages of X e_k e_k^T add up to the series when the e_k
  // form an orthonormal basis. The general eigen-solver gives valid but not orthogonal
  // vectors for a repeated eigenvalue (a periodic series has pairs of them: the components
  // of sin(2 pi i / 10) were 0.73 of its amplitude off and did not add up to it), and in
  // float NaN vectors for a cluster of zero eigenvalues, with no error. So the symmetric
  // solver, in double, on the lag products as formed.
  bool solved = false;
  const std::size_t mm = static_cast<std::size_t>(m) * m;
  std::vector<double> vec(mm);  // the vectors as found, for the components
  if (q) {
    std::vector<double> qd(q, q + mm), val(static_cast<std::size_t>(m));
    solved = nml::SymmetricEigen(m, qd.data(), m, val.data(), vec.data());
    m_pEigVal = static_cast<nml_f_complex*>(std::malloc(sizeof(nml_f_complex) * m));
    m_pEigVec = static_cast<nml_f_complex*>(std::malloc(sizeof(nml_f_complex) * mm));
    if (solved && m_pEigVal && m_pEigVec) {
      m_lambda = val;
      for (std::size_t i = 0; i < mm; ++i) m_pEigVec[i] = {static_cast<float>(vec[i]), 0.0f};
    }
  }
  std::free(q);
  if (!solved || !m_pEigVal || !m_pEigVec) {
    Release();
    return false;
  }
  // Of the lag products: twice the series' exponent. In double for the table: held in
  // float after the scaling back, the eigenvalues of a series of 3e17 (cumulative AE
  // energies in aJ) were inf, those of one of 1e-25 were 0, and their shares NaN.
  for (int k = 0; k < m; ++k) {
    m_lambda[k] = std::ldexp(m_lambda[k], 2 * exponent);
    m_pEigVal[k] = {static_cast<float>(m_lambda[k]), 0.0f};
  }

  table->SetSize(m + 4, N);
  table->m_nColumns = m + 2;
  double** c = table->m_ppData.data();
  for (int i = 0; i < N; ++i) {
    c[0][i] = i;
    c[1][i] = x[i];
  }
  table->m_Columns[0].SetAll(N, 0.0, N, "i", " ", KZ_AXIS_X);
  table->m_Columns[1].SetAll(N, 0.0, 100.0, "F(i)", " ", KZ_AXIS_Y);

  std::vector<double> e(static_cast<std::size_t>(m)), a(static_cast<std::size_t>(N));
  for (int k = 0; k < m; ++k) {
    for (int j = 0; j < m; ++j) e[j] = vec[static_cast<std::size_t>(j) * m + k];
    for (int i = 0; i < N; ++i) {
      double s = 0.0;
      const int top = std::min(m, N - i);
      for (int j = 0; j < top; ++j) s += xs[i + j] * e[j];
      a[i] = s;
    }
    double* y = c[k + 2];
    for (int i = 0; i < N; ++i) {
      // Terms a(i - j) e_j over the j for which sample i lies in column i - j of X.
      const int j0 = std::max(0, i - N + m), j1 = std::min(i, m - 1);
      const int w = i < m ? i + 1 : (i < N - m ? m : N - i);
      double s = 0.0;
      for (int j = j0; j <= j1; ++j) s += a[i - j] * e[j];
      y[i] = std::ldexp(s / w, exponent);
    }
    table->m_Columns[k + 2].SetAll(N, 0.0, 100.0, plat::Format("F~(i)|k=%d", k + 1), " ",
                                   KZ_AXIS_Y);
  }
  table->m_strHeader[0] = "SSA component";
  table->m_nHeaders = 1;

  if (!table->m_pSubTable) table->m_pSubTable = std::make_unique<KZ_MultiVarObj>();
  KZ_MultiVarObj* sub = table->m_pSubTable.get();
  if (eigenReport) {
    ShowEigenvalues(sub);
    return true;
  }
  sub->SetSize(m + 1, m);
  sub->m_nColumns = m + 1;
  sub->m_HValues.assign(std::max<std::size_t>(sub->m_HValues.size(), static_cast<std::size_t>(m)),
                        0.0);
  for (int i = 0; i < m; ++i) sub->m_HValues[i] = i + 1;
  sub->m_pHVar = std::make_unique<KZ_Var1D>();
  sub->m_pHVar->Attach("i", "", sub->m_HValues.data(), nullptr, m, 0, 0.0, m, 1.0, 0, 0);
  sub->m_pHVar->SetAll(m, 0.0, m, "i", "", KZ_AXIS_X);
  double** r = sub->m_ppData.data();
  for (int l = 0; l < m; ++l) r[0][l] = l;
  sub->m_Columns[0].SetAll(m, 0.0, m, "i", " ", 0);
  std::vector<double> norm(static_cast<std::size_t>(m), 0.0);
  auto weight = [&](int i) { return static_cast<double>(std::min({i + 1, m, N - i})); };
  for (int k = 0; k < m; ++k)
    for (int i = 0; i < N; ++i) norm[k] += weight(i) * c[k + 2][i] * c[k + 2][i];
  for (int k = 0; k < m; ++k) {
    for (int l = 0; l < m; ++l) {
      double s = 0.0;
      for (int i = 0; i < N; ++i) s += weight(i) * c[k + 2][i] * c[l + 2][i];
      r[k + 1][l] = static_cast<float>(s / std::sqrt(norm[k] * norm[l]));
    }
    sub->m_Columns[k + 1].SetAll(m, 0.0, 1.0, plat::Format("F~|k=%d", k + 1), " ", 0);
  }
  return true;
}

void KZ_SSA::ShowEigenvalues(KZ_MultiVarObj* table) {
  if (!table || !m_pEigVal || m_nM < 1 || m_lambda.size() != static_cast<std::size_t>(m_nM))
    return;
  const int m = m_nM;
  table->SetSize(6, m);
  table->m_nColumns = 4;
  double total = 0.0;
  for (int k = 0; k < m; ++k) total += m_lambda[k];
  double** c = table->m_ppData.data();
  double cum = 0.0;
  for (int k = 0; k < m; ++k) {
    c[0][k] = k;
    c[1][k] = m_lambda[k];
    c[2][k] = 100.0 * m_lambda[k] / total;
    cum += c[2][k];
    c[3][k] = cum;
  }
  table->m_Columns[0].SetAll(m, 0.0, m, "Order", " ", KZ_AXIS_X);
  table->m_Columns[1].SetAll(m, 0.001, 10000.0, "Lmd(k)", " ", KZ_AXIS_Y);
  table->m_Columns[2].SetAll(m, 0.0, 100.0, "Contrib(%)", " ", KZ_AXIS_Y);
  table->m_Columns[3].SetAll(m, 0.0, 100.0, "Comul. Contrib(%)", " ", KZ_AXIS_Y);
  table->m_strHeader[0] = "Eigen values of SSA";
  table->m_nHeaders = 1;
}
