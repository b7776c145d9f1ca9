// The bracketed-key line shared by the settings file, the level file and the
// effect list files: "[key]" + one separator character + value. Every other
// line is ignored, which is also how the files carry comments.
#pragma once

#include <cstddef>

// Key and value texts of every reader: 51 characters and a terminator.
constexpr std::size_t kKeyTextSize = 52;
constexpr std::size_t kValueTextSize = 52;
constexpr std::size_t kStripScratchSize = 256;

// Where StripBlanks leaves its result (shared by the level and effect list readers).
extern char g_stripScratch[kStripScratchSize];

// Removes every blank and tab from text in place, except its last character,
// which is never examined; then copies the result into g_stripScratch (cut to
// its size).
void StripBlanks(char* text);

// The same rule, leaving the result in a scratch buffer of the caller's.
void StripBlanksInto(char* text, char* scratch, std::size_t scratchSize);

// True when key is a prefix of literal (or equal to it): the empty key
// matches every literal, and the key "obj" matches "object".
bool KeyMatches(const char* key, const char* literal);

struct KeyLine {
    char key[kKeyTextSize];
    char value[kValueTextSize];
};

// The scene-file line procedure (level and effect list readers): piece is one
// piece as read, newline included; it is changed in place. Returns false for
// a piece that is not a key line. Keys and values too long for their texts
// are cut.
bool ParseSceneLine(char* piece, KeyLine* out);

// The settings line procedure: every piece is stripped first, into scratch,
// and the separator after "]" is always skipped.
bool ParseSettingsLine(char* piece, char* scratch, std::size_t scratchSize, KeyLine* out);
