/*
 * Splits a report payload into its elements, reading 16-bit fields low byte first, and marks the
 * test failed at the first element that does not fit, returning those read before it.
 */
#include "tests/security/ccx/meas_world.h"

#include "tests/base/rules_double.h"

namespace zel::test {

std::vector<ReportElement> reportElements(const std::vector<uint8_t>& payload, uint16_t* dialogToken)
{
    std::vector<ReportElement> out;
    if (payload.size() < 2) {
        ADD_FAILURE() << "report without a dialog token";
        return out;
    }
    if (dialogToken)
        *dialogToken = static_cast<uint16_t>(payload[0] | payload[1] << 8);
    size_t at = 2;
    while (at < payload.size()) {
        if (payload.size() - at < 12) {
            ADD_FAILURE() << "truncated element at " << at;
            return out;
        }
        const uint8_t* e = payload.data() + at;
        ReportElement r{};
        r.id = static_cast<uint16_t>(e[0] | e[1] << 8);
        r.length = static_cast<uint16_t>(e[2] | e[3] << 8);
        r.token = static_cast<uint16_t>(e[4] | e[5] << 8);
        r.mode = e[6];
        r.type = e[7];
        r.channel = e[8];
        r.param = e[9];
        r.actualTu = static_cast<uint16_t>(e[10] | e[11] << 8);
        // The length counts from the token at offset 4, so 8 is the fixed part alone; a length of
        // 9 gives e + 12 to e + 13, a body of one byte.
        if (r.length < 8 || at + 4 + r.length > payload.size()) {
            ADD_FAILURE() << "element length " << r.length << " at " << at;
            return out;
        }
        r.body.assign(e + 12, e + 4 + r.length);
        out.push_back(r);
        at += 4 + r.length;
    }
    return out;
}

} // namespace zel::test
