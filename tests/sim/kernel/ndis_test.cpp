// The bench's NDIS services: registration, configuration reads and writes,
// files, packets and buffers, and the debugger's formatting.

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "platform/ndis.h"
#include "sim/kernel/bench_fixture.h"

namespace {

using zelsim::BenchTest;

class Ndis : public BenchTest {};

// This stub and the ones below give the registration non-null handlers to check; the test compares
// the address of haltNothing to see which table was accepted.
NDIS_STATUS NTAPI initializeNothing(PNDIS_STATUS, PUINT, PNDIS_MEDIUM, UINT, NDIS_HANDLE, NDIS_HANDLE)
{
    return NDIS_STATUS_FAILURE;
}
VOID NTAPI haltNothing(NDIS_HANDLE) {}
NDIS_STATUS NTAPI requestNothing(NDIS_HANDLE, NDIS_OID, PVOID, ULONG, PULONG, PULONG) { return NDIS_STATUS_FAILURE; }
NDIS_STATUS NTAPI resetNothing(PBOOLEAN, NDIS_HANDLE) { return NDIS_STATUS_SUCCESS; }
VOID NTAPI sendNothing(NDIS_HANDLE, PPNDIS_PACKET, UINT) {}

NDIS_MINIPORT_CHARACTERISTICS minimalHandlers(UCHAR minor)
{
    NDIS_MINIPORT_CHARACTERISTICS handlers{};
    handlers.MajorNdisVersion = 5;
    handlers.MinorNdisVersion = minor;
    handlers.InitializeHandler = initializeNothing;
    handlers.HaltHandler = haltNothing;
    handlers.QueryInformationHandler = requestNothing;
    handlers.SetInformationHandler = requestNothing;
    handlers.ResetHandler = resetNothing;
    handlers.SendPacketsHandler = sendNothing;
    return handlers;
}

TEST_F(Ndis, RegistrationChecksVersionLengthAndHandlers)
{
    NDIS_HANDLE wrapper;
    NdisInitializeWrapper(&wrapper, zelsim::driverObject(), zelsim::registryPath(), nullptr);
    auto handlers = minimalHandlers(1);
    // A table that claims version 5.1 but comes with the 5.0 length is refused for its
    // characteristics, before any refusal of 5.1 is switched on.
    EXPECT_EQ(NdisMRegisterMiniport(wrapper, &handlers, NDIS50_MINIPORT_CHARACTERISTICS_LENGTH),
              NDIS_STATUS_BAD_CHARACTERISTICS);
    // From here on the same table, now with its proper length, fails for its version instead. The
    // different status is what tells a driver to fall back.
    zelsim::refuseNdis51(true);
    EXPECT_EQ(NdisMRegisterMiniport(wrapper, &handlers, NDIS51_MINIPORT_CHARACTERISTICS_LENGTH),
              NDIS_STATUS_BAD_VERSION);
    EXPECT_EQ(zelsim::registeredMiniport(), nullptr);

    // Version and length agree here, so the missing halt handler is the only reason left to refuse
    // it.
    auto noHalt = minimalHandlers(0);
    noHalt.HaltHandler = nullptr;
    EXPECT_EQ(NdisMRegisterMiniport(wrapper, &noHalt, NDIS50_MINIPORT_CHARACTERISTICS_LENGTH),
              NDIS_STATUS_BAD_CHARACTERISTICS);

    auto handlers50 = minimalHandlers(0);
    // Succeeds while 5.1 is still being refused, so the refusal does not touch 5.0.
    EXPECT_EQ(NdisMRegisterMiniport(wrapper, &handlers50, NDIS50_MINIPORT_CHARACTERISTICS_LENGTH),
              NDIS_STATUS_SUCCESS);
    ASSERT_NE(zelsim::registeredMiniport(), nullptr);
    EXPECT_EQ(zelsim::registeredMiniport()->HaltHandler, haltNothing);
    // Every attempt is recorded, the three refused ones as well as the accepted one.
    EXPECT_EQ(zelsim::registrations().size(), 4u);
}

// Reads through an open configuration handle of device 0.
class Configuration : public BenchTest {
protected:
    void SetUp() override
    {
        BenchTest::SetUp();
        NDIS_STATUS status;
        NdisOpenConfiguration(&status, &handle, zelsim::wrapperConfigurationContext(zelsim::device(0)));
        // A fatal failure in SetUp() keeps the test body from running, so the tests can rely on an
        // open handle.
        ASSERT_EQ(status, NDIS_STATUS_SUCCESS);
    }
    void TearDown() override
    {
        // Closed before the base class tears the bench down, the reverse of the order in SetUp().
        NdisCloseConfiguration(handle);
        BenchTest::TearDown();
    }

    // Gives null on any failure, with the reason in `status` if the caller asked for it. The
    // parameter belongs to the configuration handle, so it must not be used after TearDown()
    // closes that handle.
    PNDIS_CONFIGURATION_PARAMETER read(const char16_t* name, NDIS_PARAMETER_TYPE type, NDIS_STATUS* status = nullptr)
    {
        NDIS_STRING keyword;
        RtlInitUnicodeString(&keyword, name);
        NDIS_STATUS result;
        PNDIS_CONFIGURATION_PARAMETER value = nullptr;
        NdisReadConfiguration(&result, &value, handle, &keyword, type);
        if (status)
            *status = result;
        return result == NDIS_STATUS_SUCCESS ? value : nullptr;
    }

    NDIS_HANDLE handle = nullptr;
};

TEST_F(Configuration, ReadsTypedValuesAsNdisDoes)
{
    auto config = zelsim::config();
    config.setString("RTSThreshold", "2346");
    config.setString("htOui", "00904C");
    config.setString("ccode", "US");
    config.setDword("NdisVersion", 0x50001);
    config.setString("garbage", "x1");

    // The value was stored as RTSThreshold and as text: the lookup ignores case, and the string is
    // converted as decimal.
    EXPECT_EQ(read(u"rtsthreshold", NdisParameterInteger)->ParameterData.IntegerData, 2346u);
    // The requested type picks the base, so the text 00904C is read as hexadecimal and gives
    // 0x904C.
    EXPECT_EQ(read(u"htOui", NdisParameterHexInteger)->ParameterData.IntegerData, 0x00904Cu);
    EXPECT_EQ(read(u"NdisVersion", NdisParameterInteger)->ParameterData.IntegerData, 0x50001u);
    const auto* ccode = read(u"ccode", NdisParameterString);
    ASSERT_NE(ccode, nullptr);
    EXPECT_EQ(ccode->ParameterType, NdisParameterString);
    // Length counts bytes and not characters: "US" has a Length of 4, halved here to 2 characters.
    EXPECT_EQ(std::u16string(ccode->ParameterData.StringData.Buffer, ccode->ParameterData.StringData.Length / 2), u"US");

    NDIS_STATUS status;
    EXPECT_EQ(read(u"absent", NdisParameterInteger, &status), nullptr);
    EXPECT_EQ(status, NDIS_STATUS_FAILURE);
    // The name exists, but x1 is not a number, so the conversion fails and no parameter is
    // returned.
    EXPECT_EQ(read(u"garbage", NdisParameterInteger, &status), nullptr);
}

TEST_F(Configuration, WritesReachTheStore)
{
    NDIS_STRING keyword = NDIS_STRING_CONST("pcieaspm");
    NDIS_STRING text = NDIS_STRING_CONST("2");
    NDIS_CONFIGURATION_PARAMETER value{};
    value.ParameterType = NdisParameterString;
    value.ParameterData.StringData = text;
    NDIS_STATUS status;
    NdisWriteConfiguration(&status, handle, &keyword, &value);
    ASSERT_EQ(status, NDIS_STATUS_SUCCESS);
    // Written as pcieaspm and found as pcieAspm, so the store ignores case as well. The next read
    // asks for the same text as an integer and gets 2.
    EXPECT_EQ(zelsim::config().getString("pcieAspm"), "2");
    EXPECT_EQ(read(u"PCIEASPM", NdisParameterInteger)->ParameterData.IntegerData, 2u);
}

TEST_F(Configuration, OpensSubkeysByName)
{
    // Nothing creates the key Ndi explicitly; it exists because a value is stored below it.
    zelsim::config().setString("Ndi\\params\\RadioEnable\\default", "1");
    NDIS_STRING ndi = NDIS_STRING_CONST("Ndi");
    NDIS_STRING missing = NDIS_STRING_CONST("Missing");
    NDIS_STATUS status;
    NDIS_HANDLE sub = nullptr;
    NdisOpenConfigurationKeyByName(&status, handle, &missing, &sub);
    EXPECT_EQ(status, NDIS_STATUS_FAILURE);
    NdisOpenConfigurationKeyByName(&status, handle, &ndi, &sub);
    ASSERT_EQ(status, NDIS_STATUS_SUCCESS);
    // The subkey has a handle of its own, which has to be closed apart from the one that
    // TearDown() closes.
    NdisCloseConfiguration(sub);
}

TEST_F(Configuration, NetworkAddress)
{
    struct Case {
        const char* text;
        bool valid;
    };
    // Twelve hexadecimal digits are accepted in either case, with or without dashes. The third
    // text has only ten digits, and the fourth ends in letters that are not hexadecimal.
    const Case cases[] = {{"0203A4B5C6D7", true}, {"02-03-a4-b5-c6-d7", true}, {"0203A4B5C6", false}, {"0203A4B5C6ZZ", false}};
    for (const Case& c : cases) {
        // Replaced while the handle is open, so each round also shows that the read sees the store
        // as it is now.
        zelsim::config().setString("NetworkAddress", c.text);
        NDIS_STATUS status;
        PVOID address = nullptr;
        UINT length = 0;
        NdisReadNetworkAddress(&status, &address, &length, handle);
        EXPECT_EQ(status == NDIS_STATUS_SUCCESS, c.valid) << c.text;
        if (c.valid) {
            ASSERT_EQ(length, 6u);
            const uint8_t expected[] = {0x02, 0x03, 0xA4, 0xB5, 0xC6, 0xD7};
            EXPECT_EQ(std::memcmp(address, expected, 6), 0) << c.text;
        }
    }
}

// What openFile() found. The handle and length mean something only when status is success, and the
// contents still have to be mapped.
struct MappedFile {
    NDIS_STATUS status = NDIS_STATUS_FAILURE;
    NDIS_HANDLE handle = nullptr;
    UINT length = 0;
};

MappedFile openFile(const char16_t* name)
{
    MappedFile file;
    NDIS_STRING text;
    RtlInitUnicodeString(&text, name);
    // The last argument is the highest physical address acceptable for the file's memory; all bits
    // set means no limit.
    NdisOpenFile(&file.status, &file.handle, &file.length, &text, ndisPhysicalAddress(~0u, -1));
    return file;
}

TEST_F(Ndis, FilesComeFromTheBenchAndItsFolder)
{
    // The process id keeps test runs that go on at the same time out of each other's folder.
    const auto folder = std::filesystem::temp_directory_path() / ("zelsim-files-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    // The temporary stream is destroyed at the end of this statement, which writes and closes the
    // file before it is opened through NDIS.
    std::ofstream(folder / "PX7730d.ini") << "2101";
    zelsim::setFilesFolder(folder.string());
    zelsim::putFile("regAdd.txt", "0x1 0x2\n");

    // Both names differ in case from the stored ones. The first file was put in the bench directly
    // and the second lies in the folder, so both sources are searched without regard to case.
    for (const char16_t* name : {u"REGADD.TXT", u"px7730d.ini"}) {
        MappedFile file = openFile(name);
        ASSERT_EQ(file.status, NDIS_STATUS_SUCCESS);
        PVOID mapped = nullptr;
        NDIS_STATUS status;
        NdisMapFile(&status, &mapped, file.handle);
        ASSERT_EQ(status, NDIS_STATUS_SUCCESS);
        PVOID again = nullptr;
        NdisMapFile(&status, &again, file.handle);
        // A file can be mapped only once at a time; the second attempt fails and the first mapping
        // stays usable.
        EXPECT_EQ(status, NDIS_STATUS_ALREADY_MAPPED);
        // The length from the open bounds the string, so no terminator is expected after the
        // contents.
        const std::string contents(static_cast<const char*>(mapped), file.length);
        EXPECT_EQ(contents, name[0] == u'R' ? "0x1 0x2\n" : "2101");
        // The mapping is released before the handle it was made from is closed.
        NdisUnmapFile(file.handle);
        NdisCloseFile(file.handle);
    }
    EXPECT_EQ(openFile(u"absent.txt").status, NDIS_STATUS_FILE_NOT_FOUND);
    std::filesystem::remove_all(folder);
}

TEST_F(Ndis, PacketLayoutAndAccessors)
{
    NDIS_STATUS status;
    NDIS_HANDLE pool, buffers;
    // Room for two packets, each with 16 bytes of protocol reserved space, so that the third
    // allocation below has to fail.
    NdisAllocatePacketPool(&status, &pool, 2, 16);
    ASSERT_EQ(status, NDIS_STATUS_SUCCESS);
    NdisAllocateBufferPool(&status, &buffers, 2);
    ASSERT_EQ(status, NDIS_STATUS_SUCCESS);

    PNDIS_PACKET packets[3] = {};
    NdisAllocatePacket(&status, &packets[0], pool);
    NdisAllocatePacket(&status, &packets[1], pool);
    NdisAllocatePacket(&status, &packets[2], pool);
    EXPECT_EQ(status, NDIS_STATUS_RESOURCES) << "the pool holds two";
    PNDIS_PACKET packet = packets[0];
    // The out-of-band data must start beyond the 16 reserved bytes, or a protocol writing there
    // would overwrite it.
    EXPECT_GE(packet->Private.NdisPacketOobOffset, offsetof(NDIS_PACKET, ProtocolReserved) + 16);
    EXPECT_EQ(NDIS_GET_PACKET_HEADER_SIZE(packet), 0u) << "out-of-band data starts zeroed";
    NDIS_SET_PACKET_HEADER_SIZE(packet, 14);
    // The macro names a slot that can be assigned to. Filling it must leave the header size next
    // to it alone, which the next line checks.
    NDIS_PER_PACKET_INFO_FROM_PACKET(packet, Ieee8021QInfo) = reinterpret_cast<PVOID>(uintptr_t{5});
    EXPECT_EQ(NDIS_OOB_DATA_FROM_PACKET(packet)->HeaderSize, 14u);

    static uint8_t first[100], second[4000];
    PNDIS_BUFFER a, b;
    NdisAllocateBuffer(&status, &a, buffers, first, sizeof first);
    NdisAllocateBuffer(&status, &b, buffers, second, sizeof second);
    NdisChainBufferAtBack(packet, a);
    NdisChainBufferAtBack(packet, b);
    UINT physical = 0, count = 0, total = 0;
    PNDIS_BUFFER head = nullptr;
    NdisQueryPacket(packet, &physical, &count, &head, &total);
    EXPECT_EQ(count, 2u);
    // The sum over both chained buffers, 100 + 4000, while the head is the buffer chained first.
    EXPECT_EQ(total, 4100u);
    EXPECT_EQ(head, a);
    PVOID va = nullptr;
    UINT length = 0;
    NdisQueryBufferSafe(b, &va, &length, NormalPagePriority);
    EXPECT_EQ(va, second);
    EXPECT_EQ(length, 4000u);

    // Buffers come off in chain order, and each is freed separately. The packets follow, and the
    // pools go last, once nothing from them is in use.
    NdisUnchainBufferAtFront(packet, &head);
    NdisFreeBuffer(head);
    NdisUnchainBufferAtFront(packet, &head);
    NdisFreeBuffer(head);
    NdisFreePacket(packets[0]);
    NdisFreePacket(packets[1]);
    NdisFreeBufferPool(buffers);
    NdisFreePacketPool(pool);
}

TEST_F(Ndis, UnmappedBufferIsMappedOnDemandOrNot)
{
    PNDIS_PACKET packet = zelsim::hostPacket({1, 2, 3}, false);
    PNDIS_BUFFER buffer = packet->Private.Head;
    // Makes just the first mapping fail. The same call on the same buffer then succeeds, so a
    // failed mapping does not spoil the buffer.
    zelsim::failNth(zelsim::Fault::MapBuffer, 1);
    EXPECT_EQ(NdisBufferVirtualAddressSafe(buffer, NormalPagePriority), nullptr);
    const auto* data = static_cast<const uint8_t*>(NdisBufferVirtualAddressSafe(buffer, NormalPagePriority));
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data[2], 3);
    zelsim::freeHostPacket(packet);
}

TEST_F(Ndis, DebugPrintUsesTheKernelsFormatting)
{
    const char16_t wide[] = u"wide";
    UNICODE_STRING counted = constUnicodeString(u"counted");
    DbgPrint("%s_%d: USB lock time out !\n", "zelCommonThread", 4500);
    // %ws takes a terminated wide string and %wZ a pointer to a counted one. %08X pads BEEF to
    // eight digits, and 1 << 40 needs the 64-bit %I64u to print as 1099511627776.
    DbgPrint("%lx %08X %I64u %ws %wZ %c%%\n", ULONG{0xFFFFFFFF}, 0xBEEFu, ULONGLONG{1} << 40, wide, &counted, 'z');
    // Without a newline the text is held back and joined with the next call's, so four calls make
    // three lines.
    DbgPrint("partial ");
    DbgPrint("line\n");
    const auto& lines = zelsim::debugLines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "zelCommonThread_4500: USB lock time out !");
    EXPECT_EQ(lines[1], "ffffffff 0000BEEF 1099511627776 wide counted z%");
    EXPECT_EQ(lines[2], "partial line");
}

// XP's default filter: the error level reaches the debugger, the others do not.
TEST_F(Ndis, DebugPrintExShowsOnlyTheErrorLevelByDefault)
{
    DbgPrintEx(DPFLTR_IHVDRIVER_ID, DPFLTR_INFO_LEVEL, "start-up %s\n", "contexts");
    DbgPrintEx(DPFLTR_IHVDRIVER_ID, DPFLTR_ERROR_LEVEL, "failed %u\n", 3u);
    DbgPrintEx(DPFLTR_IHVDRIVER_ID, DPFLTR_TRACE_LEVEL, "trace\n");
    EXPECT_EQ(zelsim::debugLines(), std::vector<std::string>{"failed 3"});
    // Filtered messages are kept in a list of their own, in call order, so a test can still check
    // what the debugger would not show.
    EXPECT_EQ(zelsim::filteredDebugLines(), (std::vector<std::string>{"start-up contexts", "trace"}));
}

// _vsnprintf takes a va_list, which only a variadic function can make from its arguments; this one
// exists to do that.
int vsnprintfThrough(char* buffer, size_t count, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    const int result = _vsnprintf(buffer, count, format, arguments);
    va_end(arguments);
    return result;
}

TEST_F(Ndis, VsnprintfTruncatesWithoutTerminating)
{
    char buffer[8];
    // The filler makes each byte visible that the call did or did not write. Here four digits and
    // a terminator fit into eight bytes, so the buffer reads as a plain string.
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(vsnprintfThrough(buffer, sizeof buffer, "%u", 1234u), 4);
    EXPECT_STREQ(buffer, "1234");
    std::memset(buffer, '#', sizeof buffer);
    // With room for four characters, "abcd" is written, no terminator follows, and the result is
    // -1 rather than a length.
    EXPECT_EQ(vsnprintfThrough(buffer, 4, "%s", "abcdef"), -1);
    // The length is given because the text has no terminator. The fifth character is still the
    // filler, so nothing was written past the limit.
    EXPECT_EQ(std::string(buffer, 5), "abcd#");
}

} // namespace
