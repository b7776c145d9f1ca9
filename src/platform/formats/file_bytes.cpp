#include "platform/formats/file_bytes.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace formats {

bool ReadFileBytes(const std::string& path, std::vector<std::uint8_t>& out, std::string& error) {
    out.clear();
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        error = std::strerror(errno);
        return false;
    }
    struct stat info;
    if (fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode)) {
        std::fclose(file);
        error = "not a regular file";
        return false;
    }
    if (static_cast<std::uint64_t>(info.st_size) > kMaxFileBytes) {
        std::fclose(file);
        error = "file too large";
        return false;
    }
    out.resize(static_cast<std::size_t>(info.st_size));
    const std::size_t got = out.empty() ? 0 : std::fread(out.data(), 1, out.size(), file);
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed || got != out.size()) {
        out.clear();
        error = "read error";
        return false;
    }
    return true;
}

}  // namespace formats
