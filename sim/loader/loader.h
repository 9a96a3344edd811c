#pragma once
// The 32-bit bench's loader: maps zel.sys into the bench process, binds its
// imports to the bench kernel through thunks made from the list of XP's
// exports, and enters it as XP does. The bench's DriverEntry (loader.cpp)
// stands for the driver's, so a host, a test or zelsim runs the image
// without knowing it.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sim/loader/pe_image.h"

namespace zelsim::loader {

// One routine of a kernel module as the image calls it: the thunk takes the
// image's arguments in the routine's convention, calls the bench's routine on
// a 16-byte aligned stack and returns as the convention asks.
enum class Convention : uint8_t { Stdcall, Fastcall, Cdecl };

struct Export {
    const char* module;
    const char* name;
    Convention convention;
    uint32_t argumentBytes; // popped by the routine; 0 for cdecl
    const void* thunk;
};

// Every routine of the list of XP's exports, in its order (exports.cpp,
// generated from that list).
std::span<const Export> benchExports();

// The thunk of `module`!`name`; modules compare without case.
std::optional<uint32_t> resolveExport(std::string_view module, std::string_view name);

// What a call into the image left wrong: the registers the caller keeps, the
// direction flag, and the stack pointer of a routine that pops its own
// arguments.
enum CallFault : uint32_t {
    ClobberedEbx = 1,
    ClobberedEsi = 2,
    ClobberedEdi = 4,
    DirectionFlagSet = 8,
    StackNotRestored = 16,
    ClobberedEbp = 32,
};
std::string describeFaults(uint32_t faults);

// Calls a stdcall routine of the image with `arguments`, and reports in
// `faults` what it did not preserve. Returns its EAX.
extern "C" uint32_t zelsim_call_image(const void* routine, const uint32_t* arguments, uint32_t count, uint32_t* faults);

struct LoadedImage {
    uint8_t* base = nullptr;
    Headers headers;
    std::vector<Import> imports;
    const void* entry() const { return base + headers.entryPoint; }
};

// Maps the image file at `path`, moves it to where it landed, binds its
// imports and gives each section its access. nullptr and `refusal` when the
// image is refused.
LoadedImage* loadImage(const std::string& path, std::string& refusal);

// Frees what the kernel frees once the entry routine has returned: its INIT
// code and other discardable sections become inaccessible.
void discardInitSections(const LoadedImage& image);

// The image the bench's DriverEntry loads: $ZELSIM_IMAGE, else the one the xp
// build made in this tree.
std::string imagePath();

} // namespace zelsim::loader
