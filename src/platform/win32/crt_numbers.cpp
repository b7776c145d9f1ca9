#include "platform/win32/crt_numbers.h"

#include <charconv>
#include <cmath>
#include <climits>
#include <cstring>
#include <string>

namespace win32 {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

double CrtAtof(const char* text) {
    if (!text) return 0.0;
    const char* p = text;
    while (IsBlank(*p)) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    // Only a decimal number counts: no "inf", "nan" or hexadecimal forms.
    if (!IsDigit(*p) && !(*p == '.' && IsDigit(p[1]))) return 0.0;
    const char* end = p;
    while (IsDigit(*end)) ++end;
    if (*end == '.') {
        ++end;
        while (IsDigit(*end)) ++end;
    }
    if (*end == 'e' || *end == 'E') {
        const char* q = end + 1;
        if (*q == '+' || *q == '-') ++q;
        if (IsDigit(*q)) {
            while (IsDigit(*q)) ++q;
            end = q;
        }
    }
    double value = 0.0;
    const std::from_chars_result r = std::from_chars(p, end, value, std::chars_format::general);
    if (r.ec == std::errc::result_out_of_range) {
        // from_chars leaves the value untouched; the runtime gives HUGE_VAL or 0.
        std::string s(p, end);
        const std::size_t ePos = s.find_first_of("eE");
        const bool tiny = ePos != std::string::npos && s[ePos + 1] == '-';
        value = tiny ? 0.0 : HUGE_VAL;
    }
    return negative ? -value : value;
}

int CrtAtoi(const char* text) {
    if (!text) return 0;
    const char* p = text;
    while (IsBlank(*p)) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    long long value = 0;
    for (; IsDigit(*p); ++p) {
        value = value * 10 + (*p - '0');
        if (value > static_cast<long long>(INT_MAX) + 1) break;
    }
    if (negative) value = -value;
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

}  // namespace win32
