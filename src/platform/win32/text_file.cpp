/*
 * Opens files with POSIX open and fdopen, always in binary stdio mode, and does the Windows
 * text-mode conversions itself in TextGets and TextPuts. A TextFile holds the stream, the text
 * flag, a Ctrl-Z flag that stays set, and a countdown of bytes that a read-only file may still
 * give. TextGets lowers the countdown for each byte it consumes and stops at zero. TextOpen wraps
 * the opening and reports each call that has a path and a mode to the optional observer, keeping
 * errno as the open left it.
 */
#include "platform/win32/text_file.h"

#include "platform/win32/file_path.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace win32 {

struct TextFile {
    std::FILE* stream;
    // This is true unless the mode contained 'b'.
    bool text;
    // Once set, nothing clears it, so every later TextGets on this file returns null.
    bool sawCtrlZ;
    // Bytes a read-only file may still give: its size when it was opened.
    // A file that grows while it is read (or claims no end) is read no further.
    std::uint64_t readable;
};

namespace {

// Maps the cleaned mode to open flags by its first letter, and a '+' anywhere makes it read-write;
// any other first letter gives -1, for example mode "t", which becomes "b".
int OpenFlags(const std::string& stdioMode) {
    const bool plus = stdioMode.find('+') != std::string::npos;
    switch (stdioMode[0]) {
        case 'r': return plus ? O_RDWR : O_RDONLY;
        case 'w': return (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC;
        case 'a': return (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND;
        default: return -1;
    }
}

// A single observer and context are shared by every TextOpen.
TextOpenObserver g_observer = nullptr;
void* g_observerContext = nullptr;

TextFile* Open(const char* windowsPath, const char* mode);

}  // namespace

void SetTextOpenObserver(TextOpenObserver observer, void* context) {
    g_observer = observer;
    g_observerContext = context;
}

TextFile* TextOpen(const char* windowsPath, const char* mode) {
    TextFile* file = Open(windowsPath, mode);
    if (g_observer && windowsPath && mode) {
        // errno is saved because the observer's own calls may overwrite it.
        const int error = errno;
        g_observer(windowsPath, mode, file != nullptr, g_observerContext);
        errno = error;
    }
    return file;
}

namespace {

TextFile* Open(const char* windowsPath, const char* mode) {
    if (!windowsPath || !mode || !*mode) return nullptr;
    std::string stdioMode;
    bool text = true;
    for (const char* m = mode; *m; ++m) {
        if (*m == 't') continue;
        if (*m == 'b') text = false;
        stdioMode += *m;
    }
    // Forcing binary mode stops stdio from converting anything, so only the conversions in this
    // file apply.
    if (stdioMode.find('b') == std::string::npos) stdioMode += 'b';  // conversions are ours
    const int flags = OpenFlags(stdioMode);
    if (flags < 0) {
        errno = EINVAL;
        return nullptr;
    }
    const std::string path = ResolvePath(windowsPath);
    // Non-blocking, so a pipe with nobody at its other end fails at once
    // instead of holding start-up in open().
    const int fd = open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) return nullptr;
    struct stat info;
    if (fstat(fd, &info) != 0) {
        const int error = errno;
        close(fd);
        errno = error;
        return nullptr;
    }
    // Only regular files are read: a device such as /dev/zero never ends.
    // Nothing goes to a pipe either, whose reader may stop and hold a write.
    const bool reading = stdioMode[0] == 'r' && stdioMode.find('+') == std::string::npos;
    if ((reading && !S_ISREG(info.st_mode)) || S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode)) {
        close(fd);
        // Directories get EISDIR; every other rejected kind of file gets EINVAL.
        errno = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
        return nullptr;
    }
    // Non-blocking mode was needed only for open(), so later reads and writes block as usual.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    std::FILE* stream = fdopen(fd, stdioMode.c_str());
    if (!stream) {
        const int error = errno;
        close(fd);
        errno = error;
        return nullptr;
    }
    // Files opened for writing get UINT64_MAX, so their countdown never limits reading.
    const std::uint64_t readable = reading ? static_cast<std::uint64_t>(info.st_size) : UINT64_MAX;
    return new TextFile{stream, text, false, readable};
}

}  // namespace

char* TextGets(char* buffer, int limit, TextFile* file) {
    if (!buffer || !file || limit <= 0) return nullptr;
    if (limit == 1) {
        buffer[0] = '\0';
        return buffer;
    }
    int n = 0;
    while (n < limit - 1) {
        // The limit is checked before fgetc, so no byte beyond the recorded size is consumed.
        if (file->sawCtrlZ || file->readable == 0) break;
        int c = std::fgetc(file->stream);
        if (c == EOF) break;
        --file->readable;
        if (file->text) {
            if (c == 0x1A) {  // Ctrl-Z ends a text file
                file->sawCtrlZ = true;
                break;
            }
            // The next byte is looked at only while the countdown allows it, so a CR that is the
            // last allowed byte stays a CR; for example, "a\r\nb" reads as "a\n".
            if (c == '\r' && file->readable > 0) {
                const int next = std::fgetc(file->stream);
                if (next == '\n') {
                    c = '\n';
                    --file->readable;
                } else if (next != EOF) {
                    // A byte other than LF is pushed back unconsumed, so the countdown is not
                    // lowered for it.
                    std::ungetc(next, file->stream);
                }
            }
        }
        buffer[n++] = static_cast<char>(c);
        if (c == '\n') break;
    }
    // Null comes only when nothing was stored; after a Ctrl-Z, the bytes before it are returned
    // first and the next call gives null.
    if (n == 0) return nullptr;
    buffer[n] = '\0';
    return buffer;
}

int TextPuts(const char* text, TextFile* file) {
    if (!text || !file) return -1;
    // Binary files are written unchanged.
    if (!file->text) return std::fputs(text, file->stream) < 0 ? -1 : 0;
    for (const char* p = text; *p; ++p) {
        // A CR goes out before each LF; on a failure, -1 is returned after part of the text may
        // already have been written.
        if (*p == '\n' && std::fputc('\r', file->stream) == EOF) return -1;
        if (std::fputc(static_cast<unsigned char>(*p), file->stream) == EOF) return -1;
    }
    return 0;
}

int TextClose(TextFile* file) {
    if (!file) return 0;
    const int result = std::fclose(file->stream);
    // The TextFile is freed even when fclose fails, so the pointer is dead after any call.
    delete file;
    return result == 0 ? 0 : -1;
}

}  // namespace win32
