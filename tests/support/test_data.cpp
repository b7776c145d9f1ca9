/*
 * Builds paths under the compile-time VIEWER_TESTDATA_DIR. TestDataName only joins the parts,
 * TestDataPath additionally requires the entry to exist, and TestDataBytes reads a file whole.
 * Both checked forms throw std::runtime_error carrying the path and, where errno applies, its
 * message.
 */
#include "support/test_data.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <sys/stat.h>

namespace testing_support {

std::string TestDataName(const std::string& relative) { return std::string(VIEWER_TESTDATA_DIR) + "/" + relative; }

std::string TestDataPath(const std::string& relative) {
    const std::string path = TestDataName(relative);
    struct stat info;
    // stat accepts files and folders alike; only absence or an inaccessible path throws.
    if (stat(path.c_str(), &info) != 0)
        throw std::runtime_error("test data missing: " + path + ": " + std::strerror(errno));
    return path;
}

std::vector<std::uint8_t> TestDataBytes(const std::string& relative) {
    const std::string path = TestDataPath(relative);
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) throw std::runtime_error("test data unreadable: " + path + ": " + std::strerror(errno));
    std::vector<std::uint8_t> bytes;
    // Reads in 64 KiB chunks. The loop stops on end of file and on a read error alike, so the two
    // are told apart afterwards.
    std::uint8_t chunk[65536];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
    // The error flag is read before fclose, because a closed stream can no longer be queried.
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) throw std::runtime_error("test data unreadable: " + path);
    return bytes;
}

}  // namespace testing_support
