// The qn3300 key cache. A TKIP key with split MIC keys is written so that a
// half-written entry never matches traffic: its first two key words go out
// inverted, the MIC entry follows, and the true words come last.
//
// While a WEP or TKIP key is in the cache on an HT20 channel of MAC 0x40, RIFS
// reception is off; each entry counts once, however often it is rewritten.

#include "common/lmac/hal/qn3300/key_cache.h"

#include <algorithm>
#include <span>

#include "base/byte_reader.h"
#include "common/lmac/hal/key_val.h"
#include "common/lmac/hal/qn2200/key_cache.h"
#include "common/lmac/hal/qn3300/mac.h"
#include "common/lmac/hal/qn3300/state.h"
#include "common/lmac/hal/reg_access.h"

namespace zel {

namespace {

constexpr uint32_t keyCacheBase = 0x8800;
constexpr uint32_t entryBytes = 32;
constexpr uint32_t micEntryOffset = 64;
constexpr unsigned wordCount = 8;
constexpr unsigned keyWords = 5;
constexpr unsigned typeWord = 5;
constexpr unsigned macWordLow = 6;
constexpr unsigned macWordHigh = 7;
constexpr uint32_t entryValid = 0x8000;      // word 7: unicast or no address

// Hardware key types.
constexpr uint32_t typeWep40 = 0;
constexpr uint32_t typeWep104 = 1;
constexpr uint32_t typeWep128 = 3;
constexpr uint32_t typeTkip = 4;
constexpr uint32_t typeAesOcb = 5;
constexpr uint32_t typeAesCcm = 6;
constexpr uint32_t typeClear = 7;

constexpr uint16_t wepShortest = 5;
constexpr uint16_t wep40Length = 5;
constexpr uint16_t wep104Longest = 13;
constexpr uint16_t fullLastWordLength = 14;  // shorter keys keep only byte 12 in word 4
constexpr uint32_t lastWordByte12 = 0xff;

constexpr uint32_t splitMicKeys = 1u << 27;  // station-id defaults
constexpr uint32_t fullMicLayout = 0x4;      // miscellaneous-mode bit 2
constexpr uint32_t capAesCcm = 1u << 12;     // capability word A

// The mask a caller may ask the key words to be stored under. No caller of this
// system asks for it; the value is this driver's own.
constexpr uint32_t keyMask32 = 0xa5c3e187;
constexpr uint32_t keyMask16 = 0xe187;


qn3300HalState* family(HalState* hal) { return qn3300(hal); }

uint32_t reg(uint32_t entry, unsigned word) { return keyCacheBase + entryBytes * entry + 4 * word; }

bool inCache(HalState* hal, uint32_t entry) { return entry < qn2200GetKeyCacheSize(hal); }

bool splitMic(const HalState* hal) { return (qn3300(hal)->keyCacheCapWord & splitMicKeys) != 0; }

bool fullMic(const HalState* hal)
{
    const qn3300HalState* s = qn3300(hal);
    return ((s->miscModeBits | s->keyCacheFeatures) & fullMicLayout) != 0;
}

uint32_t le(std::span<const uint8_t> bytes)
{
    uint32_t v = 0;
    for (size_t i = bytes.size(); i-- > 0;)
        v = v << 8 | bytes[i];
    return v;
}

// Words 0-4 of an entry from 16 key bytes.
void keyWordsOf(const uint8_t* bytes, uint32_t out[keyWords])
{
    // The entry takes the key as 4, 2, 4, 2 and 4 bytes, each little-endian.
    ByteReader key{bytes, halKeyBytes};
    out[0] = key.le32();
    out[1] = key.le16();
    out[2] = key.le32();
    out[3] = key.le16();
    out[4] = key.le32();
}

// The hardware type of a descriptor, or -1 when the chip cannot hold it there.
int32_t hardwareType(HalState* hal, uint32_t entry, const HalKeyVal& key)
{
    switch (key.type) {
    case HalCipher::Wep:
        if (key.length < wepShortest)
            return -1;
        if (key.length == wep40Length)
            return typeWep40;
        return key.length <= wep104Longest ? typeWep104 : typeWep128;
    case HalCipher::AesOcb:
        return typeAesOcb;
    case HalCipher::AesCcm:
        return (hal->caps.wordA & capAesCcm) != 0 ? static_cast<int32_t>(typeAesCcm) : -1;
    case HalCipher::Tkip:
        if (splitMic(hal) && !inCache(hal, entry + micEntryOffset))
            return -1;
        return typeTkip;
    case HalCipher::Clear:
        return typeClear;
    case HalCipher::Ckip:
        break;  // the host works CKIP; its slots hold no cipher
    }
    return -1;
}

bool rifsCounted(uint32_t type) { return type == typeTkip || type == typeWep40 || type == typeWep104 || type == typeWep128; }

bool rifsRuleApplies(HalState* hal, uint32_t type)
{
    const HalChannel* current = hal->channels.current;
    uint32_t ignored = 0;
    return current != nullptr && qn3300GetCapability(hal, HalCap::RifsDelay, 0, &ignored) == HAL_OK &&
           (current->channelFlags & halchan::Ht20) != 0 && rifsCounted(type);
}

bool counted(const qn3300HalState* s, uint32_t entry)
{
    return entry < qn3300RifsKeyEntries && (s->rifsKeyCounted[entry / 8] & (1u << (entry % 8))) != 0;
}

void rifsKeyAdded(HalState* hal, uint32_t entry, uint32_t type)
{
    qn3300HalState* s = family(hal);
    if (!rifsRuleApplies(hal, type) || entry >= qn3300RifsKeyEntries)
        return;
    if (!counted(s, entry)) {
        s->rifsKeyCounted[entry / 8] |= static_cast<uint8_t>(1u << (entry % 8));
        ++s->rifsKeyCount;
    }
    qn3300ApplyRifsDelay(hal, 0);
}

// Only an entry that was counted lowers the count, so a reset of a key written
// under other conditions, or a second reset, cannot take it below the truth.
void rifsKeyRemoved(HalState* hal, uint32_t entry)
{
    qn3300HalState* s = family(hal);
    if (!counted(s, entry))
        return;
    s->rifsKeyCounted[entry / 8] &= static_cast<uint8_t>(~(1u << (entry % 8)));
    if (s->rifsKeyCount > 0 && --s->rifsKeyCount == 0)
        qn3300ApplyRifsDelay(hal, 1);
}

// The entry's type word. Inside a HalCall a run of resets (the whole cache at
// start-up) reads the type words of the next 32 entries in one command instead of
// one command each between the resets' writes, and a run that goes on past them
// reads the rest of the cache at once, so that its writes are held across one read
// and not three. Only the key-cache methods write type words, and each keeps what
// was read ahead true, so the values are those the chip would answer in turn.
uint32_t oldType(HalState* hal, uint16_t entry)
{
    const uint32_t call = halCallSerial(hal);
    if (call == 0)
        return zel_reg_read(hal, reg(entry, typeWord));
    qn3300HalState* s = family(hal);
    const bool held = s->keyTypeAheadCall == call && entry >= s->keyTypeAheadFirst &&
                      entry - s->keyTypeAheadFirst < s->keyTypeAheadCount;
    if (!held) {
        const bool runGoesOn = s->keyTypeAheadCall == call && entry == s->keyTypeAheadFirst + s->keyTypeAheadCount;
        const uint32_t size = qn2200GetKeyCacheSize(hal);
        const uint32_t count =
            std::min<uint32_t>(runGoesOn ? qn3300KeyTypeAheadRun : qn3300KeyTypeAhead, size - entry);
        uint32_t addresses[qn3300KeyTypeAheadRun];
        for (uint32_t i = 0; i < count; ++i) {
            addresses[i] = reg(entry + i, typeWord);
            s->keyTypeAhead[i] = halRegReadFailed;
        }
        zel_wmi_reg_read_multi(hal, addresses, s->keyTypeAhead, static_cast<uint16_t>(count));
        s->keyTypeAheadCall = call;
        s->keyTypeAheadFirst = entry;
        s->keyTypeAheadCount = static_cast<uint16_t>(count);
    }
    return s->keyTypeAhead[entry - s->keyTypeAheadFirst];
}

// After a type word was written: what was read ahead for that entry is its value now.
void typeWritten(HalState* hal, uint32_t entry, uint32_t type)
{
    qn3300HalState* s = family(hal);
    if (s->keyTypeAheadCall != 0 && entry >= s->keyTypeAheadFirst &&
        entry - s->keyTypeAheadFirst < s->keyTypeAheadCount)
        s->keyTypeAhead[entry - s->keyTypeAheadFirst] = type;
}

void clearKeyWords(HalState* hal, uint32_t entry)
{
    for (unsigned w = 0; w < keyWords; ++w)
        zel_reg_write_buffered(hal, reg(entry, w), 0);
}

} // namespace

uint32_t qn3300ResetKeyCacheEntry(HalState* hal, uint16_t entry)
{
    if (!inCache(hal, entry))
        return 0;
    const uint32_t previousType = oldType(hal, entry);
    clearKeyWords(hal, entry);
    zel_reg_write_buffered(hal, reg(entry, typeWord), typeClear);
    typeWritten(hal, entry, typeClear);
    zel_reg_write_buffered(hal, reg(entry, macWordLow), 0);
    zel_reg_write_buffered(hal, reg(entry, macWordHigh), 0);
    // The MIC entry holds MIC bytes up to its word 4.
    const uint32_t micEntry = uint32_t{entry} + micEntryOffset;
    if (previousType == typeTkip && splitMic(hal) && inCache(hal, micEntry))
        clearKeyWords(hal, micEntry);
    zel_reg_write_flush(hal);
    rifsKeyRemoved(hal, entry);
    return 1;
}

uint32_t qn3300IsKeyCacheEntryValid(HalState* hal, uint16_t entry)
{
    if (!inCache(hal, entry))
        return 0;
    return (zel_reg_read(hal, reg(entry, macWordHigh)) & entryValid) != 0 ? 1 : 0;
}

uint32_t qn3300SetKeyCacheEntry(HalState* hal, uint16_t entry, const HalKeyVal* key, const uint8_t* mac, uint32_t xorKey)
{
    if (key == nullptr || !inCache(hal, entry))
        return 0;
    const int32_t type = hardwareType(hal, entry, *key);
    if (type < 0)
        return 0;
    uint32_t words[keyWords];
    keyWordsOf(key->key, words);
    if (key->length < fullLastWordLength)
        words[4] &= lastWordByte12;
    if (xorKey != 0) {
        words[0] ^= keyMask32;
        words[1] ^= keyMask16;
        words[2] ^= keyMask32;
        words[3] ^= keyMask16;
        words[4] ^= keyMask32;
    }

    if (static_cast<uint32_t>(type) != typeTkip || !splitMic(hal)) {
        for (unsigned w = 0; w < keyWords; ++w)
            zel_reg_write_buffered(hal, reg(entry, w), words[w]);
        zel_reg_write_buffered(hal, reg(entry, typeWord), static_cast<uint32_t>(type));
        typeWritten(hal, entry, static_cast<uint32_t>(type));
        qn3300SetKeyCacheEntryMac(hal, entry, mac);
    } else {
        zel_reg_write_buffered(hal, reg(entry, 0), ~words[0]);
        zel_reg_write_buffered(hal, reg(entry, 1), ~words[1]);
        for (unsigned w = 2; w < keyWords; ++w)
            zel_reg_write_buffered(hal, reg(entry, w), words[w]);
        zel_reg_write_buffered(hal, reg(entry, typeWord), typeTkip);
        typeWritten(hal, entry, typeTkip);
        zel_reg_write_flush(hal);
        qn3300SetKeyCacheEntryMac(hal, entry, mac);

        const uint32_t micEntry = uint32_t{entry} + micEntryOffset;
        const std::span<const uint8_t> m{key->mic, halKeyBytes};
        uint32_t mic[keyWords] = {le(m.subspan(0, 4)), 0, le(m.subspan(4, 4)), 0, 0};
        if (fullMic(hal)) {
            mic[1] = le(m.subspan(10, 2));
            mic[3] = le(m.subspan(8, 2));
            mic[4] = le(m.subspan(12, 4));
        }
        for (unsigned w = 0; w < keyWords; ++w)
            zel_reg_write_buffered(hal, reg(micEntry, w), mic[w]);
        zel_reg_write_buffered(hal, reg(micEntry, typeWord), typeClear);
        typeWritten(hal, micEntry, typeClear);
        zel_reg_write_buffered(hal, reg(micEntry, macWordLow), 0);
        zel_reg_write_buffered(hal, reg(micEntry, macWordHigh), 0);
        zel_reg_write_buffered(hal, reg(entry, 0), words[0]);
        zel_reg_write_buffered(hal, reg(entry, 1), words[1]);
        zel_reg_write_flush(hal);
    }
    rifsKeyAdded(hal, entry, static_cast<uint32_t>(type));
    return 1;
}

uint32_t qn3300SetKeyCacheEntryMac(HalState* hal, uint16_t entry, const uint8_t* mac)
{
    if (!inCache(hal, entry))
        return 0;
    uint32_t low = 0;
    uint32_t high = entryValid;
    if (mac != nullptr) {
        low = (uint32_t{mac[1]} | uint32_t{mac[2]} << 8 | uint32_t{mac[3]} << 16 | uint32_t{mac[4]} << 24) << 7 |
              mac[0] >> 1;
        high = (uint32_t{mac[4]} | uint32_t{mac[5]} << 8) >> 1;
        if ((mac[0] & 1) == 0)
            high |= entryValid;
    }
    zel_reg_write_buffered(hal, reg(entry, macWordLow), low);
    zel_reg_write_buffered(hal, reg(entry, macWordHigh), high);
    zel_reg_write_flush(hal);
    return 1;
}

} // namespace zel
