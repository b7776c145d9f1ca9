/*
 * Turns effect text into tokens in one pass: identifiers, numbers, strings and one-character
 * punctuation, each with its byte range, file index and line. Blanks and comments are skipped, and
 * `#line` marks are acted on only at the start of a line. Lexing stops at the first unterminated
 * string or when the token count reaches kMaxLexedTokens. A kEnd token is appended in every case,
 * so readers can always look one token past the last real one.
 */
#include "platform/d3dx9/effect/lexer.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

namespace d3dx {

namespace {

bool IsIdentStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool IsIdentChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Linear search, so every `#line` mark naming the same file maps to one index; a name not seen
// before is appended and gets the next index.
int FileIndex(std::vector<std::string>* files, const std::string& name) {
    for (std::size_t i = 0; i < files->size(); ++i)
        if ((*files)[i] == name) return int(i);
    files->push_back(name);
    return int(files->size() - 1);
}

}  // namespace

LexedText Lex(const std::string& text, const std::string& file) {
    LexedText out;
    out.files.push_back(file);
    const std::size_t n = text.size();
    std::size_t i = 0;
    int line = 1, fileIndex = 0;
    bool lineStart = true;  // only blanks so far on this line
    auto stop = [&](const std::string& why) {
        out.ok = false;
        out.error = why;
    };
    while (i < n && out.ok) {
        const char c = text[i];
        if (c == '\n') {
            ++line;
            ++i;
            lineStart = true;
            continue;
        }
        if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
            ++i;
            continue;
        }
        // A '#' counts as a directive only when blanks alone come before it on the line; after any
        // token or comment it lexes as punctuation.
        if (c == '#' && lineStart) {
            std::size_t e = text.find('\n', i);
            if (e == std::string::npos) e = n;
            const std::string directive = text.substr(i + 1, e - i - 1);
            const std::size_t p = directive.find_first_not_of(" \t");
            if (p != std::string::npos && directive.compare(p, 4, "line") == 0) {
                const char* s = directive.c_str() + p + 4;
                char* after = nullptr;
                const long number = std::strtol(s, &after, 10);
                if (after != s && number >= 0 && number < 100000000) {
                    line = int(number) - 1;  // the directive's own newline raises it
                    const char* q = std::strchr(after, '"');
                    if (q) {
                        // An empty name keeps the file: every location names one.
                        const char* q2 = std::strchr(q + 1, '"');
                        if (q2 && q2 > q + 1) fileIndex = FileIndex(&out.files, std::string(q + 1, q2));
                    }
                }
            }
            i = e;
            continue;
        }
        lineStart = false;
        if (c == '/' && i + 1 < n && text[i + 1] == '/') {
            while (i < n && text[i] != '\n') ++i;
            continue;
        }
        // An unclosed block comment runs to the end of the text without an error; the line breaks
        // inside it are still counted.
        if (c == '/' && i + 1 < n && text[i + 1] == '*') {
            const std::size_t close = text.find("*/", i + 2);
            const std::size_t e = close == std::string::npos ? n : close + 2;
            line += int(std::count(text.begin() + long(i), text.begin() + long(e), '\n'));
            i = e;
            continue;
        }
        if (out.tokens.size() >= kMaxLexedTokens) {
            stop("the file is too large");
            break;
        }
        Token t{TokenKind::kPunct, i, i, fileIndex, line};
        if (IsIdentStart(c)) {
            while (i < n && IsIdentChar(text[i])) ++i;
            t.kind = TokenKind::kIdentifier;
        } else if (std::isdigit(static_cast<unsigned char>(c)) ||
                   (c == '.' && i + 1 < n && std::isdigit(static_cast<unsigned char>(text[i + 1])))) {
            // 1, 0x1F, 1.5e-3f: one token, suffix and exponent sign included.
            const std::size_t s = i;
            // In hex the '+' or '-' after an 'e' is not an exponent sign: `0x1e-1` lexes as 0x1e,
            // '-', 1, while `1.5e-3f` stays one token.
            const bool hex = s + 1 < n && c == '0' && (text[s + 1] == 'x' || text[s + 1] == 'X');
            while (i < n && (IsIdentChar(text[i]) || text[i] == '.' ||
                             ((text[i] == '+' || text[i] == '-') && (text[i - 1] == 'e' || text[i - 1] == 'E') && !hex)))
                ++i;
            t.kind = TokenKind::kNumber;
        } else if (c == '"') {
            ++i;
            // A backslash takes the next character with it, so `\"` does not end the string; a raw
            // line break ends it as unterminated.
            while (i < n && text[i] != '"' && text[i] != '\n') {
                if (text[i] == '\\' && i + 1 < n && text[i + 1] != '\n') ++i;
                ++i;
            }
            if (i >= n || text[i] != '"') {
                stop("unterminated string");
                break;
            }
            ++i;
            t.kind = TokenKind::kString;
        } else {
            // Two-character operators such as `==` or `<=` come out as two tokens.
            ++i;
        }
        t.end = i;
        out.tokens.push_back(t);
    }
    // The error token is the kEnd token's index; the parser reports its file and line as the place
    // lexing stopped.
    out.errorToken = out.tokens.size();
    out.tokens.push_back(Token{TokenKind::kEnd, std::min(i, n), std::min(i, n), fileIndex, line});
    return out;
}

}  // namespace d3dx
