#include "platform/win32/file_path.h"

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

TEST(ResolvePath, AbsoluteFoldersStayAbsolute) {
    TempFolder dir;
    dir.Write("Sub/File.TXT", "x");
    std::string windowsName = dir.path() + "\\sub\\file.txt";
    EXPECT_EQ(win32::ResolvePath(windowsName.c_str()), dir.path() + "/Sub/File.TXT");
    EXPECT_EQ(win32::ResolvePath("/"), "/");
    EXPECT_EQ(win32::ResolvePath(""), "");
    EXPECT_EQ(win32::ResolvePath(nullptr), "");
}

}  // namespace
