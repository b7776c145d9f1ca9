/*
 * Reads and writes numbers the way the Windows C runtime does, without consulting the locale.
 * CrtAtof scans the longest decimal prefix itself and passes only that span to from_chars. CrtAtoi
 * accumulates digits in a wider integer and clamps to the int range. CrtGcvt rebuilds the _gcvt
 * layout from a scientific to_chars rendering, choosing fixed or exponent form from the exponent.
 */
#include "platform/win32/crt_numbers.h"

#include <charconv>
#include <cmath>
#include <climits>
#include <cstdio>
#include <cstdlib>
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
    // The sign is consumed here and applied at the end, since from_chars does not accept a leading
    // '+'.
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    // Only a decimal number counts: no "inf", "nan" or hexadecimal forms.
    if (!IsDigit(*p) && !(*p == '.' && IsDigit(p[1]))) return 0.0;
    // Finds the end of the longest valid prefix: "1.5abc" stops at 'a'.
    const char* end = p;
    while (IsDigit(*end)) ++end;
    if (*end == '.') {
        ++end;
        while (IsDigit(*end)) ++end;
    }
    if (*end == 'e' || *end == 'E') {
        const char* q = end + 1;
        if (*q == '+' || *q == '-') ++q;
        // An exponent marker counts only when a digit follows it, so "2e+" reads as 2.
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
        // Out of range is split by the exponent's sign: "1e-400" gives 0 and "1e400" gives
        // HUGE_VAL. When 'e' ends s, s[ePos + 1] is the terminator.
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
        // Stopping just past INT_MAX + 1 keeps long runs of digits from overflowing long long.
        // Allowing INT_MAX + 1 lets "-2147483648" negate to exactly INT_MIN.
        if (value > static_cast<long long>(INT_MAX) + 1) break;
    }
    if (negative) value = -value;
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

}  // namespace win32

namespace win32 {

char* CrtGcvt(double value, int digits, char* buffer, std::size_t size) {
    if (!buffer || size == 0) return buffer;
    // digits is clamped to 1..40, which keeps the scientific text well inside the 96-byte sci
    // buffer.
    if (digits < 1) digits = 1;
    if (digits > 40) digits = 40;
    std::string out;
    if (std::isnan(value) || std::isinf(value)) {
        out = std::isnan(value) ? "1.#QNAN" : (value < 0 ? "-1.#INF" : "1.#INF");
    } else {
        // Rounded to `digits` significant digits in scientific form, whatever the locale.
        char sci[96];
        const auto result = std::to_chars(sci, sci + sizeof sci - 1, value, std::chars_format::scientific, digits - 1);
        *result.ptr = '\0';
        const char* p = sci;
        const bool negative = *p == '-';
        if (negative) ++p;
        std::string mantissa;
        // Collects the significand without its point. For example, 25.0 with 7 digits is
        // "2.500000e+01", giving mantissa "2500000" and exponent 1.
        while (*p && *p != 'e') {
            if (IsDigit(*p)) mantissa += *p;
            ++p;
        }
        int exponent = *p == 'e' ? std::atoi(p + 1) : 0;
        // Zero would come out with exponent 0; forcing -1 sends it down the "0." branch.
        if (value == 0.0) exponent = -1;  // zero is written in fixed form
        if (negative) out += '-';
        std::string fraction;
        // Example: 25 with 7 digits has exponent 1, so it is fixed, giving "25.". 0.05 has
        // exponent -2, so it takes exponent form, giving "5.e-002".
        const bool exponentForm = exponent < -1 || exponent > digits - 1;
        if (exponentForm) {
            out += mantissa[0];
            fraction = mantissa.substr(1);
        } else if (exponent >= 0) {
            // Exponent form is skipped when the exponent exceeds digits - 1, so the mantissa
            // always has exponent + 1 digits here.
            out += mantissa.substr(0, static_cast<std::size_t>(exponent) + 1);
            fraction = mantissa.substr(static_cast<std::size_t>(exponent) + 1);
        } else {
            out += '0';
            fraction = mantissa;  // e = -1: every digit follows the point
        }
        while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
        out += '.';
        out += fraction;
        if (exponentForm) {
            char tail[16];
            const int magnitude = exponent < 0 ? -exponent : exponent;
            std::snprintf(tail, sizeof tail, "e%c%03d", exponent < 0 ? '-' : '+', magnitude);
            out += tail;
        }
    }
    // Copies at most size - 1 bytes so the terminator always fits; a short buffer gets a truncated
    // prefix.
    const std::size_t n = out.size() < size - 1 ? out.size() : size - 1;
    std::memcpy(buffer, out.data(), n);
    buffer[n] = '\0';
    return buffer;
}

}  // namespace win32
