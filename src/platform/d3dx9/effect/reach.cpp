/*
 * Blanks out top-level function definitions that nothing reaches, leaving every other byte and
 * every line break where it was, so offsets and line numbers stay valid. One pass over the lexer's
 * tokens records each definition's span and the identifiers it uses. Identifiers in global
 * declarations and in `roots` seed the reached set. A worklist then follows uses from reached
 * names through the definitions they name, and every definition left unkept is overwritten with
 * blanks.
 */
#include "platform/d3dx9/effect/reach.h"

#include "platform/d3dx9/effect/lexer.h"

#include <cctype>
#include <cstddef>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace d3dx {

namespace {

struct Function {
    std::string name;
    std::size_t begin = 0, end = 0;  // from the first token of the declaration to the closing brace
    std::vector<std::string> uses;   // identifiers in the signature and body
};

// At a `{` outside every brace: the declaration so far (`decl`, tokens
// outside braces) is a function definition when it ends
// `name ( ... )` or `name ( ... ) : SEMANTIC`. Returns the index of `name` in
// `decl`, or -1.
int FunctionName(const std::string& s, const std::vector<Token>& tokens, const std::vector<std::size_t>& decl) {
    if (decl.empty()) return -1;
    auto text = [&](std::size_t k) { return s.substr(tokens[decl[k]].begin, tokens[decl[k]].end - tokens[decl[k]].begin); };
    auto punct = [&](std::size_t k) { return Punct(s, tokens[decl[k]]); };
    std::size_t i = decl.size() - 1;
    // For `float4 F(float a) : COLOR0` the trailing semantic and its colon are stepped over, so
    // `i` lands on the closing parenthesis.
    if (IsIdentifier(tokens[decl[i]]) && i >= 2 && punct(i - 1) == ':') i -= 2;
    if (punct(i) != ')') return -1;
    int depth = 0;
    // Walks back from that parenthesis counting depth, so nested parentheses in the list don't
    // stop the search early. The matching `(` must follow an identifier, which is taken as the
    // name.
    for (std::size_t k = i + 1; k-- > 0;) {
        if (punct(k) == ')') ++depth;
        if (punct(k) == '(' && --depth == 0) {
            if (k == 0 || !IsIdentifier(tokens[decl[k - 1]])) return -1;
            if (k >= 2 && punct(k - 2) == ':') return -1;  // `: register(b0) {`
            std::string name = text(k - 1);
            // These keywords also take parentheses right before a brace, but they name no
            // function.
            if (name == "register" || name == "packoffset") return -1;
            return int(k - 1);
        }
    }
    return -1;
}

}  // namespace

std::string KeepReachableFunctions(const std::string& hlsl, const std::string& roots, int* removed) {
    if (removed) *removed = 0;
    const std::vector<Token> tokens = Lex(hlsl, std::string()).tokens;

    std::vector<Function> functions;
    std::unordered_set<std::string> reached;  // names used outside function definitions
    std::vector<std::size_t> decl;            // the current declaration's tokens outside braces
    std::vector<std::string> pending;         // its identifiers, at any depth
    int brace = 0;
    bool inFunction = false;
    // A function's signature identifiers were already moved into its uses when its brace opened.
    // Only a declaration that is not a function, such as a global, struct or cbuffer including its
    // braced part, feeds the reached set here.
    auto endDeclaration = [&] {
        if (!inFunction)
            for (std::string& name : pending) reached.insert(std::move(name));
        pending.clear();
        decl.clear();
        inFunction = false;
    };
    for (std::size_t k = 0; k < tokens.size(); ++k) {
        const Token& t = tokens[k];
        if (IsIdentifier(t)) {
            std::string word = hlsl.substr(t.begin, t.end - t.begin);
            if (inFunction)
                functions.back().uses.push_back(std::move(word));
            else
                pending.push_back(std::move(word));
        }
        // Only a brace at depth zero can open a function. Because `decl` holds only top-level
        // tokens, tokens inside braces never confuse FunctionName.
        if (Punct(hlsl, t) == '{') {
            if (brace == 0) {
                int name = FunctionName(hlsl, tokens, decl);
                if (name >= 0) {
                    Function f;
                    const Token& nameToken = tokens[decl[std::size_t(name)]];
                    f.name = hlsl.substr(nameToken.begin, nameToken.end - nameToken.begin);
                    f.begin = tokens[decl.front()].begin;
                    f.uses = std::move(pending);
                    pending.clear();
                    functions.push_back(std::move(f));
                    inFunction = true;
                }
            }
            ++brace;
            continue;
        }
        if (Punct(hlsl, t) == '}' && brace > 0) {
            // Closing the outermost brace ends the declaration, so a function needs no `;`. A
            // struct's trailing `;` then ends an empty declaration.
            if (--brace == 0) {
                if (inFunction) functions.back().end = t.end;
                endDeclaration();
            }
            continue;
        }
        if (brace > 0) continue;
        if (Punct(hlsl, t) == ';') {
            endDeclaration();
            continue;
        }
        decl.push_back(k);
    }
    // Text cut short inside a function: keep that function, let the compiler say what is wrong.
    if (inFunction) functions.pop_back();
    // A trailing declaration with no `;` still counts as a use.
    for (std::string& name : pending) reached.insert(std::move(name));
    for (const Token& t : Lex(roots, std::string()).tokens)
        if (IsIdentifier(t)) reached.insert(roots.substr(t.begin, t.end - t.begin));

    std::unordered_map<std::string, std::vector<std::size_t>> byName;
    // Overloads share a name, so one use of that name keeps all of them.
    for (std::size_t f = 0; f < functions.size(); ++f) byName[functions[f].name].push_back(f);
    std::vector<bool> keep(functions.size(), false);
    std::vector<std::string> work(reached.begin(), reached.end());
    // `seen` starts with every reached name, so each name is queued at most once and the loop ends
    // even when functions name each other.
    std::unordered_set<std::string> seen(reached.begin(), reached.end());
    while (!work.empty()) {
        std::string name = std::move(work.back());
        work.pop_back();
        auto found = byName.find(name);
        if (found == byName.end()) continue;
        for (std::size_t f : found->second) {
            if (keep[f]) continue;
            keep[f] = true;
            for (const std::string& use : functions[f].uses)
                if (seen.insert(use).second) work.push_back(use);
        }
    }

    std::string out = hlsl;
    for (std::size_t f = 0; f < functions.size(); ++f) {
        if (keep[f]) continue;
        if (removed) ++*removed;
        bool lineStart = false;
        // Every byte but line breaks and carriage returns becomes a blank, so offsets and line
        // count are unchanged; a three-line function becomes three empty lines.
        for (std::size_t i = functions[f].begin; i < functions[f].end && i < out.size(); ++i) {
            const char c = out[i];
            if (c == '\n') {
                lineStart = true;
                continue;
            }
            if (lineStart && c == '#') {  // a #line inside the body keeps the numbering right
                while (i + 1 < out.size() && out[i + 1] != '\n') ++i;
                continue;
            }
            if (c != ' ' && c != '\t' && c != '\r') lineStart = false;
            if (c != '\r') out[i] = ' ';
        }
    }
    return out;
}

}  // namespace d3dx
