// Maps zel.sys into the 32-bit bench and enters it.

#include "sim/loader/loader.h"

#include <sys/mman.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "platform/kernel.h"
#include "sim/kernel/bench.h"
#include "sim/kernel/driver_call.h"

namespace zelsim::loader {
namespace {

bool equalsNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

int protectionOf(Access access)
{
    switch (access) {
    case Access::ReadOnly:
        return PROT_READ;
    case Access::ReadWrite:
        return PROT_READ | PROT_WRITE;
    case Access::ReadExecute:
        return PROT_READ | PROT_EXEC;
    case Access::ReadWriteExecute:
        break;
    }
    return PROT_READ | PROT_WRITE | PROT_EXEC;
}

uint32_t pageRound(uint32_t size)
{
    return (size + 0xFFF) & ~0xFFFu;
}

// Every entry of this bench into code of the image: what the routine did not
// preserve is a finding, and the call then goes on as if it had.
uint32_t checkedImageCall(const void* routine, const uint32_t* arguments, uint32_t count)
{
    uint32_t faults = 0;
    const uint32_t eax = zelsim_call_image(routine, arguments, count, &faults);
    if (faults != 0) {
        char where[32];
        std::snprintf(where, sizeof where, "routine at %p: ", routine);
        zelsim::reportFinding("image call", where + describeFaults(faults));
    }
    return eax;
}

// The 32-bit bench enters the image only through the checked call.
[[maybe_unused]] const bool checkedEntryOpen = (zelsim::checkedCall = checkedImageCall, true);

} // namespace

std::optional<uint32_t> resolveExport(std::string_view module, std::string_view name)
{
    for (const Export& e : benchExports())
        if (name == e.name && equalsNoCase(module, e.module))
            return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(e.thunk));
    return std::nullopt;
}

std::string describeFaults(uint32_t faults)
{
    static constexpr struct {
        uint32_t bit;
        const char* text;
    } names[] = {{ClobberedEbx, "EBX not preserved"},
                 {ClobberedEsi, "ESI not preserved"},
                 {ClobberedEdi, "EDI not preserved"},
                 {ClobberedEbp, "EBP not preserved"},
                 {DirectionFlagSet, "direction flag left set"},
                 {StackNotRestored, "stack pointer not restored (arguments not popped)"}};
    std::string text;
    for (const auto& n : names)
        if ((faults & n.bit) != 0)
            text += (text.empty() ? "" : ", ") + std::string(n.text);
    return text;
}

LoadedImage* loadImage(const std::string& path, std::string& refusal)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        refusal = "cannot open " + path;
        return nullptr;
    }
    const std::vector<uint8_t> file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    auto headers = parseHeaders(file, refusal);
    if (!headers)
        return nullptr;
    if (headers->sectionAlignment < 0x1000) {
        refusal = "sections are not page aligned";
        return nullptr;
    }

    const uint32_t mapped = pageRound(headers->sizeOfImage);
    void* memory = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) {
        refusal = "no memory for the image";
        return nullptr;
    }
    auto* image = new LoadedImage{static_cast<uint8_t*>(memory), *headers, {}};
    const std::span<uint8_t> bytes{image->base, mapped};
    const uint32_t address = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(image->base));
    for (const Refusal& r : {mapSections(file, *headers, bytes), applyRelocations(*headers, bytes, address),
                             bindImports(*headers, bytes, resolveExport, image->imports)}) {
        if (r) {
            refusal = *r;
            munmap(memory, mapped);
            delete image;
            return nullptr;
        }
    }
    // The headers stay readable, as the kernel leaves them; each section
    // gets what its flags allow, so a write to constant data faults here as
    // it would on XP.
    mprotect(image->base, pageRound(headers->sizeOfHeaders), PROT_READ);
    for (const Section& s : headers->sections)
        mprotect(image->base + s.address, pageRound(s.size), protectionOf(s.access));
    return image;
}

void discardInitSections(const LoadedImage& image)
{
    for (const Section& s : image.headers.sections)
        if (s.discardable)
            mprotect(image.base + s.address, pageRound(s.size), PROT_NONE);
}

std::string imagePath()
{
    if (const char* path = std::getenv("ZELSIM_IMAGE"); path != nullptr && *path != '\0')
        return path;
    return ZELSIM_DEFAULT_IMAGE;
}

} // namespace zelsim::loader

// The driver's entry as the bench sees it. Each call loads the image afresh,
// as XP does for each load of the driver, and enters it on the caller's
// fiber through the checked call.
extern "C" NTSTATUS NTAPI DriverEntry(PDRIVER_OBJECT driverObject, PUNICODE_STRING registryPath)
{
    using namespace zelsim::loader;
    std::string refusal;
    LoadedImage* image = loadImage(imagePath(), refusal);
    if (image == nullptr) {
        zelsim::reportFinding("loader", imagePath() + ": " + refusal);
        std::fprintf(stderr, "loader: %s: %s\n", imagePath().c_str(), refusal.c_str());
        return STATUS_FAILED_DRIVER_ENTRY;
    }
    using EntryRoutine = NTSTATUS(NTAPI*)(PDRIVER_OBJECT, PUNICODE_STRING);
    const auto entry = reinterpret_cast<EntryRoutine>(const_cast<void*>(image->entry()));
    const NTSTATUS status = zelsim::intoDriver(entry, driverObject, registryPath);
    discardInitSections(*image);
    return status;
}
