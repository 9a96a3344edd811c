#include "common/lmac/device/core/wmi_commands.h"

#include <span>

#include "base/byte_reader.h"
#include "base/byte_writer.h"
#include "common/lmac/device/core/device.h"
#include "common/lmac/device/os_shim.h"
#include "common/lmac/hal/hal.h"
#include "common/lmac/htc/wmi/wmi.h"

namespace zel {

namespace {

// wmi_cmd does not use its time-out: every command waits 2 seconds.
constexpr uint32_t wmiTimeoutArgument = 100;
constexpr uint32_t replyWord = 4;
constexpr uint8_t rateUpdateLead = 0;
constexpr uint8_t btCoexLead = 3;
constexpr unsigned btCoexPayloadSize = 12;
constexpr uint8_t aggrLimit = 8;  // node indices and traffic identifiers the target keeps

int send(ZelDevice* device, uint16_t id, std::span<const uint8_t> payload, uint8_t* reply, uint32_t replyLength)
{
    return toInt(wmi_cmd(device->wmi, id, payload.data(), static_cast<uint16_t>(payload.size()), reply, replyLength,
                         wmiTimeoutArgument));
}

// A command whose 4-byte reply is not read.
int sendPlain(ZelDevice* device, uint16_t id, std::span<const uint8_t> payload = {})
{
    uint8_t reply[replyWord] = {};
    return send(device, id, payload, reply, sizeof reply);
}

int sendMask(ZelDevice* device, uint16_t id, uint32_t mask)
{
    uint8_t payload[4];
    ByteWriter{payload}.be32(mask);
    return sendPlain(device, id, payload);
}

int sendLe16(ZelDevice* device, uint16_t id, uint16_t value)
{
    uint8_t payload[2];
    ByteWriter{payload}.le16(value);
    return sendPlain(device, id, payload);
}

} // namespace

int zel_wmi_disable_intr(ZelDevice* device, uint32_t mask) { return sendMask(device, wmicmd::DisableIntr, mask); }
int zel_wmi_enable_intr(ZelDevice* device, uint32_t mask) { return sendMask(device, wmicmd::EnableIntr, mask); }
int zel_wmi_abort_txq(ZelDevice* device, uint16_t value) { return sendLe16(device, wmicmd::AbortTxq, value); }
int zel_wmi_drain_txq_all(ZelDevice* device) { return sendPlain(device, wmicmd::DrainTxqAll); }
int zel_wmi_start_recv(ZelDevice* device) { return sendPlain(device, wmicmd::StartRecv); }
int zel_wmi_stop_recv(ZelDevice* device) { return sendPlain(device, wmicmd::StopRecv); }
int zel_wmi_set_mode(ZelDevice* device, uint16_t value) { return sendLe16(device, wmicmd::SetMode, value); }
int zel_wmi_txq_enable(ZelDevice* device) { return sendPlain(device, wmicmd::TgtTxqEnable); }

void zel_wmi_abort_tx_dma(ZelDevice* device)
{
    if (!devIsValid(*device))
        return;
    uint8_t reply = 0;
    send(device, wmicmd::AbortTxDma, {}, &reply, sizeof reply);
}

int zel_wmi_stop_dma_recv(ZelDevice* device)
{
    halSetRxFilter(device->hal, 0);
    uint8_t reply[replyWord] = {};
    if (send(device, wmicmd::StopDmaRecv, {}, reply, sizeof reply) == 0) {
        ByteReader word{reply};
        if (word.be32() == 0)
            return 0;
    }
    // Not confirmed stopped, or no answer at all: re-link the receive chain.
    sendPlain(device, wmicmd::RxLink);
    return 1;
}

void zel_wmi_tgt_stats(ZelDevice* device, uint32_t (&stats)[wmiTgtStatsWords])
{
    uint8_t reply[wmiTgtStatsWords * 4] = {};
    if (send(device, wmicmd::TgtStats, {}, reply, sizeof reply) != 0)
        return;
    ByteReader words{reply};
    for (uint32_t& value : stats)
        value = words.be32();
}

int zel_wmi_rc_rate_update(ZelDevice* device, uint8_t nodeIndex, uint32_t capabilityFlags,
                           const uint8_t (&legacyRates)[wmiRateBlockSize], const uint8_t (&mcsRates)[wmiRateBlockSize])
{
    uint8_t payload[wmiRateUpdateSize] = {};
    ByteWriter out{payload};
    out.u8(rateUpdateLead).u8(nodeIndex).fill(0, 2).be32(capabilityFlags);
    out.bytes(legacyRates).bytes(mcsRates);
    return sendPlain(device, wmicmd::RcRateUpdate, payload);
}

void zel_wmi_tx_aggr_enable(ZelDevice* device, uint8_t nodeIndex, uint8_t tid, uint8_t third, uint8_t fourth)
{
    if (nodeIndex >= aggrLimit || tid >= aggrLimit)
        return;
    const uint8_t payload[] = {nodeIndex, tid, third, fourth};
    sendPlain(device, wmicmd::TxAggrEnable, payload);
}

int zel_wmi_bt_coex(ZelDevice* device, uint8_t first, uint8_t second, uint8_t third)
{
    uint8_t payload[btCoexPayloadSize] = {};
    ByteWriter{payload}.u8(btCoexLead).u8(first).be16(second).u8(third);
    uint8_t reply[replyWord] = {0xff, 0xff, 0xff, 0xff};
    const int result = send(device, wmicmd::BtCoex, payload, reply, sizeof reply);
    if (result != 0)
        zel_dprintf("zel_wmi_bt_coex: %d\n", result);
    return result;
}

int zel_wmi_vap_create(ZelDevice* device, const uint8_t* record, uint16_t length)
{
    return sendPlain(device, wmicmd::VapCreate, {record, length});
}

int zel_wmi_vap_remove(ZelDevice* device, const uint8_t* record, uint16_t length)
{
    return sendPlain(device, wmicmd::VapRemove, {record, length});
}

int zel_wmi_node_create(ZelDevice* device, const uint8_t* record, uint16_t length)
{
    return sendPlain(device, wmicmd::NodeCreate, {record, length});
}

int zel_wmi_ic_update(ZelDevice* device, const uint8_t* record, uint16_t length)
{
    return sendPlain(device, wmicmd::TargetIcUpdate, {record, length});
}

} // namespace zel
