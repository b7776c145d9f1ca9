/*
 * Sets up glslang once per process, configures each shader to read HLSL and emit SPIR-V 1.0 for
 * Vulkan 1.0, and reduces a glslang log to its first error in the form "file(line): message".
 */
#include "platform/d3dx9/effect/glslang_setup.h"

#include <algorithm>
#include <cctype>
#include <mutex>

namespace d3dx {

void EnsureGlslang() {
    static std::once_flag once;
    // call_once makes concurrent first callers wait until InitializeProcess has run exactly once.
    std::call_once(once, [] { glslang::InitializeProcess(); });
}

void SetUp(glslang::TShader& shader, EShLanguage stage) {
    shader.setEnvInput(glslang::EShSourceHlsl, stage, glslang::EShClientVulkan, 100);
    shader.setEnvClient(glslang::EShClientVulkan, glslang::EShTargetVulkan_1_0);
    shader.setEnvTarget(glslang::EShTargetSpv, glslang::EShTargetSpv_1_0);
    shader.setEnvTargetHlslFunctionality1();
}

namespace {

// glslang's own phrasing for what it could not read, in the words the other
// stages of the effect reader use.
std::string InOurWords(const std::string& message) {
    if (message.find("End of line in string") != std::string::npos)
        return "a string not closed on its line (or longer than 1,024 characters in a #define)";
    return message;
}

}  // namespace

std::string FirstError(const std::string& log, const std::string& fallbackFile) {
    std::size_t at = log.find("ERROR: ");
    // With no "ERROR: " marker, the first 200 characters of the log become the message.
    if (at == std::string::npos) return fallbackFile + ": " + log.substr(0, 200);
    std::size_t end = log.find('\n', at);
    // 7 is the length of "ERROR: "; the line stops before its newline, or at the log's end.
    std::string line = log.substr(at + 7, end == std::string::npos ? std::string::npos : end - at - 7);
    // glslang writes "file:line: 'x' : message"
    std::size_t c1 = line.find(':');
    std::size_t c2 = c1 == std::string::npos ? std::string::npos : line.find(':', c1 + 1);
    if (c1 != std::string::npos && c2 != std::string::npos) {
        std::string file = line.substr(0, c1), number = line.substr(c1 + 1, c2 - c1 - 1);
        bool digits = !number.empty() && std::all_of(number.begin(), number.end(), [](char ch) { return std::isdigit(static_cast<unsigned char>(ch)); });
        if (digits) {
            // For example, "0:12: 'x' : undeclared" with fallback "a.fx" has a numeric file part,
            // so it becomes "a.fx(12): 'x' : undeclared".
            if (file.empty() || std::isdigit(static_cast<unsigned char>(file[0]))) file = fallbackFile;
            std::string rest = line.substr(c2 + 1);
            while (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
            return file + "(" + number + "): " + InOurWords(rest);
        }
    }
    // Without a numeric line number, the whole error line follows the fallback file name.
    return fallbackFile + ": " + line;
}

}  // namespace d3dx
