// Third-party files kept under tests/data. A fixture that is missing fails the
// test that asked for it, naming the file, instead of handing the test an
// empty buffer to index into.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

// The path of a file or folder under tests/data, as given: for names a test
// expects to be missing or spells the Windows way.
std::string TestDataName(const std::string& relative);

// The path of a file or folder under tests/data that must exist; throws
// std::runtime_error naming it otherwise (GoogleTest reports it as a failure).
std::string TestDataPath(const std::string& relative);

// The bytes of a file under tests/data; throws like TestDataPath when the file
// is missing or cannot be read.
std::vector<std::uint8_t> TestDataBytes(const std::string& relative);

}  // namespace testing_support
