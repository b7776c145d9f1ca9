/*
 * Checks how Windows-style names map onto files on a case-sensitive disk. ResolvePath turns
 * backslashes into slashes and collapses doubled ones. It matches each existing component without
 * regard to case, including Cyrillic names written in Windows-1251 and stored as UTF-8, and drops
 * trailing spaces and dots. GetFileAttributesA is checked for a file, a folder and names that do
 * not resolve.
 */
#include "platform/win32/file_path.h"

#include "platform/win32/win32.h"

#include "support/temp_folder.h"

#include <gtest/gtest.h>

namespace {

using testing_support::TempFolder;

TEST(ResolvePath, FindsFilesAsWindowsWould) {
    TempFolder dir(true);
    dir.Write("fx/shadow/postProcess.fx", "x");
    dir.Write("Textures/Stones.BMP", "x");
    dir.Write("box.x", "x");
    dir.Write("levels/map_new.txt", "x");
    dir.Write("\xD1\x82\xD0\xB5\xD0\xBA\xD1\x81\xD1\x82\xD1\x83\xD1\x80\xD1\x8B/a.bmp", "x");  // "текстуры" in UTF-8

    struct Case {
        const char* written;
        const char* resolved;
    };
    // Existing components take the case found on disk, and a missing part keeps its written case.
    // So "Levels\\NewLog.txt" gets the disk's "levels" but keeps "NewLog.txt" as written.
    const Case cases[] = {
        {"levels\\map_new.txt", "levels/map_new.txt"},
        {"fx\\shadow\\postPRocess.fx", "fx/shadow/postProcess.fx"},
        {"textures\\stones.bmp", "Textures/Stones.BMP"},
        {"TEXTURES/STONES.bmp", "Textures/Stones.BMP"},
        {"box.x ", "box.x"},
        {"box.x. .", "box.x"},
        {".\\box.x", "./box.x"},
        {"levels\\\\map_new.txt", "levels/map_new.txt"},
        {"\xD2\xC5\xCA\xD1\xD2\xD3\xD0\xDB\\A.BMP",  // "ТЕКСТУРЫ\A.BMP" in Windows-1251
         "\xD1\x82\xD0\xB5\xD0\xBA\xD1\x81\xD1\x82\xD1\x83\xD1\x80\xD1\x8B/a.bmp"},
        {"missing\\New.txt", "missing/New.txt"},
        {"Levels\\NewLog.txt", "levels/NewLog.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.written);
        EXPECT_EQ(win32::ResolvePath(c.written), c.resolved);
    }
}

TEST(GetFileAttributes, TellsFilesFoldersAndMissingNamesApart) {
    TempFolder dir(true);
    dir.Write("Textures/Stones.BMP", "x");
    // A file reports FILE_ATTRIBUTE_NORMAL whatever case its name is written in, and a folder
    // reports FILE_ATTRIBUTE_DIRECTORY.
    EXPECT_EQ(GetFileAttributesA("textures\\stones.bmp"), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(GetFileAttributesA("TEXTURES"), FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(GetFileAttributesA("textures\\gone.bmp"), INVALID_FILE_ATTRIBUTES);
    // Empty and null names fail the same way a missing file does.
    EXPECT_EQ(GetFileAttributesA(""), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetFileAttributesA(nullptr), INVALID_FILE_ATTRIBUTES);
}

// Windows matches names without regard to case for every letter of the
// code page, not only the Russian alphabet.
TEST(ResolvePath, FoldsEveryCyrillicLetterOfTheCodePage) {
    TempFolder dir(true);
    struct Case {
        const char* letter;
        const char* onDisk;   // UTF-8
        const char* written;  // Windows-1251, the other case
    };
    // Each name is written in the opposite case from the disk, so a match proves case folding, not
    // byte equality.
    const Case cases[] = {
        {"Zhe (Russian)", "\xD0\x96.bmp", "\xE6.bmp"},
        {"Yo (Russian)", "\xD0\x81.bmp", "\xB8.bmp"},
        {"Ghe with upturn", "\xD2\x90.bmp", "\xB4.bmp"},
        {"Yi", "\xD0\x87.bmp", "\xBF.bmp"},
        {"Ukrainian Ie", "\xD0\x84.bmp", "\xBA.bmp"},
        {"Byelorussian-Ukrainian I", "\xD0\x86.bmp", "\xB3.bmp"},
        {"Short U", "\xD0\x8E.bmp", "\xA2.bmp"},
        {"Dje", "\xD0\x82.bmp", "\x90.bmp"},
        {"Dzhe", "\xD0\x8F.bmp", "\x9F.bmp"},
        {"small je on disk", "\xD1\x98.bmp", "\xA3.bmp"},
    };
    // All files exist before any lookup, so each name must pick out its own letter from among the
    // others.
    for (const Case& c : cases) dir.Write(c.onDisk, "x");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.letter);
        EXPECT_EQ(win32::ResolvePath(c.written), c.onDisk);
    }
}

TEST(ResolvePath, AbsoluteFoldersStayAbsolute) {
    TempFolder dir;
    dir.Write("Sub/File.TXT", "x");
    // The folder part of an absolute name also takes the disk's case, and the leading slash is
    // kept.
    std::string windowsName = dir.path() + "\\sub\\file.txt";
    EXPECT_EQ(win32::ResolvePath(windowsName.c_str()), dir.path() + "/Sub/File.TXT");
    EXPECT_EQ(win32::ResolvePath("/"), "/");
    // Empty and null input give an empty string instead of failing.
    EXPECT_EQ(win32::ResolvePath(""), "");
    EXPECT_EQ(win32::ResolvePath(nullptr), "");
}

}  // namespace
