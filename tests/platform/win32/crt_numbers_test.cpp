/*
 * Pins CrtAtof, CrtAtoi and CrtGcvt to the results the Windows runtime gives, using tables of
 * input and expected output walked under SCOPED_TRACE so a failing row names its input. One test
 * switches LC_NUMERIC to a decimal-comma locale to show CrtAtof still reads a point.
 */
#include "platform/win32/crt_numbers.h"

#include <gtest/gtest.h>

#include <climits>
#include <clocale>
#include <cmath>
#include <string>

namespace {

struct AtofCase {
    const char* text;
    double value;
};

// Reading stops at the first byte that cannot continue a number, so "3.x" and "12abc" keep their
// leading value and an incomplete exponent such as "1e+" is dropped. "inf", "nan", hex and "1,5"
// get no special reading, overflow gives HUGE_VAL and underflow gives 0.
const AtofCase kAtof[] = {
    {"1.5", 1.5},       {"  -2.25e2", -225.0}, {"\t+7", 7.0},  {".5", 0.5},      {"3.x", 3.0},
    {"12abc", 12.0},    {"1e", 1.0},           {"1e+", 1.0},   {"2E-3", 0.002},  {"abc", 0.0},
    {"", 0.0},          {"-", 0.0},            {"inf", 0.0},   {"nan", 0.0},     {"0x10", 0.0},
    {"-0.222", -0.222}, {"300 ", 300.0},       {"1,5", 1.0},   {"1e999", HUGE_VAL}, {"1e-999", 0.0},
};

TEST(CrtNumbers, AtofReadsLikeTheWindowsRuntime) {
    for (const AtofCase& c : kAtof) {
        SCOPED_TRACE(std::string("\"") + c.text + "\"");
        EXPECT_EQ(win32::CrtAtof(c.text), c.value);
    }
}

TEST(CrtNumbers, AtofIgnoresTheProcessLocale) {
    // A locale with a decimal comma must not change how "1.5" reads.
    const char* locales[] = {"ru_RU.UTF-8", "de_DE.UTF-8", "fr_FR.UTF-8"};
    const char* set = nullptr;
    for (const char* l : locales) {
        if ((set = std::setlocale(LC_NUMERIC, l))) break;
    }
    if (!set) GTEST_SKIP() << "no locale with a decimal comma installed";
    EXPECT_EQ(win32::CrtAtof("1.5"), 1.5);
    // Puts back the C locale so later tests read numbers with a decimal point.
    std::setlocale(LC_NUMERIC, "C");
}

struct AtoiCase {
    const char* text;
    int value;
};

// Out-of-range text clamps to INT_MAX or INT_MIN instead of wrapping, and "12.9" stops at the
// point.
const AtoiCase kAtoi[] = {
    {"42", 42}, {"  -5", -5}, {"+8x", 8}, {"12.9", 12}, {"x1", 0}, {"", 0},
    {"99999999999", INT_MAX}, {"-99999999999", INT_MIN}, {"2147483647", INT_MAX}, {"-2147483648", INT_MIN},
};

TEST(CrtNumbers, AtoiReadsLikeTheWindowsRuntime) {
    for (const AtoiCase& c : kAtoi) {
        SCOPED_TRACE(std::string("\"") + c.text + "\"");
        EXPECT_EQ(win32::CrtAtoi(c.text), c.value);
    }
}

// The exponent form writes three exponent digits, and a point with no digits after it when no
// fraction is left, so 0.05 at 8 digits gives "5.e-002".
struct GcvtCase {
    double value;
    int digits;
    const char* text;
};

// The overlay's examples first, then the edges of the two forms.
const GcvtCase kGcvt[] = {
    {25, 8, "25."},
    {0, 8, "0."},
    {-0.25, 8, "-0.25"},
    {-12.345678, 8, "-12.345678"},
    {0.05, 8, "5.e-002"},
    {123456789, 8, "1.2345679e+008"},
    {60, 12, "60."},
    {123456789, 12, "123456789."},
    {5, 8, "5."},
    {0.5, 8, "0.5"},
    {12345678, 8, "12345678."},
    {99999999.6, 8, "1.e+008"},
    {0.099999999999, 8, "0.1"},
    {1e-300, 12, "1.e-300"},
    {-1.5e300, 8, "-1.5e+300"},
    {4294967295.0, 12, "4294967295."},
    {1000.25, 12, "1000.25"},
};

TEST(CrtNumbers, GcvtWritesLikeTheWindowsRuntime) {
    for (const GcvtCase& c : kGcvt) {
        SCOPED_TRACE(std::to_string(c.value) + " with " + std::to_string(c.digits) + " digits");
        char buffer[352];
        EXPECT_STREQ(win32::CrtGcvt(c.value, c.digits, buffer, sizeof buffer), c.text);
    }
}

TEST(CrtNumbers, GcvtNeverWritesPastItsBuffer) {
    char buffer[6] = {'x', 'x', 'x', 'x', 'x', 'x'};
    win32::CrtGcvt(-123456789.0, 12, buffer, 5);
    EXPECT_STREQ(buffer, "-123");  // four characters and the terminator
    // The sixth byte lies outside the size passed in, so it must still hold its 'x'.
    EXPECT_EQ(buffer[5], 'x');
}

}  // namespace
