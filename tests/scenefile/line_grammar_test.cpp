/*
 * Table-driven tests of the scene-file line grammar: how ParseSceneLine and ParseSettingsLine
 * split a bracketed key from its value, how KeyMatches compares a read key with a literal, and how
 * StripBlanks removes blanks in place while also filling g_stripScratch. Check runs one case
 * through either parser, and each test feeds its whole table through it, so a failing case is
 * named by its SCOPED_TRACE rather than by the loop position.
 */
#include "scenefile/line_grammar.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One row of a parser table. key and value are compared only when isKeyLine is true, so non-key
// rows leave them empty.
struct LineCase {
    const char* name;
    std::string piece;  // as read, newline included when the line had one
    bool isKeyLine;
    std::string key;
    std::string value;
};

// Runs one row through the settings parser when settings is true, otherwise through the scene
// parser. Only the settings parser takes a caller-supplied scratch buffer.
void Check(const LineCase& c, bool settings) {
    SCOPED_TRACE(c.name);
    std::vector<char> buffer(c.piece.begin(), c.piece.end());
    // Zero padding makes the text NUL-terminated and gives the parser room past it. An empty piece
    // therefore becomes a buffer of 256 NULs.
    buffer.resize(256, '\0');
    KeyLine line{};
    char scratch[kStripScratchSize];
    const bool isKeyLine = settings ? ParseSettingsLine(buffer.data(), scratch, sizeof scratch, &line)
                                    : ParseSceneLine(buffer.data(), &line);
    // ASSERT, not EXPECT: a row whose key-line verdict is wrong stops here instead of also
    // comparing fields the parser never filled.
    ASSERT_EQ(isKeyLine, c.isKeyLine);
    if (!isKeyLine) return;
    EXPECT_EQ(std::string(line.key), c.key);
    EXPECT_EQ(std::string(line.value), c.value);
}

// These rows pin the scene parser's exact behaviour, quirks included. The byte right after "]" is
// always skipped as the separator, so "[x]15" gives "5". The "object" key is the exception: its
// value starts directly after the bracket. Keys and values are cut to 51 characters: 80 k's give
// 51 and 150 v's give 51.
TEST(SceneLine, SplitsKeyAndValue) {
    const LineCase cases[] = {
        {"plain", "[x]=5\n", true, "x", "5"},
        {"indented", " \t [x]=5\n", true, "x", "5"},
        {"blanks inside key and value", "[light_ Range]=3 00\n", true, "light_Range", "300"},
        {"no separator, one digit", "[x]5\n", true, "x", ""},
        {"no separator, two digits", "[x]15\n", true, "x", "5"},
        {"one trailing blank stays", "[x]=5 \n", true, "x", "5 "},
        {"two trailing blanks leave one", "[x]=5  \n", true, "x", "5 "},
        {"trailing tab stays", "[x]=5\t\n", true, "x", "5\t"},
        {"ends after bracket", "[x]\n", true, "x", ""},
        {"ends after separator", "[x]=\n", true, "x", ""},
        {"no closing bracket", "[abc\n", true, "abc", ""},
        {"empty key keeps the separator", "[]=v\n", true, "", "=v"},
        {"object line", "[object]\n", true, "object", ""},
        {"end of object line", "[/object]\n", true, "/object", ""},
        {"object value starts after bracket", "[object]box\n", true, "object", "box"},
        {"shortened object key", "[obj]box\n", true, "obj", "box"},
        {"last line loses its last character", "[name]=box", true, "name", "bo"},
        {"last /object line without newline", "[/object]", true, "/object", ""},
        {"short piece keeps its blank", "[ ]\n", true, " ", ""},
        {"five characters are stripped", " [x]\n", true, "x", ""},
        {"comment", "# a comment [x]=1\n", false, "", ""},
        {"empty line", "\n", false, "", ""},
        {"empty piece", "", false, "", ""},
        {"windows-1251 value", "[name]=\xEA\xF3\xE1\n", true, "name", "\xEA\xF3\xE1"},
        {"overlong key is cut", "[" + std::string(80, 'k') + "]=1\n", true, std::string(51, 'k'), "1"},
        {"overlong value is cut", "[v]=" + std::string(150, 'v') + "\n", true, "v", std::string(51, 'v')},
    };
    // Scene rows run through ParseSceneLine, with no scratch buffer.
    for (const LineCase& c : cases) Check(c, false);
}

// Settings lines lose every blank, even in short pieces: "[ ]" gives an empty key here but " " in
// the scene parser. One byte after "]" is always skipped, "object" included, so "[object]box"
// gives "ox".
TEST(SettingsLine, StripsEveryPieceAndAlwaysSkipsTheSeparator) {
    const LineCase cases[] = {
        {"plain", "[rezolution]=800x600\n", true, "rezolution", "800x600"},
        {"blanks everywhere", " [ rez olution ]\t= 800x600 \t\n", true, "rezolution", "800x600"},
        {"no separator", "[rezolution]800x600\n", true, "rezolution", "00x600"},
        {"last line without newline", "[AAliasing]=true", true, "AAliasing", "tru"},
        {"short piece is stripped too", "[ ]\n", true, "", ""},
        {"object line has a separator too", "[object]box\n", true, "object", "ox"},
        {"empty key", "[]=1024x768\n", true, "", "1024x768"},
        {"comment", "rezolution=800x600\n", false, "", ""},
    };
    for (const LineCase& c : cases) Check(c, true);
}

// Matching is case-sensitive and passes when the key is a prefix of the literal. An empty key
// matches any literal, while a non-empty key never matches an empty literal.
TEST(KeyMatches, KeyIsAPrefixOfTheLiteral) {
    struct Case {
        const char* key;
        const char* literal;
        bool matches;
    };
    const Case cases[] = {
        {"object", "object", true},   {"obj", "object", true},    {"", "object", true},
        {"objects", "object", false}, {"Name", "name", false},    {"light_Diffuse_r", "light_Diffuse_rgba", true},
        {"/object", "object", false}, {"none", "none", true},     {"x", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " vs " + c.literal);
        EXPECT_EQ(KeyMatches(c.key, c.literal), c.matches);
    }
}

// Every blank except the final character is removed, and the result also lands in g_stripScratch.
// " a b " becomes "ab ", and "\t\t\t" keeps only its last tab.
TEST(StripBlanks, RemovesAllButTheLastCharacterAndFillsTheScratch) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"a b\tc", "abc"}, {" a b ", "ab "}, {"a  ", "a "}, {" ", " "}, {"  ", " "}, {"", ""}, {"\t\t\t", "\t"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.in + "\"");
        char text[32];
        // StripBlanks rewrites its argument, so each input is copied into a writable buffer first
        // rather than passed as a literal.
        std::snprintf(text, sizeof text, "%s", c.in);
        StripBlanks(text);
        EXPECT_STREQ(text, c.out);
        // The second check confirms that the global scratch holds the same text as the stripped
        // buffer.
        EXPECT_STREQ(g_stripScratch, c.out);
    }
}

}  // namespace
