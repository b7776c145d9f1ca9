// Tokenizers for the text and binary encodings and the one reader of data
// objects both feed. Separators (commas, semicolons) carry no information
// the viewer needs, so both tokenizers drop them and the reader sees a plain
// stream of names, numbers, strings, GUIDs and braces.
#include "platform/formats/xfile_tree.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string_view>

namespace xfile {
namespace {

enum class Tok { End, Name, String, Number, Guid, OBrace, CBrace, Template, Error };

struct Token {
    Tok kind = Tok::End;
    std::string_view text;  // name, string or guid bytes
    double number = 0;
};

// Character classes of the text encoding, looked up once per byte.
enum : std::uint8_t { kSkip = 1, kDelimiter = 2, kNewline = 4 };

struct CharClasses {
    std::uint8_t of[256] = {};
    constexpr CharClasses() {
        for (unsigned char c : {' ', '\t', '\r', '\f', '\v', ',', ';', '(', ')', '[', ']'}) of[c] = kSkip | kDelimiter;
        of[static_cast<unsigned char>('\n')] = kSkip | kDelimiter | kNewline;
        for (unsigned char c : {'{', '}', '<', '>', '"'}) of[c] = kDelimiter;
    }
};
constexpr CharClasses kClasses;

// Plain decimals of up to 15 significant digits ("-0.707107", "42"), the form
// exporters write, read in one pass up to the next delimiter (where `p` is
// left). The digits as an integer divided by a power of ten is one correctly
// rounded operation on exact values: the same double from_chars gives, at a
// fraction of its cost. Anything else returns false and goes to from_chars.
bool ScanDecimal(const char*& p, const char* end, double& out) {
    static const double kPow10[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8,
                                    1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    auto digit = [](char c) { return unsigned(c - '0') < 10u; };
    const char* q = p;
    const bool negative = q < end && *q == '-';
    if (negative) ++q;
    std::uint64_t digits = 0;
    const char* start = q;
    while (q < end && digit(*q)) digits = digits * 10 + unsigned(*q++ - '0');
    std::ptrdiff_t count = q - start, fraction = 0;
    if (q < end && *q == '.') {
        const char* first = ++q;
        while (q < end && digit(*q)) digits = digits * 10 + unsigned(*q++ - '0');
        fraction = q - first;
        count += fraction;
    }
    // Up to 19 digits cannot wrap; below 10^15 the integer is exact in a double.
    if (count == 0 || count > 19 || fraction > 15 || digits >= 1000000000000000ull) return false;
    if (q < end && !(kClasses.of[static_cast<unsigned char>(*q)] & kDelimiter)) return false;
    const double value = double(digits) / kPow10[fraction];
    out = negative ? -value : value;
    p = q;
    return true;
}

// A number from_chars finds beyond the double range ("1e400", "1e-330"):
// whether it is too large (rather than too small) in magnitude, from its
// decimal exponent and where its first significant digit stands.
bool BeyondDoubleIsLarge(const char* p, const char* end) {
    if (p < end && (*p == '-' || *p == '+')) ++p;
    long place = 0;  // decimal place of the first significant digit, 1 = units
    bool seenDot = false, seenDigit = false;
    long afterDot = 0, beforeDot = 0;
    for (; p < end && ((*p >= '0' && *p <= '9') || *p == '.'); ++p) {
        if (*p == '.') {
            seenDot = true;
            continue;
        }
        if (!seenDigit && *p == '0') {
            afterDot += seenDot;
            continue;
        }
        if (!seenDigit) {
            seenDigit = true;
            place = seenDot ? -afterDot : 0;
        }
        if (!seenDot) ++beforeDot;
    }
    if (seenDigit && beforeDot > 0) place = beforeDot;
    long exponent = 0;
    if (p < end && (*p == 'e' || *p == 'E')) {
        ++p;
        const bool negative = p < end && *p == '-';
        if (p < end && (*p == '-' || *p == '+')) ++p;
        for (; p < end && *p >= '0' && *p <= '9'; ++p)
            if (exponent < 100000) exponent = exponent * 10 + (*p - '0');
        if (negative) exponent = -exponent;
    }
    return place + exponent > 0;
}

class TextTokenizer {
public:
    TextTokenizer(const std::uint8_t* data, std::size_t size)
        : p_(reinterpret_cast<const char*>(data)), end_(p_ + size) {}

    Token Next() {
        Token t;
        for (;;) {
            while (p_ < end_) {
                const std::uint8_t cls = kClasses.of[static_cast<unsigned char>(*p_)];
                if (!(cls & kSkip)) break;
                line_ += (cls & kNewline) ? 1 : 0;
                ++p_;
            }
            if (p_ >= end_) return t;
            // Comments run to the end of the line: "//" and "#".
            if (*p_ == '#' || (*p_ == '/' && p_ + 1 < end_ && p_[1] == '/')) {
                while (p_ < end_ && *p_ != '\n') ++p_;
                continue;
            }
            break;
        }
        const char c = *p_;
        if (c == '{') { ++p_; t.kind = Tok::OBrace; return t; }
        if (c == '}') { ++p_; t.kind = Tok::CBrace; return t; }
        if (c == '<') {
            const char* close = static_cast<const char*>(std::memchr(p_, '>', std::size_t(end_ - p_)));
            if (!close || close - p_ > 64) return Fail(t, "GUID without its closing '>'");
            t.kind = Tok::Guid;
            t.text = std::string_view(p_, std::size_t(close + 1 - p_));
            p_ = close + 1;
            return t;
        }
        if (c == '"') {
            const char* start = p_ + 1;
            const char* close = static_cast<const char*>(std::memchr(start, '"', std::size_t(end_ - start)));
            if (!close) return Fail(t, "string without its closing quote");
            for (const char* q = start; q < close; ++q)
                if (*q == '\n') ++line_;
            t.kind = Tok::String;
            t.text = std::string_view(start, std::size_t(close - start));
            p_ = close + 1;
            return t;
        }
        if (c == '>') return Fail(t, "unexpected '>'");
        if ((c >= '0' && c <= '9') || c == '-') {
            // Plain decimals in one pass; anything else is scanned again below.
            const char* q = p_;
            double value;
            if (ScanDecimal(q, end_, value)) {
                p_ = q;
                t.kind = Tok::Number;
                t.number = value;
                return t;
            }
        }
        const char* start = p_;
        while (p_ < end_ && !(kClasses.of[static_cast<unsigned char>(*p_)] & kDelimiter)) ++p_;
        auto digitAt = [&](const char* q) { return q < p_ && *q >= '0' && *q <= '9'; };
        // "[...]" in template bodies is a name, "-.5" a number.
        const bool numeric = digitAt(start) ||
                             ((c == '-' || c == '+' || c == '.') && digitAt(start + 1)) ||
                             ((c == '-' || c == '+') && start + 1 < p_ && start[1] == '.' && digitAt(start + 2));
        if (!numeric) {
            t.kind = Tok::Name;
            t.text = std::string_view(start, std::size_t(p_ - start));
            return t;
        }
        double value = 0;
        const char* first = start + (c == '+' ? 1 : 0);
        auto result = std::from_chars(first, p_, value);
        // Beyond the double range it is still a number: the largest double
        // (held at the float range later, as other large values are) or zero.
        if (result.ec == std::errc::result_out_of_range) {
            const double magnitude = BeyondDoubleIsLarge(first, result.ptr) ? std::numeric_limits<double>::max() : 0.0;
            value = c == '-' ? -magnitude : magnitude;
            result.ec = std::errc();
        }
        // Exporters print NaN and infinity as "1.#QNAN0" or "-1.#INF00"; the C
        // runtime reads the leading digits of such a text and so do we.
        // Anything else that starts like a number is a name ("3ds_Box01"),
        // which the reader accepts where a name may stand and refuses elsewhere.
        if (result.ec != std::errc() || (result.ptr != p_ && *result.ptr != '#')) {
            t.kind = Tok::Name;
            t.text = std::string_view(start, std::size_t(p_ - start));
            return t;
        }
        if (!std::isfinite(value)) value = 0;
        t.kind = Tok::Number;
        t.number = value;
        return t;
    }

    // The plain decimals that follow, straight into `out`, skipping the
    // separators between them: a mesh's thousands of values without a token
    // each. Stops before anything else (a brace, a comment, a name, a number
    // of another form), which Next() then reads as usual.
    // At most `most` of them are kept; the rest are read on and dropped.
    void TakeRestOfList(NumberStore& out, std::size_t most) { ScanRestOfList(&out, most); }

    // As TakeRestOfList, for numbers that are checked but not kept.
    void SkipRestOfList() { ScanRestOfList(nullptr, 0); }

    void ScanRestOfList(NumberStore* out, std::size_t most) {
        for (;;) {
            const char* q = p_;
            int lines = 0;
            while (q < end_) {
                const std::uint8_t cls = kClasses.of[static_cast<unsigned char>(*q)];
                if (!(cls & kSkip)) break;
                lines += (cls & kNewline) ? 1 : 0;
                ++q;
            }
            if (q >= end_ || !((*q >= '0' && *q <= '9') || *q == '-')) return;
            double value;
            if (!ScanDecimal(q, end_, value)) return;
            if (out && most > 0) {
                out->push_back(value);
                --most;
            }
            p_ = q;
            line_ += lines;
        }
    }

    std::string Where() const { return "line " + std::to_string(line_); }
    const std::string& Error() const { return error_; }

private:
    Token Fail(Token& t, const char* why) {
        error_ = Where() + ": " + why;
        t.kind = Tok::Error;
        p_ = end_;
        return t;
    }

    const char* p_;
    const char* end_;
    int line_ = 1;  // the body starts on the header line
    std::string error_;
};

class BinaryTokenizer {
public:
    BinaryTokenizer(const std::uint8_t* data, std::size_t size, bool doubles, std::size_t base)
        : data_(data), size_(size), doubles_(doubles), base_(base) {}

    Token Next() {
        Token t;
        if (listLeft_ > 0) {
            --listLeft_;
            t.kind = Tok::Number;
            if (listIsFloat_) {
                if (doubles_) {
                    double d;
                    std::memcpy(&d, data_ + pos_, 8);
                    pos_ += 8;
                    t.number = d;
                } else {
                    float f;
                    std::memcpy(&f, data_ + pos_, 4);
                    pos_ += 4;
                    t.number = f;
                }
                if (!std::isfinite(t.number)) t.number = 0;
            } else {
                t.number = Dword(pos_);
                pos_ += 4;
            }
            return t;
        }
        for (;;) {
            if (size_ - pos_ < 2) return t;  // End; a stray last byte is padding
            const std::size_t at = pos_;
            const unsigned code = unsigned(data_[pos_]) | (unsigned(data_[pos_ + 1]) << 8);
            pos_ += 2;
            switch (code) {
                case 1:  // name
                case 2: {  // string (its terminator token follows and is dropped)
                    std::uint32_t count;
                    if (!ReadCount(count, 1, at, t)) return t;
                    t.kind = code == 1 ? Tok::Name : Tok::String;
                    t.text = std::string_view(reinterpret_cast<const char*>(data_ + pos_), count);
                    pos_ += count;
                    return t;
                }
                case 3:  // integer
                    if (size_ - pos_ < 4) return Fail(t, at, "truncated integer");
                    t.kind = Tok::Number;
                    t.number = Dword(pos_);
                    pos_ += 4;
                    return t;
                case 5:  // guid
                    if (size_ - pos_ < 16) return Fail(t, at, "truncated GUID");
                    t.kind = Tok::Guid;
                    t.text = std::string_view(reinterpret_cast<const char*>(data_ + pos_), 16);
                    pos_ += 16;
                    return t;
                case 6:  // integer list
                case 7: {  // float list
                    std::uint32_t count;
                    const std::size_t width = code == 6 ? 4 : (doubles_ ? 8 : 4);
                    if (!ReadCount(count, width, at, t)) return t;
                    if (count == 0) continue;
                    listLeft_ = count;
                    listIsFloat_ = code == 7;
                    return Next();
                }
                case 0x0a: t.kind = Tok::OBrace; return t;
                case 0x0b: t.kind = Tok::CBrace; return t;
                case 0x1f: t.kind = Tok::Template; return t;
                default:
                    // Punctuation and the primitive type keywords of template
                    // bodies carry nothing a data object needs.
                    if ((code >= 0x0c && code <= 0x14) || (code >= 0x28 && code <= 0x34)) continue;
                    {
                        char why[64];
                        std::snprintf(why, sizeof why, "unknown binary token %u", code);
                        return Fail(t, at, why);
                    }
            }
        }
    }

    // The rest of a number list straight into `out`: a mesh's thousands of
    // values cost one call instead of one token each. At most `most` of them
    // are kept; the rest are skipped.
    void TakeRestOfList(NumberStore& out, std::size_t most) {
        if (listLeft_ == 0) return;
        if (most < listLeft_) {
            const std::uint32_t dropped = listLeft_ - std::uint32_t(most);
            listLeft_ = std::uint32_t(most);
            TakeRestOfList(out, most);
            listLeft_ = dropped;
            SkipRestOfList();
            return;
        }
        const std::size_t start = out.size();
        // An object's numbers come as a few lists in a row (a count, the
        // vertices, the faces): room for all of them at once, not list by list,
        // and at least doubling, as every object's numbers share one store.
        if (out.capacity() < start + listLeft_)
            out.reserve(std::max(start + listLeft_ + ListsAhead(), out.capacity() * 2));
        out.resize(start + listLeft_);
        double* d = out.data() + start;
        const std::uint8_t* p = data_ + pos_;
        if (!listIsFloat_) {
            for (std::uint32_t i = 0; i < listLeft_; ++i, p += 4)
                d[i] = std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
                       (std::uint32_t(p[3]) << 24);
        } else if (doubles_) {
            for (std::uint32_t i = 0; i < listLeft_; ++i, p += 8) {
                std::memcpy(&d[i], p, 8);
                if (!std::isfinite(d[i])) d[i] = 0;
            }
        } else {
            for (std::uint32_t i = 0; i < listLeft_; ++i, p += 4) {
                float f;
                std::memcpy(&f, p, 4);
                d[i] = std::isfinite(f) ? f : 0.0;
            }
        }
        pos_ = std::size_t(p - data_);
        listLeft_ = 0;
    }

    // The rest of a number list, not kept: binary numbers need no checking.
    void SkipRestOfList() {
        pos_ += std::size_t(listLeft_) * (listIsFloat_ && doubles_ ? 8 : 4);
        listLeft_ = 0;
    }

    std::string Where() const { return Offset(pos_); }
    const std::string& Error() const { return error_; }

private:
    // Elements of the number lists that directly follow the current one.
    std::size_t ListsAhead() const {
        std::size_t total = 0;
        std::size_t at = pos_ + std::size_t(listLeft_) * (listIsFloat_ && doubles_ ? 8 : 4);
        for (int lists = 0; lists < 16 && size_ - at >= 6; ++lists) {
            const unsigned code = unsigned(data_[at]) | (unsigned(data_[at + 1]) << 8);
            if (code != 6 && code != 7) break;
            const std::uint64_t count = Dword(at + 2);
            const std::uint64_t bytes = count * (code == 7 && doubles_ ? 8 : 4);
            if (bytes > size_ - at - 6) break;  // the tokenizer refuses it when it gets there
            total += std::size_t(count);
            at += 6 + std::size_t(bytes);
        }
        return total;
    }

    std::uint32_t Dword(std::size_t at) const {
        return std::uint32_t(data_[at]) | (std::uint32_t(data_[at + 1]) << 8) |
               (std::uint32_t(data_[at + 2]) << 16) | (std::uint32_t(data_[at + 3]) << 24);
    }
    std::string Offset(std::size_t at) const {
        char text[48];
        std::snprintf(text, sizeof text, "offset 0x%zx", at + base_);
        return text;
    }
    // A count is only believed when that many elements still fit in the file.
    bool ReadCount(std::uint32_t& count, std::size_t width, std::size_t at, Token& t) {
        if (size_ - pos_ < 4) {
            Fail(t, at, "truncated count");
            return false;
        }
        count = Dword(pos_);
        pos_ += 4;
        if (std::uint64_t(count) * width > size_ - pos_) {
            Fail(t, at, "count larger than the rest of the file");
            return false;
        }
        return true;
    }
    Token Fail(Token& t, std::size_t at, const std::string& why) {
        error_ = Offset(at) + ": " + why;
        t.kind = Tok::Error;
        pos_ = size_;
        listLeft_ = 0;
        return t;
    }

    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
    bool doubles_;
    std::size_t base_;
    std::uint32_t listLeft_ = 0;
    bool listIsFloat_ = false;
    std::string error_;
};

std::string GuidText(std::string_view raw, bool binary) {
    if (!binary) return std::string(raw);
    std::string text = "<";
    char hex[4];
    for (unsigned char c : raw) {
        std::snprintf(hex, sizeof hex, "%02x", c);
        text += hex;
    }
    return text + ">";
}

template <class Tokenizer>
class Reader {
public:
    Reader(Tokenizer& tokens, Tree& tree, bool binary, KeepNumbers keep, std::size_t maxNumbers)
        : tokens_(tokens), tree_(tree), binary_(binary), keep_(keep), maxNumbers_(maxNumbers) {}

    bool ReadFile(std::string& error) {
        for (;;) {
            Token t = tokens_.Next();
            switch (t.kind) {
                case Tok::End:
                    return true;
                case Tok::Template:
                    if (!SkipTemplate()) return Failed(error);
                    break;
                case Tok::Name:
                    if (t.text == "template") {
                        if (!SkipTemplate()) return Failed(error);
                        break;
                    }
                    {
                        std::uint32_t index;
                        if (!ReadObject(t.text, 0, index)) return Failed(error);
                        tree_.roots.push_back(index);
                    }
                    break;
                case Tok::Error:
                    return Failed(error);
                default:
                    Fail("expected a template or a data object at the top level");
                    return Failed(error);
            }
        }
    }

private:
    bool Failed(std::string& error) {
        error = !error_.empty() ? error_ : tokens_.Error();
        return false;
    }
    bool Fail(const std::string& why) {
        if (error_.empty()) error_ = tokens_.Error().empty() ? tokens_.Where() + ": " + why : tokens_.Error();
        return false;
    }

    bool SkipTemplate() {
        int depth = 0;
        for (;;) {
            const Token t = tokens_.Next();
            switch (t.kind) {
                case Tok::OBrace: ++depth; break;
                case Tok::CBrace:
                    if (--depth == 0) return true;
                    if (depth < 0) return Fail("unexpected '}' in a template");
                    break;
                case Tok::End: return Fail("file ends inside a template");
                case Tok::Error: return Fail("");
                default: break;
            }
        }
    }

    // After "Type [name] [<guid>] {": members, nested objects and references up to '}'.
    bool ReadObject(std::string_view type, int depth, std::uint32_t& index) {
        if (depth > kMaxNesting) return Fail("data objects nested too deep");
        index = std::uint32_t(tree_.nodes.size());
        tree_.nodes.emplace_back();
        {
            Node& node = tree_.nodes.back();
            node.type = std::string(type);
            node.where = tokens_.Where();
        }
        Token t = tokens_.Next();
        if (t.kind == Tok::Name) {
            tree_.nodes[index].name = std::string(t.text);
            t = tokens_.Next();
        }
        if (t.kind == Tok::Guid) {
            tree_.nodes[index].guid = GuidText(t.text, binary_);
            t = tokens_.Next();
        }
        if (t.kind != Tok::OBrace) return Fail("expected '{' after " + std::string(type));
        const std::size_t keep = keep_ ? keep_(type) : kAllNumbers;
        for (;;) {
            t = tokens_.Next();
            switch (t.kind) {
                case Tok::Number: {
                    Node& node = tree_.nodes[index];
                    const std::size_t room = keep - std::min(keep, node.numbers.size());
                    if (room == 0) {
                        tokens_.SkipRestOfList();
                        break;
                    }
                    NumberStore& store = tree_.NumbersOf(node);
                    // One past the file's allowance is enough to know it is exceeded.
                    const std::size_t allowed = maxNumbers_ - std::min(maxNumbers_, store.size());
                    if (allowed == 0) return Fail(TooManyNumbers());
                    store.push_back(t.number);
                    tokens_.TakeRestOfList(store, std::min(room - 1, allowed));
                    tree_.NumbersAdded(node);
                    if (store.size() > maxNumbers_) return Fail(TooManyNumbers());
                    break;
                }
                case Tok::String:
                    tree_.nodes[index].strings.emplace_back(t.text);
                    break;
                case Tok::Guid:
                    if (tree_.nodes[index].guid.empty()) tree_.nodes[index].guid = GuidText(t.text, binary_);
                    break;
                case Tok::Name: {
                    std::uint32_t child;
                    if (!ReadObject(t.text, depth + 1, child)) return false;
                    tree_.nodes[index].children.push_back(child);
                    break;
                }
                case Tok::OBrace: {
                    std::uint32_t child;
                    if (!ReadReference(child)) return false;
                    tree_.nodes[index].children.push_back(child);
                    break;
                }
                case Tok::CBrace:
                    return true;
                case Tok::Template:
                    return Fail("template inside a data object");
                case Tok::End:
                    return Fail("file ends inside " + tree_.nodes[index].type);
                case Tok::Error:
                    return Fail("");
            }
        }
    }

    std::string TooManyNumbers() const {
        return "the file holds more than " + std::to_string(maxNumbers_) + " numbers";
    }

    // After "{": "name }", "<guid> }" or "name <guid> }".
    bool ReadReference(std::uint32_t& index) {
        Node ref;
        ref.isReference = true;
        ref.where = tokens_.Where();
        Token t = tokens_.Next();
        if (t.kind == Tok::Name) {
            ref.name = std::string(t.text);
            t = tokens_.Next();
        }
        if (t.kind == Tok::Guid) {
            ref.guid = GuidText(t.text, binary_);
            t = tokens_.Next();
        }
        if (t.kind != Tok::CBrace || (ref.name.empty() && ref.guid.empty()))
            return Fail(t.kind == Tok::Error ? "" : "malformed reference");
        index = std::uint32_t(tree_.nodes.size());
        tree_.nodes.push_back(std::move(ref));
        return true;
    }

    Tokenizer& tokens_;
    Tree& tree_;
    bool binary_;
    KeepNumbers keep_;
    std::size_t maxNumbers_;
    std::string error_;
};

}  // namespace

void Tree::PointLists() {
    if (!pieces.empty()) {
        // Each split list gets one place at the end of the store: its earlier
        // pieces in file order, then its last one.
        std::size_t extra = 0;
        std::vector<std::size_t> filled(nodes.size(), 0);
        std::vector<std::size_t> start(nodes.size(), 0);
        for (const Piece& piece : pieces) {
            NumberList& list = nodes[piece.node].numbers;
            if (filled[piece.node]++ == 0) {
                start[piece.node] = numberStore.size() + extra;
                extra += list.size_;
            }
        }
        std::fill(filled.begin(), filled.end(), 0);
        const std::size_t end = numberStore.size();
        numberStore.resize(end + extra);
        double* store = numberStore.data();
        for (const Piece& piece : pieces) {
            std::copy(store + piece.at, store + piece.at + piece.size, store + start[piece.node] + filled[piece.node]);
            filled[piece.node] += piece.size;
        }
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            if (filled[i] == 0) continue;
            NumberList& list = nodes[i].numbers;
            std::copy(store + list.at_, store + list.at_ + (list.size_ - list.earlier_), store + start[i] + filled[i]);
            list.at_ = start[i];
            list.earlier_ = 0;
        }
        pieces.clear();
    }
    for (Node& node : nodes) node.numbers.data_ = numberStore.data() + node.numbers.at_;
}

// A thread's unpacked data, kept from one compressed file to the next so
// its pages are not handed back to the system and faulted in again on each
// load; a buffer past this is released after use.
constexpr std::size_t kKeptInflatedBytes = std::size_t(64) << 20;

bool ParseTree(const std::uint8_t* data, std::size_t size, Tree& tree, std::string& error, KeepNumbers keep,
               std::size_t maxNumbers) {
    tree.nodes.clear();
    tree.roots.clear();
    tree.numberStore.clear();
    tree.pieces.clear();
    if (size < 16) {
        error = "offset 0x0: too short for a .x header";
        return false;
    }
    if (std::memcmp(data, "xof ", 4) != 0) {
        error = "offset 0x0: not a .x file (no \"xof \" signature)";
        return false;
    }
    const std::string_view format(reinterpret_cast<const char*>(data + 8), 4);
    const std::string_view floatSize(reinterpret_cast<const char*>(data + 12), 4);
    if (floatSize != "0032" && floatSize != "0064") {
        error = "offset 0xc: float size must be 0032 or 0064";
        return false;
    }
    const bool doubles = floatSize == "0064";
    thread_local ByteBuffer inflated;
    struct Release {  // on every return
        ~Release() {
            if (inflated.capacity() > kKeptInflatedBytes) ByteBuffer().swap(inflated);
        }
    } release;
    inflated.clear();
    bool compressed = false;
    const std::uint8_t* body = data + 16;
    std::size_t bodySize = size - 16;
    bool binary;
    if (format == "txt " || format == "bin ") {
        binary = format == "bin ";
    } else if (format == "tzip" || format == "bzip") {
        binary = format == "bzip";
        if (!InflateMszip(body, bodySize, inflated, error)) return false;
        compressed = !inflated.empty();
        body = inflated.data();
        bodySize = inflated.size();
    } else {
        error = "offset 0x8: unknown format \"" + std::string(format) + "\"";
        return false;
    }
    // Room up front for the numbers such a body holds (a binary number takes
    // at least 4 bytes, a text one usually 6 characters or more), so a large
    // file's one store is not copied again and again as it grows. Only what
    // is written is touched; past 128 MB it grows as it goes.
    tree.numberStore.reserve(std::min(binary ? bodySize / 4 : bodySize / 6, (std::size_t(128) << 20) / sizeof(double)));
    std::string why;
    bool ok;
    if (binary) {
        // Offsets of a compressed file count in its unpacked data.
        BinaryTokenizer tokens(body, bodySize, doubles, compressed ? 0 : 16);
        Reader<BinaryTokenizer> reader(tokens, tree, true, keep, maxNumbers);
        ok = reader.ReadFile(why);
    } else {
        TextTokenizer tokens(body, bodySize);
        Reader<TextTokenizer> reader(tokens, tree, false, keep, maxNumbers);
        ok = reader.ReadFile(why);
    }
    if (!ok) {
        error = compressed ? why + " (of the unpacked data)" : why;
        tree = Tree();
        return false;
    }
    tree.PointLists();
    return true;
}

}  // namespace xfile
