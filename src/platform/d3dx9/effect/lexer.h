// The one tokenizer of effect text, shared by every stage that reads it
// (the effect parser, the reach analysis, the source pre-passes): words,
// numbers, strings and one-character punctuation, with comments skipped and
// each token's place in the text and in the file it came from.
//
// Preprocessor lines are not tokens. A `#line N "file"` mark (what the
// preprocessor writes at every #include) moves the location of what
// follows; any other directive (#pragma) is skipped and left in the text.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace d3dx {

enum class TokenKind { kIdentifier, kNumber, kString, kPunct, kEnd };

struct Token {
    TokenKind kind = TokenKind::kEnd;
    std::size_t begin = 0, end = 0;  // byte range in the text
    int file = 0;                    // index into LexedText::files
    int line = 1;
};

struct LexedText {
    std::vector<Token> tokens;       // always ends with one kEnd token
    std::vector<std::string> files;  // files[0] names the text before the first #line mark
    // When lexing stopped early: where and why ("unterminated string", too many tokens).
    bool ok = true;
    std::size_t errorToken = 0;  // the token the error stands at (the kEnd token's place)
    std::string error;
};

// Limits a text must keep to be lexed; past them lexing stops with an error.
constexpr std::size_t kMaxLexedTokens = 4u << 20;

// Lexes `text`, named `file`. An unterminated string ends lexing with an
// error; the tokens before it are kept.
LexedText Lex(const std::string& text, const std::string& file);

inline bool IsIdentifier(const Token& t) { return t.kind == TokenKind::kIdentifier; }
// The character of a punctuation token, 0 for any other.
inline char Punct(const std::string& text, const Token& t) { return t.kind == TokenKind::kPunct ? text[t.begin] : 0; }
inline std::string TokenText(const std::string& text, const Token& t) { return text.substr(t.begin, t.end - t.begin); }

}  // namespace d3dx
