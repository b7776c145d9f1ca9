#include "platform/d3dx9/effect/hlsl_fixes.h"

#include "platform/d3dx9/effect/lexer.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <set>

namespace d3dx {

namespace {

// A rewrite that would run away on hostile input stops here; no real file
// comes near it.
constexpr int kMaxRounds = 4096;

struct Edit {
    std::size_t begin, end;
    std::string with;
};

// Applies non-overlapping edits, keeping the line breaks of replaced text.
std::string ApplyEdits(const std::string& text, std::vector<Edit> edits) {
    std::stable_sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.begin < b.begin; });
    std::string result;
    result.reserve(text.size() + 64);
    std::size_t at = 0;
    for (const Edit& e : edits) {
        if (e.begin < at) continue;
        result.append(text, at, e.begin - at);
        result += e.with;
        result.append(std::size_t(std::count(text.begin() + long(e.begin), text.begin() + long(e.end), '\n')), '\n');
        at = e.end;
    }
    result.append(text, at, std::string::npos);
    return result;
}

bool IsKeyword(const std::string& w) {
    static const std::set<std::string> kWords = {"return", "case", "else", "do", "if", "for", "while", "switch",
                                                 "break", "continue", "discard", "default", "in", "out", "inout"};
    return kWords.count(w) > 0;
}

// The numeric type a name spells: base ("float", "int", ...), rows and
// columns (vectors are 1 x n, scalars 1 x 1). False for anything else.
bool SplitNumericType(const std::string& name, std::string* base, int* rows, int* columns) {
    static const char* const kBases[] = {"float", "half", "double", "int", "uint", "bool", "min16float", "min10float",
                                         "min16int", "min12int", "min16uint"};
    for (const char* b : kBases) {
        const std::size_t n = std::char_traits<char>::length(b);
        if (name.compare(0, n, b) != 0) continue;
        const std::string rest = name.substr(n);
        *base = b;
        *rows = *columns = 1;
        if (rest.empty()) return true;
        if (rest.size() == 1 && rest[0] >= '1' && rest[0] <= '4') {
            *columns = rest[0] - '0';
            return true;
        }
        if (rest.size() == 3 && rest[0] >= '1' && rest[0] <= '4' && rest[1] == 'x' && rest[2] >= '1' && rest[2] <= '4') {
            *rows = rest[0] - '0';
            *columns = rest[2] - '0';
            return true;
        }
        return false;
    }
    return false;
}

// One round over the current text: its tokens and the helpers that walk
// expressions on them.
class Round {
public:
    Round(const std::string& text, const std::string& file) : text_(text), lexed_(Lex(text, file)) {}

    bool ok() const { return lexed_.ok; }
    std::size_t size() const { return lexed_.tokens.size() - 1; }  // without the end token
    const Token& At(std::size_t i) const { return lexed_.tokens[std::min(i, size())]; }
    std::string Text(std::size_t i) const { return i < size() ? TokenText(text_, At(i)) : std::string(); }
    bool Is(std::size_t i, char c) const { return i < size() && Punct(text_, At(i)) == c; }
    bool IsIdent(std::size_t i) const { return i < size() && IsIdentifier(At(i)); }
    std::string Where(std::size_t i) const {
        const Token& t = At(i);
        return lexed_.files[std::size_t(t.file)] + "(" + std::to_string(t.line) + "): ";
    }
    // The source text of tokens [from, to) on one line: comments and line
    // breaks between them become one blank (the edit keeps the breaks).
    std::string Span(std::size_t from, std::size_t to) const {
        std::string out;
        for (std::size_t k = from; k < to && k < size(); ++k) {
            if (k > from && At(k).begin > At(k - 1).end) out += ' ';
            out.append(text_, At(k).begin, At(k).end - At(k).begin);
        }
        return out;
    }

    // The bracket matching the one at `i`, searching forward for an opening
    // one and backward for a closing one; size() when unbalanced.
    std::size_t Match(std::size_t i) const {
        const char c = Punct(text_, At(i));
        const char open = c == ')' ? '(' : c == ']' ? '[' : c == '}' ? '{' : c;
        const char close = c == '(' ? ')' : c == '[' ? ']' : c == '{' ? '}' : c;
        const bool forward = c == open;
        int depth = 0;
        for (std::size_t k = i; k < size(); forward ? ++k : --k) {
            const char p = Punct(text_, At(k));
            if (p == open) depth += forward ? 1 : -1;
            if (p == close) depth += forward ? -1 : 1;
            if (depth == 0) return k;
            if (!forward && k == 0) break;
        }
        return size();
    }

    bool IsOperandEnd(std::size_t i) const {
        if (i >= size()) return false;
        if (At(i).kind == TokenKind::kNumber) return true;
        if (IsIdent(i)) return !IsKeyword(Text(i));
        return Is(i, ')') || Is(i, ']');
    }
    bool IsOperandStart(std::size_t i) const {
        if (i >= size()) return false;
        if (At(i).kind == TokenKind::kNumber || Is(i, '(')) return true;
        return IsIdent(i) && !IsKeyword(Text(i));
    }

    // The first token of the postfix expression (a name or literal with its
    // members, swizzles, calls and indices) that ends at token `last`;
    // size() when there is none.
    std::size_t PostfixStart(std::size_t last) const {
        std::size_t k = last;
        for (int guard = 0; guard < 100000; ++guard) {
            bool base = false;  // the atom at k needs what stands before it
            if (Is(k, ')') || Is(k, ']')) {
                const bool index = Is(k, ']');
                const std::size_t open = Match(k);
                if (open >= size()) return size();
                k = open;
                if (index) {
                    base = true;
                } else if (k > 0 && IsIdent(k - 1) && !IsKeyword(Text(k - 1))) {
                    --k;  // a call or constructor
                }
            } else if (IsIdent(k) || At(k).kind == TokenKind::kNumber) {
            } else {
                return size();
            }
            if (base) {
                if (k == 0) return size();
                --k;
                continue;
            }
            if (k >= 2 && Is(k - 1, '.') && IsOperandEnd(k - 2)) {
                k -= 2;
                continue;
            }
            return k;
        }
        return size();
    }

    // Whether tokens (open, close) hold a type name only, as a cast does.
    bool IsCastType(std::size_t open, std::size_t close) const {
        if (close <= open + 1 || close > open + 4) return false;
        for (std::size_t k = open + 1; k < close; ++k)
            if (!IsIdent(k)) return false;
        return true;
    }

    // The first token of the unary expression ending at `last`: a postfix
    // expression with its prefix signs and casts.
    std::size_t UnaryStart(std::size_t last) const {
        std::size_t s = PostfixStart(last);
        if (s >= size()) return s;
        while (s > 0) {
            if (Is(s - 1, ')')) {
                const std::size_t open = Match(s - 1);
                if (open >= size() || !IsCastType(open, s - 1)) break;
                s = open;
                continue;
            }
            if (Is(s - 1, '-') || Is(s - 1, '+') || Is(s - 1, '!') || Is(s - 1, '~')) {
                if (s >= 2 && IsOperandEnd(s - 2)) break;  // a binary operator
                --s;
                continue;
            }
            break;
        }
        return s;
    }

    // The left operand of a multiplicative operator at `op`: the chain of
    // unary expressions joined by `*`, `/` and `%` before it.
    std::size_t MultiplicativeStart(std::size_t op) const {
        if (op == 0) return size();
        std::size_t s = UnaryStart(op - 1);
        while (s < size() && s >= 2 && (Is(s - 1, '*') || Is(s - 1, '/') || Is(s - 1, '%'))) {
            const std::size_t t = UnaryStart(s - 2);
            if (t >= size()) break;
            s = t;
        }
        return s;
    }

    // The token after the unary expression that starts at `first`; size() when none does.
    std::size_t UnaryEnd(std::size_t first) const {
        std::size_t k = first;
        for (;;) {  // prefix signs and casts, then the primary expression
            while (Is(k, '-') || Is(k, '+') || Is(k, '!') || Is(k, '~')) ++k;
            if (Is(k, '(')) {
                const std::size_t close = Match(k);
                if (close >= size()) return size();
                const bool cast = IsCastType(k, close) && IsOperandStart(close + 1);
                k = close + 1;
                if (cast) continue;
            } else if (At(k).kind == TokenKind::kNumber || (IsIdent(k) && !IsKeyword(Text(k)))) {
                ++k;
            } else {
                return size();
            }
            break;
        }
        for (;;) {
            if (Is(k, '.') && IsIdent(k + 1)) {
                k += 2;
            } else if (Is(k, '[') || Is(k, '(')) {
                const std::size_t close = Match(k);
                if (close >= size()) return size();
                k = close + 1;
            } else {
                return k;
            }
        }
    }

    // Splits the arguments of the call whose '(' is at `open`: ranges [first, last).
    std::vector<std::pair<std::size_t, std::size_t>> Arguments(std::size_t open, std::size_t close) const {
        std::vector<std::pair<std::size_t, std::size_t>> out;
        std::size_t start = open + 1;
        int depth = 0;
        for (std::size_t k = open + 1; k < close; ++k) {
            if (Is(k, '(') || Is(k, '[') || Is(k, '{')) ++depth;
            if (Is(k, ')') || Is(k, ']') || Is(k, '}')) --depth;
            if (depth == 0 && Is(k, ',')) {
                out.push_back({start, k});
                start = k + 1;
            }
        }
        if (close > start) out.push_back({start, close});
        return out;
    }

private:
    const std::string& text_;
    LexedText lexed_;
};

// What the declarations of the file say about its names: the numeric type
// each is declared with (the last declaration wins: scopes are not told
// apart, which is enough for the shapes rewritten here).
struct Names {
    std::map<std::string, std::string> types;

    static Names Of(const Round& r) {
        Names n;
        for (std::size_t k = 0; k + 1 < r.size(); ++k) {
            std::string base;
            int rows = 0, columns = 0;
            if (!r.IsIdent(k) || !SplitNumericType(r.Text(k), &base, &rows, &columns)) continue;
            if (!r.IsIdent(k + 1) || IsKeyword(r.Text(k + 1)) || (k > 0 && r.Is(k - 1, '.'))) continue;
            n.types[r.Text(k + 1)] = r.Text(k);
            // More declarators of the same type: `float1 a, b = 2, c[2];`.
            int depth = 0;
            for (std::size_t j = k + 2; j < r.size() && !(depth == 0 && (r.Is(j, ';') || r.Is(j, ')') || r.Is(j, '{')));
                 ++j) {
                if (r.Is(j, '(') || r.Is(j, '[') || r.Is(j, '{')) ++depth;
                if (r.Is(j, ')') || r.Is(j, ']') || r.Is(j, '}')) --depth;
                if (depth < 0) break;
                if (depth != 0 || !r.Is(j, ',') || !r.IsIdent(j + 1)) continue;
                if (!(r.Is(j + 2, ',') || r.Is(j + 2, ';') || r.Is(j + 2, '=') || r.Is(j + 2, '[') || r.Is(j + 2, ':')))
                    break;
                n.types[r.Text(j + 1)] = r.Text(k);
            }
        }
        return n;
    }
    // The declared type of the name an expression [first, last) ends with
    // (a variable, member, array element or function result); "" when unknown.
    std::string TypeOfEnd(const Round& r, std::size_t first, std::size_t last) const {
        if (last <= first) return "";
        std::size_t k = last - 1;
        // Calls and array indices name the type of what they are applied to.
        while (k > first && (r.Is(k, ')') || r.Is(k, ']'))) {
            const std::size_t open = r.Match(k);
            if (open >= r.size() || open <= first) return "";
            k = open - 1;
        }
        if (!r.IsIdent(k)) return "";
        // (float1) x and float1(x) are float1 whatever x is.
        std::string base;
        int rows, columns;
        if (r.Is(first, '(') && r.IsIdent(first + 1) && r.Is(first + 2, ')') &&
            SplitNumericType(r.Text(first + 1), &base, &rows, &columns))
            return r.Text(first + 1);
        if (r.IsIdent(first) && r.Is(first + 1, '(') && r.Match(first + 1) == last - 1 &&
            SplitNumericType(r.Text(first), &base, &rows, &columns))
            return r.Text(first);
        // A swizzle has the type its letters give, never a declared one.
        const std::string name = r.Text(k);
        if (k > first && r.Is(k - 1, '.') && name.find_first_not_of("xyzwrgba") == std::string::npos)
            return name.size() > 1 && name.size() <= 4 ? "float" + std::to_string(name.size()) : "";
        auto found = types.find(name);
        return found == types.end() ? "" : found->second;
    }
};

bool IsOneComponentVector(const std::string& type) {
    std::string base;
    int rows = 0, columns = 0;
    return SplitNumericType(type, &base, &rows, &columns) && rows == 1 && columns == 1 && type.back() == '1';
}

// ---- Renaming `main` ----

std::string RenameMain(const std::string& text, const std::string& file, bool* renamed) {
    Round r(text, file);
    std::vector<Edit> edits;
    for (std::size_t k = 0; k < r.size(); ++k)
        if (r.IsIdent(k) && r.Text(k) == "main" && r.Is(k + 1, '(') && !(k > 0 && r.Is(k - 1, '.')))
            edits.push_back({r.At(k).begin, r.At(k).end, kRenamedMain});
    *renamed = !edits.empty();
    return ApplyEdits(text, edits);
}

// ---- Matrix swizzles ----

// The elements of a matrix swizzle ("_m01_m10" or "_12_21") as "_mRC" each; empty if it is none.
std::vector<std::string> MatrixSwizzle(const std::string& s) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < s.size()) {
        if (s[i] != '_') return {};
        if (i + 4 <= s.size() && s[i + 1] == 'm' && s[i + 2] >= '0' && s[i + 2] <= '3' &&
            s[i + 3] >= '0' && s[i + 3] <= '3') {
            out.push_back(s.substr(i, 4));
            i += 4;
        } else if (i + 3 <= s.size() && s[i + 1] >= '1' && s[i + 1] <= '4' && s[i + 2] >= '1' && s[i + 2] <= '4') {
            out.push_back(std::string("_m") + char(s[i + 1] - 1) + char(s[i + 2] - 1));
            i += 3;
        } else {
            return {};
        }
    }
    return out;
}

bool IsAssignment(const Round& r, std::size_t k) {
    if (r.Is(k, '=')) return !r.Is(k + 1, '=');
    const bool compound = r.Is(k, '+') || r.Is(k, '-') || r.Is(k, '*') || r.Is(k, '/') || r.Is(k, '%');
    return compound && r.Is(k + 1, '=');
}

// Reads of a swizzle of two or more matrix elements become a constructor of
// one-element swizzles, which glslang gets right. Writes stay.
std::string ExpandMatrixSwizzles(const std::string& text, const std::string& file) {
    Round r(text, file);
    const Names names = Names::Of(r);
    std::vector<Edit> edits;
    for (std::size_t k = 2; k < r.size(); ++k) {
        if (!r.IsIdent(k) || !r.Is(k - 1, '.')) continue;
        const std::vector<std::string> elements = MatrixSwizzle(r.Text(k));
        if (elements.size() < 2 || IsAssignment(r, k + 1)) continue;
        const std::size_t first = r.PostfixStart(k - 2);
        if (first >= r.size()) continue;
        std::string type = names.TypeOfEnd(r, first, k - 1), base = "float";
        int rows, columns;
        if (!SplitNumericType(type, &base, &rows, &columns) || base == "half" || base.compare(0, 3, "min") == 0)
            base = "float";
        const std::string object = r.Span(first, k - 1);
        std::string with = "(" + base + std::to_string(elements.size()) + "(";
        for (std::size_t e = 0; e < elements.size(); ++e) with += (e ? ", (" : "(") + object + ")." + elements[e];
        with += "))";
        edits.push_back({r.At(first).begin, r.At(k).end, with});
    }
    return ApplyEdits(text, edits);
}

// ---- mul() with a one-component vector ----

std::string RewriteMul(const std::string& text, const std::string& file) {
    Round r(text, file);
    const Names names = Names::Of(r);
    std::vector<Edit> edits;
    for (std::size_t k = 0; k + 1 < r.size(); ++k) {
        if (!r.IsIdent(k) || r.Text(k) != "mul" || !r.Is(k + 1, '(') || (k > 0 && r.Is(k - 1, '.'))) continue;
        const std::size_t close = r.Match(k + 1);
        if (close >= r.size()) continue;
        const auto args = r.Arguments(k + 1, close);
        if (args.size() != 2) continue;
        const std::string typeA = names.TypeOfEnd(r, args[0].first, args[0].second);
        const std::string typeB = names.TypeOfEnd(r, args[1].first, args[1].second);
        const bool oneA = IsOneComponentVector(typeA), oneB = IsOneComponentVector(typeB);
        if (!oneA && !oneB) continue;
        const std::string a = "(" + r.Span(args[0].first, args[0].second) + ")";
        const std::string b = "(" + r.Span(args[1].first, args[1].second) + ")";
        std::string base;
        int rows = 0, columns = 0;
        std::string with;
        if (oneA && oneB) {
            with = "(" + a + ".x * " + b + ".x)";
        } else if (oneA) {
            // A row vector of one: the first row of the matrix, scaled.
            const bool known = SplitNumericType(typeB, &base, &rows, &columns) && (rows > 1 || columns > 1);
            if (known && rows == 1) continue;  // float1xN: glslang gets it right
            with = "(" + a + ".x * " + b + (known && columns == 1 ? "._m00" : "[0]") + ")";
        } else {
            // A column vector of one: the first column of the matrix, scaled.
            const bool known = SplitNumericType(typeA, &base, &rows, &columns) && (rows > 1 || columns > 1);
            with = "(" + b + ".x * " + (known && rows == 1 ? a + "._m00" : "transpose(" + a + ")[0]") + ")";
        }
        edits.push_back({r.At(k).begin, r.At(close).end, with});
        k = close;
    }
    return ApplyEdits(text, edits);
}

// ---- % and fmod() ----

bool IntegerLiteralsOnly(const Round& r, std::size_t from, std::size_t to) {
    bool any = false;
    for (std::size_t k = from; k < to; ++k) {
        if (r.At(k).kind == TokenKind::kNumber) {
            const std::string n = r.Text(k);
            const bool hex = n.size() > 1 && (n[1] == 'x' || n[1] == 'X');
            if (!hex && n.find_first_of(".eEfFhH") != std::string::npos) return false;
            any = true;
        } else if (r.IsIdent(k)) {
            return false;
        }
    }
    return any;
}

// Whether token `k` stands inside the condition of a switch.
bool InSwitchCondition(const Round& r, std::size_t k) {
    int depth = 0;
    for (std::size_t j = k; j-- > 0;) {
        if (r.Is(j, ')')) ++depth;
        if (r.Is(j, '(')) {
            if (depth == 0) return j > 0 && r.IsIdent(j - 1) && r.Text(j - 1) == "switch";
            --depth;
        }
        if (r.Is(j, ';') || r.Is(j, '{') || r.Is(j, '}')) return false;
    }
    return false;
}

std::string Truncated(const std::string& a, const std::string& b, bool integer) {
    // Integer division already truncates; trunc() of it would turn an int into a float.
    if (integer) return "((" + a + ") - (" + b + ") * ((" + a + ") / (" + b + ")))";
    return "((" + a + ") - (" + b + ") * trunc((" + a + ") / (" + b + ")))";
}

constexpr const char* kRemainder = "FxRemainder";
constexpr const char* kFmod = "FxFmod";

// HLSL's % and fmod truncate toward zero, where GLSL's mod floors. Inside
// functions they become calls of these, so that each operand is computed
// once and an integer remainder stays an integer (an index, a switch
// value). There is one overload for every pair of operand types (a scalar
// with a vector, any of float, int and uint), so that each call matches one
// exactly and has the type the operator had: float when either is, else
// uint when either is. Written on the file's first line, so that no line
// moves.
std::string RemainderFunctions(const char* name, bool alwaysFloat) {
    const char* const bases[] = {"float", "int", "uint"};
    const int widths[][2] = {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {2, 1}, {1, 2}, {3, 1}, {1, 3}, {4, 1}, {1, 4}};
    auto type = [](const std::string& base, int width) { return width == 1 ? base : base + std::to_string(width); };
    std::string out;
    for (const char* a : bases)
        for (const char* b : bases)
            for (const auto& w : widths) {
                const std::string pair = std::string(a) + b;
                const std::string base = alwaysFloat || pair.find("float") != std::string::npos ? "float"
                                         : pair.find("uint") != std::string::npos              ? "uint"
                                                                                               : "int";
                const std::string t = type(base, std::max(w[0], w[1]));
                out += t + " " + name + "(" + type(a, w[0]) + " a, " + type(b, w[1]) + " b) { " + t + " x = a, y = b; return x - y * " +
                       (base == "float" ? "trunc(x / y)" : "(x / y)") + "; } ";
            }
    return out;
}

// Which tokens stand inside a function's body: a `{` at file level after a
// parameter list, with or without a semantic after it.
std::vector<bool> FunctionBodies(const Round& r) {
    std::vector<bool> inside(r.size(), false);
    for (std::size_t k = 0; k < r.size(); ++k) {
        if (!r.Is(k, '{')) continue;
        const std::size_t close = r.Match(k);
        if (close >= r.size()) break;
        std::size_t j = k;
        if (j >= 2 && r.IsIdent(j - 1) && r.Is(j - 2, ':')) j -= 2;  // float4 PS() : COLOR {
        const bool body = j >= 1 && r.Is(j - 1, ')') && [&] {
            const std::size_t open = r.Match(j - 1);
            return open < r.size() && open > 0 && r.IsIdent(open - 1) && r.Text(open - 1) != "register" &&
                   r.Text(open - 1) != "packoffset";
        }();
        if (body) std::fill(inside.begin() + std::ptrdiff_t(k), inside.begin() + std::ptrdiff_t(close) + 1, true);
        k = close;  // what a block at file level holds is not a function's
    }
    return inside;
}

// One `%` or fmod() rewritten; false when none is left. `remainder` and
// `fmod` are set when the rewrite calls the functions above.
bool RewriteOneRemainder(std::string* text, const std::string& file, bool* remainder, bool* fmod) {
    Round r(*text, file);
    const std::vector<bool> inBody = FunctionBodies(r);
    for (std::size_t k = 0; k < r.size(); ++k) {
        if (r.IsIdent(k) && r.Text(k) == "fmod" && r.Is(k + 1, '(') && !(k > 0 && r.Is(k - 1, '.'))) {
            if (inBody[k]) {
                *text = ApplyEdits(*text, {{r.At(k).begin, r.At(k).end, kFmod}});
                *fmod = true;
                return true;
            }
            const std::size_t close = r.Match(k + 1);
            if (close >= r.size()) continue;
            const auto args = r.Arguments(k + 1, close);
            if (args.size() != 2) continue;
            const std::string with = Truncated(r.Span(args[0].first, args[0].second), r.Span(args[1].first, args[1].second), false);
            *text = ApplyEdits(*text, {{r.At(k).begin, r.At(close).end, with}});
            return true;
        }
        if (!r.Is(k, '%')) continue;
        if (r.Is(k + 1, '=')) {
            // x %= y: the whole right side is the divisor.
            const std::size_t first = r.PostfixStart(k - 1);
            if (k == 0 || first >= r.size()) continue;
            std::size_t end = k + 2;
            int depth = 0;
            for (; end < r.size(); ++end) {
                if (r.Is(end, '(') || r.Is(end, '[') || r.Is(end, '{')) ++depth;
                if (r.Is(end, ')') || r.Is(end, ']') || r.Is(end, '}')) {
                    if (depth == 0) break;
                    --depth;
                }
                if (depth == 0 && (r.Is(end, ';') || r.Is(end, ','))) break;
            }
            const std::string target = r.Span(first, k), divisor = r.Span(k + 2, end);
            std::string with = "= " + Truncated(target, divisor, false);
            if (inBody[k]) {
                with = "= " + std::string(kRemainder) + "(" + target + ", " + divisor + ")";
                *remainder = true;
            }
            *text = ApplyEdits(*text, {{r.At(k).begin, r.At(end - 1).end, with}});
            return true;
        }
        const std::size_t first = r.MultiplicativeStart(k);
        const std::size_t end = r.UnaryEnd(k + 1);
        // Not an expression seen here: left to the compiler. Integer
        // constants: folded right as they are.
        if (first >= r.size() || end >= r.size() || end <= k + 1) continue;
        if (IntegerLiteralsOnly(r, first, k) && IntegerLiteralsOnly(r, k + 1, end)) continue;
        std::string with;
        if (inBody[k]) {
            with = std::string(kRemainder) + "(" + r.Span(first, k) + ", " + r.Span(k + 1, end) + ")";
            *remainder = true;
        } else {
            with = Truncated(r.Span(first, k), r.Span(k + 1, end), InSwitchCondition(r, k));
        }
        *text = ApplyEdits(*text, {{r.At(first).begin, r.At(end - 1).end, with}});
        return true;
    }
    return false;
}

// ---- case labels ----

// Names declared const with an initialiser of constants, in file order.
std::set<std::string> ConstantNames(const Round& r) {
    std::set<std::string> constants, variables;
    auto constantTokens = [&](std::size_t from, std::size_t to) {
        for (std::size_t k = from; k < to; ++k) {
            if (!r.IsIdent(k)) continue;
            const std::string w = r.Text(k);
            std::string base;
            int rows, columns;
            if (w == "true" || w == "false" || constants.count(w) || SplitNumericType(w, &base, &rows, &columns)) continue;
            return false;
        }
        return true;
    };
    for (std::size_t k = 0; k < r.size(); ++k) {
        if (!r.IsIdent(k) || r.Text(k) != "const") continue;
        std::size_t j = k + 1;
        while (r.IsIdent(j) && !r.Is(j + 1, '=') && !r.Is(j + 1, ',') && !r.Is(j + 1, ';')) ++j;
        while (r.IsIdent(j) && r.Is(j + 1, '=')) {
            std::size_t end = j + 2;
            int depth = 0;
            for (; end < r.size(); ++end) {
                if (r.Is(end, '(') || r.Is(end, '{') || r.Is(end, '[')) ++depth;
                if (r.Is(end, ')') || r.Is(end, '}') || r.Is(end, ']')) --depth;
                if (depth <= 0 && (r.Is(end, ',') || r.Is(end, ';'))) break;
            }
            if (constantTokens(j + 2, end)) constants.insert(r.Text(j));
            if (!r.Is(end, ',')) break;
            j = end + 1;
        }
    }
    return constants;
}

bool CheckCaseLabels(const std::string& text, const std::string& file, std::string* error) {
    Round r(text, file);
    std::set<std::string> declared;
    for (std::size_t k = 0; k + 1 < r.size(); ++k)
        if (r.IsIdent(k) && r.IsIdent(k + 1) && !IsKeyword(r.Text(k))) declared.insert(r.Text(k + 1));
    const std::set<std::string> constants = ConstantNames(r);
    for (std::size_t k = 0; k < r.size(); ++k) {
        if (!r.IsIdent(k) || r.Text(k) != "case") continue;
        for (std::size_t j = k + 1; j < r.size() && !r.Is(j, ':') && !r.Is(j, ';'); ++j) {
            if (!r.IsIdent(j)) continue;
            const std::string w = r.Text(j);
            std::string base;
            int rows, columns;
            if (w == "true" || w == "false" || constants.count(w) || SplitNumericType(w, &base, &rows, &columns)) continue;
            if (!declared.count(w)) continue;  // unknown names: the compiler says so
            *error = r.Where(j) + "case label '" + w + "' is not a constant";
            return false;
        }
    }
    return true;
}

// ---- Texture objects ----

// `Tex.Sample(S, uv)` and its kin on a texture object of the effect become
// the sampler functions of shader model 3 on S, which is retyped to the
// texture's kind and takes Tex as its texture when its state names none:
// Direct3D 9 runs such a read on the sampler's register.
bool RewriteTextureObjects(FxFile* effect, const std::string& file, std::string* error) {
    Round r(effect->hlsl, file);
    if (!r.ok()) return true;
    std::vector<Edit> edits;
    std::map<std::string, std::string> samplerKind;  // sampler -> "2D", "CUBE", ...
    for (std::size_t k = 0; k + 3 < r.size(); ++k) {
        if (!r.IsIdent(k) || !r.Is(k + 1, '.') || !r.IsIdent(k + 2) || !r.Is(k + 3, '(') || (k > 0 && r.Is(k - 1, '.')))
            continue;
        const int texture = ParameterIndex(*effect, r.Text(k));
        if (texture < 0 || effect->parameters[std::size_t(texture)].base != FxBaseType::kTexture) continue;
        const FxParameter& t = effect->parameters[std::size_t(texture)];
        const std::string method = r.Text(k + 2);
        const std::size_t close = r.Match(k + 3);
        if (close >= r.size()) continue;
        const auto args = r.Arguments(k + 3, close);
        const char* kind = t.textureKind == FxTextureKind::kCube ? "CUBE" : t.textureKind == FxTextureKind::k3D ? "3D"
                           : t.textureKind == FxTextureKind::k1D ? "1D" : "2D";
        const std::string where = r.Where(k);
        if (args.size() < 2) {
            *error = where + "'" + method + "' takes a sampler and coordinates";
            return false;
        }
        const std::string sampler = r.Span(args[0].first, args[0].second);
        const int s = ParameterIndex(*effect, sampler);
        if (s < 0 || effect->parameters[std::size_t(s)].base != FxBaseType::kSampler) {
            *error = where + "'" + sampler + "' is no sampler of the effect";
            return false;
        }
        auto known = samplerKind.find(sampler);
        if (known != samplerKind.end() && known->second != kind) {
            *error = where + "sampler '" + sampler + "' is used with textures of two kinds";
            return false;
        }
        samplerKind[sampler] = kind;
        FxParameter& sp = effect->parameters[std::size_t(s)];
        if (sp.samplerTexture.empty()) sp.samplerTexture = t.name;
        const std::string uv = r.Span(args[1].first, args[1].second);
        const std::string extra = args.size() > 2 ? r.Span(args[2].first, args[2].second) : "";
        // float4(coordinates, 0, value) for the lod and bias forms, as tex2Dlod reads them.
        const std::string padded = std::string(kind) == "2D" ? "float4(" + uv + ", 0, " + extra + ")"
                                   : std::string(kind) == "1D" ? "float4(" + uv + ", 0, 0, " + extra + ")"
                                                               : "float4(" + uv + ", " + extra + ")";
        std::string with;
        if (method == "Sample" && args.size() == 2) {
            with = std::string("tex") + kind + "(" + sampler + ", " + uv + ")";
        } else if (method == "SampleLevel" && args.size() == 3) {
            with = std::string("tex") + kind + "lod(" + sampler + ", " + padded + ")";
        } else if (method == "SampleBias" && args.size() == 3) {
            with = std::string("tex") + kind + "bias(" + sampler + ", " + padded + ")";
        } else if (method == "SampleGrad" && args.size() == 4) {
            with = std::string("tex") + kind + "grad(" + sampler + ", " + uv + ", " + extra + ", " +
                   r.Span(args[3].first, args[3].second) + ")";
        } else {
            *error = where + "'" + method + "' of a texture cannot be run";
            return false;
        }
        edits.push_back({r.At(k).begin, r.At(close).end, with});
        k = close;
    }
    // The samplers' declarations ("SamplerState S; " as the parser leaves them) take the kind.
    for (std::size_t k = 0; k + 2 < r.size(); ++k) {
        if (!r.IsIdent(k) || r.Text(k) != "SamplerState" || !r.IsIdent(k + 1)) continue;
        auto used = samplerKind.find(r.Text(k + 1));
        const std::string kind = used == samplerKind.end() ? "2D" : used->second;
        edits.push_back({r.At(k).begin, r.At(k).end, "sampler" + kind});
        const int s = ParameterIndex(*effect, r.Text(k + 1));
        if (s >= 0 && (used != samplerKind.end() || effect->parameters[std::size_t(s)].textureKind == FxTextureKind::kUnknown))
            effect->parameters[std::size_t(s)].textureKind = kind == "CUBE" ? FxTextureKind::kCube
                                                             : kind == "3D"  ? FxTextureKind::k3D
                                                             : kind == "1D"  ? FxTextureKind::k1D
                                                                             : FxTextureKind::k2D;
    }
    effect->hlsl = ApplyEdits(effect->hlsl, edits);
    return true;
}

// ---- Struct initialisers ----

// `S s = {1, 2, 3, 4};` fills S's members component by component, as the
// old compiler does; glslang wants one element per member. A list of
// exactly as many elements as S has components is grouped by member.
void GroupStructInitialisers(FxFile* effect, const std::string& file) {
    Round r(effect->hlsl, file);
    if (!r.ok()) return;
    std::vector<Edit> edits;
    for (std::size_t k = 0; k + 4 < r.size(); ++k) {
        if (!r.IsIdent(k) || !r.IsIdent(k + 1) || !r.Is(k + 2, '=') || !r.Is(k + 3, '{')) continue;
        const FxStruct* type = nullptr;
        for (const FxStruct& st : effect->structs)
            if (st.name == r.Text(k)) type = &st;
        if (!type) continue;
        const std::size_t close = r.Match(k + 3);
        if (close >= r.size()) continue;
        const auto elements = r.Arguments(k + 3, close);
        std::vector<int> sizes;
        std::size_t components = 0;
        for (const FxStructMember& m : type->members) {
            FxBaseType base;
            int rows = 0, columns = 0;
            if (!NumericType(m.type, &base, &rows, &columns)) {
                sizes.clear();
                break;
            }
            sizes.push_back(rows * columns);
            components += std::size_t(rows * columns);
        }
        if (sizes.empty() || elements.size() != components || components == sizes.size()) continue;
        bool nested = false;
        for (const auto& e : elements) nested = nested || r.Is(e.first, '{');
        if (nested) continue;
        std::string with = "{";
        std::size_t next = 0;
        for (std::size_t m = 0; m < sizes.size(); ++m) {
            if (m) with += ", ";
            if (sizes[m] > 1) with += type->members[m].type + "(";
            for (int c = 0; c < sizes[m]; ++c, ++next)
                with += (c ? ", " : "") + r.Span(elements[next].first, elements[next].second);
            if (sizes[m] > 1) with += ")";
        }
        with += "}";
        edits.push_back({r.At(k + 3).begin, r.At(close).end, with});
        k = close;
    }
    effect->hlsl = ApplyEdits(effect->hlsl, edits);
}

// ---- Struct casts ----

// `(S)v` of a vector with as many components as S fills S's members in
// order; glslang refuses it. A struct constructor of swizzles says the same.
// (Casts of a scalar, which fill every component, glslang gets right.)
void CastVectorsToStructs(FxFile* effect, const std::string& file) {
    Round r(effect->hlsl, file);
    if (!r.ok()) return;
    const Names names = Names::Of(r);
    std::vector<Edit> edits;
    for (std::size_t k = 0; k + 3 < r.size(); ++k) {
        if (!r.Is(k, '(') || !r.IsIdent(k + 1) || !r.Is(k + 2, ')') || !r.IsOperandStart(k + 3)) continue;
        if (k > 0 && r.IsIdent(k - 1) && !IsKeyword(r.Text(k - 1))) continue;  // a call, not a cast
        const FxStruct* type = nullptr;
        for (const FxStruct& st : effect->structs)
            if (st.name == r.Text(k + 1)) type = &st;
        if (!type) continue;
        const std::size_t end = r.UnaryEnd(k + 3);
        if (end >= r.size()) continue;
        std::string base;
        int rows = 0, columns = 0;
        if (!SplitNumericType(names.TypeOfEnd(r, k + 3, end), &base, &rows, &columns) || rows != 1 || columns < 2) continue;
        std::vector<int> sizes;
        int components = 0;
        for (const FxStructMember& m : type->members) {
            FxBaseType memberBase;
            int mr = 0, mc = 0;
            if (!NumericType(m.type, &memberBase, &mr, &mc) || mr != 1) {
                sizes.clear();
                break;
            }
            sizes.push_back(mc);
            components += mc;
        }
        if (sizes.empty() || components != columns) continue;
        const std::string value = "(" + r.Span(k + 3, end) + ")";
        std::string with = type->name + "(";
        int next = 0;
        for (std::size_t m = 0; m < sizes.size(); ++m) {
            with += (m ? ", " : "") + value + ".";
            for (int c = 0; c < sizes[m]; ++c) with += "xyzw"[next++];
        }
        with += ")";
        edits.push_back({r.At(k).begin, r.At(end - 1).end, with});
        k = end - 1;
    }
    effect->hlsl = ApplyEdits(effect->hlsl, edits);
}

}  // namespace

bool FixHlslText(const std::string& hlsl, const std::string& file, std::string* out, std::string* error) {
    {
        Round r(hlsl, file);
        if (!r.ok()) {  // the parser has lexed the same text: nothing to add
            *out = hlsl;
            return true;
        }
    }
    if (!CheckCaseLabels(hlsl, file, error)) return false;
    bool renamed = false;
    std::string text = RenameMain(hlsl, file, &renamed);
    text = ExpandMatrixSwizzles(text, file);
    text = RewriteMul(text, file);
    // One at a time, leftmost first: an operand may hold another.
    const std::size_t limit = hlsl.size() * 8 + 65536;
    bool remainder = false, fmod = false;
    for (int round = 0; round < kMaxRounds; ++round) {
        std::string next = text;
        if (!RewriteOneRemainder(&next, file, &remainder, &fmod) || next.size() > limit) break;  // the rest is left as written
        text = std::move(next);
    }
    if (fmod) text = RemainderFunctions(kFmod, true) + text;
    if (remainder) text = RemainderFunctions(kRemainder, false) + text;
    *out = std::move(text);
    return true;
}

bool FixHlsl(FxFile* effect, const std::string& file, std::string* error) {
    if (!RewriteTextureObjects(effect, file, error)) return false;
    GroupStructInitialisers(effect, file);
    CastVectorsToStructs(effect, file);
    std::string fixed;
    if (!FixHlslText(effect->hlsl, file, &fixed, error)) return false;
    effect->hlsl = std::move(fixed);
    auto rename = [](std::string* name) {
        if (*name == "main") *name = kRenamedMain;
    };
    for (FxTechnique& t : effect->techniques)
        for (FxPass& p : t.passes) {
            rename(&p.vertexShader.entry);
            rename(&p.pixelShader.entry);
        }
    for (FxShaderArray& a : effect->shaderArrays)
        for (FxShaderRef& s : a.shaders) rename(&s.entry);
    for (FxFunction& f : effect->functions) rename(&f.name);
    return true;
}

}  // namespace d3dx
