#include "base/numerics/KZ_MecaFit.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <new>
#include <utility>
#include <vector>

#include "base/numerics/KZ_GridMinimum.h"
#include "base/numerics/KZ_NumHelpers.h"
#include "platform/AtomicFile.h"

namespace {

constexpr double kDeg = 3.14159265358979323846 / 180.0;

// Unit vectors of one ray: direction r and the SV and SH polarisations.
struct Ray {
  double r[3], sv[3], sh[3];
};

Ray MakeRay(double takeoff, double azimuth) {
  const double si = std::sin(takeoff * kDeg), ci = std::cos(takeoff * kDeg);
  const double sa = std::sin(azimuth * kDeg), ca = std::cos(azimuth * kDeg);
  return Ray{{ca * si, sa * si, ci}, {ca * ci, sa * ci, -si}, {-sa, ca, 0.0}};
}

double Project(const double M[9], const double r[3], const double e[3]) {
  double s = 0.0;
  for (int i = 0; i < 3; ++i)
    s += r[i] * (M[3 * i] * e[0] + M[3 * i + 1] * e[1] + M[3 * i + 2] * e[2]);
  return s;
}

// 1 P, 2 SV, 3 SH by the phase code.
int PhaseType(const KZ_MecaStation& s) {
  if (s.m_cCode[0] == 'P') return 1;
  return s.m_cCode[1] == 'v' ? 2 : 3;
}

bool IsRatio(const KZ_MecaStation& s) { return s.m_cCode[1] == 'P'; }

double Amplitude(const double M[9], const Ray& ray, int type) {
  switch (type) {
    case 1:
      return Project(M, ray.r, ray.r);
    case 2:
      return Project(M, ray.r, ray.sv);
    case 3:
      return Project(M, ray.r, ray.sh);
    default:
      return 0.0;
  }
}

double Sign(double v) { return v > 0.0 ? 1.0 : (v < 0.0 ? -1.0 : 0.0); }

// A double couple as the unit normal of its fault plane and the unit slip on it.
struct Plane {
  double n[3], d[3];
};

Plane PlaneOf(double strike, double dip, double rake) {
  const double f = strike * kDeg, dl = dip * kDeg, l = rake * kDeg;
  const double sf = std::sin(f), cf = std::cos(f), sd = std::sin(dl), cd = std::cos(dl);
  const double sl = std::sin(l), cl = std::cos(l);
  return Plane{{-sd * sf, sd * cf, -cd}, {cl * cf + cd * sl * sf, cl * sf - cd * sl * cf, -sl * sd}};
}

double Dot(const double a[3], const double b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// One double couple has two nodal planes (normal and slip exchanged) and two signs (both
// negated): its form nearest the reference.
Plane Aligned(const Plane& p, const Plane& ref) {
  const double same = Dot(p.n, ref.n) + Dot(p.d, ref.d);
  const double swapped = Dot(p.d, ref.n) + Dot(p.n, ref.d);
  const bool swap = std::fabs(swapped) > std::fabs(same);
  const double sign = (swap ? swapped : same) < 0.0 ? -1.0 : 1.0;
  const double* n = swap ? p.d : p.n;
  const double* d = swap ? p.n : p.d;
  Plane a{};
  for (int i = 0; i < 3; ++i) {
    a.n[i] = sign * n[i];
    a.d[i] = sign * d[i];
  }
  return a;
}

// Strike, dip and rake (-180..180) of a normal and slip, made orthonormal.
void AnglesOf(const Plane& p, float out[3]) {
  double n[3] = {p.n[0], p.n[1], p.n[2]}, d[3] = {p.d[0], p.d[1], p.d[2]};
  const double nn = std::sqrt(Dot(n, n));
  if (nn > 0.0)
    for (double& v : n) v /= nn;
  const double nd = Dot(n, d);
  for (int i = 0; i < 3; ++i) d[i] -= nd * n[i];
  const double dd = std::sqrt(Dot(d, d));
  if (dd > 0.0)
    for (double& v : d) v /= dd;
  if (n[2] > 0.0)  // the normal points up, out of the hanging wall
    for (int i = 0; i < 3; ++i) {
      n[i] = -n[i];
      d[i] = -d[i];
    }
  const double dip = std::acos(std::min(1.0, -n[2]));
  double strike = std::atan2(-n[0], n[1]) / kDeg;
  if (std::sin(dip) < 1e-9) strike = 0.0;  // horizontal plane: the strike is free
  if (strike < 0.0) strike += 360.0;
  const double f = strike * kDeg;
  const double along = d[0] * std::cos(f) + d[1] * std::sin(f);
  // Horizontal plane: the slip's angle from the strike direction, read in the plane.
  const double down = std::sin(dip) < 1e-9 ? d[0] * std::sin(f) - d[1] * std::cos(f)
                                           : -d[2] / std::sin(dip);
  out[0] = static_cast<float>(strike >= 360.0 ? strike - 360.0 : strike);
  out[1] = static_cast<float>(dip / kDeg);
  const double rake = std::atan2(down, along) / kDeg;
  out[2] = static_cast<float>(rake <= -180.0 ? rake + 360.0 : rake);
}

// The double couple of a summed moment tensor: its T and P axes (largest and smallest
// eigenvalue) give the normal and slip (T +- P)/sqrt 2 of one of its two planes.
Plane PlaneOfTensor(const double M[9]) {
  double w[3], V[9];
  KZ_SymmetricEigen3(M, w, V);
  int t = 0, p = 0;
  for (int k = 1; k < 3; ++k) {
    if (w[k] > w[t]) t = k;
    if (w[k] < w[p]) p = k;
  }
  Plane pl{};
  for (int i = 0; i < 3; ++i) {
    pl.n[i] = (V[3 * i + t] + V[3 * i + p]) / std::sqrt(2.0);
    pl.d[i] = (V[3 * i + t] - V[3 * i + p]) / std::sqrt(2.0);
  }
  return pl;
}

void PutU16(unsigned char* p, unsigned v) {
  p[0] = static_cast<unsigned char>(v & 0xFF);
  p[1] = static_cast<unsigned char>((v >> 8) & 0xFF);
}

}  // namespace

void MomentTensorFromAngles(double iso, double clvd, double strike, double dip, double rake,
                            double M[9]) {
  for (int i = 0; i < 9; ++i) M[i] = 0.0;
  M[0] = M[4] = M[8] = 0.8164966 * iso;
  const double rest = 1.0 - iso * iso;
  if (rest > 0.0) {
    const double c = std::sqrt(rest);
    const double w = std::sqrt(1.0 - clvd * clvd) * c;
    const double f = strike * kDeg, d = dip * kDeg, l = rake * kDeg;
    const double sd = std::sin(d), cd = std::cos(d), s2d = std::sin(2 * d), c2d = std::cos(2 * d);
    const double sl = std::sin(l), cl = std::cos(l);
    const double sf = std::sin(f), cf = std::cos(f), s2f = std::sin(2 * f), c2f = std::cos(2 * f);
    M[0] -= w * (sd * cl * s2f + s2d * sl * sf * sf);
    M[1] += w * (sd * cl * c2f + 0.5 * s2d * sl * s2f);
    M[2] -= w * (cd * cl * cf + c2d * sl * sf);
    M[4] += w * (sd * cl * s2f - s2d * sl * cf * cf);
    M[5] += w * (c2d * sl * cf - cd * cl * sf);
    M[8] += w * s2d * sl;
    if (std::fabs(clvd) > 1e-4) {
      const double nv[3] = {-sd * sf, sd * cf, -cd};
      const double dv[3] = {cl * cf + cd * sl * sf, cl * sf - cd * sl * cf, -sl * sd};
      const double bv[3] = {nv[1] * dv[2] - nv[2] * dv[1], nv[2] * dv[0] - nv[0] * dv[2],
                            nv[0] * dv[1] - nv[1] * dv[0]};
      const double k = c * clvd / std::sqrt(3.0);
      for (int i = 0; i < 3; ++i)
        for (int j = i; j < 3; ++j)
          M[3 * i + j] += k * (2 * bv[i] * bv[j] - nv[i] * nv[j] - dv[i] * dv[j]);
    }
  }
  M[3] = M[1];
  M[6] = M[2];
  M[7] = M[5];
}

double RadiationAmplitude(const double M[9], double takeoff, double azimuth, int type) {
  return Amplitude(M, MakeRay(takeoff, azimuth), type);
}

bool KZ_WriteMecaGridFile(const std::string& path, const double grid[], int n1, int n2, int n3) {
  plat::AtomicFile f;
  if (!f.Open(path, "wb")) return false;
  unsigned char head[28] = {};
  PutU16(head + 0, 20);
  PutU16(head + 2, 37);
  PutU16(head + 4, 3);
  PutU16(head + 8, static_cast<unsigned>(n1));
  PutU16(head + 10, static_cast<unsigned>(n2));
  PutU16(head + 12, static_cast<unsigned>(n3));
  for (int k = 0; k < 3; ++k) {  // 1000.0f, little-endian
    head[16 + 4 * k + 0] = 0x00;
    head[16 + 4 * k + 1] = 0x00;
    head[16 + 4 * k + 2] = 0x7A;
    head[16 + 4 * k + 3] = 0x44;
  }
  f.Write(head, sizeof head);
  const long cells = static_cast<long>(n1) * n2 * n3;
  std::vector<unsigned char> body(static_cast<std::size_t>(cells) * 2);
  for (long i = 0; i < cells; ++i) {
    const double v = grid[i] * 10000.0;
    const unsigned u = v >= 65535.0 ? 65535u : (v > 0.0 ? static_cast<unsigned>(v) : 0u);
    PutU16(body.data() + 2 * i, u);
  }
  if (!body.empty()) f.Write(body.data(), body.size());
  return f.Commit();
}

int KZ_MecaFit::FitFirstMotions(const KZ_MecaStation st[], int n, float out[3], float threshold) {
  std::vector<Ray> rays;
  std::vector<int> type;
  std::vector<double> pol;
  for (int k = 0; k < n; ++k) {
    if (IsRatio(st[k])) continue;
    rays.push_back(MakeRay(st[k].m_fTakeoff, st[k].m_fAzimuth));
    type.push_back(PhaseType(st[k]));
    pol.push_back(Sign(st[k].m_fPolarity));
  }
  const double thr = std::fabs(threshold);
  int count = 0;
  bool haveRef = false;
  double ref = 0.0;
  Plane refPlane{};
  // The agreeing mechanisms are averaged as moment tensors: their angles do not average,
  // as strike and rake wrap at 360 degrees and the set holds mechanisms given on either
  // nodal plane.
  double sumM[9] = {};
  double M[9];
  for (int dip = 87; dip >= 0; dip -= 3) {
    for (int strike = 0; strike <= 356; strike += 4) {
      for (int rake = 0; rake <= 356; rake += 4) {
        MomentTensorFromAngles(0, 0, strike, dip, rake, M);
        bool agree = true;
        for (std::size_t k = 0; k < rays.size() && agree; ++k) {
          const double a = Amplitude(M, rays[k], type[k]);
          if (std::fabs(a) >= thr && a * pol[k] < 0.0) agree = false;
        }
        if (!agree) continue;
        if (!haveRef) {
          haveRef = true;
          ref = strike;
          refPlane = PlaneOf(strike, dip, rake);
        }
        // Strikes 356 and 0 are neighbours: the window wraps at 360 degrees.
        const double ds = std::fabs(strike - ref);
        if (std::min(ds, 360.0 - ds) > 90.0) continue;
        ++count;
        for (int i = 0; i < 9; ++i) sumM[i] += M[i];
      }
    }
  }
  if (count == 0) {
    out[0] = 356.0f;
    out[1] = 0.0f;
    out[2] = 356.0f;
    return -1;
  }
  // The mean mechanism is the double couple of the mean moment tensor, given on the plane
  // nearer the first agreeing mechanism's.
  AnglesOf(Aligned(PlaneOfTensor(sumM), refPlane), out);
  return count;
}

namespace {

// Misfit of one cell exactly as the search defines it, station by station in double
// precision: the reference for the fast fill and its answer for records it cannot take.
double CellMisfit(const KZ_MecaStation st[], int n, const std::vector<Ray>& rays,
                  const double M[9], float threshold) {
  double num = 0.0, den = 0.0;
  for (int k = 0; k < n; ++k) {
    const KZ_MecaStation& s = st[k];
    if (IsRatio(s)) {
      if (std::fabs(s.m_fAmp) <= 0.001) continue;
      const double r = std::log10(std::fabs(Amplitude(M, rays[k], 3) / Amplitude(M, rays[k], 1)));
      const double obs = std::fabs(s.m_fAmp) > 1e-4 ? std::log10(std::fabs(s.m_fAmp)) : -4.0;
      const double d = std::fabs(r - obs);
      num += 2.0 * (d < 2.0 ? d : 2.0);  // capped; an undefined ratio counts as the cap
      den += 2.0;
    } else {
      const int type = PhaseType(s);
      const double a = Amplitude(M, rays[k], type);
      if (std::fabs(threshold) > std::fabs(a)) continue;
      const double w =
          threshold > -0.001 ? (type == 1 ? 20000.0 : 1.0) : std::log10(std::fabs(s.m_fAmp));
      if (a * Sign(s.m_fPolarity) < 0.0) num += w;
      den += w;
    }
  }
  // A cell that no station constrains has no misfit and is passed over.
  return den != 0.0 && std::isfinite(num / den) ? num / den : FLT_MAX;
}

// The misfit grid (strike outermost, rake innermost) filled station by station per cell.
void FillMisfitGridExhaustive(const KZ_MecaStation st[], int n, const std::vector<Ray>& rays,
                              float threshold, int nS, int nD, int nR, double* grid) {
  double M[9];
  std::size_t cell = 0;
  for (int is = 0; is < nS; ++is)
    for (int id = 0; id < nD; ++id)
      for (int ir = 0; ir < nR; ++ir, ++cell) {
        MomentTensorFromAngles(0, 0, is * 5.0, id * 2.5, ir * 5.0, M);
        grid[cell] = CellMisfit(st, n, rays, M, threshold);
      }
}

// How far a station's float amplitude may lie from the exact one. Its products with the
// plane's vectors are rounded once to float (each at most 1 in size) and a rake's
// amplitude costs a few float operations more: for a P record with its polarity folded
// in, relative roundings of 2^-24 in the two products, the rake's tangent and threshold
// and the multiply-add stay below 3e-7 all together (as do those of its cosine and sine
// where a block is counted again); the six products of the other records below 8e-7. A station whose float amplitude lies within this distance of
// the threshold (or, with a zero threshold, of zero), or is not a number, is weighed again
// in double precision as the exhaustive fill weighs it, so that the fast grid is the
// exhaustive one to the last bit.
constexpr float kDoubtFolded = 1e-6f, kDoubtOther = 2e-6f;

// What the stations of one block give one rake of the first half: usable for both the
// rake and the one 180 degrees on (its slip and amplitudes negated), against the first
// (and so agreeing with the second), against the second, and how many lie too near the
// threshold for float arithmetic to tell.
struct RakeCounts {
  int usable, against, agree, doubtful;
};

// P first motions with a polarity, the bulk of a catalogue's. A double couple's P
// amplitude along r is 2 (n.r)(d.r), n the fault normal and d the slip; d = cos(rake) a
// + sin(rake) b with a and b fixed by strike and dip. So with the polarity folded in,
// P = 2 pol (n.r)(a.r) and Q = 2 pol (n.r)(b.r) are made once per strike and dip, and a
// rake's amplitude is cos(rake) (P + tan(rake) Q): one multiply-add and three compares
// per station against the rake's thresholds t / |cos(rake)|, against where the amplitude
// is <= -t, agreeing where it is >= t. The products come from per-strike terms: with
// u = -sin(strike) x + cos(strike) y, n.r = sin(dip) u - cos(dip) z and b.r = -cos(dip) u
// - sin(dip) z.
struct FoldedRake {
  float tan, hi, lo;  // tan(rake), and the thresholds over |cos(rake)|
  bool flip;          // cos(rake) < 0: the sum's sign is the amplitude's opposite
};

// Each count is written in the form its instruction set counts best: AVX-512 adds one
// under the compare's mask, AVX2 subtracts the compare's all-ones lanes.
template <bool kMaskedCounts>
[[gnu::always_inline]] inline void FoldedDip(const double* u, const double* rz, const double* w,
                                             const double* v, int len, double sd, double cd,
                                             const FoldedRake* rakes, int nHalf, float* P,
                                             float* Q, RakeCounts* out) {
#pragma omp simd
  for (int j = 0; j < len; ++j) {
    const double nr = sd * u[j] - cd * rz[j];
    const double br = -cd * u[j] - sd * rz[j];
    P[j] = static_cast<float>(nr * w[j]);
    Q[j] = static_cast<float>(nr * br * v[j]);
  }
  for (int ir = 0; ir < nHalf; ++ir) {
    const float tn = rakes[ir].tan, hi = rakes[ir].hi, lo = rakes[ir].lo;
    int a = 0, g = 0, l = 0;
#pragma omp simd reduction(+ : a, g, l)
    for (int j = 0; j < len; ++j) {
      const float f = P[j] + tn * Q[j];
      if constexpr (kMaskedCounts) {
        a = f <= -hi ? a + 1 : a;
        g = f >= hi ? g + 1 : g;
        l = !(std::fabs(f) < lo) ? l + 1 : l;
      } else {
        a += f <= -hi;
        g += f >= hi;
        l += !(std::fabs(f) < lo);
      }
    }
    if (rakes[ir].flip) std::swap(a, g);
    out[ir] = RakeCounts{a + g, a, g, l - a - g};
  }
}

[[gnu::target("avx512f")]] void FoldedDipAvx512(const double* u, const double* rz,
                                                 const double* w, const double* v, int len,
                                                 double sd, double cd, const FoldedRake* rakes,
                                                 int nHalf, float* P, float* Q, RakeCounts* out) {
  FoldedDip<true>(u, rz, w, v, len, sd, cd, rakes, nHalf, P, Q, out);
}

__attribute__((target_clones("avx2", "default"))) void FoldedDipOther(
    const double* u, const double* rz, const double* w, const double* v, int len, double sd,
    double cd, const FoldedRake* rakes, int nHalf, float* P, float* Q, RakeCounts* out) {
  FoldedDip<false>(u, rz, w, v, len, sd, cd, rakes, nHalf, P, Q, out);
}

void CountFoldedDip(const double* u, const double* rz, const double* w, const double* v, int len,
                    double sd, double cd, const FoldedRake* rakes, int nHalf, float* P, float* Q,
                    RakeCounts* out) {
  static const bool avx512 = __builtin_cpu_supports("avx512f");
  (avx512 ? FoldedDipAvx512 : FoldedDipOther)(u, rz, w, v, len, sd, cd, rakes, nHalf, P, Q, out);
}

// The other records (P without polarity, SV, SH) with their amplitude (n.r)(d.e) +
// (d.r)(n.e), e the polarisation, from the six float products of each station with the
// plane's normal and slip basis.
__attribute__((target_clones("avx512f", "avx2", "default"))) void CountGeneralDip(
    const double* const in[6], const float* pol, int len, double sd, double cd, const float* cr,
    const float* sr, int nHalf, float hi, float lo, float* const prod[6], RakeCounts* out) {
  const double *u = in[0], *ar = in[1], *rz = in[2], *ue = in[3], *ae = in[4], *ez = in[5];
  float *nr = prod[0], *fa = prod[1], *br = prod[2], *ne = prod[3], *fe = prod[4], *be = prod[5];
#pragma omp simd
  for (int j = 0; j < len; ++j) {
    nr[j] = static_cast<float>(sd * u[j] - cd * rz[j]);
    fa[j] = static_cast<float>(ar[j]);
    br[j] = static_cast<float>(-cd * u[j] - sd * rz[j]);
    ne[j] = static_cast<float>(sd * ue[j] - cd * ez[j]);
    fe[j] = static_cast<float>(ae[j]);
    be[j] = static_cast<float>(-cd * ue[j] - sd * ez[j]);
  }
  for (int ir = 0; ir < nHalf; ++ir) {
    const float c = cr[ir], s = sr[ir];
    int u1 = 0, a = 0, g = 0, l = 0;
#pragma omp simd reduction(+ : u1, a, g, l)
    for (int j = 0; j < len; ++j) {
      const float dr = c * fa[j] + s * br[j];
      const float de = c * fe[j] + s * be[j];
      const float amp = nr[j] * de + dr * ne[j];
      const float mag = std::fabs(amp);
      const float sign = amp * pol[j];
      const int use = mag >= hi;
      u1 += use;
      a += use & (sign < 0.0f);
      g += use & (sign > 0.0f);
      l += !(mag < lo);
    }
    out[ir] = RakeCounts{u1, a, g, l - u1};
  }
}

// Usable and against counts of one cell, per half ([0] the rake, [1] the one 180 degrees
// on) and weight class ([0] P, [1] SV and SH).
struct CellCounts {
  int usable[2][2], against[2][2];
};

// One rake and the one 180 degrees on, counted again for a block where some station lies
// too near the threshold: each station's float amplitude, given as its size `mag` and as
// `sign` (the amplitude times its polarity's sign), decides where it lies clear of the
// threshold, the exact amplitude of the cell's own moment tensor elsewhere (and where it is
// not a number).
void SettleBlock(const KZ_MecaStation st[], const std::vector<Ray>& rays, const int* stations,
                 const float* mag, const float* sign, int len, int cls, double t, float hi,
                 float lo, int is, int id, int ir, int nHalf, CellCounts* k) {
  int u = 0, a = 0, g = 0, near = 0;
#pragma omp simd reduction(+ : u, a, g, near)
  for (int j = 0; j < len; ++j) {
    const int use = mag[j] >= hi;
    u += use;
    a += use & (sign[j] < 0.0f);
    g += use & (sign[j] > 0.0f);
    near += !use & !(mag[j] < lo);
  }
  for (int half = 0; half < 2; ++half) k->usable[half][cls] += u;
  k->against[0][cls] += a;
  k->against[1][cls] += g;
  double M[2][9];
  for (int half = 0; half < 2; ++half)
    MomentTensorFromAngles(0, 0, is * 5.0, id * 2.5, (ir + half * nHalf) * 5.0, M[half]);
  for (int j = 0; j < len && near > 0; ++j) {
    if (mag[j] >= hi || mag[j] < lo) continue;  // clear of the threshold
    --near;
    const KZ_MecaStation& s = st[stations[j]];
    for (int half = 0; half < 2; ++half) {
      const double exact = Amplitude(M[half], rays[stations[j]], PhaseType(s));
      if (t > std::fabs(exact)) continue;
      ++k->usable[half][cls];
      k->against[half][cls] += exact * Sign(s.m_fPolarity) < 0.0;
    }
  }
}

// The same grid for first motions weighed by phase (threshold above -0.001, no ratio
// records), where a cell's misfit is a count of disagreeing stations over a count of
// usable ones, each count per weight (20000 for P, 1 for SV and SH). Each rake and the one
// 180 degrees on come from one pass, the second's amplitudes being the first's negated.
//
// The stations are taken in blocks that stay in the first-level cache: a block's
// per-strike terms are made once per strike, its products once per strike and dip, and
// these serve every rake; the counts of every dip and rake add up over the blocks.
// Streaming all stations from memory for every rake made large catalogues (hundreds of
// thousands of rays) grow faster than their size.
void AddCountsFast(const KZ_MecaStation st[], int n, const std::vector<Ray>& rays,
                   float threshold, int nS, int nD, int nR, int sign, std::int32_t* cells) {
  // P records with a polarity first, then those without, then SV and SH; every record
  // counts towards the usable ones.
  std::vector<int> order;
  auto take = [&](auto&& rule) {
    for (int k = 0; k < n; ++k)
      if (rule(st[k])) order.push_back(k);
    return static_cast<int>(order.size());
  };
  const int nFolded = take([](const KZ_MecaStation& s) {
    return PhaseType(s) == 1 && Sign(s.m_fPolarity) != 0.0;
  });
  const int nP = take([](const KZ_MecaStation& s) {
    return PhaseType(s) == 1 && Sign(s.m_fPolarity) == 0.0;
  });
  const int m = take([](const KZ_MecaStation& s) { return PhaseType(s) != 1; });
  struct Group {
    int first, last, cls;
    bool folded;
  };
  const Group groups[3] = {{0, nFolded, 0, true}, {nFolded, nP, 0, false}, {nP, m, 1, false}};
  // Each station's ray r, polarisation e (r for P) and polarity sign, in that order, one
  // array per component.
  std::vector<double> rayTerms[7];
  for (std::vector<double>& v : rayTerms) v.resize(static_cast<std::size_t>(m));
  for (int j = 0; j < m; ++j) {
    const KZ_MecaStation& s = st[order[j]];
    const Ray& ray = rays[order[j]];
    const int type = PhaseType(s);
    const double* e = type == 1 ? ray.r : (type == 2 ? ray.sv : ray.sh);
    for (int i = 0; i < 3; ++i) {
      rayTerms[i][j] = ray.r[i];
      rayTerms[3 + i][j] = e[i];
    }
    rayTerms[6][j] = Sign(s.m_fPolarity);
  }

  const double t = std::fabs(static_cast<double>(threshold));
  const float tf = static_cast<float>(t);
  const int nHalf = nR / 2;
  std::vector<float> cr(static_cast<std::size_t>(nHalf)), sr(cr);
  for (int ir = 0; ir < nHalf; ++ir) {
    cr[ir] = static_cast<float>(std::cos(ir * 5.0 * kDeg));
    sr[ir] = static_cast<float>(std::sin(ir * 5.0 * kDeg));
  }
  std::vector<FoldedRake> folded(static_cast<std::size_t>(nHalf));
  const double foldedHi = tf + kDoubtFolded, foldedLo = tf - kDoubtFolded;
  for (int ir = 0; ir < nHalf; ++ir) {
    const double c = std::cos(ir * 5.0 * kDeg);
    folded[ir] = FoldedRake{static_cast<float>(std::sin(ir * 5.0 * kDeg) / c),
                            static_cast<float>(foldedHi / std::fabs(c)),
                            static_cast<float>(foldedLo / std::fabs(c)), c < 0.0};
  }
  std::vector<double> sinDip(static_cast<std::size_t>(nD)), cosDip(sinDip);
  for (int id = 0; id < nD; ++id) {
    sinDip[id] = std::sin(id * 2.5 * kDeg);
    cosDip[id] = std::cos(id * 2.5 * kDeg);
  }
  // 1024 stations: the float products of a block (8 KB for P records) stay in L1.
  constexpr int kBlock = 1024;

  // Threads only where the stations make the grid's work outweigh starting them; strikes
  // handed out one at a time, as a busy machine gives threads unequal shares.
#pragma omp parallel for schedule(dynamic) if (m >= 32)
  for (int is = 0; is < nS; ++is) {
    const double f = is * 5.0 * kDeg, sf = std::sin(f), cf = std::cos(f);
    std::vector<CellCounts> counts(static_cast<std::size_t>(nD) * nHalf, CellCounts{});
    // Per-strike terms of the block's rays (u, a.r, z) and polarisations, the polarity
    // terms of P records; the float products of one dip, the polarities, and one rake's
    // amplitudes as sizes and signs.
    std::vector<double> terms(static_cast<std::size_t>(8) * kBlock);
    double* T[8];
    for (int i = 0; i < 8; ++i) T[i] = terms.data() + static_cast<std::size_t>(i) * kBlock;
    std::vector<float> products(static_cast<std::size_t>(9) * kBlock);
    float* prod[9];
    for (int i = 0; i < 9; ++i) prod[i] = products.data() + static_cast<std::size_t>(i) * kBlock;
    std::vector<RakeCounts> rakes(static_cast<std::size_t>(nHalf));

    for (const Group& group : groups) {
      const float doubt = group.folded ? kDoubtFolded : kDoubtOther;
      const float hi = tf + doubt, lo = tf - doubt;
      for (int first = group.first; first < group.last; first += kBlock) {
        const int len = std::min(kBlock, group.last - first);
        const int* stations = order.data() + first;
        const double* r[7];
        for (int i = 0; i < 7; ++i) r[i] = rayTerms[i].data() + first;
#pragma omp simd
        for (int j = 0; j < len; ++j) {
          T[0][j] = -sf * r[0][j] + cf * r[1][j];
          T[1][j] = cf * r[0][j] + sf * r[1][j];
          T[2][j] = r[2][j];
          T[3][j] = -sf * r[3][j] + cf * r[4][j];
          T[4][j] = cf * r[3][j] + sf * r[4][j];
          T[5][j] = r[5][j];
          T[6][j] = 2.0 * r[6][j] * T[1][j];
          T[7][j] = 2.0 * r[6][j];
          prod[6][j] = static_cast<float>(r[6][j]);
        }
        for (int id = 0; id < nD; ++id) {
          const double sd = sinDip[id], cd = cosDip[id];
          if (group.folded)
            CountFoldedDip(T[0], T[2], T[6], T[7], len, sd, cd, folded.data(), nHalf, prod[0],
                           prod[1], rakes.data());
          else
            CountGeneralDip(T, prod[6], len, sd, cd, cr.data(), sr.data(), nHalf, hi, lo, prod,
                            rakes.data());
          for (int ir = 0; ir < nHalf; ++ir) {
            CellCounts& k = counts[static_cast<std::size_t>(id) * nHalf + ir];
            const RakeCounts& q = rakes[ir];
            const int c = group.cls;
            if (q.doubtful == 0) {
              k.usable[0][c] += q.usable;
              k.usable[1][c] += q.usable;
              k.against[0][c] += q.against;
              k.against[1][c] += q.agree;
              continue;
            }
            // Rare: the block is counted again, its doubtful stations as the exhaustive
            // fill would.
            const float cs = cr[ir], sn = sr[ir];
            float *mag = prod[7], *sign = prod[8];
            if (group.folded) {
#pragma omp simd
              for (int j = 0; j < len; ++j) {
                sign[j] = cs * prod[0][j] + sn * prod[1][j];
                mag[j] = std::fabs(sign[j]);
              }
            } else {
#pragma omp simd
              for (int j = 0; j < len; ++j) {
                const float dr = cs * prod[1][j] + sn * prod[2][j];
                const float de = cs * prod[4][j] + sn * prod[5][j];
                const float amp = prod[0][j] * de + dr * prod[3][j];
                mag[j] = std::fabs(amp);
                sign[j] = amp * prod[6][j];
              }
            }
            SettleBlock(st, rays, stations, mag, sign, len, c, t, hi, lo, is, id, ir, nHalf, &k);
          }
        }
      }
    }
    for (int id = 0; id < nD; ++id) {
      for (int ir = 0; ir < nHalf; ++ir) {
        const CellCounts& k = counts[static_cast<std::size_t>(id) * nHalf + ir];
        for (int half = 0; half < 2; ++half) {
          std::int32_t* c =
              cells + 4 * ((static_cast<std::size_t>(is) * nD + id) * nR + ir + half * nHalf);
          c[0] += sign * k.usable[half][0];
          c[1] += sign * k.against[half][0];
          c[2] += sign * k.usable[half][1];
          c[3] += sign * k.against[half][1];
        }
      }
    }
  }
}

}  // namespace

bool KZ_MecaCountable(const KZ_MecaStation st[], int n, float threshold) {
  bool counts = static_cast<double>(threshold) > -0.001;
  for (int k = 0; k < n && counts; ++k) counts = !IsRatio(st[k]);
  return counts;
}

bool KZ_MecaAddCounts(const KZ_MecaStation st[], int n, float threshold, int sign,
                      std::int32_t cells[]) {
  n = std::max(n, 0);
  if (!KZ_MecaCountable(st, n, threshold)) return false;
  if (n == 0) return true;
  std::vector<Ray> rays(static_cast<std::size_t>(n));
  for (int k = 0; k < n; ++k) rays[k] = MakeRay(st[k].m_fTakeoff, st[k].m_fAzimuth);
  AddCountsFast(st, n, rays, threshold, kMecaStrikes, kMecaDips, kMecaRakes, sign, cells);
  return true;
}

void KZ_MecaGridFromCounts(const std::int32_t cells[], double grid[]) {
  constexpr std::size_t n = kMecaCells;
  for (std::size_t i = 0; i < n; ++i) {
    const std::int32_t* c = cells + 4 * i;
    const double num = 20000.0 * c[1] + 1.0 * c[3];
    const double den = 20000.0 * c[0] + 1.0 * c[2];
    grid[i] = den != 0.0 && std::isfinite(num / den) ? num / den : FLT_MAX;
  }
}

void KZ_MecaMisfitGrid(const KZ_MecaStation st[], int n, float threshold, double grid[],
                       bool exhaustive) {
  constexpr int nS = kMecaStrikes, nD = kMecaDips, nR = kMecaRakes;
  n = std::max(n, 0);
  if (KZ_MecaCountable(st, n, threshold) && !exhaustive) {
    std::vector<std::int32_t> cells(4 * kMecaCells, 0);
    KZ_MecaAddCounts(st, n, threshold, 1, cells.data());
    KZ_MecaGridFromCounts(cells.data(), grid);
    return;
  }
  std::vector<Ray> rays(static_cast<std::size_t>(n));
  for (int k = 0; k < n; ++k) rays[k] = MakeRay(st[k].m_fTakeoff, st[k].m_fAzimuth);
  FillMisfitGridExhaustive(st, n, rays, threshold, nS, nD, nR, grid);
}

int KZ_MecaFit::GridSearch(const KZ_MecaStation st[], int n, float out[3], double* misfit,
                           double curv[6], float threshold) {
  std::vector<double> grid(kMecaCells);
  KZ_MecaMisfitGrid(st, n, threshold, grid.data(), false);
  return SearchGrid(grid.data(), out, misfit, curv);
}

int KZ_MecaFit::SearchGrid(const double grid[], float out[3], double* misfit, double curv[6]) {
  constexpr int nS = kMecaStrikes, nD = kMecaDips, nR = kMecaRakes;
  if (!m_strGridFile.empty()) KZ_WriteMecaGridFile(m_strGridFile, grid, nS, nD, nR);
  const int dims[3] = {nR, nD, nS};
  double res[9];
  int status = 1, nMin = 0, minima[10];
  *misfit = KZ_FindGridMinimum(grid, dims, res, &status, &nMin, minima);
  if (nMin > 0) {
    out[0] = static_cast<float>(res[2] * 5.0);
    out[1] = static_cast<float>(res[1] * 2.5);
    out[2] = static_cast<float>(res[0] * 5.0);
    curv[0] = res[5] / 25.0;
    curv[1] = res[4] / 6.25;
    curv[2] = res[3] / 25.0;
    curv[3] = res[8] / 12.5;
    curv[4] = res[7] / 25.0;
    curv[5] = res[6] / 12.5;
  }
  return status;
}

KZ_MecaSolution KZ_MecaFit::Solve(const KZ_MecaStation st[], int n, KZ_MecaParam* p, float lo,
                                  float hi) {
  const float bounds[3][2] = {{lo, hi}, {-1.0f, 1.0f}, {-0.5f, 0.5f}};
  for (int g = 0; g < 3; ++g) {
    KZ_MecaParamGroup& q = p->m_Group[g];
    q.m_fLower = bounds[g][0];
    q.m_fUpper = bounds[g][1];
    q.m_fStep = 0.1f;
    q.m_fValue = 0.5f * (q.m_fLower + q.m_fUpper);
    q.m_fError = 0.0f;
  }
  KZ_MecaSolution result;
  result.m_nStatus = -1;
  KZ_MecaGrid grid;
  grid.nS = 37;
  grid.s0 = 0.0f;
  grid.dS = 10.0f;
  grid.nD = 19;
  grid.d0 = 0.0f;
  grid.dD = 5.0f;
  grid.nR = 1;
  grid.r0 = 180.0f;
  grid.dR = 10.0f;
  double* work = new (std::nothrow) double[static_cast<std::size_t>(grid.nS) * grid.nD * grid.nR];
  if (!work) return result;
  grid.work = work;
  result = Refine(3, st, n, p, grid, 0);
  delete[] work;
  return result;
}

KZ_MecaSolution KZ_MecaFit::Refine(int level, const KZ_MecaStation st[], int n, KZ_MecaParam* p,
                                   KZ_MecaGrid grid, int refine) {
  if (level <= 0) {
    KZ_MecaSolution r;
    const double scale = std::pow(10.0, 1.5 * p->m_Group[0].m_fValue);
    const double iso = p->m_Group[1].m_fValue, clvd = p->m_Group[2].m_fValue;
    std::vector<Ray> rays(static_cast<std::size_t>(std::max(n, 0)));
    for (int k = 0; k < n; ++k) rays[k] = MakeRay(st[k].m_fTakeoff, st[k].m_fAzimuth);
    double M[9];
    double best = 0.0;
    int bestCell = -1, cell = 0;
    for (int ir = 0; ir < grid.nR; ++ir) {
      for (int id = 0; id < grid.nD; ++id) {
        for (int is = 0; is < grid.nS; ++is, ++cell) {
          MomentTensorFromAngles(iso, clvd, is * grid.dS + grid.s0, id * grid.dD + grid.d0,
                                 ir * grid.dR + grid.r0, M);
          double sum = 0.0;
          for (int k = 0; k < n; ++k) {
            const KZ_MecaStation& s = st[k];
            if (s.m_cCode[0] == 'S' && s.m_cCode[1] == 'P') {
              const double aP = scale * Amplitude(M, rays[k], 1);
              const double aSH = scale * Amplitude(M, rays[k], 3);
              const double obs = s.m_fAmp;
              double d;
              if (aP < 1e-4)
                d = obs - 4.0;
              else if (aSH < 1e-4)
                d = obs + 2.0;
              else
                d = obs - std::log10(std::fabs(aSH / aP));
              sum += d * d;
            } else {
              const float a = static_cast<float>(scale * Amplitude(M, rays[k], PhaseType(s)));
              const double d = s.m_fAmp - a;
              sum += d * d;
              if (Sign(a) * s.m_fPolarity < 0.0) sum += static_cast<double>(a) * a;
            }
          }
          grid.work[cell] = sum;
          if (bestCell < 0 || sum < best) {
            best = sum;
            bestCell = cell;
          }
        }
      }
    }
    const int is = bestCell % grid.nS, id = (bestCell / grid.nS) % grid.nD,
              ir = bestCell / (grid.nS * grid.nD);
    r.m_fStrike = is * grid.dS + grid.s0;
    r.m_fDip = id * grid.dD + grid.d0;
    r.m_fRake = ir * grid.dR + grid.r0;
    r.m_fMisfit = best;
    r.m_nStatus = 0;
    if (refine) {
      const int dims[3] = {grid.nS, grid.nD, grid.nR};
      double res[9];
      int status = 1, nMin = 0, minima[10] = {};
      r.m_fMisfit = KZ_FindGridMinimum(grid.work, dims, res, &status, &nMin, minima);
      r.m_nStatus = status;
      r.m_nMinima = nMin;
      for (int k = 0; k < 10; ++k) r.m_nMinimum[k] = k < nMin ? minima[k] : 0;
      if (nMin > 0) {
        r.m_fStrike = static_cast<float>(res[0] * grid.dS + grid.s0);
        r.m_fDip = static_cast<float>(res[1] * grid.dD + grid.d0);
        r.m_fRake = static_cast<float>(res[2] * grid.dR + grid.r0);
        r.m_fCurv[0] = res[3] / (grid.dS * grid.dS);
        r.m_fCurv[1] = res[4] / (grid.dD * grid.dD);
        r.m_fCurv[2] = res[5] / (grid.dR * grid.dR);
        r.m_fCurv[3] = res[6] / (grid.dS * grid.dD);
        r.m_fCurv[4] = res[7] / (grid.dS * grid.dR);
        r.m_fCurv[5] = res[8] / (grid.dD * grid.dR);
      }
    }
    return r;
  }

  KZ_MecaParamGroup& g = p->m_Group[level - 1];
  float h = g.m_fStep;
  const float v = g.m_fValue;
  const KZ_MecaSolution r0 = Refine(level - 1, st, n, p, grid, h <= 0.001f ? 1 : 0);
  if (h <= 0.001f) return r0;
  // The first trial step obeys the bounds as every later one does: evaluated beyond the
  // upper bound it would become the start of the walk, and each return of the outer
  // searches would carry the value one step further out.
  const bool upInside = v + h <= g.m_fUpper;
  KZ_MecaSolution r1;
  if (upInside) {
    g.m_fValue = v + h;
    r1 = Refine(level - 1, st, n, p, grid, 0);
  }
  // The walk: t the current position with misfit f0, fm the misfit one step back.
  float t;
  double fm, f0;
  bool mirrorBack = false;  // no misfit one step back: mirror the step ahead
  if (!upInside || r1.m_fMisfit > r0.m_fMisfit) {
    h = -h;
    t = v;
    mirrorBack = !upInside;
    fm = upInside ? r1.m_fMisfit : 0.0;
    f0 = r0.m_fMisfit;
  } else {
    t = v + h;
    fm = r0.m_fMisfit;
    f0 = r1.m_fMisfit;
  }
  double fp;
  for (;;) {
    const float next = t + h;
    if (next > g.m_fUpper || next < g.m_fLower) {
      // Out of bounds: mirror the point two steps back so that the parabola centres on
      // the last point inside.
      fp = fm;
      t = next;
      break;
    }
    g.m_fValue = next;
    const double f = Refine(level - 1, st, n, p, grid, 0).m_fMisfit;
    t = next;
    if (!(f < f0)) {
      fp = f;
      break;
    }
    fm = f0;
    f0 = f;
    mirrorBack = false;
  }
  if (mirrorBack) fm = fp;
  const double D = fm + fp - 2.0 * f0;
  if (D > 0.0) {
    g.m_fError = static_cast<float>(2.0 * h * h / D);
    g.m_fValue = static_cast<float>(t - h - h * (fp - fm) / (2.0 * D));
  } else {
    // A flat triple brackets nothing: the middle point, without an error.
    g.m_fError = 0.0f;
    g.m_fValue = t - h;
  }
  return Refine(level - 1, st, n, p, grid, 1);
}
