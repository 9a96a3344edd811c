#include "ndis/config/config_files.h"

#include <cstring>

#include "base/byte_reader.h"
#include "ndis/adapter.h"
#include "ndis/config/text.h"
#include "ndis/error_log.h"
#include "ndis/os/os_memory.h"

namespace zel {

namespace {

constexpr std::u16string_view regOverrideFile = u"regAdd.txt";
constexpr std::u16string_view extendedFlagsFile = u"PX7730d.ini";

constexpr std::u16string_view radioEnableKey = u"Ndi\\params\\RadioEnable";
constexpr std::u16string_view radioEnableEnumKey = u"Ndi\\params\\RadioEnable\\enum";
constexpr char16_t pathSeparator = u'\\';

constexpr uint8_t lineFeed = '\n';
constexpr uint8_t carriageReturn = '\r';
constexpr uint8_t endOfText = '\0';

constexpr int32_t flagAbsent = -1;
constexpr int32_t highestLinkPowerMode = 4;
constexpr int32_t linkPowerModeNoSaving = 4;  // written as power saving switched off

// A counted string over characters that outlive it. The platform's routines take
// non-const strings but never write through them.
NDIS_STRING countedName(std::u16string_view name)
{
    const auto bytes = static_cast<USHORT>(name.size() * sizeof(char16_t));
    return {bytes, bytes, const_cast<char16_t*>(name.data())};
}

// The next byte without taking it; endOfText at the end.
uint8_t peek(const ByteReader& reader)
{
    ByteReader probe = reader;
    return probe.empty() ? endOfText : probe.u8();
}

bool endsLine(uint8_t c) { return c == carriageReturn || c == lineFeed || c == endOfText; }

// A flag character: its digit when it lies in 0..highest, else absent.
int32_t flagDigit(ByteReader& reader, int32_t highest)
{
    if (reader.empty())
        return flagAbsent;
    const int32_t digit = static_cast<int32_t>(reader.u8()) - '0';
    return digit >= 0 && digit <= highest ? digit : flagAbsent;
}

// An opened, optionally mapped NDIS file, closed when it goes out of scope.
class MappedFile {
public:
    explicit MappedFile(std::u16string_view name)
    {
        NDIS_STRING fileName = countedName(name);
        NDIS_PHYSICAL_ADDRESS highestAcceptable;
        highestAcceptable.QuadPart = -1;
        NdisOpenFile(&status_, &handle_, &length_, &fileName, highestAcceptable);
        if (status_ != NDIS_STATUS_SUCCESS)
            handle_ = nullptr;
    }
    ~MappedFile()
    {
        if (mapped_)
            NdisUnmapFile(handle_);
        if (handle_)
            NdisCloseFile(handle_);
    }
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    NDIS_STATUS status() const { return status_; }

    // The file's bytes, or nothing when it cannot be mapped.
    std::span<const uint8_t> map()
    {
        PVOID data = nullptr;
        NdisMapFile(&status_, &data, handle_);
        if (status_ != NDIS_STATUS_SUCCESS || data == nullptr) {
            if (status_ == NDIS_STATUS_SUCCESS)
                status_ = NDIS_STATUS_FAILURE;
            return {};
        }
        mapped_ = true;
        return {static_cast<const uint8_t*>(data), length_};
    }

private:
    NDIS_STATUS status_ = NDIS_STATUS_FAILURE;
    NDIS_HANDLE handle_ = nullptr;
    UINT length_ = 0;
    bool mapped_ = false;
};

void writeStringValue(NDIS_HANDLE configuration, std::u16string_view name, std::u16string_view value)
{
    NDIS_STATUS status = NDIS_STATUS_FAILURE;
    NDIS_STRING keyword = countedName(name);
    NDIS_CONFIGURATION_PARAMETER parameter{};
    parameter.ParameterType = NdisParameterString;
    parameter.ParameterData.StringData = countedName(value);
    NdisWriteConfiguration(&status, configuration, &keyword, &parameter);
}

NTSTATUS openDriverKey(PDEVICE_OBJECT physicalDevice, HANDLE& key)
{
    if (physicalDevice == nullptr)
        return STATUS_INVALID_PARAMETER;
    return IoOpenDeviceRegistryKey(physicalDevice, PLUGPLAY_REGKEY_DRIVER, KEY_ALL_ACCESS, &key);
}

// Opens and deletes a key below `parent`, when it is there.
void deleteRegKey(HANDLE parent, std::u16string_view path)
{
    UNICODE_STRING name = countedName(path);
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE, parent, nullptr);
    HANDLE key = nullptr;
    if (!NT_SUCCESS(ZwOpenKey(&key, KEY_ALL_ACCESS, &attributes)))
        return;
    ZwDeleteKey(key);
    ZwClose(key);
}

} // namespace

bool parseAdditiveRegArray(std::span<const uint8_t> text, ADD_REG_ARRAY& array)
{
    ByteReader reader{text};
    char line[regOverridePieceLength + 1];
    bool stored = false;
    while (!reader.empty() && peek(reader) != endOfText && array.count < addRegPairCapacity) {
        size_t length = 0;
        while (length < regOverridePieceLength && !endsLine(peek(reader)))
            line[length++] = static_cast<char>(reader.u8());
        while (peek(reader) == carriageReturn || peek(reader) == lineFeed)
            reader.skip(1);
        line[length] = '\0';

        ADD_REG_ARRAY::Pair pair{};
        if (regOverrideLineParse({line, length}, pair.reg, pair.value)) {
            array.pairs[array.count++] = pair;
            stored = true;
        } else {
            ++array.skippedLines;
        }
    }
    return stored;
}

NDIS_STATUS readAdditiveRegArray(WLAN_DEV_INFO& adapter, NDIS_HANDLE miniportHandle)
{
    MappedFile file{regOverrideFile};
    if (file.status() != NDIS_STATUS_SUCCESS)
        return NDIS_STATUS_SUCCESS;  // the file is optional

    if (!adapter.addRegArray) {
        adapter.addRegArray = OsBlock<ADD_REG_ARRAY>::allocate();
        if (!adapter.addRegArray) {
            logInitFailure(miniportHandle, ErrorCode::OutOfResources, addRegArrayLocation, nullptr);
            return NDIS_STATUS_RESOURCES;
        }
    }
    std::memset(adapter.addRegArray.get(), 0, sizeof(ADD_REG_ARRAY));
    if (const auto text = file.map(); !text.empty())
        parseAdditiveRegArray(text, *adapter.addRegArray);
    return NDIS_STATUS_SUCCESS;
}

ExtendedFlags parseExtendedFlags(std::span<const uint8_t> text)
{
    ByteReader reader{text};
    ExtendedFlags flags{};
    flags.linkPowerMode = flagDigit(reader, highestLinkPowerMode);
    flags.oemLinkLed = flagDigit(reader, 1);
    flags.ledPolarity = flagDigit(reader, 1);
    flags.radioProperty = flagDigit(reader, 1);
    return flags;
}

NDIS_STATUS readExtendedFlags(ExtendedFlags& flags)
{
    flags = {flagAbsent, flagAbsent, flagAbsent, flagAbsent};
    MappedFile file{extendedFlagsFile};
    if (file.status() != NDIS_STATUS_SUCCESS)
        return file.status();
    const auto text = file.map();
    if (file.status() != NDIS_STATUS_SUCCESS)
        return file.status();
    flags = parseExtendedFlags(text);
    return NDIS_STATUS_SUCCESS;
}

void applyExtendedFlags(NDIS_HANDLE miniportHandle, NDIS_HANDLE configuration)
{
    ExtendedFlags flags;
    if (readExtendedFlags(flags) != NDIS_STATUS_SUCCESS)
        return;
    if (flags.linkPowerMode != flagAbsent)
        WritePcieaspm(configuration, flags.linkPowerMode);

    PDEVICE_OBJECT physicalDevice = nullptr;
    PDEVICE_OBJECT functionalDevice = nullptr;
    PDEVICE_OBJECT nextDevice = nullptr;
    NdisMGetDeviceProperty(miniportHandle, &physicalDevice, &functionalDevice, &nextDevice, nullptr, nullptr);
    if (flags.radioProperty == 0)
        deleteRadioEnableKeys(physicalDevice);
    else if (flags.radioProperty == 1 && createRadioEnableKeys(physicalDevice) == 0)
        writeRadioEnableParams(configuration);
}

NDIS_STATUS WritePcieaspm(NDIS_HANDLE configuration, int32_t mode)
{
    static constexpr std::u16string_view digits[] = {u"0", u"1", u"2", u"3"};
    constexpr size_t fallbackMode = 3;
    if (mode == linkPowerModeNoSaving)
        writeStringValue(configuration, u"pciePowerSaveEnable", u"0");
    else
        writeStringValue(configuration, u"pcieaspm",
                         mode >= 0 && static_cast<size_t>(mode) < std::size(digits) ? digits[mode] : digits[fallbackMode]);
    return NDIS_STATUS_SUCCESS;
}

NTSTATUS createRegKey(HANDLE parent, ACCESS_MASK access, std::u16string_view name, HANDLE& key)
{
    UNICODE_STRING objectName = countedName(name);
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &objectName, OBJ_CASE_INSENSITIVE, parent, nullptr);
    ULONG disposition = 0;
    return ZwCreateKey(&key, access, &attributes, 0, nullptr, REG_OPTION_NON_VOLATILE, &disposition);
}

NTSTATUS createRegKeyPath(HANDLE parent, ACCESS_MASK access, std::u16string_view path, HANDLE& key)
{
    for (size_t i = 0; i < path.size(); ++i) {
        if (path[i] != pathSeparator)
            continue;
        HANDLE step = nullptr;
        if (const NTSTATUS status = createRegKey(parent, access, std::u16string_view{path.data(), i}, step); !NT_SUCCESS(status))
            return status;
        ZwClose(step);
    }
    return createRegKey(parent, access, path, key);
}

NDIS_STATUS createRadioEnableKeys(PDEVICE_OBJECT physicalDevice)
{
    HANDLE driverKey = nullptr;
    if (!NT_SUCCESS(openDriverKey(physicalDevice, driverKey)))
        return NDIS_STATUS_FAILURE;
    HANDLE key = nullptr;
    NDIS_STATUS result = NDIS_STATUS_SUCCESS;
    if (!NT_SUCCESS(createRegKeyPath(driverKey, KEY_ALL_ACCESS, radioEnableKey, key))) {
        result = radioEnableKeyNotCreated;
    } else {
        ZwClose(key);
        if (NT_SUCCESS(createRegKeyPath(driverKey, KEY_ALL_ACCESS, radioEnableEnumKey, key)))
            ZwClose(key);
        else
            result = NDIS_STATUS_FAILURE;
    }
    ZwClose(driverKey);
    return result;
}

NDIS_STATUS deleteRadioEnableKeys(PDEVICE_OBJECT physicalDevice)
{
    HANDLE driverKey = nullptr;
    if (!NT_SUCCESS(openDriverKey(physicalDevice, driverKey)))
        return NDIS_STATUS_FAILURE;
    deleteRegKey(driverKey, radioEnableEnumKey);
    deleteRegKey(driverKey, radioEnableKey);
    ZwClose(driverKey);
    return NDIS_STATUS_SUCCESS;
}

NDIS_STATUS writeRadioEnableParams(NDIS_HANDLE configuration)
{
    constexpr std::u16string_view path[] = {u"Ndi", u"params", u"RadioEnable", u"enum"};
    constexpr size_t radioEnableLevel = 2;
    constexpr size_t enumLevel = 3;
    NDIS_HANDLE keys[std::size(path)] = {};
    size_t opened = 0;
    NDIS_STATUS status = NDIS_STATUS_SUCCESS;
    for (NDIS_HANDLE parent = configuration; opened < std::size(path); parent = keys[opened++]) {
        NDIS_STRING name = countedName(path[opened]);
        NdisOpenConfigurationKeyByName(&status, parent, &name, &keys[opened]);
        if (status != NDIS_STATUS_SUCCESS)
            break;
    }
    if (status == NDIS_STATUS_SUCCESS) {
        writeStringValue(keys[radioEnableLevel], u"ParamDesc", u"Radio On/Off");
        writeStringValue(keys[radioEnableLevel], u"Base", u"10");
        writeStringValue(keys[radioEnableLevel], u"default", u"1");
        writeStringValue(keys[radioEnableLevel], u"Type", u"enum");
        writeStringValue(keys[enumLevel], u"0", u"Off");
        writeStringValue(keys[enumLevel], u"1", u"On");
    }
    while (opened > 0)
        NdisCloseConfiguration(keys[--opened]);
    return status;
}

} // namespace zel
