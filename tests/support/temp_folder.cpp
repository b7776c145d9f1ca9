/*
 * TempFolder makes a fresh, uniquely named folder under the system temp directory and can also
 * make it the working folder. Its destructor returns to the previous working folder and deletes
 * the whole tree. Write, Read and Exists take paths relative to the folder, and ReadFileBytes
 * gives the whole content of a file.
 */
#include "support/temp_folder.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace testing_support {

TempFolder::TempFolder(bool enter) {
    // mkdtemp replaces the trailing XXXXXX in place, which is why the pattern lives in a writable
    // std::string rather than a literal.
    std::string pattern = (std::filesystem::temp_directory_path() / "viewer-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
    if (enter) {
        // previous_ is set only when entering, so the destructor uses its emptiness to decide
        // whether to switch folders back.
        previous_ = std::filesystem::current_path().string();
        std::filesystem::current_path(path_);
    }
}

TempFolder::~TempFolder() {
    // The error_code overloads keep the destructor from throwing. The working folder is restored
    // before the tree is removed, so the process is not inside the folder it deletes.
    std::error_code ec;
    if (!previous_.empty()) std::filesystem::current_path(previous_, ec);
    std::filesystem::remove_all(path_, ec);
}

void TempFolder::Write(const std::string& relative, const std::string& bytes) const {
    const std::filesystem::path p = std::filesystem::path(path_) / relative;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary);
    out << bytes;
}

std::string TempFolder::Read(const std::string& relative) const { return ReadFileBytes(path_ + "/" + relative); }

bool TempFolder::Exists(const std::string& relative) const {
    return std::filesystem::exists(std::filesystem::path(path_) / relative);
}

// If the file cannot be opened, nothing is inserted and the result is an empty string.
std::string ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace testing_support
