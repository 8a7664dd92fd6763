// The iterative location methods, the grid methods and their dispatcher.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#include "aecore/catalogue/AELocator.h"
#include "base/numerics/KZ_GridMinimum.h"
#include "base/numerics/KZ_Rand.h"

namespace {

// Once the pass counter passes this many passes, Iterate ends the method through the method's
// EndRule, the same way as when too few arrivals remain.
constexpr int kMaxPasses = 50;

// What Iterate does when a method runs out of passes or arrivals. Fail returns 0 with count 0.
// FixedZero zeroes the free axes, restores the start origin time and returns 1 with count 1.
// Cylinder returns 0 with count n, or 0 when the passes ran out.
enum class EndRule { Fail, FixedZero, Cylinder };

// The methods Locate chooses from, and the options that choose.
enum class LocMethod { Grid, Cylinder, FixedX, FixedY, Default };
// The order of the tests sets precedence: a grid option of 3 or 5 wins over the shape, and the
// shape wins over fixX and fixY. For example, gridSearch 13 is not Grid here; LocateDefault or
// LocateLSQ then read 13 % 10 == 3 as a grid start.
LocMethod MethodFor(const AELocSetup& s) {
  if (s.gridSearch == 3 || s.gridSearch == 5) return LocMethod::Grid;
  if (s.shape <= 0) return LocMethod::Cylinder;
  if (s.fixX != 0) return LocMethod::FixedX;
  if (s.fixY != 0) return LocMethod::FixedY;
  return LocMethod::Default;
}

// Arrivals below which a method finds no place of its own: the grid and the default
// method do not start, the passes of the others end (the fixed-coordinate methods then
// put the event on their fixed axis).
constexpr int kGridMinArrivals = 4;
// Used as the cylinder method's minArrivals, so its passes end once fewer than 5 arrivals remain.
constexpr int kCylinderMinArrivals = 5;
constexpr int kFixedXMinArrivals = 5;
constexpr int kFixedYMinArrivals = 3;
// This count is only checked before LocateDefault starts. Its Method passes 1 as minArrivals, so
// its passes end by arrivals only when none are left.
constexpr int kDefaultMinArrivals = 4;

}  // namespace

// How one iterative method differs from the others.
struct AELocator::Method {
  Model model;
  // The free axes, in x, y, z order, become the columns of the step's system. A fixed axis is
  // never moved by a step.
  bool freeAxis[3];      // x, y, z varied
  bool restoreEachPass;  // every pass starts again from the saved start
  int iterations;        // per pass
  // With 0, the box is tested after every step of the pass, including the first.
  int boxAfter;          // the box is tested only after this many iterations of a pass
  bool boxCylinder;      // the box is x^2 + y^2 <= r^2, |z| <= zMax; else a rectangular one
  // For the cylinder box the middle entry is not read.
  float box[3];          // half extents x, y, z (rectangular) or r, -, zMax (cylinder)
  // Tested only once a solution has passed the residual test and re-admission. Outside it, the
  // start is restored and an arrival is dropped: the earliest one the first time, the lowest S/N
  // later.
  float finalBox[3];
  bool boxLeaveTestsResiduals;  // leaving the box leads to the residual test instead of a drop
  int minArrivals;              // fewer arrivals at the start of a pass end the method
  EndRule end;
};

// The derivatives are zeroed first, so the components a model does not fill stay zero. P fills y
// and z, XZ fills x and z. This keeps the weighted means in Step finite and defined.
float AELocator::ModelTime(Model model, int slot, float d[3]) const {
  float t = 0.0f;
  d[0] = d[1] = d[2] = 0.0f;
  switch (model) {
    case Model::E:
      TravelTime3(slot, &t, &d[0], &d[1], &d[2]);
      break;
    case Model::P:
      TravelTimeDerivYZ(slot, &t, &d[1], &d[2]);
      break;
    case Model::XZ:
      TravelTimeDerivXZ(slot, &t, &d[0], &d[2]);
      break;
    case Model::TDetour:
      TravelTimeDeriv(slot, &t, &d[0], &d[1], &d[2]);
      break;
  }
  return t;
}

namespace {
// The weight is indexed by the sensor number held in the slot, not by the slot. A sensor number
// outside 0..kAEMaxArrivals-1 gets weight 0 and adds nothing to any weighted sum.
inline float WeightOf(const float* w, const AELocEvent& e, int slot) {
  int s = e.sensor[slot];
  return (s >= 0 && s < kAEMaxArrivals) ? w[s] : 0.0f;
}
}  // namespace

// t0 = Σw(t_k − T_k)/Σw with the plain travel time at the current position. For example, weights 1
// and 1 with t − T of 3 and 5 give 4. When the weights sum to zero, *t0 is left unchanged and
// false is returned.
bool AELocator::WeightedMeanOrigin(const float* w, int n, float* t0) const {
  double sw = 0.0, st = 0.0;
  for (int k = 0; k < n; ++k) {
    double wk = WeightOf(w, e_, k);
    sw += wk;
    st += wk * (e_.time[k] - PlainTravelTime(k));
  }
  if (sw == 0.0) return false;
  *t0 = static_cast<float>(st / sw);
  return true;
}

void AELocator::SetVelocities(const double* vel, bool onlyXZ) {
  // Precedence: explicit velocities, then vCalib if its first entry is at least 0.1, else the
  // velocity table for the event's time.
  const double* v = vel ? vel : (s_.vCalib[0] >= 0.1 ? s_.vCalib.data() : nullptr);
  if (!v) {
    SetVelocityForTime();
    return;
  }
  e_.vx = static_cast<float>(v[0]);
  // With onlyXZ the event's vy is kept as it is.
  if (!onlyXZ) e_.vy = static_cast<float>(v[1]);
  e_.vz = static_cast<float>(v[2]);
}

// Moves the used slot with the smallest arrival time (byTime) or the smallest S/N to the last used
// position and shrinks n. The arrival stays in the array past n, so re-admission and the final
// residuals still see it.
void AELocator::Drop(int* n, bool byTime) {
  int i = 0;
  MinIndex(byTime ? e_.time.data() : e_.sn.data(), *n, &i);
  SwapArrivals(e_, i, *n - 1);
  --*n;
}

// One weighted least-squares step over the first n slots: writes their residuals, moves
// the hypocentre and the origin time. Without a step (weights summing to zero, or a rank
// deficient system) nothing moves.
AELocator::StepResult AELocator::Step(const Method& m, float* residuals, const float* w, int n,
                                      float* stepLength) {
  // cols lists the free axes and p counts them. For example, FixedX gives cols = {1, 2} and p = 2.
  int cols[3], p = 0;
  for (int c = 0; c < 3; ++c)
    if (m.freeAxis[c]) cols[p++] = c;
  float d[kAEMaxArrivals][3], wk[kAEMaxArrivals];
  double sw = 0.0, sd[3] = {}, sr = 0.0;
  for (int k = 0; k < n; ++k) {
    float tt = ModelTime(m.model, k, d[k]);
    // Residuals are taken before the step, so after a move they describe the previous position.
    residuals[k] = e_.time[k] - e_.t0 - tt;
    wk[k] = WeightOf(w, e_, k);
    sw += wk[k];
    for (int c = 0; c < 3; ++c) sd[c] += static_cast<double>(wk[k]) * d[k][c];
    sr += static_cast<double>(wk[k]) * residuals[k];
  }
  if (sw == 0.0) return StepResult::NoWeight;
  double md[3] = {sd[0] / sw, sd[1] / sw, sd[2] / sw}, mr = sr / sw;
  float A[3 * kAEMaxArrivals], b[kAEMaxArrivals], delta[3] = {};
  // The matrix is filled by columns (entry c*n+k). Each row is weighted and the weighted means are
  // subtracted, which removes the origin time from the unknowns; it is recovered below as mr − Σ
  // delta_c·md_c.
  for (int k = 0; k < n; ++k) {
    for (int c = 0; c < p; ++c)
      A[c * n + k] = static_cast<float>(wk[k] * (wk[k] * d[k][cols[c]] - md[cols[c]]));
    b[k] = static_cast<float>(wk[k] * (wk[k] * residuals[k] - mr));
  }
  // On failure nothing has moved yet, so the event keeps the position and time it had before this
  // step.
  if (!SolveLeastSquares(A, delta, b, n, p, 1e-5f)) return StepResult::Singular;
  double dt0 = mr, len2 = 0.0;
  float* xyz[3] = {&e_.x, &e_.y, &e_.z};
  for (int c = 0; c < p; ++c) {
    dt0 -= delta[c] * md[cols[c]];
    len2 += static_cast<double>(delta[c]) * delta[c];
    *xyz[cols[c]] += delta[c];
  }
  e_.t0 += static_cast<float>(dt0);
  *stepLength = static_cast<float>(std::sqrt(len2));
  return StepResult::Moved;
}

namespace {
// Both boxes are centred on the origin. The cylinder form ignores box[1], and an FLT_MAX extent
// never limits its axis.
bool InsideBox(bool cylinder, const float box[3], float x, float y, float z) {
  if (cylinder) return x * x + y * y <= box[0] * box[0] && std::fabs(z) <= box[2];
  return std::fabs(x) <= box[0] && std::fabs(y) <= box[1] && std::fabs(z) <= box[2];
}
}  // namespace

// The pass loop shared by the iterative methods, from the start in the event.
int AELocator::Iterate(const Method& m, float* residuals, const float* w, int n) {
  // Slots from n up to this count hold excluded arrivals: those dropped here and those KeepBySN
  // put behind the kept ones.
  const int slots = std::min(s_.nSensors, kAEMaxArrivals);
  // Saved once per call. restore() returns to this point and never to the result of an earlier
  // pass.
  const float start[4] = {e_.x, e_.y, e_.z, e_.t0};
  auto restore = [&] {
    e_.x = start[0];
    e_.y = start[1];
    e_.z = start[2];
    e_.t0 = start[3];
  };
  float* const xyz[3] = {&e_.x, &e_.y, &e_.z};
  // stalled is set after a pass that used all its iterations with a last step of at least 0.1; a
  // second such pass in a row drops the lowest-S/N arrival. readmitted limits re-admission to once
  // per call. earliestDropped makes only the first final-box failure drop by time.
  bool stalled = false, readmitted = false, earliestDropped = false;
  for (int pass = 1;; ++pass) {
    if (m.restoreEachPass) restore();
    if (pass > kMaxPasses || n < m.minArrivals) {
      switch (m.end) {
        case EndRule::Fail:
          e_.count = 0;
          return 0;
        case EndRule::FixedZero:
          // The fixed methods give up on the sample's axis at the start time.
          for (int c = 0; c < 3; ++c)
            if (m.freeAxis[c]) *xyz[c] = 0.0f;
          e_.t0 = start[3];
          e_.count = 1;
          return 1;
        case EndRule::Cylinder:
          // Returns 0 in both cases. count keeps n when too few arrivals remain and is 0 when the
          // passes ran out.
          e_.count = pass > kMaxPasses ? 0 : n;
          return 0;
      }
    }
    // Iterations of the pass; threshold < 0 means "start a new pass".
    float threshold = -1.0f;
    bool toResidualTest = false;
    float len = 0.0f;
    bool left = false;
    for (int it = 1; it <= m.iterations; ++it) {
      StepResult step = Step(m, residuals, w, n, &len);
      // Zero total weight cannot be cured by dropping arrivals, so the whole call fails.
      if (step == StepResult::NoWeight) {
        e_.count = 0;
        return 0;
      }
      if (step == StepResult::Singular) {
        // No step: this pass cannot go on from here. It is abandoned like a solution that
        // left the box, so a result is never formed from an undefined step.
        restore();
        left = true;
        Drop(&n, false);
        stalled = false;
        break;
      }
      if (it > m.boxAfter && !InsideBox(m.boxCylinder, m.box, e_.x, e_.y, e_.z)) {
        restore();
        left = true;
        if (m.boxLeaveTestsResiduals) {
          // A stalled method tests with threshold 0, so the worst arrival is dropped unless every
          // residual is exactly zero.
          threshold = stalled ? 0.0f : s_.maxRes;
          toResidualTest = true;
        } else {
          Drop(&n, false);
          stalled = false;
        }
        break;
      }
      // A spatial step under 1e-4 counts as convergence.
      if (len < 1e-4f) {
        threshold = stalled ? 0.0f : s_.maxRes;
        toResidualTest = true;
        break;
      }
    }
    if (!left && !toResidualTest) {
      // All iterations were used without converging. A last step under 0.1 goes to the residual
      // test with threshold 0; a larger one marks a stall, or drops an arrival if the method had
      // already stalled.
      if (len < 0.1f) {
        threshold = 0.0f;
        toResidualTest = true;
      } else if (!stalled) {
        stalled = true;
      } else {
        Drop(&n, false);
        stalled = false;
      }
    }
    if (!toResidualTest) continue;

    // Residual test: the residual of largest magnitude among the used arrivals.
    int iMin, iMax;
    float rMin, rMax;
    MinMaxIndex(residuals, n, &iMin, &rMin, &iMax, &rMax);
    // The arrival with the larger magnitude wins, and a tie goes to the maximum. For example, rMin
    // −3 and rMax 2 choose iMin.
    int worst = std::fabs(rMax) >= std::fabs(rMin) ? iMax : iMin;
    if (n > 0 && std::fabs(residuals[worst]) > threshold) {
      // The worst arrival moves to the end of the used slots, so it becomes an excluded slot that
      // re-admission may bring back.
      SwapArrivals(e_, worst, n - 1);
      --n;
      stalled = false;
      continue;
    }
    // Re-admission, once per call, of excluded arrivals that fit the solution.
    if (!readmitted) {
      bool any = false;
      for (int j = n; j < slots; ++j) {
        float d[3];
        float r = e_.time[j] - e_.t0 - ModelTime(m.model, j, d);
        // An excluded arrival is only re-admitted if it fits within the threshold and also has at
        // least the minimum S/N.
        if (std::fabs(r) <= threshold && e_.sn[j] >= s_.minSN) {
          SwapArrivals(e_, j, n);
          ++n;
          any = true;
        }
      }
      if (any) {
        readmitted = true;
        // A new pass runs with the larger arrival set.
        continue;
      }
    }
    if (!InsideBox(m.boxCylinder, m.finalBox, e_.x, e_.y, e_.z)) {
      restore();
      Drop(&n, !earliestDropped);
      earliestDropped = true;
      continue;
    }
    // Excluded slots get residuals at the final solution; the used slots keep those written by the
    // last step.
    for (int j = n; j < slots; ++j) {
      float d[3];
      residuals[j] = e_.time[j] - e_.t0 - ModelTime(m.model, j, d);
    }
    // count is the number of arrivals used in the solution.
    e_.count = n;
    return 1;
  }
}

int AELocator::LocateDefault(float* residuals, const double* vel) {
  SetVelocities(vel, false);
  float w[kAEMaxArrivals];
  GetSensorWeights(w);
  int n = 0;
  KeepBySN(e_, s_.nSensors, s_.minSN, &n);
  if (n < kDefaultMinArrivals) {
    e_.count = 0;
    return 0;
  }
  // Reached through Locate only for values such as 13 or 23, because 3 and 5 go to the grid
  // method.
  if (s_.gridSearch % 10 == 3) {
    if (!GridSearch(n, w)) {
      e_.count = 0;
      return 0;
    }
    e_.count = n;
    // With fewer arrivals than gridNP, the grid cell (with its random shift) is the result. No
    // iteration runs and no residuals are written.
    if (n < s_.gridNP) return 1;
  } else {
    e_.x = e_.y = e_.z = 0.0f;
    if (!WeightedMeanOrigin(w, n, &e_.t0)) {
      e_.count = 0;
      return 0;
    }
  }
  // The box and the final box are both 75 % of the size on each axis.
  const float bx = 0.75f * s_.sizeX, by = 0.75f * s_.sizeY, bz = 0.75f * s_.sizeZ;
  Method m{Model::E, {true, true, true}, true, 50, 6, false, {bx, by, bz}, {bx, by, bz}, false,
           1,        EndRule::Fail};
  return Iterate(m, residuals, w, n);
}

namespace {
// Requires n ≥ 1; every caller checks this first.
float EarliestTime(const AELocEvent& e, int n) {
  float t = e.time[0];
  for (int k = 1; k < n; ++k) t = std::min(t, e.time[k]);
  return t;
}
}  // namespace

int AELocator::LocateFixedX(float* residuals, const double* vel, float x0) {
  SetVelocities(vel, false);
  float w[kAEMaxArrivals];
  GetSensorWeights(w);
  int n = 0;
  KeepBySN(e_, s_.nSensors, s_.minSN, &n);
  if (n < 1) {
    e_.count = 0;
    return 0;
  }
  e_.x = x0;
  e_.y = e_.z = 0.0f;
  // The start origin time is one time unit before the earliest arrival.
  e_.t0 = EarliestTime(e_, n) - 1.0f;
  const float by = 0.6f * s_.sizeY, bz = 0.6f * s_.sizeZ;
  Method m{
      Model::P,           {false, true, true}, false, 50, 0, false, {0, by, bz}, {0, by, bz}, false,
      kFixedXMinArrivals, EndRule::FixedZero};
  // x is fixed, so the x extent is made unlimited and only y and z can leave the box.
  m.box[0] = m.finalBox[0] = FLT_MAX;
  return Iterate(m, residuals, w, n);
}

int AELocator::LocateFixedY(float* residuals, const double* vel, float y0) {
  // The fixed-Y model does not use vy, so the event's vy is kept.
  SetVelocities(vel, true);
  float w[kAEMaxArrivals];
  GetSensorWeights(w);
  int n = 0;
  KeepBySN(e_, s_.nSensors, s_.minSN, &n);
  if (n < 1) {
    e_.count = 0;
    return 0;
  }
  e_.y = y0;
  e_.x = e_.z = 0.0f;
  e_.t0 = EarliestTime(e_, n) - 1.0f;
  const float bx = 0.6f * s_.sizeX, bz = 0.6f * s_.sizeZ;
  Method m{Model::XZ,
           {true, false, true},
           false,
           50,
           0,
           false,
           {bx, FLT_MAX, bz},
           {bx, FLT_MAX, bz},
           false,
           kFixedYMinArrivals,
           EndRule::FixedZero};
  return Iterate(m, residuals, w, n);
}

int AELocator::LocateLSQ(float* residuals, const double* vel, int startSlot) {
  SetVelocities(vel, false);
  float w[kAEMaxArrivals];
  GetSensorWeights(w);
  int n = 0;
  KeepBySN(e_, s_.nSensors, s_.minSN, &n);
  if (n < 1) {
    e_.count = 0;
    return 0;
  }
  const float D = s_.diameter, H = s_.sizeZ;
  if (s_.gridSearch % 10 == 3) {
    if (!GridSearch(n, w)) {
      e_.count = 0;
      return 0;
    }
    e_.count = n;
    if (n < s_.gridNP) return 1;
  } else {
    int k0;
    float ref;
    // A valid startSlot names the start sensor, and its reference time is read from the residuals
    // array the caller passes, not from the event's times.
    if (startSlot >= 0 && startSlot < kAEMaxArrivals) {
      k0 = startSlot;
      ref = residuals[k0];
    } else {
      MinIndex(e_.time.data(), n, &k0);
      ref = e_.time[k0];
    }
    const auto& S = Pos(k0);
    // A start sensor beyond an end face, with at least two arrivals, puts the start on the axis at
    // that face, 3 time units before the reference.
    if (std::fabs(S[2]) > H / 2 && n >= 2) {
      e_.x = e_.y = 0.0f;
      e_.z = S[2] > 0 ? H / 2 : -H / 2;
      e_.t0 = ref - 3.0f;
    } else {
      e_.x = static_cast<float>(0.9 * S[0]);
      e_.y = static_cast<float>(0.9 * S[1]);
      e_.z = static_cast<float>(S[2]);
      e_.t0 = ref - 1.0f;
    }
    if (n > 6) {
      // Linear estimate from |S - H|^2 = V^2 (t - t0)^2 with one mean velocity.
      float V = (e_.vx + e_.vz) / 2, V2 = V * V;
      float A[5 * kAEMaxArrivals], b[kAEMaxArrivals], sol[5];
      for (int k = 0; k < n; ++k) {
        const auto& Sk = Pos(k);
        float t = e_.time[k];
        A[0 * n + k] = static_cast<float>(-2 * Sk[0]);
        A[1 * n + k] = static_cast<float>(-2 * Sk[1]);
        A[2 * n + k] = static_cast<float>(-2 * Sk[2]);
        A[3 * n + k] = 2 * V2 * t;
        A[4 * n + k] = 1.0f;
        b[k] = static_cast<float>(V2 * t * t - (Sk[0] * Sk[0] + Sk[1] * Sk[1] + Sk[2] * Sk[2]));
      }
      // If the solve fails, the sensor-based start is kept.
      if (SolveLeastSquares(A, sol, b, n, 5, 1e-5f)) {
        e_.x = sol[0];
        e_.y = sol[1];
        e_.z = sol[2];
        e_.t0 = sol[3];
      }
    }
    // A start outside the specimen (late picks pull the linear estimate away) would make
    // every pass leave the box: the test is against the radius and half the height.
    if (e_.x * e_.x + e_.y * e_.y > (0.4f * D) * (0.4f * D) || std::fabs(e_.z) > 0.4f * H)
      e_.x = e_.y = e_.z = 0.0f;
    // The origin time of the linear estimate is replaced by the weighted mean at the chosen start.
    if (!WeightedMeanOrigin(w, n, &e_.t0)) {
      e_.count = 0;
      return 0;
    }
  }
  // Model TDetour with all axes free and no restore between passes, at most 250 iterations per
  // pass. The cylinder box is radius 0.8·D with |z| ≤ 0.8·H, and the final box is radius 0.6·D
  // with |z| ≤ 0.7·H. Leaving the box leads to the residual test.
  Method m{Model::TDetour,
           {true, true, true},
           false,
           250,
           0,
           true,
           {0.8f * D, 0, 0.8f * H},
           {0.6f * D, 0, 0.7f * H},
           true,
           kCylinderMinArrivals,
           EndRule::Cylinder};
  return Iterate(m, residuals, w, n);
}

namespace {
struct GridAxes {
  float lo[3], step[3];
  int count[3];
};
// Each axis spans ±hDim·size, split into count cells (at least 1) whose centres are lo + (i +
// 0.5)·step. For example, hDim 0.52, size 50 and 20 cells give lo −26, step 2.6 and a first centre
// at −24.7.
GridAxes MakeGrid(const AELocSetup& s) {
  GridAxes g;
  const float half[3] = {s.hDim * s.sizeX, s.hDim * s.sizeY, s.hDim * s.sizeZ};
  const int count[3] = {s.gridX, s.gridY, s.gridZ};
  for (int a = 0; a < 3; ++a) {
    g.count[a] = std::max(count[a], 1);
    g.lo[a] = -half[a];
    g.step[a] = 2 * half[a] / g.count[a];
  }
  return g;
}
}  // namespace

// At each cell centre, t0 is the weighted mean of t − T and the misfit is the weighted sum of
// squared residuals. A strict < keeps the first cell among equal misfits. The best centre is then
// shifted by a uniform random amount within ±half a cell. e_'s position is overwritten during the
// scan.
int AELocator::GridSearch(int n, const float* w) {
  GridAxes g = MakeGrid(s_);
  double sw = 0.0;
  for (int k = 0; k < n; ++k) sw += WeightOf(w, e_, k);
  if (sw == 0.0) return 0;
  double best = 1e10;
  float bx = 0, by = 0, bz = 0, bt = 0;
  float tt[kAEMaxArrivals];
  for (int ix = 0; ix < g.count[0]; ++ix) {
    for (int iy = 0; iy < g.count[1]; ++iy) {
      for (int iz = 0; iz < g.count[2]; ++iz) {
        e_.x = g.lo[0] + (ix + 0.5f) * g.step[0];
        e_.y = g.lo[1] + (iy + 0.5f) * g.step[1];
        e_.z = g.lo[2] + (iz + 0.5f) * g.step[2];
        double st = 0.0;
        for (int k = 0; k < n; ++k) {
          tt[k] = PlainTravelTime(k);
          st += WeightOf(w, e_, k) * (e_.time[k] - tt[k]);
        }
        double t0 = st / sw, mis = 0.0;
        for (int k = 0; k < n; ++k) {
          double r = e_.time[k] - tt[k] - t0;
          mis += WeightOf(w, e_, k) * r * r;
        }
        if (mis < best) {
          best = mis;
          bx = e_.x;
          by = e_.y;
          bz = e_.z;
          bt = static_cast<float>(t0);
        }
      }
    }
  }
  e_.x = bx + static_cast<float>(KZ_RandUniform(-g.step[0] / 2, g.step[0] / 2));
  e_.y = by + static_cast<float>(KZ_RandUniform(-g.step[1] / 2, g.step[1] / 2));
  e_.z = bz + static_cast<float>(KZ_RandUniform(-g.step[2] / 2, g.step[2] / 2));
  e_.t0 = bt;
  return 1;
}

int AELocator::LocateGrid(float* residuals) {
  SetVelocityForTime();
  float w[kAEMaxArrivals];
  GetSensorWeights(w);
  int n = 0;
  KeepBySN(e_, s_.nSensors, s_.minSN, &n);
  auto fail = [&] {
    e_.count = 0;
    return 0;
  };
  if (n < kGridMinArrivals) return fail();
  double sw = 0.0;
  for (int k = 0; k < n; ++k) sw += WeightOf(w, e_, k);
  if (sw == 0.0) return fail();
  GridAxes g = MakeGrid(s_);
  const int nx = g.count[0], ny = g.count[1], nz = g.count[2];
  // x varies fastest, then y, then z; this is the layout handed to KZ_FindGridMinimum with dims
  // {nx, ny, nz}.
  std::vector<double> grid(static_cast<std::size_t>(nx) * ny * nz);
  float tt[kAEMaxArrivals];
  for (int iz = 0; iz < nz; ++iz) {
    for (int iy = 0; iy < ny; ++iy) {
      for (int ix = 0; ix < nx; ++ix) {
        e_.x = g.lo[0] + (ix + 0.5f) * g.step[0];
        e_.y = g.lo[1] + (iy + 0.5f) * g.step[1];
        e_.z = g.lo[2] + (iz + 0.5f) * g.step[2];
        double st = 0.0;
        for (int k = 0; k < n; ++k) {
          tt[k] = PlainTravelTime(k);
          st += WeightOf(w, e_, k) * (e_.time[k] - tt[k]);
        }
        double t0 = st / sw, mis = 0.0;
        for (int k = 0; k < n; ++k) {
          double r = e_.time[k] - tt[k] - t0;
          mis += WeightOf(w, e_, k) * r * r;
        }
        // Stored as the misfit per unit weight.
        grid[(static_cast<std::size_t>(iz) * ny + iy) * nx + ix] = mis / sw;
      }
    }
  }
  const int dims[3] = {nx, ny, nz};
  double res[9];
  int status = 0, nMin = 0, minima[10];
  const double best = KZ_FindGridMinimum(grid.data(), dims, res, &status, &nMin, minima);
  // No evaluated cell, or a refined minimum that is not a number: no location.
  if (nMin == 0 || !std::isfinite(best) || !std::isfinite(res[0]) || !std::isfinite(res[1]) ||
      !std::isfinite(res[2]))
    return fail();
  int cell[3];
  // res is truncated to cell indices and clamped onto the grid. For example, 3.7 gives cell 3 and
  // −0.2 gives cell 0.
  for (int a = 0; a < 3; ++a) cell[a] = std::clamp(static_cast<int>(res[a]), 0, dims[a] - 1);
  e_.x = g.lo[0] + (cell[0] + 0.5f) * g.step[0];
  e_.y = g.lo[1] + (cell[1] + 0.5f) * g.step[1];
  e_.z = g.lo[2] + (cell[2] + 0.5f) * g.step[2];
  double st = 0.0;
  // t0 is computed at the cell centre, before the random shift is added.
  for (int k = 0; k < n; ++k) st += WeightOf(w, e_, k) * (e_.time[k] - TravelTime(k));
  e_.t0 = static_cast<float>(st / sw);
  e_.x += static_cast<float>(KZ_RandUniform(-g.step[0] / 2, g.step[0] / 2));
  e_.y += static_cast<float>(KZ_RandUniform(-g.step[1] / 2, g.step[1] / 2));
  e_.z += static_cast<float>(KZ_RandUniform(-g.step[2] / 2, g.step[2] / 2));
  // Residuals are written for every slot, used or excluded, at the shifted position.
  for (int j = 0; j < std::min(s_.nSensors, kAEMaxArrivals); ++j)
    residuals[j] = e_.time[j] - e_.t0 - TravelTime(j);
  e_.count = n;
  return 1;
}

// No velocities are passed, so each method takes vCalib or the table for the event's time.
int AELocator::Locate(float* residuals, int startSlot) {
  switch (MethodFor(s_)) {
    case LocMethod::Grid:
      return LocateGrid(residuals);
    case LocMethod::Cylinder:
      return LocateLSQ(residuals, nullptr, startSlot);
    case LocMethod::FixedX:
      return LocateFixedX(residuals, nullptr, s_.fixXValue);
    case LocMethod::FixedY:
      return LocateFixedY(residuals, nullptr, s_.fixYValue);
    case LocMethod::Default:
      break;
  }
  return LocateDefault(residuals, nullptr);
}

// Sets the same velocities the method Locate would choose, so LocateTravelTime then uses them.
void AELocator::SetLocateVelocities() {
  switch (MethodFor(s_)) {
    case LocMethod::Grid:
      SetVelocityForTime();
      break;
    case LocMethod::FixedY:
      SetVelocities(nullptr, true);
      break;
    case LocMethod::Cylinder:
    case LocMethod::FixedX:
    case LocMethod::Default:
      SetVelocities(nullptr, false);
      break;
  }
}

// The forward model each method fits: the grid's plain travel time, or the model of each iterative
// method.
float AELocator::LocateTravelTime(int slot) const {
  float d[3];
  switch (MethodFor(s_)) {
    case LocMethod::Grid:
      return PlainTravelTime(slot);
    case LocMethod::Cylinder:
      return ModelTime(Model::TDetour, slot, d);
    case LocMethod::FixedX:
      return ModelTime(Model::P, slot, d);
    case LocMethod::FixedY:
      return ModelTime(Model::XZ, slot, d);
    case LocMethod::Default:
      break;
  }
  return ModelTime(Model::E, slot, d);
}

// The arrival count below which the chosen method finds no place of its own.
int AELocator::ArrivalsNeeded(const AELocSetup& setup) {
  switch (MethodFor(setup)) {
    case LocMethod::Grid:
      return kGridMinArrivals;
    case LocMethod::Cylinder:
      return kCylinderMinArrivals;
    case LocMethod::FixedX:
      return kFixedXMinArrivals;
    case LocMethod::FixedY:
      return kFixedYMinArrivals;
    case LocMethod::Default:
      break;
  }
  return kDefaultMinArrivals;
}
