/*
 * Checks Main_Log_Writer against a test host whose clock is set by hand and against temporary
 * folders. Open empties the named file in the set directory and writes a three-line header stamped
 * with the time of the Open. Each Write then appends one line stamped with the time of that Write
 * and ending in CR LF. Write fails before a successful Open, and a file that cannot be written is
 * reported on stderr once and leaves Failed() true. Names, directories and lines are cut to 1023
 * characters.
 */
#include "log/main_log_writer.h"

#include "platform/win32/test_host.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using testing_support::TempFolder;

// The header rules, built independently of the writer.
const std::string kFirstLine = "[Vantrelkor]" + std::string(33, '/') + "[\xD4\xE0\xE9\xEB \xEB\xEE\xE3\xE0]" +
                               std::string(37, '/') + "\r\n";
const std::string kOpened = "\xCB\xEE\xE3 \xEE\xF2\xEA\xF0\xFB\xF2: ";  // "Лог открыт: "
const std::string kThirdLine = std::string(90, '/') + "\r\n";

class LogWriter : public ::testing::Test {
protected:
    void SetUp() override {
        host.Install();
        // The fields run year, month, day of week, day, hour, minute, second and millisecond, so a
        // stamp taken now reads 9:7:3:45.
        host.utc = SYSTEMTIME{2008, 3, 3, 5, 9, 7, 3, 45};
    }
    win32::TestHost host;
    TempFolder dir;
};

TEST_F(LogWriter, HeaderAndLinesAreByteExact) {
    Main_Log_Writer log("StartupLog.txt");
    log.SetDirectory(dir.path().c_str());
    ASSERT_TRUE(log.Open());
    // Moving the clock after Open shows the split: the header keeps the Open time, while both
    // lines carry 0:0:0:5, and even the empty message gets its stamp and CR LF.
    host.utc = SYSTEMTIME{2026, 12, 6, 12, 0, 0, 0, 5};
    ASSERT_TRUE(log.Write("\xE3\xEE\xF2\xEE\xE2\xEE"));
    ASSERT_TRUE(log.Write(""));
    EXPECT_EQ(dir.Read("StartupLog.txt"), kFirstLine + kOpened + "|DATE=5-3-2008| |TIME=9:7:3:45| (GMT+0)\r\n" +
                                              kThirdLine + " |0:0:0:5| \xE3\xEE\xF2\xEE\xE2\xEE\r\n" +
                                              " |0:0:0:5| \r\n");
    // fullPath joins the directory and the name with a backslash, even on this host.
    EXPECT_EQ(std::string(log.fullPath), dir.path() + "\\StartupLog.txt");
}

TEST_F(LogWriter, OpenEmptiesAnEarlierLog) {
    dir.Write("GraphicLog.txt", "a line of the earlier run\r\n");
    Main_Log_Writer log("GraphicLog.txt");
    log.SetDirectory(dir.path().c_str());
    ASSERT_TRUE(log.Open());
    EXPECT_EQ(dir.Read("GraphicLog.txt").find("earlier"), std::string::npos);
}

TEST_F(LogWriter, WriteBeforeOpenOrAfterAFailedOpenWritesNothing) {
    Main_Log_Writer log("StartupLog.txt");
    EXPECT_FALSE(log.Write("lost"));
    log.SetDirectory((dir.path() + "/no/such/folder").c_str());
    EXPECT_FALSE(log.Open());
    EXPECT_FALSE(log.Write("lost"));
    EXPECT_FALSE(dir.Exists("StartupLog.txt"));
}

TEST_F(LogWriter, ALogDeletedAfterOpenComesBackWithoutAHeader) {
    Main_Log_Writer log("StartupLog.txt");
    log.SetDirectory(dir.path().c_str());
    ASSERT_TRUE(log.Open());
    // The file is deleted behind the open writer; the expected content shows the next Write puts
    // back only its own line, with no header.
    std::remove((dir / "StartupLog.txt").c_str());
    ASSERT_TRUE(log.Write("x"));
    EXPECT_EQ(dir.Read("StartupLog.txt"), " |9:7:3:45| x\r\n");
}

TEST_F(LogWriter, ALogThatCannotBeWrittenIsSaidOnceOnStderr) {
    // Each case makes StartupLog.txt unwritable in its own way.
    struct Case {
        const char* name;
        void (*make)(const std::string& path);
        const char* reason;
    };
    // Writing through a link to /dev/full fails with ENOSPC, and a folder at the log's path makes
    // opening it fail with EISDIR; each reason is the system's message for that error.
    const Case cases[] = {
        {"a full disk", [](const std::string& p) { ASSERT_EQ(symlink("/dev/full", p.c_str()), 0); },
         "No space left on device"},
        {"a folder in its place", [](const std::string& p) { ASSERT_EQ(mkdir(p.c_str(), 0700), 0); }, "Is a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        c.make(folder / "StartupLog.txt");
        Main_Log_Writer log("StartupLog.txt");
        log.SetDirectory(folder.path().c_str());
        testing::internal::CaptureStderr();
        EXPECT_FALSE(log.Open());
        EXPECT_FALSE(log.Write("first"));
        EXPECT_FALSE(log.Write("second"));
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(log.Failed());
        // Three failing calls still produce exactly one line, naming the file, the folder and the
        // reason.
        EXPECT_EQ(said, "StartupLog.txt cannot be written in " + folder.path() + ": " + c.reason +
                            "; its lines are lost.\n");
    }
}

TEST_F(LogWriter, AWorkingLogSaysNothing) {
    Main_Log_Writer log("StartupLog.txt");
    log.SetDirectory(dir.path().c_str());
    testing::internal::CaptureStderr();
    EXPECT_TRUE(log.Open());
    EXPECT_TRUE(log.Write("x"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(log.Failed());
}

TEST_F(LogWriter, EmptyNameMeansDefaultLog) {
    Main_Log_Writer log("");
    EXPECT_STREQ(log.fileName, "DefaultLog.txt");
    // An empty directory is refused with false.
    EXPECT_FALSE(log.SetDirectory(""));
    EXPECT_TRUE(log.SetDirectory(dir.path().c_str()));
    ASSERT_TRUE(log.Open());
    EXPECT_TRUE(dir.Exists("DefaultLog.txt"));
}

TEST_F(LogWriter, OverlongTextsAreCutNeverOverflow) {
    const std::string longName(3000, 'n');
    Main_Log_Writer log(longName.c_str());
    // The 3000-character name is cut to 1023 characters, leaving room for the terminator in a
    // 1024-byte buffer, and the 5000-character directory is cut the same way.
    EXPECT_EQ(std::string(log.fileName).size(), 1023u);
    log.SetDirectory(std::string(5000, 'd').c_str());
    EXPECT_EQ(std::string(log.directory).size(), 1023u);

    Main_Log_Writer ok("long.txt");
    ok.SetDirectory(dir.path().c_str());
    ASSERT_TRUE(ok.Open());
    ASSERT_TRUE(ok.Write(std::string(4000, 'm').c_str()));
    const std::string content = dir.Read("long.txt");
    const std::string lastLine = content.substr(content.rfind(" |9:7:3:45| "));
    // The stamp " |9:7:3:45| " takes 12 of the 1023 characters, so 1011 of the 4000 'm's survive.
    EXPECT_EQ(lastLine.size(), 1023u + 2u);  // the prefix and the message share 1023 characters, then CR LF
}

}  // namespace
