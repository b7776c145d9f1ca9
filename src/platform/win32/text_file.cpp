#include "platform/win32/text_file.h"

#include "platform/win32/file_path.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace win32 {

struct TextFile {
    std::FILE* stream;
    bool text;
    bool sawCtrlZ;
};

TextFile* TextOpen(const char* windowsPath, const char* mode) {
    if (!windowsPath || !mode || !*mode) return nullptr;
    std::string stdioMode;
    bool text = true;
    for (const char* m = mode; *m; ++m) {
        if (*m == 't') continue;
        if (*m == 'b') text = false;
        stdioMode += *m;
    }
    if (stdioMode.find('b') == std::string::npos) stdioMode += 'b';  // conversions are ours
    const std::string path = ResolvePath(windowsPath);
    std::FILE* stream = std::fopen(path.c_str(), stdioMode.c_str());
    if (!stream) return nullptr;
    return new TextFile{stream, text, false};
}

char* TextGets(char* buffer, int limit, TextFile* file) {
    if (!buffer || !file || limit <= 0) return nullptr;
    if (limit == 1) {
        buffer[0] = '\0';
        return buffer;
    }
    int n = 0;
    while (n < limit - 1) {
        if (file->sawCtrlZ) break;
        int c = std::fgetc(file->stream);
        if (c == EOF) break;
        if (file->text) {
            if (c == 0x1A) {  // Ctrl-Z ends a text file
                file->sawCtrlZ = true;
                break;
            }
            if (c == '\r') {
                const int next = std::fgetc(file->stream);
                if (next == '\n') {
                    c = '\n';
                } else if (next != EOF) {
                    std::ungetc(next, file->stream);
                }
            }
        }
        buffer[n++] = static_cast<char>(c);
        if (c == '\n') break;
    }
    if (n == 0) return nullptr;
    buffer[n] = '\0';
    return buffer;
}

int TextPuts(const char* text, TextFile* file) {
    if (!text || !file) return -1;
    if (!file->text) return std::fputs(text, file->stream) < 0 ? -1 : 0;
    for (const char* p = text; *p; ++p) {
        if (*p == '\n' && std::fputc('\r', file->stream) == EOF) return -1;
        if (std::fputc(static_cast<unsigned char>(*p), file->stream) == EOF) return -1;
    }
    return 0;
}

void TextClose(TextFile* file) {
    if (!file) return;
    std::fclose(file->stream);
    delete file;
}

}  // namespace win32
