/*
 * Rewrites the HLSL text of an effect file, stored back in `file_->hlsl`, through a fixed sequence
 * of text-to-text passes. The passes fold constant array sizes, unroll loops over sampler arrays
 * and turn their constant indices into element sampler names. They also give parameters a shader
 * writes static copies and move static initialisers that need functions or parameters into a
 * generated start function. Finally they expand casts to arrays and assignments to constructors,
 * and add a swizzle to vector arguments that are wider than the called function takes. Each pass
 * lexes the current text into a Source, records edits against that lexing's byte offsets and
 * applies them all at once, so the next pass must lex again. Rewriter carries the first failure
 * through the passes, and RewriteLegacyHlsl is the entry point.
 */
#include "platform/d3dx9/effect/legacy_prepass.h"

#include "platform/d3dx9/effect/const_eval.h"
#include "platform/d3dx9/effect/lexer.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace d3dx {

namespace {

// The component letters in order; a slice from an offset names consecutive components, e.g. offset
// 2 with length 1 gives `z`, offset 0 with length 3 gives `xyz`.
const char* const kComponents = "xyzw";

// A lexed text and the edits to make to it. Edits keep the line breaks of
// what they replace, so every later line stays where it was.
class Source {
public:
    // The text is held by reference, so it must outlive the Source; the tokens are lexed once
    // here, and every index taken by the methods below refers to them.
    Source(const std::string& text, const std::string& name) : text_(text), lexed_(Lex(text, name)) {}

    const std::string& Text() const { return text_; }
    const std::vector<Token>& Tokens() const { return lexed_.tokens; }
    std::size_t Size() const { return lexed_.tokens.size(); }
    // Indices are clamped to the last token, which End treats as the end token. A lookahead past
    // the end, or k - 1 at k = 0 (which wraps to the largest size_t), therefore reads that token
    // instead of leaving the vector, which is why the scanners below probe neighbours without
    // bounds checks.
    const Token& At(std::size_t k) const { return lexed_.tokens[std::min(k, Size() - 1)]; }
    char P(std::size_t k) const { return Punct(text_, At(k)); }
    bool Is(std::size_t k, char c) const { return P(k) == c; }
    // Empty for anything but an identifier, so comparing W with a keyword or testing it for
    // emptiness also checks the token kind.
    std::string W(std::size_t k) const { return IsIdentifier(At(k)) ? TokenText(text_, At(k)) : std::string(); }
    std::string T(std::size_t k) const { return TokenText(text_, At(k)); }
    bool IsNumber(std::size_t k) const { return At(k).kind == TokenKind::kNumber; }
    bool End(std::size_t k) const { return At(k).kind == TokenKind::kEnd; }
    // The token's file index picks the name from the lexed file list, giving the file and line
    // used in error messages.
    FxLocation Where(std::size_t k) const { return FxLocation{lexed_.files[std::size_t(At(k).file)], At(k).line}; }

    // The index after the bracket that closes the one at `k`, or the end token's index.
    std::size_t Close(std::size_t k) const {
        const char open = P(k);
        const char close = open == '(' ? ')' : open == '[' ? ']' : open == '{' ? '}' : 0;
        // Only brackets of the same kind as the opening one are counted; other kinds inside are
        // passed over as ordinary tokens.
        int depth = 0;
        for (std::size_t i = k; !End(i); ++i) {
            if (P(i) == open) ++depth;
            if (P(i) == close && --depth == 0) return i + 1;
        }
        // An unbalanced bracket gives the end token's index, the same value a bracket closed by
        // the last real token gives.
        return Size() - 1;
    }

    // The comma-separated items inside the bracket at `open` (which `close`
    // ends, as Close gives it), as token ranges; commas inside nested brackets
    // do not split.
    std::vector<std::pair<std::size_t, std::size_t>> Items(std::size_t open, std::size_t close) const {
        std::vector<std::pair<std::size_t, std::size_t>> items;
        std::size_t a = open + 1;
        // Example: in `f(a, g(b, c))` the tokens f ( a , g ( b , c ) ) have the outer '(' at 1 and
        // Close gives 11; k jumps from the inner '(' at 5 to 10, so the items are [2, 3) and [4,
        // 10). `()` gives no items, and a trailing comma adds no empty last item.
        for (std::size_t k = open + 1; k < close - 1;) {
            if (Is(k, '(') || Is(k, '[') || Is(k, '{')) {
                k = Close(k);
                continue;
            }
            if (Is(k, ',')) {
                items.push_back({a, k});
                a = k + 1;
            }
            ++k;
        }
        if (a < close - 1) items.push_back({a, close - 1});
        return items;
    }

    // Tokens [from, to) on one line, comments gone; tokens written together
    // (`+=`, `&&`) stay together. `replace` (may be null) may give a token's text instead.
    std::string Join(std::size_t from, std::size_t to,
                     const std::function<bool(std::size_t, std::string*)>& replace = nullptr) const {
        std::string s;
        for (std::size_t k = from; k < to && !End(k); ++k) {
            // A space goes in only where the source had a gap between tokens, so line breaks and
            // comments become single spaces and the result fits on one line.
            if (k > from && At(k).begin > At(k - 1).end) s += ' ';
            std::string with;
            // The callback's `with` is fresh for each token, so returning true without writing it
            // removes the token's text.
            s += replace && replace(k, &with) ? with : T(k);
        }
        return s;
    }

    // Records the byte range from the first token's start to the last token's end; an empty token
    // range records nothing.
    void Replace(std::size_t from, std::size_t to, const std::string& with) {  // tokens [from, to)
        if (to <= from) return;
        edits_.push_back({At(from).begin, At(to - 1).end, with});
    }
    // Zero-width edits at a token's end or start; Apply sorts them before any replacement that
    // starts at the same offset.
    void InsertAfter(std::size_t k, const std::string& with) { edits_.push_back({At(k).end, At(k).end, with}); }
    void InsertBefore(std::size_t k, const std::string& with) { edits_.push_back({At(k).begin, At(k).begin, with}); }
    bool Edited() const { return !edits_.empty(); }

    // Works on a copy of the edits, so the Source itself is left unchanged and Apply gives the
    // same result each time.
    std::string Apply() const {
        std::vector<EditRange> edits = edits_;
        // Ordered by start, shorter first at equal starts, so an insertion at a token's start
        // comes out before a replacement of that token; stable_sort keeps equal edits, such as two
        // insertions at one offset, in the order they were recorded.
        std::stable_sort(edits.begin(), edits.end(), [](const EditRange& a, const EditRange& b) {
            return a.begin != b.begin ? a.begin < b.begin : (a.end - a.begin) < (b.end - b.begin);
        });
        std::string result;
        result.reserve(text_.size());
        std::size_t at = 0;
        for (const EditRange& e : edits) {
            if (e.begin < at) continue;  // overlapping edits: the first wins
            result.append(text_, at, e.begin - at);
            result += e.with;
            // One line break for each replaced one, e.g. a loop spread over five lines and
            // replaced by one line of text is followed by four '\n', so every later line keeps its
            // number.
            result.append(std::size_t(std::count(text_.begin() + long(e.begin), text_.begin() + long(e.end), '\n')), '\n');
            at = e.end;
        }
        result.append(text_, std::min(at, text_.size()), std::string::npos);
        return result;
    }

private:
    // A pending edit in byte offsets of text_: [begin, end) is replaced by `with`, and begin ==
    // end inserts.
    struct EditRange {
        std::size_t begin, end;
        std::string with;
    };
    // A reference, not a copy: token offsets and edit ranges index into this string.
    const std::string& text_;
    LexedText lexed_;
    std::vector<EditRange> edits_;
};

// ---- The top level: functions, declarations, structs ----

struct Function {
    // All indices are token indices of the Source it was scanned from, so a Function is only
    // meaningful until that text is rewritten and lexed again.
    std::string name;
    std::size_t paramsOpen = 0, paramsEnd = 0;  // '(' and the index after ')'
    std::size_t bodyOpen = 0, bodyEnd = 0;      // '{' and the index after '}'
};
// A top-level statement from its first token `begin` to its ';' at `semi`; ScanTopLevel records
// none that start with `struct`.
struct Declaration {
    std::size_t begin = 0, semi = 0;
};
struct TopLevel {
    std::vector<Function> functions;
    std::vector<Declaration> declarations;  // top-level statements ending in ';' (not structs)
    // Names of the top-level statements that begin `struct Name {`.
    std::set<std::string> structs;
};

// Walks the tokens once, remembering where the current statement began: brackets are skipped
// whole, ';' ends a declaration, and a '{' either opens a function body, taken whole, or is
// skipped as an initialiser or struct body. Example: in `float4 PS(float2 uv : TEXCOORD0) : COLOR
// { ... }` the tokens before '{' are `) : COLOR`, so e steps back to the ')', the walk back finds
// its '(' and `PS` before it is the name.
TopLevel ScanTopLevel(const Source& s) {
    TopLevel top;
    std::size_t start = 0;
    for (std::size_t k = 0; !s.End(k);) {
        const char c = s.P(k);
        // Their contents are never taken as statement ends or bodies.
        if (c == '(' || c == '[') {
            k = s.Close(k);
            continue;
        }
        if (c == ';') {
            // The ';' that ends `struct S { ... };` arrives with `start` still at `struct`, since
            // the struct's body was skipped without ending the statement, so no declaration is
            // recorded for it.
            if (s.W(start) != "struct") top.declarations.push_back({start, k});
            start = ++k;
            continue;
        }
        if (c != '{') {
            ++k;
            continue;
        }
        // The struct name is taken whenever the statement begins `struct Name`, before it is known
        // whether this brace opens a function body.
        if (s.W(start) == "struct" && !s.W(start + 1).empty()) top.structs.insert(s.W(start + 1));
        // `name ( ... ) [: SEMANTIC] {` opens a function body.
        std::size_t e = k;
        if (e >= start + 2 && s.Is(e - 2, ':') && !s.W(e - 1).empty()) e -= 2;
        if (e > start && s.Is(e - 1, ')')) {
            std::size_t open = e - 1;
            int depth = 0;
            // Walks back from the ')' just before e, counting parentheses, to its matching '(';
            // the walk stops at `start`, and with no match `open` stays on the ')' so the test
            // below fails.
            for (std::size_t q = e; q-- > start;) {
                if (s.Is(q, ')')) ++depth;
                if (s.Is(q, '(') && --depth == 0) {
                    open = q;
                    break;
                }
            }
            // Only a '(' preceded by an identifier makes a function; otherwise the brace is
            // skipped as a block of the statement.
            if (s.Is(open, '(') && open > start && !s.W(open - 1).empty()) {
                Function f;
                f.name = s.W(open - 1);
                f.paramsOpen = open;
                f.paramsEnd = e;
                f.bodyOpen = k;
                f.bodyEnd = s.Close(k);
                top.functions.push_back(f);
                // The next statement begins after the body, so a function never becomes part of a
                // declaration.
                k = start = f.bodyEnd;
                continue;
            }
        }
        k = s.Close(k);  // an initialiser list or a struct body: the statement goes on to its ';'
    }
    return top;
}

// ---- Names and their types ----

struct Symbol {
    // The type word as declared, a numeric type or a struct name; `array` is set when the name is
    // followed by '['.
    std::string type;
    bool array = false;
};

// A numeric type as NumericType reads it, or one of the given struct names.
bool IsTypeName(const std::string& word, const std::set<std::string>& structs) {
    FxBaseType base;
    int rows, columns;
    return NumericType(word, &base, &rows, &columns) || structs.count(word) > 0;
}

// The declarations in tokens [from, to): `type name[...] ... , name2 ...`.
void CollectDeclarations(const Source& s, std::size_t from, std::size_t to, const std::set<std::string>& structs,
                         std::map<std::string, Symbol>* out) {
    // Each identifier that names a type, is not a member after '.', and is followed by another
    // identifier starts a declaration; a constructor like `float4(...)` is skipped because '('
    // follows. Example: `float a[2], b = 1;` records a as an array and b as a float.
    for (std::size_t k = from; k < to && !s.End(k); ++k) {
        const std::string type = s.W(k);
        if (type.empty() || !IsTypeName(type, structs) || s.Is(k - 1, '.') || s.W(k + 1).empty()) continue;
        std::size_t n = k + 1;
        for (;;) {
            const std::string name = s.W(n);
            if (name.empty() || IsTypeName(name, structs)) break;
            // A later declaration of the same name replaces the earlier entry, so a map filled for
            // a whole function keeps only the last type seen for each name.
            Symbol symbol{type, s.Is(n + 1, '[')};
            (*out)[name] = symbol;
            // On to the next declarator: past dims, semantics and the initialiser, to a ',' at depth 0.
            std::size_t q = n + 1;
            while (q < to && !s.End(q) && !s.Is(q, ',') && !s.Is(q, ';') && !s.Is(q, ')') && !s.Is(q, '{')) {
                if (s.Is(q, '(') || s.Is(q, '[') || s.Is(q, '{'))
                    q = s.Close(q);
                else
                    ++q;
            }
            // Only `, name` continues the list; `, type`, as in the parameter list `float a, float
            // b`, ends it, and the outer loop reaches that type on its own. The scan above also
            // stops at ')' and '{', so a parameter list or body ends a declarator.
            if (!s.Is(q, ',') || s.W(q + 1).empty() || IsTypeName(s.W(q + 1), structs)) break;
            n = q + 1;
        }
    }
}

// The names a function sees: its parameters and locals, then the file's globals.
struct Names {
    // Borrowed maps; both must outlive the Names.
    const std::map<std::string, Symbol>* locals;
    const std::map<std::string, Symbol>* globals;
    // Locals, which include the function's parameters, hide globals of the same name; null when
    // neither map has it.
    const Symbol* Find(const std::string& name) const {
        auto local = locals->find(name);
        if (local != locals->end()) return &local->second;
        auto global = globals->find(name);
        return global != globals->end() ? &global->second : nullptr;
    }
};

// Components of a value of `type` (float3: 3, float4x4: 16), 0 when unknown.
int ComponentsOf(const std::string& type) {
    FxBaseType base;
    int rows, columns;
    return NumericType(type, &base, &rows, &columns) ? rows * columns : 0;
}

// An operand: a name with its accessors (.member, [index], (call)), a constructor or a bracketed expression.
std::size_t OperandEnd(const Source& s, std::size_t k) {
    // Example: `a.b[2].c(x)` ends after the call's ')', `(x + y)` after its ')', and a number is
    // one token; any other token gives k itself back, an empty operand.
    if (s.Is(k, '(')) return s.Close(k);
    if (s.IsNumber(k)) return k + 1;
    if (s.W(k).empty()) return k;
    ++k;
    for (;;) {
        if (s.Is(k, '(') || s.Is(k, '['))
            k = s.Close(k);
        else if (s.Is(k, '.') && !s.W(k + 1).empty())
            k += 2;
        else
            return k;
    }
}

// Components of a scalar or vector type, 0 for anything else.
int VectorComponents(const std::string& type) {
    FxBaseType base;
    int rows, columns;
    return NumericType(type, &base, &rows, &columns) && rows == 1 ? columns : 0;
}

// One to four letters all from one set, e.g. `xyz`, `rgba` or `xx`; a mix such as `xg` is not a
// swizzle.
bool IsSwizzle(const std::string& w) {
    if (w.empty() || w.size() > 4) return false;
    return w.find_first_not_of("xyzw") == std::string::npos || w.find_first_not_of("rgba") == std::string::npos;
}

class Rewriter {
public:
    // The file is updated in place; `name` is given to every lexing for the file names of error
    // locations.
    Rewriter(FxFile* file, const std::string& name) : file_(file), name_(name) {}

    // Each pass re-lexes the text the previous one produced. Folding comes first because the
    // array-cast pattern and static array initialisers read a size only as a single number token,
    // and sampler indices become constant only once their loops are unrolled. The first failure
    // stops the run with its message.
    bool Run(std::string* error) {
        file_->hlsl = FoldArraySizes(file_->hlsl);
        if (!ok_) return Report(error);
        bool unrolled = true;
        // Each round unrolls only the outermost qualifying loops, since the scan resumes after a
        // loop it replaced; loops inside the copies are found in the next round. `unrolled` starts
        // true so the first round runs, and at most four rounds run.
        for (int round = 0; round < 4 && unrolled && ok_; ++round) file_->hlsl = UnrollSamplerLoops(file_->hlsl, &unrolled);
        // By now indices written with a loop variable have become numbers.
        if (ok_) file_->hlsl = SamplerElements(file_->hlsl);
        if (!ok_) return Report(error);
        file_->hlsl = StartOfEntry(file_->hlsl);
        if (!ok_) return Report(error);
        file_->hlsl = ArrayCastsAndConstructorTargets(file_->hlsl);
        if (!ok_) return Report(error);
        // This pass has no failure case, so its result is returned as success.
        file_->hlsl = TruncatedArguments(file_->hlsl);
        return true;
    }

private:
    // Only the first message is kept; later failures just keep ok_ false. Returning false lets
    // callers write `return Fail(...), k;` to fail and return an index in one statement.
    bool Fail(const FxLocation& where, const std::string& message) {
        if (ok_) error_ = where.file + "(" + std::to_string(where.line) + "): " + message;
        ok_ = false;
        return false;
    }
    // Gives the first failure's message to a caller that asked for one.
    bool Report(std::string* error) {
        if (error) *error = error_;
        return false;
    }

    // ---- Array sizes: constant expressions become their value ----

    // The named constants of the text (`static const int N = 4;`, local consts
    // too), each with the tokens it is seen from: its declaration to the end
    // of the block that holds it. Two functions may each have their own N.
    struct ScopedConst {
        // `from` is the declared name's token; `to` is the index after the '}' closing its block,
        // or size_t(-1) at file scope, so a file-scope constant is seen to the end.
        std::size_t from, to;
        ConstValue value;
    };
    using ConstTable = std::map<std::string, std::vector<ScopedConst>>;

    // One scan keeps a stack of open blocks; each constant is filed under its name with `to` left
    // open, and when its block's '}' comes, the ends of that block's constants are set.
    // Initialisers are evaluated with the constants found so far, as seen from the name, so `const
    // int M = N * 2;` reads an earlier N, while a name never sees itself because `from < at` is
    // strict.
    static ConstTable Constants(const Source& s) {
        ConstTable constants;
        std::size_t at = 0;
        // The lookup holds references to `constants` and `at`, so it sees entries added later in
        // the scan and the position set before each evaluation.
        const ConstLookup lookup = Lookup(constants, &at);
        // Per open block, the constants declared in it (name, index): their
        // ends are known when it closes.
        std::vector<std::vector<std::pair<std::string, std::size_t>>> blocks(1);
        for (std::size_t k = 0; !s.End(k); ++k) {
            if (s.Is(k, '{')) blocks.emplace_back();
            // The size test keeps a stray '}' from closing the file-scope entry.
            if (s.Is(k, '}') && blocks.size() > 1) {
                for (const auto& c : blocks.back()) constants[c.first][c.second].to = k + 1;
                blocks.pop_back();
            }
            if (s.W(k) != "const") continue;
            // const type name = value [, name = value]...;
            std::size_t q = k + 1;
            while (!s.W(q).empty() && !s.Is(q + 1, '=') && !s.Is(q + 1, ',') && !s.Is(q + 1, ';')) ++q;
            // The word loop above stops at the first name followed by '=', ',' or ';', passing
            // over the type and other words; for `const int N = 4, M = N + 1;` it stops at N. Each
            // pass here takes one `name = value`, and a value that does not evaluate, or is not
            // followed by ',' or ';', ends this declaration's scan.
            while (!s.W(q).empty() && s.Is(q + 1, '=')) {
                std::size_t e = q + 2;
                ConstValue v;
                at = q;
                if (!EvaluateConstant(s.Text(), s.Tokens(), &e, s.Size(), lookup, &v) || !(s.Is(e, ',') || s.Is(e, ';')))
                    break;
                std::vector<ScopedConst>& named = constants[s.W(q)];
                blocks.back().emplace_back(s.W(q), named.size());
                named.push_back({q, std::size_t(-1), v});
                if (!s.Is(e, ',')) break;
                q = e + 1;
            }
        }
        return constants;
    }
    // Looks a name up as seen from token *at.
    static ConstLookup Lookup(const ConstTable& constants, const std::size_t* at) {
        return [&constants, at](const std::string& n, ConstValue* v) {
            auto found = constants.find(n);
            if (found == constants.end()) return false;
            // Newest first, so of two visible constants with one name the later-declared wins:
            // with a file-scope N = 4 and a local N = 2 in a block spanning tokens 100 to 200, a
            // lookup at 150 gives 2 and one at 250 gives 4.
            for (auto c = found->second.rbegin(); c != found->second.rend(); ++c)
                if (c->from < *at && *at < c->to) {
                    *v = c->value;
                    return true;
                }
            return false;
        };
    }

    // Each bracket with something to fold is evaluated as an integer seen from the '[', and a
    // non-negative result replaces its contents, e.g. `float w[N * 2];` with N = 4 becomes `float
    // w[8];`. Index expressions are tried as well, so `a[N - 1]` gets a literal index while `a[i]`
    // with a variable i stays; a bracket that does not evaluate is left as written and is not a
    // failure.
    std::string FoldArraySizes(const std::string& text) {
        Source s(text, name_);
        const ConstTable constants = Constants(s);
        std::size_t at = 0;
        const ConstLookup lookup = Lookup(constants, &at);
        for (std::size_t k = 0; !s.End(k); ++k) {
            if (!s.Is(k, '[')) continue;
            const std::size_t close = s.Close(k);
            // Skips `[]` and brackets holding a single number, which have nothing to fold.
            if (s.End(close - 1) || close == k + 2 || (close == k + 3 && s.IsNumber(k + 1))) continue;
            long value = 0;
            at = k;
            if (EvaluateInteger(s.Text(), s.Tokens(), k + 1, close - 1, lookup, &value) && value >= 0)
                s.Replace(k + 1, close - 1, std::to_string(value));
        }
        return s.Edited() ? s.Apply() : text;
    }

    // ---- Arrays of samplers ----

    // The sampler arrays whose elements are parameters of their own.
    std::map<std::string, int> SamplerArrays() const {
        // A sampler array counts only when the effect also has a parameter named as its element 0,
        // so its elements can be named by SamplerElementName; the map gives each such array's
        // size.
        std::map<std::string, int> arrays;
        for (const FxParameter& p : file_->parameters)
            if (p.base == FxBaseType::kSampler && p.arraySize > 0 && ParameterIndex(*file_, SamplerElementName(p.name, 0)) >= 0)
                arrays[p.name] = p.arraySize;
        return arrays;
    }

    // A loop with a constant bound whose body indexes a sampler array: the
    // compiler unrolled it, so each index is a constant and names one sampler.
    std::string UnrollSamplerLoops(const std::string& text, bool* changed) {
        *changed = false;
        // With no such arrays nothing here needs unrolling and the text is returned as given.
        const std::map<std::string, int> arrays = SamplerArrays();
        if (arrays.empty()) return text;
        Source s(text, name_);
        const ConstTable constants = Constants(s);
        std::size_t at = 0;
        const ConstLookup lookup = Lookup(constants, &at);
        for (std::size_t k = 0; !s.End(k) && ok_; ++k) {
            if (s.W(k) != "for" || !s.Is(k + 1, '(')) continue;
            const std::size_t close = s.Close(k + 1);
            std::size_t bodyEnd = close;
            // The body is either a braced block or one statement up to its ';', stepping over
            // brackets so a ';' inside them does not end it.
            if (s.Is(close, '{')) {
                bodyEnd = s.Close(close);
            } else {
                const std::string first = s.W(close);
                // An unbraced body that is itself a control statement is not measured; the scan
                // moves on, and a loop it holds is reached on its own.
                if (first == "if" || first == "for" || first == "while" || first == "do") continue;
                while (!s.End(bodyEnd) && !s.Is(bodyEnd, ';'))
                    bodyEnd = s.Is(bodyEnd, '(') || s.Is(bodyEnd, '[') || s.Is(bodyEnd, '{') ? s.Close(bodyEnd) : bodyEnd + 1;
                // A body with no ';' before the end of the text is left alone.
                if (s.End(bodyEnd)) continue;
                ++bodyEnd;
            }
            bool indexes = false;
            // The loop qualifies only if its body, not its header, has `array[` for one of the
            // sampler arrays.
            for (std::size_t q = close; q < bodyEnd && !indexes; ++q) indexes = arrays.count(s.W(q)) && s.Is(q + 1, '[');
            if (!indexes) continue;
            // for ( [int] v = A ; v op B ; step )
            at = k;
            std::size_t q = k + 2;
            const bool declared = s.W(q) == "int" || s.W(q) == "uint";
            if (declared) ++q;
            const std::string var = s.W(q);
            // The search from q + 2 passes over `v =`; both searches stop at the header's ')', so
            // a missing ';' leaves semi2 at or past close and the check below fails.
            std::size_t semi1 = q + 2;
            while (semi1 < close && !s.Is(semi1, ';')) ++semi1;
            std::size_t semi2 = semi1 + 1;
            while (semi2 < close && !s.Is(semi2, ';')) ++semi2;
            long from = 0, bound = 0, step = 0;
            std::string op;
            const std::size_t c = semi1 + 1;
            if (s.W(c) == var) {
                // Only a condition that begins with the loop variable is parsed; `3 > i` leaves op
                // empty and fails below.
                op = s.T(c + 1);
                if (s.Is(c + 2, '=')) op += "=";
            }
            // Each operator character is one token, so op.size() is the count of tokens before the
            // bound; for `i <= 3`, boundAt lands on the 3.
            const std::size_t boundAt = c + 1 + op.size();
            // Start and bound must evaluate with the constants visible at the `for`, and the
            // comparison must be <, <=, >, >= or !=; any other shape is a failure.
            if (var.empty() || !s.Is(q + 1, '=') || semi2 >= close ||
                !EvaluateInteger(s.Text(), s.Tokens(), q + 2, semi1, lookup, &from) ||
                (op != "<" && op != "<=" && op != ">" && op != ">=" && op != "!=") ||
                !EvaluateInteger(s.Text(), s.Tokens(), boundAt, semi2, lookup, &bound)) {
                Fail(s.Where(k), "a loop that indexes a sampler array needs a constant start and bound");
                break;
            }
            const std::size_t st = semi2 + 1;
            // The step must be exactly `++v`, `v++`, `--v` or `v--` (three tokens before ')'), or
            // `v += c` / `v -= c` with a constant c; anything else leaves step at 0.
            if ((s.Is(st, '+') && s.Is(st + 1, '+') && s.W(st + 2) == var && st + 3 == close - 1) ||
                (s.W(st) == var && s.Is(st + 1, '+') && s.Is(st + 2, '+') && st + 3 == close - 1))
                step = 1;
            else if ((s.Is(st, '-') && s.Is(st + 1, '-') && s.W(st + 2) == var && st + 3 == close - 1) ||
                     (s.W(st) == var && s.Is(st + 1, '-') && s.Is(st + 2, '-') && st + 3 == close - 1))
                step = -1;
            else if (s.W(st) == var && (s.Is(st + 1, '+') || s.Is(st + 1, '-')) && s.Is(st + 2, '=') &&
                     EvaluateInteger(s.Text(), s.Tokens(), st + 3, close - 1, lookup, &step))
                step = s.Is(st + 1, '-') ? -step : step;
            // Writes gets no functions here, so only direct writes and the out arguments of
            // sincos, modf and frexp count; a written variable would make the substituted copies
            // disagree with the loop.
            if (step == 0 || Writes(s, close, bodyEnd, var, {})) {
                Fail(s.Where(k), "a loop that indexes a sampler array needs a constant step");
                break;
            }
            // The loop condition, applied to one value of the variable.
            auto holds = [&](long v) {
                return op == "<" ? v < bound : op == "<=" ? v <= bound : op == ">" ? v > bound : op == ">=" ? v >= bound : v != bound;
            };
            // One block: the variable is declared once, then for each value it is assigned and the
            // body copied with every use of the variable, except a member after '.', replaced by
            // the number. Example: `for (int i = 0; i < 2; ++i) { f(s[i]); }` becomes `{ int i; i
            // = 0; { { f(s[0]); } } i = 1; { { f(s[1]); } } }`.
            std::string unrolled = "{ int " + var + "; ";
            int count = 0;
            for (long v = from; holds(v); v += step) {
                // More than 64 copies fails, which also ends a `!=` loop whose steps never meet
                // the bound.
                if (++count > 64) {
                    Fail(s.Where(k), "a loop that indexes a sampler array runs more than 64 times");
                    break;
                }
                const std::string body = s.Join(close, bodyEnd, [&](std::size_t b, std::string* with) {
                    if (s.W(b) != var || s.Is(b - 1, '.')) return false;
                    *with = std::to_string(v);
                    return true;
                });
                unrolled += var + " = " + std::to_string(v) + "; { " + body + " } ";
            }
            if (!ok_) break;
            // An [unroll] or [loop] attribute went with the loop.
            std::size_t begin = k;
            // An attribute right before the loop, such as `[unroll]`, is taken into the replaced
            // range along with it.
            if (s.Is(k - 1, ']')) {
                std::size_t open = k - 1;
                while (open > 0 && !s.Is(open, '[')) --open;
                const std::string attribute = s.W(open + 1);
                if (attribute == "unroll" || attribute == "loop" || attribute == "fastopt") begin = open;
            }
            // The replacement is one line; Apply restores the line breaks of the replaced range.
            s.Replace(begin, bodyEnd, unrolled + "}");
            *changed = true;
            // Resumes after the loop, so loops inside it wait for the next round.
            k = bodyEnd - 1;
        }
        return *changed ? s.Apply() : text;
    }

    // Constant indices of sampler arrays become the names of the element samplers.
    std::string SamplerElements(const std::string& text) {
        const std::map<std::string, int> arrays = SamplerArrays();
        if (arrays.empty()) return text;
        Source s(text, name_);
        const ConstTable constants = Constants(s);
        std::size_t at = 0;
        const ConstLookup lookup = Lookup(constants, &at);
        for (std::size_t k = 0; !s.End(k) && ok_; ++k) {
            auto found = arrays.find(s.W(k));
            // Each `array[expr]` that is not a member after '.' needs a constant index within the
            // array's size: with a 4-element `s`, `s[1]` becomes the name SamplerElementName gives
            // for s and 1, while `s[4]` or `s[i]` fails.
            if (found == arrays.end() || !s.Is(k + 1, '[') || s.Is(k - 1, '.')) continue;
            const std::size_t close = s.Close(k + 1);
            long index = 0;
            at = k;
            if (!EvaluateInteger(s.Text(), s.Tokens(), k + 2, close - 1, lookup, &index)) {
                Fail(s.Where(k), "the sampler array '" + found->first + "' is indexed by a value that is not constant");
                break;
            }
            if (index < 0 || index >= found->second) {
                Fail(s.Where(k), "index " + std::to_string(index) + " is outside the sampler array '" + found->first + "'");
                break;
            }
            s.Replace(k, close, SamplerElementName(found->first, int(index)));
        }
        return s.Edited() ? s.Apply() : text;
    }

    // ---- What runs at the start of every entry point ----

    // Writes to the parameter `name` in a function body [from, to).
    bool Writes(const Source& s, std::size_t from, std::size_t to, const std::string& name,
                const std::map<std::string, std::vector<const FxFunction*>>& functions) const {
        // Each occurrence of the name outside a member access has its index and member accessors
        // stepped over. A write is then an assignment, a compound assignment, ++ or -- on either
        // side, or use as a whole argument bound to an out parameter. Example: `Scale.x *= 2`
        // matches at `*` followed by `=`, while `Scale == 1` does not, since '=' followed by '='
        // is a comparison.
        for (std::size_t k = from; k < to; ++k) {
            if (s.W(k) != name || s.Is(k - 1, '.')) continue;
            std::size_t e = k + 1;
            for (;;) {
                if (s.Is(e, '['))
                    e = s.Close(e);
                else if (s.Is(e, '.') && !s.W(e + 1).empty())
                    e += 2;
                else
                    break;
            }
            if (s.Is(e, '=') && !s.Is(e + 1, '=')) return true;
            // Only these eight operators followed by '=' count; `<=`, `>=` and `!=` are
            // comparisons and fall through.
            if (std::string("+-*/%&|^").find(s.P(e)) != std::string::npos && s.P(e) != 0 && s.Is(e + 1, '=')) return true;
            if ((s.Is(e, '+') && s.Is(e + 1, '+')) || (s.Is(e, '-') && s.Is(e + 1, '-'))) return true;
            // Prefix ++ and -- are read from the two tokens before the name.
            if ((s.Is(k - 1, '+') && s.Is(k - 2, '+')) || (s.Is(k - 1, '-') && s.Is(k - 2, '-'))) return true;
            // An out or inout argument of a function of the file.
            if ((s.Is(k - 1, '(') || s.Is(k - 1, ',')) && (s.Is(e, ',') || s.Is(e, ')'))) {
                // The walk back counts commas at depth 0 to find which argument the name is: for
                // `sincos(a, s, c)` and name c, the commas before c and before s give argument 2
                // by the time the '(' is reached.
                std::size_t argument = 0, open = k - 1;
                int depth = 0;
                for (; open > from; --open) {
                    if (s.Is(open, ')') || s.Is(open, ']')) ++depth;
                    if (s.Is(open, '(') || s.Is(open, '[')) {
                        if (depth == 0) break;
                        --depth;
                    }
                    if (depth == 0 && s.Is(open, ',') && open < k) ++argument;
                }
                // The walk ended at `from` or on a '[', so this occurrence is not a call argument.
                if (!s.Is(open, '(')) continue;
                // The intrinsics with out parameters: sincos(x, out s, out c), modf(x, out i), frexp(x, out e).
                const std::string callee = s.W(open - 1);
                if ((callee == "sincos" && argument >= 1) || ((callee == "modf" || callee == "frexp") && argument == 1))
                    return true;
                // Any overload of a function of the effect with an output parameter at that
                // position counts, whatever its parameter count.
                auto found = functions.find(callee);
                if (found == functions.end()) continue;
                for (const FxFunction* f : found->second)
                    if (argument < f->parameters.size() && f->parameters[argument].IsOutput()) return true;
            }
        }
        return false;
    }

    // The statements that give `target` (of `type`, with array `dims`) the value of initialiser tokens [from, to).
    bool Assignments(const Source& s, const std::string& target, const std::string& type, std::vector<long> dims,
                     std::size_t from, std::size_t to, std::string* out, int depth = 0) const {
        if (depth > 16 || out->size() > (1u << 20)) return false;  // deeper than any effect nests its initialisers
        // Anything but one braced list spanning exactly [from, to) is treated as a single
        // expression.
        if (!s.Is(from, '{') || s.Close(from) != to) {
            if (!dims.empty()) return false;  // an array from one expression: left as written
            *out += target + " = " + s.Join(from, to) + "; ";
            return true;
        }
        const std::vector<std::pair<std::size_t, std::size_t>> items = s.Items(from, to);
        if (!dims.empty()) {
            // The list must match the first dimension exactly, and a dimension of -1 never does;
            // inner lists fill the next dimension, e.g. `a[2][2]` with `{{1, 2}, {3, 4}}` gives
            // `a[0][0] = 1; a[0][1] = 2; a[1][0] = 3; a[1][1] = 4;`.
            if (long(items.size()) != dims.front()) return false;
            const std::vector<long> inner(dims.begin() + 1, dims.end());
            for (std::size_t n = 0; n < items.size(); ++n)
                if (!Assignments(s, target + "[" + std::to_string(n) + "]", type, inner, items[n].first, items[n].second, out,
                                 depth + 1))
                    return false;
            return true;
        }
        // A struct takes one item per member in member order, each assigned through `.member` with
        // the member's type.
        for (const FxStruct& st : file_->structs)
            if (st.name == type) {
                if (items.size() != st.members.size()) return false;
                for (std::size_t n = 0; n < items.size(); ++n)
                    if (!Assignments(s, target + "." + st.members[n].name, st.members[n].type, {}, items[n].first,
                                     items[n].second, out, depth + 1))
                        return false;
                return true;
            }
        // A braced list of a vector or matrix: its constructor.
        const std::string values = s.Join(from + 1, to - 1, [&s](std::size_t k, std::string* with) {
            if (!s.Is(k, '{') && !s.Is(k, '}')) return false;
            with->clear();
            return true;
        });
        *out += target + " = " + type + "(" + values + "); ";
        return true;
    }

    // Two rewrites share one generated start function. Value parameters that a function body
    // writes are replaced in the bodies by a static `FxCopy_` global filled from the parameter.
    // Static globals whose initialisers call a function of the text, read a value parameter or
    // read an already moved static lose the initialiser, which becomes assignments in the start
    // function. The function is appended after all the text and named in file_->startFunction.
    std::string StartOfEntry(const std::string& text) {
        Source s(text, name_);
        const TopLevel top = ScanTopLevel(s);
        std::set<std::string> callable;
        for (const Function& f : top.functions) callable.insert(f.name);
        std::map<std::string, std::vector<const FxFunction*>> signatures;
        // `signatures` come from the parsed effect, for the out-parameter checks in Writes;
        // `callable` comes from the text itself.
        for (const FxFunction& f : file_->functions) signatures[f.name].push_back(&f);
        std::set<std::string> structs = top.structs;
        for (const FxStruct& st : file_->structs) structs.insert(st.name);

        // Parameters a shader writes get a copy of their own.
        std::set<std::string> parameters, copied;
        // Only float, int, bool and struct parameters are candidates; other kinds are never copied
        // and do not make an initialiser computed.
        for (const FxParameter& p : file_->parameters) {
            const bool value = p.base == FxBaseType::kFloat || p.base == FxBaseType::kInt ||
                               p.base == FxBaseType::kBool || p.base == FxBaseType::kStruct;
            if (value) parameters.insert(p.name);
        }
        // One map per function, covering its parameters and locals, so a name declared there hides
        // the global parameter in that function only.
        std::vector<std::map<std::string, Symbol>> locals(top.functions.size());
        for (std::size_t f = 0; f < top.functions.size(); ++f)
            CollectDeclarations(s, top.functions[f].paramsOpen, top.functions[f].bodyEnd, structs, &locals[f]);
        for (std::size_t f = 0; f < top.functions.size(); ++f) {
            std::set<std::string> used;  // the parameters this body names
            // A parameter already copied for an earlier function is not checked again.
            for (std::size_t k = top.functions[f].bodyOpen; k < top.functions[f].bodyEnd; ++k)
                if (parameters.count(s.W(k)) && !copied.count(s.W(k)) && !locals[f].count(s.W(k))) used.insert(s.W(k));
            for (const std::string& p : used)
                if (Writes(s, top.functions[f].bodyOpen, top.functions[f].bodyEnd, p, signatures)) copied.insert(p);
        }
        // The start function's statements, in order: parameter copies first, then moved
        // initialisers in declaration order.
        std::string start;
        for (const FxParameter& p : file_->parameters) {
            if (!copied.count(p.name)) continue;
            // Example: with `uniform float Scale;` written by `Scale *= 2;`, `static float
            // FxCopy_Scale;` goes after the first top-level declaration naming Scale, the bodies
            // use FxCopy_Scale, and the start function begins `FxCopy_Scale = Scale;`.
            const std::string copy = "FxCopy_" + p.name;
            const std::string dims = p.arraySize > 0 ? "[" + std::to_string(p.arraySize) + "]" : "";
            for (const Declaration& d : top.declarations) {
                bool declares = false;
                for (std::size_t k = d.begin; k < d.semi && !declares; ++k) declares = s.W(k) == p.name;
                if (!declares) continue;
                // Inserted after the ';' on the same line, so later lines keep their numbers.
                s.InsertAfter(d.semi, " static " + p.typeName + " " + copy + dims + ";");
                break;
            }
            start += copy + " = " + p.name + "; ";
        }
        // Every function body is renamed, not only those that write, so reads and writes reach the
        // same copy; a member after '.' with the same name is left alone.
        for (std::size_t f = 0; f < top.functions.size() && !copied.empty(); ++f)
            for (std::size_t k = top.functions[f].bodyOpen; k < top.functions[f].bodyEnd; ++k) {
                const std::string w = s.W(k);
                // A parameter or local of that name hides the global.
                if (!w.empty() && copied.count(w) && !locals[f].count(w) && !s.Is(k - 1, '.')) s.Replace(k, k + 1, "FxCopy_" + w);
            }

        // Static globals whose initialisers the shader must compute.
        std::set<std::string> moved;
        for (const Declaration& d : top.declarations) {
            std::size_t k = d.begin;
            bool isStatic = false;
            std::size_t constAt = 0;
            // Leading qualifiers are passed over, noting `static` and where `const` stands; the
            // first other word is the type.
            for (;; ++k) {
                const std::string w = s.W(k);
                if (w == "static") isStatic = true;
                else if (w == "const") constAt = k;
                else if (w != "uniform" && w != "row_major" && w != "column_major" && w != "precise" && w != "volatile")
                    break;
            }
            // Only static declarations are handled; other globals stay as written.
            if (!isStatic || s.W(k).empty()) continue;
            const std::size_t typeAt = k++;
            // A templated type such as `matrix<float, 4, 3>` runs to its '>' and is kept as one
            // type string.
            if (s.Is(k, '<')) {  // matrix<float, 4, 3>
                while (k < d.semi && !s.Is(k, '>')) ++k;
                ++k;
            }
            const std::string type = s.Join(typeAt, k);
            bool anyMoved = false;
            while (k < d.semi) {
                const std::string name = s.W(k);
                if (name.empty()) break;
                std::size_t q = k + 1;
                std::vector<long> dims;
                while (s.Is(q, '[')) {
                    const std::size_t close = s.Close(q);
                    // A dimension given as a single number is read, with base 0 accepting hex and
                    // octal; anything else becomes -1, which Assignments cannot expand.
                    dims.push_back(close == q + 3 && s.IsNumber(q + 1) ? std::strtol(s.T(q + 1).c_str(), nullptr, 0) : -1);
                    q = close;
                }
                while (s.Is(q, ':')) q += s.Is(q + 2, '(') ? 2 + (s.Close(q + 2) - (q + 2)) : 2;
                // Semantics and `: register(...)` were stepped over above; a declarator with no
                // '=' has nothing to move.
                if (!s.Is(q, '=')) {
                    k = s.Is(q, ',') ? q + 1 : d.semi;
                    continue;
                }
                // The initialiser runs to a ',' at depth 0 or to the ';', stepping over brackets
                // and braces.
                const std::size_t init = q + 1;
                std::size_t e = init;
                while (e < d.semi && !s.Is(e, ',')) e = s.Is(e, '(') || s.Is(e, '[') || s.Is(e, '{') ? s.Close(e) : e + 1;
                bool computed = false;
                // Moves chain in declaration order: in `static float a = f(); static float b = a *
                // 2;` both move, and a is assigned first.
                for (std::size_t r = init; r < e && !computed; ++r) {
                    const std::string w = s.W(r);
                    if (w.empty() || s.Is(r - 1, '.')) continue;
                    computed = (callable.count(w) && s.Is(r + 1, '(')) || parameters.count(w) || moved.count(w);
                }
                std::string assign;
                if (computed && !Assignments(s, name, type, dims, init, e, &assign)) {
                    // Left at file scope it would reach glslang, which cannot take it.
                    Fail(s.Where(init), "the initialiser of the static '" + name +
                                            "' reads functions or parameters in a form the shader cannot compute");
                    return text;
                }
                if (computed) {
                    // Only `= initialiser` is removed; the declaration stays at file scope without
                    // a value.
                    s.Replace(q, e, "");
                    start += assign;
                    moved.insert(name);
                    anyMoved = true;
                }
                k = e < d.semi ? e + 1 : d.semi;
            }
            // A moved const static is assigned in the start function, so its `const` goes.
            if (anyMoved && constAt) s.Replace(constAt, constAt + 1, "");
        }
        // Nothing was copied or moved, so no edits were recorded.
        if (start.empty()) return text;
        file_->startFunction = kStartFunctionName;
        std::string result = s.Apply();
        // The start function goes on its own line after the last line of the text, so earlier
        // lines keep their numbers.
        if (!result.empty() && result.back() != '\n') result += '\n';
        return result + "void " + kStartFunctionName + "() { " + start + "}";
    }

    // ---- Casts to arrays and constructors as assignment targets ----

    // The components an operand [from, to) has, 0 when it cannot be told.
    int OperandComponents(const Source& s, std::size_t from, std::size_t to, const Names& names) const {
        // Three shapes are recognised, any other gives 0. `name.member` gives a struct member's
        // vector width (0 for an array member) and `name.swizzle` its letter count. A constructor
        // `type(...)` gives the type's width, and a lone name its declared width, or a one-row
        // non-array parameter's columns. Example: `o.uv` with a float2 member gives 2, `v.xy`
        // gives 2, and `float3(a, b)` gives 3.
        if (to == from + 3 && s.Is(from + 1, '.')) {
            // A member of a struct (o.uv), or a swizzle (v.xy).
            const Symbol* found = names.Find(s.W(from));
            const int p = ParameterIndex(*file_, s.W(from));
            const std::string type = found ? found->type
                                     : p >= 0                ? file_->parameters[std::size_t(p)].typeName
                                                             : std::string();
            for (const FxStruct& st : file_->structs)
                if (st.name == type) {
                    for (const FxStructMember& m : st.members)
                        if (m.name == s.W(from + 2)) return m.arraySize ? 0 : VectorComponents(m.type);
                    return 0;
                }
            // A swizzle's width is used only when the base's type is known.
            if (!type.empty() && IsSwizzle(s.W(from + 2))) return int(s.W(from + 2).size());
            return 0;
        }
        if (s.Is(from + 1, '(') && s.Close(from + 1) == to) return VectorComponents(s.W(from));  // float4(...)
        if (to != from + 1) return 0;
        // An array has no single width.
        if (const Symbol* found = names.Find(s.W(from))) return found->array ? 0 : VectorComponents(found->type);
        const int p = ParameterIndex(*file_, s.W(from));
        if (p >= 0 && file_->parameters[std::size_t(p)].arraySize == 0 && file_->parameters[std::size_t(p)].rows == 1)
            return file_->parameters[std::size_t(p)].columns;
        return 0;
    }

    // Both patterns are searched in each function body, with that function's locals and the file's
    // globals as the names an operand may use; the scan stops at the first failure, and each
    // handler returns the index to go on from.
    std::string ArrayCastsAndConstructorTargets(const std::string& text) {
        Source s(text, name_);
        const TopLevel top = ScanTopLevel(s);
        std::set<std::string> structs = top.structs;
        for (const FxStruct& st : file_->structs) structs.insert(st.name);
        std::map<std::string, Symbol> globals;
        for (const Declaration& d : top.declarations) CollectDeclarations(s, d.begin, d.semi + 1, structs, &globals);
        for (const Function& f : top.functions) {
            std::map<std::string, Symbol> locals;
            CollectDeclarations(s, f.paramsOpen, f.bodyEnd, structs, &locals);
            const Names names{&locals, &globals};
            for (std::size_t k = f.bodyOpen + 1; k + 1 < f.bodyEnd && ok_; ++k) {
                FxBaseType base;
                int rows, columns;
                // ( type [ N ] ) operand
                if (s.Is(k, '(') && NumericType(s.W(k + 1), &base, &rows, &columns) && s.Is(k + 2, '[') &&
                    s.IsNumber(k + 3) && s.Is(k + 4, ']') && s.Is(k + 5, ')')) {
                    k = ArrayCast(&s, k, names);
                    continue;
                }
                // type ( a, b ) = value ;  at the start of a statement
                if (NumericType(s.W(k), &base, &rows, &columns) && s.Is(k + 1, '(') &&
                    (s.Is(k - 1, ';') || s.Is(k - 1, '{') || s.Is(k - 1, '}'))) {
                    // The second '=' test keeps a comparison such as `float2(a, b) == v` from
                    // being taken as an assignment.
                    const std::size_t close = s.Close(k + 1);
                    if (s.Is(close, '=') && !s.Is(close + 1, '=')) k = ConstructorTarget(&s, k, names);
                }
            }
        }
        return s.Edited() ? s.Apply() : text;
    }

    // `(T[N]) operand` at `k`; returns the index to go on from.
    std::size_t ArrayCast(Source* s, std::size_t k, const Names& names) {
        // Each element is the operand converted to T after picking one component: a scalar as is,
        // a matrix by row n / columns and column n % columns, and a vector or unknown operand by
        // index n. Example: `(float[4]) m` with a float2x2 m gives float((m)[0][0]),
        // float((m)[0][1]), float((m)[1][0]) and float((m)[1][1]).
        const std::string type = s->W(k + 1);
        const long count = std::strtol(s->T(k + 3).c_str(), nullptr, 0);
        const std::size_t operand = k + 6, operandEnd = OperandEnd(*s, operand);
        if (operandEnd == operand || count <= 0 || count > 16)
            return Fail(s->Where(k), "a cast to an array needs a vector or matrix operand"), k;
        const std::string value = "(" + s->Join(operand, operandEnd) + ")";
        // A matrix operand is read row by row; a scalar fills every element.
        int rows = 1, columns = 4;
        // The type is known only for an operand that is one declared name; otherwise it is read as
        // a vector, indexed element by element.
        const Symbol* found = operandEnd == operand + 1 ? names.Find(s->W(operand)) : nullptr;
        if (found) {
            FxBaseType base;
            NumericType(found->type, &base, &rows, &columns);
            // A value with fewer components than elements fails, unless it is a scalar, which
            // fills every element.
            if (rows * columns < count && rows * columns != 1)
                return Fail(s->Where(k), "a cast to " + std::to_string(count) + " elements of a value of " +
                                             std::to_string(rows * columns) + " components"),
                       k;
        }
        std::vector<std::string> elements;
        for (long n = 0; n < count; ++n) {
            std::string element = rows * columns == 1 ? value
                                  : rows > 1 ? value + "[" + std::to_string(n / columns) + "][" + std::to_string(n % columns) + "]"
                                             : value + "[" + std::to_string(n) + "]";
            elements.push_back(type + "(" + element + ")");
        }
        // As the initialiser of a declaration: an initialiser list.
        if (s->Is(k - 1, '=') && s->Is(k - 2, ']') && (s->Is(operandEnd, ';') || s->Is(operandEnd, ','))) {
            // Example: `float a[2] = (float[2]) v;` becomes `float a[2] = { float((v)[0]),
            // float((v)[1]) };`.
            std::string list = "{ ";
            for (std::size_t n = 0; n < elements.size(); ++n) list += (n ? ", " : "") + elements[n];
            s->Replace(k, operandEnd, list + " }");
            return operandEnd;
        }
        // As the value of an assignment statement `name = (T[N]) v;`: one assignment per element.
        if (s->Is(k - 1, '=') && !s->W(k - 2).empty() && s->Is(operandEnd, ';') &&
            (s->Is(k - 3, ';') || s->Is(k - 3, '{') || s->Is(k - 3, '}'))) {
            // The statement from the name through its ';' is replaced, e.g. `a = (float[2]) v;`
            // becomes `a[0] = float((v)[0]); a[1] = float((v)[1]);`.
            std::string statements;
            for (std::size_t n = 0; n < elements.size(); ++n)
                statements += s->W(k - 2) + "[" + std::to_string(n) + "] = " + elements[n] + "; ";
            s->Replace(k - 2, operandEnd + 1, statements);
            return operandEnd;
        }
        Fail(s->Where(k), "a cast to an array is understood only as an initialiser or the value of an assignment");
        return k;
    }

    // `T(a, b) = value;` at `k`; returns the index to go on from.
    std::size_t ConstructorTarget(Source* s, std::size_t k, const Names& names) {
        // The value is computed once into FxTarget inside a new block before any part is written,
        // so `float2(a, b) = float2(b, a);` swaps a and b. Each part then gets the next components
        // in order. Example: `float4(p.xy, z, w) = v;` with scalars z and w becomes `{ float4
        // FxTarget = v; p.xy = FxTarget.xy; z = FxTarget.z; w = FxTarget.w; }`.
        const std::string type = s->W(k);
        const std::size_t close = s->Close(k + 1);
        // The ';' is found stepping over brackets, so one inside the value's own calls does not
        // end it.
        std::size_t semi = close + 1;
        while (!s->End(semi) && !s->Is(semi, ';')) semi = s->Is(semi, '(') || s->Is(semi, '[') || s->Is(semi, '{') ? s->Close(semi) : semi + 1;
        if (s->End(semi)) return Fail(s->Where(k), "missing ';' after the assignment to a constructor"), k;
        std::string statements = "{ " + type + " FxTarget = " + s->Join(close + 1, semi) + "; ";
        int offset = 0;
        std::size_t a = k + 2;
        // q runs up to the closing ')' itself so the last part is handled there; a bracket inside
        // a part is skipped whole.
        for (std::size_t q = k + 2; q <= close - 1; ++q) {
            if (q < close - 1 && (s->Is(q, '(') || s->Is(q, '['))) {
                q = s->Close(q) - 1;
                continue;
            }
            if (q < close - 1 && !s->Is(q, ',')) continue;
            const int n = OperandComponents(*s, a, q, names);
            // Each part must be one operand of known width, so `a + b` or a call of unknown type
            // fails, and at most four components are filled in total.
            if (n <= 0 || offset + n > 4 || OperandEnd(*s, a) != q)
                return Fail(s->Where(a), "'" + s->Join(a, q) + "' cannot be a part of a constructor that is assigned to"), k;
            statements += s->Join(a, q) + " = FxTarget." + std::string(kComponents + offset, std::size_t(n)) + "; ";
            offset += n;
            a = q + 1;
        }
        // The widths must add up to the type's component count, so `float3(a.xy) = v;` fails.
        if (offset != ComponentsOf(type))
            return Fail(s->Where(k), "the parts of the constructor do not make a " + type), k;
        // The whole statement through its ';' is replaced.
        s->Replace(k, semi + 1, statements + "}");
        return semi;
    }

    // ---- Wider vectors passed where a function takes fewer components ----

    // The compiler took `Half(rgb)` for `float Half(float)` as `Half(rgb.x)`
    // (with a warning); glslang finds no overload. The argument gets the
    // swizzle when its width is known and the function's overloads agree.
    std::string TruncatedArguments(const std::string& text) {
        // Every call of a function of the effect, not a method after '.', is checked argument by
        // argument, and overloads with a different argument count are ignored. Example: with
        // `float Half(float)` and a float3 rgb, `Half(rgb)` becomes `Half((rgb).x)`.
        Source s(text, name_);
        const TopLevel top = ScanTopLevel(s);
        std::set<std::string> structs = top.structs;
        for (const FxStruct& st : file_->structs) structs.insert(st.name);
        std::map<std::string, Symbol> globals;
        for (const Declaration& d : top.declarations) CollectDeclarations(s, d.begin, d.semi + 1, structs, &globals);
        std::map<std::string, std::vector<const FxFunction*>> signatures;
        for (const FxFunction& f : file_->functions) signatures[f.name].push_back(&f);
        for (const Function& f : top.functions) {
            std::map<std::string, Symbol> locals;
            CollectDeclarations(s, f.paramsOpen, f.bodyEnd, structs, &locals);
            const Names names{&locals, &globals};
            for (std::size_t k = f.bodyOpen + 1; k + 1 < f.bodyEnd; ++k) {
                auto called = signatures.find(s.W(k));
                if (called == signatures.end() || !s.Is(k + 1, '(') || s.Is(k - 1, '.')) continue;
                const std::size_t close = s.Close(k + 1);
                const std::vector<std::pair<std::size_t, std::size_t>> args = s.Items(k + 1, close);
                for (std::size_t n = 0; n < args.size(); ++n) {
                    int want = -1;  // the width every overload of this arity takes, or 0 when they differ
                    for (const FxFunction* candidate : called->second) {
                        if (candidate->parameters.size() != args.size()) continue;
                        const FxFunctionParameter& p = candidate->parameters[n];
                        // Out and array parameters, and types that are not scalars or vectors,
                        // give 0 and so turn the check off for that position.
                        const int width = p.IsOutput() || p.arraySize ? 0 : VectorComponents(p.type);
                        want = want < 0 || want == width ? width : 0;
                    }
                    const int have = OperandComponents(s, args[n].first, args[n].second, names);
                    // With no overload of this argument count want stays -1; an argument of
                    // unknown width, or no wider than wanted, is left alone.
                    if (want <= 0 || have <= want) continue;
                    // Zero-width insertions at the argument's two ends leave its own text in
                    // place.
                    s.InsertBefore(args[n].first, "(");
                    s.InsertAfter(args[n].second - 1, ")." + std::string(kComponents, std::size_t(want)));
                }
            }
        }
        return s.Edited() ? s.Apply() : text;
    }

    // Not owned; the passes read its parameters, structs and functions, and Run writes its hlsl.
    FxFile* file_;
    std::string name_;
    // Set false by the first Fail and never reset; the passes stop their scans once it is false.
    bool ok_ = true;
    // The first failure's message, in the `file(line): message` form Fail builds.
    std::string error_;
};

}  // namespace

// Runs the passes on file->hlsl; after a failure the text keeps what the passes had produced by
// then, and `error`, when given, gets the first message.
bool RewriteLegacyHlsl(FxFile* file, const std::string& name, std::string* error) {
    // A null file fails without touching `error`.
    if (!file) return false;
    Rewriter rewriter(file, name);
    return rewriter.Run(error);
}

}  // namespace d3dx
