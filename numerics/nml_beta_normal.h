#pragma once

namespace nml {

// I_x(a, b) for a and b both 1e12 or more, at x = a / (a + b) + offset: the normal law with
// its Edgeworth corrections. For callers that form the offset from x - a / (a + b) without
// forming x, whose rounding exceeds a standard deviation once a and b pass 1e31 or so.
double BetaIncompleteNormalAbout(double offset, double a, double b);

// The regularised incomplete gamma function P(a, xi) into *p and, when q is given, its
// complement Q(a, xi) into *q, each with its own digits in its tail (a > 0; xi <= 0 gives
// P = 0, an infinite xi P = 1). The iterations grow as sqrt(a): meant for a up to some
// 1e10. False when the terms did not settle.
bool GammaRegularised(double a, double xi, double* p, double* q = nullptr);

// 1 - I_y(a, b), formed from y itself: for a small a, where I_y(a, b) lies within about a of
// 1, without the cancellation of 1 - I (0 < y < 1, a > 0, b > 0). Posts a warning when its
// continued fraction did not settle.
double BetaIncompleteUpper(double y, double a, double b);
// The same for a y in a wider type: one below the smallest normal double keeps its digits.
double BetaIncompleteUpper(long double y, double a, double b);

// The gamma law's P(a, x) and Q(a, x) = 1 - P in long double, each from its own side where
// it is the smaller (the other as 1 minus it), for a distribution function that rounds them
// once to its own precision: within a few units of a double's last place at every a and x
// (large shapes near the mean by Temme's uniform expansion). False when the series or the
// continued fraction did not settle.
bool GammaTailsWide(long double a, long double x, long double* p, long double* q);

// Student's t law with df degrees of freedom at t > 0: the two-sided tail P(|T| > t) and the
// centre P(|T| <= t) = 1 - tail in long double, the one on the continued fraction's side
// directly and the other as 1 minus it (the smaller is always the direct one). The fraction
// needs some sqrt(df) terms: meant for df up to some 1e10. False when it did not settle.
bool StudentTailsWide(long double df, long double t, long double* tail, long double* centre);

// The chi-squared quantile at p in (0, 1) and finite df >= 0.5, in double: the root of the
// tail that is smaller (the upper one as 1 - p) in the wider precision. False when the
// search did not settle.
bool ChiSquaredQuantile(double p, double df, double* root);

}  // namespace nml
