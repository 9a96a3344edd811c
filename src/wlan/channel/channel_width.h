#pragma once
// The words of channel-width management that the configuration, the station and
// the device glue share.

#include <cstdint>

namespace zel {

// The channel-width modes of the configuration.
enum class CwmMode : uint32_t { Fixed20 = 0, Dynamic = 1, Static2040 = 2 };

// The width the MAC or the PHY is set to.
enum class ChannelWidth : uint32_t { Width20 = 0, Width2040 = 1 };

// Where the extension channel lies. The configuration may hold any byte; only
// these name a side.
enum class ExtChannelOffset : uint8_t { None = 0, Above = 1, Below = 0xff };

} // namespace zel
