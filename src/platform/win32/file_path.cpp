#include "platform/win32/file_path.h"

#include "platform/win32/cp1251.h"
#include "platform/win32/win32.h"

#include <dirent.h>
#include <sys/stat.h>

#include <vector>

namespace win32 {
namespace {

bool Exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// Case folding of Windows-1251 bytes as Windows folds names, through
// Unicode: ASCII letters and every Cyrillic letter of the code page, the
// Ukrainian, Belarusian and Serbian ones (і, ї, є, ґ, ў, ђ, џ, ...) included.
char32_t FoldCp1251(unsigned char c) {
    const char32_t u = Cp1251ToUnicode(c);
    if (u >= 'a' && u <= 'z') return u - 0x20;
    if (u >= 0x0430 && u <= 0x044F) return u - 0x20;  // а..я
    if (u >= 0x0450 && u <= 0x045F) return u - 0x50;  // ё, ђ, ѓ, є, ѕ, і, ї, ј, љ, њ, ћ, ќ, ў, џ
    if (u == 0x0491) return 0x0490;                    // ґ
    return u;
}

bool SameNameIgnoringCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (FoldCp1251(static_cast<unsigned char>(a[i])) != FoldCp1251(static_cast<unsigned char>(b[i]))) return false;
    }
    return true;
}

bool HasHighBytes(const std::string& s) {
    for (unsigned char c : s) {
        if (c >= 0x80) return true;
    }
    return false;
}

std::string Join(const std::string& dir, const std::string& name) {
    if (dir.empty()) return name;
    return dir.back() == '/' ? dir + name : dir + "/" + name;
}

// The entry of folder `dir` ("" is the working folder) that Windows would open
// for `component`, or "" when there is none.
std::string FindEntry(const std::string& dir, const std::string& component) {
    if (Exists(Join(dir, component))) return component;
    if (HasHighBytes(component)) {
        const std::string utf8 = Cp1251ToUtf8(component.c_str());
        if (Exists(Join(dir, utf8))) return utf8;
    }
    DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return std::string();
    std::string found;
    while (const dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (SameNameIgnoringCase(name, component) ||
            (HasHighBytes(name) && SameNameIgnoringCase(Utf8ToCp1251(name), component))) {
            found = name;
            break;
        }
    }
    ::closedir(d);
    return found;
}

std::string TrimComponent(std::string c) {
    if (c == "." || c == "..") return c;
    while (!c.empty() && (c.back() == ' ' || c.back() == '.')) c.pop_back();
    return c;
}

}  // namespace

std::string ResolvePath(const char* windowsPath) {
    if (!windowsPath) return std::string();
    std::string path = windowsPath;
    for (char& c : path) {
        if (c == '\\') c = '/';
    }
    const bool absolute = !path.empty() && path[0] == '/';

    std::vector<std::string> components;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        std::string c = TrimComponent(path.substr(start, end - start));
        if (!c.empty()) components.push_back(c);
        start = end + 1;
    }

    std::string resolved = absolute ? "/" : "";
    bool onDisk = true;
    for (const std::string& component : components) {
        std::string name = component;
        if (onDisk) {
            const std::string entry = FindEntry(resolved, component);
            if (entry.empty()) {
                onDisk = false;
            } else {
                name = entry;
            }
        }
        resolved = Join(resolved, name);
    }
    if (resolved.empty() && !path.empty()) resolved = ".";
    return resolved;
}

}  // namespace win32

DWORD GetFileAttributesA(LPCSTR fileName) {
    if (!fileName || !fileName[0]) return INVALID_FILE_ATTRIBUTES;
    struct stat st;
    if (::stat(win32::ResolvePath(fileName).c_str(), &st) != 0) return INVALID_FILE_ATTRIBUTES;
    return S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
}
