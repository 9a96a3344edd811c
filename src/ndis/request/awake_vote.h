#pragma once
// Keeps the station awake while an OID case talks to the hardware: a power-level
// vote that the guard withdraws however the case returns.

#include "wlan/power/power.h"

namespace zel {

struct WLAN_DEV_INFO;

// Common thread; powerSet takes the power lock, so no lock may be held.
class [[nodiscard]] AwakeVote {
public:
    explicit AwakeVote(WLAN_DEV_INFO& adapter, PowerLevel set = PowerLevel::SET_PWR_TO_3,
                       PowerLevel reduce = PowerLevel::REDUCE_PWR_FROM_3)
        : adapter_(adapter), reduce_(reduce)
    {
        granted_ = powerSet(adapter_, static_cast<uint32_t>(PowerSource::Level), static_cast<uint32_t>(set), 0,
                            nullptr) == Status::Done;
    }
    AwakeVote(const AwakeVote&) = delete;
    AwakeVote& operator=(const AwakeVote&) = delete;
    ~AwakeVote()
    {
        if (granted_)
            powerSet(adapter_, static_cast<uint32_t>(PowerSource::Level), static_cast<uint32_t>(reduce_), 0, nullptr);
    }

    // A refused vote means the case must not touch the hardware: NOT_ACCEPTED.
    bool granted() const { return granted_; }

private:
    WLAN_DEV_INFO& adapter_;
    PowerLevel reduce_;
    bool granted_;
};

} // namespace zel
