/*
 * Builds each log line in fixed character buffers and writes it through the win32 text-file calls.
 * Open writes the three-line header, truncating any earlier file, and only on success stores the
 * full path. Write then reopens that path in append mode for each line, so a log whose Open failed
 * drops every later line.
 */
#include "log/main_log_writer.h"

#include "platform/win32/cp1251.h"
#include "platform/win32/text_file.h"
#include "platform/win32/win32.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// Converted to code page 1251 in a constant expression; the size of its bytes helps size the
// header buffer in Open.
constexpr auto kOpenedLabel = win32::Cp1251("Лог открыт: ");
constexpr auto kTitleRule = win32::Cp1251(
    "[Vantrelkor]/////////////////////////////////[Файл лога]/////////////////////////////////////\n");
constexpr char kSlashRule[] =
    "//////////////////////////////////////////////////////////////////////////////////////////\n";
static_assert(sizeof(kSlashRule) == 92, "the third header line holds 90 slashes");

}  // namespace

Main_Log_Writer::Main_Log_Writer(const char* name) : dateStamp{}, timeStamp{}, directory{}, fileName{}, fullPath{} {
    // A null or empty name falls back to DefaultLog.txt, and StringCchCopyA truncates a longer
    // name to 1023 characters.
    StringCchCopyA(fileName, sizeof fileName, name && name[0] != '\0' ? name : "DefaultLog.txt");
}

Main_Log_Writer::~Main_Log_Writer() = default;

bool Main_Log_Writer::SetDirectory(const char* folder) {
    // A null folder is stored as empty text, and the result only tells whether any folder text is
    // now held.
    StringCchCopyA(directory, sizeof directory, folder ? folder : "");
    return directory[0] != '\0';
}

bool Main_Log_Writer::MakeDateStamp() {
    SYSTEMTIME t;
    GetSystemTime(&t);
    // Fields are unpadded and in day-month-year order, in UTC as GetSystemTime reports.
    std::snprintf(dateStamp, sizeof dateStamp, "|DATE=%u-%u-%u| |TIME=%u:%u:%u:%u| (GMT+0)", t.wDay, t.wMonth,
                  t.wYear, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds);
    return true;
}

bool Main_Log_Writer::MakeTimeStamp() {
    SYSTEMTIME t;
    GetSystemTime(&t);
    std::snprintf(timeStamp, sizeof timeStamp, " |%u:%u:%u:%u| ", t.wHour, t.wMinute, t.wSecond, t.wMilliseconds);
    return true;
}

bool Main_Log_Writer::Open() {
    // A single backslash, whatever the folder ends with, as the path was always built.
    char path[kPathSize];
    std::snprintf(path, sizeof path, "%s\\%s", directory, fileName);
    MakeDateStamp();
    char header[kTextSize + sizeof kOpenedLabel.bytes];
    std::snprintf(header, sizeof header, "%s%s\n", kOpenedLabel.c_str(), dateStamp);

    // "w+t" truncates any earlier log of the same name, so each Open starts a fresh file.
    win32::TextFile* file = win32::TextOpen(path, "w+t");
    if (!file) {
        ReportFailure(errno);
        return false;
    }
    // Each put runs before the && test, so every header line is still tried after one fails, and
    // written stays false once any put fails.
    bool written = win32::TextPuts(kTitleRule.c_str(), file) >= 0;
    written = win32::TextPuts(header, file) >= 0 && written;
    written = win32::TextPuts(kSlashRule, file) >= 0 && written;
    // errno is saved before the close, which may change it: the saved value reports a failed put,
    // and a fresh errno reports a failed close.
    const int error = errno;
    if (win32::TextClose(file) != 0 || !written) {
        ReportFailure(written ? errno : error);
        return false;
    }
    // Set only once the header is on disk; while fullPath is empty, Write refuses every line.
    StringCchCopyA(fullPath, sizeof fullPath, path);
    return true;
}

bool Main_Log_Writer::Write(const char* message) {
    MakeTimeStamp();
    // The time prefix and the message share 1023 characters; a longer message is cut.
    char line[kTextSize];
    // A null message logs just the time stamp.
    std::snprintf(line, sizeof line, "%s%s", timeStamp, message ? message : "");
    // This early return is taken before any file is opened and makes no stderr report.
    if (fullPath[0] == '\0') return false;
    win32::TextFile* file = win32::TextOpen(fullPath, "a+");
    if (!file) {
        ReportFailure(errno);
        return false;
    }
    bool written = win32::TextPuts(line, file) >= 0;
    written = win32::TextPuts("\n", file) >= 0 && written;
    const int error = errno;
    if (win32::TextClose(file) != 0 || !written) {
        ReportFailure(written ? errno : error);
        return false;
    }
    return true;
}

void Main_Log_Writer::ReportFailure(int error) {
    if (failed_) return;
    failed_ = true;
    std::fprintf(stderr, "%s cannot be written in %s: %s; its lines are lost.\n", fileName,
                 directory[0] != '\0' ? directory : "the working folder", std::strerror(error));
}
