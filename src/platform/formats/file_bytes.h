// Whole-file reads for the loaders, which all parse from memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/formats/large_memory.h"

namespace formats {

// Files larger than this are refused instead of read: no asset the viewer
// draws comes near it, and a bad path (a device, a huge log) must not exhaust memory.
constexpr std::size_t kMaxFileBytes = std::size_t(1) << 30;

// Reads the file at `path` (a host path, already resolved) into `out`.
// False with a reason in `error` when it cannot be opened, read, or is too large.
bool ReadFileBytes(const std::string& path, std::vector<std::uint8_t>& out, std::string& error);

// Bytes that are written before they are read, for as long as a file is
// parsed: a large file read into one is not cleared first.
using ByteBuffer = ScratchVector<std::uint8_t>;
bool ReadFileBytes(const std::string& path, ByteBuffer& out, std::string& error);

// What tells one version of a file from another without reading it.
struct FileStamp {
    std::uint64_t size = 0;
    std::int64_t modifiedNs = 0;  // modification time, nanoseconds since the epoch
    bool operator==(const FileStamp& o) const { return size == o.size && modifiedNs == o.modifiedNs; }
};

// False when `path` is not a regular file that can be examined.
bool StampOf(const std::string& path, FileStamp& stamp);

}  // namespace formats
