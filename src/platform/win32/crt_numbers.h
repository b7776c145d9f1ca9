// atof and atoi as the Windows C runtime reads numbers, whatever the process
// locale (a Russian locale must not turn "1.5" into 1).
#pragma once

namespace win32 {

// Leading blanks, an optional sign, digits with an optional point and an
// optional exponent; reading stops at the first other character; no number is 0.
double CrtAtof(const char* text);
// Leading blanks, an optional sign, decimal digits; out-of-range values saturate.
int CrtAtoi(const char* text);

}  // namespace win32
