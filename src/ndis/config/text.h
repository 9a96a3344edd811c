#pragma once
// Hexadecimal and 8-bit string helpers shared by the registry parameter table and
// the register-override file. Everything here is pure: any thread, any IRQL.
//
// Texts are views, never NUL-terminated buffers, so no helper can read past the
// characters it was given.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace zel {

// At most the first `n` characters, and the characters from `at` on. Unlike
// substr, neither can throw: the kernel has no exceptions.
constexpr std::string_view leading(std::string_view text, size_t n)
{
    return {text.data(), n < text.size() ? n : text.size()};
}
constexpr std::string_view trailing(std::string_view text, size_t at)
{
    return at < text.size() ? std::string_view{text.data() + at, text.size() - at} : std::string_view{};
}

// The value of one hexadecimal digit (either case), or -1.
int hexDigitValue(char c);

// Two digits per byte into `out`, as many bytes as both the text and `out` hold.
// Any character other than a hexadecimal digit makes it return false there; a
// lone last digit is ignored, and an empty text gives true.
bool hexStringToBytesA(std::string_view text, std::span<uint8_t> out);
bool hexStringToBytes(std::string_view text, std::span<uint8_t> out);

// Exactly the first twelve characters as a 6-byte address; false when fewer than
// twelve are there or one of them is not a hexadecimal digit.
inline constexpr size_t macAddressLength = 6;
bool hexStringToMac(std::string_view text, std::span<uint8_t, macAddressLength> out);

// Reads at most eight digits, most significant first, up to the first character
// that is not one. Returns false unless the text begins with a digit. `end` is the
// index just past the last digit read.
bool hexStringToUlong(std::string_view text, uint32_t& value, size_t& end);

// Finds the first "0x" or "0X" at or after `cursor` and parses the number behind it;
// on success `cursor` moves behind the number. False when no prefix follows, or no
// digit follows the prefix.
bool hexPrefixedToUlong(std::string_view text, size_t& cursor, uint32_t& value);

// One line of the register-override file: false for a comment ("#" first), else two
// prefixed numbers in a row, whatever stands before and between them.
bool regOverrideLineParse(std::string_view line, uint32_t& reg, uint32_t& value);

// The C-string helpers of the configuration code. osStrNCpy copies at most n bytes,
// stops after a NUL and does not pad.
void osStrCpy(char* dst, const char* src);
void osStrNCpy(char* dst, const char* src, size_t n);
size_t osStrLen(const char* s);

} // namespace zel
