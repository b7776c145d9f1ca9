// A plain-text log: a three-line header on Open, then one time-stamped line
// per Write. The file is opened and closed for every line, so each line is on
// disk when Write returns and other programs can read the log as it grows.
#pragma once

#include <cstddef>

class Main_Log_Writer {
public:
    static constexpr std::size_t kTextSize = 1024;
    // Folder + "\" + name always fits, so no log is lost to a deep folder.
    static constexpr std::size_t kPathSize = 2 * kTextSize;

    explicit Main_Log_Writer(const char* name);
    virtual ~Main_Log_Writer();

    bool SetDirectory(const char* folder);
    bool Open();
    bool Write(const char* message);
    bool MakeDateStamp();
    bool MakeTimeStamp();

    // True once a line could not be written (the reason went to stderr).
    bool Failed() const { return failed_; }

    char dateStamp[kTextSize];
    char timeStamp[kTextSize];
    char directory[kTextSize];
    char fileName[kTextSize];
    char fullPath[kPathSize];

private:
    // A log that cannot be written is said once on stderr, so the lines are
    // not lost in silence; later failures of the same log stay quiet.
    void ReportFailure(int error);

    bool failed_ = false;
};
