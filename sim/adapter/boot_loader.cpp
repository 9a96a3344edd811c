// The boot loader: takes the firmware image in chunks over vendor requests
// and starts it only when a whole image of a known length arrived at the load
// address and the start names that image's entry address.

#include <algorithm>
#include <cstdio>

#include "sim/adapter/target.h"

namespace zelsim {
namespace {

// Serves one vendor request per call and carries the image's progress in the shared firmware
// record. A prepare empties that record, chunks append to it, and a start looks the collected
// length up in the table of known images before it lets the target run. A chunk at the wrong
// address is still taken; it only marks the image as broken, and the later start turns that into a
// refusal. Malformed requests are noted as problems, and some of them are stalled as well.
struct ImageRow {
    size_t length;
    uint32_t entry;
    // The image is built for devices with this bcdDevice, or for all others.
    bool only0202;
    // When set, only0202 is not looked at and the image suits every bcdDevice.
    bool any;
};
// The lengths must stay distinct, since the start request tells the images apart by length alone.
constexpr ImageRow imageRows[] = {
    {imageLengthLarge, entryVariant, false, false},
    {imageLength0202, entryVariant, true, false},
    {imageLengthSmall, entryStandard, false, true},
};

std::string hex(uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
}

} // namespace

UsbReply Adapter::State::bootRequest(const UsbSetup& setup, std::vector<uint8_t>& data)
{
    using namespace wire;
    const bool toHost = (setup.requestType & usbRequestDeviceToHost) != 0;
    // The setup value holds the address without its low bits, so only multiples of 1 <<
    // addressShift can be named.
    const uint32_t address = static_cast<uint32_t>(setup.value) << addressShift;
    switch (setup.request) {
    case requestPrepare:
        // Noted only: the prepare is still carried out.
        if (toHost || setup.length != 0)
            problem("the prepare request carries data");
        // Runs before the state is overwritten below, because the old state tells whether there is
        // a target to stop.
        if (firmware.state == FirmwareState::Running || firmware.state == FirmwareState::Lost)
            targetStopped();
        ++firmware.prepares;
        firmware.state = FirmwareState::BootLoader;
        firmware.chunks = 0;
        firmware.chunkAddresses.clear();
        firmware.image.clear();
        // A broken image stays broken through further chunks and starts until this reset.
        imageBroken = false;
        return UsbReply::Ack;

    case requestWriteChunk: {
        if (toHost) {
            problem("a chunk request reads from the device");
            return UsbReply::Stall;
        }
        if (firmware.state == FirmwareState::Running) {
            problem("a chunk was written while the target runs");
            return UsbReply::Stall;
        }
        if (data.size() > chunkMax) {
            problem("a chunk of " + std::to_string(data.size()) + " bytes");
            return UsbReply::Stall;
        }
        // An empty chunk is still counted and acknowledged, but the image does not grow, so the
        // next one is due at the same address.
        if (data.empty())
            problem("an empty chunk");
        // Chunks must follow each other without gaps: after 0x1000 bytes the next is due at
        // 0x502000.
        const uint32_t expected = loadAddress + static_cast<uint32_t>(firmware.image.size());
        if (address != expected) {
            problem("a chunk at " + hex(address) + " where " + hex(expected) + " was due");
            imageBroken = true;
        }
        ++firmware.chunks;
        firmware.chunkAddresses.push_back(address);
        firmware.image.insert(firmware.image.end(), data.begin(), data.end());
        firmware.state = FirmwareState::Loading;
        return UsbReply::Ack;
    }

    case requestStart: {
        if (!toHost || setup.length < startStatusSize) {
            problem("the start request does not read its status word");
            return UsbReply::Stall;
        }
        ++firmware.starts;
        firmware.entry = address;
        const size_t length = firmware.image.size();
        const ImageRow* row = nullptr;
        for (const auto& candidate : imageRows)
            if (candidate.length == length)
                row = &candidate;
        std::string refusal;
        // The first reason that applies is kept. The test for a missing row has to come before
        // those that read the row.
        if (imageBroken)
            refusal = "the chunks did not arrive in order from the load address";
        else if (!row)
            refusal = "no image is " + std::to_string(length) + " bytes long";
        else if (address != row->entry)
            refusal = "the image of " + std::to_string(length) + " bytes starts at " + hex(row->entry) + ", not " +
                      hex(address);
        else if (!row->any && row->only0202 != (bcd == bcdDevice0202))
            refusal = "the image of " + std::to_string(length) + " bytes is not built for bcdDevice " + hex(bcd);
        // A refusal travels in the status word; the request itself is acknowledged either way.
        data.clear();
        putLe32(data, refusal.empty() ? startOk : startRefused);
        if (!refusal.empty()) {
            firmware.rejection = refusal;
            firmware.state = FirmwareState::Rejected;
            return UsbReply::Ack;
        }
        firmware.rejection.clear();
        firmware.state = FirmwareState::Running;
        ++firmware.boots;
        targetStarted();
        return UsbReply::Ack;
    }

    default:
        problem("vendor request " + hex(setup.request) + " is unknown");
        return UsbReply::Stall;
    }
}

} // namespace zelsim
