// The registry: each device's driver key (its NDIS configuration) and device
// key, reached through NDIS's configuration routines and the Zw key routines.
// Names are case-insensitive, as the registry's are.

#include <algorithm>
#include <cstring>
#include <fstream>

#include "sim/kernel/state.h"

namespace zelsim::detail {
namespace {

// Keeps each device's registry in memory as trees of Key objects and serves them two ways: to
// driver code through the extern "C" routines, and to C++ callers through the Registry methods.
// Both sides walk the same trees with findKey and makeKey, so a value written by one is seen by
// the other at once. Zw handles wrap a shared Key and are looked up through the handle table. NDIS
// configuration handles are owned by configHandles, whose entries also hold the storage that
// returned parameters point into. That storage lasts until NdisCloseConfiguration or resetRegistry
// drops the entry.
constexpr NTSTATUS statusCannotDelete = ntStatus(0xC0000121);

// The object behind every HandleKind::Key handle made here. keyOfHandle casts the table's untyped
// pointer back to this type, so a Key handle must never be registered with any other object.
struct KeyHandle {
    std::shared_ptr<Key> key;
};

// An NDIS configuration handle: a key, and the parameters read through it,
// which stay valid until it is closed.
struct ConfigHandle {
    // A shared reference, so the key outlives its removal from the tree for as long as this
    // configuration is open.
    std::shared_ptr<Key> key;
    // Held by pointer because callers keep the address of each parameter; growing the vector moves
    // the pointers but not the parameters themselves.
    std::vector<std::unique_ptr<NDIS_CONFIGURATION_PARAMETER>> parameters;
    std::vector<std::u16string> strings;
    // Bytes handed out for binary values and network addresses. When the outer vector grows, the
    // inner vectors are moved and keep their heap buffers, so addresses given out earlier still
    // hold.
    std::vector<std::vector<uint8_t>> blobs;
    HANDLE handle = nullptr;
};
// Owns every open configuration, keyed by the handle value the driver holds. A handle absent from
// this map is treated as not open.
std::map<const void*, std::unique_ptr<ConfigHandle>> configHandles;
int configSerial = 0;

// Turns a raw pointer from a tree walk into a shared reference a handle can hold. It works only
// for keys already owned by a shared_ptr, which is why makeKey allocates them with make_shared.
std::shared_ptr<Key> sharedKey(Key* key) { return key->shared_from_this(); }

// Encodes text as registry string data: UTF-16 units plus one terminating null, which the
// zero-filled extra unit supplies. "ab" becomes (2 + 1) * 2 = 6 bytes. Nulls inside the text are
// kept, which setMultiString relies on.
std::vector<uint8_t> stringData(std::u16string_view text)
{
    std::vector<uint8_t> data((text.size() + 1) * sizeof(char16_t), 0);
    std::memcpy(data.data(), text.data(), text.size() * sizeof(char16_t));
    return data;
}

// The reverse of stringData, cut at the first null, so a multi-string yields only its first entry.
// Data without a terminator is accepted, and an odd trailing byte is dropped: 5 bytes give 2
// units.
std::u16string dataString(const std::vector<uint8_t>& data)
{
    std::u16string text(data.size() / sizeof(char16_t), u'\0');
    std::memcpy(text.data(), data.data(), text.size() * sizeof(char16_t));
    const auto end = text.find(u'\0');
    if (end != std::u16string::npos)
        text.resize(end);
    return text;
}

// Reads leading spaces, then digits up to the first character that is not one in this base, and
// ignores the rest: "12ab" in base 10 gives 12. No digits at all gives nullopt, which callers
// treat as a failed conversion.
std::optional<ULONG> parseNumber(std::u16string_view text, unsigned base)
{
    size_t i = 0;
    while (i < text.size() && text[i] == u' ')
        ++i;
    uint64_t value = 0;
    size_t digits = 0;
    for (; i < text.size(); ++i, ++digits) {
        const auto digit = digitValue(text[i], base);
        if (!digit)
            break;
        value = value * base + *digit;
    }
    if (digits == 0)
        return std::nullopt;
    // Keeps the low 32 bits, so a number too large wraps instead of failing: "4294967297" gives 1.
    return static_cast<ULONG>(value);
}

// Returns null both for an unknown handle and for a handle of another kind; callers turn either
// into STATUS_INVALID_HANDLE. It does not look at the deleted flag, so each caller has to test
// that itself.
Key* keyOfHandle(HANDLE handle)
{
    Handle* entry = findHandle(handle);
    if (!entry || entry->kind != HandleKind::Key)
        return nullptr;
    return static_cast<KeyHandle*>(entry->object)->key.get();
}

ConfigHandle* configOf(NDIS_HANDLE handle)
{
    auto it = configHandles.find(handle);
    return it == configHandles.end() ? nullptr : it->second.get();
}

// Makes a new configuration on the key, so opening the same key twice gives two independent
// handles, each with its own parameters.
NDIS_HANDLE openConfig(std::shared_ptr<Key> key)
{
    auto config = std::make_unique<ConfigHandle>();
    config->key = std::move(key);
    // The handle table gets only a raw pointer here; ownership goes to configHandles two lines
    // below. That is why closing takes two steps, one for the table and one for the map.
    config->handle = newHandle(HandleKind::Config, config.get());
    NDIS_HANDLE handle = config->handle;
    configHandles[handle] = std::move(config);
    ++configSerial;
    return handle;
}

// The key a Zw routine names: relative to its root handle.
NTSTATUS resolve(POBJECT_ATTRIBUTES attributes, Key*& parent, std::vector<std::string>& path)
{
    // Only names relative to an open key are supported, so a missing root handle or name is
    // refused before anything is looked up.
    if (!attributes || !attributes->RootDirectory || !attributes->ObjectName)
        return STATUS_OBJECT_PATH_NOT_FOUND;
    parent = keyOfHandle(attributes->RootDirectory);
    if (!parent)
        return STATUS_INVALID_HANDLE;
    if (parent->deleted)
        return STATUS_KEY_DELETED;
    // A name made of nothing but backslashes splits into no parts and is rejected, so callers may
    // rely on path having at least one element; ZwCreateKey calls path.back() without a check.
    path = splitPath(narrow(attributes->ObjectName));
    if (path.empty())
        return STATUS_OBJECT_NAME_INVALID;
    return STATUS_SUCCESS;
}

// Takes the last part of the path as the value name and the parts before it as subkeys. Nothing is
// created: a missing subkey and a missing value both give null. With "a\b\c" it looks for value c
// in key a\b.
RegValue* valueAt(const Device& device, Hive hive, std::string_view path)
{
    auto parts = splitPath(path);
    if (parts.empty())
        return nullptr;
    const std::string name = parts.back();
    parts.pop_back();
    Key* key = findKey(hive == Hive::Driver ? *device.driverKey : *device.deviceKey, parts);
    if (!key)
        return nullptr;
    auto it = key->values.find(lower(name));
    return it == key->values.end() ? nullptr : &it->second;
}

// Splits the path as valueAt does, but makes any missing keys on the way. An existing value of the
// same name is replaced whole, type included. A path with no parts is silently ignored.
void store(Device& device, Hive hive, std::string_view path, ULONG type, std::vector<uint8_t> data)
{
    auto parts = splitPath(path);
    if (parts.empty())
        return;
    const std::string name = parts.back();
    parts.pop_back();
    Key& key = makeKey(hive == Hive::Driver ? *device.driverKey : *device.deviceKey, parts);
    // The map is indexed by the lower-cased name, while RegValue keeps the spelling last written.
    key.values[lower(name)] = RegValue{name, type, std::move(data)};
}

std::string trim(std::string_view text)
{
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && (text[begin] == ' ' || text[begin] == '\t'))
        ++begin;
    // A carriage return is stripped only at the end, which lets loadProfile read files with CRLF
    // line ends, since getline leaves the '\r' in place.
    while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t' || text[end - 1] == '\r'))
        --end;
    return std::string(text.substr(begin, end - begin));
}

} // namespace

// Folds only A to Z and leaves other bytes alone. Every name must pass through here before it
// indexes subkeys or values, or the lookup will miss it.
std::string lower(std::string_view text)
{
    std::string result(text);
    for (char& c : result)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return result;
}

std::string narrow(const UNICODE_STRING* text)
{
    std::string result;
    if (!text || !text->Buffer)
        return result;
    // Length counts bytes, not characters, and the buffer need not be null-terminated, so the loop
    // is bounded by Length alone: 6 bytes give 3 characters. Units of 0x80 and above become '?'.
    for (USHORT i = 0; i < text->Length / sizeof(WCHAR); ++i) {
        const char16_t c = text->Buffer[i];
        result += c < 0x80 ? static_cast<char>(c) : '?';
    }
    return result;
}

std::u16string widen(std::string_view text)
{
    std::u16string result;
    for (char c : text)
        result += static_cast<char16_t>(static_cast<unsigned char>(c));
    return result;
}

std::vector<std::string> splitPath(std::string_view path)
{
    std::vector<std::string> parts;
    size_t start = 0;
    // Empty parts are skipped, so leading, trailing and doubled backslashes do not matter:
    // "\a\\b\" gives a and b. At the last part, end is clamped to the text's size, and start = end
    // + 1 then ends the loop.
    while (start <= path.size()) {
        const size_t end = std::min(path.find('\\', start), path.size());
        if (end > start)
            parts.emplace_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// Returns null at the first missing part. An empty path gives the root itself, which is how values
// directly under a device's key are reached.
Key* findKey(Key& root, const std::vector<std::string>& path)
{
    Key* key = &root;
    for (const auto& part : path) {
        auto it = key->subkeys.find(lower(part));
        if (it == key->subkeys.end())
            return nullptr;
        key = it->second.get();
    }
    return key;
}

// Walks like findKey but fills in each missing level, so it cannot fail to find a key and is
// harmless when the whole path exists.
Key& makeKey(Key& root, const std::vector<std::string>& path)
{
    Key* key = &root;
    for (const auto& part : path) {
        // The reference is to the map's own slot; indexing creates it empty, and the block below
        // fills it before it is used. An existing key keeps the spelling it was first made with.
        auto& slot = key->subkeys[lower(part)];
        if (!slot) {
            slot = std::make_shared<Key>();
            slot->name = part;
            // A plain back pointer, as a shared one would form a cycle with the parent's subkeys
            // and keep both alive for good. ZwDeleteKey uses it to unlink the key.
            slot->parent = key;
        }
        key = slot.get();
    }
    return *key;
}

// Drops all open configurations and the parameters read through them. The keys belong to the
// devices and are not touched here.
void resetRegistry()
{
    configHandles.clear();
    configSerial = 0;
}

} // namespace zelsim::detail

using namespace zelsim::detail;

extern "C" {

NTSTATUS NTAPI IoOpenDeviceRegistryKey(PDEVICE_OBJECT object, ULONG type, ACCESS_MASK, PHANDLE handle)
{
    if (irql() != PASSIVE_LEVEL)
        report("irql", "IoOpenDeviceRegistryKey above PASSIVE_LEVEL");
    preemptionPoint();
    zelsim::Device* device = deviceOf(object);
    if (!device)
        return STATUS_INVALID_PARAMETER;
    if (type != PLUGPLAY_REGKEY_DRIVER && type != PLUGPLAY_REGKEY_DEVICE)
        return STATUS_INVALID_PARAMETER;
    if (injectFault(zelsim::Fault::OpenDeviceKey))
        return STATUS_ACCESS_DENIED;
    // The wrapper is passed twice: as the raw pointer that keyOfHandle casts back, and as the
    // shared_ptr that holds it. The key is shared with the device, so changes through this handle
    // are changes to the device's own key.
    auto keep = std::make_shared<KeyHandle>(
        KeyHandle{type == PLUGPLAY_REGKEY_DRIVER ? device->driverKey : device->deviceKey});
    *handle = newHandle(HandleKind::Key, keep.get(), keep);
    return STATUS_SUCCESS;
}

NTSTATUS NTAPI ZwCreateKey(PHANDLE handle, ACCESS_MASK, POBJECT_ATTRIBUTES attributes, ULONG, PUNICODE_STRING, ULONG,
                           PULONG disposition)
{
    // Comes before any lookup, so no raw Key pointer or map iterator is held across the call.
    preemptionPoint();
    Key* parent = nullptr;
    std::vector<std::string> path;
    if (const NTSTATUS status = resolve(attributes, parent, path); !NT_SUCCESS(status))
        return status;
    if (injectFault(zelsim::Fault::CreateKey))
        return STATUS_INSUFFICIENT_RESOURCES;
    // Only the last part of the name is created; the rest must exist.
    const std::string last = path.back();
    path.pop_back();
    // For a one-part name the remaining path is empty and findKey returns the parent itself.
    Key* under = findKey(*parent, path);
    if (!under)
        return STATUS_OBJECT_NAME_NOT_FOUND;
    // Must be read before makeKey, which adds the subkey; afterwards a new key and an old one
    // could not be told apart for the disposition.
    const bool existed = under->subkeys.count(lower(last)) != 0;
    Key& key = makeKey(*under, {last});
    if (disposition)
        *disposition = existed ? REG_OPENED_EXISTING_KEY : REG_CREATED_NEW_KEY;
    auto keep = std::make_shared<KeyHandle>(KeyHandle{sharedKey(&key)});
    *handle = newHandle(HandleKind::Key, keep.get(), keep);
    tracef("create key %s", last.c_str());
    return STATUS_SUCCESS;
}

NTSTATUS NTAPI ZwOpenKey(PHANDLE handle, ACCESS_MASK, POBJECT_ATTRIBUTES attributes)
{
    preemptionPoint();
    Key* parent = nullptr;
    std::vector<std::string> path;
    if (const NTSTATUS status = resolve(attributes, parent, path); !NT_SUCCESS(status))
        return status;
    Key* key = findKey(*parent, path);
    if (!key)
        return STATUS_OBJECT_NAME_NOT_FOUND;
    auto keep = std::make_shared<KeyHandle>(KeyHandle{sharedKey(key)});
    *handle = newHandle(HandleKind::Key, keep.get(), keep);
    return STATUS_SUCCESS;
}

NTSTATUS NTAPI ZwSetValueKey(HANDLE handle, PUNICODE_STRING name, ULONG, ULONG type, PVOID data, ULONG size)
{
    preemptionPoint();
    Key* key = keyOfHandle(handle);
    if (!key)
        return STATUS_INVALID_HANDLE;
    if (key->deleted)
        return STATUS_KEY_DELETED;
    const auto* bytes = static_cast<const uint8_t*>(data);
    const std::string valueName = narrow(name);
    // Copies the caller's bytes, so the buffer may be reused after the call. The value is replaced
    // whole, including its type and the spelling of its name.
    key->values[lower(valueName)] = RegValue{valueName, type, std::vector<uint8_t>(bytes, bytes + size)};
    return STATUS_SUCCESS;
}

NTSTATUS NTAPI ZwQueryValueKey(HANDLE handle, PUNICODE_STRING name, KEY_VALUE_INFORMATION_CLASS kind, PVOID out,
                               ULONG length, PULONG resultLength)
{
    preemptionPoint();
    Key* key = keyOfHandle(handle);
    if (!key)
        return STATUS_INVALID_HANDLE;
    if (key->deleted)
        return STATUS_KEY_DELETED;
    if (kind != KeyValuePartialInformation)
        return STATUS_INVALID_PARAMETER;
    auto it = key->values.find(lower(narrow(name)));
    if (it == key->values.end())
        return STATUS_OBJECT_NAME_NOT_FOUND;
    const RegValue& value = it->second;
    // The full size is reported before any length check, so a caller can ask once, allocate and
    // ask again. A 4-byte value needs 12 bytes of header plus 4, or 16.
    const ULONG needed = static_cast<ULONG>(offsetof(KEY_VALUE_PARTIAL_INFORMATION, Data) + value.data.size());
    *resultLength = needed;
    if (length < offsetof(KEY_VALUE_PARTIAL_INFORMATION, Data))
        return STATUS_BUFFER_TOO_SMALL;
    auto* info = static_cast<KEY_VALUE_PARTIAL_INFORMATION*>(out);
    info->TitleIndex = 0;
    info->Type = value.type;
    info->DataLength = static_cast<ULONG>(value.data.size());
    // With room for the header only, Type and DataLength are already filled in but no data is
    // copied. For a 4-byte value, length 8 gives STATUS_BUFFER_TOO_SMALL, 12 gives
    // STATUS_BUFFER_OVERFLOW, and 16 succeeds.
    if (length < needed)
        return STATUS_BUFFER_OVERFLOW;
    std::memcpy(info->Data, value.data.data(), value.data.size());
    return STATUS_SUCCESS;
}

NTSTATUS NTAPI ZwDeleteKey(HANDLE handle)
{
    preemptionPoint();
    Key* key = keyOfHandle(handle);
    if (!key)
        return STATUS_INVALID_HANDLE;
    if (key->deleted)
        return STATUS_KEY_DELETED;
    // A key with subkeys must be emptied first, and a key without a parent has no map to be
    // removed from.
    if (!key->subkeys.empty() || !key->parent)
        return statusCannotDelete;
    // Marked on the key itself rather than on this handle, so other Zw handles to the same key
    // also get STATUS_KEY_DELETED from now on.
    key->deleted = true;
    tracef("delete key %s", key->name.c_str());
    // Saved before the link is cleared, because the erase below needs it.
    Key* parent = key->parent;
    key->parent = nullptr;
    parent->subkeys.erase(lower(key->name)); // the handle keeps the key alive until closed
    return STATUS_SUCCESS;
}

VOID NTAPI NdisOpenConfiguration(PNDIS_STATUS status, PNDIS_HANDLE handle, NDIS_HANDLE wrapperContext)
{
    if (irql() != PASSIVE_LEVEL)
        report("irql", "NdisOpenConfiguration above PASSIVE_LEVEL");
    preemptionPoint();
    *handle = nullptr;
    zelsim::Device* device = static_cast<zelsim::Device*>(wrapperContext);
    bool known = false;
    // Compares addresses with devices 0 up to the index this one claims, and stops at the first
    // match. A null context skips the loop and stays unknown.
    for (unsigned i = 0; device && !known && i <= device->index; ++i)
        known = &zelsim::device(i) == device;
    if (!known) {
        report("bad-handle", "NdisOpenConfiguration without the wrapper configuration context");
        *status = NDIS_STATUS_FAILURE;
        return;
    }
    if (injectFault(zelsim::Fault::OpenConfiguration)) {
        *status = NDIS_STATUS_RESOURCES;
        return;
    }
    *handle = openConfig(device->driverKey);
    *status = NDIS_STATUS_SUCCESS;
}

VOID NTAPI NdisOpenConfigurationKeyByName(PNDIS_STATUS status, NDIS_HANDLE parent, PNDIS_STRING name,
                                          PNDIS_HANDLE handle)
{
    preemptionPoint();
    *handle = nullptr;
    ConfigHandle* config = configOf(parent);
    if (!config) {
        report("bad-handle", "NdisOpenConfigurationKeyByName with a handle that is not open");
        *status = NDIS_STATUS_FAILURE;
        return;
    }
    // The name may have several parts and is relative to the parent configuration. Nothing is
    // created; a missing key only sets a failure status, without a report.
    Key* key = findKey(*config->key, splitPath(narrow(name)));
    if (!key) {
        *status = NDIS_STATUS_FAILURE;
        return;
    }
    *handle = openConfig(sharedKey(key));
    *status = NDIS_STATUS_SUCCESS;
}

VOID NTAPI NdisReadConfiguration(PNDIS_STATUS status, PNDIS_CONFIGURATION_PARAMETER* value, NDIS_HANDLE handle,
                                 PNDIS_STRING keyword, NDIS_PARAMETER_TYPE type)
{
    if (irql() != PASSIVE_LEVEL)
        report("irql", "NdisReadConfiguration above PASSIVE_LEVEL");
    preemptionPoint();
    *status = NDIS_STATUS_FAILURE;
    *value = nullptr;
    // Failure and a null value were stored first, so every early return below leaves the caller
    // with a consistent failure.
    ConfigHandle* config = configOf(handle);
    if (!config) {
        report("bad-handle", "NdisReadConfiguration with a handle that is not open");
        return;
    }
    auto it = config->key->values.find(lower(narrow(keyword)));
    if (it == config->key->values.end())
        return;
    const RegValue& stored = it->second;
    auto parameter = std::make_unique<NDIS_CONFIGURATION_PARAMETER>();
    std::memset(parameter.get(), 0, sizeof(NDIS_CONFIGURATION_PARAMETER));
    // Moves the text into the configuration and points the parameter at it. Length counts bytes
    // without the terminator, so "auto" gives 8.
    auto setString = [&](std::u16string text, NDIS_PARAMETER_TYPE as) {
        config->strings.push_back(std::move(text));
        std::u16string& kept = config->strings.back();
        parameter->ParameterType = as;
        parameter->ParameterData.StringData.Buffer = kept.data();
        parameter->ParameterData.StringData.Length = static_cast<USHORT>(kept.size() * sizeof(WCHAR));
        parameter->ParameterData.StringData.MaximumLength = parameter->ParameterData.StringData.Length;
    };
    switch (stored.type) {
    case REG_DWORD: {
        ULONG number = 0;
        // Copies at most four bytes over a zeroed number, so shorter data is accepted and longer
        // data is cut.
        std::memcpy(&number, stored.data.data(), std::min<size_t>(stored.data.size(), sizeof number));
        // The requested type only chooses between the two integer kinds here; a caller who asks
        // for a string still gets an integer and should check ParameterType.
        parameter->ParameterType = type == NdisParameterHexInteger ? NdisParameterHexInteger : NdisParameterInteger;
        parameter->ParameterData.IntegerData = number;
        break;
    }
    case REG_SZ:
    case REG_EXPAND_SZ: {
        const std::u16string text = dataString(stored.data);
        // Numbers kept as text are converted on request: "1F" read as a hex integer gives 31, and
        // read as a string comes back as "1F". Text that does not start with a digit fails the
        // read.
        if (type == NdisParameterInteger || type == NdisParameterHexInteger) {
            const auto number = parseNumber(text, type == NdisParameterHexInteger ? 16 : 10);
            if (!number)
                return;
            parameter->ParameterType = type;
            parameter->ParameterData.IntegerData = *number;
        } else {
            setString(text, NdisParameterString);
        }
        break;
    }
    case REG_MULTI_SZ: {
        // Copied unit for unit instead of through dataString, which would stop at the first null
        // and lose every entry after the first.
        std::u16string text(stored.data.size() / sizeof(char16_t), u'\0');
        std::memcpy(text.data(), stored.data.data(), text.size() * sizeof(char16_t));
        setString(text, NdisParameterMultiString);
        break;
    }
    case REG_BINARY:
        if (type != NdisParameterBinary)
            return;
        config->blobs.push_back(stored.data);
        parameter->ParameterType = NdisParameterBinary;
        parameter->ParameterData.BinaryData.Length = static_cast<USHORT>(config->blobs.back().size());
        parameter->ParameterData.BinaryData.Buffer = config->blobs.back().data();
        break;
    default:
        return;
    }
    *value = parameter.get();
    // The address was taken just above, because moving the pointer leaves parameter empty.
    config->parameters.push_back(std::move(parameter));
    *status = NDIS_STATUS_SUCCESS;
}

VOID NTAPI NdisWriteConfiguration(PNDIS_STATUS status, NDIS_HANDLE handle, PNDIS_STRING keyword,
                                  PNDIS_CONFIGURATION_PARAMETER value)
{
    if (irql() != PASSIVE_LEVEL)
        report("irql", "NdisWriteConfiguration above PASSIVE_LEVEL");
    preemptionPoint();
    ConfigHandle* config = configOf(handle);
    if (!config) {
        report("bad-handle", "NdisWriteConfiguration with a handle that is not open");
        *status = NDIS_STATUS_FAILURE;
        return;
    }
    const std::string name = narrow(keyword);
    RegValue stored{name, REG_NONE, {}};
    switch (value->ParameterType) {
    case NdisParameterInteger:
    case NdisParameterHexInteger: {
        stored.type = REG_DWORD;
        stored.data.resize(sizeof(ULONG));
        std::memcpy(stored.data.data(), &value->ParameterData.IntegerData, sizeof(ULONG));
        break;
    }
    case NdisParameterString:
    case NdisParameterMultiString: {
        const NDIS_STRING& text = value->ParameterData.StringData;
        stored.type = value->ParameterType == NdisParameterString ? REG_SZ : REG_MULTI_SZ;
        // The counted text may lack a terminator; stringData adds one. A Length of 6 is stored as
        // 8 bytes.
        stored.data = stringData(std::u16string_view(text.Buffer, text.Length / sizeof(WCHAR)));
        break;
    }
    case NdisParameterBinary: {
        const auto* bytes = static_cast<const uint8_t*>(value->ParameterData.BinaryData.Buffer);
        stored.type = REG_BINARY;
        stored.data.assign(bytes, bytes + value->ParameterData.BinaryData.Length);
        break;
    }
    // An unsupported type returns before the store below, so the old value stays as it was.
    default:
        *status = NDIS_STATUS_FAILURE;
        return;
    }
    // Parameters read earlier hold their own copies and do not change; only later reads see the
    // new value.
    config->key->values[lower(name)] = std::move(stored);
    tracef("write configuration %s", name.c_str());
    *status = NDIS_STATUS_SUCCESS;
}

VOID NTAPI NdisCloseConfiguration(NDIS_HANDLE handle)
{
    ConfigHandle* config = configOf(handle);
    if (!config) {
        report("bad-handle", "NdisCloseConfiguration of a handle that is not open");
        return;
    }
    // Must come before the erase, which destroys the object that config points to. The erase also
    // frees every parameter read through this handle.
    closeHandle(config->handle);
    configHandles.erase(handle);
}

VOID NTAPI NdisReadNetworkAddress(PNDIS_STATUS status, PVOID* address, PUINT length, NDIS_HANDLE handle)
{
    preemptionPoint();
    *status = NDIS_STATUS_FAILURE;
    *address = nullptr;
    *length = 0;
    ConfigHandle* config = configOf(handle);
    if (!config) {
        report("bad-handle", "NdisReadNetworkAddress with a handle that is not open");
        return;
    }
    // Written in lower case because values are indexed by lower-cased name.
    auto it = config->key->values.find("networkaddress");
    if (it == config->key->values.end() || (it->second.type != REG_SZ && it->second.type != REG_EXPAND_SZ))
        return;
    std::u16string digits;
    for (char16_t c : dataString(it->second.data))
        if (c != u'-' && c != u':')
            digits += c;
    constexpr size_t addressLength = 6;
    // Separators are already gone, so "00-11-22-AA-BB-CC" and "001122AABBCC" both give 12 digits
    // and 6 bytes. Any other count means no address.
    if (digits.size() != 2 * addressLength)
        return;
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < addressLength; ++i) {
        const auto pair = parseNumber(std::u16string_view(digits).substr(2 * i, 2), 16);
        // The second digit is parsed on its own because parseNumber stops quietly at a bad
        // character: "1G" would otherwise pass as 1.
        if (!pair || *pair > 0xFF || !parseNumber(std::u16string_view(digits).substr(2 * i + 1, 1), 16))
            return;
        bytes.push_back(static_cast<uint8_t>(*pair));
    }
    // Kept with the configuration, so the returned address is valid only until the handle is
    // closed.
    config->blobs.push_back(std::move(bytes));
    *address = config->blobs.back().data();
    *length = addressLength;
    *status = NDIS_STATUS_SUCCESS;
}

} // extern "C"

namespace zelsim {

void Registry::setString(std::string_view path, std::string_view value)
{
    store(device_, hive_, path, REG_SZ, stringData(widen(value)));
}

void Registry::setDword(std::string_view path, uint32_t value)
{
    std::vector<uint8_t> data(sizeof value);
    std::memcpy(data.data(), &value, sizeof value);
    store(device_, hive_, path, REG_DWORD, std::move(data));
}

void Registry::setBinary(std::string_view path, const std::vector<uint8_t>& value)
{
    store(device_, hive_, path, REG_BINARY, value);
}

void Registry::setMultiString(std::string_view path, const std::vector<std::string>& values)
{
    // Each entry brings its own null and stringData adds the closing one: {"a", "b"} becomes a, 0,
    // b, 0, 0, which is 10 bytes.
    std::u16string text;
    for (const auto& value : values) {
        text += widen(value);
        text += u'\0';
    }
    store(device_, hive_, path, REG_MULTI_SZ, stringData(text));
}

void Registry::remove(std::string_view path)
{
    auto parts = splitPath(path);
    if (parts.empty())
        return;
    const std::string name = parts.back();
    parts.pop_back();
    // Only the value goes; its key stays even when left empty. Missing keys and values are
    // ignored.
    if (Key* key = findKey(hive_ == Hive::Driver ? *device_.driverKey : *device_.deviceKey, parts))
        key->values.erase(lower(name));
}

void Registry::createKey(std::string_view keyPath)
{
    makeKey(hive_ == Hive::Driver ? *device_.driverKey : *device_.deviceKey, splitPath(keyPath));
}

bool Registry::hasKey(std::string_view keyPath) const
{
    return findKey(hive_ == Hive::Driver ? *device_.driverKey : *device_.deviceKey, splitPath(keyPath)) != nullptr;
}

bool Registry::hasValue(std::string_view path) const { return valueAt(device_, hive_, path) != nullptr; }

std::optional<std::string> Registry::getString(std::string_view path) const
{
    const RegValue* value = valueAt(device_, hive_, path);
    if (!value || (value->type != REG_SZ && value->type != REG_EXPAND_SZ && value->type != REG_MULTI_SZ))
        return std::nullopt;
    std::string text;
    // A multi-string is accepted too, but dataString stops at the first null, so only its first
    // entry is returned.
    for (char16_t c : dataString(value->data))
        text += c < 0x80 ? static_cast<char>(c) : '?';
    return text;
}

std::optional<uint32_t> Registry::getDword(std::string_view path) const
{
    const RegValue* value = valueAt(device_, hive_, path);
    // Stricter than NdisReadConfiguration: data that is not exactly four bytes gives nullopt, and
    // numbers stored as text are not converted.
    if (!value || value->type != REG_DWORD || value->data.size() != sizeof(uint32_t))
        return std::nullopt;
    uint32_t number;
    std::memcpy(&number, value->data.data(), sizeof number);
    return number;
}

std::optional<ULONG> Registry::getType(std::string_view path) const
{
    const RegValue* value = valueAt(device_, hive_, path);
    return value ? std::optional<ULONG>(value->type) : std::nullopt;
}

// Takes "path=value", split at the first '=' so the value may contain more of them. "dword:" and
// "hex:" prefixes choose the type, and anything else is stored as a string. A malformed line
// returns false and stores nothing.
bool Registry::apply(std::string_view setting)
{
    const size_t equals = setting.find('=');
    if (equals == std::string_view::npos)
        return false;
    const std::string name = trim(setting.substr(0, equals));
    const std::string value = trim(setting.substr(equals + 1));
    if (name.empty())
        return false;
    if (value.rfind("dword:", 0) == 0) {
        const std::string number = value.substr(6);
        char* end = nullptr;
        // Base 0 lets the prefix decide: "dword:0x10" gives 16, "dword:010" gives 8 and "dword:10"
        // gives 10.
        const unsigned long parsed = std::strtoul(number.c_str(), &end, 0);
        if (number.empty() || *end != '\0' || parsed > 0xFFFFFFFFul)
            return false;
        setDword(name, static_cast<uint32_t>(parsed));
    } else if (value.rfind("hex:", 0) == 0) {
        std::vector<uint8_t> bytes;
        std::string rest = value.substr(4);
        size_t start = 0;
        // "hex:01, ff" gives bytes 1 and 255. "hex:" alone stores an empty value and a trailing
        // comma is accepted, but an empty item between commas is refused.
        while (start < rest.size()) {
            const size_t comma = std::min(rest.find(',', start), rest.size());
            const std::string byte = trim(std::string_view(rest).substr(start, comma - start));
            char* end = nullptr;
            const unsigned long parsed = std::strtoul(byte.c_str(), &end, 16);
            if (byte.empty() || *end != '\0' || parsed > 0xFF)
                return false;
            bytes.push_back(static_cast<uint8_t>(parsed));
            start = comma + 1;
        }
        setBinary(name, bytes);
    } else {
        setString(name, value);
    }
    return true;
}

bool Registry::loadProfile(const std::string& file)
{
    std::ifstream in(file);
    if (!in)
        return false;
    std::string line;
    bool ok = true;
    while (std::getline(in, line)) {
        const std::string text = trim(line);
        if (text.empty() || text[0] == '#' || text[0] == ';')
            continue;
        // apply must stand first: with ok on the left, the first bad line would short-circuit and
        // the lines after it would not be applied. They are applied, and the result is still
        // false.
        ok = apply(text) && ok;
    }
    return ok;
}

Registry config(unsigned deviceIndex) { return Registry(device(deviceIndex), Hive::Driver); }
Registry hardwareKey(unsigned deviceIndex) { return Registry(device(deviceIndex), Hive::Device); }

} // namespace zelsim
