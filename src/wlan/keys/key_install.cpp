// Installing keys for the suites the security negotiation chose.

#include <cstring>

#include "base/rules.h"
#include "common/lmac/device/glue/glue.h"
#include "security/cipher/ccmp.h"
#include "security/cipher/ckip.h"
#include "wlan/data/crypto.h"
#include "wlan/elements/info_element.h"
#include "wlan/keys/key_internal.h"
#include "wlan/keys/key_table.h"
#include "wlan/mlme/mlme.h"
#include "wlan/scan/bss_descr.h"

namespace zel {

namespace {

// Turns a raw table entry into a working key: picks the cipher from the negotiated suite, prepares
// that cipher's context and MIC keys, then hands the entry to the hardware key cache. keyInstall
// does this for one entry, and keyInstallForBss calls it for the default keys and then for the
// transmit key of a node. Key bytes rest masked in the table and are unmasked only around the
// cipher's setup, under the table lock. The lock is dropped before the cache is programmed,
// because wlanKeyCacheSet takes it again.
constexpr uint32_t suiteTypeShift = 24;
constexpr uint32_t suiteTypeLimit = 0x100;
constexpr uint8_t makerGroupUsesPairwise = 255;
constexpr uint16_t tkipKeyBits = 128;
constexpr uint32_t bitsPerByte = 8;
constexpr uint32_t bssTypeIndependent = 2;

// Callers pass either a bare type or a whole suite word with the type in its top byte: 4 gives 4,
// and 0x04AC0F00 also gives 4.
uint8_t suiteType(uint32_t suite)
{
    return static_cast<uint8_t>(suite < suiteTypeLimit ? suite : suite >> suiteTypeShift);
}

bool wpaFormOui(const Suite& s) { return suiteOuiIs(s, makerOui) || suiteOuiIs(s, ouiWpa) || suiteOuiIs(s, ouiCisco); }
bool rsnFormOui(const Suite& s) { return suiteOuiIs(s, ouiRsn) || suiteOuiIs(s, ouiCisco); }
// A WPA-form group record that stands for "use the pairwise suite".
bool groupMeansPairwise(const Suite& group)
{
    return suiteIs(group, makerOui, makerGroupUsesPairwise) || suiteIs(group, ouiWpa, suite::Group);
}

// Runs `work` on the entry's key bytes with the mask removed, and masks them again.
template <typename Work>
void unmasked(KEY_TABLE& table, uint8_t* bytes, uint32_t length, Work work)
{
    // Exclusive-or undoes itself, so the same call unmasks and masks: with mask 0xA5, a stored
    // 0xB5 becomes 0x10 and then 0xB5 again. Both calls need the same length.
    keyMaskBytes(bytes, bytes, table.mask, length);
    work();
    keyMaskBytes(bytes, bytes, table.mask, length);
}

Status installCcmp(KEY_TABLE& table, KEY_ENTRY& entry)
{
    entry.cipher = CipherId::AesCcmp;
    // The clear copy goes into aesKey while entry.key stays masked throughout. ccmpKeyInit needs
    // the clear bytes, and the copy is masked again before the result is returned, so a failed
    // init does not leave it in the clear.
    keyMaskBytes(entry.key, entry.aesKey, table.mask, keyMaterialLength);
    entry.aesKeyLength = entry.keyLength;
    const Status result = ccmpKeyInit(entry);
    keyMaskBytes(entry.aesKey, entry.aesKey, table.mask, keyMaterialLength);
    return result;
}

void installCkip(KEY_TABLE& table, KEY_ENTRY& entry, Flags<NodeSecurity> own)
{
    unmasked(table, entry.key, keyMaterialLength, [&] {
        // Cipher and CMIC flag are set before ckipSetKey, which gets nothing but the entry to work
        // from. With CMIC negotiated but not CKIP, the entry counts as WEP and still carries a
        // CKIP context.
        entry.cipher = own.any(NodeSecurity::Ckip) ? CipherId::Ckip : CipherId::Wep;
        if (own.any(NodeSecurity::Cmic))
            entry.flags |= KeyFlag::Cmic;
        ckipSetKey(entry);
    });
}

// The delivered MIC bytes m0-m15 become the two Michael keys; which one receives
// depends on who is the authenticator.
void installTkip(KEY_TABLE& table, KEY_ENTRY& entry, bool accessPoint)
{
    // A 256-bit delivery is 32 bytes: 16 go to the key and the other 16 are the MIC bytes in
    // micKey, also masked until here. A 128-bit one has no MIC part, and the second unmasking is
    // skipped.
    const uint32_t bytes = entry.keyLength / bitsPerByte;
    const uint32_t keyBytes = bytes < keyMaterialLength ? bytes : keyMaterialLength;
    keyMaskBytes(entry.key, entry.key, table.mask, keyBytes);
    if (bytes > keyBytes)
        keyMaskBytes(entry.micKey, entry.micKey, table.mask, bytes - keyBytes);

    entry.cipher = CipherId::Tkip;
    const uint8_t* first = &entry.micKey[0];
    const uint8_t* second = &entry.micKey[keyMicKeyLength];
    std::memset(entry.txMicKey, 0, sizeof entry.txMicKey);
    std::memset(entry.rxMicKey, 0, sizeof entry.rxMicKey);
    if (entry.flags & KeyFlag::Pairwise) {
        // An access point sends with m0-m7 and receives with m8-m15; a station does the reverse.
        // The Pairwise flag must therefore be set before the install.
        std::memcpy(accessPoint ? entry.txMicKey : entry.rxMicKey, first, keyMicKeyLength);
        std::memcpy(accessPoint ? entry.rxMicKey : entry.txMicKey, second, keyMicKeyLength);
    } else {
        // Group frames flow only from the access point, so one direction gets a key and the other
        // keeps the zeros written above.
        std::memcpy(accessPoint ? entry.txMicKey : entry.rxMicKey, first, keyMicKeyLength);
    }
    std::memset(entry.micKey, 0, sizeof entry.micKey);
    // From here the length covers the cipher key alone, 128 bits, no longer the 256 that included
    // the MIC bytes.
    entry.keyLength = tkipKeyBits;
    keyCipherStateReset(entry);
    keyMaskBytes(entry.key, entry.key, table.mask, keyMaterialLength);
}

// The current BSS decides; the configured type counts only while there is none.
bool independentBss(WLAN_DEV_INFO& adapter)
{
    const BSSDESCR* bss = wlanCurrentBss(adapter);
    return bss ? wlanBssType(*bss) == BssType::Independent : adapter.activeConfig.bssType == bssTypeIndependent;
}

} // namespace

Status keyInstall(WLAN_DEV_INFO& adapter, SIB& node, uint32_t, uint16_t index, uint16_t slot, uint32_t suite)
{
    assertPassiveLevel(ZEL_HERE);
    KEY_TABLE& table = adapter.keyTable;
    KEY_ENTRY* entry = keyTableEntry(adapter, index);
    // An empty or missing entry is refused before anything is changed.
    if (!entry || keyEntryIsEmpty(*entry))
        return Status::Failed;
    {
        const UsbLockGuard guard{table.lock, ZEL_HERE};
        // The station's own node decides on CKIP and CMIC, not the peer passed in.
        const Flags<NodeSecurity> own = adapter.pOwnSib ? adapter.pOwnSib->security.flags : Flags<NodeSecurity>{};
        const uint8_t type = suiteType(suite);
        // A context is kept only for the cipher that made it (a re-keyed CKIP entry
        // keeps its outgoing MMH key that way); any other cipher builds its own.
        const bool ckip = type != suite::Ccmp && own.any(NodeSecurity::Ckip | NodeSecurity::Cmic);
        // Software TKIP counts as TKIP here, because keyCacheSlotSet may have switched the entry
        // to it after an earlier install.
        const bool tkip = entry->cipher == CipherId::Tkip || entry->cipher == CipherId::TkipSoftware;
        const bool keep = ckip                     ? keyHoldsCkipContext(*entry)
                          : type == suite::Ccmp ? entry->cipher == CipherId::AesCcmp
                          : type == suite::Tkip ? tkip
                                                : false;
        // Must run while entry->cipher still names the old cipher, since keyCipherContextFree
        // chooses the free routine by it.
        if (!keep)
            keyCipherContextFree(*entry);
        // Cleared on every install, so that the flag follows the current negotiation; installCkip
        // sets it again when CMIC is in use.
        entry->flags &= static_cast<uint16_t>(~KeyFlag::Cmic);
        if (type == suite::Ccmp) {
            if (!succeeded(installCcmp(table, *entry)))
                return Status::Failed;
        } else if (ckip) {
            installCkip(table, *entry, own);
        } else if (type == suite::Tkip) {
            installTkip(table, *entry, keyOwnNodeIsAccessPoint(adapter));
        } else {
            entry->cipher = CipherId::Wep;
        }
        if (index == keyTxSlot(adapter))
            table.defaultCipher = entry->cipher;
    }

    const uint8_t* mac = (entry->flags & KeyFlag::Pairwise) ? node.mac : nullptr;
    const uint16_t granted = wlanKeyCacheSet(adapter, slot, &node, mac, entry);
    // A node takes over a slot only when the caller let the device choose. An install into a fixed
    // slot, such as a default key's, does not become the node's own slot.
    if (node.keySlots[0] == keySlotNone && slot == keySlotAny)
        node.keySlots[0] = granted;
    if (node.flags.any(NodeFlag::Associated))
        wlanNodeNewAssoc(adapter, node, 1);
    return Status::Done;
}

int keyInstallForBss(WLAN_DEV_INFO& adapter, SIB& node, uint32_t mode)
{
    assertPassiveLevel(ZEL_HERE);
    const SIB_SECURITY& sec = node.security;
    uint32_t group = suite::None;
    // The WPA-form group wins when both forms are filled in. A marker in its place, such as the
    // maker's type 255, stands for the pairwise suite.
    if (wpaFormOui(sec.wpaGroup))
        group = suiteWord(groupMeansPairwise(sec.wpaGroup) ? sec.wpaPairwise : sec.wpaGroup);
    else if (rsnFormOui(sec.rsnGroup))
        group = sec.rsnGroup.type;

    // Each default key goes to the hardware slot with its own number, all under the group suite.
    for (uint16_t i = 0; i < keyDefaultKeys; ++i) {
        const KEY_ENTRY* entry = keyTableEntry(adapter, i);
        if (entry && !keyEntryIsEmpty(*entry))
            keyInstall(adapter, node, 0, i, i, group);
    }

    const uint16_t txSlot = keyTxSlot(adapter);
    const KEY_ENTRY* txEntry = keyTableEntry(adapter, txSlot);
    // In an independent BSS the default keys are all that is installed; there is no access point
    // to hold a separate transmit key for.
    if (independentBss(adapter) || !txEntry || keyEntryIsEmpty(*txEntry))
        return 0;

    uint32_t pairwise = suite::None;
    if (wpaFormOui(sec.wpaGroup) && wpaFormOui(sec.wpaPairwise)) {
        const bool pairwiseWanted =
            mode == 1 || txSlot >= keyDefaultKeys || suiteIs(sec.wpaGroup, makerOui, makerGroupUsesPairwise);
        pairwise = suiteWord(pairwiseWanted || groupMeansPairwise(sec.wpaGroup) ? sec.wpaPairwise : sec.wpaGroup);
    }
    // When the transmit key is a default key, this is its second install: the loop gave it the
    // group suite, and now it goes to the node's own slot under the suite chosen for the node.
    keyInstall(adapter, node, 0, txSlot, node.keySlots[0], pairwise);
    // Read after the install, which sets the cipher and may fall back to software TKIP.
    const CipherId cipher = txEntry->cipher;
    node.keys.swEncrypt = devHasCipher(adapter.glue, cipher) ? 0 : 1;
    node.keys.swMic = devCipherHwMicSupported(adapter.glue, cipher) ? 0 : 1;
    return 0;
}

} // namespace zel
