/*
 * Checks conversion between UTF-8 and the Windows-1251 code page. The constexpr Cp1251 literal is
 * checked at compile time and at run time. Every single byte is round-tripped through UTF-8, and
 * characters the code page lacks become question marks.
 */
#include "platform/win32/cp1251.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Compile time: the bytes Windows-1251 gives these letters.
static_assert(win32::Cp1251("Лог").bytes[0] == '\xCB');
static_assert(win32::Cp1251("Лог").bytes[1] == '\xEE');
static_assert(win32::Cp1251("Лог").bytes[2] == '\xE3');
static_assert(win32::Cp1251("Лог").bytes[3] == '\0');
static_assert(win32::Cp1251("ёЁ№").bytes[0] == '\xB8');
static_assert(win32::Cp1251("ёЁ№").bytes[1] == '\xA8');
static_assert(win32::Cp1251("ёЁ№").bytes[2] == '\xB9');
// ASCII punctuation passes through unchanged, so index 3 holds the closing bracket.
static_assert(win32::Cp1251("a[b]").bytes[3] == ']');

TEST(Cp1251, LiteralKeepsAsciiAndConvertsCyrillic) {
    constexpr auto text = win32::Cp1251("март 2008 |");
    EXPECT_STREQ(text.c_str(), "\xEC\xE0\xF0\xF2 2008 |");
}

TEST(Cp1251, EveryByteRoundTripsThroughUtf8) {
    for (int b = 1; b < 256; ++b) {
        if (b == 0x98) continue;  // the one byte without a character
        SCOPED_TRACE(b);
        const char text[2] = {static_cast<char>(b), 0};
        EXPECT_EQ(win32::Utf8ToCp1251(win32::Cp1251ToUtf8(text)), std::string(text));
    }
}

TEST(Cp1251, Utf8OfRussianText) {
    EXPECT_EQ(win32::Cp1251ToUtf8("\xE3\xEE\xF2\xEE\xE2\xEE"), "готово");
    // Each character the code page lacks becomes one '?', so two characters give two.
    EXPECT_EQ(win32::Utf8ToCp1251("日本"), "??");
    EXPECT_EQ(win32::Cp1251ToUnicode(0xC0), U'А');
    EXPECT_EQ(win32::Cp1251ToUnicode(0xFF), U'я');
}

}  // namespace
