#include "ndis/config/text.h"

namespace zel {

namespace {

constexpr int hexRadix = 16;
constexpr int decimalDigits = 10;
constexpr size_t ulongDigits = 8;
constexpr std::string_view commentMark = "#";

} // namespace

int hexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + decimalDigits;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + decimalDigits;
    return -1;
}

bool hexStringToBytesA(std::string_view text, std::span<uint8_t> out)
{
    const size_t pairs = text.size() / 2 < out.size() ? text.size() / 2 : out.size();
    for (size_t i = 0; i < pairs; ++i) {
        const int high = hexDigitValue(text[2 * i]);
        const int low = hexDigitValue(text[2 * i + 1]);
        if (high < 0 || low < 0)
            return false;
        out[i] = static_cast<uint8_t>(high * hexRadix + low);
    }
    // A lone last character within reach is dropped, but only when it is a digit:
    // anything else makes the text malformed like any other stray character.
    const bool loneLast = text.size() % 2 != 0 && text.size() / 2 < out.size();
    return !loneLast || hexDigitValue(text.back()) >= 0;
}

bool hexStringToBytes(std::string_view text, std::span<uint8_t> out)
{
    return hexStringToBytesA(text, out);
}

bool hexStringToMac(std::string_view text, std::span<uint8_t, macAddressLength> out)
{
    constexpr size_t digits = 2 * macAddressLength;
    if (text.size() < digits)
        return false;
    uint8_t address[macAddressLength];
    if (!hexStringToBytes(leading(text, digits), address))
        return false;
    for (size_t i = 0; i < macAddressLength; ++i)
        out[i] = address[i];
    return true;
}

bool hexStringToUlong(std::string_view text, uint32_t& value, size_t& end)
{
    uint32_t result = 0;
    size_t i = 0;
    for (; i < text.size() && i < ulongDigits; ++i) {
        const int digit = hexDigitValue(text[i]);
        if (digit < 0)
            break;
        result = result * hexRadix + static_cast<uint32_t>(digit);
    }
    if (i == 0)
        return false;
    value = result;
    end = i;
    return true;
}

bool hexPrefixedToUlong(std::string_view text, size_t& cursor, uint32_t& value)
{
    for (size_t i = cursor; i + 1 < text.size(); ++i) {
        if (text[i] != '0' || (text[i + 1] != 'x' && text[i + 1] != 'X'))
            continue;
        const size_t digitsAt = i + 2;
        size_t length = 0;
        if (!hexStringToUlong(trailing(text, digitsAt), value, length))
            return false;
        cursor = digitsAt + length;
        return true;
    }
    return false;
}

bool regOverrideLineParse(std::string_view line, uint32_t& reg, uint32_t& value)
{
    if (line.starts_with(commentMark))
        return false;
    size_t cursor = 0;
    uint32_t first = 0;
    uint32_t second = 0;
    if (!hexPrefixedToUlong(line, cursor, first) || !hexPrefixedToUlong(line, cursor, second))
        return false;
    reg = first;
    value = second;
    return true;
}

void osStrCpy(char* dst, const char* src)
{
    while ((*dst++ = *src++) != '\0') {
    }
}

void osStrNCpy(char* dst, const char* src, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        dst[i] = src[i];
        if (src[i] == '\0')
            return;
    }
}

size_t osStrLen(const char* s)
{
    size_t n = 0;
    while (s[n] != '\0')
        ++n;
    return n;
}

} // namespace zel
