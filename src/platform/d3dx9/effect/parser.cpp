/*
 * Parses an effect file into an FxFile and rewrites its text into HLSL the shader compiler
 * accepts. Run lexes the text and walks it one top-level construct at a time (techniques, structs,
 * cbuffers, functions, global variables). Each construct fills the FxFile lists and records edits
 * that remove effect-only syntax or redeclare globals plainly. After the walk, ReplaceIntrinsics
 * adds its own edits, ApplyEdits builds the new text in one pass while keeping every line break,
 * and RetypeSamplers then patches that text. Only the first error is kept, and `ok_` turning false
 * stops every loop.
 */
#include "platform/d3dx9/effect/parser.h"

#include "platform/d3dx9/effect/const_eval.h"
#include "platform/d3dx9/effect/lexer.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>

namespace d3dx {

namespace {

// Bounds that keep hostile input from taking the parser's time or memory:
// no effect of the era comes near them.
constexpr int kMaxArraySize = 4096;
// Total numbers one evaluated initialiser may give; past it Evaluate fails and the parameter gets
// no default.
constexpr std::size_t kMaxDefaults = 65536;

enum class Tok { kIdent, kNumber, kString, kPunct, kEnd };

// A lexer token with its text copied out, so comparisons need no offsets into the source.
struct TextToken {
    Tok kind;
    std::string text;
    std::size_t begin, end;  // byte range in the text
    int file;                // index into Parser::files_
    int line;
};

// Keywords and state names are matched case-insensitively by comparing this lowercase copy with a
// lowercase literal.
std::string Lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}


// `text_` refers to the caller's string, which must outlive the parser; edits are byte offsets
// into it.
class Parser {
public:
    Parser(const std::string& text, const std::string& file, FxFile* out) : text_(text), out_(out) {
        files_.push_back(file);
    }

    // `hlsl` starts as the unedited text, so after a failure in the walk it still holds the input;
    // on success ApplyEdits replaces it.
    bool Run(FxError* error) {
        if (!Tokenize()) return Report(error);
        out_->hlsl = text_;
        std::size_t i = 0;
        while (ok_ && Peek(i).kind != Tok::kEnd) i = TopLevel(i);
        if (!ok_) return Report(error);
        // ReplaceIntrinsics only records edits and must come before ApplyEdits; RetypeSamplers
        // searches the already rewritten text, so it comes last.
        ReplaceIntrinsics();
        ApplyEdits();
        RetypeSamplers();
        return true;
    }

private:
    // ---- Tokens ----

    bool Tokenize() {
        // The lexer's file list starts with the name given to the constructor and adds one entry
        // per distinct `#line` file, so `files_` is replaced by it.
        LexedText lexed = Lex(text_, files_[0]);
        files_ = std::move(lexed.files);
        // The constant evaluator reads lexer tokens; `tokens_` and `lexed_` are built from the
        // same list, so an index means the same token in both.
        lexed_ = lexed.tokens;
        tokens_.reserve(lexed.tokens.size());
        for (const d3dx::Token& t : lexed.tokens) {
            Tok kind = t.kind == TokenKind::kIdentifier ? Tok::kIdent
                       : t.kind == TokenKind::kNumber   ? Tok::kNumber
                       : t.kind == TokenKind::kString   ? Tok::kString
                       : t.kind == TokenKind::kPunct    ? Tok::kPunct
                                                        : Tok::kEnd;
            tokens_.push_back(TextToken{kind, text_.substr(t.begin, t.end - t.begin), t.begin, t.end, t.file, t.line});
        }
        // The last token is the kEnd token standing where lexing stopped, so the error points
        // there.
        if (!lexed.ok) {
            const TextToken& at = tokens_.back();
            return Fail(FxLocation{files_[std::size_t(at.file)], at.line}, lexed.error);
        }
        return true;
    }

    // Any index past the end yields the kEnd token, so lookahead such as `Peek(i + 2)` never reads
    // outside the vector; the lexer always supplies that token.
    const TextToken& Peek(std::size_t i) const { return i < tokens_.size() ? tokens_[i] : tokens_.back(); }
    // Exact, case-sensitive match; never true at the end token.
    bool Is(std::size_t i, const char* text) const { return Peek(i).kind != Tok::kEnd && Peek(i).text == text; }
    bool IsLower(std::size_t i, const char* text) const {
        return Peek(i).kind == Tok::kIdent && Lower(Peek(i).text) == text;
    }
    FxLocation Where(std::size_t i) const {
        const TextToken& t = Peek(i);
        return FxLocation{files_[std::size_t(t.file)], t.line};
    }

    // Only the first error is stored; later calls just return false, so callers can write `return
    // Fail(...)` anywhere.
    bool Fail(const FxLocation& where, const std::string& message) {
        if (ok_) {
            error_ = FxError{where, message};
            ok_ = false;
        }
        return false;
    }
    // The token text is cut to 40 characters, giving messages such as "expected '{' to open the
    // pass at 'Foo'".
    bool FailAt(std::size_t i, const std::string& message) {
        const TextToken& t = Peek(i);
        std::string m = message;
        if (t.kind == Tok::kEnd)
            m += " before the end of the file";
        else
            m += " at '" + t.text.substr(0, 40) + "'";
        return Fail(Where(i), m);
    }
    // `error` may be null; the stored error is then dropped.
    bool Report(FxError* error) {
        if (error) *error = error_;
        return false;
    }

    bool Expect(std::size_t* i, const char* text, const char* what) {
        if (!Is(*i, text)) return FailAt(*i, std::string("expected '") + text + "' " + what);
        ++*i;
        return true;
    }

    // The index after the bracket that closes the one at `i` ('{', '(', '[' or '<').
    std::size_t SkipBalanced(std::size_t i) {
        // Callers pass one of the four opening brackets; '<' pairs with '>'.
        const std::string open = Peek(i).text;
        const std::string close = open == "{" ? "}" : open == "(" ? ")" : open == "[" ? "]" : ">";
        int depth = 0;
        std::size_t start = i;
        // Only the bracket kind opened at `i` is counted. For `{ a { b } }` the depth runs 1, 2,
        // 1, 0 and the index after the last '}' is returned.
        for (; Peek(i).kind != Tok::kEnd; ++i) {
            if (Peek(i).kind != Tok::kPunct) continue;
            if (Peek(i).text == open) ++depth;
            if (Peek(i).text == close && --depth == 0) return i + 1;
        }
        // Unbalanced: the failure points at the opening bracket and the kEnd token's index is
        // returned.
        FailAt(start, "missing '" + close + "' for the '" + open + "'");
        return i;
    }

    // ---- Edits of the HLSL text ----

    // Replaces [begin, end) by `with`, keeping the range's line breaks so
    // that every later line stays where it was.
    void Edit(std::size_t begin, std::size_t end, const std::string& with) {
        // Nothing changes until ApplyEdits; offsets refer to the original text, so edits may be
        // recorded in any order.
        edits_.push_back({begin, end, with});
    }
    void Blank(std::size_t fromToken, std::size_t toToken) {  // tokens [from, to)
        if (toToken <= fromToken) return;
        // The range runs from the first token's start to the last token's end, so comments lying
        // between those tokens go too.
        Edit(Peek(fromToken).begin, Peek(toToken - 1).end, "");
    }
    void ApplyEdits() {
        // By position; an insertion before an edit that starts at the same place.
        std::stable_sort(edits_.begin(), edits_.end(), [](const EditRange& a, const EditRange& b) {
            // Shorter ranges first among equal starts, so a zero-width insertion lands before a
            // replacement at the same offset; the stable sort keeps recording order among
            // identical ranges.
            return a.begin != b.begin ? a.begin < b.begin : (a.end - a.begin) < (b.end - b.begin);
        });
        std::string result;
        result.reserve(text_.size());
        std::size_t at = 0;
        for (const EditRange& e : edits_) {
            // A range beginning inside text already replaced is dropped; an insertion exactly at
            // `at` still applies, since it does not begin before it.
            if (e.begin < at) continue;  // overlapping edits: the first wins
            result.append(text_, at, e.begin - at);
            // The replaced range's line breaks are written after the replacement. Blanking a
            // technique that spans five lines leaves four newlines, so every later line keeps its
            // number.
            std::size_t newlines = std::size_t(std::count(text_.begin() + long(e.begin), text_.begin() + long(e.end), '\n'));
            result += e.with;
            result.append(newlines, '\n');
            // A one-line range deleted outright becomes a space, so the tokens on either side
            // cannot run together into one word.
            if (newlines == 0 && e.with.empty()) result += ' ';
            at = e.end;
        }
        // The `min` keeps an edit ending exactly at the text's end from passing an offset beyond
        // it.
        result.append(text_, std::min(at, text_.size()), std::string::npos);
        out_->hlsl = result;
    }

    // glslang 12 translates the HLSL intrinsic lit() with n.h x m in place of
    // pow(n.h, m): calls go to a definition of our own, written into the
    // first line that is not a directive so that no line moves.
    void ReplaceIntrinsics() {
        bool used = false;
        for (std::size_t k = 0; k + 1 < tokens_.size(); ++k) {
            const TextToken& t = tokens_[k];
            // Only a free call `lit(` is renamed; a member call such as `x.lit(` is left alone.
            if (t.kind != Tok::kIdent || t.text != "lit" || !Is(k + 1, "(") || (k > 0 && Is(k - 1, "."))) continue;
            Edit(t.begin, t.end, "FxLit");
            used = true;
        }
        if (!used) return;
        std::size_t at = 0;
        // Lines that start, after blanks, with '#' are passed over, so the definition goes at the
        // start of the first other line.
        while (at < text_.size()) {
            std::size_t p = text_.find_first_not_of(" \t\r", at);
            if (p == std::string::npos || text_[p] != '#') break;
            std::size_t e = text_.find('\n', p);
            if (e == std::string::npos) return;
            at = e + 1;
        }
        // A zero-width insertion with no line break, ending in a space so that it does not join
        // the line's first token.
        Edit(at, at,
             "float4 FxLit(float nl, float nh, float m) { return float4(1.0, max(nl, 0.0), "
             "(nl < 0.0 || nh < 0.0) ? 0.0 : pow(max(nh, 0.0), m), 1.0); } ");
    }

    // ---- Top level ----

    std::size_t TopLevel(std::size_t i) {
        // Each branch returns the index past the construct it handled.
        const TextToken& t = Peek(i);
        if (t.kind == Tok::kPunct && t.text == ";") return i + 1;
        if (t.kind == Tok::kIdent) {
            const std::string word = Lower(t.text);
            // Technique keywords match in any case; `technique10` and `technique11` are kept as
            // records of the other dialect, without passes.
            if (word == "technique" || word == "technique9" || word == "technique10" || word == "technique11")
                return Technique(i, word != "technique" && word != "technique9");
            if (word == "fxgroup") return SkipDialect(i);
            // A struct counts as a definition only when a name and '{' follow; `struct S s;` falls
            // through to Declaration.
            if (t.text == "struct" && Peek(i + 1).kind == Tok::kIdent && Is(i + 2, "{")) return Struct(i);
            if (t.text == "cbuffer" && Peek(i + 1).kind == Tok::kIdent) return ConstantBuffer(i);
            // tbuffer and namespace blocks are passed over whole, neither recorded nor blanked, so
            // the compiler still sees them.
            if (t.text == "tbuffer" || t.text == "namespace") {
                std::size_t j = i;
                while (Peek(j).kind != Tok::kEnd && !Is(j, "{") && !Is(j, ";")) ++j;
                return Is(j, "{") ? SkipBalanced(j) : j + 1;
            }
            if (t.text == "typedef") {
                std::size_t j = i;
                while (Peek(j).kind != Tok::kEnd && !Is(j, ";")) ++j;
                return j + 1;
            }
        }
        // An attribute at file scope is skipped without being blanked.
        if (t.kind == Tok::kPunct && t.text == "[") return SkipBalanced(i);  // an attribute
        return Declaration(i);
    }

    // `cbuffer Name : register(bN) { declarations };`: shader model 3 has
    // one set of constants, so the members are parameters like any global,
    // and the compiler sees them as globals (one uniform block for all).
    std::size_t ConstantBuffer(std::size_t i) {
        // `cbuffer X;` with no body is just stepped over.
        std::size_t open = i;
        while (Peek(open).kind != Tok::kEnd && !Is(open, "{") && !Is(open, ";")) ++open;
        if (!Is(open, "{")) return open + 1;
        const std::size_t end = SkipBalanced(open);
        if (!ok_) return end;
        // Blanking the header through '{' and, further down, the closing '}' with its optional ';'
        // leaves the members as plain globals. Each member's declaration is then handled, and
        // edited, like any other.
        Blank(i, open + 1);
        std::size_t k = open + 1;
        // `end - 1` is the closing brace, so the loop stays inside the block.
        while (ok_ && k < end - 1) {
            if (Is(k, ";")) {
                ++k;
                continue;
            }
            k = Declaration(k);
        }
        if (!ok_) return k;
        std::size_t after = end;
        if (Is(after, ";")) ++after;
        Blank(end - 1, after);
        return after;
    }

    std::size_t SkipDialect(std::size_t i) {
        std::size_t j = i;
        while (Peek(j).kind != Tok::kEnd && !Is(j, "{")) ++j;
        if (!Is(j, "{")) {
            FailAt(j, "expected '{'");
            return j;
        }
        std::size_t end = SkipBalanced(j);
        Blank(i, end);
        return end;
    }

    // `i` stands at '<'; the returned index is the one after the closing '>'.
    std::size_t Annotations(std::size_t i, std::vector<FxAnnotation>* out) {
        // < type name = value; ... >
        std::size_t start = i++;
        while (ok_ && !Is(i, ">")) {
            if (Peek(i).kind == Tok::kEnd) {
                FailAt(start, "missing '>' for the annotations");
                return i;
            }
            FxAnnotation a;
            std::size_t s = i;
            while (Peek(i).kind != Tok::kEnd && !Is(i, "=") && !Is(i, ";") && !Is(i, ">")) ++i;
            // The first token before '=' is the type and the last is the name. With fewer than two
            // tokens the name stays empty and the annotation is parsed but not stored.
            if (i - s >= 2) {
                a.type = Peek(s).text;
                a.name = Peek(i - 1).text;
            }
            if (Is(i, "=")) {
                ++i;
                int depth = 0;
                // Brackets are counted so that a ';' or '>' inside `{ ... }` does not end the
                // value. Tokens are joined with spaces, so `float2 v = {1, 2}` gives the value "{
                // 1 , 2 }" and a string keeps its quotes.
                while (Peek(i).kind != Tok::kEnd && !(depth == 0 && (Is(i, ";") || Is(i, ">")))) {
                    if (Is(i, "{") || Is(i, "(")) ++depth;
                    if (Is(i, "}") || Is(i, ")")) --depth;
                    if (!a.value.empty()) a.value += ' ';
                    a.value += Peek(i).text;
                    ++i;
                }
            }
            if (!a.name.empty() && out) out->push_back(a);
            if (Is(i, ";")) ++i;
        }
        return i + 1;
    }

    std::size_t Technique(std::size_t i, bool otherDialect) {
        std::size_t start = i;
        FxTechnique tech;
        tech.otherDialect = otherDialect;
        tech.where = Where(i);
        ++i;
        if (Peek(i).kind == Tok::kIdent) tech.name = Peek(i++).text;
        if (Is(i, "<")) i = Annotations(i, &tech.annotations);
        if (!Expect(&i, "{", "to open the technique")) return i;
        // A technique of the other dialect is recorded by name and annotations only, and its whole
        // text is removed.
        if (otherDialect) {
            std::size_t end = SkipBalanced(i - 1);
            Blank(start, end);
            out_->techniques.push_back(tech);
            return end;
        }
        while (ok_ && !Is(i, "}")) {
            if (Peek(i).kind == Tok::kEnd) {
                FailAt(start, "missing '}' for the technique");
                return i;
            }
            // Only `pass` blocks may appear in a technique; anything else is an error.
            if (!IsLower(i, "pass")) {
                FailAt(i, "expected 'pass' in technique '" + tech.name + "'");
                return i;
            }
            i = Pass(i, &tech);
        }
        ++i;
        // The whole technique, passes and annotations included, leaves the HLSL text.
        Blank(start, i);
        out_->techniques.push_back(std::move(tech));
        return i;
    }

    // Passes are not blanked on their own; the technique's blank covers them.
    std::size_t Pass(std::size_t i, FxTechnique* tech) {
        FxPass pass;
        pass.where = Where(i);
        std::size_t start = i++;
        if (Peek(i).kind == Tok::kIdent) pass.name = Peek(i++).text;
        if (Is(i, "<")) i = Annotations(i, &pass.annotations);
        if (!Expect(&i, "{", "to open the pass")) return i;
        while (ok_ && !Is(i, "}")) {
            if (Peek(i).kind == Tok::kEnd) {
                FailAt(start, "missing '}' for the pass");
                return i;
            }
            i = PassState(i, &pass);
        }
        tech->passes.push_back(std::move(pass));
        return i + 1;
    }

    // `Name[index] = value ;`, the value running to the ';' at depth 0.
    bool StateHead(std::size_t* i, FxState* state) {
        if (Peek(*i).kind != Tok::kIdent) return FailAt(*i, "expected a state name");
        state->name = Peek(*i).text;
        state->where = Where(*i);
        ++*i;
        if (Is(*i, "[")) {
            ++*i;
            const TextToken& n = Peek(*i);
            // Base 0 in strtol accepts `0x10` as well as `16`. A non-number gives -1 and, like any
            // value above 255, fails.
            long index = n.kind == Tok::kNumber ? std::strtol(n.text.c_str(), nullptr, 0) : -1;
            if (index < 0 || index > 255) return FailAt(*i, "bad state index");
            state->index = int(index);
            ++*i;
            if (!Expect(i, "]", "after the state index")) return false;
        }
        return Expect(i, "=", "after the state name '" + state->name + "'");
    }
    // Overload for messages built as std::string.
    bool Expect(std::size_t* i, const char* text, const std::string& what) { return Expect(i, text, what.c_str()); }

    // Ends at a ';' at depth 0 or at an unmatched closing bracket, such as the '}' of a
    // sampler_state block whose last state lacks ';'. The index is both returned and written to
    // `end`.
    std::size_t StateValueTokens(std::size_t i, std::size_t* end) {
        int depth = 0;
        std::size_t j = i;
        while (Peek(j).kind != Tok::kEnd) {
            if (Is(j, "(") || Is(j, "{") || Is(j, "[")) ++depth;
            if (Is(j, ")") || Is(j, "}") || Is(j, "]")) {
                if (depth == 0) break;
                --depth;
            }
            if (depth == 0 && Is(j, ";")) break;
            ++j;
        }
        *end = j;
        return j;
    }

    // Tokens are joined by single spaces whatever the source spacing, so `<tex>` becomes "< tex
    // >".
    std::string Join(std::size_t from, std::size_t to) const {
        std::string s;
        for (std::size_t k = from; k < to; ++k) {
            if (!s.empty()) s += ' ';
            s += Peek(k).text;
        }
        return s;
    }

    std::size_t PassState(std::size_t i, FxPass* pass) {
        FxState state;
        if (!StateHead(&i, &state)) return i;
        const std::string lower = Lower(state.name);
        // Shader states are not stored among the pass states; they fill the pass's vertex or pixel
        // shader reference.
        if (lower == "vertexshader" || lower == "pixelshader") {
            FxShaderRef& ref = lower == "vertexshader" ? pass->vertexShader : pass->pixelShader;
            i = ShaderValue(i, &ref);
            // The ';' is checked only when ShaderValue succeeded, so its error is not covered by a
            // second one.
            if (ok_ && !Expect(&i, ";", "after the shader")) return i;
            return i;
        }
        std::size_t end = 0;
        StateValueTokens(i, &end);
        if (!Is(end, ";")) {
            FailAt(end, "expected ';' after the state '" + state.name + "'");
            return end;
        }
        if (end == i) {
            FailAt(i, "missing value for the state '" + state.name + "'");
            return end;
        }
        state.value = Join(i, end);
        FxStateTarget target = LookUpState(state.name);
        // An unknown state is warned about and skipped, not kept.
        if (target.kind == FxStateKind::kUnknown) {
            // Files carry states of other effect formats (Target[0] = Texture2D):
            // the old compiler warned and went on.
            Warn(state.where, "unknown state '" + state.name + "' ignored");
            return end + 1;
        }
        ValueForms(i, end, &state);
        if (!ok_) return end;
        pass->states.push_back(std::move(state));
        return end + 1;
    }

    void Warn(const FxLocation& where, const std::string& message) { out_->warnings.push_back(FxError{where, message}); }

    // What a state's value tokens [i, end) are besides text: a constant
    // expression's numbers, or the variable they name (`<p.x>`, `(p)`, `p`).
    void ValueForms(std::size_t i, std::size_t end, FxState* state) {
        std::vector<float> numbers;
        std::size_t k = i;
        // The value is constant only when evaluation consumes every token and yields numbers.
        if (Evaluate(&k, end, &numbers) && k == end && !numbers.empty()) {
            state->constant = true;
            state->numbers = std::move(numbers);
        }
        if (!ok_) return;
        std::size_t a = i, b = end;
        while (b - a >= 3 && ((Is(a, "<") && Is(b - 1, ">")) || (Is(a, "(") && Is(b - 1, ")")))) ++a, --b;
        if (Peek(a).kind != Tok::kIdent) return;
        if (b == a + 1) {
            state->reference = Peek(a).text;
        } else if (b == a + 3 && Is(a + 1, ".") && Peek(a + 2).kind == Tok::kIdent) {
            std::vector<int> components;
            if (!Swizzle(Peek(a + 2).text, &components)) return;
            state->reference = Peek(a).text;
            state->components = std::move(components);
        }
    }

    // xyzw or rgba, up to four components.
    static bool Swizzle(const std::string& text, std::vector<int>* out) {
        // Characters may mix the two sets, each taking its position in its own set: "bgr" gives 2,
        // 1, 0. The `c == 0` test is needed because strchr finds the terminator when asked for
        // '\0'.
        if (text.empty() || text.size() > 4) return false;
        for (char c : text) {
            const char* xyzw = std::strchr("xyzw", c);
            const char* rgba = std::strchr("rgba", c);
            if (c == 0 || (!xyzw && !rgba)) return false;
            out->push_back(int(xyzw ? xyzw - "xyzw" : rgba - "rgba"));
        }
        return true;
    }

    // compile profile entry(args) | NULL | (array[param]) | array[index] | asm {...} | a shader variable
    std::size_t ShaderValue(std::size_t i, FxShaderRef* ref) {
        ref->present = true;
        ref->where = Where(i);
        // Parentheses around the whole value are allowed.
        int parens = 0;
        while (Is(i, "(")) ++i, ++parens;
        // `NULL` in any case, or a number whose value is zero such as `0` or `0.0`.
        if (IsLower(i, "null") || (Peek(i).kind == Tok::kNumber && std::strtod(Peek(i).text.c_str(), nullptr) == 0.0)) {
            // NULL, or the number 0, is no shader: that stage is fixed function.
            ref->null = true;
            ++i;
        } else if (IsLower(i, "compile")) {
            ++i;
            if (Peek(i).kind != Tok::kIdent) {
                FailAt(i, "expected a profile after 'compile'");
                return i;
            }
            // The profile is kept in lowercase, e.g. "vs_2_0".
            ref->profile = Lower(Peek(i++).text);
            if (Peek(i).kind != Tok::kIdent) {
                FailAt(i, "expected the shader function after '" + ref->profile + "'");
                return i;
            }
            ref->entry = Peek(i++).text;
            if (!Is(i, "(")) {
                FailAt(i, "expected '(' after '" + ref->entry + "'");
                return i;
            }
            std::size_t close = SkipBalanced(i);
            if (!ok_) return close;
            std::size_t a = i + 1;
            int depth = 0;
            // Arguments split at commas of depth 0 and are joined with spaces: `VS(true, float2(1,
            // 2))` gives "true" and "float2 ( 1 , 2 )". Empty parentheses give no argument.
            for (std::size_t k = i + 1; k < close - 1; ++k) {
                if (Is(k, "(") || Is(k, "{") || Is(k, "[")) ++depth;
                if (Is(k, ")") || Is(k, "}") || Is(k, "]")) --depth;
                if (depth == 0 && Is(k, ",")) {
                    ref->arguments.push_back(Join(a, k));
                    a = k + 1;
                }
            }
            if (close - 1 > a) ref->arguments.push_back(Join(a, close - 1));
            i = close;
        } else if (IsLower(i, "asm") && Is(i + 1, "{")) {
            ref->assembly = true;
            i = SkipBalanced(i + 1);
        } else if (Peek(i).kind == Tok::kIdent) {
            // A bare name refers to a shader variable (fixed index 0). `name[3]` takes a fixed
            // index below kMaxArraySize, and `name[p]` an index read from the parameter p.
            ref->arrayName = Peek(i++).text;
            if (Is(i, "[")) {
                ++i;
                if (Peek(i).kind == Tok::kNumber) {
                    long index = std::strtol(Peek(i).text.c_str(), nullptr, 0);
                    ref->fixedIndex = index >= 0 && index < kMaxArraySize ? int(index) : -1;
                    if (ref->fixedIndex < 0) {
                        FailAt(i, "bad shader index");
                        return i;
                    }
                } else if (Peek(i).kind == Tok::kIdent) {
                    ref->indexParameter = Peek(i).text;
                } else {
                    FailAt(i, "expected an index");
                    return i;
                }
                ++i;
                if (!Expect(&i, "]", "after the shader index")) return i;
            } else {
                ref->fixedIndex = 0;  // a single shader variable
            }
        } else {
            FailAt(i, "expected 'compile', 'NULL' or a shader");
            return i;
        }
        // Each parenthesis opened around the value must be closed after it.
        while (parens-- > 0)
            if (!Expect(&i, ")", "after the shader")) return i;
        return i;
    }

    // Records the struct's members for later lookup; the struct's text stays for the compiler, and
    // the ';' after the brace is taken by TopLevel.
    std::size_t Struct(std::size_t i) {
        FxStruct s;
        s.name = Peek(i + 1).text;
        std::size_t open = i + 2;
        std::size_t close = SkipBalanced(open);
        if (!ok_) return close;
        // Members: type name[...] : SEMANTIC ;
        std::size_t k = open + 1;
        while (k < close - 1) {
            std::size_t e = k;
            while (e < close - 1 && !Is(e, ";")) ++e;
            FxStructMember m;
            std::size_t colon = e;
            for (std::size_t q = k; q < e; ++q)
                if (Is(q, ":")) {
                    colon = q;
                    break;
                }
            if (colon < e && colon + 1 < e) m.semantic = Peek(colon + 1).text;
            // The name is the token before any trailing `[...]` dimensions, and the type the
            // single token before the name. In `float4 p[2] : TEXCOORD0` that gives type float4,
            // name p, array size 2 and semantic TEXCOORD0.
            std::size_t nameAt = colon;
            while (nameAt > k && Is(nameAt - 1, "]")) {
                while (nameAt > k && !Is(nameAt - 1, "[")) --nameAt;
                if (nameAt > k) --nameAt;
            }
            m.arraySize = ArraySize(nameAt, colon);
            if (nameAt > k + 1) {
                m.name = Peek(nameAt - 1).text;
                m.type = Peek(nameAt - 2).text;
            }
            if (!m.name.empty()) s.members.push_back(m);
            k = e + 1;
        }
        out_->structs.push_back(std::move(s));
        return close;
    }

    // ---- Declarations: functions and global variables ----

    std::size_t Declaration(std::size_t i) {
        std::size_t start = i;
        // Find the end: ';' at depth 0, or a function body.
        int depth = 0;
        bool sawAssign = false, sawCall = false, sampler = false;
        std::size_t j = i;
        for (; Peek(j).kind != Tok::kEnd; ++j) {
            const TextToken& t = Peek(j);
            // Any identifier starting with "sampler" before '=' marks a sampler declaration,
            // whatever its case.
            if (t.kind == Tok::kIdent && !sawAssign && Lower(t.text).compare(0, 7, "sampler") == 0) sampler = true;
            if (t.kind != Tok::kPunct) continue;
            // A '(' at depth 0 means a parameter list, which separates `float4 f(sampler2D s) {
            // ... }`, a function, from `SamplerState s { ... };`, a block.
            if (depth == 0 && t.text == "(") sawCall = true;
            if (t.text == "(" || t.text == "[") ++depth;
            if (t.text == ")" || t.text == "]") --depth;
            if (depth == 0 && t.text == "=") sawAssign = true;
            if (depth == 0 && t.text == ";") break;
            if (depth == 0 && t.text == "{") {
                // A sampler's state block without '=' (SamplerState s { ... };) is no function body.
                if (sawAssign || (sampler && !sawCall)) {
                    j = SkipBalanced(j) - 1;
                    if (!ok_) return j;
                    continue;
                }
                return Function(start, j);
            }
            // A '<' at depth 0 before any '=' opens annotations, skipped as one bracket so that
            // their contents do not end the declaration.
            if (depth == 0 && t.text == "<" && !sawAssign) {
                // Annotations on a declaration.
                j = SkipBalanced(j) - 1;
                if (!ok_) return j;
                continue;
            }
            if (depth == 0 && t.text == "}") {
                FailAt(j, "unexpected '}'");
                return j;
            }
        }
        // The tokens ran out before a ';' or a body.
        if (!Is(j, ";")) {
            FailAt(start, "missing ';' after the declaration");
            return j;
        }
        Variables(start, j);
        return j + 1;
    }

    // Records the signature only; the function's text is not edited. The returned index is past
    // its body.
    std::size_t Function(std::size_t start, std::size_t bodyOpen) {
        std::size_t close = SkipBalanced(bodyOpen);
        if (!ok_) return close;
        // type name ( params ) [: SEMANTIC]
        std::size_t paren = start;
        while (paren < bodyOpen && !Is(paren, "(")) ++paren;
        // With no '(' before the body, or no name before the '(', nothing is recorded and the
        // compiler alone deals with the text.
        if (paren >= bodyOpen || paren < start + 1) return close;  // not a function we understand; left to the compiler
        FxFunction f;
        f.name = Peek(paren - 1).text;
        // The return type is the single token before the name, so `static float4 f()` records
        // "float4".
        f.returnType = paren >= start + 2 ? Peek(paren - 2).text : "";
        std::size_t paramsEnd = SkipBalanced(paren);
        if (!ok_) return paramsEnd;
        if (Is(paramsEnd, ":") && paramsEnd + 1 < bodyOpen) f.returnSemantic = Peek(paramsEnd + 1).text;
        std::size_t a = paren + 1;
        int depth = 0;
        // Parameters split at commas of depth 0, with '<' counted as a bracket so `vector<float,
        // 3> v` stays whole. The final ')' closes the last parameter: `(float4 p : POSITION,
        // uniform float k = 1)` gives two.
        for (std::size_t k = paren + 1; k < paramsEnd; ++k) {
            bool last = k == paramsEnd - 1;
            if (!last) {
                if (Is(k, "(") || Is(k, "[") || Is(k, "<")) ++depth;
                if (Is(k, ")") || Is(k, "]") || Is(k, ">")) --depth;
            }
            if ((depth == 0 && Is(k, ",")) || last) {
                if (k > a) f.parameters.push_back(FunctionParameter(a, k));
                a = k + 1;
            }
        }
        out_->functions.push_back(std::move(f));
        return close;
    }

    FxFunctionParameter FunctionParameter(std::size_t a, std::size_t e) {
        FxFunctionParameter p;
        std::size_t stop = e;
        // The declarator ends at a semantic's ':' or at '=' introducing a default value.
        for (std::size_t k = a; k < e; ++k)
            if (Is(k, ":") || Is(k, "=")) {
                stop = k;
                break;
            }
        if (stop < e && Is(stop, ":") && stop + 1 < e) p.semantic = Peek(stop + 1).text;
        std::size_t nameAt = stop;
        while (nameAt > a && Is(nameAt - 1, "]")) {
            while (nameAt > a && !Is(nameAt - 1, "[")) --nameAt;
            if (nameAt > a) --nameAt;
        }
        if (nameAt > a) p.name = Peek(nameAt - 1).text;
        p.arraySize = ArraySize(nameAt, stop);
        std::size_t k = a;
        static const char* const kQualifiers[] = {"in", "out", "inout", "uniform", "const", "linear", "centroid",
                                                  "nointerpolation", "noperspective", "sample", "precise"};
        // Leading qualifiers are taken while at least the name remains after them. The type is
        // what lies between them and the name: `uniform float3x3 m[2] : TEXCOORD1` gives
        // qualifiers "uniform", type "float3x3", name m, size 2.
        for (; k + 1 < nameAt; ++k) {
            bool qualifier = false;
            for (const char* q : kQualifiers)
                if (Peek(k).text == q) qualifier = true;
            if (!qualifier) break;
            if (!p.qualifiers.empty()) p.qualifiers += ' ';
            p.qualifiers += Peek(k).text;
        }
        if (k + 1 <= nameAt) p.type = Join(k, nameAt - 1);
        return p;
    }

    // The elements of the dimensions [from, to) (`[4]`, `[2][3]`, `[N + 1]`); 0 when there are none or one is unknown.
    int ArraySize(std::size_t from, std::size_t to) {
        long total = 0;
        while (from < to && Is(from, "[")) {
            std::size_t close = from + 1;
            while (close < to && !Is(close, "]")) ++close;
            long size = 0;
            if (close >= to || !EvaluateInteger(text_, lexed_, from + 1, close, Constants(), &size) || size <= 0 ||
                size > kMaxArraySize)
                return 0;
            total = total ? total * size : size;
            if (total > kMaxArraySize) return 0;
            from = close + 1;
        }
        return int(total);
    }

    void Variables(std::size_t start, std::size_t semi) {
        std::size_t i = start;
        bool isStatic = false, isConst = false;
        static const char* const kModifiers[] = {"static", "uniform", "extern", "shared", "const", "volatile",
                                                 "row_major", "column_major", "precise", "groupshared"};
        // Leading modifiers are skipped in any order; only static and const change what follows.
        for (;;) {
            bool modifier = false;
            for (const char* m : kModifiers)
                if (Peek(i).kind == Tok::kIdent && Peek(i).text == m) modifier = true;
            if (!modifier) break;
            if (Peek(i).text == "static") isStatic = true;
            if (Peek(i).text == "const") isConst = true;
            ++i;
        }
        // A declaration not starting with a type name after its modifiers is left unrecorded and
        // untouched.
        if (i >= semi || Peek(i).kind != Tok::kIdent) return;  // left to the compiler
        std::string typeName = Peek(i).text;
        const std::string lowerType = Lower(typeName);
        ++i;
        FxBaseType base = FxBaseType::kOther;
        int rows = 1, columns = 1;
        if (Is(i, "<")) {  // matrix<float, 4, 4>, vector<float, 3>
            std::size_t close = SkipBalanced(i);
            if (!ok_) return;
            std::vector<std::string> args;
            for (std::size_t k = i + 1; k < close - 1; ++k)
                if (!Is(k, ",")) args.push_back(Peek(k).text);
            // The generic forms get the compact name: `matrix<float, 4, 4>` becomes float4x4 and
            // `vector<int, 3>` int3. Sizes outside 1 to 4 fall back to one component, so the name
            // becomes the plain base type.
            if ((typeName == "matrix" && args.size() == 3) || (typeName == "vector" && args.size() == 2)) {
                int dummyR = 1, dummyC = 1;
                NumericType(args[0], &base, &dummyR, &dummyC);
                rows = typeName == "matrix" ? std::atoi(args[1].c_str()) : 1;
                columns = std::atoi(args[typeName == "matrix" ? 2 : 1].c_str());
                if (rows < 1 || rows > 4 || columns < 1 || columns > 4) rows = columns = 1;
                typeName = base == FxBaseType::kInt ? "int" : base == FxBaseType::kBool ? "bool" : "float";
                if (rows > 1) typeName += std::to_string(rows) + "x" + std::to_string(columns);
                else if (columns > 1) typeName += std::to_string(columns);
            }
            i = close;
        } else if (NumericType(typeName, &base, &rows, &columns)) {
        } else if (lowerType.compare(0, 7, "texture") == 0) {
            base = FxBaseType::kTexture;
        } else if (lowerType.compare(0, 7, "sampler") == 0 && lowerType != "sampler_state") {
            base = FxBaseType::kSampler;
        } else if (lowerType == "string") {
            base = FxBaseType::kString;
        } else if (lowerType == "vertexshader" || lowerType == "pixelshader") {
            base = FxBaseType::kShader;
        } else {
            // Only structs declared earlier in the file are known here.
            for (const FxStruct& s : out_->structs)
                if (s.name == typeName) base = FxBaseType::kStruct;
            if (base == FxBaseType::kOther) return;  // DX10 objects and the like: left to the compiler
        }
        const bool effectObject = base == FxBaseType::kTexture || base == FxBaseType::kSampler ||
                                  base == FxBaseType::kString || base == FxBaseType::kShader;
        // Static or const values of the shader code are neither parameters nor edited. Only
        // numeric ones are remembered, for array sizes, later initialisers and pass states.
        if ((isStatic || isConst) && !effectObject) {
            // Constants of the shader code, kept as written; their values are
            // remembered for array sizes, later initialisers and pass states
            // that name them (Ambient = kAmbient;).
            if (base == FxBaseType::kFloat || base == FxBaseType::kInt || base == FxBaseType::kBool)
                NamedConstants(i, semi);
            return;
        }

        // Declarators: name [N] : SEM : register(x) <annotations> = init , ...
        std::string rewritten;
        while (ok_ && i < semi) {
            if (Peek(i).kind != Tok::kIdent) {
                FailAt(i, "expected a name in the declaration");
                return;
            }
            FxParameter p;
            p.name = Peek(i).text;
            p.typeName = typeName;
            p.base = base;
            p.rows = rows, p.columns = columns;
            p.where = Where(i);
            ++i;
            std::string dims;
            // Each dimension is rewritten as its value, so `float a[N * 2]` with N = 4 reaches the
            // compiler as `float a[8]`. An empty `[]` counts as 0 until the initialiser sizes it.
            while (Is(i, "[")) {
                std::size_t close = SkipBalanced(i);
                if (!ok_) return;
                // A size may be any constant expression of numbers and named constants.
                long size = -1;
                if (close == i + 2)
                    size = 0;  // [] sized by the initialiser
                else if (!EvaluateInteger(text_, lexed_, i + 1, close - 1, Constants(), &size))
                    size = -1;
                if (size < 0 || size > kMaxArraySize) {
                    FailAt(i + 1, "bad array size");
                    return;
                }
                // Dimensions multiply as they come: `[2][3]` gives 2, then 6. `max(1, size)` keeps
                // a later `[]` from zeroing the product.
                p.arraySize = p.arraySize ? p.arraySize * int(std::max(1L, size)) : int(size);
                if (p.arraySize > kMaxArraySize) {
                    FailAt(i + 1, "array too large");
                    return;
                }
                dims += "[" + std::to_string(size) + "]";
                i = close;
            }
            while (Is(i, ":")) {
                ++i;
                if (Peek(i).text == "packoffset" && Is(i + 1, "(")) {
                    i = SkipBalanced(i + 1);  // the block is laid out by the translation
                    if (!ok_) return;
                } else if (Peek(i).text == "register" && Is(i + 1, "(")) {
                    std::size_t close = SkipBalanced(i + 1);
                    if (!ok_) return;
                    // Only the form `register(x)` with one token inside is read. `s3` gives
                    // sampler register 3, another register class leaves the value as it was, and
                    // numbers above 15 give -1.
                    if (close == i + 4) {
                        const std::string& r = Peek(i + 2).text;
                        if (r.size() >= 2 && (r[0] == 's' || r[0] == 'S') && std::isdigit(static_cast<unsigned char>(r[1])))
                            p.samplerRegister = std::atoi(r.c_str() + 1);
                        if (p.samplerRegister > 15) p.samplerRegister = -1;
                    }
                    i = close;
                } else if (Peek(i).kind == Tok::kIdent) {
                    p.semantic = Peek(i++).text;
                } else {
                    FailAt(i, "expected a semantic after ':'");
                    return;
                }
            }
            if (Is(i, "<")) {
                i = Annotations(i, &p.annotations);
                if (!ok_) return;
            }
            if (base == FxBaseType::kSampler && Is(i, "{")) {
                // SamplerState s { MinFilter = POINT; }: the later compilers' form of a sampler_state.
                const std::size_t close = SkipBalanced(i);
                if (!ok_) return;
                Initialiser(i, close, &p);
                if (!ok_) return;
                i = close;
            } else if (Is(i, "=")) {
                ++i;
                std::size_t end = i;
                int depth = 0;
                // The initialiser ends at a comma of depth 0 or at the ';', so `float2 a = {1, 2},
                // b;` splits into its two declarators.
                while (end < semi && !(depth == 0 && Is(end, ","))) {
                    if (Is(end, "(") || Is(end, "{") || Is(end, "[")) ++depth;
                    if (Is(end, ")") || Is(end, "}") || Is(end, "]")) --depth;
                    ++end;
                }
                if (end == i) {
                    FailAt(i, "missing initialiser");
                    return;
                }
                Initialiser(i, end, &p);
                if (!ok_) return;
                i = end;
            }
            // An unsized array takes its length from its defaults, rounded up to whole elements:
            // `float3 v[] = {1, 2, 3, 4, 5, 6};` has three numbers per element, so 2 elements and
            // "[2]".
            if (p.arraySize == 0 && dims.find("[0]") != std::string::npos && p.hasDefault) {
                std::size_t per = std::size_t(p.rows * p.columns);
                p.arraySize = int(std::min<std::size_t>(kMaxArraySize, (p.defaults.size() + per - 1) / std::max<std::size_t>(per, 1)));
                dims = "[" + std::to_string(std::max(1, p.arraySize)) + "]";
            }
            // What the shader compiler sees instead.
            switch (base) {
                case FxBaseType::kSampler: {
                    // An untyped sampler is written as "sampler name; ", the exact text
                    // RetypeSamplers later finds and retypes.
                    std::string samplerType = lowerType == "sampler" ? "sampler" : typeName;
                    p.textureKind = KindOfType(lowerType);
                    // An array without sampler_state elements still has its samplers.
                    for (int n = 0; samplerElements_.empty() && n < p.arraySize && n < 16; ++n) {
                        FxParameter element;
                        element.name = SamplerElementName(p.name, n);
                        element.typeName = p.typeName;
                        element.base = FxBaseType::kSampler;
                        element.where = p.where;
                        if (p.samplerRegister >= 0) element.samplerRegister = p.samplerRegister + n;
                        samplerElements_.push_back(std::move(element));
                    }
                    // An array is declared to the compiler only through its elements' names.
                    if (p.arraySize == 0) rewritten += samplerType + " " + p.name + "; ";
                    // The elements of a sampler array are samplers of their own; the
                    // source pre-pass turns constant indices into their names.
                    for (FxParameter& element : samplerElements_) {
                        element.textureKind = p.textureKind;
                        rewritten += samplerType + " " + element.name + "; ";
                    }
                    break;
                }
                // Textures, shaders and strings add nothing to the rewritten text, so their
                // declarations vanish from the HLSL.
                case FxBaseType::kTexture:
                    p.textureKind = KindOfType(lowerType);
                    break;
                case FxBaseType::kShader:
                case FxBaseType::kString:
                    break;
                default:
                    // Numeric and struct globals are redeclared bare; modifiers, semantics,
                    // registers, annotations and initialisers are dropped, the values being kept
                    // in the parameter's defaults.
                    rewritten += typeName + " " + p.name + dims + "; ";
                    break;
            }
            // Shader variables were recorded by Initialiser as shader arrays; one without an
            // initialiser leaves no record.
            if (base == FxBaseType::kShader) {
                // Kept as a shader array, not a parameter.
            } else {
                out_->parameters.push_back(std::move(p));
            }
            // Elements follow their array in the parameter list. The list is cleared because
            // Initialiser and this loop share it for one declarator at a time.
            for (FxParameter& element : samplerElements_) out_->parameters.push_back(std::move(element));
            samplerElements_.clear();
            if (Is(i, ",")) {
                ++i;
                continue;
            }
            if (i < semi) {
                FailAt(i, "expected ',' or ';' in the declaration");
                return;
            }
        }
        // The whole declaration becomes the rewritten text: `uniform float4x4 World : WORLD,
        // View;` turns into "float4x4 World; float4x4 View; " on the same line.
        Edit(Peek(start).begin, Peek(semi).end, rewritten);
    }

    static FxTextureKind KindOfType(const std::string& lowerType) {
        // The "texture" or "sampler" prefix is cut before the match, so "samplercube" gives a
        // cube. The bare words leave an empty suffix and stay unknown for RetypeSamplers.
        std::string suffix = lowerType.substr(lowerType.compare(0, 7, "texture") == 0 || lowerType.compare(0, 7, "sampler") == 0 ? 7 : 0);
        if (suffix == "1d") return FxTextureKind::k1D;
        if (suffix == "2d") return FxTextureKind::k2D;
        if (suffix == "3d") return FxTextureKind::k3D;
        if (suffix == "cube") return FxTextureKind::kCube;
        return FxTextureKind::kUnknown;
    }

    void Initialiser(std::size_t i, std::size_t end, FxParameter* p) {
        if (p->base == FxBaseType::kSampler && p->arraySize > 0 && Is(i, "{")) {
            // { sampler_state {...}, sampler_state {...} }: one sampler parameter per element.
            std::size_t k = i + 1;
            // Elements are read while each is `sampler_state { ... }`; the first other form ends
            // the list. Each element has array size 0, so the recursive call takes the
            // single-sampler path below.
            for (int n = 0; ok_ && k < end && Peek(k).text == "sampler_state" && Is(k + 1, "{"); ++n) {
                FxParameter element;
                element.name = SamplerElementName(p->name, n);
                element.typeName = p->typeName;
                element.base = FxBaseType::kSampler;
                element.where = Where(k);
                if (p->samplerRegister >= 0) element.samplerRegister = p->samplerRegister + n;
                std::size_t close = SkipBalanced(k + 1);
                if (!ok_) return;
                Initialiser(k, close, &element);
                samplerElements_.push_back(std::move(element));
                k = close;
                if (Is(k, ",")) ++k;
            }
            return;
        }
        if (p->base == FxBaseType::kSampler) {
            // sampler_state { Texture = <t>; MinFilter = LINEAR; ... }, or the block alone
            const bool bare = Is(i, "{");
            if (bare || (Peek(i).text == "sampler_state" && Is(i + 1, "{"))) {
                std::size_t k = bare ? i + 1 : i + 2;
                while (ok_ && k < end && !Is(k, "}")) {
                    FxState state;
                    if (!StateHead(&k, &state)) return;
                    std::size_t stop = 0;
                    StateValueTokens(k, &stop);
                    if (!Is(stop, ";")) {
                        FailAt(stop, "expected ';' after the sampler state '" + state.name + "'");
                        return;
                    }
                    state.value = Join(k, stop);
                    FxStateTarget target = LookUpState(state.name);
                    // For the texture state the last identifier in the value is the texture:
                    // `Texture = <DiffuseMap>;` gives DiffuseMap.
                    if (target.kind == FxStateKind::kTexture) {
                        // <name>, (name) or name
                        for (std::size_t q = k; q < stop; ++q)
                            if (Peek(q).kind == Tok::kIdent) p->samplerTexture = Peek(q).text;
                    } else if (target.kind == FxStateKind::kSampler) {
                        ValueForms(k, stop, &state);
                        if (!ok_) return;
                        p->samplerStates.push_back(std::move(state));
                    } else if (target.kind == FxStateKind::kUnknown) {
                        Warn(state.where, "unknown sampler state '" + state.name + "' ignored");
                    }
                    k = stop + 1;
                }
            }
            return;
        }
        if (p->base == FxBaseType::kShader) {
            // { compile ..., compile ... } or compile ...
            FxShaderArray array;
            array.name = p->name;
            // Vertex or pixel is decided by the declared type, so every entry of one array belongs
            // to the same stage.
            array.vertex = Lower(p->typeName) == "vertexshader";
            std::size_t k = i;
            bool braced = Is(k, "{");
            if (braced) ++k;
            while (ok_ && k < end) {
                if (Is(k, "}")) break;
                FxShaderRef ref;
                k = ShaderValue(k, &ref);
                if (!ok_) return;
                array.shaders.push_back(ref);
                // Entries are read while a comma follows; the first entry without one ends the
                // list.
                if (Is(k, ",")) ++k;
                else break;
            }
            out_->shaderArrays.push_back(std::move(array));
            return;
        }
        if (p->base == FxBaseType::kString || p->base == FxBaseType::kTexture) return;
        std::vector<float> values;
        std::size_t k = i;
        // The whole initialiser must evaluate; a partial evaluation counts as none, and the
        // parameter then has no default.
        if (!Evaluate(&k, end, &values) || k != end) {
            // An initialiser beyond what is evaluated here leaves the value 0.
            values.clear();
            p->hasDefault = false;
            return;
        }
        p->hasDefault = true;
        p->defaults = std::move(values);
    }

    // The initialiser [k, end) as numbers; named constants of the file may appear in it.
    bool Evaluate(std::size_t* k, std::size_t end, std::vector<float>* out) {
        ConstValue v;
        if (!EvaluateConstant(text_, lexed_, k, end, Constants(), &v)) return false;
        for (double d : v.components) out->push_back(float(d));
        return out->size() <= kMaxDefaults;
    }

    ConstLookup Constants() const {
        // The lookup reads `constants_` at call time, so only constants recorded before the
        // expression being evaluated are visible.
        return [this](const std::string& name, ConstValue* value) {
            auto found = constants_.find(name);
            if (found == constants_.end()) return false;
            *value = found->second;
            return true;
        };
    }

    // `static const int N = 4;`, `const float2 k = {1, 2};`: named constants
    // for array sizes and later initialisers, as the compiler folded them.
    void NamedConstants(std::size_t i, std::size_t semi) {
        while (i < semi) {
            if (Peek(i).kind != Tok::kIdent) return;
            const std::string name = Peek(i).text;
            std::size_t k = i + 1;
            if (!Is(k, "=")) return;  // arrays and uninitialised names are not named constants here
            ++k;
            ConstValue v;
            if (!EvaluateConstant(text_, lexed_, &k, semi, Constants(), &v)) return;
            if (k != semi && !Is(k, ",")) return;
            constants_[name] = v;
            i = k + 1;
        }
    }

    // Untyped `sampler` takes the kind its use implies (texCUBE: cube,
    // tex3D: 3D, tex1D: 1D, else 2D), as the effect compiler decides.
    void RetypeSamplers() {
        for (FxParameter& p : out_->parameters) {
            if (p.base != FxBaseType::kSampler || p.textureKind != FxTextureKind::kUnknown) continue;
            FxTextureKind kind = FxTextureKind::k2D;
            // An element of a sampler array is used as the array is (texCUBE(s[i], ...)).
            std::string used = p.name;
            if (used.compare(0, 9, "FxElement") == 0 && used.find('_') != std::string::npos) used = used.substr(used.find('_') + 1);
            for (std::size_t k = 0; k + 2 < tokens_.size(); ++k) {
                const TextToken& t = tokens_[k];
                // The sampler must be the first token inside the call, so `texCUBE(s[i], d)`
                // counts for s. The prefix match also takes forms such as texCUBElod. Other calls,
                // tex2D among them, do not end the search.
                if (t.kind != Tok::kIdent || !Is(k + 1, "(") || tokens_[k + 2].text != used) continue;
                if (t.text.compare(0, 7, "texCUBE") == 0) kind = FxTextureKind::kCube;
                else if (t.text.compare(0, 5, "tex3D") == 0) kind = FxTextureKind::k3D;
                else if (t.text.compare(0, 5, "tex1D") == 0) kind = FxTextureKind::k1D;
                else continue;
                break;
            }
            p.textureKind = kind;
            const char* typed = kind == FxTextureKind::kCube ? "samplerCUBE" : kind == FxTextureKind::k3D ? "sampler3D"
                                : kind == FxTextureKind::k1D ? "sampler1D" : "sampler2D";
            // The rewritten declaration reads "sampler <name>; ".
            const std::string from = "sampler " + p.name + "; ";
            // The first occurrence of the text written by Variables is retyped; a sampler never
            // found in a cube, 3D or 1D call becomes sampler2D.
            std::size_t at = out_->hlsl.find(from);
            if (at != std::string::npos) out_->hlsl.replace(at, from.size(), std::string(typed) + " " + p.name + "; ");
        }
    }

    struct EditRange {
        std::size_t begin, end;
        std::string with;
    };

    const std::string& text_;
    FxFile* out_;
    std::vector<std::string> files_;
    std::vector<TextToken> tokens_;
    std::vector<Token> lexed_;  // the same tokens, as the lexer gives them
    // Values of static and const numeric globals, by name, filled by NamedConstants.
    std::map<std::string, ConstValue> constants_;
    std::vector<FxParameter> samplerElements_;  // of the sampler array being declared
    // In recording order until ApplyEdits sorts them.
    std::vector<EditRange> edits_;
    // False after the first failure; every loop tests it and stops.
    bool ok_ = true;
    FxError error_;
};

}  // namespace

// The output is reset before parsing, so nothing from an earlier parse stays; a null output fails
// without touching `error`.
bool ParseEffect(const std::string& text, const std::string& file, FxFile* out, FxError* error) {
    if (!out) return false;
    *out = FxFile();
    Parser parser(text, file, out);
    return parser.Run(error);
}

// `("s", 2)` gives "FxElement2_s"; RetypeSamplers depends on this prefix and the '_' after the
// index.
std::string SamplerElementName(const std::string& array, int index) {
    return "FxElement" + std::to_string(index) + "_" + array;
}

// Linear search; the first parameter with the name wins and -1 means none. Generated element names
// are found like any other.
int ParameterIndex(const FxFile& file, const std::string& name) {
    for (std::size_t i = 0; i < file.parameters.size(); ++i)
        if (file.parameters[i].name == name) return int(i);
    return -1;
}

}  // namespace d3dx
