/*
 * Turns a stage's translation outcome, and a translation request, into little-endian byte strings
 * and reads them back. Writer appends fixed-width integers, least significant byte first, and
 * length-prefixed text. Reader consumes the same layout and latches a failure on the first short
 * read, bad flag byte or impossible count; after that every read returns zero or empty. Each Read
 * function resets its output and reads fields in exactly the order its Write counterpart wrote
 * them. It range-checks each record and finally requires every byte to be consumed, so a change to
 * one side's field order or width must be made on the other too.
 */
#include "platform/d3dx9/effect/stage_code_io.h"

#include <cstdint>
#include <cstring>

namespace d3dx {

namespace {

constexpr std::uint32_t kMagic = 0x43535846;  // "FXSC"
constexpr std::uint32_t kFormat = 1;
// A request starts with this magic alone; unlike an outcome it carries no format word.
constexpr std::uint32_t kRequestMagic = 0x51525846;  // "FXRQ"

// Limits far above any real stage, so that a damaged count cannot ask for
// gigabytes before the bytes run out.
constexpr std::uint64_t kMaxText = std::uint64_t(64) << 20;
// Bounds a uniform block's size and each leaf's block offset and column stride; packed offsets may
// go up to 64 times this.
constexpr std::uint64_t kMaxBlock = std::uint64_t(1) << 20;

class Writer {
public:
    void U8(std::uint8_t v) { out_.push_back(char(v)); }
    // Byte order is fixed regardless of host: 0x01020304 is stored as 04 03 02 01.
    void U32(std::uint32_t v) {
        for (int i = 0; i < 4; ++i) out_.push_back(char((v >> (8 * i)) & 0xFF));
    }
    void U64(std::uint64_t v) {
        for (int i = 0; i < 8; ++i) out_.push_back(char((v >> (8 * i)) & 0xFF));
    }
    // Negative values are stored as two's complement, so -1 becomes FF FF FF FF, which Reader::I32
    // turns back into -1.
    void I32(int v) { U32(std::uint32_t(v)); }
    // An 8-byte length, then the raw bytes with no terminator, so embedded NUL characters survive
    // the round trip.
    void Text(const std::string& s) {
        U64(s.size());
        out_ += s;
    }
    // Moves the buffer out, leaving the Writer's contents unspecified; one Writer builds one blob.
    std::string Take() { return std::move(out_); }

private:
    std::string out_;
};

// Reads from a borrowed range; the caller keeps `data` alive while the Reader is used.
class Reader {
public:
    Reader(const void* data, std::size_t size) : at_(static_cast<const unsigned char*>(data)), left_(size) {}
    bool ok() const { return ok_; }
    // True only when no read has failed and every byte has been consumed; the Read functions use
    // it to refuse trailing bytes.
    bool AtEnd() const { return ok_ && left_ == 0; }
    std::size_t left() const { return left_; }
    // Once failed, a read returns 0 without advancing, so the rest of a parse runs on zeros and
    // ends in a false result.
    std::uint64_t Bytes(int n) {
        if (!ok_ || left_ < std::size_t(n)) {
            ok_ = false;
            return 0;
        }
        std::uint64_t v = 0;
        for (int i = 0; i < n; ++i) v |= std::uint64_t(at_[i]) << (8 * i);
        at_ += n;
        left_ -= std::size_t(n);
        return v;
    }
    std::uint8_t U8() { return std::uint8_t(Bytes(1)); }
    std::uint32_t U32() { return std::uint32_t(Bytes(4)); }
    std::uint64_t U64() { return Bytes(8); }
    int I32() { return int(std::int32_t(U32())); }
    // A flag byte must be exactly 0 or 1; a 2 fails the reader.
    bool Flag() {
        std::uint8_t v = U8();
        if (v > 1) ok_ = false;
        return v == 1;
    }
    std::string Text() {
        std::uint64_t n = U64();
        // The length is checked against the remaining bytes and kMaxText before the string is
        // built, so a damaged length cannot allocate beyond what is there.
        if (!ok_ || n > left_ || n > kMaxText) {
            ok_ = false;
            return {};
        }
        std::string s(reinterpret_cast<const char*>(at_), std::size_t(n));
        at_ += n;
        left_ -= std::size_t(n);
        return s;
    }
    // A count of records of at least `recordBytes` each, that the rest can hold.
    std::size_t Count(std::size_t recordBytes) {
        std::uint64_t n = U32();
        // Dividing the remaining bytes avoids multiplying the count: with 100 bytes left and
        // 42-byte leaves, at most 2 records are allowed.
        if (!ok_ || n > left_ / recordBytes) {
            ok_ = false;
            return 0;
        }
        return std::size_t(n);
    }
    void Fail() { ok_ = false; }

private:
    const unsigned char* at_;
    std::size_t left_;
    bool ok_ = true;
};

// The smallest encoded leaf: four 8-byte fields, two 4-byte ints and two flag bytes make 42. A
// sampler is one 8-byte parameter plus a 4-byte unit.
constexpr std::size_t kLeafBytes = 8 * 4 + 4 * 2 + 2;
constexpr std::size_t kSamplerBytes = 8 + 4;

}  // namespace

std::string WriteStageOutcome(const FxStageCode* code, const std::string& error) {
    Writer w;
    w.U32(kMagic);
    w.U32(kFormat);
    // A failed translation carries only the error text after this byte.
    w.U8(code ? 1 : 0);
    if (!code) {
        w.Text(error);
        return w.Take();
    }
    w.U8(code->vertex ? 1 : 0);
    w.Text(code->glsl);
    w.U64(code->block.size);
    w.U32(std::uint32_t(code->block.leaves.size()));
    for (const FxUniformLeaf& leaf : code->block.leaves) {
        w.U64(leaf.parameter);
        w.U64(leaf.packedOffset);
        w.U64(leaf.blockOffset);
        w.I32(leaf.rows);
        w.I32(leaf.columns);
        w.U64(leaf.columnStride);
        w.U8(leaf.rowMajor ? 1 : 0);
        w.U8(leaf.integer ? 1 : 0);
    }
    w.U32(std::uint32_t(code->samplers.size()));
    for (const FxSamplerUse& s : code->samplers) {
        w.U64(s.parameter);
        w.I32(s.unit);
    }
    w.I32(code->renderTargets);
    return w.Take();
}

bool ReadStageOutcome(const void* data, std::size_t size, std::size_t parameterCount, StageOutcome* out) {
    *out = StageOutcome();
    Reader r(data, size);
    // Both words must match; the format word is not read when the magic differs.
    if (r.U32() != kMagic || r.U32() != kFormat) return false;
    out->translated = r.Flag();
    if (!r.ok()) return false;
    if (!out->translated) {
        out->error = r.Text();
        // An error outcome must end right after its text and have a non-empty message.
        return r.AtEnd() && !out->error.empty();
    }
    FxStageCode& code = out->code;
    code.vertex = r.Flag();
    code.glsl = r.Text();
    const std::uint64_t blockSize = r.U64();
    if (blockSize > kMaxBlock) return false;
    code.block.size = std::size_t(blockSize);
    // On a failed reader Count returns 0, so the loops below are skipped.
    const std::size_t leaves = r.Count(kLeafBytes);
    code.block.leaves.reserve(leaves);
    for (std::size_t i = 0; i < leaves && r.ok(); ++i) {
        FxUniformLeaf leaf;
        const std::uint64_t parameter = r.U64(), packed = r.U64(), offset = r.U64();
        leaf.rows = r.I32();
        leaf.columns = r.I32();
        const std::uint64_t stride = r.U64();
        leaf.rowMajor = r.Flag();
        leaf.integer = r.Flag();
        // A read that failed mid-record yields zeros, and rows = 0 fails this check, so a
        // truncated leaf is always refused.
        if (parameter >= parameterCount || packed > kMaxBlock * 64 || offset > kMaxBlock || stride > kMaxBlock ||
            leaf.rows < 1 || leaf.rows > 4 || leaf.columns < 1 || leaf.columns > 4)
            return false;
        leaf.parameter = std::size_t(parameter);
        leaf.packedOffset = std::size_t(packed);
        leaf.blockOffset = std::size_t(offset);
        leaf.columnStride = std::size_t(stride);
        code.block.leaves.push_back(leaf);
    }
    const std::size_t samplers = r.Count(kSamplerBytes);
    code.samplers.reserve(samplers);
    for (std::size_t i = 0; i < samplers && r.ok(); ++i) {
        FxSamplerUse s;
        const std::uint64_t parameter = r.U64();
        s.unit = r.I32();
        // Sampler units are limited to 0 through 15.
        if (parameter >= parameterCount || s.unit < 0 || s.unit > 15) return false;
        s.parameter = std::size_t(parameter);
        code.samplers.push_back(s);
    }
    code.renderTargets = r.I32();
    if (code.renderTargets < 1 || code.renderTargets > 4096) return false;
    // A success also needs non-empty GLSL and no bytes after the render-target count.
    return r.AtEnd() && !code.glsl.empty();
}

std::string WriteTranslationRequest(const TranslationRequest& request) {
    Writer w;
    w.U32(kRequestMagic);
    w.Text(request.name);
    w.Text(request.text);
    w.U32(std::uint32_t(request.stages.size()));
    for (const StageRequest& s : request.stages) {
        w.U8(s.wholeFile ? 1 : 0);
        w.U8(s.vertex ? 1 : 0);
        w.Text(s.entry);
        w.Text(s.wrapper);
    }
    return w.Take();
}

bool ReadTranslationRequest(const void* data, std::size_t size, TranslationRequest* out) {
    *out = TranslationRequest();
    Reader r(data, size);
    if (r.U32() != kRequestMagic) return false;
    out->name = r.Text();
    out->text = r.Text();
    // The smallest stage record is two flag bytes plus two 8-byte text lengths, 18 bytes.
    const std::size_t stages = r.Count(2 + 8 + 8);
    out->stages.reserve(stages);
    for (std::size_t i = 0; i < stages && r.ok(); ++i) {
        StageRequest s;
        s.wholeFile = r.Flag();
        s.vertex = r.Flag();
        s.entry = r.Text();
        s.wrapper = r.Text();
        out->stages.push_back(std::move(s));
    }
    // A request with no stages is refused, as is one with trailing bytes.
    return r.AtEnd() && !out->stages.empty();
}

}  // namespace d3dx
