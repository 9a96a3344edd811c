// Headers, sections, base relocations and imports of a 32-bit kernel image.

#include "sim/loader/pe_image.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace zelsim::loader {
namespace {

// Reads little-endian fields at offsets into one span; a read past its end
// yields zero and makes the reader fail, so a step checks once at its end.
class Reader {
public:
    explicit Reader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

    bool ok() const { return ok_; }

    uint16_t le16(uint64_t offset)
    {
        if (!fits(offset, 2))
            return 0;
        // Both bytes promote to int before the shift, so the high byte keeps its bits: 4D 5A in
        // the file gives 0x5A4D.
        return static_cast<uint16_t>(bytes_[offset] | bytes_[offset + 1] << 8);
    }

    uint32_t le32(uint64_t offset)
    {
        if (!fits(offset, 4))
            return 0;
        // Each byte is widened to 32 unsigned bits first. As a plain int, a top byte of 0x80 or
        // more shifted by 24 would run into the sign bit.
        return uint32_t{bytes_[offset]} | uint32_t{bytes_[offset + 1]} << 8 | uint32_t{bytes_[offset + 2]} << 16 |
               uint32_t{bytes_[offset + 3]} << 24;
    }

    // A string terminated by a zero byte inside the span and at most `limit`
    // long.
    std::string text(uint64_t offset, size_t limit)
    {
        if (!fits(offset, 1))
            return {};
        // The window is one byte longer than `limit` to hold the terminator, so a text of exactly
        // `limit` characters is still accepted. The subtraction cannot wrap because the check
        // above has put `offset` inside the span.
        const size_t room = std::min<uint64_t>(limit + 1, bytes_.size() - offset);
        const auto* begin = bytes_.data() + offset;
        const auto* end = static_cast<const uint8_t*>(std::memchr(begin, 0, room));
        if (end == nullptr) {
            ok_ = false;
            return {};
        }
        return std::string(reinterpret_cast<const char*>(begin), static_cast<size_t>(end - begin));
    }

private:
    // Compares by subtraction, after ruling out an offset past the end, so no offset from the file
    // can wrap a sum and pass. A failure sticks: no later read sets `ok_` back to true, and only
    // replacing the whole reader clears it.
    bool fits(uint64_t offset, uint64_t length)
    {
        if (offset > bytes_.size() || bytes_.size() - offset < length) {
            ok_ = false;
            return false;
        }
        return true;
    }

    std::span<const uint8_t> bytes_;
    bool ok_ = true;
};

// Offsets and values of the image format for 32-bit x86.
constexpr uint16_t dosSignature = 0x5A4D; // "MZ"
constexpr uint32_t dosNewHeaderOffset = 0x3C;
constexpr uint32_t ntSignature = 0x00004550; // "PE\0\0"
constexpr uint16_t machineI386 = 0x014C;
constexpr uint16_t optionalMagicPe32 = 0x010B;
constexpr uint32_t fileHeaderSize = 20;
constexpr uint32_t sectionHeaderSize = 40;
constexpr uint32_t directoryImport = 1;
constexpr uint32_t directoryBaseRelocation = 5;
constexpr uint32_t maxSections = 96;
constexpr uint32_t maxImageSize = 64u << 20;

namespace optional {
constexpr uint32_t entryPoint = 16;
constexpr uint32_t imageBase = 28;
constexpr uint32_t sectionAlignment = 32;
constexpr uint32_t sizeOfImage = 56;
constexpr uint32_t sizeOfHeaders = 60;
constexpr uint32_t directoryCount = 92;
constexpr uint32_t directories = 96;
} // namespace optional

namespace scn {
constexpr uint32_t discardable = 0x02000000;
constexpr uint32_t execute = 0x20000000;
constexpr uint32_t write = 0x80000000;
} // namespace scn

namespace reloc {
constexpr uint16_t absolute = 0; // padding of a block
constexpr uint16_t highLow = 3;  // a 32-bit absolute address
constexpr uint32_t blockHeaderSize = 8;
} // namespace reloc

constexpr uint32_t importDescriptorSize = 20;
constexpr uint32_t importByOrdinal = 0x80000000;
constexpr size_t maxNameLength = 255;

// Written without adding address and size, so it cannot wrap. A range that ends exactly at the
// extent is inside: address 0x1000 with size 0x1000 fits an extent of 0x2000, and size 0x1001 does
// not.
bool inside(uint64_t address, uint64_t size, uint64_t extent)
{
    return address <= extent && size <= extent - address;
}

// Only the execute and write flags are looked at, so a section with neither still comes out
// readable.
Access accessOf(uint32_t characteristics)
{
    const bool exec = (characteristics & scn::execute) != 0;
    const bool write = (characteristics & scn::write) != 0;
    if (exec)
        return write ? Access::ReadWriteExecute : Access::ReadExecute;
    return write ? Access::ReadWrite : Access::ReadOnly;
}

std::string hex(uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", value);
    return text;
}

} // namespace

std::optional<Headers> parseHeaders(std::span<const uint8_t> file, std::string& refusal)
{
    Reader in{file};
    if (in.le16(0) != dosSignature || !in.ok()) {
        refusal = "not an executable image: no MZ signature";
        return std::nullopt;
    }
    const uint32_t nt = in.le32(dosNewHeaderOffset);
    if (in.le32(nt) != ntSignature || !in.ok()) {
        refusal = "no PE signature at " + hex(nt);
        return std::nullopt;
    }
    // The 4 skips the PE signature. Offsets are kept in 64 bits from here on, so a header offset
    // near 0xFFFFFFFF runs past the file and fails in the reader instead of wrapping to its start.
    const uint64_t fileHeader = uint64_t{nt} + 4;
    const uint16_t machine = in.le16(fileHeader);
    const uint16_t sectionCount = in.le16(fileHeader + 2);
    const uint16_t optionalSize = in.le16(fileHeader + 16);
    const uint64_t opt = fileHeader + fileHeaderSize;
    if (!in.ok() || machine != machineI386) {
        refusal = "not an i386 image (machine " + hex(machine) + ")";
        return std::nullopt;
    }
    // The optional header has to reach at least the start of the directory array, or the fixed
    // fields read below would come from the section table. A size of exactly 96 is accepted and
    // means an image without directories.
    if (in.le16(opt) != optionalMagicPe32 || optionalSize < optional::directories) {
        refusal = "no PE32 optional header";
        return std::nullopt;
    }

    Headers h;
    h.entryPoint = in.le32(opt + optional::entryPoint);
    h.preferredBase = in.le32(opt + optional::imageBase);
    h.sectionAlignment = in.le32(opt + optional::sectionAlignment);
    h.sizeOfImage = in.le32(opt + optional::sizeOfImage);
    h.sizeOfHeaders = in.le32(opt + optional::sizeOfHeaders);
    const uint32_t directoryCount = in.le32(opt + optional::directoryCount);
    const auto directory = [&](uint32_t index) {
        // A directory must be within the declared count and also fit in the declared header size;
        // otherwise it counts as absent, not as an error. Index 1 needs 96 + 16 = 112 bytes of
        // optional header, index 5 needs 96 + 48 = 144.
        if (index >= directoryCount || optional::directories + 8 * (index + 1) > optionalSize)
            return Directory{};
        const uint64_t at = opt + optional::directories + 8 * index;
        return Directory{in.le32(at), in.le32(at + 4)};
    };
    h.imports = directory(directoryImport);
    h.relocations = directory(directoryBaseRelocation);
    if (!in.ok()) {
        refusal = "optional header truncated";
        return std::nullopt;
    }
    // The header size is bounded by both the image and the file because mapSections copies that
    // many bytes from one to the other without a check of its own.
    if (h.sizeOfImage == 0 || h.sizeOfImage > maxImageSize || h.sizeOfHeaders > h.sizeOfImage ||
        h.sizeOfHeaders > file.size()) {
        refusal = "image size " + hex(h.sizeOfImage) + " or header size " + hex(h.sizeOfHeaders) + " out of range";
        return std::nullopt;
    }
    // A power of two has a single bit set, so clearing its lowest bit leaves zero: 0x1000 & 0xFFF
    // is 0. Zero would pass that test too and is ruled out first. The page-size minimum is not
    // asked for here; loadImage adds it.
    if (h.sectionAlignment == 0 || (h.sectionAlignment & (h.sectionAlignment - 1)) != 0) {
        refusal = "section alignment " + hex(h.sectionAlignment) + " is not a power of two";
        return std::nullopt;
    }
    if (sectionCount > maxSections) {
        refusal = std::to_string(sectionCount) + " sections";
        return std::nullopt;
    }

    // The table follows the optional header at its declared size, which may be larger than the
    // part read above.
    const uint64_t table = opt + optionalSize;
    for (uint32_t i = 0; i < sectionCount; ++i) {
        const uint64_t at = table + uint64_t{i} * sectionHeaderSize;
        Section s;
        // With a limit of 8 the search also sees a ninth byte, the low byte of the section's size.
        // An eight-letter name with size 0x1000 therefore finds a zero there and succeeds, while
        // with size 0x1234 it fails and takes the branch below.
        s.name = in.text(at, 8);
        // The fresh reader drops the sticky failure so that the remaining fields can be read. If
        // the table really is cut short, the reads that follow fail again and refuse the image.
        if (!in.ok()) { // an eight-letter name has no terminator
            in = Reader{file};
            if (inside(at, 8, file.size()))
                s.name.assign(reinterpret_cast<const char*>(file.data() + at), 8);
        }
        s.size = in.le32(at + 8);
        s.address = in.le32(at + 12);
        s.rawSize = in.le32(at + 16);
        s.rawOffset = in.le32(at + 20);
        const uint32_t characteristics = in.le32(at + 36);
        if (!in.ok()) {
            refusal = "section table truncated";
            return std::nullopt;
        }
        s.access = accessOf(characteristics);
        // The kernel frees INIT by its name once the entry routine returns,
        // whatever its flags say.
        s.discardable = (characteristics & scn::discardable) != 0 || s.name == "INIT";
        // This has to come before the range and overlap checks, which would otherwise judge a
        // section of no size.
        if (s.size == 0)
            s.size = s.rawSize;
        // Starting past the headers matters as well: mapSections copies the headers first, and a
        // section below their end would overwrite them.
        if (!inside(s.address, s.size, h.sizeOfImage) || s.address < h.sizeOfHeaders) {
            refusal = "section " + s.name + " at " + hex(s.address) + " lies outside the image";
            return std::nullopt;
        }
        // The file offset of a section without raw data is not checked, since mapSections copies
        // nothing for it and never uses the offset.
        if (s.rawSize != 0 && !inside(s.rawOffset, s.rawSize, file.size())) {
            refusal = "section " + s.name + " has raw data past the end of the file";
            return std::nullopt;
        }
        for (const Section& other : h.sections) {
            // Ranges are half open, so neighbours may touch: 0x1000 with size 0x1000 does not
            // overlap a section at 0x2000. The sums cannot wrap, because both sections already lie
            // inside an image of at most 64 MiB.
            if (s.address < other.address + other.size && other.address < s.address + s.size) {
                refusal = "section " + s.name + " overlaps " + other.name;
                return std::nullopt;
            }
        }
        h.sections.push_back(s);
    }
    // applyRelocations takes the end of its table from these values unchecked, so the range has to
    // be settled here.
    for (const Directory* d : {&h.imports, &h.relocations}) {
        if (d->present() && !inside(d->address, d->size, h.sizeOfImage)) {
            refusal = "a directory at " + hex(d->address) + " lies outside the image";
            return std::nullopt;
        }
    }
    if (h.entryPoint >= h.sizeOfImage) {
        refusal = "entry point " + hex(h.entryPoint) + " lies outside the image";
        return std::nullopt;
    }
    return h;
}

Refusal mapSections(std::span<const uint8_t> file, const Headers& headers, std::span<uint8_t> memory)
{
    // This check covers the copies below as well, since parseHeaders has held the headers and each
    // section to sizeOfImage.
    if (memory.size() < headers.sizeOfImage)
        return "memory smaller than the image";
    std::memcpy(memory.data(), file.data(), headers.sizeOfHeaders);
    for (const Section& s : headers.sections) {
        // Raw data can be longer than the section because files pad it. With 0x200 raw bytes and a
        // size of 0x123, only 0x123 are copied; the rest could land in the next section. When the
        // size is the larger one, the tail keeps the zeros `memory` came with.
        const uint32_t copied = std::min(s.rawSize, s.size);
        if (copied != 0)
            std::memcpy(memory.data() + s.address, file.data() + s.rawOffset, copied);
    }
    return std::nullopt;
}

Refusal applyRelocations(const Headers& headers, std::span<uint8_t> memory, uint32_t loadAddress)
{
    // The difference is taken modulo 2^32, so moving down works like moving up. From base 0x10000
    // to 0x8000 the delta is 0xFFFF8000, and 0x11234 plus that wraps to 0x9234.
    const uint32_t delta = loadAddress - headers.preferredBase;
    if (!headers.relocations.present())
        return delta == 0 ? Refusal{} : Refusal{"the image has no relocations and cannot move"};

    // `memory` must hold at least sizeOfImage bytes, as first() may not be asked for more than
    // there is. The reader looks at the same bytes the loop patches.
    Reader in{memory.first(headers.sizeOfImage)};
    uint64_t at = headers.relocations.address;
    const uint64_t end = at + headers.relocations.size;
    while (at < end) {
        const uint32_t page = in.le32(at);
        const uint32_t blockSize = in.le32(at + 4);
        // The minimum size guarantees that the walk advances, since a block of size 0 would loop
        // forever. The even size makes the two-byte entries end exactly at the block's end, and
        // the last test keeps the block inside the directory.
        if (!in.ok() || blockSize < reloc::blockHeaderSize || (blockSize & 1) != 0 || blockSize > end - at)
            return "relocation block at " + hex(static_cast<uint32_t>(at)) + " has size " + hex(blockSize);
        for (uint64_t entry = at + reloc::blockHeaderSize; entry < at + blockSize; entry += 2) {
            const uint16_t word = in.le16(entry);
            const uint16_t type = word >> 12;
            // The top four bits are the type and the low twelve an offset into the page. Word
            // 0x3124 in the block for page 0x2000 is type 3 at 0x2124.
            const uint64_t target = uint64_t{page} + (word & 0x0FFF);
            if (type == reloc::absolute)
                continue;
            if (type != reloc::highLow)
                return "relocation of type " + std::to_string(type) + " at " + hex(static_cast<uint32_t>(target));
            // All four bytes are checked, not just the first, because an entry at page offset
            // 0xFFE reaches into the next page.
            if (!inside(target, 4, headers.sizeOfImage))
                return "relocation at " + hex(static_cast<uint32_t>(target)) + " lies outside the image";
            // Patched byte by byte, since the target need not be aligned and the value is
            // little-endian whatever the host is.
            uint8_t* p = memory.data() + target;
            const uint32_t value =
                (uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24) + delta;
            p[0] = static_cast<uint8_t>(value);
            p[1] = static_cast<uint8_t>(value >> 8);
            p[2] = static_cast<uint8_t>(value >> 16);
            p[3] = static_cast<uint8_t>(value >> 24);
        }
        at += blockSize;
    }
    return std::nullopt;
}

Refusal bindImports(const Headers& headers, std::span<uint8_t> memory, const Resolver& resolve,
                    std::vector<Import>& bound)
{
    if (!headers.imports.present())
        return std::nullopt;
    const auto image = memory.first(headers.sizeOfImage);
    Reader in{image};
    // The directory's size is not used to end the walk. It stops at a descriptor whose three
    // fields read here are zero, or with a refusal once a read leaves the image.
    for (uint64_t d = headers.imports.address;; d += importDescriptorSize) {
        const uint32_t lookup = in.le32(d);
        const uint32_t nameAt = in.le32(d + 12);
        const uint32_t slots = in.le32(d + 16);
        // Must come before the test for the end: failed reads yield zeros, so a table running off
        // the image would otherwise look properly terminated.
        if (!in.ok())
            return "import directory runs past the image";
        if (lookup == 0 && nameAt == 0 && slots == 0)
            return std::nullopt;
        const std::string module = in.text(nameAt, maxNameLength);
        if (!in.ok() || module.empty())
            return "an import descriptor at " + hex(static_cast<uint32_t>(d)) + " names no module";
        // Old linkers leave the lookup table out; the address table then
        // holds the names until it is bound.
        const uint64_t names = lookup != 0 ? lookup : slots;
        // Names and slots advance in step, four bytes each. Where both are the same table, an
        // entry is read before its slot is overwritten, so binding does not disturb the names
        // still to come.
        for (uint64_t i = 0;; i += 4) {
            const uint32_t entry = in.le32(names + i);
            // Tested before the zero entry for the same reason as above. The slot is checked
            // separately because it may lie in another table than the name just read.
            if (!in.ok() || !inside(slots + i, 4, image.size()))
                return "the import table of " + module + " runs past the image";
            if (entry == 0)
                break;
            if ((entry & importByOrdinal) != 0)
                return "import by ordinal " + std::to_string(entry & 0xFFFF) + " from " + module;
            // The entry points at a two-byte hint that precedes the name, hence the 2.
            const std::string name = in.text(uint64_t{entry} + 2, maxNameLength);
            if (!in.ok() || name.empty())
                return "an import of " + module + " has no name";
            // A refusal here leaves the earlier slots written and listed in `bound`. The memory is
            // then half bound and must be thrown away, as loadImage does.
            const std::optional<uint32_t> address = resolve(module, name);
            if (!address)
                return "the bench kernel does not export " + module + "!" + name;
            uint8_t* p = memory.data() + slots + i;
            p[0] = static_cast<uint8_t>(*address);
            p[1] = static_cast<uint8_t>(*address >> 8);
            p[2] = static_cast<uint8_t>(*address >> 16);
            p[3] = static_cast<uint8_t>(*address >> 24);
            bound.push_back(Import{module, name, static_cast<uint32_t>(slots + i), *address});
        }
    }
}

} // namespace zelsim::loader
