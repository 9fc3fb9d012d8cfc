#pragma once
// Decimal texts of OSC numbers, always with the fewest digits that read back to the same value of the
// number's own width (0.1f is "0.1", not "0.100000001").
#include <string>

namespace ksrn {

// Positional notation, never an exponent, no fraction for a whole value: "1", "0.5", "-0.000015",
// "100000000000000000000"; "NaN", "inf", "-inf" for values that are not finite.
std::string osc_plain_number(float value);
std::string osc_plain_number(double value);

// The form of the argument text: "1.0", "0.5", "-0.0", "1e16", "1.5e-5" (exponent form from 1e16 up and
// below 1e-4), "NaN", "inf", "-inf".
std::string osc_float_debug_text(float value);

}  // namespace ksrn
