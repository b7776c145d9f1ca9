// "ini.txt": the window size (one of three) and whether multisample
// antialiasing is on. Read once at start-up; a missing file keeps the defaults.
#pragma once

#include <cstddef>

constexpr std::size_t kSettingTextSize = 50;

// The key words of "ini.txt", in the order the reader tests them: a
// shortened key is taken by the first word it begins.
namespace settings_key {
enum : int { kRezolution, kCHspeed, kAAliasing, kCount };
}  // namespace settings_key
inline constexpr const char* kSettingsKeys[settings_key::kCount] = {"rezolution", "CHspeed", "AAliasing"};

extern char g_settingRezolution[kSettingTextSize];
extern char g_settingAAliasing[kSettingTextSize];
extern int g_windowWidth;           // 640 until the settings say otherwise
extern int g_windowHeight;          // 480
extern unsigned char g_antialias;   // 0 or 1

// Reads "ini.txt" from the working folder into the setting texts. Always 0.
int LoadSettings();
// Turns the setting texts into the window size and the antialias flag. Always 0.
int ApplySettings(int* width, int* height, unsigned char* antialias);
// True when both texts are exactly the same string.
bool TextEquals(const char* text, const char* word);
