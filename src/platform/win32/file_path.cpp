#include "platform/win32/file_path.h"

#include "platform/win32/cp1251.h"

#include <dirent.h>
#include <sys/stat.h>

#include <vector>

namespace win32 {
namespace {

bool Exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// Case folding of Windows-1251 bytes: ASCII letters and the Cyrillic block.
unsigned char FoldCp1251(unsigned char c) {
    if (c >= 'a' && c <= 'z') return static_cast<unsigned char>(c - 'a' + 'A');
    if (c >= 0xE0) return static_cast<unsigned char>(c - 0x20);
    if (c == 0xB8) return 0xA8;  // ё
    return c;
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
