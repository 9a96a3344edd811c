/*
 * Keeps a bounded list of distinct SSIDs. An addition is cut to length, checked for "any" and
 * compared with the entries before a slot is written, so the comparison sees exactly the bytes
 * that would be stored. A refused SSID is dropped without notice to the caller.
 */
#include "wlan/scan/ssid_list.h"

namespace zel {

namespace {

// The configuration's way of saying "any network".
bool namesAnyNetwork(const uint8_t* bytes, uint32_t length)
{
    constexpr char any[] = {'a', 'n', 'y'};
    // Setting this bit turns an ASCII capital into its small letter: 'A', 0x41, becomes 0x61.
    constexpr uint8_t caseBit = 0x20;
    if (length != sizeof any)
        return false;
    for (uint32_t i = 0; i < length; ++i)
        if ((bytes[i] | caseBit) != any[i])
            return false;
    return true;
}

bool sameSsid(const SsidElement& element, const uint8_t* bytes, uint32_t length)
{
    if (element.length != length)
        return false;
    for (uint32_t i = 0; i < length; ++i)
        if (element.ssid[i] != bytes[i])
            return false;
    return true;
}

} // namespace

void wlanSsidListAdd(SSID_LIST& list, const uint8_t* bytes, uint32_t length)
{
    if (list.count >= ssidListCapacity)
        return;
    if (length > ssidMaxLength)
        length = ssidMaxLength;
    if (bytes == nullptr || namesAnyNetwork(bytes, length))
        length = 0;
    if (length == 0 && list.count != 0)
        return;
    for (uint32_t i = 0; i < list.count; ++i)
        if (sameSsid(list.ssids[i], bytes, length))
            return;

    SsidElement& element = list.ssids[list.count];
    element.id = ssidElementId;
    element.length = static_cast<uint8_t>(length);
    // The tail is zeroed because clearing the list resets only the counts and leaves old bytes in
    // the slots.
    for (uint32_t i = 0; i < ssidMaxLength; ++i)
        element.ssid[i] = i < length ? bytes[i] : 0;
    ++list.count;
    ++list.secondCount;
}

void wlanSsidListClear(SSID_LIST& list)
{
    list.count = 0;
    list.secondCount = 0;
}

} // namespace zel
