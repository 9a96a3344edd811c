#pragma once
// The one result type of the station, device and host-target layers.
//
// These are small integers that travel between modules and into the target's
// messages, so each keeps its value. Several layers give one value a meaning of
// their own (2 is "no buffer" to the data path and "refused" to an MLME
// confirm); such a value has one name per meaning, and the names are aliases.
// NDIS status values appear only at the NDIS boundary: ndis/status.h converts.

#include <cstdint>

namespace zel {

enum class Status : int32_t {
    Done = 0,

    // 1: a bad argument, an unknown node, a frame too short, or a refusal the
    // caller handled itself.
    BadArgument = 1,
    NoNode = 1,

    // 2: an allocation or a buffer failed; to an MLME confirm, the peer or the
    // device refused.
    NoMemory = 2,
    NoBuffer = 2,
    Refused = 2,

    Busy = 3,             // a join or scan is in progress
    TimedOut = 4,         // to a confirm: the answer did not come in time
    WrongState = 5,       // not in the right state, or not for this station
    NodeNotFree = 6,      // the node is not in the state the table routine needs
    TransmitRefused = 7,  // no buffer, or the transmit path refused the frame
    NoMemoryForCopy = 7,  // the callback table could not be copied
    Accepted = 8,         // the result follows through a confirm
    NotNow = 9,           // the data path holds a frame back for now
    FrameHeld = 13,       // a power-save frame is already in flight
    NotFound = 14,        // no such entry (channel, context) or refused
    SendFailed = 16,      // the hand-down to the device failed
    NoPairing = 17,       // the frame goes alone
    NotAcked = 18,
    TooShort = 19,        // the frame is too short or was trimmed away
    NotConnected = 19,    // the host-target link refused: not connected, or malformed
    QueueFull = 21,       // also: hold the data frame back and try later
    NothingToDo = 21,     // the host-target layer had nothing to send
    DeviceRefused = 22,
    Pending = 23,         // the completion follows
    // -1: a failure the caller does not tell apart (an integrity check, a
    // time-out, a mismatch); to the data path, an unusable frame it dropped.
    Failed = -1,
    Unusable = -1,
    FrameTooShort = 0xFFFF,  // shorter than its fixed fields
};

constexpr bool succeeded(Status status)
{
    return status == Status::Done;
}

constexpr int32_t toInt(Status status)
{
    return static_cast<int32_t>(status);
}

} // namespace zel
