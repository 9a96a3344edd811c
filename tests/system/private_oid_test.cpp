// The private control and state OIDs and the Wi-Fi test commands through NDIS on
// a started adapter: each from a table, with buffers too short for it and records
// it must refuse, and what a set changed read back by the next query or seen on
// the air.

#include <algorithm>
#include <string>

#include "ndis/adapter.h"
#include "sim/adapter/adapter.h"
#include "sim/adapter/eeprom_builder.h"
#include "sim/air/access_point.h"
#include "sim/host/wireless_config.h"
#include "system_bench.h"

namespace {

using namespace systest;
namespace air = zelsim::air;

using Bytes = std::vector<uint8_t>;

constexpr NDIS_STATUS ok = NDIS_STATUS_SUCCESS;
// A step expecting this status is also checked for BytesNeeded; with the other statuses that field
// is not looked at.
constexpr NDIS_STATUS tooShort = NDIS_STATUS_BUFFER_TOO_SHORT;
constexpr NDIS_STATUS notAccepted = NDIS_STATUS_NOT_ACCEPTED;
constexpr NDIS_STATUS invalidData = NDIS_STATUS_INVALID_DATA;
constexpr NDIS_STATUS invalidLength = NDIS_STATUS_INVALID_LENGTH;
// An unknown private OID is refused differently by direction: a set gives this status, a query
// gives notSupported. The last two general rows of the step table hold both.
constexpr NDIS_STATUS invalidOid = NDIS_STATUS_INVALID_OID;
constexpr NDIS_STATUS notSupported = NDIS_STATUS_NOT_SUPPORTED;
constexpr NDIS_STATUS notRecognized = NDIS_STATUS_NOT_RECOGNIZED;
constexpr NDIS_STATUS failure = NDIS_STATUS_FAILURE;

namespace oid {
// Being declared inside the unnamed namespace, this oid hides an oid namespace from the bench
// header, so an OID the tests below use has to be listed here.
constexpr NDIS_OID ccxByte = 0xFF230003;
constexpr NDIS_OID cckmKey = 0xFF230004;
constexpr NDIS_OID clearListOnScan = 0xFF000032;
constexpr NDIS_OID uapsd = 0xFF100103;
constexpr NDIS_OID qz = 0xFF00002E;
constexpr NDIS_OID connectList = 0xFF000029;
constexpr NDIS_OID bssid = 0xFF000017;
constexpr NDIS_OID identity = 0xFF00001D;
constexpr NDIS_OID country = 0xFF00001C;
constexpr NDIS_OID registerAccess = 0xFF129902;
constexpr NDIS_OID driverParameter = 0xFF129901;
constexpr NDIS_OID addts = 0xFF400009;
constexpr NDIS_OID ackPolicy = 0xFF40000A;
constexpr NDIS_OID frameLog = 0xFF000041;
constexpr NDIS_OID eeprom = 0xFF000049;
constexpr NDIS_OID probeElements = 0xFF240001;
constexpr NDIS_OID btCoexProfile = 0xFF700003;
constexpr NDIS_OID clientReport0 = 0xFF000037;
constexpr NDIS_OID blockAck = 0xFF000055;
constexpr NDIS_OID location = 0xFF00003D;
constexpr NDIS_OID backgroundScan = 0xFF000033;
constexpr NDIS_OID wfaCli = 0xFF710001;
// These two are standard NDIS 802.11 OIDs, not private ones. The tests need them to clear the
// Cisco byte and to start a scan.
constexpr NDIS_OID infrastructureMode = 0x0D010108;
constexpr NDIS_OID bssidListScan = 0x0D01011A;
} // namespace oid

// Joins the parts in order with no padding, so a record's length is the sum of its parts. The
// driver's length checks are tested against exactly that size.
Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// The parentheses matter: they choose the constructor of n copies of 0, while braces would mean a
// list of elements.
Bytes zeros(size_t n) { return Bytes(n, 0); }

// Low byte first, the order the records use: le16(100) gives the bytes 0x64, 0x00.
Bytes le16(uint16_t v) { return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)}; }

// The probe-element record: total length, 1, 1, the elements' length, elements.
Bytes probeRecord(const Bytes& elements, uint32_t second = 1)
{
    // The lengths follow from the elements, so a record is consistent unless a step spoils it on
    // purpose. With the 7-byte vendorElement the words are 23, 1, 1, 7. With no elements they are
    // 16, 1, 1, 0, and that record removes what is stored.
    return cat({le32(static_cast<uint32_t>(16 + elements.size())), le32(1), le32(second),
                le32(static_cast<uint32_t>(elements.size())), elements});
}

// One element: its id, the length 5, then five bytes. The length byte has to match what follows,
// since an element that overruns its record is refused. The scan test also searches the captured
// frames for these same 7 bytes.
const Bytes vendorElement = {0xDD, 0x05, 0x00, 0x11, 0x22, 0x01, 0x7E};

// A Wi-Fi test command: the opcode, then its parameter bytes.
Bytes command(uint32_t opcode, Bytes params = {}) { return cat({le32(opcode), params}); }

// One request and its expected outcome. The buffer's size is part of the case, because many rows
// differ from a good record only by being a byte or a word too short.
struct Step {
    const char* what;
    // True sends the row through host.query, false through host.set; the failure trace gets the
    // matching prefix.
    bool query;
    NDIS_OID oid;
    Bytes buffer;
    NDIS_STATUS status;
    // Compared only when status is tooShort. A short row that leaves it out therefore demands 0,
    // as the coexistence profile row does openly.
    ULONG needed = 0;  // BytesNeeded of a buffer too short
};

// Builds a row for a set. The arguments go into Step by position, so a field added or moved in the
// struct must be followed here and in query().
Step set(const char* what, NDIS_OID oid, Bytes buffer, NDIS_STATUS status, ULONG needed = 0)
{
    return {what, false, oid, std::move(buffer), status, needed};
}
// The query counterpart of set(), different only in the direction flag.
Step query(const char* what, NDIS_OID oid, Bytes buffer, NDIS_STATUS status, ULONG needed = 0)
{
    return {what, true, oid, std::move(buffer), status, needed};
}

// In order, on a station that is not associated (the air is empty).
const std::vector<Step> steps = {
    set("register record of 12 bytes", oid::registerAccess, zeros(12), tooShort, 16),
    query("register record of 12 bytes", oid::registerAccess, zeros(12), tooShort, 16),
    query("register size word too small", oid::registerAccess, cat({le32(8), le32(2), le32(0x40), le32(0)}), tooShort,
          16),
    set("register write of an unknown kind", oid::registerAccess, cat({le32(16), le32(9), le32(0), le32(0)}), ok),
    set("driver parameter of 4 bytes", oid::driverParameter, le32(0), tooShort, 12),
    query("driver parameter of 11 bytes", oid::driverParameter, zeros(11), tooShort, 12),
    set("promiscuous permission", oid::driverParameter, cat({le32(0), le32(0x85), le32(1)}), ok),
    set("ADDTS record short", oid::addts, zeros(25), tooShort, 26),
    set("ADDTS without a BSS", oid::addts, zeros(26), notAccepted),
    set("acknowledgement policy short", oid::ackPolicy, zeros(4), tooShort, 5),
    set("acknowledgement policy of video", oid::ackPolicy, Bytes{2, 0, 0, 0, 1}, ok),
    set("frame log short", oid::frameLog, zeros(3), tooShort, 4),
    query("EEPROM request without its header", oid::eeprom, zeros(4), tooShort, 8),
    query("EEPROM request longer than its buffer", oid::eeprom, cat({le16(1), le16(100), le32(0)}), tooShort, 108),
    set("EEPROM write not enabled", oid::eeprom, zeros(8), notSupported),
    set("probe elements short", oid::probeElements, zeros(15), tooShort, 16),
    set("probe elements second word 2", oid::probeElements, probeRecord(vendorElement, 2), invalidData),
    set("probe elements overrun their length", oid::probeElements,
        probeRecord(Bytes{0xDD, 0x09, 0x00, 0x11, 0x22}), invalidData),
    set("probe elements longer than the buffer", oid::probeElements,
        cat({le32(16), le32(1), le32(1), le32(7)}), invalidData),
    set("probe elements of 2 bytes", oid::probeElements, probeRecord(Bytes{0xDD, 0x00}), invalidData),
    set("probe elements removed when none stored", oid::probeElements, probeRecord({}), ok),
    query("coexistence profile short", oid::btCoexProfile, zeros(16), tooShort, 0),
    query("client report of 499 bytes", oid::clientReport0, zeros(499), tooShort, 500),
    set("block ack without a buffer", oid::blockAck, {}, notAccepted),
    set("block ack while the device runs its sessions", oid::blockAck, zeros(10), notAccepted),
    set("location request past its buffer", oid::location, cat({le16(0), le16(20), zeros(4)}), tooShort, 24),
    set("location request while not associated", oid::location, cat({le16(0), le16(4), zeros(4)}),
        NDIS_STATUS_ADAPTER_NOT_READY),
    set("connect list longer than its buffer", oid::connectList, cat({le32(2), le32(4), zeros(32)}), tooShort, 76),
    set("connect list with a count that would wrap", oid::connectList, cat({le32(0x71C71C72), zeros(36)}), tooShort,
        0xFFFFFFFF),
    set("connect list with an SSID of 33", oid::connectList, cat({le32(1), le32(33), zeros(32)}), invalidData),
    set("CCKM key short", oid::cckmKey, zeros(47), tooShort, 48),
    set("CCKM key length word 40", oid::cckmKey, cat({le32(40), le32(0), le32(16), zeros(36)}), invalidLength),
    set("CCKM key of 8 bytes", oid::cckmKey, cat({le32(48), le32(0), le32(8), zeros(36)}), invalidLength),
    set("CCKM key while not associated", oid::cckmKey, cat({le32(48), le32(0), le32(16), zeros(36)}), notAccepted),
    set("U-APSD voice and background", oid::uapsd, Bytes{0x5}, ok),
    set("Qz mode on", oid::qz, cat({le32(0), Bytes{1}, zeros(7)}), ok),
    set("Qz mode short", oid::qz, zeros(11), tooShort, 12),
    set("clear list on scan", oid::clearListOnScan, Bytes{1, 0}, ok),
    set("Cisco byte", oid::ccxByte, le32(7), ok),
    set("an unknown private value", 0xFF123456, le32(0), invalidOid),
    query("an unknown private value", 0xFF123456, le32(0), notSupported),

    set("Wi-Fi test: record of 3 bytes", oid::wfaCli, zeros(3), tooShort, 4),
    set("Wi-Fi test: 40 MHz intolerant without its byte", oid::wfaCli, command(3), tooShort, 5),
    set("Wi-Fi test: coexistence without its value", oid::wfaCli, command(15, {72}), tooShort, 6),
    set("Wi-Fi test: power save without its byte", oid::wfaCli, command(16), tooShort, 5),
    set("Wi-Fi test: WMM without its byte", oid::wfaCli, command(17), tooShort, 5),
    set("Wi-Fi test: band short", oid::wfaCli, command(7, {1, 0, 0}), tooShort, 8),
    set("Wi-Fi test: opcode 0", oid::wfaCli, command(0, zeros(4)), notRecognized),
    set("Wi-Fi test: opcode 19", oid::wfaCli, command(19, zeros(4)), notRecognized),
    set("Wi-Fi test: A-MSDU", oid::wfaCli, command(6), notSupported),
    set("Wi-Fi test: coexistence value 3", oid::wfaCli, command(15, {72, 3}), invalidData),
    set("Wi-Fi test: coexistence element 74", oid::wfaCli, command(15, {74, 1}), invalidData),
    set("Wi-Fi test: intolerant report past its record", oid::wfaCli, command(15, {73, 3, 1, 6}), tooShort, 9),
    set("Wi-Fi test: legacy MCS 0", oid::wfaCli, command(9, cat({le16(0), le16(0)})), ok),
    set("Wi-Fi test: legacy MCS 3", oid::wfaCli, command(9, cat({le16(0), le16(3)})), notSupported),
    set("Wi-Fi test: chain count 4", oid::wfaCli, command(18, cat({le16(1), le16(4)})), invalidData),
    set("Wi-Fi test: ADDBA without an access point", oid::wfaCli, command(14, zeros(4)), failure),
    query("Wi-Fi test: no query", oid::wfaCli, zeros(8), notSupported),
};

// Gives the tests two ways to look at one adapter: requests through NDIS, and the driver's own
// state behind them. The second shows effects that no OID reports, such as the count of chip
// resets.
class PrivateOids : public SystemTest {
protected:
    // Returns the live structure, not a copy, so a value read through it is the one the driver
    // holds at that moment. The cast is unchecked and relies on the adapter context being this
    // type. The tests use it only before host.halt.
    static zel::WLAN_DEV_INFO& context(Host::Adapter& adapter)
    {
        return *static_cast<zel::WLAN_DEV_INFO*>(adapter.context());
    }

    // Returns the whole result, so the caller can judge the status and BytesNeeded together.
    Host::RequestResult run(Host::Adapter& adapter, const Step& s)
    {
        return s.query ? host.query(adapter, s.oid, s.buffer) : host.set(adapter, s.oid, s.buffer);
    }
};

// All rows run on one adapter, so their order counts: rows that succeed leave state behind, and
// the second half of the test reads it back. A new row that changes one of those settings would
// change the values expected there.
TEST_F(PrivateOids, EachRefusesShortAndMalformedRecordsAndKeepsWhatItSets)
{
    Host::Adapter& adapter = bringUp();
    ASSERT_EQ(adapter.status, ok);
    for (const Step& s : steps) {
        // Names the row and its direction in a failure; without it, every failure in the loop
        // would point to the same source line.
        SCOPED_TRACE(std::string(s.query ? "query " : "set ") + s.what);
        const auto r = run(adapter, s);
        EXPECT_EQ(r.status, s.status) << std::hex << r.status;
        // The needed length includes the header. A connect list of 2 entries needs 4 + 2 * 36 = 76
        // bytes. For the count 0x71C71C72, 36 times the count is 0x1000000008, which 32 bits would
        // cut to 8. The total of 12 would then seem to fit the 40-byte buffer, so the row expects
        // 0xFFFFFFFF instead.
        if (s.status == tooShort) {
            EXPECT_EQ(r.bytesNeeded, s.needed);
        }
        // Simulated time moves on after each row, so work that a request leaves pending can run
        // before the next row is sent.
        zelsim::advanceMs(10);
    }

    // The size word of a register record is raised for the caller's next try.
    const auto small = host.query(adapter, oid::registerAccess, cat({le32(8), le32(2), le32(0x40), le32(0)}));
    // The request fails, yet its buffer is changed: the 8 sent in the first word comes back as 16.
    EXPECT_EQ(le32At(small.data), 16u);
    const auto read = host.query(adapter, oid::registerAccess, cat({le32(16), le32(3), le32(0x40), le32(0xAA)}));
    EXPECT_EQ(read.status, ok);
    EXPECT_EQ(read.bytesDone, 16u);
    // The request carried 0xAA in this word, so reading 0 shows that the driver wrote a value and
    // did not just hand the buffer back.
    EXPECT_EQ(le32At(read.data, 12), 0u);
    const auto& lines = zelsim::debugLines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with("Query: OID_ZEL_RD"); }));

    // What the steps set, read back.
    const auto parameter = host.query(adapter, oid::driverParameter, cat({le32(9), le32(0x85), le32(0)}));
    EXPECT_EQ(parameter.status, ok);
    EXPECT_EQ(parameter.bytesDone, 4u);
    // The request sent 9 here, so the 0 comes from the driver.
    EXPECT_EQ(le32At(parameter.data, 0), 0u);
    // The value stands at byte 8 although bytesDone is 4, so it has to be read from the buffer
    // without regard to that count.
    EXPECT_EQ(le32At(parameter.data, 8), 1u);
    EXPECT_EQ(context(adapter).promiscAllowed, 1);
    // The step sent the word 2, which selects video, and then the policy byte 1.
    EXPECT_EQ(context(adapter).activeConfig.AckPolicyVI, 1);
    EXPECT_EQ(queryU32(adapter, oid::uapsd), 0x5u);
    // Set from two bytes, 1 and 0, but read back as a 32-bit word.
    EXPECT_EQ(queryU32(adapter, oid::clearListOnScan), 1u);
    const auto qz = host.query(adapter, oid::qz, zeros(12));
    EXPECT_EQ(qz.bytesDone, 12u);
    // The set sent 0 in this word and 1 in the byte at offset 4. The query answers 1 in both, so
    // the answer is not simply the record that was stored.
    EXPECT_EQ(le32At(qz.data, 0), 1u);
    EXPECT_EQ(qz.data.at(4), 1);
    EXPECT_EQ(queryU32(adapter, oid::ccxByte), 7u);
    // An infrastructure-mode set forgets the Cisco byte.
    EXPECT_EQ(host.set(adapter, oid::infrastructureMode, le32(1)).status, ok);
    EXPECT_EQ(queryU32(adapter, oid::ccxByte), 0u);

    // Not associated: the broadcast address; the identity names the maker.
    const auto bssid = host.query(adapter, oid::bssid, zeros(6));
    // Comparing the whole vector checks the length of 6 as well as the bytes.
    EXPECT_EQ(bssid.data, Bytes(6, 0xFF));
    const auto identity = host.query(adapter, oid::identity, zeros(32));
    EXPECT_EQ(identity.bytesDone, 32u);
    // Only the low half of the first word is compared; the upper half may hold anything.
    EXPECT_EQ(le32At(identity.data, 0) & 0xFFFF, 0x5A45u);

    // Background scanning switched off by the query that sets, and read back.
    EXPECT_EQ(host.query(adapter, oid::backgroundScan, cat({le32(1), le32(1)})).status, ok);
    // The first word chooses the action: 1 stores the second word, 0 reads it. This request sends
    // 0 in the second word, so the 1 that returns is the stored setting.
    EXPECT_EQ(le32At(host.query(adapter, oid::backgroundScan, cat({le32(0), le32(0)})).data, 4), 1u);

    host.halt(adapter);
    // Has to come after the halt, since the adapter still holds its resources while it runs.
    EXPECT_TRUE(runLeftNothing("halt"));
}

// The EEPROM request reaches the chip: the station's address read back, and a
// record too short for it told the length it needs.
TEST_F(PrivateOids, EepromRequestReadsTheAddressFromTheChip)
{
    Host::Adapter& adapter = bringUp();
    ASSERT_EQ(adapter.status, ok);
    constexpr uint16_t kindAddress = 0;
    // The buffer has 12 bytes, the 8-byte header and 4 of data, and its length word agrees. The
    // refusal is therefore about the address needing 6 bytes, not about a record that contradicts
    // its own size.
    const auto shortRecord = host.query(adapter, oid::eeprom, cat({le16(kindAddress), le16(4), le32(0), zeros(4)}));
    EXPECT_EQ(shortRecord.status, tooShort);
    // Offset 2 is the low byte of the length word, which follows the 16-bit kind.
    EXPECT_EQ(shortRecord.data.at(2), 6);  // the length word says what it needs

    const auto read = host.query(adapter, oid::eeprom, cat({le16(kindAddress), le16(6), le32(0), zeros(6)}));
    ASSERT_EQ(read.status, ok);
    // The address words as the chip's EEPROM holds them now.
    const auto& words = zelsim::adapter(0).registers().eeprom();
    // The mac offset counts bytes while the EEPROM is an array of 16-bit words, so it is halved
    // before it is added to the image's first word.
    const size_t first = zelsim::eeprom1::imageWord + zelsim::eeprom1::mac / 2;
    // Stops the test before the loop below could index past the end of the array.
    ASSERT_GE(words.size(), first + 3);
    Bytes held;
    for (size_t i = first; i < first + 3; ++i)
        held.insert(held.end(), {static_cast<uint8_t>(words[i]), static_cast<uint8_t>(words[i] >> 8)});
    // The address follows the 8-byte header, so it takes bytes 8 to 13 of the answer.
    EXPECT_EQ(Bytes(read.data.begin() + 8, read.data.begin() + 14), held);
    EXPECT_EQ(le32At(read.data, 4), 0u);  // the direction word is cleared again
    host.halt(adapter);
}

// A country set with the letters in force returns at once; the station is not
// stopped.
TEST_F(PrivateOids, CountrySetWithTheCurrentLettersDoesNotRestart)
{
    Host::Adapter& adapter = bringUp();
    ASSERT_EQ(adapter.status, ok);
    const uint32_t letters = queryU32(adapter, oid::country);
    const uint32_t resets = context(adapter).chipResetCount;
    // The letters are the two low bytes of the queried word, and a zero byte ends them. Taking
    // them from the query keeps the test independent of the country the board starts with.
    const Bytes same = {static_cast<uint8_t>(letters), static_cast<uint8_t>(letters >> 8), 0};
    EXPECT_EQ(host.set(adapter, oid::country, same).status, ok);
    // The reset count stands in for a restart: had the set stopped and started the station, the
    // count would have moved.
    EXPECT_EQ(context(adapter).chipResetCount, resets);
    EXPECT_EQ(queryU32(adapter, oid::country), letters);
    host.halt(adapter);
}

// Stored elements ride on every Probe Request until they are removed, and the
// block is not left behind at halt.
TEST_F(PrivateOids, ProbeElementsAreCarriedByTheNextScan)
{
    Host::Adapter& adapter = bringUp();
    ASSERT_EQ(adapter.status, ok);
    const air::Mac station = zelsim::adapter(0).stationAddress();
    // Counts this station's Probe Requests that contain the vendor element, over all frames the
    // air has recorded so far. The result is a running total, so a later scan is judged by whether
    // the total grew.
    const auto carried = [&] {
        size_t n = 0;
        for (const air::AirFrame& f : air::air().frames()) {
            const auto h = air::parseHeader(f.bytes);
            // The test of h comes first because parseHeader may give no header, and the later
            // conditions dereference it.
            if (!h || !air::isManagement(*h, air::Subtype::ProbeRequest) || h->addr2 != station)
                continue;
            // The comparison adds 0 or 1, so a frame counts once however often the bytes occur in
            // it.
            n += std::search(f.bytes.begin(), f.bytes.end(), vendorElement.begin(), vendorElement.end()) !=
                 f.bytes.end();
        }
        return n;
    };
    ASSERT_EQ(host.set(adapter, oid::probeElements, probeRecord(vendorElement)).status, ok);
    ASSERT_EQ(host.set(adapter, oid::bssidListScan, {}).status, ok);
    // The set only starts the scan; the requests go out as simulated time passes, so counting at
    // once would be too early.
    zelsim::advanceMs(5000);
    const size_t withElements = carried();
    // Needed for the comparison after the second scan: two totals of 0 would be equal and show
    // nothing about removal.
    EXPECT_GT(withElements, 0u);

    ASSERT_EQ(host.set(adapter, oid::probeElements, probeRecord({})).status, ok);
    ASSERT_EQ(host.set(adapter, oid::bssidListScan, {}).status, ok);
    zelsim::advanceMs(5000);
    // An unchanged total means that the second scan added no request with the element.
    EXPECT_EQ(carried(), withElements);

    // Stored once more so that the halt finds elements still held and has to release them.
    ASSERT_EQ(host.set(adapter, oid::probeElements, probeRecord(vendorElement)).status, ok);
    host.halt(adapter);
    EXPECT_TRUE(runLeftNothing("halt with stored elements"));
}

// The restarting test commands leave the station running on the changed
// configuration; WMM already in force does not restart it.
TEST_F(PrivateOids, TestCommandsChangeTheConfigurationAcrossARestart)
{
    Host::Adapter& adapter = bringUp();
    ASSERT_EQ(adapter.status, ok);
    // A reference into the live context, so each check below sees the configuration as the last
    // command and its restart left it.
    zel::WLAN_CONFIG& c = context(adapter).activeConfig;

    // The bench's board is 2.4 GHz only: the station start cuts 5 GHz bands away.
    struct BandCase {
        uint8_t bands;
        uint32_t modes;
    };
    // Each row sends a band byte and gives the modes left after the start: 0x01 leaves 0x0004,
    // 0x02 leaves 0x000C and 0x05 leaves 0xA00C.
    for (const BandCase& b : {BandCase{0x05, 0xA00C}, BandCase{0x01, 0x0004}, BandCase{0x02, 0x000C}}) {
        SCOPED_TRACE(b.bands);
        EXPECT_EQ(host.set(adapter, oid::wfaCli, command(7, {b.bands, 0, 0, 0})).status, ok);
        // NetBand is compared with the low 16 bits of the modes, wirelessModes with the full word.
        EXPECT_EQ(c.NetBand.bits(), b.modes & 0xFFFF);
        EXPECT_EQ(c.wirelessModes.bits(), b.modes);
    }

    EXPECT_EQ(host.set(adapter, oid::wfaCli, command(3, {1})).status, ok);
    EXPECT_EQ(c.intolerant40, 1);
    EXPECT_EQ(host.set(adapter, oid::wfaCli, command(13, le32(2))).status, ok);
    // The value 2 sets the enable flag and leaves the dynamic flag clear, so both are checked.
    EXPECT_EQ(c.smpsEnable, 1);
    EXPECT_EQ(c.smpsDynamic, 0);
    EXPECT_EQ(host.set(adapter, oid::wfaCli, command(18, cat({le16(1), le16(2)}))).status, ok);
    // The chain count becomes a bit mask: a count of 2 sets the two low bits, 0x3.
    EXPECT_EQ(c.rxChainSelect, 0x3);

    // Read from the running configuration so that the first command surely asks for the state in
    // force, whatever the earlier restarts left.
    const uint8_t wmm = c.WmmEnabled;
    // Taken here and not at the start of the test, because the commands above have already
    // restarted the station.
    const uint32_t resets = context(adapter).chipResetCount;
    EXPECT_EQ(host.set(adapter, oid::wfaCli, command(17, {wmm})).status, ok);
    EXPECT_EQ(context(adapter).chipResetCount, resets);
    EXPECT_EQ(host.set(adapter, oid::wfaCli, command(17, {static_cast<uint8_t>(!wmm)})).status, ok);
    EXPECT_EQ(c.WmmEnabled, !wmm);

    // Power save acts on the running station.
    EXPECT_EQ(host.set(adapter, oid::wfaCli, command(16, {1})).status, ok);
    // The stored mode is not the byte sent: the command's 1 becomes 2.
    EXPECT_EQ(c.SleepMode, 2u);

    // Back to the table's defaults.
    EXPECT_EQ(host.set(adapter, oid::wfaCli, command(1, zeros(4))).status, ok);
    // Command 1 restores activeConfig from config, so the expected value is taken from there. The
    // flag was set to 1 above.
    EXPECT_EQ(c.intolerant40, context(adapter).config.intolerant40);

    // The station still works: a scan completes.
    EXPECT_EQ(host.set(adapter, oid::bssidListScan, {}).status, ok);
    zelsim::advanceMs(5000);
    host.halt(adapter);
    EXPECT_TRUE(runLeftNothing("halt after restarts"));
}

// An MCS is fixed only on an HT channel and within what the chains can send; a
// fixed MCS is every rate step of both HT tables, with rate control off.
TEST_F(PrivateOids, McsIsFixedOnlyOnAnHtChannel)
{
    air::addAccessPoint({.ssid = "ht", .channel = {2437}, .ht = true, .wmm = true});
    Host::Adapter& adapter = bringUp();
    ASSERT_EQ(adapter.status, ok);
    // Sends 1 in the first halfword, where the legacy rows of the step table send 0; the second
    // halfword is the MCS.
    const auto mcs = [&](uint16_t value) {
        return host.set(adapter, oid::wfaCli, command(9, cat({le16(1), le16(value)}))).status;
    };
    zel::WLAN_CONFIG& c = context(adapter).activeConfig;
    // Has to come before the MCS commands: the connection to the HT access point puts the station
    // on an HT channel.
    ASSERT_TRUE(zelsim::connectThroughNdis(host, adapter, {.ssid = "ht"}).connected);
    // HT numbers its MCS in groups of eight per spatial stream, so 24 is the first that needs four
    // streams, more than the chains can send.
    EXPECT_EQ(mcs(24), notSupported);
    EXPECT_EQ(mcs(7), ok);
    // Each of the four bytes is one rate step, 0x80 | 7 = 0x87, so a retry falls back to the same
    // MCS.
    EXPECT_EQ(c.TransmitRate11na, 0x87878787u);
    EXPECT_EQ(c.TransmitRate11ng, 0x87878787u);
    // With rate control left on, the fixed table could be replaced by an adapted one.
    EXPECT_EQ(c.rateCtrlEnable, 0);
    host.halt(adapter);
}

// Associated: the coexistence command sends its action frame to the access point,
// and the private BSSID query names it.
TEST_F(PrivateOids, CoexistenceCommandReachesTheAir)
{
    air::AccessPoint& ap = air::addAccessPoint({.ssid = "wfa", .channel = {2437}});
    Host::Adapter& adapter = bringUp();
    ASSERT_EQ(adapter.status, ok);
    ASSERT_TRUE(zelsim::connectThroughNdis(host, adapter, {.ssid = "wfa"}).connected);
    const air::Mac station = zelsim::adapter(0).stationAddress();

    EXPECT_EQ(host.set(adapter, oid::wfaCli, command(15, {72, 4})).status, ok);
    // Gives the queued action frame simulated time to be sent before the air's record is read.
    zelsim::advanceMs(100);
    // In 802.11 a public action frame has category 4, and action 0 is the 20/40 BSS coexistence
    // report.
    constexpr uint8_t publicCategory = 4;
    constexpr uint8_t coexistenceAction = 0;
    const auto frames = air::air().frames();
    const bool sent = std::any_of(frames.begin(), frames.end(), [&](const air::AirFrame& f) {
        const auto h = air::parseHeader(f.bytes);
        // The conditions run from left to right: the header must exist before it is read, and the
        // size is checked before the body is indexed. The body is category, action, element id 72,
        // its length, then the value 4, so five bytes must follow the header. The length byte is
        // not compared.
        return h && air::isManagement(*h, air::Subtype::Action) && h->addr2 == station && h->addr1 == ap.bssid() &&
               f.bytes.size() >= air::managementHeaderSize + 5 && f.bytes[air::managementHeaderSize] == publicCategory &&
               f.bytes[air::managementHeaderSize + 1] == coexistenceAction &&
               f.bytes[air::managementHeaderSize + 2] == 72 && f.bytes[air::managementHeaderSize + 4] == 4;
    });
    EXPECT_TRUE(sent);

    const auto bssid = host.query(adapter, oid::bssid, zeros(6));
    ASSERT_EQ(bssid.status, ok);
    // Compares bytes 1 to 5 and leaves the first byte out. The end comes from the answer, so this
    // relies on the answer being no longer than the 6 bytes of an address.
    EXPECT_TRUE(std::equal(bssid.data.begin() + 1, bssid.data.end(), ap.bssid().begin() + 1));
    host.halt(adapter);
}

} // namespace
