// The data objects of a DirectX .x file as written, before any meaning is
// given to them: text, binary and MSZIP-compressed files all end up here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace xfile {

// One data object ("Mesh name { ... }") or one reference ("{ name }").
// Number members of every primitive type (WORD, DWORD, FLOAT, DOUBLE...) are
// kept as doubles: they hold every 32-bit integer and every file float exactly.
struct Node {
    std::string type;                   // template name; empty for a reference
    std::string name;                   // instance name, or the name a reference points to
    std::string guid;                   // "<...>" text of a reference by GUID or the object's own
    std::vector<double> numbers;        // number members, in file order
    std::vector<std::string> strings;   // string members, bytes as written
    std::vector<std::uint32_t> children;  // indices into Tree::nodes, in file order
    std::string where;                  // "line 12" or "offset 0x1a4", for messages
    bool isReference = false;
};

struct Tree {
    std::vector<Node> nodes;
    std::vector<std::uint32_t> roots;  // top-level objects, in file order
};

// Nesting deeper than this is refused: real files stay far below it and a
// hostile one must not run the recursive reader off the stack.
constexpr int kMaxNesting = 200;
// A compressed file may not claim to unpack to more than this, nor to more
// than kMaxInflateRatio times its own size (plus a little): real .x files
// pack to a fifth or a tenth, and a few hundred kilobytes that unpack to
// hundreds of megabytes of padding would cost that memory for nothing.
constexpr std::size_t kMaxInflatedBytes = std::size_t(512) << 20;
constexpr std::size_t kMaxInflateRatio = 128;

// Whether the numbers of objects of a template are kept; those of the others
// are read (and checked) but not stored, as a reader that never looks at
// skin weights or animation keys need not hold them.
using KeepNumbers = bool (*)(std::string_view type);

// Parses a whole .x file held in memory. Templates are skipped. False with a
// reason ("line 7: ...", "offset 0x40: ...") in `error` when the file is malformed.
// Without `keep` every object keeps its numbers.
bool ParseTree(const std::uint8_t* data, std::size_t size, Tree& tree, std::string& error,
               KeepNumbers keep = nullptr);

// MSZIP payload (everything after the 16-byte header) to the plain bytes it holds.
bool InflateMszip(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& out,
                  std::string& error);

}  // namespace xfile
