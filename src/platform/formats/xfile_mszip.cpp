// MSZIP as .x files use it: a 32-bit unpacked size (counting the 16-byte file
// header), then blocks of { 16-bit unpacked size, 16-bit packed size, "CK",
// raw deflate }. Each block is its own deflate stream, but may refer back
// into the previous 32 KiB of output, so that output is its dictionary.
//
// libdeflate unpacks a block about twice as fast as zlib but takes no
// dictionary; it is given one as a stored (uncompressed) deflate block of the
// previous 32 KiB placed before the block's own data, which starts on a byte
// boundary as a stored block ends. A block it refuses is unpacked again by
// zlib, which then says what is wrong with it.
#include "platform/formats/xfile_tree.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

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

struct FastInflater {
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    ByteBuffer input;  // stored dictionary block + the block's deflate data
    ~FastInflater() {
        if (d) libdeflate_free_decompressor(d);
    }
    // Unpacks `packed` bytes to exactly `unpacked` bytes at out + start, with
    // the `dict` bytes before it as history. False when libdeflate cannot.
    bool Block(ByteBuffer& out, std::size_t start, std::size_t dict, const std::uint8_t* packed,
               std::size_t packedSize, std::size_t unpacked) {
        if (!d) return false;
        const std::uint8_t* in = packed;
        std::size_t inSize = packedSize;
        if (dict > 0) {
            // BFINAL 0, BTYPE 00 (stored), padded to the byte; LEN and its complement.
            input.resize(5 + dict + packedSize);
            input[0] = 0;
            input[1] = std::uint8_t(dict);
            input[2] = std::uint8_t(dict >> 8);
            input[3] = std::uint8_t(~dict);
            input[4] = std::uint8_t(~dict >> 8);
            std::memcpy(input.data() + 5, out.data() + start - dict, dict);
            std::memcpy(input.data() + 5 + dict, packed, packedSize);
            in = input.data();
            inSize = input.size();
        }
        // The stored block writes the history over itself, byte for byte.
        std::size_t written = 0;
        return libdeflate_deflate_decompress(d, in, inSize, out.data() + start - dict, dict + unpacked, &written) ==
                   LIBDEFLATE_SUCCESS &&
               written == dict + unpacked;
    }
};

}  // namespace

bool InflateMszip(const std::uint8_t* data, std::size_t size, ByteBuffer& out,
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
    if (expected > size * kMaxInflateRatio + (std::size_t(1) << 20)) {
        error = At(("compressed file claims to unpack to more than " + std::to_string(kMaxInflateRatio) +
                    " times its size (" + std::to_string(expected) + " bytes from " + std::to_string(size) + ")")
                       .c_str(),
                   0);
        return false;
    }
    // zlib only for a block libdeflate refuses; the decompressor and its
    // input buffer are kept by the thread from one file to the next.
    std::unique_ptr<Inflater> inflater;
    thread_local FastInflater fast;
    // Room for the usual ratio of a few to one from the start; a file that
    // unpacks to more grows it as it goes, up to what it claims.
    out.reserve(std::min(expected, size * 16 + kBlockMax));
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
        const std::size_t start = out.size();
        out.resize(start + unpacked);
        const std::size_t dict = start < kBlockMax ? start : kBlockMax;
        if (fast.Block(out, start, dict, data + pos + 6, packed - 2, unpacked)) {
            pos += 4 + packed;
            continue;
        }
        if (!inflater) {
            inflater = std::make_unique<Inflater>();
            if (!inflater->ready) {
                out.clear();
                error = "zlib could not start";
                return false;
            }
        }
        z_stream& s = inflater->stream;
        if (inflateReset(&s) != Z_OK) {
            error = At("zlib reset failed", pos);
            return false;
        }
        if (dict > 0 && inflateSetDictionary(&s, out.data() + start - dict, uInt(dict)) != Z_OK) {
            out.clear();
            error = At("zlib refused the dictionary", pos);
            return false;
        }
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
