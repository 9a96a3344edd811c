// The key records of the supplicant's key OIDs, installed into the key table and
// the hardware key cache.

#include "wlan/keys/key_plumb.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "base/byte_reader.h"
#include "base/byte_writer.h"
#include "base/dot11.h"
#include "base/rules.h"
#include "common/lmac/device/glue/glue.h"
#include "ndis/adapter.h"
#include "ndis/radio.h"
#include "security/ccx/ccx_station.h"
#include "security/pmkid_candidate.h"
#include "wlan/cserv/cserv_state.h"
#include "wlan/keys/key_table.h"
#include "wlan/mlme/assoc.h"
#include "wlan/node/sib.h"
#include "wlan/scan/bss_descr.h"

namespace zel {

namespace {

// Offsets of the two record forms: u32 Length, KeyIndex and KeyLength, then the
// key bytes (WEP) or a BSSID and a KeyRSC before them (KEY).
constexpr size_t keyIndexOffset = 4;
constexpr size_t wepKeyOffset = 12;
constexpr size_t keyBssidOffset = 12;
// The BSSID ends at 18 and the 64-bit RSC starts at 24, leaving 6 bytes of padding that readRecord
// skips.
constexpr size_t keyRscOffset = 24;
constexpr size_t keyKeyOffset = 32;

constexpr uint32_t wepKeyMinLength = 5;
constexpr uint32_t wepKeyMaxLength = 16;
constexpr uint32_t wpaKeyMaxLength = 32;
constexpr uint32_t wep40Length = 5;
// The unique key sits right after the default keys 0-3, and configKeyImage uses the same
// numbering.
constexpr uint16_t uniqueKeySlot = 4;
constexpr uint32_t bitsPerByte = 8;
constexpr uint16_t reassocTimeoutMs = 150;
constexpr uint8_t broadcast[dot11::addressLength] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// Suite types the WEP keys are installed with.
constexpr uint32_t suiteWep40 = 1;
constexpr uint32_t suiteWep104 = 5;

// The maker capability element of a node, whole: its capability byte and the
// 16-bit field after it. A second slot is asked for with that field other than
// "none".
constexpr size_t makerCapByteOffset = 8;
constexpr size_t makerCapFieldOffset = 9;
constexpr uint16_t makerCapFieldNone = 0x7FFF;

// The pointer and the span refer to the caller's buffer and are good only as long as it is. In the
// WEP form bssid stays null and rsc zero.
struct KeyRecord {
    uint32_t keyIndex;
    uint32_t keyLength;
    const uint8_t* bssid;
    uint64_t rsc;
    std::span<const uint8_t> key;  // keyLength bytes within the record
};

std::optional<KeyRecord> readRecord(std::span<const uint8_t> record, KeyRecordForm form)
{
    ByteReader in{record};
    // The record's own Length field is not used; the bounds come from the size of the span.
    in.skip(sizeof(uint32_t));
    KeyRecord r{};
    r.keyIndex = in.le32();
    r.keyLength = in.le32();
    size_t keyAt = wepKeyOffset;
    if (form == KeyRecordForm::Key) {
        r.bssid = in.bytes(dot11::addressLength).data();
        in.skip(keyRscOffset - keyBssidOffset - dot11::addressLength);
        r.rsc = in.le64();
        keyAt = keyKeyOffset;
    }
    // This check must come before the subtraction below: it proves that the fixed part, 12 or 32
    // bytes, is present, so size minus keyAt cannot wrap. A 48-byte KEY record then allows a key
    // of at most 16 bytes.
    if (!in.ok())
        return std::nullopt;
    // The key must lie wholly within the caller's record.
    if (r.keyLength > record.size() - keyAt)
        return std::nullopt;
    r.key = record.subspan(keyAt, r.keyLength);
    return r;
}

bool associated(const WLAN_DEV_INFO& adapter) { return cservStationAssociated(adapter); }

SIB* apNode(WLAN_DEV_INFO& adapter)
{
    const BSSDESCR* bss = wlanCurrentBss(adapter);
    return bss ? wlanSibFind(adapter, bss->bssid) : nullptr;
}

// Masks the key and stores it at the index; none when the table refuses.
KEY_ENTRY* tableAdd(WLAN_DEV_INFO& adapter, uint16_t index, std::span<const uint8_t> key)
{
    uint8_t masked[wpaKeyMaxLength] = {};
    // Longer input would be cut at 32 bytes, the most the masked buffer holds.
    const uint32_t length = std::min<uint32_t>(static_cast<uint32_t>(key.size()), sizeof masked);
    keyMaskBytes(key.data(), masked, adapter.keyTable.mask, length);
    // Whatever the index held goes first, so the new key does not land on an entry that is still
    // in use.
    keyTableRemove(adapter, index);
    // WEP is only the starting cipher; keyInstall sets the real one from the suite. The length
    // passes in bits: 13 bytes become 104.
    KEY_ENTRY* entry = wlanKeyTableAdd(adapter, index, CipherId::Wep, static_cast<uint16_t>(length * bitsPerByte), masked);
    std::memset(masked, 0, sizeof masked);
    return entry;
}

// Returns a reference, so assigning to it changes the active configuration.
uint16_t& txKeySlot(WLAN_DEV_INFO& adapter) { return adapter.activeConfig.defaultKeyInUse; }

// Any length other than 5 bytes counts as WEP-104, so 13 and 16 both give 5.
uint32_t wepSuite(uint32_t keyLength) { return keyLength == wep40Length ? suiteWep40 : suiteWep104; }

bool independent(const WLAN_DEV_INFO& adapter) { return cservIndependentBss(adapter); }

// A node whose maker capability element asks for a second key slot: the key is
// given to it with a reassociation instead.
bool wantsSecondSlot(const SIB& node)
{
    // The bit alone is not enough: the whole field must be readable and must not hold the "none"
    // value 0x7FFF.
    ByteReader ie(node.makerCapIe, sizeof node.makerCapIe);
    ie.skip(makerCapByteOffset);
    const uint8_t caps = ie.u8();
    const uint16_t field = ie.le16();
    static_assert(makerCapFieldOffset == makerCapByteOffset + 1);
    return ie.ok() && (caps & makerCapSecondSlot) != 0 && field != makerCapFieldNone;
}

// Byte 1 is the element's length, so zero means that the node sent no such element.
bool hasMakerCapIe(const SIB& node) { return node.makerCapIe[1] != 0; }

int plumbStaticWep(WLAN_DEV_INFO& adapter, const KeyRecord& r)
{
    WLAN_CONFIG& active = adapter.activeConfig;
    if (r.keyLength < wepKeyMinLength || r.keyLength > wepKeyMaxLength)
        return -1;
    // Only the index bits count here, and configKeyImage refuses any number above 4 before the
    // table is touched.
    const uint16_t n = static_cast<uint16_t>(r.keyIndex & keyindex::IndexMask);
    KEY_ENTRY* image = configKeyImage(active, n);
    if (image == nullptr)
        return -1;
    KEY_ENTRY* entry = tableAdd(adapter, n, r.key);
    if (entry == nullptr)
        return -1;

    const bool transmit = (r.keyIndex & keyindex::Transmit) != 0;
    if (transmit) {
        // The outgoing transmit key has to be dealt with before txKeySlot changes below, since its
        // number is read from there.
        KEY_ENTRY* previous = keyTableEntry(adapter, txKeySlot(adapter));
        if (previous != nullptr && independent(adapter))
            keyCacheFreeByOwner(adapter, *previous);
        // The old key stays in the table as an ordinary default key, so its slot is set again
        // without node or address. When the number is unchanged, tableAdd has already replaced the
        // entry and there is nothing to demote.
        if (previous != nullptr && txKeySlot(adapter) != n) {
            previous->flags &= static_cast<uint16_t>(~KeyFlag::Pairwise);
            wlanKeyCacheSet(adapter, txKeySlot(adapter), nullptr, nullptr, previous);
        }
        active.defaultKey = n;
        txKeySlot(adapter) = n;
    }

    // Wiped first so that a shorter key leaves no tail of a longer one: after 13 bytes, a 5-byte
    // key would otherwise keep 8 old ones. At most 16 bytes are copied, which is what the image
    // holds.
    std::memset(image->key, 0, sizeof image->key);
    std::memcpy(image->key, r.key.data(), r.keyLength);
    // The image counts bytes where the table entry counts bits: 13 here is 104 there.
    image->keyLength = static_cast<uint16_t>(r.keyLength);

    // Without an access point to bind to, filling the key's default slot is the whole job.
    if (independent(adapter) || !associated(adapter)) {
        wlanKeyCacheSet(adapter, n, nullptr, nullptr, entry);
        return 0;
    }
    SIB* node = apNode(adapter);
    if (node == nullptr)
        return 0;
    // True only for index 0 with no flag other than Transmit. Such a key becomes the node's own,
    // with key id 0; Transmit with index 1 stays a default key.
    if ((r.keyIndex & ~keyindex::Transmit) == 0)
        entry->flags = static_cast<uint16_t>((entry->flags & ~KeyFlag::KeyIdMask) | KeyFlag::Pairwise);
    if (transmit) {
        // Binds the node to the entry before any install, so that node->keySlots[0], read further
        // down, belongs to a node that already uses this key.
        wlanKeyEnable(adapter, *node, n);
        wlanKeyCacheSet(adapter, n, node, nullptr, entry);
        const SIB* own = adapter.pOwnSib;
        uint32_t suite = own ? suiteWord(own->security.wpaPairwise) : 0;
        if (!hasMakerCapIe(*node)) {
            suite = wepSuite(r.keyLength);
            keyInstall(adapter, *node, 1, n, n, suite);
        } else if (wantsSecondSlot(*node)) {
            const BSSDESCR* bss = wlanCurrentBss(adapter);
            const uint16_t interval = bss ? bss->beaconInterval : 0;
            // The listen time is rounded up to whole beacon intervals: 250 with an interval of 100
            // gives (250 + 99) / 100 = 3. A zero interval, or no BSS, gives 0 and avoids the
            // division.
            const uint16_t listen =
                interval ? static_cast<uint16_t>((active.listenTime + interval - 1) / interval) : 0;
            if (bss != nullptr)
                wlanReassocRequestStart(adapter, bss->bssid, reassocTimeoutMs, adapter.pOwnSib, listen);
        }
    }
    // A transmit key goes to the node's own slot; any other goes to the slot with its own number.
    const uint16_t keyId = transmit ? node->keySlots[0] : n;
    keyInstall(adapter, *node, 1, n, keyId, wepSuite(r.keyLength));
    return 0;
}

// The counters a fresh WPA key starts from: receive at the given RSC less one
// (all ones when none was given), transmit from zero.
void resetCounters(KEY_ENTRY& entry, const KeyRecord& r)
{
    // rxSeq holds the last accepted value, so starting one below lets the frame that carries the
    // RSC itself through: RSC 5 starts at 4. RSC 0 wraps to all ones, which is keySeqNone, the
    // right value for nothing received.
    const uint64_t start = (r.keyIndex & keyindex::RscValid) ? r.rsc - 1 : keySeqNone;
    std::fill(std::begin(entry.rxSeq), std::end(entry.rxSeq), start);
    std::fill(std::begin(entry.rxMicSeq), std::end(entry.rxMicSeq), start);
    // Starting from zero is sound only because the entry has just been given a new key; doing it
    // under a key in use would repeat IVs.
    entry.txIv = 0;
    entry.txIvHigh = 0;
    std::fill(std::begin(entry.candidatePn), std::end(entry.candidatePn), uint64_t{0});
    std::fill(std::begin(entry.candidateCount), std::end(entry.candidateCount), uint8_t{0});
    std::fill(std::begin(entry.acceptFlag), std::end(entry.acceptFlag), uint8_t{0});
}

bool groupMeansPairwise(const Suite& group) { return suiteOuiIs(group, ouiWpa) && group.type == suite::Group; }

uint32_t negotiatedGroup(const SIB_SECURITY& sec)
{
    // The RSN flag chooses which of the two suite sets is read, and negotiatedPairwise goes by the
    // same flag.
    if (sec.flags.any(NodeSecurity::Rsn))
        return suiteWord(sec.rsnGroup);
    return suiteWord(groupMeansPairwise(sec.wpaGroup) ? sec.wpaPairwise : sec.wpaGroup);
}

uint32_t negotiatedPairwise(const SIB_SECURITY& sec)
{
    return suiteWord(sec.flags.any(NodeSecurity::Rsn) ? sec.rsnPairwise : sec.wpaPairwise);
}

int plumbWpa(WLAN_DEV_INFO& adapter, std::span<uint8_t> record, KeyRecord r)
{
    WLAN_CONFIG& active = adapter.activeConfig;
    if (!zelDrvRadioIsOn(adapter))
        return -1;
    const bool pairwise = (r.keyIndex & keyindex::Pairwise) != 0;
    // A station does not send with a group key, so the bit is dropped. It is also cleared in the
    // caller's record, not just in the local copy r.
    if (!pairwise && (r.keyIndex & keyindex::Transmit)) {
        r.keyIndex &= ~keyindex::Transmit;
        ByteWriter(record.subspan(keyIndexOffset)).le32(r.keyIndex);
    }
    const bool transmit = (r.keyIndex & keyindex::Transmit) != 0;
    const uint32_t low = r.keyIndex & keyindex::IndexMask;
    // A pairwise key must be marked for transmit and carry index 0; a group key may use any
    // default index.
    if (pairwise && !transmit)
        return -1;
    if (pairwise && low != 0)
        return -1;
    if (r.keyLength > wpaKeyMaxLength || r.keyLength < wepKeyMinLength || (r.keyIndex & keyindex::Reserved))
        return -1;
    // bssid is set here because zelKeyPlumb turns the WEP form away before this call.
    if (pairwise && std::equal(r.bssid, r.bssid + dot11::addressLength, broadcast))
        return -1;
    if (low >= keyDefaultKeys)
        return -1;

    // The pairwise key takes slot 4 although its index is 0, so that it does not overwrite group
    // key 0.
    const uint16_t slot = pairwise ? uniqueKeySlot : static_cast<uint16_t>(low);
    // All checks come before this return, so a malformed key fails even while the station is not
    // associated, and a good one reports success without being stored.
    if (!associated(adapter))
        return 0;
    KEY_ENTRY* entry = tableAdd(adapter, slot, r.key);
    if (entry == nullptr)
        return -1;
    // Done before the install below, so the counters are in place when the key reaches the
    // hardware slot.
    resetCounters(*entry, r);

    if (transmit) {
        // Nodes still bound to the old transmit key lose their slots first. If the slot is the
        // same, tableAdd has already removed the old key.
        if (txKeySlot(adapter) != slot)
            if (KEY_ENTRY* previous = keyTableEntry(adapter, txKeySlot(adapter)))
                keyCacheFreeByOwner(adapter, *previous);
        // The two settings differ for a pairwise key: defaultKey gets the key id 0, the slot in
        // use gets 4.
        active.defaultKey = static_cast<uint16_t>(low);
        txKeySlot(adapter) = slot;
    }

    SIB* node = apNode(adapter);
    SIB* own = adapter.pOwnSib;
    if (node != nullptr && own != nullptr) {
        const SIB_SECURITY& sec = own->security;
        // Must be set before keyInstall, which goes by it when it splits the TKIP MIC keys and
        // chooses the slot's address.
        if (pairwise)
            entry->flags |= KeyFlag::Pairwise;
        const BSSDESCR* bss = wlanCurrentBss(adapter);
        if (bss != nullptr && (bss->ccxMark & ccxKnownBss) && (active.ccx5FeatureEnable & 1))
            node->mgtProtection = 1;
        uint32_t kind = negotiatedGroup(sec);
        uint16_t keyId = static_cast<uint16_t>(low);
        if (pairwise) {
            kind = negotiatedPairwise(sec);
            // Binds the node to the new entry before the install, and the node's own slot then
            // replaces the index as the target.
            wlanKeyEnable(adapter, *node, slot);
            keyId = node->keySlots[0];
        }
        if (keyInstall(adapter, *node, 1, slot, keyId, kind) != Status::Done)
            return -1;
        if (pairwise) {
            // The cipher is known only now, after keyInstall has chosen it. The host takes over
            // whatever the device cannot do, encryption and MIC separately.
            const CipherId cipher = entry->cipher;
            node->keys.swEncrypt = devHasCipher(adapter.glue, cipher) ? 0 : 1;
            node->keys.swMic = devCipherHwMicSupported(adapter.glue, cipher) ? 0 : 1;
            if (sec.flags.any(NodeSecurity::Rsn) && !sec.flags.any(NodeSecurity::Cckm)) {
                own->security.pmkidRefreshPending = 1;
                pmkidCandidateRefresh(adapter);
            }
        }
    }
    // Reached for group and pairwise keys alike, but not after a failed install, which returned
    // above.
    ccxKeyPlumbed(adapter);
    return 0;
}

} // namespace

// Slots 0-3 are the default keys and 4 is the unique key; anything higher gives null, which
// callers use as their range check.
KEY_ENTRY* configKeyImage(WLAN_CONFIG& config, uint32_t slot)
{
    KEY_ENTRY* const images[] = {&config.key0, &config.key1, &config.key2, &config.key3, &config.uniqKey};
    return slot < std::size(images) ? images[slot] : nullptr;
}

// Entry point for both record forms, returning 0 or -1. With WPA or WPA2 enabled only the KEY form
// is accepted; otherwise either form is taken as a static WEP key. The record must be writable
// because plumbWpa may change its key index.
int zelKeyPlumb(WLAN_DEV_INFO& adapter, std::span<uint8_t> record, KeyRecordForm form)
{
    assertPassiveLevel(ZEL_HERE);
    const std::optional<KeyRecord> r = readRecord(record, form);
    if (!r)
        return -1;
    const WLAN_CONFIG& active = adapter.activeConfig;
    if (active.wpaEnabled || active.wpa2Enabled) {
        // A WPA key given before association is checked and nothing more, so the
        // Cisco extensions hear only of keys that were installed.
        return form == KeyRecordForm::Wep ? -1 : plumbWpa(adapter, record, *r);
    }
    const int result = plumbStaticWep(adapter, *r);
    // A refused key is not reported to the Cisco extensions; plumbWpa makes this call itself, so
    // the two paths do not report the same key twice.
    if (result == 0)
        ccxKeyPlumbed(adapter);
    return result;
}

} // namespace zel
