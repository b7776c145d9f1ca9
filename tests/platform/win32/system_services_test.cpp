/*
 * Checks the Win32 calls that take their answers from an installed TestHost: screen DPI, current
 * directory, clocks, keyboard state, and message boxes, which the host records. MulDiv and the
 * string-safe helpers are checked as plain functions. Each host test installs a fresh TestHost and
 * sets its fields before the call that reads them.
 */
#include "platform/win32/test_host.h"
#include "platform/win32/win32.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

namespace {

TEST(MulDiv, RoundsToNearestAsWindowsDoes) {
    struct Case {
        int number, numerator, denominator, result;
    };
    // Results round half away from zero: 8*96/72 is 10.67, giving 11, and 5*1/2 is 2.5, giving 3,
    // with -5 giving -3. A zero denominator or a quotient past int range gives -1, yet
    // INT_MAX*INT_MAX/INT_MAX gives INT_MAX.
    const Case cases[] = {
        {8, 96, 72, 11},  {8, 120, 72, 13}, {8, 144, 72, 16}, {8, 72, 72, 8},   {5, 1, 2, 3},
        {-5, 1, 2, -3},   {5, -1, 2, -3},   {7, 1, 3, 2},     {8, 1, 3, 3},     {1, 1, 0, -1},
        {INT_MAX, 2, 1, -1}, {INT_MAX, INT_MAX, INT_MAX, INT_MAX}, {-8, 96, -72, 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.number) + "*" + std::to_string(c.numerator) + "/" + std::to_string(c.denominator));
        EXPECT_EQ(MulDiv(c.number, c.numerator, c.denominator), c.result);
    }
}

TEST(ScreenDpi, ComesFromTheHost) {
    win32::TestHost host;
    host.Install();
    host.dpi = 120;
    const HDC dc = GetDC(nullptr);
    EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSY), 120);
    EXPECT_EQ(ReleaseDC(nullptr, dc), 1);
}

TEST(StringSafe, CopiesAndAppendsWithinTheBuffer) {
    char buf[8];
    EXPECT_EQ(StringCchCopyA(buf, sizeof buf, "abc"), S_OK);
    EXPECT_STREQ(buf, "abc");
    EXPECT_EQ(StringCchCatA(buf, sizeof buf, "defg"), S_OK);
    EXPECT_STREQ(buf, "abcdefg");
    // An append that would not fit fails and leaves the buffer as it was. A copy that would not
    // fit is cut to 7 characters plus the terminator.
    EXPECT_EQ(StringCchCatA(buf, sizeof buf, "h"), STRSAFE_E_INSUFFICIENT_BUFFER);
    EXPECT_STREQ(buf, "abcdefg");
    EXPECT_EQ(StringCchCopyA(buf, sizeof buf, "0123456789"), STRSAFE_E_INSUFFICIENT_BUFFER);
    EXPECT_STREQ(buf, "0123456");
    EXPECT_EQ(StringCchCopyA(buf, 0, "x"), STRSAFE_E_INVALID_PARAMETER);
    EXPECT_EQ(lstrlenA(buf), 7);
    EXPECT_EQ(lstrlenA(nullptr), 0);
}

TEST(CurrentDirectory, TooSmallABufferGetsNothingAndTheSizeNeeded) {
    win32::TestHost host;
    host.Install();
    host.directory = "/home/user/game";
    char buf[1024];
    // The count leaves out the terminator when the path fits. When the buffer is too small it
    // returns the size needed including the terminator (16) and writes nothing.
    EXPECT_EQ(GetCurrentDirectoryA(sizeof buf, buf), 15u);
    EXPECT_STREQ(buf, "/home/user/game");
    char small[8] = "keep";
    EXPECT_EQ(GetCurrentDirectoryA(sizeof small, small), 16u);
    EXPECT_STREQ(small, "keep");
}

TEST(Clocks, ComeFromTheHost) {
    win32::TestHost host;
    host.Install();
    host.clock = 4294967290u;
    host.clockStep = 10;
    EXPECT_EQ(timeGetTime(), 4294967290u);
    // With a step of 10, 4294967290 plus 10 wraps past 2^32 to 4.
    EXPECT_EQ(timeGetTime(), 4u);  // wraps like the multimedia timer
    SYSTEMTIME t{};
    GetSystemTime(&t);
    EXPECT_EQ(t.wYear, 2008);
    EXPECT_EQ(t.wMilliseconds, 45);
}

TEST(KeyboardState, CopiesAll256Keys) {
    win32::TestHost host;
    host.Install();
    host.keys[VK_LSHIFT] = 0x80;
    host.keys['W'] = 0x81;
    BYTE keys[256];
    // The 0xAA fill shows that all 256 entries are overwritten, including keys the host never set.
    std::memset(keys, 0xAA, sizeof keys);
    ASSERT_TRUE(GetKeyboardState(keys));
    EXPECT_EQ(keys[VK_LSHIFT], 0x80);
    EXPECT_EQ(keys['W'] & 0x80, 0x80);
    EXPECT_EQ(keys[VK_NUMPAD0], 0);
    EXPECT_EQ(keys[255], 0);
}

TEST(MessageBox, IsRecordedWithItsBytes) {
    win32::TestHost host;
    host.Install();
    EXPECT_EQ(MessageBoxA(nullptr, "fx\\shadow\\Phong.fx", "game.exe", MB_OK), IDOK);
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].text, "fx\\shadow\\Phong.fx");
    EXPECT_EQ(host.boxes[0].caption, "game.exe");
    EXPECT_EQ(host.boxes[0].type, MB_OK);
}

}  // namespace
