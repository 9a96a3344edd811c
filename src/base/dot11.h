#pragma once
// The fields of an 802.11 MAC header (IEEE 802.11-2012, 8.2), for every layer
// that reads or builds one. The data path keeps every header padded to a
// multiple of four bytes, so a cipher header starts at the padded length.

#include <cstdint>

namespace zel::dot11 {

// Frame control, first byte: protocol version in bits 0-1, type in bits 2-3,
// subtype in bits 4-7 (8.2.4.1).
enum class FrameType : uint8_t { Management = 0, Control = 1, Data = 2 };

enum class ManagementSubtype : uint8_t {
    AssocRequest = 0,
    AssocResponse = 1,
    ReassocRequest = 2,
    ReassocResponse = 3,
    ProbeRequest = 4,
    ProbeResponse = 5,
    Beacon = 8,
    Atim = 9,
    Disassociation = 10,
    Authentication = 11,
    Deauthentication = 12,
    Action = 13,
};

enum class ControlSubtype : uint8_t { BlockAckRequest = 8, BlockAck = 9, PsPoll = 10, Rts = 11, Cts = 12, Ack = 13 };

enum class DataSubtype : uint8_t { Data = 0, Null = 4, QosData = 8, QosNull = 12 };

constexpr FrameType frameType(uint8_t fc0)
{
    return static_cast<FrameType>((fc0 >> 2) & 3);
}

constexpr uint8_t frameSubtype(uint8_t fc0)
{
    return static_cast<uint8_t>(fc0 >> 4);
}

constexpr uint8_t frameControl0(FrameType type, uint8_t subtype)
{
    return static_cast<uint8_t>(subtype << 4 | static_cast<uint8_t>(type) << 2);
}

constexpr uint8_t frameControl0(ManagementSubtype subtype)
{
    return frameControl0(FrameType::Management, static_cast<uint8_t>(subtype));
}

constexpr bool isManagement(uint8_t fc0, ManagementSubtype subtype)
{
    return fc0 == frameControl0(subtype);
}

inline constexpr uint32_t frameControlOffset = 0;
inline constexpr uint32_t address1Offset = 4;
inline constexpr uint32_t address2Offset = 10;
inline constexpr uint32_t address3Offset = 16;
inline constexpr uint32_t sequenceControlOffset = 22;
inline constexpr uint32_t address4Offset = 24;
inline constexpr uint32_t threeAddressHeaderLength = 24;
inline constexpr uint32_t fourAddressHeaderLength = 30;
inline constexpr uint32_t qosControlLength = 2;
inline constexpr uint32_t longestPaddedHeader = 32;
inline constexpr uint32_t durationOffset = 2;
inline constexpr uint32_t addressLength = 6;
inline constexpr uint32_t managementHeaderLength = threeAddressHeaderLength;
inline constexpr uint32_t fcsLength = 4;

// Sequence control: fragment number in bits 0-3, sequence number in 4-15.
inline constexpr uint16_t sequenceNumberShift = 4;
inline constexpr uint16_t sequenceNumberModulus = 4096;

// Fixed fields of Beacon and Probe Response bodies (8.3.3.2): timestamp,
// beacon interval, capability information; elements follow.
inline constexpr uint32_t timestampLength = 8;
inline constexpr uint32_t beaconFixedLength = timestampLength + 2 + 2;

// Capability information (8.4.1.4).
enum class Capability : uint16_t {
    Ess = 0x0001,
    Ibss = 0x0002,
    CfPollable = 0x0004,
    CfPollRequest = 0x0008,
    Privacy = 0x0010,
    ShortPreamble = 0x0020,
    Pbcc = 0x0040,
    ChannelAgility = 0x0080,
    SpectrumManagement = 0x0100,
    Qos = 0x0200,
    ShortSlotTime = 0x0400,
    Apsd = 0x0800,
    RadioMeasurement = 0x1000,
    DsssOfdm = 0x2000,
    DelayedBlockAck = 0x4000,
    ImmediateBlockAck = 0x8000,
};

// Frame-control byte 0.
inline constexpr uint8_t fc0VersionMask = 0x03;
inline constexpr uint8_t fc0TypeMask = 0x0C;
inline constexpr uint8_t fc0TypeManagement = 0x00;
inline constexpr uint8_t fc0TypeControl = 0x04;
inline constexpr uint8_t fc0TypeData = 0x08;
inline constexpr uint8_t fc0SubtypeMask = 0xF0;
inline constexpr uint8_t fc0TypeAndSubtype = fc0TypeMask | fc0SubtypeMask;
inline constexpr uint8_t fc0QosSubtype = 0x80;
// Frame-control byte 1.
inline constexpr uint8_t fc1ToDs = 0x01;
inline constexpr uint8_t fc1FromDs = 0x02;
inline constexpr uint8_t fc1DsMask = fc1ToDs | fc1FromDs;
inline constexpr uint8_t fc1MoreFragments = 0x04;
inline constexpr uint8_t fc1Retry = 0x08;
inline constexpr uint8_t fc1PowerManagement = 0x10;
inline constexpr uint8_t fc1MoreData = 0x20;
inline constexpr uint8_t fc1Protected = 0x40;
inline constexpr uint8_t fc1Order = 0x80;
// Retry, Power Management and More Data change between transmissions of one
// frame, so the integrity codes leave them out.
inline constexpr uint8_t fc1MutableBits = fc1Retry | fc1PowerManagement | fc1MoreData;

inline constexpr uint8_t sequenceFragmentMask = 0x0F;
// The first bit on the air of an address: a group address.
inline constexpr uint8_t groupAddressBit = 0x01;
inline constexpr uint8_t qosTidMask = 0x0F;

constexpr bool hasAddress4(const uint8_t* header)
{
    return (header[1] & fc1DsMask) == fc1DsMask;
}

constexpr bool isQosData(const uint8_t* header)
{
    return (header[0] & fc0TypeMask) == fc0TypeData && (header[0] & fc0QosSubtype) != 0;
}

constexpr uint32_t qosControlOffset(const uint8_t* header)
{
    return hasAddress4(header) ? fourAddressHeaderLength : threeAddressHeaderLength;
}

constexpr uint32_t headerLength(const uint8_t* header)
{
    return qosControlOffset(header) + (isQosData(header) ? qosControlLength : 0);
}

constexpr uint32_t paddedHeaderLength(const uint8_t* header)
{
    return (headerLength(header) + 3) & ~3u;
}

// The TID of a QoS data frame, 0 for any other frame.
constexpr uint8_t frameTid(const uint8_t* header)
{
    return isQosData(header) ? static_cast<uint8_t>(header[qosControlOffset(header)] & qosTidMask) : 0;
}

// Authentication algorithm numbers (8.4.1.1); 128 is the network-EAP algorithm.
enum class AuthAlgorithm : uint16_t { OpenSystem = 0, SharedKey = 1, NetworkEap = 128 };

// Status codes of Authentication and (Re)Association responses (8.4.1.9).
enum class StatusCode : uint16_t {
    Success = 0,
    Unspecified = 1,
    Unspecified9 = 9,  // the station sends a Deauthentication when it gets it
    CapabilitiesUnsupported = 10,
    Refused = 12,
    AlgorithmUnsupported = 13,
    SequenceUnexpected = 14,
    ChallengeFailure = 15,
    AuthTimeout = 16,
    NoAidLeft = 17,
    BasicRatesUnsupported = 18,
    InvalidGroupCipher = 41,
    InvalidPairwiseCipher = 42,
    InvalidAkmp = 43,
};

// Reason codes of Deauthentication and Disassociation (8.4.1.7).
enum class ReasonCode : uint16_t {
    Unspecified = 1,
    AuthNoLongerValid = 2,
    Leaving = 3,
    Class2FromUnauthenticated = 6,
    Class3FromUnassociated = 7,
    DisassocLeaving = 8,
};

constexpr uint16_t value(AuthAlgorithm a) { return static_cast<uint16_t>(a); }
constexpr uint16_t value(StatusCode c) { return static_cast<uint16_t>(c); }
constexpr uint16_t value(ReasonCode c) { return static_cast<uint16_t>(c); }

} // namespace zel::dot11
