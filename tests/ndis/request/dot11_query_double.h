/*
 * Carries the radio and key state a case sets for the doubles to answer from.
 */
#pragma once

namespace zel {
struct KEY_ENTRY;
}

namespace zel::test {

struct QueryWorld {
    bool radioOn = true;
    KEY_ENTRY* txKey = nullptr;
};
extern QueryWorld queryWorld;

} // namespace zel::test
