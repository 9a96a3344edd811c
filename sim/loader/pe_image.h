#pragma once
// A 32-bit kernel image (PE32, i386) as the loader sees it: its headers, the
// sections laid out at their addresses, the base relocations applied for the
// address it was mapped at, and its imports bound to the bench kernel.
//
// Every field comes from a file the bench did not write, so each is read
// through one bounds-checked reader and checked against the image's own
// extent; a refusal says what was wrong. Addresses inside the image are 32
// bits wide even where the bench runs on 64 (the unit tests lay images out
// in plain memory and relocate them to a made-up base).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zelsim::loader {

// What the section headers say a section may do once it is mapped.
enum class Access : uint8_t { ReadOnly, ReadWrite, ReadExecute, ReadWriteExecute };

struct Section {
    std::string name;
    uint32_t address = 0;   // offset from the image base
    uint32_t size = 0;      // in memory; the part past the raw data is zero
    uint32_t rawOffset = 0; // in the file
    uint32_t rawSize = 0;
    Access access = Access::ReadOnly;
    bool discardable = false; // freed once the entry routine has returned
};

struct Directory {
    uint32_t address = 0;
    uint32_t size = 0;
    bool present() const { return address != 0 || size != 0; }
};

struct Headers {
    uint32_t preferredBase = 0;
    uint32_t entryPoint = 0; // offset from the image base
    uint32_t sizeOfImage = 0;
    uint32_t sizeOfHeaders = 0;
    uint32_t sectionAlignment = 0;
    Directory imports;
    Directory relocations;
    std::vector<Section> sections;
};

// One routine the image imports, and the slot of its import address table.
struct Import {
    std::string module;
    std::string name;
    uint32_t slot = 0;    // offset from the image base
    uint32_t address = 0; // what the slot holds once bound
};

// Outcome of each step: empty when it went through, else why the image was
// refused.
using Refusal = std::optional<std::string>;

// Reads and checks the headers of an i386 native image: signatures, machine,
// the optional header of PE32, and that every section and directory lies
// inside the image and every section's raw data inside the file.
std::optional<Headers> parseHeaders(std::span<const uint8_t> file, std::string& refusal);

// Copies the headers and each section's raw data to `memory`, which holds
// sizeOfImage bytes and is zero where nothing is copied.
Refusal mapSections(std::span<const uint8_t> file, const Headers& headers, std::span<uint8_t> memory);

// Moves the image from its preferred base to `loadAddress`: each 32-bit
// absolute address the relocation table names gets the difference added.
// Only the padding entry and the 32-bit entry are known to i386 images; any
// other type, or an entry outside the image, refuses the image.
Refusal applyRelocations(const Headers& headers, std::span<uint8_t> memory, uint32_t loadAddress);

// Finds a routine's address by its module and name; nullopt when the bench
// does not export it. Modules compare without case, as the kernel's do.
using Resolver = std::function<std::optional<uint32_t>(std::string_view module, std::string_view name)>;

// Fills every import address slot. An import by ordinal, or one the resolver
// does not know, refuses the image and names the import.
Refusal bindImports(const Headers& headers, std::span<uint8_t> memory, const Resolver& resolve,
                    std::vector<Import>& bound);

} // namespace zelsim::loader
