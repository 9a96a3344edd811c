/*
 * Builds Ethernet frames from a few fields and checks which EapolKind classifyEapol gives each
 * one. The defaults of KeyFrame describe a frame that counts as HandshakeFinal, and a case changes
 * at most one of them, so a different kind is due to that field alone. Fields that do not fit a
 * shortened frame are left out, which lets the same builder make truncated input.
 */
#include "usb/eapol_frame.h"

#include <gtest/gtest.h>

#include <vector>

namespace zel {
namespace {

struct KeyFrame {
    size_t length = 113;  // a key frame without key data ends at the key-data length
    uint16_t etherType = etherTypeEapol;
    uint8_t eapolType = 3;
    uint16_t keyInfo = 0x030A;  // pairwise, MIC, secure
    uint16_t keyDataLength = 0;
};

std::vector<uint8_t> build(const KeyFrame& f)
{
    std::vector<uint8_t> frame(f.length, 0);
    // Writes high byte first, and only if both bytes fit: at length 112 the field at 111 would
    // need index 112, so it is dropped whole.
    const auto put16 = [&](size_t at, uint16_t v) {
        if (at + 1 < frame.size()) {
            frame[at] = static_cast<uint8_t>(v >> 8);
            frame[at + 1] = static_cast<uint8_t>(v);
        }
    };
    put16(12, f.etherType);
    if (frame.size() > 15)
        frame[15] = f.eapolType;
    put16(19, f.keyInfo);
    put16(111, f.keyDataLength);
    return frame;
}

struct Case {
    const char* what;
    KeyFrame frame;
    EapolKind expected;
};

class Classify : public testing::TestWithParam<Case> {};

TEST_P(Classify, KindOfFrame)
{
    const auto bytes = build(GetParam().frame);
    EXPECT_EQ(classifyEapol(bytes), GetParam().expected) << GetParam().what;
}

// Against the default key info 0x030A, 0x070A adds bit 0x0400 and 0x0302 clears the pairwise bit
// 0x0008.
INSTANTIATE_TEST_SUITE_P(
    SendThread, Classify,
    testing::Values(
        Case{"pairwise, no error, no key data", {}, EapolKind::HandshakeFinal},
        Case{"longer frame with trailing bytes", {.length = 200}, EapolKind::HandshakeFinal},
        Case{"error bit set", {.keyInfo = 0x070A}, EapolKind::Other},
        Case{"group key message", {.keyInfo = 0x0302}, EapolKind::Other},
        Case{"key data present", {.keyDataLength = 22}, EapolKind::Other},
        Case{"EAPOL but not a key frame", {.eapolType = 0}, EapolKind::Other},
        // A frame that ends before the key-data length is never read past its end.
        Case{"bare Ethernet header", {.length = 14}, EapolKind::Other},
        Case{"ends one byte short of the key-data length", {.length = 112}, EapolKind::Other},
        Case{"not EAPOL", {.etherType = 0x0800}, EapolKind::NotEapol},
        Case{"shorter than an Ethernet header", {.length = 12}, EapolKind::NotEapol}));

} // namespace
} // namespace zel
