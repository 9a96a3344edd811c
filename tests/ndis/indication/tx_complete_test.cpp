// The adapter's share of a finished frame, around a double of what it calls: the
// MIC-failure countermeasures take effect when the station's EAPOL report has
// gone out, whether a cipher in software has turned its bytes over or not.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ndis/adapter.h"
#include "ndis/indication.h"
#include "ndis/os/nbuf.h"
#include "wlan/data/tx_frame.h"
#include "wlan/scan/bss_descr.h"

namespace zel::test {
extern std::vector<std::string> txCompleteCalls;
extern BSSDESCR* txCompleteScanEntry;

namespace {

constexpr uint8_t eapolSnap[8] = {0xAA, 0xAA, 0x03, 0x00, 0x00, 0x00, 0x88, 0x8E};

class TxComplete : public ::testing::Test {
protected:
    void SetUp() override
    {
        txCompleteCalls.clear();
        adapter = std::make_unique<WLAN_DEV_INFO>();
        ownBss = std::make_unique<BSSDESCR>();
        scanEntry = std::make_unique<BSSDESCR>();
        adapter->pOwnBss = ownBss.get();
        txCompleteScanEntry = scanEntry.get();
        bytes.assign(24 + 8 + 8 + 8, 0);
        bytes[0] = 0x08;
        bytes[1] = 0x41;  // ToDS, protected
        std::memcpy(bytes.data() + 32, eapolSnap, sizeof eapolSnap);
        frame.base = frame.data = bytes.data();
        nbuf::setSingle(frame, static_cast<uint32_t>(bytes.size()));
        frame.lastSeg = &frame;
    }
    void TearDown() override { txCompleteScanEntry = nullptr; }

    bool tookEffect() const
    {
        return adapter->micCountermeasures.reportPending == 0 && (scanEntry->status & apstate::BadAp) != 0;
    }

    std::unique_ptr<WLAN_DEV_INFO> adapter;
    std::unique_ptr<BSSDESCR> ownBss;
    std::unique_ptr<BSSDESCR> scanEntry;
    std::vector<uint8_t> bytes;
    NBUF_DESC frame{};
};

TEST_F(TxComplete, TheSentReportStartsTheCountermeasures)
{
    adapter->micCountermeasures.reportPending = 1;
    osTxComplete(*adapter, &frame, NDIS_STATUS_SUCCESS, 0);
    EXPECT_TRUE(tookEffect());
    EXPECT_EQ(scanEntry->barredUntil, 5000u + 60'000u);
    EXPECT_EQ(txCompleteCalls, (std::vector<std::string>{"cservLinkDown 0 1 0", "ccxPrevApRecord 9", "cservJoinBest"}));
}

// Enciphered in place, the report no longer shows its SNAP header; the mark the
// data path gave it still tells. A frame with neither is not the report.
TEST_F(TxComplete, AReportEncipheredInSoftwareStillCounts)
{
    adapter->micCountermeasures.reportPending = 1;
    std::memset(bytes.data() + 32, 0x5C, sizeof eapolSnap);
    osTxComplete(*adapter, &frame, NDIS_STATUS_SUCCESS, 0);
    EXPECT_FALSE(tookEffect());
    frame.pathFlags |= txflag::Built80211 | txflag::Eapol;
    osTxComplete(*adapter, &frame, NDIS_STATUS_SUCCESS, 0);
    EXPECT_TRUE(tookEffect());
}

// The mark alone, left in a buffer from an earlier frame, is no EAPOL frame.
TEST_F(TxComplete, AStaleMarkIsNotAReport)
{
    adapter->micCountermeasures.reportPending = 1;
    std::memset(bytes.data() + 32, 0x5C, sizeof eapolSnap);
    frame.pathFlags |= txflag::Eapol;
    osTxComplete(*adapter, &frame, NDIS_STATUS_SUCCESS, 0);
    EXPECT_FALSE(tookEffect());
}

} // namespace
} // namespace zel::test
