// package/zel.inf against the rules Windows XP's setup applies to a network
// adapter's INF: the required sections and keys, the values a Net-class
// physical adapter must give, and every name that one section gives another.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

std::string lower(std::string_view text)
{
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

std::string trim(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    return std::string(text.substr(first, text.find_last_not_of(" \t") - first + 1));
}

// One line of a section: the key before '=' (empty for a bare line) and the
// comma-separated fields, unquoted, with %string% tokens still in them.
struct Line {
    std::string key;
    std::vector<std::string> fields;
};

// Sections by lower-case name; names in INF files are not case-sensitive.
class Inf {
public:
    explicit Inf(std::istream& in)
    {
        std::string raw;
        std::string joined;
        std::vector<Line>* section = nullptr;
        while (std::getline(in, raw)) {
            std::string text = stripComment(raw);
            if (!text.empty() && text.back() == '\\') {  // a line continued on the next
                joined += text.substr(0, text.size() - 1);
                continue;
            }
            text = trim(joined + text);
            joined.clear();
            if (text.empty())
                continue;
            if (text.front() == '[') {
                const auto close = text.find(']');
                section = &sections_[lower(trim(text.substr(1, close - 1)))];
                continue;
            }
            if (section)
                section->push_back(parseLine(text));
            else
                outside_.push_back(text);
        }
    }

    const std::vector<Line>* section(std::string_view name) const
    {
        const auto found = sections_.find(lower(name));
        return found == sections_.end() ? nullptr : &found->second;
    }
    bool has(std::string_view name) const { return section(name) != nullptr; }

    // The first value of a key in a section, with strings substituted.
    std::optional<std::string> value(std::string_view sectionName, std::string_view key) const
    {
        const auto* lines = section(sectionName);
        if (!lines)
            return std::nullopt;
        for (const Line& line : *lines)
            if (lower(line.key) == lower(key))
                return line.fields.empty() ? std::string{} : expand(line.fields[0]);
        return std::nullopt;
    }

    // Every field of a key, as for AddReg = a, b.
    std::vector<std::string> list(std::string_view sectionName, std::string_view key) const
    {
        std::vector<std::string> out;
        if (const auto* lines = section(sectionName))
            for (const Line& line : *lines)
                if (lower(line.key) == lower(key))
                    for (const auto& field : line.fields)
                        if (!field.empty())
                            out.push_back(expand(field));
        return out;
    }

    // A field with %name% replaced from [Strings], %% as %, and %n% (a
    // directory id) left as it stands. Unknown names are collected.
    std::string expand(std::string_view field) const
    {
        std::string out;
        for (size_t i = 0; i < field.size(); ++i) {
            if (field[i] != '%') {
                out += field[i];
                continue;
            }
            const auto close = field.find('%', i + 1);
            if (close == std::string_view::npos) {
                unresolved_.push_back(std::string(field));
                return out;
            }
            const std::string name(field.substr(i + 1, close - i - 1));
            if (name.empty())
                out += '%';
            else if (std::all_of(name.begin(), name.end(), ::isdigit))
                out += "%" + name + "%";
            else if (const auto text = value("Strings", name))
                out += *text;
            else
                unresolved_.push_back(name);
            i = close;
        }
        return out;
    }

    const std::vector<std::string>& unresolved() const { return unresolved_; }
    const std::vector<std::string>& outside() const { return outside_; }
    const std::map<std::string, std::vector<Line>>& sections() const { return sections_; }

private:
    static std::string stripComment(const std::string& text)
    {
        bool quoted = false;
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '"')
                quoted = !quoted;
            else if (text[i] == ';' && !quoted)
                return trim(text.substr(0, i));
        }
        return trim(text);
    }

    static Line parseLine(const std::string& text)
    {
        Line line;
        std::vector<std::string> parts{""};
        bool quoted = false;
        bool keyDone = false;
        for (char c : text) {
            if (c == '"') {
                quoted = !quoted;
            } else if (c == '=' && !quoted && !keyDone) {
                line.key = trim(parts.front());
                parts = {""};
                keyDone = true;
            } else if (c == ',' && !quoted) {
                parts.emplace_back();
            } else {
                parts.back() += c;
            }
        }
        for (auto& part : parts)
            line.fields.push_back(trim(part));
        if (!keyDone && line.fields.size() == 1 && line.fields[0].empty())
            line.fields.clear();
        return line;
    }

    std::map<std::string, std::vector<Line>> sections_;
    std::vector<std::string> outside_;
    mutable std::vector<std::string> unresolved_;
};

// The class the INF installs into, and the adapter the bench plays.
constexpr std::string_view netClassGuid = "{4d36e972-e325-11ce-bfc1-08002be10318}";
constexpr std::string_view benchHardwareId = "usb\\vid_5a45&pid_4c01";

// Keys Windows requires of a section, with the values this driver must give.
// An empty value only asks for the key. Sections named <install>, <services>
// and <service> are those the models entry and the AddService line lead to.
struct KeyRule {
    std::string_view section;
    std::string_view key;
    std::string_view value;
};
constexpr KeyRule keyRules[] = {
    {"Version", "Signature", "$windows nt$"},
    {"Version", "Class", "net"},
    {"Version", "ClassGUID", netClassGuid},
    {"Version", "Provider", ""},
    {"Version", "DriverVer", ""},
    // Every Net-class adapter says what it is; a physical one (NCF_PHYSICAL)
    // also names its bus. 0x84: physical, with a property page.
    {"<install>", "Characteristics", "0x84"},
    {"<install>", "BusType", "15"},
    {"<install>", "AddReg", ""},
    {"<install>", "CopyFiles", ""},
    // A kernel driver (1), started on demand (3), normal error control (1),
    // from the drivers folder (directory 12).
    {"<service>", "ServiceType", "1"},
    {"<service>", "StartType", "3"},
    {"<service>", "ErrorControl", "1"},
    {"<service>", "ServiceBinary", "%12%\\zel.sys"},
    {"DestinationDirs", "DefaultDestDir", "12"},
};

// Registry values every network adapter's AddReg sections must write under
// its driver key (HKR), and those of the one advanced property the driver keeps.
struct RegistryRule {
    std::string_view subkey;
    std::string_view value;
    std::string_view data;
};
constexpr RegistryRule registryRules[] = {
    {"ndi", "service", "zel"},
    {"ndi\\interfaces", "upperrange", "ndis5"},
    {"ndi\\interfaces", "lowerrange", "ethernet"},
    {"ndi\\params\\radioenable", "paramdesc", ""},
    {"ndi\\params\\radioenable", "type", "enum"},
    {"ndi\\params\\radioenable", "default", "1"},
    {"ndi\\params\\radioenable\\enum", "0", ""},
    {"ndi\\params\\radioenable\\enum", "1", ""},
    {"", "radioenable", "1"},
};
// The root keys AddReg may name, and the types an advanced property may have.
constexpr std::string_view registryRoots[] = {"hkr", "hkcr", "hkcu", "hklm", "hku"};
constexpr std::string_view paramTypes[] = {"int", "long", "word", "dword", "edit", "enum"};

class ZelInf : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::ifstream file(ZEL_INF_PATH);
        ASSERT_TRUE(file) << ZEL_INF_PATH;
        inf.emplace(file);
        const auto* models = modelsSection();
        ASSERT_NE(models, nullptr);
        for (const Line& line : *models)
            if (line.fields.size() >= 2 && lower(line.fields[1]) == benchHardwareId)
                install = decorated(line.fields[0]);
        ASSERT_FALSE(install.empty()) << "no model for " << benchHardwareId;
        services = install + ".Services";
        const auto* serviceLines = inf->section(services);
        ASSERT_NE(serviceLines, nullptr) << services;
        for (const Line& line : *serviceLines)
            if (lower(line.key) == "addservice" && line.fields.size() >= 3) {
                serviceName = line.fields[0];
                serviceFlags = std::stoul(line.fields[1], nullptr, 0);
                service = line.fields[2];
                if (line.fields.size() >= 4)
                    eventLog = line.fields[3];
            }
    }

    // The models section the [Manufacturer] entry names.
    const std::vector<Line>* modelsSection() const
    {
        const auto* manufacturer = inf->section("Manufacturer");
        if (!manufacturer || manufacturer->empty() || manufacturer->front().fields.empty())
            return nullptr;
        return inf->section(manufacturer->front().fields[0]);
    }

    // Setup on XP takes the install section with the most specific decoration.
    std::string decorated(const std::string& name) const
    {
        for (const char* suffix : {".NTx86", ".NT", ""})
            if (inf->has(name + suffix))
                return name + suffix;
        return {};
    }

    std::string sectionOf(std::string_view rule) const
    {
        if (rule == "<install>")
            return install;
        if (rule == "<services>")
            return services;
        if (rule == "<service>")
            return service;
        return std::string(rule);
    }

    // Every AddReg line of the install section's AddReg sections, with fields
    // expanded: root, subkey, value name, flags, data.
    std::vector<std::vector<std::string>> registryLines() const
    {
        std::vector<std::vector<std::string>> out;
        for (const auto& name : inf->list(install, "AddReg"))
            if (const auto* lines = inf->section(name))
                for (const Line& line : *lines) {
                    std::vector<std::string> fields;
                    for (const auto& field : line.fields)
                        fields.push_back(inf->expand(field));
                    fields.resize(5);
                    out.push_back(fields);
                }
        return out;
    }

    std::optional<std::string> registryData(std::string_view subkey, std::string_view value) const
    {
        for (const auto& line : registryLines())
            if (lower(line[1]) == subkey && lower(line[2]) == value)
                return line[4];
        return std::nullopt;
    }

    std::optional<Inf> inf;
    std::string install;
    std::string services;
    std::string service;
    std::string serviceName;
    unsigned long serviceFlags = 0;
    std::string eventLog;
};

TEST_F(ZelInf, GivesTheKeysWindowsRequiresWithTheDriversValues)
{
    for (const KeyRule& rule : keyRules) {
        const std::string section = sectionOf(rule.section);
        const auto value = inf->value(section, rule.key);
        ASSERT_TRUE(value.has_value()) << "[" << section << "] " << rule.key;
        if (!rule.value.empty()) {
            EXPECT_EQ(lower(*value), lower(rule.value)) << "[" << section << "] " << rule.key;
        }
    }
    // The service is the device's function driver (SPSVCINST_ASSOCSERVICE) and
    // its name is the one the NDI keys give.
    EXPECT_NE(serviceFlags & 0x2, 0u);
    EXPECT_EQ(lower(serviceName), "zel");
    EXPECT_TRUE(inf->outside().empty()) << inf->outside().front();
}

TEST_F(ZelInf, DriverVerIsADateAndAVersion)
{
    const auto driverVer = inf->value("Version", "DriverVer").value_or("");
    const auto* lines = inf->section("Version");
    std::string version;
    for (const Line& line : *lines)
        if (lower(line.key) == "driverver" && line.fields.size() == 2)
            version = line.fields[1];
    unsigned month = 0, day = 0, year = 0, a = 0, b = 0, c = 0, d = 0;
    EXPECT_EQ(std::sscanf(driverVer.c_str(), "%u/%u/%u", &month, &day, &year), 3) << driverVer;
    EXPECT_TRUE(month >= 1 && month <= 12 && day >= 1 && day <= 31 && year >= 2001) << driverVer;
    EXPECT_EQ(std::sscanf(version.c_str(), "%u.%u.%u.%u", &a, &b, &c, &d), 4) << version;
}

TEST_F(ZelInf, WritesTheNdiKeysAndTheRadioProperty)
{
    for (const RegistryRule& rule : registryRules) {
        const auto data = registryData(rule.subkey, rule.value);
        ASSERT_TRUE(data.has_value()) << rule.subkey << " " << rule.value;
        if (!rule.data.empty()) {
            EXPECT_EQ(lower(*data), rule.data) << rule.subkey << " " << rule.value;
        }
    }
    for (const auto& line : registryLines()) {
        EXPECT_NE(std::find(std::begin(registryRoots), std::end(registryRoots), lower(line[0])), std::end(registryRoots))
            << line[0];
        if (!line[3].empty()) {
            EXPECT_NO_THROW((void)std::stoul(line[3], nullptr, 0)) << line[3];
        }
    }
}

// Every advanced property has a description and a known type; an enum's default
// is one of its choices.
TEST_F(ZelInf, AdvancedPropertiesAreWellFormed)
{
    std::map<std::string, std::map<std::string, std::string>> params;
    for (const auto& line : registryLines()) {
        const std::string subkey = lower(line[1]);
        if (subkey.starts_with("ndi\\params\\"))
            params[subkey.substr(11)][lower(line[2])] = line[4];
    }
    ASSERT_FALSE(params.empty());
    for (const auto& [name, values] : params) {
        if (name.ends_with("\\enum"))
            continue;
        EXPECT_TRUE(values.contains("paramdesc")) << name;
        ASSERT_TRUE(values.contains("type")) << name;
        const std::string type = lower(values.at("type"));
        EXPECT_NE(std::find(std::begin(paramTypes), std::end(paramTypes), type), std::end(paramTypes)) << name;
        if (type == "enum" && values.contains("default")) {
            EXPECT_TRUE(params[name + "\\enum"].contains(values.at("default"))) << name;
        }
    }
}

// What one section names exists: models, install, AddReg, CopyFiles, service and
// event-log sections, the disks and files, and every %string%.
TEST_F(ZelInf, EveryNameItUsesIsDefined)
{
    const auto* manufacturer = inf->section("Manufacturer");
    ASSERT_NE(manufacturer, nullptr);
    for (const Line& line : *manufacturer)
        EXPECT_TRUE(inf->has(line.fields.at(0))) << line.fields.at(0);
    for (const Line& line : *modelsSection())
        EXPECT_FALSE(decorated(line.fields.at(0)).empty()) << line.fields.at(0);
    for (const char* key : {"AddReg", "CopyFiles"})
        for (const auto& name : inf->list(install, key))
            EXPECT_TRUE(inf->has(name)) << key << " " << name;
    EXPECT_TRUE(inf->has(service)) << service;
    if (!eventLog.empty()) {
        EXPECT_TRUE(inf->has(eventLog)) << eventLog;
        for (const auto& name : inf->list(eventLog, "AddReg"))
            EXPECT_TRUE(inf->has(name)) << name;
    }

    // A copied file comes from a listed disk and has a destination.
    for (const auto& copySection : inf->list(install, "CopyFiles")) {
        EXPECT_TRUE(inf->value("DestinationDirs", copySection) || inf->value("DestinationDirs", "DefaultDestDir"));
        const auto* files = inf->section(copySection);
        ASSERT_NE(files, nullptr) << copySection;
        for (const Line& file : *files) {
            const auto disk = inf->value("SourceDisksFiles", file.fields.at(0));
            ASSERT_TRUE(disk.has_value()) << file.fields.at(0);
            EXPECT_TRUE(inf->value("SourceDisksNames", *disk).has_value()) << *disk;
        }
    }

    for (const auto& [name, lines] : inf->sections())
        for (const Line& line : lines)
            for (const auto& field : line.fields)
                (void)inf->expand(field);
    EXPECT_TRUE(inf->unresolved().empty()) << inf->unresolved().front();
}

} // namespace
