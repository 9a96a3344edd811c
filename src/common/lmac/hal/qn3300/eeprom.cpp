#include "common/lmac/hal/qn3300/eeprom.h"

#include <algorithm>

#include "base/byte_reader.h"
#include "base/byte_writer.h"
#include "common/lmac/hal/qn3300/eeprom_format0.h"
#include "common/lmac/hal/qn3300/eeprom_format1.h"
#include "common/lmac/hal/qn3300/eeprom_format2.h"
#include "common/lmac/hal/qn3300/registers.h"
#include "common/lmac/hal/reg_access.h"
#include "platform/hal.h"

namespace zel {

namespace {

constexpr uint32_t wordMask = 0xffff;
constexpr unsigned highHalfShift = 16;
constexpr uint32_t writeSettleUs = 1;
constexpr uint32_t writePolls = 50'000;
constexpr uint32_t writePollUs = 1;
constexpr uint32_t imageBatch = 8;
constexpr uint32_t regDomain1Word = 4;     // word of regulatory domain 1 within the image
constexpr uint32_t checksumWord = 1;
constexpr size_t customerLength = halCustomerIdentLength - 1;

uint16_t swap16(uint16_t v) { return static_cast<uint16_t>(v << 8 | v >> 8); }

// Multi-byte fields of a byte-swapped image that the word swap leaves reversed.
constexpr uint8_t headerWords[] = {0, 2, 4, 8, 10, 20, 22, 24};
struct SwapFields {
    uint16_t words32[3];
    uint16_t words16[5];
    uint8_t count32;
    uint8_t count16;
};
constexpr SwapFields format1Swaps = {{52, 56, 0}, {100, 104, 108, 112, 116}, 2, 5};
constexpr SwapFields format2Swaps = {{96, 100, 104}, {175, 179, 183, 187, 191}, 3, 5};

// How each format is laid out and where its operations are.
struct FormatOps {
    Qn3300EepromLayout layout;
    bool wordByWord;                 // read through halEepromRead even on the register window
    const SwapFields* swaps;         // null: the format swaps its own fields
    uint32_t (*getParam)(HalState*, uint32_t);
    bool (*setBoardValues)(HalState*, HalChannel*);
    uint32_t (*iniValueHook)(HalState*, const uint8_t*, uint32_t, uint32_t);
    uint32_t (*setTxPower)(HalState*, const uint8_t*, HalChannel*, uint16_t, uint16_t, uint16_t, uint8_t);
    void (*patchIniArrays)(HalState*, HalChannel*);
    uint8_t (*antennaInfo)(HalState*, uint32_t);
    uint32_t (*getAntennaConfig)(HalState*, HalChannel*, uint32_t, uint32_t*);
    uint16_t (*spurEntry)(HalState*, uint32_t, uint32_t);
    void (*override)(HalState*);
    uint16_t (*checksumUpdate)(HalState*);
    void (*swapModal)(HalState*);
};

uint32_t valueUnchanged(HalState*, const uint8_t*, uint32_t, uint32_t value) { return value; }
void nothingToPatch(HalState*, HalChannel*) {}
uint8_t singleAntenna(HalState*, uint32_t) { return 1; }

constexpr FormatOps formats[] = {
    {{256, 1779, 3558, 64, 262, 181, 7}, false, nullptr, qn3300Eeprom0GetParam, qn3300Eeprom0SetBoardValues,
     qn3300Eeprom0IniValueHook, qn3300Eeprom0SetTxPower, qn3300Eeprom0PatchIniArrays, qn3300Eeprom0AntennaInfo,
     qn3300Eeprom0GetAntennaConfig, qn3300Eeprom0SpurEntry, qn3300Eeprom0Override, qn3300Eeprom0ChecksumUpdate,
     qn3300Eeprom0SwapModal},
    {{64, 188, 376, 32, 70, 57, 5}, false, &format1Swaps, qn3300Eeprom1GetParam, qn3300Eeprom1SetBoardValues,
     valueUnchanged, qn3300Eeprom1SetTxPower, qn3300Eeprom1PatchIniArrays, singleAntenna,
     qn3300Eeprom1GetAntennaConfig, qn3300Eeprom1SpurEntry, nullptr, nullptr, nullptr},
    {{256, 363, 727, 64, 262, 181, 7}, true, &format2Swaps, qn3300Eeprom2GetParam, qn3300Eeprom2SetBoardValues,
     valueUnchanged, qn3300Eeprom2SetTxPower, nothingToPatch, singleAntenna, qn3300Eeprom2GetAntennaConfig,
     qn3300Eeprom2SpurEntry, nullptr, nullptr, nullptr},
};

const FormatOps& formatOf(const HalState* hal)
{
    const uint32_t f = qn3300(hal)->eepromFormat;
    return formats[f < std::size(formats) ? f : 0];
}

HalEepromFormat formatForMac(uint32_t macVersion)
{
    if (macVersion == qnmac::V180)
        return HalEepromFormat2;
    if (macVersion == qnmac::VC0 || macVersion == qnmac::V140)
        return HalEepromFormat1;
    return HalEepromFormat0;
}

std::span<uint8_t> imageOf(HalState* hal) { return qn3300(hal)->eepromImage; }
std::span<const uint8_t> imageOf(const HalState* hal) { return qn3300(hal)->eepromImage; }

uint32_t imageBytes(const HalState* hal) { return 2 * formatOf(hal).layout.words; }

// A failed register read is a failed word read; its value is never EEPROM data.
bool wordFrom(uint32_t value, uint16_t& word)
{
    if (value == halRegReadFailed)
        return false;
    word = static_cast<uint16_t>(value & wordMask);
    return true;
}

bool readImage(HalState* hal)
{
    const FormatOps& format = formatOf(hal);
    const uint32_t start = qn3300EepromImageStart(hal);
    const uint32_t words = format.layout.words;
    std::span<uint8_t> image = imageOf(hal);
    ByteWriter out{image};
    if (format.wordByWord || hal->priv.eepromRead == qn3300EepromReadMemoryWindow) {
        for (uint32_t i = 0; i < words; ++i) {
            uint16_t word = 0;
            if (!hal->priv.eepromRead(hal, start + i, &word))
                return false;
            out.le16(word);
        }
        return out.ok();
    }
    for (uint32_t done = 0; done < words; done += imageBatch) {
        const uint32_t n = std::min(imageBatch, words - done);
        uint32_t addresses[imageBatch];
        uint32_t values[imageBatch];
        for (uint32_t i = 0; i < n; ++i) {
            addresses[i] = qnreg::EepromWindow + 4 * (start + done + i);
            values[i] = halRegReadFailed;
        }
        zel_wmi_reg_read_multi(hal, addresses, values, static_cast<uint16_t>(n));
        for (uint32_t i = 0; i < n; ++i) {
            uint16_t word = 0;
            if (!wordFrom(values[i], word))
                return false;
            out.le16(word);
        }
    }
    return out.ok();
}

void reverse(std::span<uint8_t> image, size_t offset, size_t length)
{
    if (offset + length <= image.size())
        std::reverse(image.begin() + static_cast<std::ptrdiff_t>(offset),
                     image.begin() + static_cast<std::ptrdiff_t>(offset + length));
}

// An image written in the other byte order: swap every word, so that byte fields
// land where the layout has them; the multi-byte fields are put back once the
// checksum, which is taken in the stored order, has been checked.
void swapWords(std::span<uint8_t> image, uint32_t bytes)
{
    for (uint32_t i = 0; i + 1 < bytes; i += 2)
        std::swap(image[i], image[i + 1]);
}

void swapFields(HalState* hal)
{
    std::span<uint8_t> image = imageOf(hal);
    for (const uint8_t offset : headerWords)
        reverse(image, offset, 2);
    const FormatOps& format = formatOf(hal);
    if (format.swaps == nullptr) {
        if (format.swapModal != nullptr)
            format.swapModal(hal);
        return;
    }
    for (unsigned i = 0; i < format.swaps->count32; ++i)
        reverse(image, format.swaps->words32[i], 4);
    for (unsigned i = 0; i < format.swaps->count16; ++i)
        reverse(image, format.swaps->words16[i], 2);
}

uint32_t checkImage(HalState* hal)
{
    const FormatOps& format = formatOf(hal);
    std::span<uint8_t> image = imageOf(hal);
    bool swapped = false;
    if ((qn3300(hal)->attachFlags & qn3300AttachImageAt64) != 0) {
        uint16_t magic = 0;
        if (!hal->priv.eepromRead(hal, 0, &magic))
            return HAL_EIO;
        if (magic == qn3300EepromMagicSwapped)
            swapped = true;
        else if (magic != qn3300EepromMagic)
            return HAL_EEBADSUM;
    }
    if (swapped)
        swapWords(image, imageBytes(hal));
    // The stored length, in the order the image was written in.
    const uint16_t length = swapped ? ByteReader{std::span<const uint8_t>(image)}.be16() : qn3300ImageLe16(hal, 0);
    const uint16_t sum = qn3300EepromChecksumXor(image.first(imageBytes(hal)), length, format.layout.checksumSpan);
    if (sum != qnee::ChecksumGood)
        return HAL_EEBADSUM;
    if (swapped)
        swapFields(hal);
    const uint16_t version = qn3300ImageLe16(hal, qnee::Version);
    if ((version & qnee::VersionMajorMask) != qnee::VersionMajor || (version & qnee::VersionMinorMask) == 0)
        return HAL_EEBADSUM;
    if (format.override != nullptr)
        format.override(hal);
    return HAL_OK;
}

uint16_t updateChecksum(HalState* hal)
{
    const FormatOps& format = formatOf(hal);
    if (format.checksumUpdate != nullptr)
        return format.checksumUpdate(hal);
    return qn3300EepromChecksumUpdate(imageOf(hal).first(imageBytes(hal)), format.layout.checksumSpan);
}

// The request record, read and written through a reader and writer of its bytes.
struct Request {
    uint16_t kind;
    uint16_t length;
    uint32_t direction;
};

void storeLength(void* record, uint16_t length)
{
    ByteWriter{std::span<uint8_t>{static_cast<uint8_t*>(record) + sizeof(uint16_t), sizeof(uint16_t)}}.le16(length);
}

std::span<uint8_t> requestData(void* record, uint16_t length)
{
    return {static_cast<uint8_t*>(record) + qnreq::HeaderSize, length};
}

uint32_t readWords(HalState* hal, uint32_t first, uint32_t count, std::span<uint8_t> data)
{
    ByteWriter out{data};
    for (uint32_t i = 0; i < count; ++i) {
        uint16_t word = 0;
        if (!hal->priv.eepromRead(hal, first + i, &word))
            break;
        out.le16(word);
    }
    return HAL_OK;
}

uint32_t writeMac(HalState* hal, std::span<const uint8_t> data)
{
    const FormatOps& format = formatOf(hal);
    std::span<uint8_t> image = imageOf(hal);
    std::copy_n(data.begin(), qn3300MacAddressLength, image.begin() + qnee::MacAddress);
    bool ok = true;
    ByteReader words{data};
    for (uint32_t i = 0; i < qn3300MacAddressLength / 2; ++i)
        ok = hal->priv.eepromWrite(hal, format.layout.macWord + i, words.le16()) && ok;
    const uint16_t checksum = updateChecksum(hal);
    ok = hal->priv.eepromWrite(hal, qn3300EepromImageStart(hal) + checksumWord, checksum) && ok;
    return ok ? HAL_OK : HAL_EEWRITE;
}

} // namespace

const Qn3300EepromLayout& qn3300EepromLayoutOf(HalEepromFormat format)
{
    return formats[format < std::size(formats) ? static_cast<size_t>(format) : 0].layout;
}

uint32_t qn3300EepromImageStart(const HalState* hal)
{
    const FormatOps& format = formatOf(hal);
    if (qn3300(hal)->eepromFormat == HalEepromFormat1 && (qn3300(hal)->attachFlags & qn3300AttachImageAt64) == 0)
        return 0;
    return format.layout.firstWord;
}

uint8_t qn3300ImageU8(const HalState* hal, size_t offset)
{
    const auto image = imageOf(hal);
    return offset < image.size() ? image[offset] : 0;
}

uint16_t qn3300ImageLe16(const HalState* hal, size_t offset)
{
    const auto image = imageOf(hal);
    if (offset > image.size())
        return 0;
    ByteReader r{image.subspan(offset)};
    const uint16_t v = r.le16();
    return r.ok() ? v : 0;
}

uint32_t qn3300ImageLe32(const HalState* hal, size_t offset)
{
    const auto image = imageOf(hal);
    if (offset > image.size())
        return 0;
    ByteReader r{image.subspan(offset)};
    const uint32_t v = r.le32();
    return r.ok() ? v : 0;
}

void qn3300ImagePutLe16(HalState* hal, size_t offset, uint16_t value)
{
    auto image = imageOf(hal);
    if (offset <= image.size())
        ByteWriter{image.subspan(offset)}.le16(value);
}

uint16_t qn3300ImageMinorVersion(const HalState* hal)
{
    return qn3300ImageLe16(hal, qnee::Version) & qnee::VersionMinorMask;
}

uint16_t qn3300EepromChecksumXor(std::span<const uint8_t> image, uint32_t length, uint32_t spanLimit)
{
    const uint32_t bytes = std::min<uint32_t>({length, spanLimit, static_cast<uint32_t>(image.size())});
    ByteReader words{image.first(bytes)};
    uint16_t sum = 0;
    for (uint32_t i = 0; i < bytes / 2; ++i)
        sum ^= words.le16();
    return sum;
}

uint16_t qn3300EepromChecksumUpdate(std::span<uint8_t> image, uint32_t spanLimit)
{
    if (image.size() < qnee::Checksum + 2)
        return 0;
    ByteWriter{image.subspan(qnee::Checksum)}.le16(0);
    const uint32_t length = ByteReader{image}.le16();
    const auto checksum = static_cast<uint16_t>(~qn3300EepromChecksumXor(image, length, spanLimit));
    ByteWriter{image.subspan(qnee::Checksum)}.le16(checksum);
    return checksum;
}

bool qn3300EepromRead(HalState* hal, uint32_t offset, uint16_t* value)
{
    uint16_t word = 0;
    if (!wordFrom(zel_reg_read(hal, qnreg::EepromWindow + 4 * offset), word))
        return false;
    *value = word;
    return true;
}

bool qn3300EepromReadMemoryWindow(HalState* hal, uint32_t offset, uint16_t* value)
{
    const uint32_t pair = zel_reg_read(hal, qnreg::EepromMemoryWindow + 2 * (offset & qnreg::EepromMemoryOffsetMask));
    if (pair == halRegReadFailed)
        return false;
    const auto word = static_cast<uint16_t>((offset & 1) != 0 ? pair >> highHalfShift : pair & wordMask);
    *value = swap16(word);
    return true;
}

bool qn3300EepromWrite(HalState* hal, uint32_t offset, uint16_t value)
{
    // GPIO pin 3 drives the EEPROM's write protection: select it as a plain output,
    // drive it, and pull it low for the write.
    zel_reg_write(hal, qnreg::GpioOutputSelect, zel_reg_read(hal, qnreg::GpioOutputSelect) & ~qnreg::GpioPin3Select);
    halDelay(hal, writeSettleUs);
    zel_reg_write(hal, qnreg::GpioOutputEnable, zel_reg_read(hal, qnreg::GpioOutputEnable) | qnreg::GpioPin3Drive);
    halDelay(hal, writeSettleUs);
    zel_reg_write(hal, qnreg::GpioInOut, zel_reg_read(hal, qnreg::GpioInOut) & ~qnreg::GpioPin3Level);
    halDelay(hal, writeSettleUs);
    zel_reg_write(hal, qnreg::EepromWindow + 4 * offset, value);
    bool done = false;
    for (uint32_t i = 0; i < writePolls && !done; ++i) {
        done = (zel_reg_read(hal, qnreg::EepromStatus) & qnreg::EepromBusy) == 0;
        if (!done)
            KeStallExecutionProcessor(writePollUs);
    }
    // Protection goes back on whatever the outcome.
    zel_reg_write(hal, qnreg::GpioInOut, zel_reg_read(hal, qnreg::GpioInOut) | qnreg::GpioPin3Level);
    return done;
}

bool qn3300EepromGetImage(HalState* hal, const void** image, uint32_t* size)
{
    *image = qn3300(hal)->eepromImage;
    *size = qn3300EepromImageSize;
    return true;
}

uint32_t qn3300EepromAttach(HalState* hal)
{
    qn3300(hal)->eepromFormat = formatForMac(hal->familyIdent.macVersion);
    hal->priv.getSpurChannel = qn3300GetSpurChannel;
    if (!readImage(hal))
        return HAL_EIO;
    return checkImage(hal);
}

void qn3300CopyCustomerString(HalState* hal)
{
    std::copy_n(qn3300EepromCustomerString(hal), customerLength, hal->customerIdent);
    hal->customerIdent[customerLength] = 0;
}

uint32_t qn3300EepromGetParam(HalState* hal, uint32_t id) { return formatOf(hal).getParam(hal, id); }

bool qn3300EepromSetParam(HalState* hal, uint32_t id, uint32_t value)
{
    if (id != qnparam::RegDomain1)
        return true;
    const auto word = static_cast<uint16_t>(value);
    qn3300ImagePutLe16(hal, qnee::RegDomain1, word);
    const uint32_t start = qn3300EepromImageStart(hal);
    if (!hal->priv.eepromWrite(hal, start + regDomain1Word, word))
        return false;
    return hal->priv.eepromWrite(hal, start + checksumWord, updateChecksum(hal));
}

bool qn3300EepromSetBoardValues(HalState* hal, HalChannel* channel)
{
    return formatOf(hal).setBoardValues(hal, channel);
}

uint32_t qn3300EepromIniValueHook(HalState* hal, const uint8_t* image, uint32_t reg, uint32_t value)
{
    return formatOf(hal).iniValueHook(hal, image, reg, value);
}

uint32_t qn3300EepromSetTxPower(HalState* hal, const uint8_t* image, HalChannel* channel, uint16_t ctl,
                                uint16_t antennaReduction, uint16_t regulatoryMax, uint8_t powerLimit)
{
    return formatOf(hal).setTxPower(hal, image, channel, ctl, antennaReduction, regulatoryMax, powerLimit);
}

void qn3300EepromPatchIniArrays(HalState* hal, HalChannel* channel) { formatOf(hal).patchIniArrays(hal, channel); }

uint8_t qn3300EepromAntennaInfo(HalState* hal, uint32_t selector) { return formatOf(hal).antennaInfo(hal, selector); }

uint32_t qn3300EepromGetAntennaConfig(HalState* hal, HalChannel* channel, uint32_t subId, uint32_t* out)
{
    return formatOf(hal).getAntennaConfig(hal, channel, subId, out);
}

const uint8_t* qn3300EepromCustomerString(const HalState* hal)
{
    return qn3300(hal)->eepromImage + formatOf(hal).layout.customerOffset;
}

uint16_t qn3300GetSpurChannel(HalState* hal, uint32_t index, uint32_t is2GHz)
{
    constexpr uint32_t spurFromParameters = 1;
    constexpr uint32_t spurFromEeprom = 2;
    const HalParamCopy& params = hal->params;
    if (index >= halSpurEntriesPerBand)
        return halSpurNone;
    if (params.spurMode == spurFromParameters)
        return is2GHz != 0 ? params.spur2GHz[index] : params.spur5GHz[index];
    if (params.spurMode == spurFromEeprom)
        return formatOf(hal).spurEntry(hal, index, is2GHz);
    return halSpurNone;
}

uint32_t qn3300EepromRequest(HalState* hal, uint32_t, void* record, uint32_t)
{
    if (record == nullptr)
        return HAL_ENOTSUPP;
    ByteReader header{std::span<const uint8_t>{static_cast<const uint8_t*>(record), qnreq::HeaderSize}};
    const Request request{.kind = header.le16(), .length = header.le16(), .direction = header.le32()};
    const Qn3300EepromLayout& layout = formatOf(hal).layout;
    const auto macBytes = static_cast<uint16_t>(qn3300MacAddressLength);
    const auto blockBytes = static_cast<uint16_t>(2 * layout.blockWords);

    if (request.direction == qnreq::DirectionRead && request.kind == qnreq::KindMac) {
        if (request.length < macBytes) {
            storeLength(record, macBytes);
            return HAL_ESIZE;
        }
        return readWords(hal, layout.macWord, macBytes / 2, requestData(record, request.length));
    }
    if (request.direction == qnreq::DirectionRead && request.kind == qnreq::KindBlock) {
        if (request.length < blockBytes) {
            storeLength(record, blockBytes);
            return HAL_ESIZE;
        }
        return readWords(hal, layout.blockWord, layout.blockWords, requestData(record, request.length));
    }
    if (request.direction == qnreq::DirectionWrite && request.kind == qnreq::KindMac) {
        if (request.length != macBytes) {
            storeLength(record, macBytes);
            return HAL_ESIZE;
        }
        return writeMac(hal, requestData(record, request.length));
    }
    if (request.direction == qnreq::DirectionWrite && request.kind == qnreq::KindBlock) {
        if (request.length != blockBytes) {
            storeLength(record, blockBytes);
            return HAL_ESIZE;
        }
        ByteReader words{requestData(record, request.length)};
        for (uint32_t i = 0; i < layout.blockWords; ++i)
            if (!hal->priv.eepromWrite(hal, layout.blockWord + i, words.le16()))
                return HAL_EEWRITE;
        return HAL_OK;
    }
    return HAL_ENOTSUPP;
}

} // namespace zel

