#pragma once
// The qn3300 EEPROM: word access through the chip's windows, the attach that reads
// and checks the image, the per-format dispatch of every EEPROM-dependent
// operation, and the EEPROM request of the device layer.
//
// PASSIVE_LEVEL, like every HAL method: each word is a
// register access over WMI, and a write busy-waits up to 50 ms.

#include <cstddef>
#include <cstdint>
#include <span>

#include "common/lmac/hal/qn3300/state.h"

namespace zel {

inline constexpr uint16_t qn3300EepromMagic = 0xa55a;
inline constexpr uint16_t qn3300EepromMagicSwapped = 0x5aa5;

// Where a format's image lies and how it is checked.
struct Qn3300EepromLayout {
    uint32_t firstWord;         // with attach flag bit 0 set
    uint32_t words;
    uint32_t checksumSpan;      // bytes
    uint32_t customerOffset;    // the customer string within the image
    uint32_t macWord;           // the MAC address words, as the EEPROM request reads them
    uint32_t blockWord;         // the block of kind 1 requests
    uint32_t blockWords;
};
const Qn3300EepromLayout& qn3300EepromLayoutOf(HalEepromFormat format);
// The first EEPROM word of the image, by format and attach flags.
uint32_t qn3300EepromImageStart(const HalState* hal);

// Fields of the base header, bytes from the image start.
namespace qnee {
inline constexpr size_t Length = 0;
inline constexpr size_t Checksum = 2;
inline constexpr size_t Version = 4;
inline constexpr size_t OpFlags = 6;
inline constexpr size_t RegDomain1 = 8;
inline constexpr size_t RegDomain2 = 10;
inline constexpr size_t MacAddress = 12;
inline constexpr size_t RxMask = 18;
inline constexpr size_t TxMask = 19;
inline constexpr size_t RadioKill = 20;
inline constexpr size_t Capabilities = 24;
inline constexpr size_t FlagsByte30 = 30;
inline constexpr uint16_t VersionMajorMask = 0xf000;
inline constexpr uint16_t VersionMajor = 0xe000;
inline constexpr uint16_t VersionMinorMask = 0x0fff;
inline constexpr uint16_t ChecksumGood = 0xffff;
} // namespace qnee

// Parameter ids of qn3300EepromGetParam that the attach and the formats share.
namespace qnparam {
inline constexpr uint32_t Param1 = 1;
inline constexpr uint32_t MacWord0 = 2;
inline constexpr uint32_t MacWord1 = 3;
inline constexpr uint32_t MacWord2 = 4;
inline constexpr uint32_t RegDomain1 = 5;
inline constexpr uint32_t RegDomain2 = 6;
inline constexpr uint32_t Capabilities = 7;
inline constexpr uint32_t OpFlags = 8;
inline constexpr uint32_t RadioKill = 9;
inline constexpr uint32_t Param12 = 12;
inline constexpr uint32_t Param13 = 13;
inline constexpr uint32_t MinorVersion = 14;
inline constexpr uint32_t TxMask = 15;
inline constexpr uint32_t RxMask = 16;
inline constexpr uint32_t Param20 = 20;
inline constexpr uint32_t Param28 = 28;
inline constexpr uint32_t ModalVersion = 29;
inline constexpr uint32_t AntDivControl1 = 30;
inline constexpr uint32_t AntDivControl2 = 31;
} // namespace qnparam

// Little-endian fields of the state's image; 0 past its end.
uint8_t qn3300ImageU8(const HalState* hal, size_t offset);
uint16_t qn3300ImageLe16(const HalState* hal, size_t offset);
uint32_t qn3300ImageLe32(const HalState* hal, size_t offset);
void qn3300ImagePutLe16(HalState* hal, size_t offset, uint16_t value);
uint16_t qn3300ImageMinorVersion(const HalState* hal);

// The XOR of the image's first min(length, span limit) / 2 words.
uint16_t qn3300EepromChecksumXor(std::span<const uint8_t> image, uint32_t length, uint32_t spanLimit);
// Sets the checksum word so that the bounded XOR gives 0xFFFF; the new checksum.
uint16_t qn3300EepromChecksumUpdate(std::span<uint8_t> image, uint32_t spanLimit);

// Private operations: the register-window word read (false when the read failed),
// the memory-window word read, the word write (false when the EEPROM stayed busy)
// and the image.
bool qn3300EepromRead(HalState*, uint32_t offset, uint16_t* value);
bool qn3300EepromReadMemoryWindow(HalState*, uint32_t offset, uint16_t* value);
bool qn3300EepromWrite(HalState*, uint32_t offset, uint16_t value);
bool qn3300EepromGetImage(HalState*, const void** image, uint32_t* size);

// Chooses the format, reads the image into the state and checks it. HAL_OK,
// HAL_EIO when it cannot be read, HAL_EEBADSUM for a bad magic, checksum or version.
uint32_t qn3300EepromAttach(HalState*);

// Dispatch by format.
uint32_t qn3300EepromGetParam(HalState*, uint32_t id);
bool qn3300EepromSetParam(HalState*, uint32_t id, uint32_t value);
bool qn3300EepromSetBoardValues(HalState*, HalChannel* channel);
uint32_t qn3300EepromIniValueHook(HalState*, const uint8_t* image, uint32_t reg, uint32_t value);
uint32_t qn3300EepromSetTxPower(HalState*, const uint8_t* image, HalChannel* channel, uint16_t ctl,
                                uint16_t antennaReduction, uint16_t regulatoryMax, uint8_t powerLimit);
void qn3300EepromPatchIniArrays(HalState*, HalChannel* channel);
uint8_t qn3300EepromAntennaInfo(HalState*, uint32_t selector);
uint32_t qn3300EepromGetAntennaConfig(HalState*, HalChannel* channel, uint32_t subId, uint32_t* out);
const uint8_t* qn3300EepromCustomerString(const HalState*);
// The customer string into the head: its first 12 characters and a NUL.
void qn3300CopyCustomerString(HalState*);
// Private operation; band 0 is 5 GHz, 1 is 2.4 GHz.
uint16_t qn3300GetSpurChannel(HalState*, uint32_t index, uint32_t is2GHz);

// The request record of the device layer: u16 kind, u16 data length in bytes (in
// and out), u32 direction, then the data as u16 words.
namespace qnreq {
inline constexpr uint16_t KindMac = 0;
inline constexpr uint16_t KindBlock = 1;
inline constexpr uint32_t DirectionRead = 0;
inline constexpr uint32_t DirectionWrite = 1;
inline constexpr size_t HeaderSize = 8;
} // namespace qnreq
// Extension method. HAL_OK, HAL_ESIZE with the needed length stored back,
// HAL_EEWRITE when an EEPROM write failed, HAL_ENOTSUPP for an unknown request.
uint32_t qn3300EepromRequest(HalState*, uint32_t unused, void* record, uint32_t unusedLength);

} // namespace zel
