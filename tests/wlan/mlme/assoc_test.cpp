/*
 * Checks both sides of association: the station's requests and its handling of the answers, the
 * allocation of association IDs, and the station answering a client's request. The functions at
 * the top replace what the association code calls; a few record a text in world.calls, and the
 * others do nothing or return a fixed value. A case normally starts a request first, because the
 * response handler accepts an answer only while one is outstanding. The two globals mixedPrivacy
 * and streamPriority outlive a case, so whoever changes one has to put it back.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "common/lmac/device/glue/channel_list.h"
#include "common/lmac/device/glue/glue.h"
#include "ndis/indication.h"
#include "security/ccx/ccx.h"
#include "security/ccx/ccx_station.h"
#include "security/ie/security_ie.h"
#include "tests/wlan/mlme/exchange_double.h"
#include "wlan/channel/cwm.h"
#include "wlan/data/crypto.h"
#include "wlan/data/nbuf_queue.h"
#include "wlan/data/tx_queue.h"
#include "wlan/elements/info_element.h"
#include "wlan/elements/wmm_element.h"
#include "wlan/keys/key_entry.h"
#include "wlan/keys/key_table.h"
#include "wlan/mlme/assoc.h"
#include "wlan/mlme/deauth.h"
#include "wlan/power/power.h"
#include "wlan/rates/rate_element.h"
#include "wlan/rates/rate_set.h"
#include "wlan/rates/rate_tables.h"
#include "wlan/scan/bss_descr.h"

// What the association reaches beyond the exchanges' double: recorded where a
// case looks at it, inert otherwise. The element walk and the rate sets are the
// station's own.
namespace zel {
namespace {
void call(std::string what) { test::world.calls.push_back(std::move(what)); }
} // namespace

int wlanSendDeauth(WLAN_DEV_INFO&, BSS_CONTEXT*, const uint8_t*, uint16_t reason, uint8_t)
{
    // Only the reason is recorded; the tests compare the whole text, such as "deauth 6".
    call("deauth " + std::to_string(reason));
    return 0;
}
Status wlanSendDisassoc(WLAN_DEV_INFO&, BSS_CONTEXT*, const uint8_t*, uint16_t reason, uint8_t)
{
    call("disassoc " + std::to_string(reason));
    return Status::Done;
}
void osNbufChainFree(WLAN_DEV_INFO&, NBUF_DESC*) { call("free"); }
uint8_t chanListBandFlagGet(DevGlueHandle*, Flags<ChanFlag>) { return 0; }
WlanModes glueWirelessModesGet(DevGlueHandle*) { return {}; }
uint32_t devCipherHwMicSupported(DevGlueHandle*, CipherId) { return 1; }
void devAddbaRespReset(DevGlueHandle*, SIB*) {}
void devNodeRateSetUpdate(DevGlueHandle*, SIB*) {}
uint32_t devTxAggrDensity(DevGlueHandle*, SIB*, uint8_t) { return 0; }
void devUpdateSlot(DevGlueHandle*, uint32_t) {}
int devVapUp(DevGlueHandle*, uint32_t, const uint8_t*, uint16_t aid, uint32_t)
{
    call("vapUp " + std::to_string(aid));
    return 0;
}
void devNodeUpdate(DevGlueHandle*, SIB*, uint8_t) {}
void devForcePpmNotify(DevGlueHandle*, uint32_t, const uint8_t*) {}
uint32_t devBtCoexEvent(DevGlueHandle*, uint32_t, void*) { return 0; }
uint16_t devLimitNoneGet(DevGlueHandle*, uint16_t, const void*, uint32_t) { return keySlotNone; }
uint32_t ccxProfileFlag1Get(const WLAN_DEV_INFO&) { return 0; }
int mixedPrivacy = -1;  // ccxModeCheck: 0 when mixed privacy is allowed
int ccxModeCheck(const WLAN_DEV_INFO&) { return mixedPrivacy; }
uint32_t ccxIeSpaceGet(WLAN_DEV_INFO&, uint32_t) { return 0; }
void ccxRequestIeBuild(WLAN_DEV_INFO&, ByteWriter&, uint32_t) {}
bool ccxCckmIeBuild(WLAN_DEV_INFO&, ByteWriter&, const uint8_t*, const uint8_t*) { return false; }
void ccxMfpFeatureSync(WLAN_DEV_INFO&) {}
void ccxAssocRespIeApply(WLAN_DEV_INFO&, const INFO_ELEMENT_SET&) {}
void ccxTsmIntervalSet(WLAN_DEV_INFO&, const INFO_ELEMENT_SET&) {}
uint32_t streamPriority = 0;  // ccxTsPriorityGet
uint32_t ccxTsPriorityGet(const WLAN_DEV_INFO&) { return streamPriority; }
uint8_t* wmmTspecIeBuild(WLAN_DEV_INFO&, uint8_t* out, uint32_t, uint32_t fromUp6)
{
    // A recognisable fill takes the place of a real element: 0x66 marks a request for priority 6
    // and 0x77 one for priority 7.
    std::memset(out, fromUp6 ? 0x66 : 0x77, wmmTspecElementBytes);
    return out + wmmTspecElementBytes;
}
void ccxPrevApRecord(WLAN_DEV_INFO&, uint32_t) {}
// Returning out unchanged means zero bytes were written, so no WPA element appears in the frames
// the cases compare byte by byte. The RSN builder below does the same.
uint8_t* wpaIeBuild(const SUITE_LIST&, const Suite&, const SUITE_LIST&, uint16_t, uint8_t* out) { return out; }
uint8_t* rsnIeBuild(const SUITE_LIST&, const Suite&, const SUITE_LIST&, uint16_t, const PMKID_LIST*, uint8_t* out)
{
    return out;
}
uint16_t assocReqSecurityCheck(WLAN_DEV_INFO&, const INFO_ELEMENT_SET&, SIB&) { return 0; }
KEY_ENTRY* keyTableEntry(WLAN_DEV_INFO&, uint32_t) { return nullptr; }
void keyEntryClear(KEY_ENTRY&) {}
int keyInstallForBss(WLAN_DEV_INFO&, SIB&, uint32_t)
{
    call("keyInstall");
    return 0;
}
uint16_t wlanKeyCacheSet(WLAN_DEV_INFO&, uint16_t slot, SIB*, const uint8_t*, KEY_ENTRY*) { return slot; }
void keySecondSlotRefresh(WLAN_DEV_INFO&, SIB&, uint32_t) {}
void cryptoSelectSoftware(WLAN_DEV_INFO&) {}
void zel_cwm_newstate(WLAN_DEV_INFO&, CwmStaState) {}
int txqParamsFromWmm(BSS_CONTEXT&) { return 0; }
int txqParamsFromWmm(WLAN_DEV_INFO&) { return 0; }
void powerInitialization(WLAN_DEV_INFO&) { call("powerInit"); }
void osIndicateSendResourcesAvailable(WLAN_DEV_INFO&) {}
uint32_t osGetSystemUpTime() { return 1000; }
void ieBuildWmmInfo(WLAN_DEV_INFO&, ByteWriter&) {}
void ieBuildWmmParam(WLAN_DEV_INFO&, const BSS_CONTEXT&, ByteWriter&) {}
void ieBuildWmmTspec(WLAN_DEV_INFO&, ByteWriter&) {}
void ieBuildMakerParam(WLAN_DEV_INFO&, const BSS_CONTEXT&, ByteWriter&) {}
void ieBuildQzElement(WLAN_DEV_INFO&, uint32_t, ByteWriter&, uint32_t) {}
void ieParseWmmParam(WLAN_DEV_INFO&, BSS_CONTEXT&, const uint8_t*) {}
void ieParseWmmAcParams(WLAN_DEV_INFO&, WMM_PARAM_BLOCK&, const uint8_t*) {}
// The optional elements report a size of 0 here, which leaves the fixed fields, the SSID and the
// rates as the entire expected request body.
size_t wlanHtCapIeWrite(std::span<uint8_t>, SIB*, WLAN_DEV_INFO&, uint32_t) { return 0; }
size_t wlanHtCapIeSize(WLAN_DEV_INFO&) { return 0; }
size_t wlanPowerCapIeWrite(WLAN_DEV_INFO&, std::span<uint8_t>) { return 0; }
size_t wlanSupportedChanIeBuild(WLAN_DEV_INFO&, std::span<uint8_t, supportedChannelsBuffer>) { return 0; }
void wlanNodePhyClassify(WLAN_DEV_INFO&, SIB&) {}
const WLAN_RATE_TABLE* wlanRateTable(const WLAN_DEV_INFO&, RateTableIndex) { return nullptr; }
void wlanRateSetFromTable(const BSS_CONTEXT&, const WLAN_RATE_TABLE&, RATE_SET&) {}
int wlanRateTableRefresh(WLAN_DEV_INFO&)
{
    call("rateRefresh");
    return 0;
}
// Stops at the first element whose length byte runs past the end, so a truncated element is never
// recorded. The set keeps pointers into the buffer, which must outlive it, and a later duplicate
// replaces an earlier one.
void ieWalk(WLAN_DEV_INFO&, INFO_ELEMENT_SET& set, const uint8_t* buffer, size_t length)
{
    // Enough of the walk for these cases: the rate elements and the SSID.
    for (size_t at = 0; at + 2 <= length && at + 2 + buffer[at + 1] <= length; at += 2 + buffer[at + 1]) {
        if (buffer[at] == toByte(ElementId::SupportedRates))
            set[IeSlot::SupportedRates] = buffer + at;
        if (buffer[at] == toByte(ElementId::ExtendedRates))
            set[IeSlot::ExtendedRates] = buffer + at;
    }
}
uint8_t* wlanIeCopy(const uint8_t* element, uint8_t* destination)
{
    // The length byte leaves out the ID and itself, hence the two extra bytes. The destination's
    // size is not checked, so the caller has to provide the room.
    std::memcpy(destination, element, element[1] + 2u);
    return destination + element[1] + 2;
}
std::span<const uint8_t> ieStored(const uint8_t* area, size_t size)
{
    // An element counts as absent when the area cannot hold its two-byte head, when its length is
    // 0, or when it claims more than the area has: a length of 20 in 16 bytes needs 22 and yields
    // an empty span.
    if (size < 2 || area[1] == 0 || area[1] + 2u > size)
        return {};
    return {area, area[1] + 2u};
}
void wlanRatesIesWrite(const RATE_SET& set, WLAN_DEV_INFO&, bool, std::span<uint8_t> supported, std::span<uint8_t>)
{
    // Writes the whole set into the first element and leaves the extended one untouched. It does
    // not split long sets, so it suits the four rates used here; the span has to hold count + 2
    // bytes.
    supported[0] = 1;
    supported[1] = set.count;
    std::memcpy(&supported[2], set.rates, set.count);
}
size_t wlanSupportedRatesIeWrite(const RATE_SET& set, std::span<uint8_t> out, bool)
{
    out[0] = 1;
    out[1] = set.count;
    std::memcpy(&out[2], set.rates, set.count);
    // Four rates give 6 bytes: ID, length and the rates themselves.
    return set.count + 2u;
}
size_t wlanExtRatesIeWrite(const RATE_SET&, std::span<uint8_t>, bool) { return 0; }

} // namespace zel

namespace zel::test {
namespace {

using dot11::ManagementSubtype;
constexpr uint16_t statusSuccess = 0;

// Turns the fixed fields into bytes, low byte first: {0x0001, 3} becomes 01 00 03 00.
Bytes le16s(std::initializer_list<uint16_t> values)
{
    Bytes out;
    for (uint16_t v : values) {
        out.push_back(static_cast<uint8_t>(v));
        out.push_back(static_cast<uint8_t>(v >> 8));
    }
    return out;
}
Bytes cat(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A supported rates element with four entries in units of 500 kb/s, the top bit marking a basic
// rate: 1, 2, 5.5 and 11 Mb/s. It has to match the rate sets in SetUp(), from which the expected
// request is built.
const Bytes rates = {1, 4, 0x82, 0x84, 0x8b, 0x96};

// A station that is authenticated to its access point but not yet associated, with the BSS and
// home channel it needs. SetUp() hangs these on the station by pointer, so a case that replaces
// the station has to call SetUp() again.
class Assoc : public ::testing::Test {
protected:
    std::unique_ptr<Station> s = std::make_unique<Station>();
    BSSDESCR current{};
    WLAN_CHANNEL home{.frequency = 2437, .flags = chan::Mode11g};

    void SetUp() override
    {
        s->adapter.pOwnBss = &current;
        std::memcpy(current.bssid, s->bss.bssid, 6);
        // Stored as a whole element: ID 0, length 4, then the name.
        current.ssid = {0, 4, {'c', 'a', 'f', 'e'}};
        s->own.flags.set(NodeFlag::Authenticated);
        s->ap.flags.set(NodeFlag::Authenticated);
        s->ap.rateSet = {4, {0x82, 0x84, 0x8b, 0x96}};
        s->bss.rateSet = {4, {0x82, 0x84, 0x8b, 0x96}};
        s->adapter.activeConfig.pHomeChannel = &home;
        // Only the ESS bit is set. An answer with capability 0x0011 adds the privacy bit and so
        // disagrees with the station.
        s->adapter.activeConfig.capInfo = static_cast<uint16_t>(dot11::Capability::Ess);
    }
    WLAN_DEV_INFO& adapter() { return s->adapter; }
    // The defaults describe a plain success: capability ESS and association ID 1 with the two top
    // bits set, as the field is sent. Behind the 24-byte header come six bytes of fixed fields,
    // then the rates.
    Bytes response(uint16_t status, uint16_t capability = 0x0001, uint16_t aid = 0xC001,
                   ManagementSubtype subtype = ManagementSubtype::AssocResponse)
    {
        return mgtFrame(subtype, s->ownMac(), s->bssid(), s->bssid(), cat(le16s({capability, status, aid}), rates));
    }
    // The reassociation argument is separate from the frame's subtype, so a case has to give both
    // in agreement.
    Status receive(const Bytes& f, uint8_t reassociation = 0)
    {
        return wlanRecvAssocResponse(adapter(), f.data(), static_cast<uint16_t>(f.size()), reassociation);
    }
};

TEST_F(Assoc, RequestCarriesTheFixedFieldsAndElementsInOrder)
{
    ASSERT_EQ(wlanAssocRequestStart(adapter(), s->bss.bssid, 150, nullptr, 3), Status::Done);
    ASSERT_EQ(world.sent.size(), 1u);
    // Capability and listen interval come first, then the SSID and the rates. The frame is
    // compared as a whole, so an added or reordered element fails the test.
    const Bytes body = cat(cat(le16s({0x0001, 3}), {0, 4, 'c', 'a', 'f', 'e'}), rates);
    const Bytes expected = mgtFrame(ManagementSubtype::AssocRequest, s->bssid(), s->ownMac(), s->bssid(), body);
    EXPECT_EQ(world.sent[0].bytes, expected);
    EXPECT_EQ(s->own.operation, mlmeop::AssocRequestSent);
    EXPECT_EQ(world.timerKind, MlmeTimerKind::Association);
    EXPECT_EQ(world.timerMs, 150u);
    // The copy the association information reads back.
    EXPECT_EQ(Bytes(s->ap.assoc.request, s->ap.assoc.request + s->ap.assoc.requestLength), expected);

    // A second request while one is out changes nothing.
    EXPECT_EQ(wlanAssocRequestStart(adapter(), s->bss.bssid, 150, nullptr, 3), Status::WrongState);
    // The refusal comes from the outstanding operation, which also keeps a second frame off the
    // air.
    EXPECT_EQ(world.sent.size(), 1u);
}

TEST_F(Assoc, RequestAsksAgainForTheStreamTheStationKeeps)
{
    for (const uint32_t priority : {6u, 7u}) {
        streamPriority = priority;
        // The first round leaves its request outstanding, which would have the second one refused
        // with WrongState.
        s->own.operation = mlmeop::Idle;
        world.sent.clear();
        ASSERT_EQ(wlanAssocRequestStart(adapter(), s->bss.bssid, 150, nullptr, 3), Status::Done);
        const Bytes& f = world.sent.at(0).bytes;
        ASSERT_GE(f.size(), wmmTspecElementBytes);
        // Reads the element from the end of the frame, so this also requires the TSPEC to be the
        // last one written.
        EXPECT_EQ(Bytes(f.end() - wmmTspecElementBytes, f.end()),
                  Bytes(wmmTspecElementBytes, priority == 6 ? 0x66 : 0x77));
    }
    // The priority is global. Left at 7, it would append a TSPEC to the requests of later cases
    // and break their byte comparison.
    streamPriority = 0;
}

TEST_F(Assoc, ReassociationNamesTheLastSuccessfulAccessPoint)
{
    const uint8_t previous[6] = {0x02, 0x10, 0x20, 0x30, 0x40, 0x50};
    std::memcpy(adapter().currentApAddress, previous, 6);
    ASSERT_EQ(wlanReassocRequestStart(adapter(), s->bss.bssid, 150, nullptr, 1), Status::Done);
    const Bytes& f = world.sent.at(0).bytes;
    EXPECT_EQ(f[0], dot11::frameControl0(ManagementSubtype::ReassocRequest));
    // The current access point's address follows the 24-byte header, the capability and the listen
    // interval, so it occupies bytes 28 to 33.
    EXPECT_EQ(Bytes(f.begin() + 28, f.begin() + 34), Bytes(previous, previous + 6));
    EXPECT_EQ(world.timerKind, MlmeTimerKind::Reassociation);

    // Its success makes this BSS the one the next reassociation names.
    world.calls.clear();
    EXPECT_EQ(receive(response(statusSuccess, 0x0001, 0xC001, ManagementSubtype::ReassocResponse), 1), Status::Done);
    // The address given at the start is replaced only now, by the response; the request itself had
    // to carry the old one.
    EXPECT_EQ(Bytes(adapter().currentApAddress, adapter().currentApAddress + 6), s->bssid());
}

TEST_F(Assoc, RequestRefusedWithoutAuthenticationOrNode)
{
    s->own.flags.clear(NodeFlag::Authenticated);
    EXPECT_EQ(wlanAssocRequestStart(adapter(), s->bss.bssid, 150, nullptr, 1), Status::WrongState);
    const uint8_t stranger[6] = {0x02, 1, 2, 3, 4, 5};
    // The station is still unauthenticated here, yet the answer is BadArgument, so the unknown
    // node is noticed before the station's state.
    EXPECT_EQ(wlanAssocRequestStart(adapter(), stranger, 150, nullptr, 1), Status::BadArgument);
    world.buffersFail = true;
    // Restored so that the failing buffer is the one reason left for refusing.
    s->own.flags.set(NodeFlag::Authenticated);
    EXPECT_EQ(wlanAssocRequestStart(adapter(), s->bss.bssid, 150, nullptr, 1), Status::TransmitRefused);
    // A failed send must not leave a request marked as outstanding, or the next attempt would be
    // turned away as WrongState.
    EXPECT_EQ(s->own.operation, mlmeop::Idle);
    EXPECT_TRUE(world.sent.empty());
}

TEST_F(Assoc, SuccessSetsUpTheLinkAndConfirmsOnce)
{
    ASSERT_EQ(wlanAssocRequestStart(adapter(), s->bss.bssid, 150, nullptr, 1), Status::Done);
    const Bytes answer = response(statusSuccess);
    EXPECT_EQ(receive(answer), Status::Done);
    EXPECT_TRUE(s->own.flags.all(NodeFlag::Associated));
    EXPECT_TRUE(s->ap.flags.all(NodeFlag::Associated));
    // The ID is kept as received, with its two top bits; the 49153 passed to vapUp below is the
    // same 0xC001.
    EXPECT_EQ(s->own.aid, 0xC001u);
    EXPECT_EQ(s->own.operation, mlmeop::Idle);
    EXPECT_EQ(world.timerKind, MlmeTimerKind::None);
    // The order matters: the confirmation is last, so the device and power management are set up
    // before anyone is told the link exists.
    EXPECT_EQ(world.calls, (std::vector<std::string>{"vapUp 49153", "powerInit", "assocConfirm 0 0"}));
    EXPECT_EQ(Bytes(s->ap.assoc.response, s->ap.assoc.response + s->ap.assoc.responseLength), answer);

    // The same answer again, or one nobody asked for, confirms nothing more.
    world.calls.clear();
    // The first answer returned the operation to Idle, and a response with nothing outstanding is
    // refused before it can confirm again.
    EXPECT_EQ(receive(answer), Status::WrongState);
    EXPECT_EQ(receive(response(statusSuccess, 0x0001, 0xC001, ManagementSubtype::ReassocResponse), 1),
              Status::WrongState);
    EXPECT_TRUE(world.calls.empty());
}

TEST_F(Assoc, ResponsesTheStationIgnoresOrRefuses)
{
    // An empty list of calls stands for a frame that is ignored and leaves the request waiting.
    // Any confirmation means the exchange has ended.
    struct Case {
        const char* what;
        Bytes frame;
        Status result;
        std::vector<std::string> calls;
    };
    const Bytes stranger = {0x02, 1, 2, 3, 4, 5};
    const Bytes fromStranger = mgtFrame(ManagementSubtype::AssocResponse, s->ownMac(), stranger, stranger,
                                        cat(le16s({1, 0, 0xC001}), rates));
    // The first row keeps 29 bytes of this frame, one fewer than the 24-byte header and the six
    // bytes of fixed fields need.
    const Bytes whole = response(0);
    const Case cases[] = {
        {"shorter than its fixed fields", Bytes(whole.begin(), whole.begin() + 29),
         Status::FrameTooShort, {}},
        {"from another BSSID", fromStranger, Status::WrongState, {}},
        {"no association ID left", response(17), Status::Refused, {"assocConfirm 17 0"}},
        {"status 9 also deauthenticates", response(9), Status::Refused, {"deauth 1", "assocConfirm 9 0"}},
        // The access point wants privacy the station does not use: refused
        // before anything of the link is set up.
        {"privacy differs", response(0, 0x0011), Status::Refused, {"assocConfirm 10 0"}},
    };
    for (const Case& c : cases) {
        // A refusal ends the exchange and changes the station, so each row gets a new one. The
        // frames were built from the first station's addresses and fit only as long as a new
        // Station has the same ones.
        s = std::make_unique<Station>();
        SetUp();
        ASSERT_EQ(wlanAssocRequestStart(adapter(), s->bss.bssid, 150, nullptr, 1), Status::Done) << c.what;
        world.calls.clear();
        EXPECT_EQ(receive(c.frame), c.result) << c.what;
        // The confirmed status need not be the one in the frame: the privacy row arrives with
        // status 0 and is confirmed as 10.
        EXPECT_EQ(world.calls, c.calls) << c.what;
        EXPECT_FALSE(s->own.flags.any(NodeFlag::Associated)) << c.what;
        const bool ended = !c.calls.empty();
        // An ignored frame must leave the request outstanding, so that the real answer can still
        // arrive or the timer run out.
        EXPECT_EQ(s->own.operation, ended ? mlmeop::Idle : mlmeop::AssocRequestSent) << c.what;
    }
}

TEST_F(Assoc, MixedPrivacySettingExcusesTheMismatch)
{
    // Makes ccxModeCheck return 0. The capability 0x0011 sent below is the one that is otherwise
    // refused with status 10.
    mixedPrivacy = 0;
    ASSERT_EQ(wlanAssocRequestStart(adapter(), s->bss.bssid, 150, nullptr, 1), Status::Done);
    EXPECT_EQ(receive(response(statusSuccess, 0x0011)), Status::Done);
    EXPECT_TRUE(s->own.flags.all(NodeFlag::Associated));
    // Global state: left at 0, it would also excuse the mismatch in the table of refused
    // responses.
    mixedPrivacy = -1;
}

TEST_F(Assoc, NotAuthenticatedCountsAsUnspecifiedFailure)
{
    ASSERT_EQ(wlanAssocRequestStart(adapter(), s->bss.bssid, 150, nullptr, 1), Status::Done);
    // Can only be cleared after the request has gone out, because starting one already requires
    // the flag.
    s->own.flags.clear(NodeFlag::Authenticated);
    world.calls.clear();
    EXPECT_EQ(receive(response(statusSuccess)), Status::Refused);
    // The frame says success, but the station confirms status 1, an unspecified failure, and sets
    // nothing up: neither vapUp nor powerInit is recorded.
    EXPECT_EQ(world.calls, (std::vector<std::string>{"assocConfirm 1 0"}));
}

TEST_F(Assoc, PenalisedReassociationStillConfirms)
{
    current.penalty = 1;
    ASSERT_EQ(wlanReassocRequestStart(adapter(), s->bss.bssid, 150, nullptr, 1), Status::Done);
    world.calls.clear();
    EXPECT_EQ(receive(response(statusSuccess, 0x0001, 0xC002, ManagementSubtype::ReassocResponse), 1), Status::Done);
    // Looks only at the last call, so it fixes the confirmation as the final step without tying
    // the test to the setup calls before it.
    EXPECT_EQ(world.calls.back(), "reassocConfirm 0 0");
    EXPECT_EQ(current.penalty, 0);
}

TEST(AssocIds, BitmapHandsOutLowestFreeAndKeepsIdZero)
{
    WLAN_DEV_INFO adapter{};
    BSS_CONTEXT bss{};
    bss.aidBitmap[0] = 0x01;  // as a start leaves it
    // The result carries the two top bits that the field has on the air; the ID itself is the
    // lowest clear bit, here 1.
    EXPECT_EQ(wlanAidAlloc(adapter, &bss), 1u | 0xC000u);
    EXPECT_EQ(wlanAidAlloc(adapter, &bss), 2u | 0xC000u);
    wlanAidFree(adapter, &bss, 1 | 0xC000);
    // ID 1 was freed with its top bits still set and is handed out again before the unused 3.
    EXPECT_EQ(wlanAidAlloc(adapter, &bss), 1u | 0xC000u);

    // Full but for the last valid ID: that one, then none.
    std::fill(std::begin(bss.aidBitmap), std::end(bss.aidBitmap), 0xFF);
    // 2007 / 8 is 250 and 2007 % 8 is 7, so byte 250 becomes 0x7F and leaves exactly one ID free.
    bss.aidBitmap[2007 / 8] = static_cast<uint8_t>(~(1u << (2007 % 8)));
    bss.stationCount = 2006;
    EXPECT_EQ(wlanAidAlloc(adapter, &bss), 2007u | 0xC000u);
    // 0 without the top bits means that no ID is left; a real ID always has them set, so the two
    // cannot be confused.
    EXPECT_EQ(wlanAidAlloc(adapter, &bss), 0u);

    // Outside 1 to 2,007 nothing changes.
    bss.aidBitmap[0] = 0xFF;
    // Read only after the allocations above, so that the frees are compared with the count as it
    // stands now.
    const uint32_t count = bss.stationCount;
    // Without its top bits this is ID 0, which stays reserved; 2008 is one past the largest valid
    // ID. Neither may clear a bit or lower the count.
    wlanAidFree(adapter, &bss, 0xC000);
    wlanAidFree(adapter, &bss, 2008);
    EXPECT_EQ(bss.aidBitmap[0], 0xFF);
    EXPECT_EQ(bss.stationCount, count);
}

// Puts the station on the answering side, with an authenticated client known to the BSS. Its
// receive() hides the one in Assoc, so the cases here reach the request handler and not the
// response handler.
class Responder : public Assoc {
protected:
    Bytes peer = {0x02, 0x77, 0x77, 0x77, 0x77, 0x01};
    SIB client{};

    void SetUp() override
    {
        Assoc::SetUp();
        s->own.flags.set(NodeFlag::PeerNode);
        // Marks ID 0 as taken, so the first client is given ID 1.
        s->bss.aidBitmap[0] = 0x01;
        std::memcpy(client.mac, peer.data(), 6);
        client.flags.set(NodeFlag::Authenticated);
        world.nodes.push_back(&client);
    }
    Bytes request(const Bytes& elements, uint16_t capability = 0x0001)
    {
        // The listen interval is fixed at 10, which the success case finds again on the client's
        // node.
        return mgtFrame(ManagementSubtype::AssocRequest, s->bssid(), peer, s->bssid(),
                        cat(le16s({capability, 10}), elements));
    }
    Status receive(const Bytes& f)
    {
        return wlanRecvAssocRequest(adapter(), &s->bss, f.data(), static_cast<uint16_t>(f.size()), 0);
    }
    // The status follows the 24-byte header and the two capability bytes. at() throws if no answer
    // was sent, so a case has to check that first.
    uint16_t answeredStatus() const { return static_cast<uint16_t>(world.sent.at(0).bytes[26] | world.sent.at(0).bytes[27] << 8); }
};

TEST_F(Responder, AnswersWithAnIdAndTheRates)
{
    EXPECT_EQ(receive(request(cat({0, 4, 'c', 'a', 'f', 'e'}, rates))), Status::Done);
    ASSERT_EQ(world.sent.size(), 1u);
    EXPECT_EQ(answeredStatus(), 0);
    EXPECT_EQ(client.aid, 1u | 0xC000u);
    EXPECT_EQ(client.listenInterval, 10);
    EXPECT_EQ(client.operation, mlmeop::AssocResponseSent);
}

TEST_F(Responder, RefusesOrIgnoresWhatItShould)
{
    struct Case {
        const char* what;
        Bytes elements;
        bool authenticated;
        Status result;
        int answered;  // -1: no answer
    };
    // Problems with the SSID or a missing authentication get no association response. Only the
    // last row is answered: it offers 1 Mb/s alone while the BSS has four basic rates, which gives
    // status 18.
    const Case cases[] = {
        {"another SSID", cat({0, 3, 'b', 'a', 'r'}, rates), true, Status::BadArgument, -1},
        {"too short for its SSID", {0, 4, 'c'}, true, Status::BadArgument, -1},
        {"no SSID at all", {}, true, Status::BadArgument, -1},
        {"not authenticated: deauthenticated", cat({0, 4, 'c', 'a', 'f', 'e'}, rates), false, Status::WrongState, -1},
        {"lacks a basic rate", {0, 4, 'c', 'a', 'f', 'e', 1, 1, 0x82}, true, Status::Done, 18},
    };
    for (const Case& c : cases) {
        s = std::make_unique<Station>();
        SetUp();
        // SetUp() sets the flag again on each round, so clearing it affects this row alone.
        if (!c.authenticated)
            client.flags.clear(NodeFlag::Authenticated);
        EXPECT_EQ(receive(request(c.elements)), c.result) << c.what;
        if (!c.authenticated) {
            // No association response goes out for this row, but the client is told with reason 6
            // that it is not authenticated.
            EXPECT_EQ(world.calls, (std::vector<std::string>{"deauth 6"})) << c.what;
        }
        if (c.answered < 0) {
            EXPECT_TRUE(world.sent.empty()) << c.what;
        } else {
            ASSERT_EQ(world.sent.size(), 1u) << c.what;
            EXPECT_EQ(answeredStatus(), c.answered) << c.what;
            // The client belongs to the fixture and is not rebuilt with the station, so its ID is
            // still 0 only because no row in this table succeeds. A refused client must not use up
            // an ID.
            EXPECT_EQ(client.aid, 0u) << c.what;
        }
    }
}

} // namespace
} // namespace zel::test
