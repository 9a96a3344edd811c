#pragma once
// What the receive methods of both chip families share: the registers, the split of
// the receive filter word between the frame-class register and the PHY error mask,
// the multicast hash bits, and the view of a receive descriptor's memory.
//
// PASSIVE_LEVEL where they touch registers; the rest are pure.

#include <cstdint>

#include "common/lmac/hal/hal.h"
#include "common/lmac/hal/rx_desc.h"

namespace zel {

namespace halrxreg {
inline constexpr uint32_t Command = 0x0008;
inline constexpr uint32_t CommandRxEnable = 0x4;
inline constexpr uint32_t CommandRxDisable = 0x20;
inline constexpr uint32_t CommandRxDmaRunning = 0x4;  // reads 1 while receive DMA runs
inline constexpr uint32_t RxDescPointer = 0x000c;
inline constexpr uint32_t RxConfig = 0x0034;
inline constexpr uint32_t RxConfigPhyErrors = 0x10;   // some PHY error reporting is on
inline constexpr uint32_t RxFilter = 0x803c;
inline constexpr uint32_t MulticastLow = 0x8040;
inline constexpr uint32_t MulticastHigh = 0x8044;
inline constexpr uint32_t DiagControl = 0x8048;
inline constexpr uint32_t DiagRxDisable = 0x20;
inline constexpr uint32_t DiagRxAbort = 0x2000000;
inline constexpr uint32_t MacObservation = 0x806c;
inline constexpr uint32_t ObservationRxBusy = 0x1f00000;
inline constexpr uint32_t PhyErrorMask = 0x810c;
inline constexpr uint32_t PhyErrOfdmTiming = 0x20000;
inline constexpr uint32_t PhyErrCckTiming = 0x2000000;
inline constexpr uint32_t PhyErrRadar = 0x20;
} // namespace halrxreg

// Receive filter word bits the PHY error mask carries instead of the filter register.
namespace halrxfilter {
inline constexpr uint32_t PhyErrors = 0x100;
inline constexpr uint32_t RadarErrors = 0x2000;
// The low 16 bits but the two that the PHY error mask carries.
inline constexpr uint32_t FrameClassBits = 0xffff & ~(PhyErrors | RadarErrors);
} // namespace halrxfilter

// Bits of halSetupRxDesc's flags.
inline constexpr uint32_t halRxDescIntrRequest = 0x20;
// Descriptor word 3.
inline constexpr uint32_t halRxDescSizeMask = 0xfff;
inline constexpr uint32_t halRxDescIntrBit = 0x2000;
inline constexpr unsigned halRxDescControl1 = 3;

inline constexpr uint32_t halMulticastFilterBits = 64;

constexpr uint32_t halPhyErrorMaskOf(uint32_t filter)
{
    uint32_t mask = 0;
    if (filter & halrxfilter::RadarErrors)
        mask |= halrxreg::PhyErrRadar;
    if (filter & halrxfilter::PhyErrors)
        mask |= halrxreg::PhyErrOfdmTiming | halrxreg::PhyErrCckTiming;
    return mask;
}

constexpr uint32_t halFilterBitsOfPhyMask(uint32_t mask)
{
    uint32_t filter = 0;
    if (mask & halrxreg::PhyErrRadar)
        filter |= halrxfilter::RadarErrors;
    if (mask & (halrxreg::PhyErrOfdmTiming | halrxreg::PhyErrCckTiming))
        filter |= halrxfilter::PhyErrors;
    return filter;
}

// The descriptor memory the device layer hands the descriptor methods: the hardware
// words, then the status record.
inline HalRxDescWords& halRxWords(HalDesc* desc) { return *reinterpret_cast<HalRxDescWords*>(desc); }
inline HalRxStatus& halRxStatusOf(HalDesc* desc)
{
    return *reinterpret_cast<HalRxStatus*>(reinterpret_cast<uint8_t*>(desc) + halRxStatusOffset);
}

// Sets or clears one bit of the 64-bit multicast hash; false (and no register
// access) for an index of 64 or more.
bool halMulticastFilterBit(HalState* hal, uint32_t index, bool set);
// The filter word from the frame-class register and the PHY error mask.
uint32_t halRxFilterRead(HalState* hal);

} // namespace zel
