// Singular spectrum analysis of one series: trajectory matrix of window length M, the
// eigenvectors of its lag-product matrix, one reconstructed component per eigenvector by
// diagonal averaging, and the eigenvalue table or the weighted correlations between the
// components.
#pragma once
#include <cstdint>
#include <vector>

#include "numerics/nml_kernels.h"

class KZ_MultiVarObj;

class KZ_SSA {
 public:
  float* m_pData = nullptr;  // copy of the last analysis's samples (owned)
  std::int32_t m_nN = 0;
  std::int32_t m_nM = 0;
  std::int32_t m_nReserved = 0;
  // M eigenvalues (malloc, owned), in float: beyond its range (a series of 1e18 or of
  // 1e-26) they are inf or 0; the eigenvalue table reads them in double.
  nml_f_complex* m_pEigVal = nullptr;
  nml_f_complex* m_pEigVec = nullptr;  // M x M, column k eigenvector k (malloc, owned)

  KZ_SSA() = default;
  virtual ~KZ_SSA();
  KZ_SSA(const KZ_SSA&) = delete;
  KZ_SSA& operator=(const KZ_SSA&) = delete;

  // Analyses x[0..N-1] with window *M (lowered to N/2 - 2 when *M >= N/2) into table:
  // column 0 the index, column 1 the series, columns 2..M+1 the components. Its second
  // table receives the eigenvalue table (eigenReport != 0) or the weighted correlations.
  // True when the components were written; a window below 1 (N < 6), a value that is not
  // a number or an eigen-decomposition that fails leaves everything as it was (false).
  bool Analyse(const float* x, int N, int* M, KZ_MultiVarObj* table, int eigenReport);
  // The eigenvalue table of the last analysis; nothing without one.
  void ShowEigenvalues(KZ_MultiVarObj* table);

 private:
  void Release();

  // The eigenvalues of the last analysis in double, in the series' unit squared: the
  // squares of any float series, and their sums, lie within its range.
  std::vector<double> m_lambda;
};
