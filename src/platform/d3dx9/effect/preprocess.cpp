#include "platform/d3dx9/effect/preprocess.h"

#include "platform/d3dx9/effect/glslang_setup.h"

#include "platform/formats/file_bytes.h"
#include "platform/win32/file_path.h"

#include <glslang/Public/ResourceLimits.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace d3dx {

namespace {

std::string FolderOf(const std::string& path) {
    std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// #include "x" as the effect compiler resolves it: relative to the including
// file, through the system's path rules; or through the caller's handler.
class Includer final : public glslang::TShader::Includer {
public:
    Includer(std::string topFile, LPD3DXINCLUDE handler) : topFile_(std::move(topFile)), handler_(handler) {}

    IncludeResult* includeLocal(const char* name, const char* includer, std::size_t depth) override {
        return Open(name, includer, depth);
    }
    IncludeResult* includeSystem(const char* name, const char* includer, std::size_t depth) override {
        return Open(name, includer, depth);
    }
    void releaseInclude(IncludeResult* result) override {
        if (!result) return;
        auto* held = static_cast<Held*>(result->userData);
        if (held && held->fromHandler && handler_) handler_->Close(held->text.data());
        delete held;
        delete result;
    }

private:
    struct Held {
        std::string text;
        bool fromHandler = false;
    };

    IncludeResult* Open(const char* name, const char* includer, std::size_t depth) {
        if (!name || depth > 32) return nullptr;
        if (handler_) {
            LPCVOID data = nullptr;
            UINT bytes = 0;
            if (FAILED(handler_->Open(0, name, nullptr, &data, &bytes)) || !data) return nullptr;
            auto* held = new Held{std::string(static_cast<const char*>(data), bytes), true};
            // The handler's memory is given back at once; the copy serves glslang.
            handler_->Close(data);
            held->fromHandler = false;
            return new IncludeResult(name, held->text.data(), held->text.size(), held);
        }
        std::string from = includer && *includer ? includer : topFile_;
        std::string windowsName = FolderOf(from) + name;
        std::string path = win32::ResolvePath(windowsName.c_str());
        std::vector<std::uint8_t> bytes;
        std::string error;
        if (!formats::ReadFileBytes(path, bytes, error)) return nullptr;
        auto* held = new Held{std::string(bytes.begin(), bytes.end()), false};
        return new IncludeResult(windowsName, held->text.data(), held->text.size(), held);
    }

    std::string topFile_;
    LPD3DXINCLUDE handler_;
};

}  // namespace

bool Preprocess(const std::string& text, const std::string& name, const D3DXMACRO* defines, LPD3DXINCLUDE include,
                std::string* out, std::string* error) {
    EnsureGlslang();
    glslang::TShader shader(EShLangFragment);
    SetUp(shader, EShLangFragment);
    const char* source = text.c_str();
    const int length = int(std::min<std::size_t>(text.size(), 0x7FFFFFFF));
    const char* names = name.c_str();
    shader.setStringsWithLengthsAndNames(&source, &length, &names, 1);
    std::string preamble;
    for (const D3DXMACRO* m = defines; m && m->Name; ++m)
        preamble += std::string("#define ") + m->Name + " " + (m->Definition ? m->Definition : "") + "\n";
    if (!preamble.empty()) shader.setPreamble(preamble.c_str());
    Includer includer(name, include);
    if (!shader.preprocess(GetDefaultResources(), 100, ENoProfile, false, false, kMessages, out, includer)) {
        *error = FirstError(shader.getInfoLog(), name);
        return false;
    }
    return true;
}

}  // namespace d3dx
