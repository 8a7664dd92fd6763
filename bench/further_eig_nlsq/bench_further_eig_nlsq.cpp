// Times nml_d_eig_gen with eigenvectors against the reference LAPACK's dgeev at n = 50 and
// 200, and nml_d_nonlin_least_squares against cminpack's lmdif on the NIST problem Misra1a
// (forward differences in both, from the second NIST start), once with both sides scaling
// the variables by the Jacobian's column norms (NML_INTERNAL_SCALING, lmdif mode 1) and
// once with neither (unit scales, lmdif mode 2). Checks first that both sides give the
// same eigenvalues with small residuals and reach the certified parameters, then prints
// the ratios of the medians of interleaved repetitions.
#include <benchmark/benchmark.h>
#include <cminpack-1/cminpack.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/RatioReporter.h"
#include "numerics/further/nml_eigensystem.h"
#include "numerics/further/nml_nonlin_least_squares.h"

// The two trailing lengths are the hidden lengths of the Fortran character arguments jobvl and
// jobvr, passed as 1 for the one-letter strings.
extern "C" void dgeev_(const char* jobvl, const char* jobvr, const int* n, double* a,
                       const int* lda, double* wr, double* wi, double* vl, const int* ldvl,
                       double* vr, const int* ldvr, double* work, const int* lwork, int* info,
                       std::size_t jobvlLen, std::size_t jobvrLen);

namespace {

using cplx = std::complex<double>;

// Deterministic pseudo-random n x n matrix in row order, seeded from n, so both sides and the
// checks see the same entries for a given n.
std::vector<double> TestMatrix(int n) {
  std::vector<double> m(static_cast<std::size_t>(n) * n);
  unsigned long long state = static_cast<unsigned long long>(n) * 7919ULL + 1ULL;
  for (auto& v : m) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    // The top 53 bits of the state divided by 2^53 give a value in [0, 1), which is mapped to [-1,
    // 1).
    v = static_cast<double>(state >> 11) / 9007199254740992.0 * 2.0 - 1.0;
  }
  return m;
}

// Holds the dgeev buffers for one size, so that a timed run does no allocation; only right
// eigenvectors are asked for ("N", "V").
struct Lapack {
  int n;
  std::vector<double> a, wr, wi, vr, work;
  int lwork = -1, info = 0;
  // With lwork at -1, the first dgeev call is a workspace query: it writes the wanted workspace
  // size into query, which sizes work before any real run.
  explicit Lapack(int n_) : n(n_), a(n_ * n_), wr(n_), wi(n_), vr(n_ * n_) {
    double vl = 0, query = 0;
    // vl is not referenced when jobvl is "N", but its leading dimension must still be at least 1.
    const int one = 1;
    dgeev_("N", "V", &n, a.data(), &n, wr.data(), wi.data(), &vl, &one, vr.data(), &n, &query,
           &lwork, &info, 1, 1);
    lwork = static_cast<int>(query);
    work.resize(lwork);
  }
  // Column-ordered copy of a row-ordered matrix, then the decomposition.
  void Run(const std::vector<double>& rows) {
    // Transposes into column order as LAPACK expects: element (i, j) of the row-ordered input goes
    // to a[j * n + i].
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) a[j * n + i] = rows[i * n + j];
    double vl = 0;
    const int one = 1;
    dgeev_("N", "V", &n, a.data(), &n, wr.data(), wi.data(), &vl, &one, vr.data(), &n, work.data(),
           &lwork, &info, 1, 1);
  }
};

// The matrix is built once, outside the loop; each iteration frees the eigenvalues and
// eigenvectors the call allocates, so memory does not grow across iterations.
void BM_nml_d_eig_gen(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  std::vector<double> a = TestMatrix(n);
  for (auto _ : state) {
    nml_d_complex* v = nullptr;
    nml_d_complex* e = nml_d_eig_gen(n, a.data(), NML_EIGENVECTORS, &v, 0);
    if (!e || !v) state.SkipWithError("nml_d_eig_gen failed");
    benchmark::DoNotOptimize(e);
    std::free(e);
    std::free(v);
  }
}

void BM_dgeev(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::vector<double> a = TestMatrix(n);
  Lapack lapack(n);
  for (auto _ : state) {
    // dgeev overwrites its matrix; nml_d_eig_gen transposes in place and copies, so both
    // pay for a copy.
    lapack.Run(a);
    if (lapack.info != 0) state.SkipWithError("dgeev failed");
    benchmark::DoNotOptimize(lapack.vr.data());
  }
}

BENCHMARK(BM_nml_d_eig_gen)->Arg(50)->Arg(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_dgeev)->Arg(50)->Arg(200)->Unit(benchmark::kMillisecond);

// Passes when the eigenvalues match dgeev's within 1e-12 of the Frobenius norm of A, and when
// every eigenpair's residual ||A v - lambda v|| / ||A|| is at most 1e-12.
void CheckEigen(int n) {
  std::vector<double> a = TestMatrix(n);
  // The residual and the dgeev run use a0, the matrix as generated, not a, which was handed to
  // nml_d_eig_gen.
  const std::vector<double> a0 = a;
  nml_d_complex* v = nullptr;
  nml_d_complex* e = nml_d_eig_gen(n, a.data(), NML_EIGENVECTORS, &v, 0);
  if (!e || !v) {
    tv_bench::Check(false, "nml_d_eig_gen n = " + std::to_string(n), "failed");
    return;
  }
  double norm = 0;
  for (double x : a0) norm += x * x;
  norm = std::sqrt(norm);
  double worst = 0;
  for (int k = 0; k < n; ++k) {
    double r = 0;
    for (int i = 0; i < n; ++i) {
      // Eigenvector k is read as column k of v (v[i * n + k]), and s starts at -lambda_k v_i
      // before row i of A times v is added.
      cplx s = -cplx(e[k].re, e[k].im) * cplx(v[i * n + k].re, v[i * n + k].im);
      for (int j = 0; j < n; ++j) s += a0[i * n + j] * cplx(v[j * n + k].re, v[j * n + k].im);
      r += std::norm(s);
    }
    worst = std::max(worst, std::sqrt(r) / norm);
  }
  Lapack lapack(n);
  lapack.Run(a0);
  double diff = 0;
  std::vector<bool> used(n, false);
  // Greedy matching: each nml eigenvalue in turn takes the nearest dgeev eigenvalue not yet taken.
  // For nml {1, 2} and dgeev {2.0000001, 1}, k = 0 takes j = 1 at distance 0 and k = 1 takes j = 0
  // at 1e-7, so diff is 1e-7.
  for (int k = 0; k < n; ++k) {
    int best = -1;
    for (int j = 0; j < n; ++j)
      if (!used[j] &&
          (best < 0 ||
           std::abs(cplx(lapack.wr[j], lapack.wi[j]) - cplx(e[k].re, e[k].im)) <
               std::abs(cplx(lapack.wr[best], lapack.wi[best]) - cplx(e[k].re, e[k].im))))
        best = j;
    used[best] = true;
    diff =
        std::max(diff, std::abs(cplx(lapack.wr[best], lapack.wi[best]) - cplx(e[k].re, e[k].im)));
  }
  std::free(e);
  std::free(v);
  char detail[160];
  std::snprintf(detail, sizeof detail,
                "largest difference %.2g of ||A||, residual %.2g, limit 1e-12", diff / norm, worst);
  tv_bench::Check(lapack.info == 0 && diff <= 1e-12 * norm && worst <= 1e-12,
                  "eigenpairs agree with dgeev, n = " + std::to_string(n), detail);
}

// Misra1a: y = b1 (1 - exp(-b2 x)).
std::vector<double> g_x, g_y;
double g_start[2], g_cert[2];

// Reads the start and certified values and the observations; lines.at throws if the file has fewer
// than 74 lines.
void LoadMisra1a() {
  std::ifstream in(std::string(TV_SOURCE_DIR) + "/numerics/testdata/nist/Misra1a.dat");
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  int k = 0;
  for (const auto& l : lines) {
    const auto q = l.find_first_not_of(' ');
    // Only the first two parameter lines ("b1 = s1 s2 c ...", then b2) are taken, keeping the
    // second start s2 and the certified value c.
    if (q != std::string::npos && l[q] == 'b' && l.find(" = ") != std::string::npos && k < 2) {
      std::istringstream ss(l.substr(l.find('=') + 1));
      double s1, s2, c;
      if (ss >> s1 >> s2 >> c) {
        g_start[k] = s2;
        g_cert[k] = c;
        ++k;
      }
    }
  }
  for (int i = 0; i < 14; ++i) {
    std::istringstream ss(lines.at(60 + i));
    double y, x;
    ss >> y >> x;
    g_x.push_back(x);
    g_y.push_back(y);
  }
}

// Residuals f_i = b1 (1 - exp(-b2 x_i)) - y_i; the unnamed parameter count is not used, as the
// model always has two.
void Misra(int m, int, double b[], double f[]) {
  for (int i = 0; i < m; ++i) f[i] = b[0] * (1 - std::exp(-b[1] * g_x[i])) - g_y[i];
}

// Copies the const parameters into an array, because Misra takes a non-const one; returning 0 lets
// lmdif go on iterating.
int LmdifAdapter(void*, int m, int n, const double* x, double* f, int) {
  double b[2] = {x[0], x[1]};
  Misra(m, n, b, f);
  return 0;
}

void FitNml(double out[2], bool scaling) {
  double start[2] = {g_start[0], g_start[1]};
  if (scaling)
    nml_d_nonlin_least_squares(Misra, static_cast<int>(g_x.size()), 2, NML_INITIAL_GUESS, start,
                               NML_INTERNAL_SCALING, NML_RETURN_USER, out, 0);
  else
    nml_d_nonlin_least_squares(Misra, static_cast<int>(g_x.size()), 2, NML_INITIAL_GUESS, start,
                               NML_RETURN_USER, out, 0);
}

// out starts at the second NIST start and receives lmdif's result in place.
void FitLmdif(double out[2], bool scaling) {
  const int m = static_cast<int>(g_x.size()), n = 2;
  std::vector<double> fvec(m), diag(n), fjac(m * n), qtf(n), wa1(n), wa2(n), wa3(n), wa4(m);
  std::vector<int> ipvt(n);
  int nfev = 0;
  out[0] = g_start[0];
  out[1] = g_start[1];
  // Tolerances giving the same digits as the other side's defaults.
  // Mode 1 scales by the Jacobian's column norms; mode 2 takes the unit scales in diag.
  std::fill(diag.begin(), diag.end(), 1.0);
  // The arguments are ftol and xtol at 1e-10, gtol 0, at most 2000 evaluations, and epsfcn 0, so
  // the forward-difference step comes from machine precision. They are followed by the step bound
  // factor 100 and nprint 0.
  lmdif(LmdifAdapter, nullptr, m, n, out, fvec.data(), 1e-10, 1e-10, 0.0, 2000, 0.0, diag.data(),
        scaling ? 1 : 2, 100.0, 0, &nfev, fjac.data(), m, ipvt.data(), qtf.data(), wa1.data(),
        wa2.data(), wa3.data(), wa4.data());
}

// Argument 1: both sides scale the variables; 0: neither does.
void BM_nml_d_nonlin_least_squares(benchmark::State& state) {
  double out[2];
  for (auto _ : state) {
    FitNml(out, state.range(0) != 0);
    benchmark::DoNotOptimize(out);
  }
}
void BM_cminpack_lmdif(benchmark::State& state) {
  double out[2];
  for (auto _ : state) {
    FitLmdif(out, state.range(0) != 0);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_nml_d_nonlin_least_squares)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_cminpack_lmdif)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void CheckFits() {
  // Correct digits as -log10 of the relative error, taking the worse of the two parameters and
  // capping at 16. A relative error of 1e-7 gives 7, which passes the limit of 6, and an exact
  // value gives +inf, which the cap turns into 16.
  auto digits = [](const double* b) {
    double worst = 16;
    for (int j = 0; j < 2; ++j)
      worst = std::min(worst, -std::log10(std::fabs(b[j] - g_cert[j]) / std::fabs(g_cert[j])));
    return worst;
  };
  for (bool scaling : {false, true}) {
    double ours[2], peer[2];
    FitNml(ours, scaling);
    FitLmdif(peer, scaling);
    char detail[160];
    std::snprintf(detail, sizeof detail, "correct digits: nml %.1f, lmdif %.1f, limit 6",
                  digits(ours), digits(peer));
    tv_bench::Check(digits(ours) >= 6 && digits(peer) >= 6,
                    std::string("Misra1a reaches its certified values ") +
                        (scaling ? "with scaling" : "without scaling"),
                    detail);
  }
}

}  // namespace

int main(int argc, char** argv) {
  nml_error_set_stop_fatal(0);
  tv_bench::Initialize(&argc, argv);
  // Flags left over after Initialize has taken the benchmark ones end the program with status 1
  // before any work is done.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  LoadMisra1a();
  // The checks run before the benchmarks, so the goals printed afterwards take their default
  // checksPassed from every check's result.
  for (int n : {50, 200}) CheckEigen(n);
  CheckFits();
  tv_bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nnml_d_eig_gen with eigenvectors against dgeev (target: at most 2):\n");
  // Each ratio is also a goal with limit 2; a size whose side did not run gives ratio 0, which
  // prints "not measured" and counts as missed.
  for (const char* n : {"50", "200"})
    tv_bench::RatioGoal(
        std::string("nml_d_eig_gen at n = ") + n + " within 2x of dgeev",
        reporter.PrintRatio(std::string("n = ") + n, std::string("BM_nml_d_eig_gen/") + n,
                            std::string("BM_dgeev/") + n),
        2.0);
  // The Misra1a comparisons are printed only, with no goal attached, so they do not change the
  // exit status.
  reporter.PrintRatio("Misra1a fit with scaling, nml_d_nonlin_least_squares against lmdif",
                      "BM_nml_d_nonlin_least_squares/1", "BM_cminpack_lmdif/1");
  reporter.PrintRatio("Misra1a fit without scaling, nml_d_nonlin_least_squares against lmdif",
                      "BM_nml_d_nonlin_least_squares/0", "BM_cminpack_lmdif/0");
  benchmark::Shutdown();
  return tv_bench::ExitCode();
}
