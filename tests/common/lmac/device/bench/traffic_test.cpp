// Frames and events between the station and the target through the device: the
// services and the target records at start, transmitted frames behind their
// target headers on the endpoints of their access categories and back up through
// the transmit-complete upcall, received frames up through the receive upcall
// with their status and the filter of the mode, and the target's events.
// The target's side is read with the bench adapter's own view of the bytes.

#include <gtest/gtest.h>

#include <cstring>

#include "common/lmac/device/glue/htc_client.h"
#include "common/lmac/device/glue/tx_submit.h"
#include "common/lmac/device/rx/htc_rx.h"
#include "common/lmac/device/tx/tx_control.h"
#include "common/lmac/htc/osl/winxp/nbuf/osl_nbuf.h"
#include "ndis/adapter.h"
#include "tests/common/lmac/device/bench/device_bench.h"

namespace zel {
namespace {

using test::DeviceBench;

constexpr uint16_t serviceBeacon = 0x101;
constexpr uint16_t serviceManagement = 0x104;
constexpr uint16_t serviceVoice = 0x105;
constexpr uint16_t serviceVideo = 0x106;
constexpr uint16_t serviceBestEffort = 0x107;
constexpr uint16_t serviceBackground = 0x108;

// A QoS data frame to a unicast address, `length` bytes in all.
std::vector<uint8_t> qosData(size_t length, uint8_t seed)
{
    std::vector<uint8_t> frame(length);
    for (size_t i = 0; i < length; ++i)
        frame[i] = static_cast<uint8_t>(seed + 3 * i);
    frame[0] = 0x88;
    frame[1] = 0x01;
    frame[4] = 0x00;  // the first address is not a group address
    return frame;
}

std::vector<uint8_t> probeRequest()
{
    std::vector<uint8_t> frame(40, 0x5A);
    frame[0] = 0x40;
    frame[1] = 0x00;
    return frame;
}

std::vector<uint8_t> after(const std::vector<uint8_t>& bytes, size_t offset)
{
    return {bytes.begin() + static_cast<std::ptrdiff_t>(offset), bytes.end()};
}

class DeviceTraffic : public DeviceBench {
protected:
    // A frame handed to the transmit operation with this control record.
    void submit(const std::vector<uint8_t>& bytes, const zel_tx_control& control, uint8_t priority = 0)
    {
        onNdis([&] {
            NBUF_DESC* frame = test::rigFrame(*rig.os, bytes);
            ASSERT_NE(frame, nullptr);
            frame->classWord = static_cast<uint16_t>(priority << 4);
            zel_tx_control copy = control;
            EXPECT_EQ(rig.glue->ops->zel_tx_submit(rig.device, frame, &copy), 0u);
        });
    }

    std::vector<zelsim::HtcFrame> framesOf(uint16_t service) const
    {
        return rig.target->framesOn(rig.endpointOf(service));
    }

    bool receive(uint16_t service, const zelsim::ReceiveHeader& header, const std::vector<uint8_t>& frame)
    {
        return rig.target->sendReceivedFrame(service, header, frame);
    }
};

TEST_F(DeviceTraffic, TheServicesConnectInTheirOrderAndTheTargetRecordsFollow)
{
    std::vector<uint16_t> services;
    for (const auto& connection : rig.target->connections()) {
        EXPECT_EQ(connection.status, 0) << connection.service;
        services.push_back(connection.service);
    }
    EXPECT_EQ(services, (std::vector<uint16_t>{0x100, 0x101, 0x102, 0x103, 0x104, 0x107, 0x108, 0x106, 0x105}));
    // The device sends on the endpoints the target gave.
    const std::pair<DevEndpoint, uint16_t> links[] = {
        {DevEndpoint::Beacon, serviceBeacon},   {DevEndpoint::Management, serviceManagement},
        {DevEndpoint::Voice, serviceVoice},     {DevEndpoint::Video, serviceVideo},
        {DevEndpoint::BestEffort, serviceBestEffort}, {DevEndpoint::Background, serviceBackground}};
    for (const auto& [which, service] : links)
        EXPECT_EQ(rig.device->htc.endpoints[static_cast<size_t>(which)], rig.target->endpointOf(service).value())
            << service;

    // Interface, node and device record, as the target keeps them.
    std::vector<uint8_t> vap(44, 0);
    vap[11] = 0x01;
    vap[34] = 0x09;
    std::vector<uint8_t> node(68, 0);
    node[25] = 0x08;
    node[42] = 0x01;
    node[44] = node[45] = 0xFF;
    // Byte 13 is the configured transmit chain mask; the configuration
    // parameters are not there yet to give one.
    const std::vector<uint8_t> ic = {0x40, 0x0C, 0x24, 0x00, 0x00, 0x10, 0x60, 0x80, 0x00, 0x00,
                                     0xFF, 0xFF, 0x14, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00};
    const auto& wmi = rig.target->wmiCommands();
    ASSERT_EQ(wmi.size(), 3u);
    EXPECT_EQ(wmi[0].id, 21);
    EXPECT_EQ(wmi[0].payload, vap);
    EXPECT_EQ(wmi[1].id, 18);
    EXPECT_EQ(wmi[1].payload, node);
    EXPECT_EQ(wmi[2].id, 29);
    EXPECT_EQ(wmi[2].payload, ic);
    EXPECT_TRUE(rig.target->problems().empty()) << rig.target->problems().front();
}

TEST_F(DeviceTraffic, DataFramesGoBehindTheirHeaderToTheirAccessCategoryAndComeBackUpWhole)
{
    struct Case {
        uint32_t queue;
        uint16_t service;
        uint32_t frameFlags;
        TxKeyType keyType;
        uint32_t keyIndex;
        uint8_t priority;
        uint8_t headerKeyType;
    };
    const Case cases[] = {
        {0, serviceBestEffort, txflag::Data | txflag::Qos, TxKeyType::None, 0, 0, 0},
        {1, serviceBackground, txflag::Data | txflag::Qos, TxKeyType::AesCcm, 4, 1, 2},
        {2, serviceVideo, txflag::Data | txflag::Qos, TxKeyType::Wep, 9, 5, 1},
        {3, serviceVoice, txflag::Data | txflag::Qos, TxKeyType::Tkip, 12, 6, 3},
        // A fragment's TKIP key goes as type 1; an unknown queue counts as background.
        {7, serviceBackground, txflag::Data | txflag::Qos | txflag::Fragment, TxKeyType::Tkip, 12, 2, 1},
    };
    std::vector<std::vector<uint8_t>> sent;
    for (const Case& c : cases) {
        const auto frame = qosData(1514, static_cast<uint8_t>(c.queue));
        zel_tx_control control{};
        control.queue = c.queue;
        control.frameFlags = c.frameFlags;
        control.keyType = static_cast<uint32_t>(c.keyType);
        control.keyIndex = c.keyIndex;
        const size_t before = framesOf(c.service).size();
        submit(frame, control, c.priority);
        ASSERT_TRUE(waitFor([&] { return framesOf(c.service).size() == before + 1; })) << c.queue;
        const auto payload = framesOf(c.service).back().payload;
        const auto header = zelsim::decodeDataHeader(payload);
        ASSERT_TRUE(header) << c.queue;
        EXPECT_EQ(header->aggregation, 2) << c.queue;
        EXPECT_EQ(header->priority, c.priority) << c.queue;
        EXPECT_EQ(header->keyType, c.headerKeyType) << c.queue;
        EXPECT_EQ(header->keyIndex, c.keyIndex) << c.queue;
        EXPECT_EQ(header->protection, 0u) << c.queue;
        EXPECT_EQ(after(payload, zelsim::targetDataHeaderSize), frame) << c.queue;
        sent.push_back(frame);
    }
    ASSERT_TRUE(waitFor([&] { return station().completed.size() == sent.size(); }));
    for (size_t i = 0; i < sent.size(); ++i)
        EXPECT_EQ(station().completed[i].frame, sent[i]) << i;
    EXPECT_TRUE(rig.target->problems().empty());
}

TEST_F(DeviceTraffic, ManagementFramesGoBehindEightBytesAndOnlyDataCarriesTheTargetsTransmitWord)
{
    rig.adapter->pOwnSib = rig.ownNode;
    // The target's last transmit status: 300, then the two bytes.
    ASSERT_TRUE(rig.target->sendTxStatusEvent(300, 5, 7));
    ASSERT_TRUE(waitFor([&] { return rig.os->htcClient.targetTxWord == 300; }));
    EXPECT_EQ(rig.os->htcClient.targetTxBytes[0], 5);
    EXPECT_EQ(rig.os->htcClient.targetTxBytes[1], 7);

    zel_tx_control management{};
    management.keyType = static_cast<uint32_t>(TxKeyType::Wep);
    management.keyIndex = 2;
    submit(probeRequest(), management);
    ASSERT_TRUE(waitFor([&] { return framesOf(serviceManagement).size() == 1; }));
    const auto payload = framesOf(serviceManagement)[0].payload;
    const auto header = zelsim::decodeMgmtHeader(payload);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->keyType, 1);
    EXPECT_EQ(header->keyIndex, 2);
    EXPECT_EQ(after(payload, zelsim::targetMgmtHeaderSize), probeRequest());
    ASSERT_TRUE(waitFor([&] { return station().completed.size() == 1; }));

    zel_tx_control data{};
    data.frameFlags = txflag::Data | txflag::Qos;
    submit(qosData(200, 1), data);
    ASSERT_TRUE(waitFor([&] { return station().completed.size() == 2; }));
    EXPECT_EQ(station().completed[0].frame, probeRequest());
    EXPECT_EQ(station().completed[1].frame, qosData(200, 1));
    // Both go up to the station's own node; only the data frame with the word.
    ASSERT_EQ(station().statuses.size(), 2u);
    EXPECT_EQ(station().statuses[0].node, rig.ownNode);
    EXPECT_EQ(station().statuses[0].statusWord, 0u);
    EXPECT_EQ(station().statuses[1].statusWord, 300u);
    rig.adapter->pOwnSib = nullptr;
}

TEST_F(DeviceTraffic, TheStationsTransmitEntryHandsAFrameDownEvenWithoutRoomForTheHeader)
{
    const auto frame = qosData(600, 9);
    for (const bool cramped : {false, true}) {
        const size_t before = framesOf(serviceBestEffort).size();
        onNdis([&] {
            NBUF_DESC* buffer = test::rigFrame(*rig.os, frame);
            ASSERT_NE(buffer, nullptr);
            if (cramped) {
                // Move the frame to the very front of its buffer.
                const uint16_t room = osl_nbuf_headroom(buffer);
                uint8_t* front = osl_nbuf_push_head(buffer, room);
                std::memmove(front, front + room, frame.size());
                osl_nbuf_trim_tail(buffer, room);
                ASSERT_EQ(osl_nbuf_headroom(buffer), 0);
            }
            EXPECT_EQ(devTxStart(rig.glue, nullptr, buffer), Status::Done);
        });
        ASSERT_TRUE(waitFor([&] { return framesOf(serviceBestEffort).size() == before + 1; })) << cramped;
        EXPECT_EQ(after(framesOf(serviceBestEffort).back().payload, zelsim::targetDataHeaderSize), frame) << cramped;
    }
    ASSERT_TRUE(waitFor([&] { return station().completed.size() == 2; }));
    EXPECT_EQ(station().completed[1].frame, frame);
    EXPECT_EQ(rig.device->htcTx.copiedForHeadroom, 1u);
}

TEST_F(DeviceTraffic, ReceivedFramesComeUpWithTheirStatusThroughTheFilterOfTheMode)
{
    constexpr uint8_t mcs7 = 0x87;
    const auto good = qosData(300, 4);
    const auto damaged = qosData(120, 8);
    struct Case {
        HalOpMode opMode;
        uint32_t filter;
        bool crcErrorsUp;
    };
    const Case cases[] = {
        {HalOpMode::Station, 0x17, false},
        {HalOpMode::Adhoc, 0x97, false},
        {HalOpMode::AccessPoint, 0x4097, false},
        {HalOpMode::Monitor, 0xA6, true},
    };
    for (const Case& c : cases) {
        station().received.clear();
        rig.device->radio.opMode = c.opMode;
        onNdis([&] { EXPECT_EQ(devReset(rig.glue, 0), 0); });
        EXPECT_EQ(rig.hal.filter, c.filter) << static_cast<uint32_t>(c.opMode);
        // The reset's mode selection rebuilt the rate map; this rate is the test's.
        rig.device->radio.rateMap[mcs7] = {130'000, 7};

        zelsim::ReceiveHeader crc{.tsf = 0x0000'0001'0000'0002, .status = 0x01, .rssi = 20, .rateCode = mcs7};
        zelsim::ReceiveHeader ht{.tsf = 0x1122'3344'5566'7788,
                                 .rssi = 40,
                                 .keyIndex = 3,
                                 .rateCode = mcs7,
                                 .flags = 0x04 | 0x08,
                                 .trailer = {1, 2, 3}};
        ASSERT_TRUE(receive(serviceVideo, crc, damaged));
        ASSERT_TRUE(receive(serviceBestEffort, ht, good));
        const size_t expected = c.crcErrorsUp ? 2 : 1;
        ASSERT_TRUE(waitFor([&] { return station().received.size() == expected; })) << static_cast<uint32_t>(c.opMode);
        zelsim::runUntilIdle();
        ASSERT_EQ(station().received.size(), expected) << static_cast<uint32_t>(c.opMode);

        const test::RxUp& up = station().received.back();
        EXPECT_EQ(up.frame, good) << static_cast<uint32_t>(c.opMode);
        EXPECT_EQ(up.keyIndex, 3u);
        EXPECT_EQ(up.status.tsf, 0x1122'3344'5566'7788u);
        EXPECT_EQ(up.status.rssi, 40);
        EXPECT_EQ(up.status.signal, static_cast<uint8_t>(40 - 95));
        EXPECT_EQ(up.status.rateKbps, 300'000u);
        EXPECT_EQ(up.status.rateIndex, 7);
        EXPECT_EQ(up.status.rateCode, mcs7);
        EXPECT_EQ(up.status.flags, rxflag::RssiValid | rxflag::Width40 | rxflag::ShortGi);
        if (c.crcErrorsUp) {
            EXPECT_EQ(station().received[0].frame, damaged);
            EXPECT_EQ(station().received[0].status.flags & rxflag::CrcError, rxflag::CrcError);
        }
    }
    EXPECT_EQ(rig.device->rx.counters.crcErrors, std::size(cases));
}

TEST_F(DeviceTraffic, ABadHeaderIsDroppedAndAnInvalidRssiTakesTheLastValidOne)
{
    const auto frame = qosData(100, 2);
    ASSERT_TRUE(receive(serviceBestEffort, {.rssi = 50}, frame));
    zelsim::ReceiveHeader wrongLength{.rssi = 60};
    wrongLength.length = static_cast<uint16_t>(frame.size() + 1);
    ASSERT_TRUE(receive(serviceBestEffort, wrongLength, frame));
    ASSERT_TRUE(receive(serviceBackground, {.rssi = 7, .rssiInvalid = 1}, frame));
    ASSERT_TRUE(waitFor([&] { return station().received.size() == 2; }));
    zelsim::runUntilIdle();
    ASSERT_EQ(station().received.size(), 2u);
    EXPECT_EQ(station().received[0].status.rssi, 50);
    EXPECT_EQ(station().received[1].status.rssi, 50);
    // Every descriptor is free again.
    EXPECT_EQ(rig.device->rx.pending, 0);
}

TEST_F(DeviceTraffic, TheTargetsEventsReachTheirHandlers)
{
    KeClearEvent(&rig.os->targetReadyEvent);
    ASSERT_TRUE(rig.target->sendCommandDoneEvent());
    ASSERT_TRUE(waitFor([&] { return KeReadStateEvent(&rig.os->targetReadyEvent) != 0; }));

    // A stuck beacon counts in access-point mode and means nothing to a station.
    ASSERT_TRUE(rig.target->sendBeaconEvent(true));
    ASSERT_TRUE(rig.target->sendBeaconMissEvent());  // not associated: nothing to do
    zelsim::runUntilIdle();
    EXPECT_EQ(rig.device->htcBeacon.stuckCount, 0u);
    rig.device->radio.opMode = HalOpMode::AccessPoint;
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(rig.target->sendBeaconEvent(true));
    ASSERT_TRUE(waitFor([&] { return rig.device->htcBeacon.stuckCount == 3; }));
}

} // namespace
} // namespace zel
