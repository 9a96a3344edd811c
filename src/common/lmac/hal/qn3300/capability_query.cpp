// The qn3300 capability query and set: the ids this family answers from its own
// state and registers; every other id is the common table's.

#include "common/lmac/hal/helpers.h"
#include "common/lmac/hal/qn3300/mac.h"
#include "common/lmac/hal/qn3300/state.h"
#include "common/lmac/hal/reg_access.h"

namespace zel {

namespace {

constexpr uint32_t yes = HAL_OK;
constexpr uint32_t no = HAL_ENOTSUPP;
constexpr uint32_t unknownSub = HAL_EINVAL;

// Cipher codes capability 1 answers for.
constexpr uint32_t ciphers[] = {0, 1, 2, 4, 5, 127};

constexpr uint32_t splitMicKeys = 1u << 27;   // station-id defaults
constexpr uint32_t staIdBit31 = 1u << 31;
constexpr uint32_t miscBit2 = 0x4;
constexpr uint32_t miscBit3 = 0x8;
constexpr uint32_t capWordBit19 = 1u << 19;
constexpr unsigned capWordBit24 = 24;
constexpr unsigned capWordBit25 = 25;
constexpr uint32_t phyControlA208 = 0xa208;
constexpr uint32_t a208Bit13 = 1u << 13;
constexpr uint32_t staId1 = 0x8004;
constexpr uint32_t staIdBit17 = 1u << 17;
constexpr uint32_t rxFilterControl = 0x8048;
constexpr uint32_t rxControlBits = 0x6;
constexpr uint32_t macVersion12 = 12;
constexpr uint32_t macVersion13 = 13;

bool has(uint32_t value, uint32_t bits) { return (value & bits) != 0; }

// The key-cache feature word of the capability fill and the miscellaneous-mode
// bits set here are one word to the query.
uint32_t miscMode(const qn3300HalState* s) { return s->miscModeBits | s->keyCacheFeatures; }

void setBit(uint32_t& word, uint32_t bit, uint32_t on) { word = on != 0 ? word | bit : word & ~bit; }

} // namespace

uint32_t qn3300GetCapability(HalState* hal, HalCap id, uint32_t subId, uint32_t* value)
{
    const qn3300HalState* s = qn3300(hal);
    const uint32_t mac = hal->familyIdent.macVersion;
    const uint32_t wordA = hal->caps.wordA;
    uint32_t ignored = 0;
    uint32_t& out = value != nullptr ? *value : ignored;
    switch (static_cast<uint32_t>(id)) {
    case 1:
        for (const uint32_t cipher : ciphers)
            if (subId == cipher)
                return yes;
        return no;
    case 2:
        if (subId == 0)
            return yes;
        if (subId == 1)
            return has(s->keyCacheCapWord, splitMicKeys) ? 0 : 1;
        return miscMode(s) & miscBit2;
    case 3:
        return miscMode(s) & miscBit2;
    case 4:
        return halStateWordGet(hal) == 0 ? 1 : 0;
    case 5:
        if (subId == 0)
            return yes;
        if (subId == 1)
            return has(zel_reg_read(hal, phyControlA208), a208Bit13) ? 0 : 1;
        return unknownSub;
    case 16:
        return subId == 1 ? (s->id16Flag == 0 ? 1 : 0) : 0;
    case 17:
    case 22:
        return yes;
    case 19:
        if (subId == 0)
            return yes;
        if (subId == 1) {
            if (has(zel_reg_read(hal, staId1), staIdBit17))
                return 1;
            return has(s->keyCacheCapWord, staIdBit31) ? 0 : 1;
        }
        return unknownSub;
    case 20:
        if (subId == 0)
            return has(wordA, capWordBit19) ? yes : no;
        if (subId == 1)
            return has(miscMode(s), miscBit3) ? 0 : 1;
        return unknownSub;
    case 25:
        if (subId == 3)
            return no;
        break;
    case 43:
        return hal->ident.macVersion == macVersion12 || hal->ident.macVersion == macVersion13 ? no : yes;
    case 52:
        return mac == qnmac::V40 ? yes : no;
    case 53:
        return s->rifsState == 1 ? yes : no;
    case 54:
        return mac == qnmac::V40 || mac == qnmac::V14 ? yes : no;
    case 56:
        out = s->antennaBytes[0];
        return yes;
    case 57:
        out = s->antennaBytes[1];
        return yes;
    case 58:
        out = (wordA >> capWordBit24) & 1;
        return yes;
    case 59:
        out = (wordA >> capWordBit25) & 1;
        return yes;
    case 61:
        return mac == qnmac::V80 && hal->familyIdent.macRevision >= 1 ? yes : no;
    default:
        break;
    }
    return halCapabilityGet(hal, id, subId, value != nullptr ? value : &ignored);
}

uint32_t qn3300SetCapability(HalState* hal, HalCap id, uint32_t subId, uint32_t value, uint32_t* status)
{
    qn3300HalState* s = qn3300(hal);
    switch (static_cast<uint32_t>(id)) {
    case 2:
        setBit(s->keyCacheCapWord, splitMicKeys, value);
        return 1;
    case 5: {
        const uint32_t v = zel_reg_read(hal, phyControlA208);
        zel_reg_write(hal, phyControlA208, value != 0 ? v | a208Bit13 : v & ~a208Bit13);
        return 1;
    }
    case 11:
        s->rxControlBits = value & rxControlBits;
        zel_reg_write(hal, rxFilterControl, s->rxControlBits);
        return 1;
    case 16:
        s->id16Flag = value != 0 ? 1 : 0;
        return 1;
    case 19:
        setBit(s->keyCacheCapWord, staIdBit31, value);
        return 1;
    case 20:
        if (has(hal->caps.wordA, capWordBit19)) {
            setBit(s->miscModeBits, miscBit3, value);
            return 1;
        }
        break;
    default:
        break;
    }
    uint32_t ignored = 0;
    return halCapabilitySet(hal, id, subId, value, status != nullptr ? status : &ignored) ? 1 : 0;
}

} // namespace zel
