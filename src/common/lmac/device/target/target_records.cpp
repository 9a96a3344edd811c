#include "common/lmac/device/target/target_records.h"

#include "base/rules.h"
#include "common/lmac/device/glue/dev_ops.h"
#include "common/lmac/device/glue/glue.h"
#include "common/lmac/device/glue/htc_client.h"

namespace zel {

namespace {

// The configuration parameter that holds the 11n transmit chain mask.
constexpr uint32_t paramTxChainMask = 1;
constexpr size_t icChainMaskOffset = 13;

constexpr std::array<uint8_t, targetVapRecordSize> vapRecord = [] {
    std::array<uint8_t, targetVapRecordSize> r{};
    r[11] = 0x01;  // 8-11: the 32-bit value 1
    r[34] = 0x09;
    return r;
}();

constexpr std::array<uint8_t, targetNodeRecordSize> nodeRecord = [] {
    std::array<uint8_t, targetNodeRecordSize> r{};
    r[25] = 0x08;  // 24-25: the 16-bit value 8
    r[42] = 0x01;
    r[44] = 0xff;
    r[45] = 0xff;
    return r;
}();

constexpr std::array<uint8_t, targetIcRecordSize> icRecordTemplate = {
    0x40, 0x0C, 0x24, 0x00, 0x00, 0x10, 0x60, 0x80, 0x00, 0x00,
    0xFF, 0xFF, 0x14, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00,
};

bool attached(const DevGlueHandle* glue) { return glue != nullptr && glue->device != nullptr && glue->ops != nullptr; }

} // namespace

const std::array<uint8_t, targetVapRecordSize>& targetVapRecord() { return vapRecord; }
const std::array<uint8_t, targetNodeRecordSize>& targetNodeRecord() { return nodeRecord; }

std::array<uint8_t, targetIcRecordSize> targetIcRecord(uint8_t txChainMask)
{
    std::array<uint8_t, targetIcRecordSize> record = icRecordTemplate;
    record[icChainMaskOffset] = txChainMask;
    return record;
}

int devTargetVapCreate(DevGlueHandle* glue)
{
    assertPassiveLevel(ZEL_HERE);
    if (!attached(glue))
        return -1;
    return glue->ops->zel_wmi_vap_create(glue->device, vapRecord.data(), vapRecord.size());
}

int devTargetNodeCreate(DevGlueHandle* glue)
{
    assertPassiveLevel(ZEL_HERE);
    if (!attached(glue))
        return -1;
    return glue->ops->zel_wmi_node_create(glue->device, nodeRecord.data(), nodeRecord.size());
}

int devTargetIcUpdate(DevGlueHandle* glue)
{
    assertPassiveLevel(ZEL_HERE);
    if (!attached(glue))
        return -1;
    uint32_t chainMask = 0;
    glue->ops->zel_get_config_param(glue->device, paramTxChainMask, &chainMask);
    const auto record = targetIcRecord(static_cast<uint8_t>(chainMask));
    return glue->ops->zel_wmi_ic_update(glue->device, record.data(), record.size());
}

} // namespace zel
