/*
 * Converts between text, bytes and hex digits, so that tests can keep vectors as strings and
 * compare results as strings. toHex(hex(s)) brings a spaced or uppercase vector into the plain
 * lowercase form.
 */
#pragma once
// Hexadecimal test vectors as bytes. Spaces are ignored, so vectors can be copied
// as they are printed in the standards.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zel::test {

inline std::vector<uint8_t> hex(std::string_view text)
{
    std::vector<uint8_t> bytes;
    // Holds the first digit of a pair, or -1 between pairs: "a5" stores 10, then pushes 10 << 4 |
    // 5 = 0xA5. Other characters are skipped even inside a pair, and a single digit left at the
    // end is dropped.
    int high = -1;
    for (const char c : text) {
        int v;
        if (c >= '0' && c <= '9')
            v = c - '0';
        else if (c >= 'a' && c <= 'f')
            v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            v = c - 'A' + 10;
        else
            continue;
        if (high < 0) {
            high = v;
        } else {
            bytes.push_back(static_cast<uint8_t>(high << 4 | v));
            high = -1;
        }
    }
    return bytes;
}

inline std::vector<uint8_t> bytesOf(std::string_view text)
{
    return {text.begin(), text.end()};
}

inline std::string toHex(const uint8_t* p, size_t n)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string s;
    for (size_t k = 0; k < n; ++k) {
        s += digits[p[k] >> 4];
        s += digits[p[k] & 15];
    }
    return s;
}

inline std::string toHex(const std::vector<uint8_t>& v)
{
    return toHex(v.data(), v.size());
}

} // namespace zel::test
