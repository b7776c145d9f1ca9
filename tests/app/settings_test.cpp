/*
 * Checks how the settings reader picks the window size and antialiasing from ini.txt. ReadSettings
 * writes each case's text into a fresh temporary folder, clears both setting globals, and then
 * runs LoadSettings followed by ApplySettings. The table covers shortened and empty keys, blanks,
 * line endings, letter case and overlong values. A separate test checks that TextEquals needs
 * whole texts to match.
 */
#include "app/settings.h"

#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using testing_support::TempFolder;

struct Result {
    int width;
    int height;
    unsigned char antialias;
};

// Reads `ini` (nullptr: no file) as a fresh start would.
Result ReadSettings(const char* ini) {
    TempFolder dir(true);
    if (ini) dir.Write("ini.txt", ini);
    // Cleared so a value left by an earlier case cannot carry into this one.
    g_settingRezolution[0] = '\0';
    g_settingAAliasing[0] = '\0';
    // Antialias starts at 7, yet every case expects 0 or 1, so ApplySettings writes it even when
    // no file exists.
    Result r{640, 480, 7};
    EXPECT_EQ(LoadSettings(), 0);
    EXPECT_EQ(ApplySettings(&r.width, &r.height, &r.antialias), 0);
    return r;
}

TEST(Settings, ChooseTheWindowSizeAndAntialiasing) {
    struct Case {
        const char* name;
        const char* ini;
        Result expected;
    };
    // With 300 extra characters the value is cut to its 52-byte text, "800x600xxx…", which is not
    // a known size, so 640x480 stays.
    const std::string overlong = "[rezolution]=800x600" + std::string(300, 'x') + "\n";
    const Case cases[] = {
        {"no file", nullptr, {640, 480, 0}},
        {"empty file", "", {640, 480, 0}},
        {"comments only", "rezolution 1024x768\r\n; [AAliasing]=true is off\r\n", {640, 480, 0}},
        {"both set", "[rezolution]=800x600\n[AAliasing]=true\n", {800, 600, 1}},
        {"crlf", "[rezolution]=1024x768\r\n[AAliasing]=TRUE\r\n", {1024, 768, 1}},
        {"blanks and tabs anywhere", "  [ rezolution ] =\t800x600 \n\t[AA liasing]\t= true\t\n", {800, 600, 1}},
        {"no separator loses a character", "[rezolution]800x600\n", {640, 480, 0}},
        {"case matters in values", "[AAliasing]=True\n", {640, 480, 0}},
        {"shortened key", "[rez]=1024x768\n", {1024, 768, 0}},
        {"empty key sets the resolution", "[]=1024x768\n", {1024, 768, 0}},
        {"unknown size", "[rezolution]=1280x1024\n", {640, 480, 0}},
        {"last line without newline", "[AAliasing]=true", {640, 480, 0}},
        {"the later line wins", "[rezolution]=800x600\n[rezolution]=640x480\n", {640, 480, 0}},
        {"CHspeed is ignored", "[CHspeed]=1024x768\n", {640, 480, 0}},
        {"case matters in keys", "[Rezolution]=800x600\n", {640, 480, 0}},
        {"a key longer than the name", "[rezolutions]=800x600\n", {640, 480, 0}},
        {"overlong value is cut, not overflowed", overlong.c_str(),
         {640, 480, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Result r = ReadSettings(c.ini);
        EXPECT_EQ(r.width, c.expected.width);
        EXPECT_EQ(r.height, c.expected.height);
        EXPECT_EQ(r.antialias, c.expected.antialias);
    }
}

// Unlike KeyMatches, a prefix matches in neither direction.
TEST(Settings, TextEqualsComparesWholeTexts) {
    EXPECT_TRUE(TextEquals("800x600", "800x600"));
    EXPECT_FALSE(TextEquals("800x60", "800x600"));
    EXPECT_FALSE(TextEquals("800x6000", "800x600"));
    EXPECT_TRUE(TextEquals("", ""));
}

}  // namespace
