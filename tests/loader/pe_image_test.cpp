// The loader's reading of an image: layout, relocation and import binding on
// small images made here, and refusal of images that lie about themselves.

#include "sim/loader/pe_image.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace zelsim::loader {
namespace {

// A three-section image: code at 0x1000, imports at 0x2000 (one module, two
// names), relocations at 0x3000 naming two words of the code.
struct ImageFile {
    static constexpr uint32_t base = 0x10000;
    static constexpr uint32_t nt = 0x80;
    // The signature takes 4 bytes and the file header 20. The PE32 optional header is 96 bytes
    // plus 16 directories of 8, which makes 224, so the section table starts at 0x178 and its
    // three entries end at 0x1F0, within the 0x200 bytes of headers.
    static constexpr uint32_t opt = nt + 24;
    static constexpr uint32_t sectionTable = opt + 224;
    static constexpr uint32_t code = 0x1000;
    static constexpr uint32_t idata = 0x2000;
    static constexpr uint32_t relocs = 0x3000;

    // Headers and three sections, 0x200 bytes each. Whatever the constructor does not write stays
    // zero, which supplies the string ends and table terminators.
    std::vector<uint8_t> bytes = std::vector<uint8_t>(0x800);

    // Stores the low byte first, as PE files do, whatever the host. The offset must lie inside
    // bytes, as nothing here extends it.
    void put16(uint32_t at, uint16_t v)
    {
        bytes[at] = static_cast<uint8_t>(v);
        bytes[at + 1] = static_cast<uint8_t>(v >> 8);
    }
    void put32(uint32_t at, uint32_t v)
    {
        put16(at, static_cast<uint16_t>(v));
        put16(at + 2, static_cast<uint16_t>(v >> 16));
    }
    // Writes no terminator, so the text must be followed by a zero already in the file.
    void putText(uint32_t at, const std::string& text) { std::copy(text.begin(), text.end(), bytes.begin() + at); }

    // Offsets in the file of what lies at an address of a section.
    static uint32_t fileOf(uint32_t address) { return 0x200 * (address / 0x1000); }

    // The raw size is fixed at 0x200 while size is the size in memory, so a section can be larger
    // once mapped than it is in the file.
    void section(unsigned i, const char* name, uint32_t address, uint32_t size, uint32_t characteristics)
    {
        const uint32_t at = sectionTable + 40 * i;
        putText(at, name);
        put32(at + 8, size);
        put32(at + 12, address);
        put32(at + 16, 0x200);
        put32(at + 20, fileOf(address));
        put32(at + 36, characteristics);
    }

    ImageFile()
    {
        put16(0, 0x5A4D);
        put32(0x3C, nt);
        put32(nt, 0x4550);
        put16(nt + 4, 0x014C);
        put16(nt + 6, 3);
        put16(nt + 20, 224);
        put16(opt, 0x010B);
        put32(opt + 16, code);
        put32(opt + 28, base);
        put32(opt + 32, 0x1000);
        // The end of the last section, 0x3000, rounded up by the section alignment of 0x1000.
        put32(opt + 56, 0x4000);
        put32(opt + 60, 0x200);
        put32(opt + 92, 16);
        // Directories are 8 bytes each, an address and a size, so imports are entry 1 and base
        // relocations entry 5. The 40 bytes are two import descriptors of 20, the second all zero.
        put32(opt + 96 + 8, idata); // imports
        put32(opt + 96 + 12, 40);
        put32(opt + 96 + 40, relocs); // base relocations
        put32(opt + 96 + 44, 16);
        section(0, ".text", code, 0x400, 0x60000020);
        section(1, ".idata", idata, 0x200, 0xC0000040);
        // The flag 0x02000000 marks the section discardable, which the layout test looks for.
        section(2, ".reloc", relocs, 0x200, 0x42000040);

        // Code: two absolute addresses and a word no relocation names.
        put32(fileOf(code) + 0x10, base + 0x1234);
        put32(fileOf(code) + 0x20, base + 0x2000);
        put32(fileOf(code) + 0x30, base + 0x1234);

        // One descriptor and the terminator; lookup table at +0x40, address
        // table at +0x50, module name at +0x60, hint/names at +0x70 and +0x90.
        const uint32_t d = fileOf(idata);
        put32(d + 0, idata + 0x40);
        put32(d + 12, idata + 0x60);
        put32(d + 16, idata + 0x50);
        // Both tables start out alike, as in a linked image; binding then overwrites the address
        // table only. The zero word after the two entries ends each table.
        for (uint32_t table : {0x40u, 0x50u}) {
            put32(d + table, idata + 0x70);
            put32(d + table + 4, idata + 0x90);
        }
        putText(d + 0x60, "NDIS.SYS");
        // The name starts 2 bytes after the address in the table, behind a 16-bit hint left at
        // zero.
        putText(d + 0x72, "NdisMSleep");
        putText(d + 0x92, "NdisSetEvent");

        // One block: the two words, then two padding entries.
        const uint32_t r = fileOf(relocs);
        put32(r, code);
        // The size covers the 8-byte block header and four 2-byte entries.
        put32(r + 4, 16);
        // The top four bits are the type, 3 for a 32-bit word, and the low twelve the offset in
        // the page: 0x3010 names the word at 0x1010. Type 0 entries are padding.
        put16(r + 8, 0x3010);
        put16(r + 10, 0x3020);
        put16(r + 12, 0x0000);
        put16(r + 14, 0x0000);
    }
};

uint32_t word(const std::vector<uint8_t>& memory, uint32_t at)
{
    return uint32_t{memory[at]} | uint32_t{memory[at + 1]} << 8 | uint32_t{memory[at + 2]} << 16 |
           uint32_t{memory[at + 3]} << 24;
}

// Stands in for the bench's exports. The two addresses differ, so a binding that swapped the names
// would show.
std::optional<uint32_t> knownExports(std::string_view module, std::string_view name)
{
    static const std::map<std::string, uint32_t, std::less<>> table{{"NdisMSleep", 0xA000}, {"NdisSetEvent", 0xB000}};
    const auto it = table.find(name);
    if (module != "NDIS.SYS" || it == table.end())
        return std::nullopt;
    return it->second;
}

// Runs every step to the end or to the first refusal.
std::string load(const ImageFile& file, uint32_t loadAddress, std::vector<uint8_t>& memory, std::vector<Import>& bound)
{
    std::string refusal;
    const auto headers = parseHeaders(file.bytes, refusal);
    if (!headers)
        return refusal;
    memory.assign(headers->sizeOfImage, 0);
    // The braced list makes all three calls, in this order, before the loop looks at any result.
    // Later steps thus also run on memory that an earlier one refused, and the first refusal in
    // the order is what comes back.
    for (const Refusal& r : {mapSections(file.bytes, *headers, memory), applyRelocations(*headers, memory, loadAddress),
                             bindImports(*headers, memory, knownExports, bound)})
        if (r)
            return *r;
    return {};
}

TEST(PeImage, LaysOutMovesAndBindsAnImage)
{
    ImageFile file;
    std::string refusal;
    const auto headers = parseHeaders(file.bytes, refusal);
    ASSERT_TRUE(headers) << refusal;
    EXPECT_EQ(headers->entryPoint, ImageFile::code);
    ASSERT_EQ(headers->sections.size(), 3u);
    EXPECT_EQ(headers->sections[0].access, Access::ReadExecute);
    EXPECT_EQ(headers->sections[1].access, Access::ReadWrite);
    EXPECT_TRUE(headers->sections[2].discardable);

    std::vector<uint8_t> memory;
    std::vector<Import> bound;
    // Only a number for the arithmetic: the image is laid out in a vector and never run.
    const uint32_t loadAddress = 0x7F340000;
    ASSERT_EQ(load(file, loadAddress, memory, bound), "");

    // The move is 0x7F340000 - 0x10000 = 0x7F330000, so the stored 0x11234 becomes 0x7F341234.
    EXPECT_EQ(word(memory, ImageFile::code + 0x10), loadAddress + 0x1234);
    EXPECT_EQ(word(memory, ImageFile::code + 0x20), loadAddress + 0x2000);
    EXPECT_EQ(word(memory, ImageFile::code + 0x30), ImageFile::base + 0x1234) << "a word no entry names moved";
    // The section is larger in memory than in the file: its tail is zero.
    EXPECT_EQ(word(memory, ImageFile::code + 0x3F0), 0u);

    ASSERT_EQ(bound.size(), 2u);
    EXPECT_EQ(bound[1].name, "NdisSetEvent");
    EXPECT_EQ(word(memory, ImageFile::idata + 0x50), 0xA000u);
    EXPECT_EQ(word(memory, ImageFile::idata + 0x54), 0xB000u);
    EXPECT_EQ(word(memory, ImageFile::idata + 0x40), ImageFile::idata + 0x70) << "the lookup table is left alone";
}

TEST(PeImage, AtItsPreferredBaseNothingMoves)
{
    ImageFile file;
    std::vector<uint8_t> memory;
    std::vector<Import> bound;
    ASSERT_EQ(load(file, ImageFile::base, memory, bound), "");
    // Load address and preferred base are equal, so the relocation entries add zero.
    EXPECT_EQ(word(memory, ImageFile::code + 0x10), ImageFile::base + 0x1234);
}

TEST(PeImage, RefusesImagesThatLieAboutThemselves)
{
    const uint32_t d = ImageFile::fileOf(ImageFile::idata);
    const uint32_t r = ImageFile::fileOf(ImageFile::relocs);
    // Each change spoils one thing in an otherwise valid file. Values near 0xFFFFFFFF would wrap
    // if a size were added in 32 bits: 0xFFFFFF00 + 0x200 is 0x100, which looks inside the image.
    // Others sit just at an edge: an address table at 0x3FFC has room for its first slot, but the
    // second would start at 0x4000, the image's end.
    const struct {
        const char* what;
        std::function<void(ImageFile&)> change;
        const char* refusal;
    } cases[] = {
        {"no MZ", [](ImageFile& f) { f.put16(0, 0); }, "no MZ signature"},
        {"new header past the end", [](ImageFile& f) { f.put32(0x3C, 0xFFFFFFF0); }, "no PE signature"},
        {"64-bit machine", [](ImageFile& f) { f.put16(ImageFile::nt + 4, 0x8664); }, "not an i386 image"},
        {"PE32+ header", [](ImageFile& f) { f.put16(ImageFile::opt, 0x020B); }, "no PE32 optional header"},
        {"huge image", [](ImageFile& f) { f.put32(ImageFile::opt + 56, 0xFFFFF000); }, "out of range"},
        {"section past the image", [](ImageFile& f) { f.put32(ImageFile::sectionTable + 40 * 2 + 12, 0xFFFFFF00); },
         "outside the image"},
        {"raw data past the file", [](ImageFile& f) { f.put32(ImageFile::sectionTable + 20, 0x7FFFFFFF); },
         "past the end of the file"},
        {"overlapping sections", [](ImageFile& f) { f.put32(ImageFile::sectionTable + 40 + 12, 0x1200); }, "overlaps"},
        {"64-bit relocation", [r](ImageFile& f) { f.put16(r + 8, 0xA010); }, "relocation of type 10"},
        {"relocation past the image", [r](ImageFile& f) { f.put32(r, 0x3FFE); }, "outside the image"},
        {"relocation block of size 0", [r](ImageFile& f) { f.put32(r + 4, 0); }, "has size 0x0"},
        {"relocation block past its directory", [r](ImageFile& f) { f.put32(r + 4, 0x1000); }, "has size"},
        {"import by ordinal", [d](ImageFile& f) { f.put32(d + 0x44, 0x80000007); },
         "import by ordinal 7 from NDIS.SYS"},
        {"import the bench lacks", [d](ImageFile& f) { f.putText(d + 0x92, "NdisSetEvenX"); },
         "does not export NDIS.SYS!NdisSetEvenX"},
        {"module name too long",
         [d](ImageFile& f) {
             // The 256 characters fill the section's second half, up to its last byte.
             f.put32(d + 12, ImageFile::idata + 0x100);
             f.putText(d + 0x100, std::string(256, 'x'));
         },
         "names no module"},
        {"address table past the image", [d](ImageFile& f) { f.put32(d + 16, 0x3FFC); }, "runs past the image"},
    };
    for (const auto& c : cases) {
        // A fresh file for each case, so that changes do not add up.
        ImageFile file;
        c.change(file);
        std::vector<uint8_t> memory;
        std::vector<Import> bound;
        // Not the preferred base, so relocations have a distance to apply.
        const std::string refusal = load(file, 0x400000, memory, bound);
        EXPECT_NE(refusal.find(c.refusal), std::string::npos) << c.what << ": " << refusal;
    }
}

TEST(PeImage, ATruncatedFileIsRefusedAtEveryLength)
{
    // Raw data of .reloc starts at 0x600, so each of these lengths cuts off at least that section,
    // and the shortest ones the headers too. Length 0 tries the empty file.
    for (size_t length = 0; length < 0x600; length += 8) {
        ImageFile file;
        file.bytes.resize(length);
        std::vector<uint8_t> memory;
        std::vector<Import> bound;
        EXPECT_NE(load(file, 0x400000, memory, bound), "") << length;
    }
}

} // namespace
} // namespace zelsim::loader
