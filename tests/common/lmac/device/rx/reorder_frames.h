#pragma once
// The frames a block-ack peer sends us: QoS data of one traffic identifier and the
// BlockAckReq that moves our window.

#include <cstdint>
#include <vector>

namespace zel::test {

inline constexpr uint8_t reorderOwnMac[6] = {0x00, 0x03, 0x7f, 0x10, 0x20, 0x30};
inline constexpr uint8_t reorderPeerMac[6] = {0x00, 0x03, 0x7f, 0xaa, 0xbb, 0xcc};

// QoS data from the peer to `to`, with an LLC/SNAP header for IPv4.
inline std::vector<uint8_t> qosDataFrame(uint16_t seq, const uint8_t* to, uint8_t tid)
{
    std::vector<uint8_t> f = {0x88, 0x02, 0, 0};
    f.insert(f.end(), to, to + 6);
    f.insert(f.end(), reorderPeerMac, reorderPeerMac + 6);
    f.insert(f.end(), reorderPeerMac, reorderPeerMac + 6);
    f.push_back(static_cast<uint8_t>(seq << 4));
    f.push_back(static_cast<uint8_t>(seq >> 4));
    f.push_back(tid);
    f.push_back(0);
    f.insert(f.end(), {0xaa, 0xaa, 0x03, 0, 0, 0, 0x08, 0x00});
    return f;
}

inline std::vector<uint8_t> blockAckReqFrame(uint16_t startSeq, uint8_t tid)
{
    std::vector<uint8_t> f = {0x84, 0x00, 0, 0};
    f.insert(f.end(), reorderOwnMac, reorderOwnMac + 6);
    f.insert(f.end(), reorderPeerMac, reorderPeerMac + 6);
    f.push_back(0);
    f.push_back(static_cast<uint8_t>(tid << 4));
    f.push_back(static_cast<uint8_t>(startSeq << 4));
    f.push_back(static_cast<uint8_t>(startSeq >> 4));
    return f;
}

} // namespace zel::test
