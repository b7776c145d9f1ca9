// Windows-1251, the code page of every text the viewer stores, logs and draws.
// Literals are written readably in UTF-8 and turned into Windows-1251 bytes
// at compile time; bytes become Unicode only where they meet the screen.
#pragma once

#include <cstddef>
#include <string>

namespace win32 {

namespace detail {

// Unicode code points of the bytes 0x80..0xFF (0 where the code page has no character).
inline constexpr char32_t kCp1251High[128] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,  // 88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0x0000, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,  // 98
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,  // A0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,  // A8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,  // B0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,  // B8
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,  // C0: А..
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,  // E0: а..
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,
};

// The Windows-1251 byte of a code point, or -1 when the code page has none.
constexpr int Cp1251ByteOf(char32_t cp) {
    if (cp < 0x80) return static_cast<int>(cp);
    for (int i = 0; i < 128; ++i) {
        if (kCp1251High[i] == cp && cp != 0) return 0x80 + i;
    }
    return -1;
}

// Decodes one UTF-8 sequence at text[i] and advances i; invalid input yields 0xFFFFFFFF.
constexpr char32_t DecodeUtf8(const char* text, std::size_t size, std::size_t& i) {
    const unsigned char lead = static_cast<unsigned char>(text[i++]);
    int extra = 0;
    char32_t cp = lead;
    if (lead >= 0x80) {
        if ((lead >> 5) == 0x6) {
            extra = 1;
            cp = lead & 0x1F;
        } else if ((lead >> 4) == 0xE) {
            extra = 2;
            cp = lead & 0x0F;
        } else if ((lead >> 3) == 0x1E) {
            extra = 3;
            cp = lead & 0x07;
        } else {
            return 0xFFFFFFFF;
        }
    }
    for (int k = 0; k < extra; ++k, ++i) {
        if (i >= size) return 0xFFFFFFFF;
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if ((c >> 6) != 0x2) return 0xFFFFFFFF;
        cp = (cp << 6) | (c & 0x3F);
    }
    return cp;
}

}  // namespace detail

// A Windows-1251 text made at compile time; N bounds it (a conversion never grows).
template <std::size_t N>
struct Cp1251Text {
    char bytes[N] = {};
    constexpr const char* c_str() const { return bytes; }
    constexpr operator const char*() const { return bytes; }
};

// Cp1251("Лог открыт: ") is the Windows-1251 form of a UTF-8 literal. A character
// the code page lacks makes constant evaluation fail, so it cannot slip through.
template <std::size_t N>
constexpr Cp1251Text<N> Cp1251(const char (&utf8)[N]) {
    Cp1251Text<N> out{};
    std::size_t o = 0;
    const std::size_t size = N - 1;  // without the terminator
    for (std::size_t i = 0; i < size;) {
        const char32_t cp = detail::DecodeUtf8(utf8, size, i);
        const int byte = cp == 0xFFFFFFFF ? -1 : detail::Cp1251ByteOf(cp);
        if (byte < 0) throw "character not in Windows-1251";
        out.bytes[o++] = static_cast<char>(byte);
    }
    out.bytes[o] = '\0';
    return out;
}

// Windows-1251 bytes to UTF-8 (for window titles, message boxes, file names).
std::string Cp1251ToUtf8(const char* text);
// UTF-8 to Windows-1251; characters the code page lacks become '?'.
std::string Utf8ToCp1251(const std::string& text);
// The Unicode code point of one Windows-1251 byte (0 where the page has none above 0x7F).
char32_t Cp1251ToUnicode(unsigned char byte);

}  // namespace win32
