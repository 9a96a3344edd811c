// Counted-string routines, the kernel's printf formatting, and DbgPrint and
// DbgPrintEx, whose lines are kept for tests: those the debugger would show
// apart from those the kernel's default print filter drops.

#include <cstring>

#include "sim/kernel/state.h"

namespace zelsim::detail {
namespace {

// Text on its way to lines: what reached the debugger, and what the filter kept
// from it.
struct LineRecord {
    std::vector<std::string> lines;
    // Text since the last newline, carried from one call to the next: printing "a" and then "b\n"
    // records the single line "ab".
    std::string partial;
};
LineRecord shown;
LineRecord filtered;

// Measures up to the terminator in bytes, as UNICODE_STRING lengths are. A null pointer counts as
// empty.
USHORT byteLength(PCWSTR text)
{
    size_t n = 0;
    while (text && text[n])
        ++n;
    return static_cast<USHORT>(n * sizeof(WCHAR));
}

char16_t upper(char16_t c) { return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - u'a' + u'A') : c; }

std::string wideToText(const char16_t* text, size_t count)
{
    std::string result;
    // Stops at count or at the first null, whichever comes first, so it serves both counted and
    // terminated strings.
    for (size_t i = 0; i < count && text[i]; ++i)
        result += text[i] < 0x80 ? static_cast<char>(text[i]) : '?';
    return result;
}

} // namespace

// The kernel's conversions: "l" is 32 bits (as ULONG is), "ll"/"I64" 64 bits,
// "%S"/"%ws" a wide string, "%wZ" a UNICODE_STRING*, "%Z" an ANSI_STRING*.
std::string formatKernel(const char* format, va_list arguments)
{
    std::string out;
    for (const char* p = format; *p; ++p) {
        if (*p != '%') {
            out += *p;
            continue;
        }
        // The directive is rebuilt for the host's snprintf with its flags, width and precision but
        // without the size modifier. "%08lX" is collected as "%08" and sent as "%08llX", so 0x1F
        // prints as 0000001F.
        std::string directive = "%";
        ++p;
        // The test of *p is needed because strchr also matches the terminating null, and the loop
        // would then run past the format.
        while (*p && std::strchr("-+ #0", *p))
            directive += *p++;
        if (*p == '*') {
            // A '*' takes its number from the arguments at once and writes it into the directive,
            // so arguments are consumed in the order the caller passed them.
            directive += std::to_string(va_arg(arguments, int));
            ++p;
        }
        while (*p >= '0' && *p <= '9')
            directive += *p++;
        if (*p == '.') {
            directive += *p++;
            if (*p == '*') {
                directive += std::to_string(va_arg(arguments, int));
                ++p;
            }
            while (*p >= '0' && *p <= '9')
                directive += *p++;
        }
        int size = 32; // bits of an integer argument
        bool wide = false;
        if (p[0] == 'I' && p[1] == '6' && p[2] == '4') {
            size = 64;
            p += 3;
        } else if (p[0] == 'l' && p[1] == 'l') {
            size = 64;
            p += 2;
        } else if (*p == 'l') {
            // Leaves size at 32: a kernel long is 32 bits even where the host's is 64, so reading
            // a host long would be wrong.
            ++p;
        } else if (*p == 'h') {
            size = 16;
            ++p;
        } else if (*p == 'w') {
            wide = true;
            ++p;
        }
        char buffer[128];
        const char conversion = *p;
        switch (conversion) {
        case 'd':
        case 'i': {
            // A short reaches a variadic call as an int, so it is read as one and then cut: 0xFFFF
            // under "%hd" prints as -1. All sizes end up as long long, so one directive suffices.
            const long long value = size == 64 ? va_arg(arguments, long long)
                                               : (size == 16 ? static_cast<short>(va_arg(arguments, int))
                                                             : va_arg(arguments, int));
            std::snprintf(buffer, sizeof buffer, (directive + "lld").c_str(), value);
            out += buffer;
            break;
        }
        case 'u':
        case 'x':
        case 'X':
        case 'o': {
            const unsigned long long value =
                size == 64 ? va_arg(arguments, unsigned long long)
                           : (size == 16 ? static_cast<unsigned short>(va_arg(arguments, unsigned))
                                         : va_arg(arguments, unsigned));
            std::snprintf(buffer, sizeof buffer, (directive + "ll" + conversion).c_str(), value);
            out += buffer;
            break;
        }
        case 'c':
            std::snprintf(buffer, sizeof buffer, (directive + "c").c_str(), va_arg(arguments, int));
            out += buffer;
            break;
        case 'p':
            std::snprintf(buffer, sizeof buffer, "%p", va_arg(arguments, void*));
            out += buffer;
            break;
        case 's':
        case 'S': {
            std::string text;
            if (wide || conversion == 'S') {
                const auto* w = va_arg(arguments, const char16_t*);
                // The largest size_t means no limit, so only the null ends the text.
                text = w ? wideToText(w, static_cast<size_t>(-1)) : "(null)";
            } else {
                const char* s = va_arg(arguments, const char*);
                text = s ? s : "(null)";
            }
            const std::string textFormat = directive + "s";
            // The first call only measures, so strings of any length fit without the fixed buffer.
            // Width and precision still apply: "%.3s" of "abcdef" gives "abc".
            const int needed = std::snprintf(nullptr, 0, textFormat.c_str(), text.c_str());
            std::string sized(static_cast<size_t>(needed) + 1, '\0');
            std::snprintf(sized.data(), sized.size(), textFormat.c_str(), text.c_str());
            out += sized.c_str();
            break;
        }
        case 'Z': {
            if (wide) {
                const auto* s = va_arg(arguments, const UNICODE_STRING*);
                // Uses Length rather than a terminator, since counted strings need not have one.
                // Width and precision are not applied to this conversion.
                out += s && s->Buffer ? wideToText(s->Buffer, s->Length / sizeof(WCHAR)) : "(null)";
            } else {
                const auto* s = va_arg(arguments, const ANSI_STRING*);
                out += s && s->Buffer ? std::string(s->Buffer, s->Length) : "(null)";
            }
            break;
        }
        case '%':
            out += '%';
            break;
        // The format ended inside a directive; returning here stops the loop's ++p from stepping
        // past the terminator.
        case '\0':
            return out;
        // An unknown conversion is echoed without its size modifier, and no argument is consumed
        // for it.
        default:
            out += directive;
            out += conversion;
            break;
        }
    }
    return out;
}

// Only a newline completes a line; until then the text waits in partial and is not visible through
// debugLines. Carriage returns are dropped, so "\r\n" and "\n" record the same line.
void recordLines(LineRecord& record, const std::string& text)
{
    for (char c : text) {
        if (c == '\n') {
            record.lines.push_back(record.partial);
            record.partial.clear();
        } else if (c != '\r') {
            record.partial += c;
        }
    }
}

void recordDebugText(const std::string& text) { recordLines(shown, text); }

void resetRecords()
{
    // Also discards an unfinished line, so text from before the reset cannot join the first line
    // after it.
    shown = {};
    filtered = {};
}

} // namespace zelsim::detail

using namespace zelsim::detail;

extern "C" {

VOID NTAPI RtlAssert(PVOID failedAssertion, PVOID fileName, ULONG lineNumber, PSTR message)
{
    std::string detail = std::string(static_cast<const char*>(fileName)) + ":" + std::to_string(lineNumber) + ": " +
                         static_cast<const char*>(failedAssertion);
    if (message != nullptr)
        detail += std::string(" (") + message + ")";
    tracef("assertion %s", detail.c_str());
    report("assertion", detail);
}

ULONG DbgPrint(PCSTR format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    const std::string text = formatKernel(format, arguments);
    va_end(arguments);
    tracef("dbgprint %s", text.c_str());
    recordDebugText(text);
    return STATUS_SUCCESS;
}

// XP's filter passes the error level of every component and drops the others
// until a component's mask is opened in the registry; the bench keeps that default.
ULONG DbgPrintEx(ULONG componentId, ULONG level, PCSTR format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    const std::string text = formatKernel(format, arguments);
    va_end(arguments);
    // Only the level decides; the component goes into the trace but does not affect the result.
    const bool passes = level == DPFLTR_ERROR_LEVEL;
    tracef("dbgprintex %u %u %s", static_cast<unsigned>(componentId), static_cast<unsigned>(level), text.c_str());
    recordLines(passes ? shown : filtered, text);
    return STATUS_SUCCESS;
}

int _vsnprintf(char* buffer, size_t count, const char* format, va_list arguments)
{
    const std::string text = formatKernel(format, arguments);
    // Three outcomes, shown with count 4: "abcde" writes abcd and returns -1, "abcd" fills the
    // buffer and returns 4, and "abc" returns 3. Only the last leaves a terminator, so callers
    // must not rely on one.
    if (text.size() > count) {
        std::memcpy(buffer, text.data(), count);
        return -1;
    }
    std::memcpy(buffer, text.data(), text.size());
    if (text.size() < count)
        buffer[text.size()] = '\0';
    return static_cast<int>(text.size());
}

// The string points at the source and copies nothing, so the source must outlive it. For "ab",
// Length is 4 and MaximumLength 6, which counts the terminator; a null source gives zero for both.
VOID NTAPI RtlInitUnicodeString(PUNICODE_STRING destination, PCWSTR source)
{
    destination->Buffer = const_cast<PWSTR>(source);
    destination->Length = byteLength(source);
    destination->MaximumLength = source ? static_cast<USHORT>(destination->Length + sizeof(WCHAR)) : 0;
}

VOID NTAPI RtlInitAnsiString(PANSI_STRING destination, PCSTR source)
{
    destination->Buffer = const_cast<PCHAR>(source);
    destination->Length = source ? static_cast<USHORT>(std::strlen(source)) : 0;
    destination->MaximumLength = source ? static_cast<USHORT>(destination->Length + 1) : 0;
}

VOID NTAPI RtlCopyUnicodeString(PUNICODE_STRING destination, PCUNICODE_STRING source)
{
    if (!source) {
        destination->Length = 0;
        return;
    }
    // Text that does not fit is cut without an error: 10 bytes into a MaximumLength of 8 copies 8.
    // A terminator is added only when a whole unit of room remains, so here there is none.
    const USHORT length = std::min(source->Length, destination->MaximumLength);
    std::memmove(destination->Buffer, source->Buffer, length);
    destination->Length = length;
    if (length + sizeof(WCHAR) <= destination->MaximumLength)
        destination->Buffer[length / sizeof(WCHAR)] = u'\0';
}

NTSTATUS NTAPI RtlAppendUnicodeStringToString(PUNICODE_STRING destination, PCUNICODE_STRING source)
{
    if (!source || source->Length == 0)
        return STATUS_SUCCESS;
    // All or nothing, unlike RtlCopyUnicodeString: 6 bytes plus 4 into 8 fails and leaves the
    // destination unchanged. The sum is computed as int, so two 16-bit lengths cannot wrap round
    // and pass the test.
    if (destination->Length + source->Length > destination->MaximumLength)
        return STATUS_BUFFER_TOO_SMALL;
    // The cast to bytes matters because Length is a byte count; adding it to a WCHAR pointer would
    // move twice as far.
    std::memmove(reinterpret_cast<uint8_t*>(destination->Buffer) + destination->Length, source->Buffer,
                 source->Length);
    destination->Length = static_cast<USHORT>(destination->Length + source->Length);
    if (destination->Length + sizeof(WCHAR) <= destination->MaximumLength)
        destination->Buffer[destination->Length / sizeof(WCHAR)] = u'\0';
    return STATUS_SUCCESS;
}

NTSTATUS NTAPI RtlAppendUnicodeToString(PUNICODE_STRING destination, PCWSTR source)
{
    UNICODE_STRING text;
    // A null source becomes an empty string, so appending it succeeds and changes nothing.
    RtlInitUnicodeString(&text, source);
    return RtlAppendUnicodeStringToString(destination, &text);
}

LONG NTAPI RtlCompareUnicodeString(PCUNICODE_STRING a, PCUNICODE_STRING b, BOOLEAN caseInsensitive)
{
    const size_t n = std::min(a->Length, b->Length) / sizeof(WCHAR);
    for (size_t i = 0; i < n; ++i) {
        const char16_t x = caseInsensitive ? upper(a->Buffer[i]) : a->Buffer[i];
        const char16_t y = caseInsensitive ? upper(b->Buffer[i]) : b->Buffer[i];
        if (x != y)
            return static_cast<LONG>(x) - static_cast<LONG>(y);
    }
    // When one string is a prefix of the other, the shorter sorts first: "ab" against "abcd" gives
    // 4 - 8 = -4. Callers should use only the sign.
    return static_cast<LONG>(a->Length) - static_cast<LONG>(b->Length);
}

BOOLEAN NTAPI RtlEqualUnicodeString(PCUNICODE_STRING a, PCUNICODE_STRING b, BOOLEAN caseInsensitive)
{
    return a->Length == b->Length && RtlCompareUnicodeString(a, b, caseInsensitive) == 0;
}

// Skips blanks, takes one sign, then reads digits up to the first that does not fit the base. With
// base 0, " -0x10" selects base 16, reads 16 and stores 0xFFFFFFF0. Text without digits still
// succeeds and stores 0.
NTSTATUS NTAPI RtlUnicodeStringToInteger(PCUNICODE_STRING text, ULONG base, PULONG value)
{
    size_t i = 0;
    const size_t n = text->Length / sizeof(WCHAR);
    while (i < n && (text->Buffer[i] == u' ' || text->Buffer[i] == u'\t'))
        ++i;
    bool negative = false;
    if (i < n && (text->Buffer[i] == u'-' || text->Buffer[i] == u'+'))
        negative = text->Buffer[i++] == u'-';
    if (base == 0) {
        base = 10;
        // A prefix needs two characters, so a lone "0" stays decimal. Prefixes are recognised only
        // when the caller passes base 0.
        if (i + 1 < n && text->Buffer[i] == u'0') {
            const char16_t prefix = text->Buffer[i + 1];
            if (prefix == u'x' || prefix == u'X')
                base = 16;
            else if (prefix == u'o' || prefix == u'O')
                base = 8;
            else if (prefix == u'b' || prefix == u'B')
                base = 2;
            if (base != 10)
                i += 2;
        }
    } else if (base != 2 && base != 8 && base != 10 && base != 16) {
        return STATUS_INVALID_PARAMETER;
    }
    ULONG result = 0;
    for (; i < n; ++i) {
        const auto digit = digitValue(text->Buffer[i], base);
        if (!digit)
            break;
        // Arithmetic is modulo 2^32, so a number too large wraps without an error.
        result = result * base + *digit;
    }
    *value = negative ? static_cast<ULONG>(0u - result) : result;
    return STATUS_SUCCESS;
}

NTSTATUS NTAPI RtlIntegerToUnicodeString(ULONG value, ULONG base, PUNICODE_STRING text)
{
    if (base == 0)
        base = 10;
    if (base != 2 && base != 8 && base != 10 && base != 16)
        return STATUS_INVALID_PARAMETER;
    // The longest result is 32 digits, a full ULONG in base 2.
    char16_t digits[33];
    size_t n = 0;
    // The body runs before the test so that zero yields "0" and not an empty string. Digits come
    // out lowest first and are reversed when copied.
    do {
        const ULONG digit = value % base;
        digits[n++] = static_cast<char16_t>(digit < 10 ? u'0' + digit : u'A' + digit - 10);
        value /= base;
    } while (value);
    // Room for the terminator is required: 255 in base 16 is "FF" and needs 6 bytes. On failure
    // the caller's string is untouched.
    if ((n + 1) * sizeof(WCHAR) > text->MaximumLength)
        return STATUS_BUFFER_OVERFLOW;
    for (size_t i = 0; i < n; ++i)
        text->Buffer[i] = digits[n - 1 - i];
    text->Buffer[n] = u'\0';
    text->Length = static_cast<USHORT>(n * sizeof(WCHAR));
    return STATUS_SUCCESS;
}

// The bench's generator: the next value follows from the caller's seed alone,
// as the kernel's does, so a caller that never seeds draws the same values at
// every start. A linear congruential step modulo 2^31 - 1 of the bench's own.
ULONG NTAPI RtlRandom(PULONG seed)
{
    if (irql() >= DISPATCH_LEVEL)
        report("irql", "RtlRandom at DISPATCH_LEVEL or above");
    constexpr uint64_t modulus = 0x7FFFFFFF;
    constexpr uint64_t multiplier = 48271;
    const uint64_t state = seed ? *seed % modulus : 0;
    // The product stays below 2^47, so 64 bits hold it. Adding 1 keeps a zero seed from repeating
    // zero: 0 gives 1, and 1 gives 48272. A null seed returns 1 every time, as there is nowhere to
    // keep the state.
    const auto value = static_cast<ULONG>((state * multiplier + 1) % modulus);
    if (seed)
        *seed = value;
    return value;
}

// The bench's wall clock: a date of the bench's seed, moving with the virtual clock.
VOID NTAPI KeQuerySystemTime(PLARGE_INTEGER currentTime)
{
    constexpr int64_t year2026 = 133'801'632'000'000'000;  // 100 ns units since 1601
    constexpr int64_t yearTicks = 315'360'000'000'000;
    // The remainder keeps the offset under 365 days' worth of 100 ns ticks. The same seed gives
    // the same boot time, so runs can be repeated exactly.
    const int64_t boot = year2026 + static_cast<int64_t>(zelsim::seed() % static_cast<uint64_t>(yearTicks));
    currentTime->QuadPart = boot + zelsim::now();
}

} // extern "C"

namespace zelsim {

// Refers to the live record: it grows as more is printed and is emptied by resetRecords, so copy
// it to keep a snapshot.
const std::vector<std::string>& debugLines() { return shown.lines; }
const std::vector<std::string>& filteredDebugLines() { return filtered.lines; }

} // namespace zelsim

