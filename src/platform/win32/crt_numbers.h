// atof and atoi as the Windows C runtime reads numbers, whatever the process
// locale (a Russian locale must not turn "1.5" into 1).
#pragma once

#include <cstddef>

namespace win32 {

// Leading blanks, an optional sign, digits with an optional point and an
// optional exponent; reading stops at the first other character; no number is 0.
double CrtAtof(const char* text);
// Leading blanks, an optional sign, decimal digits; out-of-range values saturate.
int CrtAtoi(const char* text);

}  // namespace win32

namespace win32 {

// _gcvt: value with `digits` significant digits and a point, as the Windows C
// runtime writes it: fixed form unless the exponent is below -1 or above
// digits - 1, then d.ddde+NNN; trailing zeros after the point dropped, the
// point kept ("25.", "0.", "5.e-002", "1.2345679e+008"). Writes at most
// `size` bytes, terminator included; returns buffer.
char* CrtGcvt(double value, int digits, char* buffer, std::size_t size);

}  // namespace win32
