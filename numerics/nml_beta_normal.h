#pragma once

namespace nml {

// I_x(a, b) for a and b both 1e12 or more, at x = a / (a + b) + offset: the normal law with
// its Edgeworth corrections. For callers that form the offset from x - a / (a + b) without
// forming x, whose rounding exceeds a standard deviation once a and b pass 1e31 or so.
double BetaIncompleteNormalAbout(double offset, double a, double b);

}  // namespace nml
