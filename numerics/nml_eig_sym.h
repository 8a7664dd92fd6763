// Eigen-decomposition of a real symmetric matrix by cyclic Jacobi rotations, in double
// precision. The eigenvectors of a symmetric matrix can always be chosen orthonormal, and a
// product of rotations is: a repeated eigenvalue gets an orthonormal basis of its space,
// which the general routine (nml_f_eig_gen) does not promise. Callers that rebuild the
// matrix or a signal from the vectors (the singular spectrum's components) need that.
#pragma once

namespace nml {

// Eigenvalues and eigenvectors of the n x n symmetric matrix a (row order, row stride lda;
// only the lower triangle is read). eval receives the n eigenvalues in non-increasing
// order of modulus; evec (n x n, row order) receives eigenvector k in column k, with unit
// length, orthogonal to the others, and its first component of largest modulus positive.
// False, with eval and evec unchanged, when n < 1, an entry is not finite or the rotations
// did not settle.
bool SymmetricEigen(int n, const double* a, int lda, double* eval, double* evec);

}  // namespace nml
