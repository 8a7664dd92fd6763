/*
 * Designs recursive digital filters as cascades of second-order sections and runs them over
 * sampled data. KZ_IIRDesign validates the request and takes poles (and, for C2, zeros) of an
 * analog low-pass prototype from KZ_ButterworthPoles and its siblings. It prewarps the corners
 * with tan, transforms the prototype to the requested band, and maps every section to the z-domain
 * with KZ_IIRBilinear. Section k occupies sn[3k..3k+2] (numerator) and sd[3k..3k+2] (denominator),
 * in ascending powers of s before the bilinear step and of z^-1 after it. KZ_IIRApply then runs
 * the sections in turn, optionally also backward.
 */
#include "base/numerics/KZ_IIRDesign.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/Runtime.h"

namespace {

constexpr int kWidth = 4;
// Turns Hz into angular frequency for A and B in the band transforms and for w in
// KZ_IIRScaleCutoff.
constexpr double kTwoPi = 6.2831853;
constexpr double kTwoPiSquared = 39.4784175141361;

inline double Mod2(const KZ_Complex& r) { return r.real() * r.real() + r.imag() * r.imag(); }

enum class Kind { CP, CPZ, SP, Other };

// Row k of types is width characters wide; only the first two or three are read, and an
// unrecognised row is Other.
Kind TypeAt(const char* types, int width, int k) {
  const char* t = types + k * width;
  if (t[0] == 'C' && t[1] == 'P') return t[2] == 'Z' ? Kind::CPZ : Kind::CP;
  if (t[0] == 'S' && t[1] == 'P') return Kind::SP;
  return Kind::Other;
}

void SetSection(double* s, int k, double c0, double c1, double c2) {
  s[3 * k] = c0;
  s[3 * k + 1] = c1;
  s[3 * k + 2] = c2;
}

KZ_Complex Pow(const KZ_Complex& c, double q) { return KZ_ComplexPow(c.real(), c.imag(), q); }

// The two roots (B r +- sqrt((B r)^2 - 4A)) / 2 of a band transform.
void SplitRoot(const KZ_Complex& r, double A, double B, KZ_Complex* r1, KZ_Complex* r2) {
  const KZ_Complex br = B * r;
  // q = 0.5 takes the principal square root.
  const KZ_Complex q = Pow(Pow(br, 2.0) - 4.0 * A, 0.5);
  *r1 = (br + q) / 2.0;
  *r2 = (br - q) / 2.0;
}

// Prefix match on two characters, so "BESSEL" matches "BE"; a null or one-character text never
// matches.
bool Starts(const char* text, const char* two) {
  return text && std::strlen(text) >= 2 && text[0] == two[0] && text[1] == two[1];
}

}  // namespace

// The x == 0 and y == 0 branches return exact 1 and exact real results instead of rounded exp, cos
// and sin.
KZ_Complex KZ_ComplexExp(double x, double y) {
  const double m = (x == 0.0) ? 1.0 : std::exp(x);
  if (y == 0.0) return KZ_Complex(m, 0.0);
  return KZ_Complex(m * std::cos(y), m * std::sin(y));
}

// Principal branch via log of the modulus and atan2; zero returns zero for any q.
KZ_Complex KZ_ComplexPow(double x, double y, double q) {
  if (x == 0.0 && y == 0.0) return KZ_Complex(0.0, 0.0);
  const double r = std::log(std::sqrt(x * x + y * y));
  const double t = std::atan2(y, x);
  return KZ_ComplexExp(q * r, q * t);
}

// Each section has unit gain at s = 0: CPZ scales the numerator by g = |p|^2/|z|^2 so its constant
// term equals |p|^2, CP and SP copy the denominator's constant. Scaling only section 0 by dcvalue
// then sets the cascade's d.c. gain. A row of type Other writes nothing for section k.
void KZ_ProtoToLowPass(const KZ_Complex p[], const KZ_Complex z[], const char* types, int width,
                       double dcvalue, int nsects, double sn[], double sd[]) {
  for (int k = 0; k < nsects; ++k) {
    switch (TypeAt(types, width, k)) {
      case Kind::CPZ: {
        const double g = Mod2(p[k]) / Mod2(z[k]);
        SetSection(sn, k, Mod2(z[k]) * g, -2.0 * z[k].real() * g, g);
        SetSection(sd, k, Mod2(p[k]), -2.0 * p[k].real(), 1.0);
        break;
      }
      case Kind::CP:
        SetSection(sn, k, Mod2(p[k]), 0.0, 0.0);
        SetSection(sd, k, Mod2(p[k]), -2.0 * p[k].real(), 1.0);
        break;
      case Kind::SP:
        SetSection(sn, k, -p[k].real(), 0.0, 0.0);
        SetSection(sd, k, -p[k].real(), 1.0, 0.0);
        break;
      case Kind::Other:
        break;
    }
  }
  if (nsects > 0)
    for (int i = 0; i < 3; ++i) sn[i] *= dcvalue;
}

// The same sections under s -> 1/s (coefficients reversed), so each has unit gain as s grows, and
// dcvalue scales that gain.
void KZ_ProtoToHighPass(const KZ_Complex p[], const KZ_Complex z[], const char* types, int width,
                        double dcvalue, int nsects, double sn[], double sd[]) {
  for (int k = 0; k < nsects; ++k) {
    switch (TypeAt(types, width, k)) {
      case Kind::CPZ: {
        const double g = Mod2(p[k]) / Mod2(z[k]);
        SetSection(sn, k, g, -2.0 * z[k].real() * g, Mod2(z[k]) * g);
        SetSection(sd, k, 1.0, -2.0 * p[k].real(), Mod2(p[k]));
        break;
      }
      case Kind::CP:
        SetSection(sn, k, 0.0, 0.0, Mod2(p[k]));
        SetSection(sd, k, 1.0, -2.0 * p[k].real(), Mod2(p[k]));
        break;
      case Kind::SP:
        SetSection(sn, k, 0.0, -p[k].real(), 0.0);
        SetSection(sd, k, 1.0, -p[k].real(), 0.0);
        break;
      case Kind::Other:
        break;
    }
  }
  if (nsects > 0)
    for (int i = 0; i < 3; ++i) sn[i] *= dcvalue;
}

void KZ_ProtoToBandPass(const KZ_Complex p[], const KZ_Complex z[], const char* types, int width,
                        double dcvalue, int* nsects, double fl, double fh, double sn[],
                        double sd[]) {
  // A is the product of the angular corners (its square root is the centre frequency), and B is
  // the angular bandwidth.
  const double A = kTwoPiSquared * fl * fh;
  const double B = kTwoPi * (fh - fl);
  const int roots = *nsects;
  int ns = 0;
  for (int k = 0; k < roots; ++k) {
    const Kind kind = TypeAt(types, width, k);
    // Each conjugate-pair row yields two sections and each single pole one, so sn and sd need room
    // for up to twice the prototype's row count; *nsects returns the new count.
    if (kind == Kind::CPZ || kind == Kind::CP) {
      KZ_Complex p1, p2;
      SplitRoot(p[k], A, B, &p1, &p2);
      if (kind == Kind::CPZ) {
        KZ_Complex s1, s2;
        SplitRoot(z[k], A, B, &s1, &s2);
        SetSection(sn, ns, Mod2(s1), -2.0 * s1.real(), 1.0);
        SetSection(sd, ns, Mod2(p1), -2.0 * p1.real(), 1.0);
        ++ns;
        SetSection(sn, ns, Mod2(s2), -2.0 * s2.real(), 1.0);
        SetSection(sd, ns, Mod2(p2), -2.0 * p2.real(), 1.0);
        ++ns;
      } else {
        // The numerator B*s omits the prototype's gain; the loop below normalises the whole
        // cascade at once.
        SetSection(sn, ns, 0.0, B, 0.0);
        SetSection(sd, ns, Mod2(p1), -2.0 * p1.real(), 1.0);
        ++ns;
        SetSection(sn, ns, 0.0, B, 0.0);
        SetSection(sd, ns, Mod2(p2), -2.0 * p2.real(), 1.0);
        ++ns;
      }
    } else if (kind == Kind::SP) {
      SetSection(sn, ns, 0.0, B, 0.0);
      SetSection(sd, ns, A, -B * p[k].real(), 1.0);
      ++ns;
    }
  }
  *nsects = ns;
  // Gain at the centre frequency = the prototype's d.c. gain.
  const KZ_Complex s(0.0, std::sqrt(A));
  KZ_Complex h(1.0, 0.0);
  // Evaluates the cascade's complex response at s = j*sqrt(A), the centre.
  for (int k = 0; k < ns; ++k)
    h *= (sn[3 * k] + sn[3 * k + 1] * s + sn[3 * k + 2] * s * s) /
         (sd[3 * k] + sd[3 * k + 1] * s + sd[3 * k + 2] * s * s);
  // Scales the first numerator so the magnitude at the centre equals dcvalue.
  if (ns > 0)
    for (int i = 0; i < 3; ++i) sn[i] *= dcvalue / std::abs(h);
}

void KZ_ProtoToBandReject(const KZ_Complex p[], const KZ_Complex z[], const char* types, int width,
                          double dcvalue, int* nsects, double fl, double fh, double sn[],
                          double sd[]) {
  const double A = kTwoPiSquared * fl * fh;
  const double B = kTwoPi * (fh - fl);
  const int roots = *nsects;
  int ns = 0;
  for (int k = 0; k < roots; ++k) {
    const Kind kind = TypeAt(types, width, k);
    if (kind == Kind::CPZ || kind == Kind::CP) {
      KZ_Complex p1, p2;
      // Band reject maps through the reciprocal root, the low-pass-to-high-pass step before the
      // band split.
      SplitRoot(1.0 / p[k], A, B, &p1, &p2);
      if (kind == Kind::CPZ) {
        KZ_Complex s1, s2;
        SplitRoot(1.0 / z[k], A, B, &s1, &s2);
        SetSection(sn, ns, Mod2(s1), -2.0 * s1.real(), 1.0);
        SetSection(sd, ns, Mod2(p1), -2.0 * p1.real(), 1.0);
        ++ns;
        SetSection(sn, ns, Mod2(s2), -2.0 * s2.real(), 1.0);
        SetSection(sd, ns, Mod2(p2), -2.0 * p2.real(), 1.0);
        ++ns;
      } else {
        SetSection(sn, ns, A, 0.0, 1.0);
        SetSection(sd, ns, Mod2(p1), -2.0 * p1.real(), 1.0);
        ++ns;
        SetSection(sn, ns, A, 0.0, 1.0);
        SetSection(sd, ns, Mod2(p2), -2.0 * p2.real(), 1.0);
        ++ns;
      }
    } else if (kind == Kind::SP) {
      SetSection(sn, ns, A, 0.0, 1.0);
      // From 1/(s - p) with s -> B*s/(s^2 + A): the denominator -p*A + B*s - p*s^2.
      SetSection(sd, ns, -A * p[k].real(), B, -p[k].real());
      ++ns;
    }
  }
  *nsects = ns;
  // D.c. gain = the prototype's d.c. gain.
  double h = 1.0;
  // At s = 0 each section's gain is the ratio of its constant terms.
  for (int k = 0; k < ns; ++k) h *= sn[3 * k] / sd[3 * k];
  if (ns > 0)
    for (int i = 0; i < 3; ++i) sn[i] *= dcvalue / std::fabs(h);
}

// Applies s -> s/w to a prototype with a corner of 1 rad/s. With prewarped f =
// tan(pi*fc*ts)/(2*pi), w = tan(pi*fc*ts); for fc at half the Nyquist frequency, w = tan(pi/4) = 1
// and nothing changes.
void KZ_IIRScaleCutoff(double sn[], double sd[], int nsects, double f) {
  const double w = kTwoPi * f;
  for (int k = 0; k < nsects; ++k) {
    sn[3 * k + 1] /= w;
    sd[3 * k + 1] /= w;
    sn[3 * k + 2] /= w * w;
    sd[3 * k + 2] /= w * w;
  }
}

// Substitutes s = (1 - z^-1)/(1 + z^-1) and multiplies by (1 + z^-1)^2: a0 + a1*s + a2*s^2 becomes
// (a0+a1+a2) + 2(a0-a2)z^-1 + (a0-a1+a2)z^-2. Dividing by c makes sd[3k] = 1.
void KZ_IIRBilinear(double sn[], double sd[], int nsects) {
  for (int k = 0; k < nsects; ++k) {
    double* a = sd + 3 * k;
    double* b = sn + 3 * k;
    const double a0 = a[0], a1 = a[1], a2 = a[2];
    const double c = a0 + a1 + a2;
    a[0] = 1.0;
    a[1] = 2.0 * (a0 - a2) / c;
    a[2] = (a0 - a1 + a2) / c;
    const double b0 = b[0], b1 = b[1], b2 = b[2];
    b[0] = (b0 + b1 + b2) / c;
    b[1] = 2.0 * (b0 - b2) / c;
    b[2] = (b0 - b1 + b2) / c;
  }
}

// Returns 1 on success. Returns 0 for any rejected argument, before sn, sd or *nsects are written.
int KZ_IIRDesign(int order, const char* band, const char* proto, double a, double trbndw, double fl,
                 double fh, double ts, double sn[], double sd[], int* nsects) {
  KZ_Complex p[KZ_IIR_MAX_ROOTS];
  KZ_Complex z[KZ_IIR_MAX_ROOTS];
  char types[KZ_IIR_MAX_ROOTS * kWidth];
  std::memset(types, 0, sizeof types);
  double dcvalue = 1.0;
  int ns = 0;

  enum class Proto { BU, BE, C1, C2, None } kind = Proto::None;
  if (Starts(proto, "BU"))
    kind = Proto::BU;
  else if (Starts(proto, "BE"))
    kind = Proto::BE;
  else if (Starts(proto, "C1"))
    kind = Proto::C1;
  else if (Starts(proto, "C2"))
    kind = Proto::C2;
  if (kind == Proto::None) {
    char line[256];
    std::snprintf(line, sizeof line, "filter: Unknown Analog filter prototype: '%s'\n",
                  proto ? proto : "");
    plat::WriteStdErr(line);
    plat::WriteStdErr("        Expected: BU, BESSEL, C1, C2\n");
    return 0;
  }
  const bool lp = Starts(band, "LP"), hp = Starts(band, "HP"), bp = Starts(band, "BP"),
             br = Starts(band, "BR");
  if (!(lp || hp || bp || br)) return 0;
  const int maxOrder = kind == Proto::BE ? KZ_IIR_MAX_BESSEL_ORDER : KZ_IIR_MAX_ORDER;
  if (order < 1 || order > maxOrder) return 0;
  // The negated comparisons also reject NaN arguments.
  if ((kind == Proto::C1 || kind == Proto::C2) && !(a > 1.0)) return 0;
  if (kind == Proto::C2 && !(1.0 + trbndw > 0.0)) return 0;
  // Corners in (0, Nyquist): the prewarping tan() folds a corner at or above half the
  // sampling rate onto another frequency (or infinity), and a corner at or below 0 puts
  // poles on or outside the unit circle. Only the corners the band uses are checked.
  if (!(ts > 0.0) || !std::isfinite(ts)) return 0;
  // E.g. ts = 0.01 gives a 50 Hz Nyquist frequency.
  const double nyquist = 0.5 / ts;
  auto inBand = [nyquist](double f) { return f > 0.0 && f < nyquist; };
  // Low pass needs only fh and high pass only fl; both bands need both corners.
  if ((lp || bp || br) && !inBand(fh)) return 0;
  if ((hp || bp || br) && !inBand(fl)) return 0;
  if ((bp || br) && !(fl < fh)) return 0;

  switch (kind) {
    case Proto::BU:
      KZ_ButterworthPoles(p, types, kWidth, &dcvalue, &ns, order);
      break;
    case Proto::BE:
      KZ_BesselPoles(p, types, kWidth, &dcvalue, &ns, order);
      break;
    case Proto::C1: {
      double eps = 0, ripple = 0;
      KZ_ChebyshevParams(a, trbndw, order, &eps, &ripple);
      if (!(eps > 0.0) || !std::isfinite(eps)) return 0;
      KZ_Chebyshev1Poles(p, types, kWidth, &dcvalue, &ns, order, eps);
      break;
    }
    case Proto::C2:
      KZ_Chebyshev2Roots(p, z, types, kWidth, &dcvalue, &ns, order, a, 1.0 + trbndw);
      break;
    case Proto::None:
      break;
  }

  const double pi = 3.141592653589793;
  // Prewarped corners; e.g. ts = 0.01 and fh = 25 give tan(pi/4)/(2*pi), so w = 1 after
  // KZ_IIRScaleCutoff's 2*pi.
  const double flw = std::tan(pi * fl * ts) / (2.0 * pi);
  const double fhw = std::tan(pi * fh * ts) / (2.0 * pi);
  // The band transforms build the corners into A and B. Low and high pass scale afterwards, from a
  // prototype with a corner of 1 rad/s.
  if (bp) {
    KZ_ProtoToBandPass(p, z, types, kWidth, dcvalue, &ns, flw, fhw, sn, sd);
  } else if (br) {
    KZ_ProtoToBandReject(p, z, types, kWidth, dcvalue, &ns, flw, fhw, sn, sd);
  } else if (lp) {
    KZ_ProtoToLowPass(p, z, types, kWidth, dcvalue, ns, sn, sd);
    KZ_IIRScaleCutoff(sn, sd, ns, fhw);
  } else {
    KZ_ProtoToHighPass(p, z, types, kWidth, dcvalue, ns, sn, sd);
    KZ_IIRScaleCutoff(sn, sd, ns, flw);
  }
  KZ_IIRBilinear(sn, sd, ns);
  if (nsects) *nsects = ns;
  return 1;
}

// Filters data in place, section by section, in direct form I; sd[3k] is not read because it is 1
// after the bilinear step. With zeroPhase set, every section runs forward and then every section
// runs backward, which cancels the phase and squares the magnitude. Null data, n < 1 or nsects < 1
// leave data unchanged.
void KZ_IIRApply(float data[], int n, int zeroPhase, const double sn[], const double sd[],
                 int nsects) {
  if (!data || n < 1 || nsects < 1) return;
  for (int pass = 0; pass < (zeroPhase ? 2 : 1); ++pass) {
    const bool backward = pass == 1;
    for (int k = 0; k < nsects; ++k) {
      const double b0 = sn[3 * k], b1 = sn[3 * k + 1], b2 = sn[3 * k + 2];
      const double a1 = sd[3 * k + 1], a2 = sd[3 * k + 2];
      // State starts at zero for each section and pass, so each run begins from rest.
      double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
      for (int t = 0; t < n; ++t) {
        float& sample = data[backward ? n - 1 - t : t];
        const double x0 = sample;
        const double y0 = b0 * x0 + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        // Rounded to float after every section, so each later section reads float-precision input.
        sample = static_cast<float>(y0);
        x2 = x1;
        x1 = x0;
        y2 = y1;
        y1 = y0;
      }
    }
  }
}
