// Any "ini.txt" leaves the setting texts terminated inside their buffers and
// the window at one of the three sizes, with the antialias flag 0 or 1.
#include "app/settings.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

// The reader opens "ini.txt" in the working folder: one private folder for
// the whole run.
void EnterScratchFolder() {
    static bool entered = false;
    if (entered) return;
    char folder[] = "/tmp/settings-fuzz-XXXXXX";
    if (!mkdtemp(folder) || chdir(folder) != 0) {
        std::perror("settings fuzz: scratch folder");
        std::abort();
    }
    entered = true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    EnterScratchFolder();
    std::FILE* file = std::fopen("ini.txt", "wb");
    if (!file) std::abort();
    if (size > 0) std::fwrite(data, 1, size, file);
    std::fclose(file);

    std::memset(g_settingRezolution, 0, sizeof g_settingRezolution);
    std::memset(g_settingAAliasing, 0, sizeof g_settingAAliasing);
    int width = 640, height = 480;
    unsigned char antialias = 7;
    LoadSettings();
    ApplySettings(&width, &height, &antialias);
    if (strnlen(g_settingRezolution, kSettingTextSize) == kSettingTextSize ||
        strnlen(g_settingAAliasing, kSettingTextSize) == kSettingTextSize) {
        std::fprintf(stderr, "a setting text is not terminated inside its buffer\n");
        std::abort();
    }
    const bool knownSize = (width == 640 && height == 480) || (width == 800 && height == 600) ||
                           (width == 1024 && height == 768);
    if (!knownSize || antialias > 1) {
        std::fprintf(stderr, "window %d x %d, antialias %d\n", width, height, antialias);
        std::abort();
    }
    return 0;
}
