// Code page 437, the PC's character set, and its conversion to and from UTF-8. The program keeps
// every text as code page 437 bytes; the host shows and names things in UTF-8.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dkl {

// The Unicode character each byte shows as on the PC screen: the control codes 1-31 and 127 as
// their glyphs (1 is U+263A), 0 as a blank.
inline constexpr std::array<char32_t, 256> kCp437ToUnicode = {
    0x20,      U'\u263A', U'\u263B', U'\u2665', U'\u2666', U'\u2663', U'\u2660', U'\u2022',  // 00h
    U'\u25D8', U'\u25CB', U'\u25D9', U'\u2642', U'\u2640', U'\u266A', U'\u266B', U'\u263C',  // 08h
    U'\u25BA', U'\u25C4', U'\u2195', U'\u203C', U'\u00B6', U'\u00A7', U'\u25AC', U'\u21A8',  // 10h
    U'\u2191', U'\u2193', U'\u2192', U'\u2190', U'\u221F', U'\u2194', U'\u25B2', U'\u25BC',  // 18h
    0x20,      0x21,      0x22,      0x23,      0x24,      0x25,      0x26,      0x27,       // 20h
    0x28,      0x29,      0x2A,      0x2B,      0x2C,      0x2D,      0x2E,      0x2F,       // 28h
    0x30,      0x31,      0x32,      0x33,      0x34,      0x35,      0x36,      0x37,       // 30h
    0x38,      0x39,      0x3A,      0x3B,      0x3C,      0x3D,      0x3E,      0x3F,       // 38h
    0x40,      0x41,      0x42,      0x43,      0x44,      0x45,      0x46,      0x47,       // 40h
    0x48,      0x49,      0x4A,      0x4B,      0x4C,      0x4D,      0x4E,      0x4F,       // 48h
    0x50,      0x51,      0x52,      0x53,      0x54,      0x55,      0x56,      0x57,       // 50h
    0x58,      0x59,      0x5A,      0x5B,      0x5C,      0x5D,      0x5E,      0x5F,       // 58h
    0x60,      0x61,      0x62,      0x63,      0x64,      0x65,      0x66,      0x67,       // 60h
    0x68,      0x69,      0x6A,      0x6B,      0x6C,      0x6D,      0x6E,      0x6F,       // 68h
    0x70,      0x71,      0x72,      0x73,      0x74,      0x75,      0x76,      0x77,       // 70h
    0x78,      0x79,      0x7A,      0x7B,      0x7C,      0x7D,      0x7E,      U'\u2302',  // 78h
    U'\u00C7', U'\u00FC', U'\u00E9', U'\u00E2', U'\u00E4', U'\u00E0', U'\u00E5', U'\u00E7',  // 80h
    U'\u00EA', U'\u00EB', U'\u00E8', U'\u00EF', U'\u00EE', U'\u00EC', U'\u00C4', U'\u00C5',  // 88h
    U'\u00C9', U'\u00E6', U'\u00C6', U'\u00F4', U'\u00F6', U'\u00F2', U'\u00FB', U'\u00F9',  // 90h
    U'\u00FF', U'\u00D6', U'\u00DC', U'\u00A2', U'\u00A3', U'\u00A5', U'\u20A7', U'\u0192',  // 98h
    U'\u00E1', U'\u00ED', U'\u00F3', U'\u00FA', U'\u00F1', U'\u00D1', U'\u00AA', U'\u00BA',  // A0h
    U'\u00BF', U'\u2310', U'\u00AC', U'\u00BD', U'\u00BC', U'\u00A1', U'\u00AB', U'\u00BB',  // A8h
    U'\u2591', U'\u2592', U'\u2593', U'\u2502', U'\u2524', U'\u2561', U'\u2562', U'\u2556',  // B0h
    U'\u2555', U'\u2563', U'\u2551', U'\u2557', U'\u255D', U'\u255C', U'\u255B', U'\u2510',  // B8h
    U'\u2514', U'\u2534', U'\u252C', U'\u251C', U'\u2500', U'\u253C', U'\u255E', U'\u255F',  // C0h
    U'\u255A', U'\u2554', U'\u2569', U'\u2566', U'\u2560', U'\u2550', U'\u256C', U'\u2567',  // C8h
    U'\u2568', U'\u2564', U'\u2565', U'\u2559', U'\u2558', U'\u2552', U'\u2553', U'\u256B',  // D0h
    U'\u256A', U'\u2518', U'\u250C', U'\u2588', U'\u2584', U'\u258C', U'\u2590', U'\u2580',  // D8h
    U'\u03B1', U'\u00DF', U'\u0393', U'\u03C0', U'\u03A3', U'\u03C3', U'\u00B5', U'\u03C4',  // E0h
    U'\u03A6', U'\u0398', U'\u03A9', U'\u03B4', U'\u221E', U'\u03C6', U'\u03B5', U'\u2229',  // E8h
    U'\u2261', U'\u00B1', U'\u2265', U'\u2264', U'\u2320', U'\u2321', U'\u00F7', U'\u2248',  // F0h
    U'\u00B0', U'\u2219', U'\u00B7', U'\u221A', U'\u207F', U'\u00B2', U'\u25A0', U'\u00A0',  // F8h
};

// Each byte as UTF-8, through kCp437ToUnicode.
std::string Cp437ToUtf8(std::string_view cp437);

// UTF-8 to code page 437; nothing when the text is not valid UTF-8 or holds a character that
// code page 437 lacks. The C0 controls and DEL map to themselves, and so do the glyphs shown
// for them, so Utf8ToCp437(Cp437ToUtf8(x)) == x for every x without a 0 byte.
std::optional<std::string> Utf8ToCp437(std::string_view utf8);

// As Utf8ToCp437, with each character that has no byte (or each invalid byte) replaced.
std::string Utf8ToCp437Replacing(std::string_view utf8, char replacement = '?');

// The code page 437 byte of one Unicode character, if it has one.
std::optional<uint8_t> UnicodeToCp437(char32_t character);

// Upper case within code page 437: ASCII letters and the accented letters that have both cases
// in the code page (é 82h and É 90h). Used for case-blind comparison of names.
uint8_t Cp437Upper(uint8_t byte);

}  // namespace dkl
