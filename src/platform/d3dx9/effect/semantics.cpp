/*
 * Upper-cases a semantic, splits off its trailing index and passes base and index to
 * d3d9::VaryingName to get the GLSL varying name.
 */
#include "platform/d3dx9/effect/semantics.h"

#include "platform/d3d9/shader_interface.h"

#include <cctype>
#include <cstdlib>

namespace d3dx {

std::string Upper(std::string s) {
    for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

SemanticName SplitSemantic(const std::string& semantic) {
    std::string s = Upper(semantic);
    std::size_t d = s.size();
    while (d > 0 && std::isdigit(static_cast<unsigned char>(s[d - 1]))) --d;
    SemanticName n;
    n.base = s.substr(0, d);
    // Only one or two trailing digits make an index: "texcoord12" gives TEXCOORD and 12, while
    // "COLOR123" gives COLOR with index 0, because the digits are still cut from the base.
    n.index = d < s.size() && s.size() - d <= 2 ? std::atoi(s.c_str() + d) : 0;
    return n;
}

std::string VaryingName(const std::string& semantic) {
    SemanticName n = SplitSemantic(semantic);
    return d3d9::VaryingName(n.base, n.index);
}

}  // namespace d3dx
