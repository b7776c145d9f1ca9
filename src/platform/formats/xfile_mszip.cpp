// MSZIP as .x files use it: a 32-bit unpacked size (counting the 16-byte file
// header), then blocks of { 16-bit unpacked size, 16-bit packed size, "CK",
// raw deflate }. Each block is its own deflate stream, but may refer back
// into the previous 32 KiB of output, so that output is its dictionary.
#include "platform/formats/xfile_tree.h"

#include <zlib.h>

#include <cstdio>
#include <cstring>

namespace xfile {
namespace {

constexpr std::size_t kBlockMax = 32768;
constexpr std::size_t kHeaderBytes = 16;

std::uint16_t Word(const std::uint8_t* p) { return std::uint16_t(p[0] | (p[1] << 8)); }
std::uint32_t Dword(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
           (std::uint32_t(p[3]) << 24);
}

std::string At(const char* what, std::size_t offset) {
    char text[160];
    std::snprintf(text, sizeof text, "offset 0x%zx: %s", offset + kHeaderBytes, what);
    return text;
}

struct Inflater {
    z_stream stream{};
    bool ready = false;
    Inflater() { ready = inflateInit2(&stream, -MAX_WBITS) == Z_OK; }
    ~Inflater() {
        if (ready) inflateEnd(&stream);
    }
};

}  // namespace

bool InflateMszip(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& out,
                  std::string& error) {
    out.clear();
    if (size < 4) {
        error = At("compressed file ends before its size", 0);
        return false;
    }
    const std::uint32_t total = Dword(data);
    if (total < kHeaderBytes || total - kHeaderBytes > kMaxInflatedBytes) {
        error = At("compressed file claims an impossible unpacked size", 0);
        return false;
    }
    const std::size_t expected = total - kHeaderBytes;
    Inflater inflater;
    if (!inflater.ready) {
        error = "zlib could not start";
        return false;
    }
    z_stream& s = inflater.stream;
    std::size_t pos = 4;
    while (pos < size && out.size() < expected) {
        if (size - pos < 6) {
            error = At("truncated compressed block header", pos);
            return false;
        }
        const std::size_t unpacked = Word(data + pos);
        const std::size_t packed = Word(data + pos + 2);
        if (unpacked == 0 || unpacked > kBlockMax || out.size() + unpacked > expected) {
            error = At("compressed block with an impossible unpacked size", pos);
            return false;
        }
        if (packed < 2 || packed > size - pos - 4) {
            error = At("truncated compressed block", pos);
            return false;
        }
        if (data[pos + 4] != 'C' || data[pos + 5] != 'K') {
            error = At("compressed block without its CK signature", pos);
            return false;
        }
        if (inflateReset(&s) != Z_OK) {
            error = At("zlib reset failed", pos);
            return false;
        }
        if (!out.empty()) {
            const std::size_t dict = out.size() < kBlockMax ? out.size() : kBlockMax;
            if (inflateSetDictionary(&s, out.data() + out.size() - dict, uInt(dict)) != Z_OK) {
                error = At("zlib refused the dictionary", pos);
                return false;
            }
        }
        const std::size_t start = out.size();
        out.resize(start + unpacked);
        s.next_in = const_cast<Bytef*>(data + pos + 6);
        s.avail_in = uInt(packed - 2);
        s.next_out = out.data() + start;
        s.avail_out = uInt(unpacked);
        const int ret = inflate(&s, Z_FINISH);
        if ((ret != Z_STREAM_END && ret != Z_OK && ret != Z_BUF_ERROR) || s.avail_out != 0) {
            out.clear();
            error = At(ret == Z_DATA_ERROR ? "corrupt compressed data"
                                           : "compressed block unpacks to less than it claims",
                       pos);
            return false;
        }
        pos += 4 + packed;
    }
    if (out.size() != expected) {
        error = At("compressed file ends before all its data", pos);
        out.clear();
        return false;
    }
    return true;
}

}  // namespace xfile
