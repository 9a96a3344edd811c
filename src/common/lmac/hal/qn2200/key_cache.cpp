// The hardware key cache of the older family: 32 bytes an entry, five key words, a
// type and the peer address. With split MIC entries a TKIP key at entry i keeps its
// MIC keys in entry i + 64, and both must lie inside the cache.

#include "common/lmac/hal/qn2200/key_cache.h"

#include <initializer_list>

#include "common/lmac/hal/key_val.h"
#include "common/lmac/hal/qn2200/state.h"
#include "common/lmac/hal/reg_access.h"

namespace zel {

namespace {

constexpr uint32_t KeyCache = 0x8800;
constexpr uint32_t entryBytes = 32;
enum KeyReg : uint32_t { Key0 = 0x00, Key1 = 0x04, Key2 = 0x08, Key3 = 0x0c, Key4 = 0x10, Type = 0x14,
                         Mac0 = 0x18, Mac1 = 0x1c };
enum HwType : uint32_t { Wep40 = 0, Wep104 = 1, Wep128 = 3, Tkip = 4, AesOcb = 5, AesCcm = 6, Clear = 7 };
constexpr uint32_t micEntryOffset = 64;
constexpr uint32_t splitMic = 1u << 27;          // station-id defaults word
constexpr uint32_t fullMicLayout = 0x4;          // miscellaneous-mode word
constexpr uint32_t aesCcmCapable = 1u << 12;     // capability word A
constexpr uint32_t macUnicast = 0x8000;
// What the words of a masked key are XOR-ed with; the device never asks for it.
constexpr uint32_t keyMask = 0xa5a5a5a5;

uint32_t reg(uint32_t entry, KeyReg r) { return KeyCache + entryBytes * entry + r; }
uint32_t size(HalState* hal) { return static_cast<uint16_t>(hal->caps.keyCacheSize); }
bool split(HalState* hal) { return (qn2200(hal)->staIdDefaults & splitMic) != 0; }

uint32_t le32(const uint8_t* b) { return uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24; }
uint32_t le16(const uint8_t* b) { return uint32_t{b[0]} | uint32_t{b[1]} << 8; }

void writeMac(HalState* hal, uint32_t entry, const uint8_t* mac)
{
    uint32_t low = 0;
    uint32_t high = macUnicast;
    if (mac != nullptr) {
        const uint64_t address = uint64_t{le32(mac)} | uint64_t{le16(mac + 4)} << 32;
        low = static_cast<uint32_t>(address >> 1);
        high = static_cast<uint32_t>(address >> 33) & 0x7fff;
        if ((mac[0] & 1) == 0)
            high |= macUnicast;
    }
    zel_reg_write(hal, reg(entry, Mac0), low);
    zel_reg_write(hal, reg(entry, Mac1), high);
}

} // namespace

uint32_t qn2200ResetKeyCacheEntry(HalState* hal, uint16_t entry)
{
    if (entry >= size(hal))
        return 0;
    const uint32_t old = zel_reg_read(hal, reg(entry, Type));
    for (const KeyReg r : {Key0, Key1, Key2, Key3, Key4})
        zel_reg_write(hal, reg(entry, r), 0);
    zel_reg_write(hal, reg(entry, Type), Clear);
    zel_reg_write(hal, reg(entry, Mac0), 0);
    zel_reg_write(hal, reg(entry, Mac1), 0);
    const uint32_t mic = entry + micEntryOffset;
    if (old == Tkip && split(hal) && mic < size(hal))
        for (const KeyReg r : {Key0, Key1, Key2, Key3})
            zel_reg_write(hal, reg(mic, r), 0);
    return 1;
}

uint32_t qn2200SetKeyCacheEntryMac(HalState* hal, uint16_t entry, const uint8_t* mac)
{
    if (entry >= size(hal))
        return 0;
    writeMac(hal, entry, mac);
    return 1;
}

uint32_t qn2200SetKeyCacheEntry(HalState* hal, uint16_t entry, const HalKeyVal* key, const uint8_t* mac,
                                uint32_t xorKey)
{
    if (entry >= size(hal))
        return 0;
    uint32_t type = Clear;
    switch (key->type) {
    case HalCipher::Wep:
        if (key->length < 5)
            return 0;
        type = key->length == 5 ? Wep40 : (key->length < 14 ? Wep104 : Wep128);
        break;
    case HalCipher::AesOcb: type = AesOcb; break;
    case HalCipher::AesCcm:
        if ((hal->caps.wordA & aesCcmCapable) == 0)
            return 0;
        type = AesCcm;
        break;
    case HalCipher::Tkip:
        if (split(hal) && entry + micEntryOffset >= size(hal))
            return 0;
        type = Tkip;
        break;
    case HalCipher::Clear: type = Clear; break;
    default: return 0;
    }
    const uint8_t* k = key->key;
    uint32_t words[5] = {le32(k), le16(k + 4), le32(k + 6), le16(k + 10), le32(k + 12)};
    if (key->length < 14)
        words[4] &= 0xff;
    if (xorKey != 0)
        for (uint32_t& w : words)
            w ^= keyMask;
    if (type == Tkip && split(hal)) {
        // Inverted words first, so that a half-written entry matches no traffic.
        zel_reg_write(hal, reg(entry, Key0), ~words[0]);
        zel_reg_write(hal, reg(entry, Key1), ~words[1]);
        zel_reg_write(hal, reg(entry, Key2), words[2]);
        zel_reg_write(hal, reg(entry, Key3), words[3]);
        zel_reg_write(hal, reg(entry, Key4), words[4]);
        zel_reg_write(hal, reg(entry, Type), Tkip);
        writeMac(hal, entry, mac);
        const uint32_t mic = entry + micEntryOffset;
        const uint8_t* rx = key->mic;
        const uint8_t* tx = key->mic + 8;
        if ((qn2200(hal)->miscMode & fullMicLayout) != 0) {
            zel_reg_write(hal, reg(mic, Key0), le32(rx));
            zel_reg_write(hal, reg(mic, Key1), le16(tx + 2));
            zel_reg_write(hal, reg(mic, Key2), le32(rx + 4));
            zel_reg_write(hal, reg(mic, Key3), le16(tx));
            zel_reg_write(hal, reg(mic, Key4), le32(tx + 4));
        } else {
            zel_reg_write(hal, reg(mic, Key0), le32(rx));
            zel_reg_write(hal, reg(mic, Key1), 0);
            zel_reg_write(hal, reg(mic, Key2), le32(rx + 4));
            zel_reg_write(hal, reg(mic, Key3), 0);
            zel_reg_write(hal, reg(mic, Key4), 0);
        }
        zel_reg_write(hal, reg(mic, Type), Clear);
        zel_reg_write(hal, reg(mic, Mac0), 0);
        zel_reg_write(hal, reg(mic, Mac1), 0);
        zel_reg_write(hal, reg(entry, Key0), words[0]);
        zel_reg_write(hal, reg(entry, Key1), words[1]);
        return 1;
    }
    const KeyReg regs[5] = {Key0, Key1, Key2, Key3, Key4};
    for (unsigned i = 0; i < 5; ++i)
        zel_reg_write(hal, reg(entry, regs[i]), words[i]);
    zel_reg_write(hal, reg(entry, Type), type);
    writeMac(hal, entry, mac);
    return 1;
}

uint32_t qn2200GetKeyCacheSize(HalState* hal) { return size(hal); }

} // namespace zel
