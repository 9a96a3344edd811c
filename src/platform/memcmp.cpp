// The byte comparison that C++ and the compiler's own code call. The 32-bit
// kernel exports memcpy, memmove and memset but not memcmp, so the image
// carries its own. Any IRQL; touches only the two ranges.

#include <cstddef>

extern "C" int memcmp(const void* a, const void* b, size_t count)
{
    const auto* left = static_cast<const unsigned char*>(a);
    const auto* right = static_cast<const unsigned char*>(b);
    for (size_t i = 0; i < count; ++i)
        if (left[i] != right[i])
            return left[i] < right[i] ? -1 : 1;
    return 0;
}
