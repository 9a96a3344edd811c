#pragma once
// What the system tests share: a host that brings whole adapters up through
// NDIS, the OIDs a protocol asks with their values as NDIS defines them, and the
// checks that a run left nothing behind.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "sim/adapter/adapter.h"
#include "sim/adapter/eeprom_builder.h"
#include "sim/host/host.h"
#include "sim/kernel/bench_fixture.h"
#include "sim/kernel/usb_function.h"

// The same suites run on the driver linked from its sources and on the loaded
// zel.sys (ZEL_LOADED_IMAGE); only the former lets a test read the driver's own
// state, so what reads it stays out of the image's run.
#ifndef ZEL_LOADED_IMAGE
#define ZEL_LOADED_IMAGE 0
#endif
#if !ZEL_LOADED_IMAGE
#include "ndis/miniport.h"
#endif

extern "C" NTSTATUS NTAPI DriverEntry(PDRIVER_OBJECT driverObject, PUNICODE_STRING registryPath);

namespace systest {

using zelsim::Host;

namespace oid {
constexpr NDIS_OID supportedList = 0x00010101;
constexpr NDIS_OID linkSpeed = 0x00010107;
constexpr NDIS_OID mediaConnectStatus = 0x00010114;
constexpr NDIS_OID permanentAddress = 0x01010101;
constexpr NDIS_OID pnpSetPower = 0xFD010101;
} // namespace oid

constexpr uint32_t mediaDisconnected = 1;
constexpr uint32_t deviceD0 = 1;
constexpr uint32_t deviceD3 = 4;
constexpr size_t supportedOids = 224;
// Link speeds are in units of 100 bit/s; the first answer is at most 54 Mbit/s.
constexpr uint32_t firstLinkSpeedMax = 540'000;
constexpr uint32_t terminatorWord = 0xFFFFFFFF;

// Error-log locations the start-up writes, by the step that failed.
constexpr ULONG startupLocations[] = {0, 1, 5, 10, 15, 20, 25, 30, 35, 36, 40, 45, 54, 55};

inline std::vector<uint8_t> le32(uint32_t value)
{
    return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16),
            static_cast<uint8_t>(value >> 24)};
}

inline uint32_t le32At(const std::vector<uint8_t>& data, size_t offset = 0)
{
    uint32_t v = 0;
    for (size_t i = 0; i < 4 && offset + i < data.size(); ++i)
        v |= uint32_t{data[offset + i]} << (8 * i);
    return v;
}

// A board with its own address, so that two adapters can be told apart.
inline std::array<uint8_t, 6> boardAddress(unsigned deviceIndex)
{
    return {0x00, 0x03, 0x7f, 0x12, 0x34, static_cast<uint8_t>(0x50 + deviceIndex)};
}

// The boards the suites of the start-up, the halt, the channel change, the fault
// walks and surprise removal run on, one instance each.
inline constexpr zelsim::Board boards[] = {zelsim::Board::Qn3300, zelsim::Board::Older};
// The board installBoard makes an adapter; a suite on both boards sets it for the
// length of a test with OnBoard.
inline zelsim::Board boardUnderTest = zelsim::Board::Qn3300;

class OnBoard {
public:
    explicit OnBoard(zelsim::Board board) : saved_(boardUnderTest) { boardUnderTest = board; }
    ~OnBoard() { boardUnderTest = saved_; }
    OnBoard(const OnBoard&) = delete;
    OnBoard& operator=(const OnBoard&) = delete;

private:
    zelsim::Board saved_;
};

inline std::string boardTestName(const ::testing::TestParamInfo<zelsim::Board>& info)
{
    return zelsim::boardName(info.param);
}

inline void installBoard(unsigned deviceIndex)
{
    zelsim::adapter(deviceIndex).presentBoard(boardUnderTest, boardAddress(deviceIndex));
}

// A minimal Ethernet frame from the station's address.
inline std::vector<uint8_t> ethernetFrame(unsigned deviceIndex, uint8_t tag)
{
    std::vector<uint8_t> frame(60, tag);
    const std::array<uint8_t, 6> broadcast{0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
    std::memcpy(frame.data(), broadcast.data(), 6);
    const auto own = boardAddress(deviceIndex);
    std::memcpy(frame.data() + 6, own.data(), 6);
    frame[12] = 0x08; // IPv4
    frame[13] = 0x00;
    return frame;
}

inline bool lastCommandTransferIsTerminator(unsigned deviceIndex)
{
    const auto& transfers = zelsim::adapter(deviceIndex).transfers(zelsim::Pipe::CommandOut);
    return !transfers.empty() && transfers.back() == le32(terminatorWord);
}

// Ends a run inside a test that walks many: lets everything settle, looks for
// leaks and reports each finding as a failure. True when there was none.
inline bool runLeftNothing(const std::string& what)
{
    zelsim::runUntilIdle();
    zelsim::checkLeaks();
    bool clean = true;
    for (const auto& finding : zelsim::findings()) {
        ADD_FAILURE() << what << ": " << finding.check << ": " << finding.detail;
        clean = false;
    }
    zelsim::clearFindings();
    return clean;
}

// After a run no adapter is left counted, and the next run starts from none.
// The loaded image keeps its count where the bench cannot read it: there the
// leak checks and the next run's start-up judge the same end.
inline void expectNoAdapterCounted(const std::string& what)
{
#if !ZEL_LOADED_IMAGE
    EXPECT_EQ(zel::adapterCount, 0u) << what;
    zel::adapterCount = 0;
#else
    (void)what;
#endif
}

// The share of a long walk one test takes: walks are dealt out to `shards`
// parameterised tests, shard p taking items p, p + shards, ... A long run can
// deal them out to any number of processes instead: ZELSIM_SLICE=k/n gives
// shard 0 the items k, k + n, ... and the other shards none.
struct Slice {
    unsigned index = 0;
    unsigned count = 1;
    bool empty = false;
};

inline Slice sliceFor(unsigned shard, unsigned shards)
{
    if (const char* text = std::getenv("ZELSIM_SLICE")) {
        unsigned index = 0;
        unsigned count = 0;
        if (std::sscanf(text, "%u/%u", &index, &count) == 2 && count > 0 && index < count)
            return Slice{index, count, shard != 0};
        ADD_FAILURE() << "ZELSIM_SLICE=" << text << " is not k/n";
    }
    return Slice{shard, shards, false};
}

class SystemTest : public zelsim::BenchTest {
protected:
    Host host{DriverEntry};

    // Brings the adapter on bench device `deviceIndex` up; the driver is entered
    // on first use.
    Host::Adapter& bringUp(unsigned deviceIndex = 0)
    {
        if (!entered_) {
            EXPECT_EQ(host.driverEntry(), STATUS_SUCCESS);
            entered_ = true;
        }
        installBoard(deviceIndex);
        return host.initialize({NdisMedium802_3}, deviceIndex);
    }

    uint32_t queryU32(Host::Adapter& adapter, NDIS_OID id)
    {
        const auto r = host.query(adapter, id, 4);
        EXPECT_EQ(r.status, NDIS_STATUS_SUCCESS) << std::hex << id;
        return le32At(r.data);
    }

    std::vector<uint8_t> permanentAddress(Host::Adapter& adapter)
    {
        auto r = host.query(adapter, oid::permanentAddress, 6);
        EXPECT_EQ(r.status, NDIS_STATUS_SUCCESS);
        r.data.resize(r.bytesDone);
        return r.data;
    }

    NDIS_STATUS setPower(Host::Adapter& adapter, uint32_t state)
    {
        return host.set(adapter, oid::pnpSetPower, le32(state)).status;
    }

private:
    bool entered_ = false;
};

} // namespace systest
