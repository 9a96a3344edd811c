// The target's receive header and the receive status built from it.

#include "base/byte_reader.h"
#include "common/lmac/device/rx/htc_rx.h"

namespace zel {

namespace {

// Where the fields the host reads sit in the header.
constexpr size_t rxHdrNotRead1 = 3;   // after the chain RSSIs
constexpr size_t rxHdrNotRead2 = 3;   // after the rate code
constexpr size_t rxHdrNotRead3 = 1;

// 40 MHz HT rates are 27/13 of their 20 MHz rate; the short guard interval adds 1/9.
constexpr uint32_t ht40Numerator = 27;
constexpr uint32_t ht40Denominator = 13;
constexpr uint32_t shortGiNumerator = 10;
constexpr uint32_t shortGiDenominator = 9;
constexpr uint8_t phyErrorCodeMask = rxPhyErrorCodes - 1;

// The header's error bits as the HAL's receive status names them; a key miss and
// the unnamed bits have no counterpart there.
struct ErrorMapping {
    uint8_t header;
    uint8_t hal;
};
constexpr ErrorMapping errorMap[] = {
    {htcrx::CrcError, halrx::CrcError},
    {htcrx::PhyError, halrx::PhyError},
    {htcrx::DecryptFailed, halrx::DecryptError},
    {htcrx::MicFailure, halrx::MicError},
};
constexpr ErrorMapping flagMap[] = {
    {htcrx::FlagShortGi, halrx::FlagShortGi},
    {htcrx::Flag40MHz, halrx::Flag40MHz},
};

uint8_t mapBits(uint8_t bits, std::span<const ErrorMapping> map)
{
    uint8_t out = 0;
    for (const ErrorMapping& m : map)
        if (bits & m.header)
            out |= m.hal;
    return out;
}

} // namespace

std::optional<HtcRxHeader> htcRxHeaderParse(std::span<const uint8_t> bytes)
{
    ByteReader r{bytes.first(bytes.size() < htcRxHeaderLength ? bytes.size() : htcRxHeaderLength)};
    HtcRxHeader h{};
    h.tsf = (uint64_t{r.be32()} << 32);
    h.tsf |= r.be32();
    h.length = r.be16();
    h.status = r.u8();
    h.phyError = r.u8();
    h.rssi = r.u8();
    for (int8_t& chain : h.rssiChain)
        chain = static_cast<int8_t>(r.u8());
    r.skip(rxHdrNotRead1);
    h.keyIndex = r.u8();
    h.rateCode = r.u8();
    r.skip(rxHdrNotRead2);
    h.rssiInvalid = r.u8();
    r.skip(rxHdrNotRead3);
    h.flags = r.u8();
    r.skip(rxHdrNotRead3);
    for (uint32_t& word : h.trailer)
        word = r.be32();
    if (!r.ok() || bytes.size() < htcRxHeaderLength)
        return std::nullopt;
    return h;
}

bool htcRxStatusBuild(const HtcRxHeader& header, bool controlFrame, bool monitorMode, RxRate rate,
                      uint8_t& lastRssi, HtcRxCounters& counters, ZelRxStatus& out)
{
    out = {};
    uint8_t status = header.status;
    if (status != 0) {
        ++counters.errors;
        if (status & htcrx::CrcError) {
            ++counters.crcErrors;
            out.flags |= rxflag::CrcError;
        }
        if (status & htcrx::DecryptFailed)
            ++counters.decryptErrors;
        if (status & htcrx::PhyError) {
            ++counters.phyErrors;
            ++counters.phyErrorsByCode[header.phyError & phyErrorCodeMask];
            return false;
        }
        // The record's flag bits say what went wrong by name: a MIC failure goes up
        // as a MIC error, a key miss as a decryption error.
        if (status & htcrx::MicFailure) {
            ++counters.micFailures;
            out.flags |= rxflag::MicError;
        } else if (status & htcrx::KeyMiss) {
            if (controlFrame)
                status &= static_cast<uint8_t>(~htcrx::KeyMiss);  // control frames carry no key
            else
                out.flags |= rxflag::DecryptError;
        }
        if (status & (monitorMode ? htcrx::DropMaskMonitor : htcrx::DropMask))
            return false;
    }

    if (header.rssiInvalid == 0)
        lastRssi = header.rssi;
    const uint8_t rssi = lastRssi;

    out.tsf = header.tsf;
    out.rssi = rssi;
    out.flags |= rxflag::RssiValid;
    out.rateIndex = rate.hwRate;
    out.rateCode = header.rateCode;
    uint32_t kbps = rate.kbps;
    if (header.rateCode & htcrx::HtRate) {
        if (header.flags & htcrx::Flag40MHz) {
            out.flags |= rxflag::Width40;
            kbps = kbps * ht40Numerator / ht40Denominator;
        }
        if (header.flags & htcrx::FlagShortGi) {
            out.flags |= rxflag::ShortGi;
            kbps = kbps * shortGiNumerator / shortGiDenominator;
        }
    }
    out.rateKbps = kbps;
    out.signal = static_cast<uint8_t>(rssi - rxSignalOffset);
    return true;
}

HalRxStatus htcRxPktlogStatus(const HtcRxHeader& header)
{
    HalRxStatus status{};
    status.timestamp = static_cast<uint32_t>(header.tsf);
    status.dataLength = header.length;
    status.status = mapBits(header.status, errorMap);
    if (header.status & htcrx::PhyError)
        status.phyError = header.phyError & phyErrorCodeMask;
    status.rssi = static_cast<int8_t>(header.rssi);
    status.keyIndex = header.keyIndex;
    status.rate = header.rateCode;
    status.flags = mapBits(header.flags, flagMap);
    return status;
}

} // namespace zel
