/*
 * Checks the text-file layer. TextOpen resolves Windows names and opens only regular files.
 * TextGets returns lines with CR LF turned into LF and stops at Ctrl-Z in text mode. TextPuts
 * turns LF into CR LF, and TextClose reports failed writes. ReadPieces calls TextGets with a
 * chosen buffer size until it returns null, so each test compares the exact pieces each call
 * yields.
 */
#include "platform/win32/text_file.h"

#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using testing_support::TempFolder;

// Gives an empty list when the file cannot be opened, so here an unopenable file looks the same as
// an empty one.
std::vector<std::string> ReadPieces(const std::string& path, int limit, const char* mode = "r") {
    std::vector<std::string> pieces;
    win32::TextFile* f = win32::TextOpen(path.c_str(), mode);
    if (!f) return pieces;
    std::vector<char> buf(static_cast<std::size_t>(limit));
    while (win32::TextGets(buf.data(), limit, f)) pieces.emplace_back(buf.data());
    win32::TextClose(f);
    return pieces;
}

TEST(TextFile, ReadingConvertsLineEndsAndStopsAtCtrlZ) {
    TempFolder dir;
    struct Case {
        const char* name;
        std::string bytes;
        int limit;
        std::vector<std::string> pieces;
    };
    // Only CR LF becomes LF; a lone CR is kept. The limit counts bytes after conversion, including
    // the terminator, so with 5 "abcd\r\n" gives "abcd" and then "\n", while "abc\r\n" fits as
    // "abc\n".
    const Case cases[] = {
        {"crlf", "[a]=1\r\n[b]=2\r\n", 255, {"[a]=1\n", "[b]=2\n"}},
        {"lf", "x\ny", 255, {"x\n", "y"}},
        {"lone cr stays", "a\rb\r\n", 255, {"a\rb\n"}},
        {"cr at end", "a\r", 255, {"a\r"}},
        {"ctrl-z ends the file", "a\r\nb\x1A" "c\r\n", 255, {"a\n", "b"}},
        {"limit counts converted characters", "abcd\r\nef", 5, {"abcd", "\n", "ef"}},
        {"crlf fits after conversion", "abc\r\n", 5, {"abc\n"}},
        {"empty", "", 255, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The same name is rewritten for each case, so each case reads only its own bytes.
        dir.Write("f.txt", c.bytes);
        EXPECT_EQ(ReadPieces(dir / "f.txt", c.limit), c.pieces);
    }
}

TEST(TextFile, BinaryModeKeepsBytes) {
    TempFolder dir;
    dir.Write("f.bin", "a\r\nb\x1A");
    EXPECT_EQ(ReadPieces(dir / "f.bin", 255, "rb"), (std::vector<std::string>{"a\r\n", "b\x1A"}));
}

TEST(TextFile, WritingTurnsLineFeedsIntoCrLf) {
    TempFolder dir;
    dir.Write("log.txt", "old content that must go");
    // "w+t" empties the old content, and "a+" below adds after what was written.
    win32::TextFile* f = win32::TextOpen((dir / "log.txt").c_str(), "w+t");
    ASSERT_NE(f, nullptr);
    win32::TextPuts("one\ntwo\n", f);
    win32::TextClose(f);
    f = win32::TextOpen((dir / "log.txt").c_str(), "a+");
    ASSERT_NE(f, nullptr);
    win32::TextPuts("three\n", f);
    win32::TextClose(f);
    EXPECT_EQ(dir.Read("log.txt"), "one\r\ntwo\r\nthree\r\n");
}

TEST(TextFile, OpeningGoesThroughWindowsNames) {
    TempFolder dir;
    dir.Write("Levels/Map_New.TXT", "[x]=1\r\n");
    const std::string windowsName = dir.path() + "\\levels\\map_new.txt";
    EXPECT_EQ(ReadPieces(windowsName, 255), std::vector<std::string>{"[x]=1\n"});
    EXPECT_EQ(win32::TextOpen((dir / "missing.txt").c_str(), "r"), nullptr);
}

TEST(TextFile, ReadingTakesOnlyRegularFilesAndNeverWaits) {
    // A device never ends and a pipe without a writer blocks in open(): both
    // would hold start-up forever, so they count as files that cannot be opened.
    TempFolder dir;
    ASSERT_EQ(symlink("/dev/zero", (dir / "zero.txt").c_str()), 0);
    ASSERT_EQ(mkfifo((dir / "fifo.txt").c_str(), 0600), 0);
    ASSERT_EQ(mkdir((dir / "folder.txt").c_str(), 0700), 0);
    for (const char* name : {"zero.txt", "fifo.txt", "folder.txt"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(win32::TextOpen((dir / name).c_str(), "r"), nullptr);
    }
    // Nor is anything written to a pipe, whose reader could stall the viewer.
    EXPECT_EQ(win32::TextOpen((dir / "fifo.txt").c_str(), "a+"), nullptr);
}

TEST(TextFile, ReadingStopsAtTheSizeTheFileHadWhenOpened) {
    TempFolder dir;
    dir.Write("grows.txt", "[a]=1\r\n");
    win32::TextFile* f = win32::TextOpen((dir / "grows.txt").c_str(), "r");
    ASSERT_NE(f, nullptr);
    dir.Write("grows.txt", "[a]=1\r\n[b]=2\r\n");  // the same file, longer now
    char buf[64];
    // The file was lengthened after it was opened, yet only the first line comes back and the next
    // call gives null.
    ASSERT_NE(win32::TextGets(buf, sizeof buf, f), nullptr);
    EXPECT_STREQ(buf, "[a]=1\n");
    EXPECT_EQ(win32::TextGets(buf, sizeof buf, f), nullptr);
    win32::TextClose(f);
}

TEST(TextFile, CloseReportsLinesThatCouldNotBeWritten) {
    TempFolder dir;
    // /dev/full lets the open succeed but fails writes, so the lost line shows up at TextClose,
    // which returns -1.
    ASSERT_EQ(symlink("/dev/full", (dir / "full.txt").c_str()), 0);
    win32::TextFile* f = win32::TextOpen((dir / "full.txt").c_str(), "a+");
    ASSERT_NE(f, nullptr);
    win32::TextPuts("a line\n", f);
    EXPECT_EQ(win32::TextClose(f), -1);
}

}  // namespace
