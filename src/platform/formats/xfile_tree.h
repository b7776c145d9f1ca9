// The data objects of a DirectX .x file as written, before any meaning is
// given to them: text, binary and MSZIP-compressed files all end up here.
#pragma once

#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/formats/file_bytes.h"
#include "platform/formats/large_memory.h"

namespace xfile {

using NumberStore = formats::ScratchVector<double>;
using ByteBuffer = formats::ByteBuffer;

// The number members of one object: a view into its tree's shared store,
// so a file's numbers take one allocation (reused from load to load)
// instead of one per object.
class NumberList {
public:
    const double* data() const { return data_; }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const double& operator[](std::size_t i) const { return data_[i]; }
    const double* begin() const { return data_; }
    const double* end() const { return data_ + size_; }

private:
    friend struct Tree;
    const double* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t at_ = 0;       // index of the first of its last piece in the store while it still grows
    std::size_t earlier_ = 0;  // how many of its numbers lie in earlier pieces
};

// One data object ("Mesh name { ... }") or one reference ("{ name }").
// Number members of every primitive type (WORD, DWORD, FLOAT, DOUBLE...) are
// kept as doubles: they hold every 32-bit integer and every file float exactly.
struct Node {
    std::string type;                   // template name; empty for a reference
    std::string name;                   // instance name, or the name a reference points to
    std::string guid;                   // "<...>" text of a reference by GUID or the object's own
    NumberList numbers;                 // number members, in file order
    std::vector<std::string> strings;   // string members, bytes as written
    std::vector<std::uint32_t> children;  // indices into Tree::nodes, in file order
    std::string where;                  // "line 12" or "offset 0x1a4", for messages
    bool isReference = false;
};

struct Tree {
    std::vector<Node> nodes;
    std::vector<std::uint32_t> roots;  // top-level objects, in file order
    NumberStore numberStore;           // every kept number; nodes' lists point into it

    // While parsing: the store's end, where `node`'s numbers continue.
    // Numbers that come after a child's (possible in text files) start a new
    // piece of the node's list; the pieces are joined once, when parsing
    // ends, so a list split by many children costs its length, not its
    // length times the children.
    NumberStore& NumbersOf(Node& node) {
        NumberList& list = node.numbers;
        if (list.size_ == 0) {
            list.at_ = numberStore.size();
        } else if (list.at_ + (list.size_ - list.earlier_) != numberStore.size()) {
            pieces.push_back({std::uint32_t(&node - nodes.data()), list.at_, list.size_ - list.earlier_});
            list.earlier_ = list.size_;
            list.at_ = numberStore.size();
        }
        return numberStore;
    }
    void NumbersAdded(Node& node) {
        node.numbers.size_ = node.numbers.earlier_ + (numberStore.size() - node.numbers.at_);
    }
    // Once the store no longer grows: every split list joined at the store's
    // end, and every list pointed at its numbers.
    void PointLists();

    struct Piece {
        std::uint32_t node;
        std::size_t at, size;
    };
    std::vector<Piece> pieces;  // the earlier pieces of split lists, in file order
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

// How many numbers of an object of a template are kept: 0 for none (they
// are read and checked but not stored, as a reader that never looks at skin
// weights or animation keys need not hold them), a few for an object of
// which only the first few are read (a transform's 16), or kAllNumbers.
using KeepNumbers = std::size_t (*)(std::string_view type);
constexpr std::size_t kAllNumbers = ~std::size_t(0);

// What the numbers kept from one file may add up to (8 bytes each, 512 MB):
// far above any real mesh (a million triangles with normals and texture
// coordinates take about ten million), and a file past it fails with the
// reason instead of taking the memory.
constexpr std::size_t kMaxKeptNumbers = std::size_t(1) << 26;

// Parses a whole .x file held in memory. Templates are skipped. The tree's
// buffers are reused: a tree kept from one file to the next keeps its room. False with a
// reason ("line 7: ...", "offset 0x40: ...") in `error` when the file is malformed.
// Without `keep` every object keeps its numbers.
// A file that keeps more than `maxNumbers` numbers fails with the reason.
bool ParseTree(const std::uint8_t* data, std::size_t size, Tree& tree, std::string& error,
               KeepNumbers keep = nullptr, std::size_t maxNumbers = kMaxKeptNumbers);

// MSZIP payload (everything after the 16-byte header) to the plain bytes it holds.
bool InflateMszip(const std::uint8_t* data, std::size_t size, ByteBuffer& out,
                  std::string& error);

}  // namespace xfile
