// What every call into glslang shares: its process set-up, the messages
// (rules) each shader is read with, and its log turned into our
// "file(line): message" form.
#pragma once

#include <glslang/Public/ShaderLang.h>

#include <string>

namespace d3dx {

// glslang keeps process-wide tables: set up once, for the whole run.
void EnsureGlslang();

constexpr EShMessages kMessages = EShMessages(EShMsgSpvRules | EShMsgVulkanRules | EShMsgReadHlsl |
                                              EShMsgHlslDX9Compatible | EShMsgHlslLegalization);

void SetUp(glslang::TShader& shader, EShLanguage stage);

// The first error line of a glslang log, as "file(line): message".
std::string FirstError(const std::string& log, const std::string& fallbackFile);

}  // namespace d3dx
