// Security negotiation: the configured security against the current BSS's RSN and
// WPA elements.

#include "wlan/keys/negotiation.h"

#include <optional>

#include "ndis/adapter.h"
#include "security/ccx/ccx.h"
#include "wlan/node/sib.h"
#include "wlan/scan/bss_descr.h"

namespace zel {

namespace {

constexpr uint32_t ccxMaskRsnElement = 2;
constexpr uint8_t rsnGroupTypeMax = 5;  // without the "E = 6" choice
constexpr uint8_t ciscoCkip = 0;
constexpr uint8_t ciscoCkipCmic = 1;
constexpr uint8_t ciscoCmic = 2;
constexpr uint8_t descriptorFlagOn = 1;

bool oneOf(uint32_t value, std::initializer_list<uint32_t> values)
{
    for (const uint32_t v : values)
        if (value == v)
            return true;
    return false;
}

struct Choice {
    WLAN_DEV_INFO& adapter;
    WLAN_CONFIG& config;
    SIB_SECURITY& sec;
    uint32_t e;  // EncryptionAlg
    bool cckm;
};

std::optional<Suite> rsnPairwise(const Choice& c, const SUITE_LIST& list)
{
    std::optional<Suite> chosen;
    for (uint16_t i = 0; i < list.count; ++i) {
        const uint8_t type = list.suites[i].type;
        if (type != suite::Tkip && type != suite::Ccmp)
            return std::nullopt;
        if (c.e == encryption::Auto) {
            if (type == suite::Ccmp)
                return makeSuite(ouiRsn, type);
            if (!chosen)
                chosen = makeSuite(ouiRsn, type);
        } else if ((type == suite::Tkip && c.e == encryption::Tkip) || (type == suite::Ccmp && c.e == encryption::Aes)) {
            return makeSuite(ouiRsn, type);
        }
    }
    return chosen;
}

bool rsnGroupTaken(uint32_t e, uint8_t type)
{
    if (e == encryption::Auto)
        return type != 0;
    switch (type) {
    case suite::Wep40:
    case suite::Wep104:
        return oneOf(e, {encryption::Tkip, encryption::Aes, encryption::Wep});
    case suite::Tkip:
        return oneOf(e, {encryption::Tkip, encryption::Aes});
    case suite::Ccmp:
        return e == encryption::Aes;
    default:
        return false;
    }
}

std::optional<Suite> rsnAkm(const Choice& c, const SUITE_LIST& list)
{
    const uint32_t auth = c.config.authType;
    for (uint16_t i = 0; i < list.count; ++i) {
        const Suite& s = list.suites[i];
        if (suiteIs(s, ouiRsn, suite::AkmIeee8021x) && oneOf(auth, {authtype::Wpa2, authtype::AnyEap, authtype::Auto})) {
            if (list.count > 1 && c.cckm)
                continue;  // CCKM is asked for and may follow
            return s;
        }
        if (suiteIs(s, ouiRsn, suite::AkmPsk) && oneOf(auth, {authtype::Wpa2Psk, authtype::AnyPsk, authtype::Auto}))
            return s;
        if (suiteIs(s, ouiCisco, suite::AkmCckm) && oneOf(auth, {authtype::Wpa2, authtype::AnyEap, authtype::Auto}) &&
            c.cckm)
            return s;
    }
    return std::nullopt;
}

Status negotiateRsn(const Choice& c, const BSSDESCR& bss)
{
    Suite group{};
    SUITE_LIST pairwise{};
    SUITE_LIST akm{};
    PMKID_LIST pmkids{};
    uint16_t caps = 0;
    const uint32_t findings = rsnIeParse(bss.rsn, group, pairwise, akm, pmkids, caps);
    if (findings != 0) {
        ccxAssocIeIndicateMask(c.adapter, ccxMaskRsnElement, findings);
        return Status::Failed;
    }

    const std::optional<Suite> chosen = rsnPairwise(c, pairwise);
    if (!chosen)
        return Status::Failed;
    c.sec.rsnPairwise = *chosen;
    c.sec.rsnPairwiseCount = 1;

    if (c.e != encryption::Auto && (group.type < 1 || group.type > rsnGroupTypeMax))
        return Status::Failed;
    if (!rsnGroupTaken(c.e, group.type))
        return Status::Failed;
    c.sec.rsnGroup = group;

    if (const std::optional<Suite> a = rsnAkm(c, akm)) {
        c.sec.rsnAkm = *a;
        c.sec.rsnAkmCount = 1;
    }
    if (c.config.authType == authtype::AnyPsk)
        c.config.authType = authtype::Wpa2Psk;
    c.adapter.config.authTypeUseOnly = 0;
    if (!suiteOuiIs(c.sec.rsnAkm, ouiRsn) && !suiteOuiIs(c.sec.rsnAkm, ouiCisco))
        return Status::Failed;
    if (suiteIs(c.sec.rsnAkm, ouiCisco, suite::AkmCckm))
        c.sec.flags.set(NodeSecurity::Cckm);
    c.sec.rsnCapabilities = caps;
    c.sec.flags.set(NodeSecurity::Rsn);
    return Status::Done;
}

bool wpaCisco(const Suite& s) { return suiteOuiIs(s, ouiCisco) && s.type <= ciscoCmic; }
bool wpaWep(const Suite& s) { return suiteIs(s, ouiWpa, suite::Wep40) || suiteIs(s, ouiWpa, suite::Wep104); }

std::optional<Suite> wpaPairwise(uint32_t e, const SUITE_LIST& list)
{
    std::optional<Suite> chosen;
    const auto chosenIs = [&](uint8_t type) { return chosen && suiteIs(*chosen, ouiWpa, type); };
    for (uint16_t i = 0; i < list.count; ++i) {
        const Suite& s = list.suites[i];
        const bool tkip = suiteIs(s, ouiWpa, suite::Tkip);
        const bool ccmp = suiteIs(s, ouiWpa, suite::Ccmp);
        if (e == encryption::Auto) {
            if (ccmp)
                chosen = s;
            else if (tkip && !chosenIs(suite::Ccmp))
                chosen = s;
            else if ((wpaCisco(s) || wpaWep(s)) && !chosenIs(suite::Ccmp) && !chosenIs(suite::Tkip))
                chosen = s;
            continue;
        }
        const bool cisco01 = suiteOuiIs(s, ouiCisco) && (s.type == ciscoCkip || s.type == ciscoCkipCmic);
        if ((tkip && e == encryption::Tkip) || (ccmp && e == encryption::Aes) ||
            (cisco01 && oneOf(e, {encryption::Wep, encryption::Ckip, encryption::CmicWep})) ||
            (wpaWep(s) && e == encryption::Wep))
            return s;
    }
    return chosen;
}

std::optional<Suite> wpaAkm(const Choice& c, const SUITE_LIST& list)
{
    const uint32_t auth = c.config.authType;
    Suite target{};
    if (oneOf(auth, {authtype::Wpa, authtype::AnyEap}))
        target = makeSuite(ouiWpa, suite::AkmIeee8021x);
    else if (oneOf(auth, {authtype::WpaPsk, authtype::Wpa2Psk, authtype::AnyPsk}))
        target = makeSuite(ouiWpa, suite::AkmPsk);
    else
        return std::nullopt;
    // An authentication type WPA cannot serve leaves the forced type alone.
    c.adapter.config.authTypeUseOnly = 0;
    c.sec.flags.clear(NodeSecurity::Cckm);
    const bool eap = target.type == suite::AkmIeee8021x;
    for (uint16_t i = 0; i < list.count; ++i) {
        const Suite& s = list.suites[i];
        if (suiteIs(s, ouiCisco, suite::AkmCckm) && c.cckm && eap) {
            c.sec.flags.set(NodeSecurity::Cckm);
            return s;
        }
        if (suiteIs(s, target.oui, target.type) && (list.count == 1 || !c.cckm))
            return s;
    }
    return std::nullopt;
}

Status negotiateWpa(const Choice& c, const BSSDESCR& bss)
{
    SUITE_LIST pairwise{};
    SUITE_LIST akm{};
    Suite group{};
    uint16_t caps = 0;
    if (wpaIeParse(bss.wpa, pairwise, group, akm, caps) != 0)
        return Status::Failed;

    const std::optional<Suite> chosen = wpaPairwise(c.e, pairwise);
    if (!chosen)
        return Status::Failed;
    c.sec.wpaPairwise = *chosen;
    // The Cisco suites name CKIP (type 0), CKIP with CMIC (1) and CMIC alone (2).
    if (suiteOuiIs(*chosen, ouiCisco) && (chosen->type == ciscoCkip || chosen->type == ciscoCkipCmic))
        c.sec.flags.set(NodeSecurity::Ckip);
    if (suiteOuiIs(*chosen, ouiCisco) && (chosen->type == ciscoCkipCmic || chosen->type == ciscoCmic))
        c.sec.flags.set(NodeSecurity::Cmic);

    const bool groupKnown = wpaCisco(group) || wpaWep(group) || suiteIs(group, ouiWpa, suite::Tkip) ||
                            suiteIs(group, ouiWpa, suite::Ccmp);
    if (!groupKnown)
        return Status::Failed;
    c.sec.wpaGroup = group;

    const std::optional<Suite> a = wpaAkm(c, akm);
    if (!a)
        return Status::Failed;
    c.sec.wpaAkm = *a;
    c.sec.wpaCapabilities = 0;
    c.sec.flags.set(NodeSecurity::Wpa);
    return Status::Done;
}

} // namespace

void keyAuthTypeFlagsSet(WLAN_CONFIG& config, uint32_t authType)
{
    struct Fallback {
        uint8_t open, shared, openFirst;
    };
    Fallback f{};
    if (authType == authtype::Shared)
        f = {0, 1, 0};
    else if (authType == authtype::Auto)
        f = {1, 1, 0};
    else if (authType == authtype::Open || (authType >= authtype::Wpa && authType <= authtype::AnyPsk))
        f = {1, 0, 1};
    else
        return;
    config.authOpen = f.open;
    config.authShared = f.shared;
    config.authOpenFirst = f.openFirst;
}

Status wlanSecurityNegotiate(WLAN_DEV_INFO& adapter)
{
    SIB* own = adapter.pOwnSib;
    if (!own)
        return Status::Failed;
    WLAN_CONFIG& config = adapter.activeConfig;
    SIB_SECURITY& sec = own->security;
    const uint8_t refreshPending = sec.pmkidRefreshPending;
    sec = {};
    sec.pmkidRefreshPending = refreshPending;
    adapter.keyTable.defaultCipher = CipherId::Wep;

    const bool wpa = config.wpaEnabled != 0;
    const bool wpa2 = config.wpa2Enabled != 0;
    const bool mixed = wpa && wpa2;
    const bool rsnOnly = wpa2 && !wpa;
    const bool wpaOnly = wpa && !wpa2;
    if ((wpa || wpa2) && config.EncryptionAlg == encryption::None)
        return Status::Failed;

    const BSSDESCR* bss = wlanCurrentBss(adapter);
    if (!bss)
        bss = adapter.pOwnBss;
    const bool rsnUsable = bss && rsnIeUsable(bss->rsn);
    const bool wpaUsable = bss && wpaIeUsable(bss->wpa);
    if (rsnOnly && !rsnUsable)
        return Status::Failed;
    if (wpaOnly && !wpaUsable)
        return Status::Failed;
    const bool useRsn = rsnUsable && (mixed || rsnOnly);
    const bool useWpa = !useRsn && wpaUsable && (mixed || wpaOnly);

    const Choice choice{adapter, config, sec, config.EncryptionAlg, adapter.cckmRequested != 0};
    if (useRsn) {
        if (negotiateRsn(choice, *bss) != Status::Done)
            return Status::Failed;
    } else if (useWpa) {
        if (negotiateWpa(choice, *bss) != Status::Done)
            return Status::Failed;
    } else if (config.privacyInvoked && bss) {
        if (bss->ckipFlags[0] == descriptorFlagOn)
            sec.flags.set(NodeSecurity::Ckip);
        if (bss->ckipFlags[1] == descriptorFlagOn)
            sec.flags.set(NodeSecurity::Cmic);
    }

    const uint32_t useOnly = adapter.config.authTypeUseOnly;
    keyAuthTypeFlagsSet(config, useOnly != 0 ? useOnly : config.authType);
    return Status::Done;
}

} // namespace zel
