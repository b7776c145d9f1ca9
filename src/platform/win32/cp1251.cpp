/*
 * Converts between Windows-1251 bytes and Unicode. Single bytes go through the high-half table,
 * and whole strings go to UTF-8 and back; bytes below 0x80 pass through as ASCII.
 */
#include "platform/win32/cp1251.h"

namespace win32 {

char32_t Cp1251ToUnicode(unsigned char byte) {
    return byte < 0x80 ? byte : detail::kCp1251High[byte - 0x80];
}

std::string Cp1251ToUtf8(const char* text) {
    std::string out;
    if (!text) return out;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        char32_t cp = Cp1251ToUnicode(*p);
        if (cp == 0) cp = 0xFFFD;  // 0x98 has no character
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

std::string Utf8ToCp1251(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const char32_t cp = detail::DecodeUtf8(text.data(), text.size(), i);
        // A malformed UTF-8 sequence and a character missing from the page both become one '?'.
        // DecodeUtf8 always advances i by at least one, so the loop ends.
        const int byte = cp == 0xFFFFFFFF ? -1 : detail::Cp1251ByteOf(cp);
        out += byte < 0 ? '?' : static_cast<char>(byte);
    }
    return out;
}

}  // namespace win32
