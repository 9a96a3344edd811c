// The receive methods of the older family, and those the qn3300 family's table
// shares with it: the descriptor pointer read, the DMA stop, the multicast hash
// clear and the filter read.

#include "common/lmac/hal/qn2200/receive.h"

#include "common/lmac/hal/qn2200/ani.h"
#include "common/lmac/hal/receive.h"
#include "common/lmac/hal/reg_access.h"

namespace zel {

namespace {

namespace r = halrxreg;

// Status word 0 of a legacy descriptor.
constexpr unsigned status0 = 4;
constexpr uint32_t lengthMask = 0xfff;
constexpr uint32_t moreBit = 0x1000;
constexpr unsigned rateShift = 15;
constexpr uint32_t rateMask = 0x1f;
constexpr unsigned rssiShift = 20;
constexpr uint32_t byteMask = 0xff;
constexpr unsigned antennaShift = 28;
constexpr uint32_t antennaMask = 0xf;

// Status word 1.
constexpr unsigned status1 = 5;
constexpr uint32_t done = 0x1;
constexpr uint32_t frameOk = 0x2;
constexpr uint32_t crcError = 0x4;
constexpr uint32_t decryptCrcError = 0x8;
constexpr uint32_t phyError = 0x10;
constexpr uint32_t micError = 0x20;
constexpr uint32_t keyIndexValid = 0x100;
constexpr unsigned keyIndexShift = 9;
constexpr uint32_t keyIndexMask = 0x7f;
constexpr unsigned phyErrorShift = 8;
constexpr unsigned timestampShift = 16;
constexpr uint32_t timestampMask = 0x7fff;

constexpr unsigned control0 = 2;

// A PHY error the noise-immunity code never counts.
constexpr uint8_t phyErrorNotCounted = 5;

void rmw(HalState* hal, uint32_t reg, uint32_t clear, uint32_t set)
{
    zel_reg_write(hal, reg, (zel_reg_read(hal, reg) & ~clear) | set);
}

} // namespace

bool halMulticastFilterBit(HalState* hal, uint32_t index, bool set)
{
    constexpr uint32_t bitsPerRegister = 32;
    if (index >= halMulticastFilterBits)
        return false;
    const uint32_t reg = index < bitsPerRegister ? r::MulticastLow : r::MulticastHigh;
    const uint32_t bit = 1u << (index % bitsPerRegister);
    rmw(hal, reg, set ? 0 : bit, set ? bit : 0);
    return true;
}

uint32_t halRxFilterRead(HalState* hal)
{
    const uint32_t filter = zel_reg_read(hal, r::RxFilter);
    return filter | halFilterBitsOfPhyMask(zel_reg_read(hal, r::PhyErrorMask));
}

uint32_t qn2200GetRxDP(HalState* hal) { return zel_reg_read(hal, r::RxDescPointer); }

uint32_t qn2200StopDmaReceive(HalState* hal)
{
    zel_reg_write(hal, r::Command, r::CommandRxDisable);
    return halPollRegister(hal, r::Command, r::CommandRxDmaRunning, 0);
}

void qn2200StartPcuReceive(HalState* hal)
{
    constexpr uint32_t restoreLevels = 1;
    rmw(hal, r::DiagControl, r::DiagRxDisable, 0);
    qn2200MibCountersOn(hal);
    qn2200AniChannelReset(hal, restoreLevels);
}

void qn2200StopPcuReceive(HalState* hal)
{
    rmw(hal, r::DiagControl, 0, r::DiagRxDisable);
    qn2200MibCountersOff(hal);
}

uint32_t qn2200ClearMulticastFilterIndex(HalState* hal, uint32_t index)
{
    return halMulticastFilterBit(hal, index, false) ? 1 : 0;
}

void qn2200SetRxFilter(HalState* hal, uint32_t filter)
{
    constexpr uint32_t legacyFrameClassBits = 0xff;
    const uint32_t mask = halPhyErrorMaskOf(filter);
    zel_reg_write(hal, r::RxFilter, filter & legacyFrameClassBits);
    zel_reg_write(hal, r::PhyErrorMask, mask);
    rmw(hal, r::RxConfig, r::RxConfigPhyErrors, mask != 0 ? r::RxConfigPhyErrors : 0);
}

// The older family has no receive abort; power-save transitions go on without it.
uint32_t qn2200SetRxAbort(HalState*, uint32_t) { return 1; }

uint32_t qn2200SetupRxDesc(HalState*, HalDesc* desc, uint32_t size, uint32_t flags)
{
    HalRxDescWords& w = halRxWords(desc);
    w.word[control0] = 0;
    w.word[halRxDescControl1] = (size & halRxDescSizeMask) | ((flags & halRxDescIntrRequest) ? halRxDescIntrBit : 0);
    w.word[status0] = 0;
    w.word[status1] = 0;
    return 1;
}

uint32_t qn2200ProcRxDesc(HalState* hal, HalDesc* desc, uint32_t, uint32_t, uint32_t, uint32_t)
{
    const HalRxDescWords& w = halRxWords(desc);
    const uint32_t s1 = w.word[status1];
    if ((s1 & done) == 0)
        return HAL_EINPROGRESS;
    const uint32_t s0 = w.word[status0];
    HalRxStatus& rs = halRxStatusOf(desc);
    rs.dataLength = static_cast<uint16_t>(s0 & lengthMask);
    rs.timestamp = (s1 >> timestampShift) & timestampMask;
    rs.reserved = 0;
    rs.status = 0;
    rs.rssi = static_cast<int8_t>((s0 >> rssiShift) & byteMask);
    rs.keyIndex = (s1 & keyIndexValid) ? static_cast<uint8_t>((s1 >> keyIndexShift) & keyIndexMask) : halrx::KeyIndexNone;
    rs.rate = static_cast<uint8_t>((s0 >> rateShift) & rateMask);
    rs.antenna = static_cast<uint8_t>((s0 >> antennaShift) & antennaMask);
    rs.more = (s0 & moreBit) ? 1 : 0;

    // One error is reported, the first in this order.
    if (s1 & frameOk)
        return HAL_OK;
    if (s1 & crcError) {
        rs.status = halrx::CrcError;
    } else if (s1 & phyError) {
        rs.status = halrx::PhyError;
        rs.phyError = static_cast<uint8_t>((s1 >> phyErrorShift) & byteMask);
        if (!qn2200AniHwPhyCounting(hal) && rs.phyError != phyErrorNotCounted)
            qn2200AniPhyErrEvent(hal, &rs);
    } else if (s1 & decryptCrcError) {
        rs.status = halrx::DecryptError;
    } else if (s1 & micError) {
        rs.status = halrx::MicError;
    }
    return HAL_OK;
}

} // namespace zel
