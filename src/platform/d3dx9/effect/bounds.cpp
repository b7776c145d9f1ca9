/*
 * Lexes effect source and checks it against fixed limits, then rewrites it where needed.
 * CheckNesting walks the tokens once, tracking how deep brackets, calls, `?:` and if/else chains
 * nest, and counting numbers, file-scope declarations and operators per statement. CheckLoops
 * multiplies the trip counts of nested constant-bound `for` loops and compares the product with a
 * limit chosen by profile. LongStrings::Hide swaps over-long string literals for short numbered
 * marker literals and records the originals; Restore on the same object puts them back. Each
 * function lexes the text it is given afresh, and every error starts with "file(line): ".
 */
#include "platform/d3dx9/effect/bounds.h"

#include "platform/d3dx9/effect/lexer.h"
#include "platform/d3dx9/effect/limits.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace d3dx {

namespace {

// The token's file index selects the name from lexed.files, giving the "file(line): " prefix of
// every error.
std::string Where(const LexedText& lexed, const Token& t) {
    return lexed.files[std::size_t(t.file)] + "(" + std::to_string(t.line) + "): ";
}

// The length check makes the match exact, so "elseif" or "iff" never match "else" or "if".
bool IsWord(const std::string& text, const Token& t, const char* word) {
    const std::size_t n = std::strlen(word);
    return t.kind == TokenKind::kIdentifier && t.end - t.begin == n && text.compare(t.begin, n, word) == 0;
}

// glslang takes strings of up to 1,024 characters; shorter ones stay as written.
constexpr std::size_t kLongString = 512;
// Hide appends one or more 'x' to this prefix, so the marker it builds differs from anything
// already in the text.
constexpr const char* kStandIn = "\"__fx_long_string";

}  // namespace

bool CheckNesting(const std::string& text, const std::string& name, std::string* error) {
    const LexedText lexed = Lex(text, name);
    // One level per open bracket, each with the `?` and the `else`/`if`
    // bodies nested at it since its statement began.
    struct Level {
        char open;
        bool call;         // `(` after a name: commas separate arguments
        bool initialiser;  // `{` after `=`, or in an initialiser
        int questions, chain;
    };
    // The first entry is file scope. It has no opening bracket, and the size check at the closers
    // never pops it, so unmatched closers cannot empty the stack.
    std::vector<Level> levels{{0, false, false, 0, 0}};
    int depth = 1, operators = 0, calls = 0, initialisers = 0;
    std::size_t numbers = 0, globals = 0;
    const std::vector<Token>& tokens = lexed.tokens;
    // Ends the `?:` levels of the current bracket. A following `else` keeps the chain levels, so
    // in `if (a) x; else if (b) y; else z;` the two `else` tokens raise chain to 2, and only the
    // `;` after z drops both.
    auto statementEnd = [&](std::size_t i) {
        operators = 0;
        Level& top = levels.back();
        depth -= top.questions;
        top.questions = 0;
        if (i + 1 < tokens.size() && IsWord(text, tokens[i + 1], "else")) return;
        depth -= top.chain;
        top.chain = 0;
    };
    for (std::size_t i = 0; i + 1 < tokens.size(); ++i) {
        const Token& t = tokens[i];
        const Token* previous = i > 0 ? &tokens[i - 1] : nullptr;
        const char c = Punct(text, t);
        // Separates binary from unary operators: `a - b` counts one operator, but a leading `-b`
        // counts none.
        const bool afterOperand = previous && (previous->kind == TokenKind::kIdentifier ||
                                               previous->kind == TokenKind::kNumber || Punct(text, *previous) == ')' ||
                                               Punct(text, *previous) == ']');
        if (c == '(' || c == '[' || c == '{') {
            const char before = previous ? Punct(text, *previous) : 0;
            // A `{` after `=` starts an initialiser, and a `{` after `{` or `,` inside one
            // continues it. In `x = {{1,2},{3,4}};` the inner braces therefore reach initialiser
            // depth 2.
            const bool initialiser =
                c == '{' && (before == '=' || (levels.back().initialiser && (before == '{' || before == ',')));
            // A `(` directly after an identifier is counted as a call, and its commas separate
            // arguments.
            levels.push_back({c, c == '(' && previous && previous->kind == TokenKind::kIdentifier, initialiser, 0, 0});
            ++depth;
            calls += levels.back().call;
            initialisers += initialiser;
            // A block starts new statements, so the operator count restarts.
            if (c == '{') operators = 0;
        } else if (c == ')' || c == ']' || c == '}') {
            if (levels.size() > 1) {
                // Closing a bracket also drops any `?` and chain levels still open inside it.
                depth -= 1 + levels.back().questions + levels.back().chain;
                calls -= levels.back().call;
                initialisers -= levels.back().initialiser;
                levels.pop_back();
            }
            // A closing brace ends a statement as well, so a braced `if` body closes its chain
            // unless `else` follows.
            if (c == '}') statementEnd(i);
        } else if (c == ';') {
            // Only semicolons at file scope count as declarations.
            globals += levels.size() == 1;
            statementEnd(i);
        } else if (c == '?') {
            ++levels.back().questions;
            ++depth;
        } else if (c == ',') {
            // The comma operator chains like any other; argument and
            // initialiser lists do not nest.
            Level& top = levels.back();
            // A comma ends the `?:` expressions open at this level, as in `a ? b : c, d`.
            depth -= top.questions;
            top.questions = 0;
            // Inside plain parentheses the comma is the comma operator and counts as one operator.
            if (top.open == '(' && !top.call) ++operators;
        } else if (c && std::strchr("+-*/%&|^<>", c) && afterOperand) {
            ++operators;
        } else if (IsWord(text, t, "else") ||
                   ((IsWord(text, t, "if") || IsWord(text, t, "for") || IsWord(text, t, "while")) && previous &&
                    Punct(text, *previous) == ')')) {
            ++levels.back().chain;
            ++depth;
        }
        // Every limit is checked after each token, so the error names the line of the first token
        // that goes past it.
        if (depth > limits::kNestingDepth) {
            *error = Where(lexed, t) + "brackets, calls, conditions or if/else chains nested more than " +
                     std::to_string(limits::kNestingDepth) + " deep";
            return false;
        }
        numbers += t.kind == TokenKind::kNumber;
        if (numbers > limits::kNumbers) {
            *error = Where(lexed, t) + "more than " + std::to_string(limits::kNumbers) + " numbers in the file";
            return false;
        }
        if (globals > limits::kGlobalDeclarations) {
            *error = Where(lexed, t) + "more than " + std::to_string(limits::kGlobalDeclarations) +
                     " declarations at file scope";
            return false;
        }
        if (initialisers > limits::kInitialiserDepth) {
            *error = Where(lexed, t) + "braces nested more than " + std::to_string(limits::kInitialiserDepth) +
                     " deep in an initialiser";
            return false;
        }
        if (calls > limits::kCallDepth) {
            *error = Where(lexed, t) + "calls nested more than " + std::to_string(limits::kCallDepth) +
                     " deep in the arguments of calls";
            return false;
        }
        if (operators > limits::kStatementOperators) {
            *error = Where(lexed, t) + "more than " + std::to_string(limits::kStatementOperators) +
                     " operators in one statement";
            return false;
        }
    }
    return true;
}

namespace {

// The trip count of `for ([int] i = A; i OP B; i STEP)` starting at the
// token after `(`; 0 when it is not of that form.
double TripCount(const std::string& text, const std::vector<Token>& tokens, std::size_t i) {
    // Returns 0 past the end, which matches none of the punctuation tested below.
    auto punct = [&](std::size_t k) { return k < tokens.size() ? Punct(text, tokens[k]) : 0; };
    auto number = [&](std::size_t k, double* value) {
        if (k >= tokens.size() || tokens[k].kind != TokenKind::kNumber) return false;
        *value = std::strtod(TokenText(text, tokens[k]).c_str(), nullptr);
        return true;
    };
    // Two leading identifiers mean a declaration such as `int i`, so the type is skipped.
    if (i + 1 < tokens.size() && IsIdentifier(tokens[i]) && IsIdentifier(tokens[i + 1])) ++i;  // the type
    if (i >= tokens.size() || !IsIdentifier(tokens[i]) || punct(i + 1) != '=') return 0;
    const std::string counter = TokenText(text, tokens[i]);
    double start = 0, end = 0, step = 1;
    std::size_t k = i + 2;
    // A minus before the start value arrives as its own token and is applied after parsing.
    const bool negativeStart = punct(k) == '-';
    if (negativeStart) ++k;
    if (!number(k, &start) || punct(k + 1) != ';') return 0;
    if (negativeStart) start = -start;
    k += 2;
    if (k >= tokens.size() || TokenText(text, tokens[k]) != counter) return 0;
    const char op = punct(k + 1);
    const bool orEqual = punct(k + 2) == '=';
    k += orEqual ? 3 : 2;
    // The condition must compare the counter with a literal number.
    if ((op != '<' && op != '>' && op != '!') || !number(k, &end) || punct(k + 1) != ';') return 0;
    k += 2;
    if (k >= tokens.size() || TokenText(text, tokens[k]) != counter) return 0;
    const char s1 = punct(k + 1), s2 = punct(k + 2);
    if (s1 == '+' && s2 == '+') step = 1;
    else if (s1 == '-' && s2 == '-') step = -1;
    else if ((s1 == '+' || s1 == '-') && s2 == '=' && number(k + 3, &step)) step = s1 == '-' ? -step : step;
    else return 0;
    // A zero step would divide by zero below and means no finite count.
    if (step == 0) return 0;
    // Example: `i = 0; i < 10; i += 3` gives span 10 and ceil(10 / 3) = 4. `i <= 10` adds one to
    // the span (11), still 4. `i = 10; i > 0; i--` gives span 10 and 10 trips.
    double span = op == '>' ? start - end : end - start;
    if (op == '!') span = std::abs(span);
    if (orEqual) span += 1;
    return span <= 0 ? 0 : std::ceil(span / std::abs(step));
}

}  // namespace

bool CheckLoops(const std::string& text, const std::string& name, const std::string& profile, std::string* error) {
    // Character 3 is the major version digit, as the 2 in ps_2_0. Digits below 3 select the
    // unrolled limit.
    const bool unrolled = profile.size() >= 4 && profile[3] < '3';  // vs_1_1 .. ps_2_x
    const double limit = unrolled ? limits::kUnrolledIterations : limits::kExecutedIterations;
    const LexedText lexed = Lex(text, name);
    const std::vector<Token>& tokens = lexed.tokens;
    // The loops open around the current token: their product, and the
    // bracket depth at which each one's body ends.
    struct Open {
        double iterations;
        int depth;
        bool braced;
    };
    std::vector<Open> open;
    int depth = 0;
    for (std::size_t i = 0; i + 1 < tokens.size(); ++i) {
        const char c = Punct(text, tokens[i]);
        if (c == '{' || c == '(' || c == '[') ++depth;
        if (c == '}' || c == ')' || c == ']') {
            --depth;
            while (!open.empty() && open.back().braced && c == '}' && open.back().depth == depth) open.pop_back();
        }
        if (c == ';')
            while (!open.empty() && !open.back().braced && open.back().depth == depth) open.pop_back();
        if (!IsWord(text, tokens[i], "for") || Punct(text, tokens[i + 1]) != '(') continue;
        // The header starts two tokens after `for`, just past the `(`.
        const double count = TripCount(text, tokens, i + 2);
        // The body: after the header's closing bracket.
        std::size_t k = i + 1;
        int inner = 0;
        // Finds the `)` that closes the header, so k lands on it.
        for (; k + 1 < tokens.size(); ++k) {
            const char p = Punct(text, tokens[k]);
            if (p == '(') ++inner;
            if (p == ')' && --inner == 0) break;
        }
        // A loop with no known count still multiplies by 1. It is never reported itself, but loops
        // inside it are checked against the outer product.
        double total = std::max(1.0, count);
        for (const Open& o : open) total *= o.iterations;
        // Example: `for (i = 0; i < 100; i++)` around another such loop gives the inner one a
        // total of 10,000.
        if (count > 0 && total > limit) {
            *error = Where(lexed, tokens[i]) + "a loop of " + std::to_string(static_cast<long long>(total)) +
                     " iterations (with the loops around it): " + profile + " runs at most " +
                     std::to_string(static_cast<long long>(limit));
            return false;
        }
        // The body counts as braced only if the token after the header's `)` is `{`.
        open.push_back({std::max(1.0, count), depth, k + 1 < tokens.size() && Punct(text, tokens[k + 1]) == '{'});
        i = k;
    }
    return true;
}

bool LongStrings::Hide(std::string* text, const std::string& name, std::string* error) {
    // A stand-in the text does not hold already.
    if (strings_.empty()) {
        std::size_t longest = 0;  // the longest run of 'x' after kStandIn in the text
        const std::size_t base = std::strlen(kStandIn);
        for (std::size_t at = text->find(kStandIn); at != std::string::npos; at = text->find(kStandIn, at + 1)) {
            std::size_t run = 0;
            while (at + base + run < text->size() && (*text)[at + base + run] == 'x') ++run;
            longest = std::max(longest, run);
        }
        // Example: if the text holds the prefix followed by "xx", the marker gets three x's, so
        // Restore can never match text that was there before.
        standIn_ = kStandIn + std::string(longest + 1, 'x');
    }
    const LexedText lexed = Lex(*text, name);
    std::string out;
    std::size_t copied = 0;
    for (const Token& t : lexed.tokens) {
        // Token lengths include both quotes. Literals of up to kLongString characters are left as
        // written.
        if (t.kind != TokenKind::kString || t.end - t.begin <= kLongString) continue;
        if (t.end - t.begin - 2 > limits::kStringLength) {
            *error = Where(lexed, t) + "a string of more than " + std::to_string(limits::kStringLength) + " characters";
            return false;
        }
        if (out.empty()) out.reserve(text->size());
        out.append(*text, copied, t.begin - copied);
        // The replacement is itself a short string literal, and N is the index of the original in
        // strings_.
        out += standIn_ + "_" + std::to_string(strings_.size()) + "\"";
        // The original is stored with its quotes, so Restore can put it back in place of the whole
        // marker literal.
        strings_.push_back(text->substr(t.begin, t.end - t.begin));
        copied = t.end;
    }
    // Nothing was replaced, so the text is left untouched.
    if (copied == 0) return true;
    out.append(*text, copied, std::string::npos);
    *text = std::move(out);
    return true;
}

void LongStrings::Restore(std::string* text) const {
    if (strings_.empty()) return;
    std::string out;
    out.reserve(text->size());
    const std::string standIn = standIn_ + "_";
    std::size_t copied = 0, at = 0;
    while ((at = text->find(standIn, at)) != std::string::npos) {
        std::size_t digits = at + standIn.size(), end = digits;
        std::size_t index = 0;
        // At most nine digits are read, so the index cannot overflow.
        while (end < text->size() && (*text)[end] >= '0' && (*text)[end] <= '9' && end - digits < 9)
            index = index * 10 + std::size_t((*text)[end++] - '0');
        // A marker is only replaced when digits, a closing quote and a recorded index follow it.
        // Anything else is copied as it is, and the search resumes after the marker.
        if (end == digits || end >= text->size() || (*text)[end] != '"' || index >= strings_.size()) {
            at = digits;
            continue;
        }
        out.append(*text, copied, at - copied);
        out += strings_[index];
        copied = at = end + 1;
    }
    out.append(*text, copied, std::string::npos);
    *text = std::move(out);
}

}  // namespace d3dx
