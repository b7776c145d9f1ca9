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
    std::setlocale(LC_NUMERIC, "C");
}

struct AtoiCase {
    const char* text;
    int value;
};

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

}  // namespace
