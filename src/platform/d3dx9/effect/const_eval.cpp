/*
 * Evaluates a constant expression over a token range into a flat list of doubles, tracking whether
 * every operand was an integer. EvaluateConstant builds a short-lived Evaluator that holds only
 * references to the text, tokens and lookup, and runs a recursive descent over them. Expression
 * handles + and -, Term handles * / %, and Unary handles signs, literals, lists, casts, named
 * constants and calls, recursing back into Expression inside brackets. Each level appends its
 * result to the caller's ConstValue, so a { list } flattens its elements in order. EvaluateInteger
 * narrows the result to one whole scalar.
 */
#include "platform/d3dx9/effect/const_eval.h"

#include "platform/d3dx9/effect/parser.h"

#include <cmath>
#include <cstring>
#include <cstdlib>

namespace d3dx {

namespace {

class Evaluator {
public:
    Evaluator(const std::string& text, const std::vector<Token>& tokens, const ConstLookup& lookup)
        : text_(text), tokens_(tokens), lookup_(lookup) {}

    // Appends to `out` rather than replacing it, so the elements of a { list } or call evaluated
    // one after another pile up in one value; the component bound is checked on that running
    // total.
    bool Expression(std::size_t* k, std::size_t end, ConstValue* out, int nesting) {
        if (nesting > kMaxConstNesting) return false;
        ConstValue left;
        if (!Term(k, end, &left, nesting)) return false;
        while (*k < end && (Is(*k, '+') || Is(*k, '-'))) {
            const char op = Char(*k);
            ++*k;
            ConstValue right;
            if (!Term(k, end, &right, nesting) || !Combine(&left, right, op)) return false;
        }
        out->components.insert(out->components.end(), left.components.begin(), left.components.end());
        // `out` may already hold earlier list elements, so one float element makes the whole list
        // non-integer.
        out->integer = out->integer && left.integer;
        return out->components.size() <= kMaxConstComponents;
    }

private:
    // Yields 0 past the last token, so every Is test there is false and the loops stop.
    char Char(std::size_t k) const { return k < tokens_.size() ? Punct(text_, tokens_[k]) : 0; }
    bool Is(std::size_t k, char c) const { return Char(k) == c; }
    std::string Word(std::size_t k) const {
        return k < tokens_.size() && IsIdentifier(tokens_[k]) ? TokenText(text_, tokens_[k]) : std::string();
    }

    // The index after the bracket closing the one at `k`, or 0 when it is not closed before `end`.
    std::size_t Close(std::size_t k, std::size_t end) const {
        // Only brackets of the opening kind are counted, so in "( { ) }" the ')' closes the '('. A
        // closed bracket gives at least k + 1, which leaves 0 free to mean unclosed.
        const char open = Char(k), close = open == '(' ? ')' : open == '{' ? '}' : ']';
        int depth = 0;
        for (std::size_t i = k; i < end; ++i) {
            if (Is(i, open)) ++depth;
            if (Is(i, close) && --depth == 0) return i + 1;
        }
        return 0;
    }

    bool Term(std::size_t* k, std::size_t end, ConstValue* out, int nesting) {
        if (!Unary(k, end, out, nesting)) return false;
        while (*k < end && (Is(*k, '*') || Is(*k, '/') || Is(*k, '%'))) {
            const char op = Char(*k);
            ++*k;
            ConstValue right;
            if (!Unary(k, end, &right, nesting) || !Combine(out, right, op)) return false;
        }
        return true;
    }

    // A scalar on the left is spread to the right's size, so 2 * float3(1, 2, 3) gives {2, 4, 6}.
    // A shorter vector on the right contributes 0 for the missing components.
    static bool Combine(ConstValue* a, const ConstValue& b, char op) {
        std::vector<double>& l = a->components;
        const std::vector<double>& r = b.components;
        if (l.empty() || r.empty()) return false;
        if (l.size() == 1 && r.size() > 1) l.resize(r.size(), l[0]);
        // The flag is merged before the loop because '/' reads it: 7 / 2 gives trunc(3.5) = 3,
        // while 7.0 / 2 gives 3.5.
        a->integer = a->integer && b.integer;
        for (std::size_t n = 0; n < l.size(); ++n) {
            const double x = r.size() == 1 ? r[0] : n < r.size() ? r[n] : 0.0;
            double& v = l[n];
            switch (op) {
                case '+': v += x; break;
                case '-': v -= x; break;
                case '*': v *= x; break;
                case '/':
                    // A zero divisor gives 0 instead of a division error, for both / and %.
                    v = x == 0.0 ? 0.0 : a->integer ? std::trunc(v / x) : v / x;
                    break;
                default:  // '%'
                    v = x == 0.0 ? 0.0 : std::fmod(v, x);
                    break;
            }
            // Overflow such as 1e308 * 10 becomes 0, so no infinity or NaN leaves the evaluator.
            if (!std::isfinite(v)) v = 0.0;
        }
        return true;
    }

    // A single value fills every slot, so (float3) 2 gives {2, 2, 2}. Otherwise extra components
    // are dropped and missing ones are zero, so float2(1, 2, 3) gives {1, 2}. Bool maps any
    // nonzero value to 1, and int truncates toward zero.
    static void Shape(ConstValue* v, int rows, int columns, FxBaseType base) {
        const std::size_t want = std::size_t(rows * columns);
        if (v->components.size() == 1 && want > 1) v->components.resize(want, v->components[0]);
        v->components.resize(want, 0.0);
        v->integer = base != FxBaseType::kFloat;
        if (v->integer)
            for (double& c : v->components) c = base == FxBaseType::kBool ? (c != 0.0 ? 1.0 : 0.0) : std::trunc(c);
    }

    bool Unary(std::size_t* k, std::size_t end, ConstValue* out, int nesting) {
        // A long run of signs nests as deeply as brackets do: the same bound.
        if (*k >= end || nesting > kMaxConstNesting) return false;
        if (Is(*k, '-') || Is(*k, '+')) {
            const bool negate = Is(*k, '-');
            ++*k;
            ConstValue v;
            if (!Unary(k, end, &v, nesting + 1)) return false;
            if (negate)
                for (double& c : v.components) c = -c;
            Append(out, v);
            return true;
        }
        const Token& t = tokens_[*k];
        if (t.kind == TokenKind::kNumber) {
            std::string s = TokenText(text_, t);
            // In hex the letters f and h are digits, so suffix stripping is skipped for them.
            const bool hex = s.size() > 1 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X');
            // Any '.', 'e' or 'E' makes the literal a float, and so does an f or h suffix below:
            // "1.5f" parses as 1.5 and "0x10" as integer 16.
            bool integer = hex || s.find_first_of(".eE") == std::string::npos;
            while (!s.empty() && !hex && (s.back() == 'f' || s.back() == 'F' || s.back() == 'h' || s.back() == 'H')) {
                s.pop_back();
                integer = false;
            }
            while (!s.empty() && (s.back() == 'u' || s.back() == 'U' || s.back() == 'l' || s.back() == 'L')) s.pop_back();
            double v = hex ? double(std::strtoul(s.c_str(), nullptr, 16)) : std::strtod(s.c_str(), nullptr);
            if (!std::isfinite(v)) v = 0.0;
            out->components.push_back(v);
            out->integer = out->integer && integer;
            ++*k;
            return true;
        }
        const std::string word = Word(*k);
        // true and false add 1 or 0 without clearing the integer flag.
        if (word == "true" || word == "false") {
            out->components.push_back(word == "true" ? 1.0 : 0.0);
            ++*k;
            return true;
        }
        if (Is(*k, '{')) {
            const std::size_t close = Close(*k, end);
            if (close == 0) return false;
            ++*k;
            // Each element goes through Expression into `out`, with commas between elements. A
            // trailing comma is accepted, and {} adds nothing.
            while (*k < close - 1) {
                if (!Expression(k, close - 1, out, nesting + 1)) return false;
                if (Is(*k, ','))
                    ++*k;
                else if (*k != close - 1)
                    return false;
            }
            *k = close;
            return true;
        }
        if (Is(*k, '(')) {
            const std::size_t close = Close(*k, end);
            if (close == 0) return false;
            ++*k;
            // A cast (float3) x shapes x; a parenthesised expression is itself.
            FxBaseType base;
            int rows, columns;
            // A cast is exactly one word between the brackets: `*k + 2 == close` means '(' word
            // ')'. The cast then applies to the next unary operand only, so (int) 2.5 * 2 gives 4.
            if (*k + 2 == close && NumericType(Word(*k), &base, &rows, &columns)) {
                *k = close;
                ConstValue v;
                if (!Unary(k, end, &v, nesting + 1)) return false;
                Shape(&v, rows, columns, base);
                Append(out, v);
                return true;
            }
            ConstValue v;
            // A bracketed expression must use every token up to the ')'.
            if (!Expression(k, close - 1, &v, nesting + 1) || *k != close - 1) return false;
            *k = close;
            Append(out, v);
            return true;
        }
        if (word.empty()) return false;
        if (!Is(*k + 1, '(')) {
            ConstValue v;
            // Fails when there is no lookup, the name is unknown, or the constant has no
            // components.
            if (!lookup_ || !lookup_(word, &v) || v.components.empty()) return false;
            ++*k;
            // A swizzle of a named constant (kFog.x, kColour.rgb) picks its components.
            if (Is(*k, '.') && *k + 1 < end && tokens_[*k + 1].kind == TokenKind::kIdentifier) {
                const std::string swizzle = TokenText(text_, tokens_[*k + 1]);
                // Each letter picks one component, and xyzw and rgba letters may be mixed. On a
                // four-component kColour, ".bgr" gives indices 2, 1, 0. A letter past the
                // constant's size rejects the whole expression.
                if (swizzle.size() > 4) return false;
                ConstValue picked;
                picked.integer = v.integer;
                for (char c : swizzle) {
                    const char* xyzw = std::strchr("xyzw", c);
                    const char* rgba = std::strchr("rgba", c);
                    if (!xyzw && !rgba) return false;
                    const std::size_t at = std::size_t(xyzw ? xyzw - "xyzw" : rgba - "rgba");
                    if (at >= v.components.size()) return false;
                    picked.components.push_back(v.components[at]);
                }
                *k += 2;
                Append(out, picked);
                return true;
            }
            // An element of a named constant is beyond this evaluator.
            if (Is(*k, '.') || Is(*k, '[')) return false;
            Append(out, v);
            return true;
        }
        // `*k + 1` is the '(' that follows the name. Each argument is evaluated into its own
        // value, so f() has no arguments at all.
        const std::size_t close = Close(*k + 1, end);
        if (close == 0) return false;
        std::vector<ConstValue> args;
        std::size_t a = *k + 2;
        while (a < close - 1) {
            ConstValue v;
            if (!Expression(&a, close - 1, &v, nesting + 1)) return false;
            args.push_back(v);
            if (Is(a, ','))
                ++a;
            else if (a != close - 1)
                return false;
        }
        *k = close;
        FxBaseType base;
        int rows, columns;
        // A constructor joins its arguments in order before shaping, so float4(v.xy, 0, 1) takes
        // the two picked components, then 0 and 1.
        if (NumericType(word, &base, &rows, &columns)) {
            ConstValue v;
            for (const ConstValue& arg : args) Append(&v, arg);
            Shape(&v, rows, columns, base);
            Append(out, v);
            return true;
        }
        // Any other call takes exactly one argument and is recognised only by these names.
        if (args.size() != 1 || args[0].components.empty()) return false;
        ConstValue v = args[0];
        std::vector<double>& c = v.components;
        if (word == "abs") {
            for (double& f : c) f = std::fabs(f);
            Append(out, v);
            return true;
        }
        // abs alone keeps integer operands integer; every intrinsic below makes the result float.
        v.integer = false;
        if (word == "normalize") {
            double length = 0;
            for (double f : c) length += f * f;
            length = std::sqrt(length);
            // A zero-length vector normalizes to zeros instead of dividing by 0.
            for (double& f : c) f = length > 0 ? f / length : 0.0;
        } else if (word == "sqrt") {
            // A negative input gives 0.
            for (double& f : c) f = f >= 0 ? std::sqrt(f) : 0.0;
        } else if (word == "radians") {
            for (double& f : c) f = f * 3.14159265358979 / 180.0;
        } else if (word == "cos" || word == "sin") {
            for (double& f : c) f = word == "cos" ? std::cos(f) : std::sin(f);
        } else {
            return false;
        }
        Append(out, v);
        return true;
    }

    static void Append(ConstValue* out, const ConstValue& v) {
        out->components.insert(out->components.end(), v.components.begin(), v.components.end());
        out->integer = out->integer && v.integer;
    }

    const std::string& text_;
    const std::vector<Token>& tokens_;
    const ConstLookup& lookup_;
};

}  // namespace

bool EvaluateConstant(const std::string& text, const std::vector<Token>& tokens, std::size_t* k, std::size_t end,
                      const ConstLookup& lookup, ConstValue* out) {
    // Clamping `end` keeps Close and the loops inside the tokens even when the caller's bound runs
    // past them.
    if (end > tokens.size()) end = tokens.size();
    Evaluator e(text, tokens, lookup);
    return e.Expression(k, end, out, 0);
}

bool EvaluateInteger(const std::string& text, const std::vector<Token>& tokens, std::size_t begin, std::size_t end,
                     const ConstLookup& lookup, long* value) {
    ConstValue v;
    std::size_t k = begin;
    // The expression must use the whole range and give exactly one component, so "4, 5" and
    // float2(1, 2) both fail.
    if (!EvaluateConstant(text, tokens, &k, end, lookup, &v) || k != end || v.components.size() != 1) return false;
    const double d = v.components[0];
    // Only whole numbers within a billion either way pass: "8 * 3" gives 24, while "7.0 / 2" gives
    // 3.5 and fails.
    if (d < -1e9 || d > 1e9 || d != std::trunc(d)) return false;
    *value = long(d);
    return true;
}

}  // namespace d3dx
