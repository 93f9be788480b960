#pragma once

#include <string>

#include "core/update_cycle.h"

// How every front end words the real output of a plan: the CLK1 frequency
// that the dividers give, its offset from the request, the reference it was
// worked out with and the chip's rating. Plain ASCII and no locale, so that
// a script reads the command line's lines and the server's answers alike;
// the window dresses them up itself.

namespace core {

// The real CLK1 to the Hz, with no blank in front and no trailing zeros:
// "123448.276", "200000".
std::string Clk1OutText(const CyclePlan& plan);

// Whether the dividers give the request itself.
bool Clk1Exact(const CyclePlan& plan);

// The offset from the request in ppm to a tenth, signed: "-14.0", "+3.4";
// "exact" when the dividers give the request itself, and "0.0" for an offset
// that is not exact but rounds to nothing.
std::string Clk1ErrorText(const CyclePlan& plan);

// A reference frequency in kHz to a tenth of a Hz, with no trailing zeros:
// "20000", "14318.18", "20000.084".
std::string ReferenceText(double referenceKhz);

// An offset in ppm to a tenth, signed: "+4.2", "-0.5", "0.0".
std::string PpmText(double ppm);

// "beyond the 200 MHz rating", for a note after a request above it.
std::string BeyondRatingText();

}  // namespace core
