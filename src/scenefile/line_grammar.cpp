#include "scenefile/line_grammar.h"

#include <cstring>

char g_stripScratch[kStripScratchSize];

namespace {

void CopyCut(char* dest, std::size_t size, const char* begin, std::size_t length) {
    const std::size_t n = length < size - 1 ? length : size - 1;
    std::memcpy(dest, begin, n);
    dest[n] = '\0';
}

// Steps shared by both variants once the piece is stripped and its last
// character removed: key up to the first "]", then the value.
bool SplitKeyLine(const char* line, bool objectLinesKeepSeparator, KeyLine* out) {
    if (line[0] != '[') return false;
    const std::size_t length = std::strlen(line);
    const char* close = std::strchr(line + 1, ']');
    const std::size_t keyEnd = close ? static_cast<std::size_t>(close - line) : length;
    CopyCut(out->key, sizeof out->key, line + 1, keyEnd - 1);

    // The value starts one character after "]": the separator is skipped
    // unseen, except on the object lines, whose value starts right after "]".
    std::size_t valueStart = keyEnd + 1;
    const bool objectLine = KeyMatches(out->key, "object") || KeyMatches(out->key, "/object");
    if (!(objectLinesKeepSeparator && objectLine)) ++valueStart;
    if (valueStart > length) {
        out->value[0] = '\0';
    } else {
        CopyCut(out->value, sizeof out->value, line + valueStart, length - valueStart);
    }
    return true;
}

void RemoveLastCharacter(char* text) {
    const std::size_t length = std::strlen(text);
    if (length > 0) text[length - 1] = '\0';
}

}  // namespace

void StripBlanksInto(char* text, char* scratch, std::size_t scratchSize) {
    std::size_t i = 0;
    std::size_t length = std::strlen(text);
    // The last character is never looked at, so one trailing blank or tab can stay.
    while (length > 0 && i < length - 1) {
        if (text[i] == ' ' || text[i] == '\t') {
            std::memmove(text + i, text + i + 1, length - i);  // terminator included
            --length;
        } else {
            ++i;
        }
    }
    if (scratch && scratchSize > 0) CopyCut(scratch, scratchSize, text, length);
}

void StripBlanks(char* text) { StripBlanksInto(text, g_stripScratch, sizeof g_stripScratch); }

bool KeyMatches(const char* key, const char* literal) {
    for (std::size_t i = 0; key[i] != '\0'; ++i) {
        if (key[i] != literal[i]) return false;  // a longer key meets the literal's terminator
    }
    return true;
}

bool ParseSceneLine(char* piece, KeyLine* out) {
    const std::size_t readLength = std::strlen(piece);
    RemoveLastCharacter(piece);
    // A piece of 4 characters or fewer, newline included, keeps its blanks.
    if (readLength > 4) {
        StripBlanks(piece);
        std::strcpy(piece, g_stripScratch);  // never longer than the piece itself
    }
    return SplitKeyLine(piece, true, out);
}

bool ParseSettingsLine(char* piece, char* scratch, std::size_t scratchSize, KeyLine* out) {
    StripBlanksInto(piece, scratch, scratchSize);
    CopyCut(piece, std::strlen(piece) + 1, scratch, std::strlen(scratch));
    RemoveLastCharacter(piece);
    return SplitKeyLine(piece, false, out);
}
