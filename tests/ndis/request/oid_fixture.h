#pragma once
// An adapter context as start-up leaves it, built by the test, with its own node,
// current BSS and channel, and the requests a host makes of it.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "base/byte_reader.h"
#include "base/byte_writer.h"
#include "ndis/request/oid_request.h"
#include "ndis/request/oids.h"
#include "tests/ndis/request/station_double.h"

namespace zel::test {

struct QueryResult {
    NDIS_STATUS status;
    ULONG written;
    ULONG needed;
    std::vector<uint8_t> bytes;  // the whole buffer afterwards

    uint32_t word(size_t offset = 0) const
    {
        ByteReader in{std::span<const uint8_t>(bytes)};
        in.skip(offset);
        return in.le32();
    }
};

struct SetResult {
    NDIS_STATUS status;
    ULONG read;
    ULONG needed;
};

// What a buffer holds before a case writes it, so that untouched bytes show.
inline constexpr uint8_t untouched = 0xA5;

inline std::vector<uint8_t> le32Bytes(std::initializer_list<uint32_t> words)
{
    std::vector<uint8_t> bytes(words.size() * 4);
    ByteWriter out{std::span<uint8_t>(bytes)};
    for (const uint32_t w : words)
        out.le32(w);
    return bytes;
}

class OidTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        neighbours = Neighbours{};
        adapter_ = std::make_unique<WLAN_DEV_INFO>();
        os_ = std::make_unique<OS_DEV_INFO>();
        adapter().pOsDevInfo = os_.get();
        os().pWlanDevInfo = adapter_.get();
        os().ready = 1;
        os().oidPrivacyFlag = 1;
        adapter().pOwnSib = &ownNode;
        adapter().pOwnBss = &bss;
        adapter().activeConfig.pCurChannel = &channel;
    }

    WLAN_DEV_INFO& adapter() { return *adapter_; }
    OS_DEV_INFO& os() { return *os_; }
    WLAN_CONFIG& active() { return adapter().activeConfig; }
    NODE_STATS& stats() { return ownNode.stats; }

    QueryResult query(NDIS_OID oid, size_t length, std::vector<uint8_t> in = {})
    {
        QueryResult r{};
        r.bytes = std::move(in);
        r.bytes.resize(length, untouched);
        r.written = r.needed = 0xDEAD;
        r.status = zelQueryInformation(adapter(), oid, r.bytes.data(), static_cast<ULONG>(length), &r.written,
                                       &r.needed);
        return r;
    }

    SetResult set(NDIS_OID oid, std::vector<uint8_t> in)
    {
        SetResult r{};
        r.read = r.needed = 0xDEAD;
        r.status =
            zelSetInformation(adapter(), oid, in.data(), static_cast<ULONG>(in.size()), &r.read, &r.needed);
        return r;
    }
    SetResult setWord(NDIS_OID oid, uint32_t value) { return set(oid, le32Bytes({value})); }

    SIB ownNode{};
    BSSDESCR bss{};
    WLAN_CHANNEL channel{};

private:
    std::unique_ptr<WLAN_DEV_INFO> adapter_;
    std::unique_ptr<OS_DEV_INFO> os_;
};

} // namespace zel::test
