#include "app/settings.h"

#include "platform/win32/text_file.h"
#include "platform/win32/win32.h"
#include "scenefile/line_grammar.h"

#include <cstring>

char g_settingRezolution[kSettingTextSize];
char g_settingAAliasing[kSettingTextSize];
int g_windowWidth = 640;
int g_windowHeight = 480;
unsigned char g_antialias = 0;

namespace {
// The settings reader's own scratch for blank removal.
char g_settingsStripScratch[kStripScratchSize];
// Pieces of up to 254 characters; the buffer holds all of them.
constexpr int kSettingsReadLimit = 255;
}  // namespace

int LoadSettings() {
    win32::TextFile* file = win32::TextOpen("ini.txt", "r");
    if (!file) return 0;
    char piece[kSettingsReadLimit];
    while (win32::TextGets(piece, kSettingsReadLimit, file)) {
        KeyLine line;
        if (!ParseSettingsLine(piece, g_settingsStripScratch, sizeof g_settingsStripScratch, &line)) continue;
        // The order of the tests is part of the format: a key that is a prefix
        // of an earlier name is taken by that name.
        if (KeyMatches(line.key, kSettingsKeys[settings_key::kRezolution])) {
            // A value longer than the setting text is cut.
            StringCchCopyA(g_settingRezolution, sizeof g_settingRezolution, line.value);
        } else if (KeyMatches(line.key, kSettingsKeys[settings_key::kCHspeed])) {
            // recognised; nothing uses it
        } else if (KeyMatches(line.key, kSettingsKeys[settings_key::kAAliasing])) {
            StringCchCopyA(g_settingAAliasing, sizeof g_settingAAliasing, line.value);
        }
    }
    win32::TextClose(file);
    return 0;
}

int ApplySettings(int* width, int* height, unsigned char* antialias) {
    *antialias = 0;
    if (TextEquals(g_settingRezolution, "1024x768")) {
        *width = 1024;
        *height = 768;
    } else if (TextEquals(g_settingRezolution, "800x600")) {
        *width = 800;
        *height = 600;
    } else if (TextEquals(g_settingRezolution, "640x480")) {
        *width = 640;
        *height = 480;
    }
    if (TextEquals(g_settingAAliasing, "true") || TextEquals(g_settingAAliasing, "TRUE")) *antialias = 1;
    return 0;
}

bool TextEquals(const char* text, const char* word) { return std::strcmp(text, word) == 0; }
