/*
 * Turns a device id into a working HAL state and supplies the HAL's memory and parameter defaults.
 * zel_hal_attach_os stores the PCI callback, then halAttachByDevice finds the id in a table and
 * calls that family's attach, which returns the state or null. The callback lives in one variable
 * shared by the adapters, so the latest attach decides it. Detach goes the other way, through the
 * family's own slot.
 */
#include "common/lmac/hal/hal.h"

#include "common/lmac/hal/qn2200/attach.h"
#include "common/lmac/hal/qn3300/attach.h"
#include "platform/ndis.h"

namespace zel {

namespace {

// Reads "ZelH" in a pool dump; memory of this tag goes back to NDIS with length 0.
constexpr ULONG halPoolTag = 'Z' | ('e' << 8) | ('l' << 16) | (ULONG{'H'} << 24);

constexpr uint16_t legacyBaseId = 0x0013;
constexpr uint32_t paramPresetA = 2;
constexpr uint32_t paramPresetB = 10;
constexpr unsigned lowPowerTxFlagCount = 4;

enum class Family : uint8_t { Qn3300, Qn2200 };

struct DeviceRow {
    uint16_t id;
    Family family;
    uint16_t familyId;  // the id the family attach sees
};

// Ids are compared in 16 bits. A row whose familyId differs from its id hands the family attach
// another id: 0x001a reaches qn2200Attach as 0x0013.
constexpr DeviceRow deviceTable[] = {
    {0x000b, Family::Qn3300, 0x000b}, {0x0023, Family::Qn3300, 0x0023}, {0x0024, Family::Qn3300, 0x0024},
    {0x0027, Family::Qn3300, 0x0027}, {0x0029, Family::Qn3300, 0x0029}, {0x002a, Family::Qn3300, 0x002a},
    {0x002b, Family::Qn3300, 0x002b}, {0x002d, Family::Qn3300, 0x002d}, {0x002e, Family::Qn3300, 0x002e},
    {0x0013, Family::Qn2200, 0x0013}, {0x001d, Family::Qn2200, 0x001d}, {0x1113, Family::Qn2200, 0x1113},
    {0xf013, Family::Qn2200, 0xf013}, {0x001a, Family::Qn2200, legacyBaseId}, {0x001b, Family::Qn2200, legacyBaseId},
    {0x001c, Family::Qn2200, legacyBaseId}, {0x1014, Family::Qn2200, legacyBaseId},
    {0xff19, Family::Qn2200, legacyBaseId},
};

// The PCI configuration read of the device attach; only the older family's chip
// reset uses it. One per driver, as every adapter passes the same routine.
HalPciConfigRead savedPciConfigRead;

const DeviceRow* findDevice(uint16_t id)
{
    for (const DeviceRow& row : deviceTable)
        if (row.id == id)
            return &row;
    return nullptr;
}

} // namespace

HalState* zel_hal_attach_os(uint32_t deviceId, void* osDevice, ZelDevice* softc, const uint32_t busBlock[3],
                            const HalParams* params, const HalOsCallbacks* callbacks, uint32_t* status)
{
    // Stored before the attach, so a configuration read made during it already finds the callback.
    // A null callbacks clears the one saved earlier.
    savedPciConfigRead = callbacks != nullptr ? callbacks->pciConfigRead : nullptr;
    uint32_t local = HAL_OK;
    HalState* hal = halAttachByDevice(deviceId, osDevice, softc, busBlock[0], busBlock[1], busBlock[2], params, &local);
    if (status != nullptr)
        *status = local;
    return hal;
}

HalState* halAttachByDevice(uint32_t deviceId, void* osDevice, ZelDevice* softc, uint32_t bus0, uint32_t bus1,
                            uint32_t bus2, const HalParams* params, uint32_t* status)
{
    // The upper 16 bits are dropped: 0x12340024 is looked up as 0x0024 and goes to qn3300Attach.
    const DeviceRow* row = findDevice(static_cast<uint16_t>(deviceId));
    if (row == nullptr) {
        if (status != nullptr)
            *status = HAL_ENXIO;
        return nullptr;
    }
    HalState* hal = row->family == Family::Qn3300
                        ? qn3300Attach(row->familyId, osDevice, softc, bus0, bus1, bus2, params, status)
                        : qn2200Attach(row->familyId, osDevice, softc, bus0, bus1, bus2, params, status);
    if (hal != nullptr)
        hal->ident = hal->familyIdent;
    return hal;
}

void zel_hal_detach(HalState* hal)
{
    // An empty detach slot means there is no family function to free the state, so such a state is
    // left as it is.
    if (hal != nullptr && hal->methods.detach != nullptr)
        halDetach(hal);
}

uint32_t zel_hal_os_callback(HalState* hal, uint32_t offset, void* buffer, uint32_t length)
{
    if (savedPciConfigRead == nullptr)
        return 0;
    return savedPciConfigRead(hal->softc, offset, buffer, length);
}

void* zel_hal_malloc(void*, size_t size)
{
    const auto length = static_cast<UINT>(size);
    // A size_t wider than UINT would lose its high bits: 0x100000010 would become 16 and yield a
    // far too small block, so it fails here.
    if (length != size)
        return nullptr;
    void* memory = nullptr;
    if (NdisAllocateMemoryWithTag(&memory, length, halPoolTag) != NDIS_STATUS_SUCCESS)
        return nullptr;
    NdisZeroMemory(memory, length);
    return memory;
}

void zel_hal_free(void* pointer)
{
    if (pointer != nullptr)
        NdisFreeMemory(pointer, 0, 0);
}

void halParamsCopy(HalState* hal, const HalParams* block)
{
    HalParamCopy& copy = hal->params;
    copy.presetWordA = paramPresetA;
    copy.presetWordB = paramPresetB;
    for (uint32_t& word : copy.clearedWords)
        word = 0;
    copy.clearedFlag = 0;
    // Bit n becomes flag n: lowPowerTx 0x5 gives true, false, true, false. Higher bits can be seen
    // in copy.block alone.
    for (unsigned bit = 0; bit < lowPowerTxFlagCount; ++bit)
        copy.lowPowerTxFlags[bit] = ((block->lowPowerTx >> bit) & 1) != 0;
    copy.block = *block;
    for (unsigned i = 0; i < halSpurEntriesPerBand; ++i) {
        copy.spur5GHz[i] = halSpurNone;
        copy.spur2GHz[i] = halSpurNone;
    }
}

void zel_copy_diag_buffer(void* destination)
{
    // Nothing in the system fills the buffer, so what it hands out is zeros.
    NdisZeroMemory(destination, halDiagBufferSize);
}

} // namespace zel
