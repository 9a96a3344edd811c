// Files the driver opens through NDIS: looked up among those a test put in
// and then in the folder the bench is pointed at, by case-insensitive name.

#include <dirent.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "sim/kernel/state.h"

namespace zelsim::detail {
namespace {

// Empty means that no folder is searched, so lookUp then finds nothing but what a test put in.
std::string folder;
std::map<std::string, std::string> putFiles; // by lower-case name

// contents is a copy made at open, so a later putFile or removeFile does not change a file already
// open. The address NdisMapFile gives out points into it, or at this object itself when the file
// is empty, and so lasts only until NdisCloseFile destroys the entry.
struct OpenFile {
    std::string name;
    std::vector<uint8_t> contents;
    bool mapped = false;
    HANDLE handle = nullptr;
};
std::map<const void*, std::unique_ptr<OpenFile>> openFiles;

// A file put in by a test hides one of the same name in the folder. The optional separates a file
// that exists but is empty from one that is not there.
std::optional<std::string> lookUp(const std::string& name)
{
    if (auto it = putFiles.find(lower(name)); it != putFiles.end())
        return it->second;
    // A name with a slash or ".." is never joined to the folder path; it can only be found among
    // the files a test put in, where it is a plain key.
    if (folder.empty() || name.find('/') != std::string::npos || name.find("..") != std::string::npos)
        return std::nullopt;
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return std::nullopt;
    std::optional<std::string> found;
    // The first match ends the search, so of two entries that differ only in case the one readdir
    // gives first is used.
    while (dirent* entry = readdir(dir))
        if (lower(entry->d_name) == lower(name)) {
            std::ifstream in(folder + "/" + entry->d_name, std::ios::binary);
            std::ostringstream text;
            // An empty file sets the fail bit of text, not of in, and is still found with empty
            // contents. A file that cannot be opened leaves in failed and counts as not found.
            text << in.rdbuf();
            if (in)
                found = text.str();
            break;
        }
    closedir(dir);
    return found;
}

OpenFile* fileOf(NDIS_HANDLE handle)
{
    auto it = openFiles.find(handle);
    return it == openFiles.end() ? nullptr : it->second.get();
}

} // namespace

void resetFiles()
{
    folder.clear();
    putFiles.clear();
    openFiles.clear();
}

void leaksFiles()
{
    for (auto& [handle, file] : openFiles)
        report("leak-file", "file " + file->name + " is still open");
}

} // namespace zelsim::detail

using namespace zelsim::detail;

namespace zelsim {

void setFilesFolder(const std::string& path) { folder = path; }
void putFile(std::string_view name, std::string_view contents) { putFiles[lower(name)] = std::string(contents); }
void removeFile(std::string_view name) { putFiles.erase(lower(name)); }

} // namespace zelsim

extern "C" {

VOID NTAPI NdisOpenFile(PNDIS_STATUS status, PNDIS_HANDLE handle, PUINT length, PNDIS_STRING name,
                        NDIS_PHYSICAL_ADDRESS)
{
    if (irql() != PASSIVE_LEVEL)
        report("irql", "NdisOpenFile above PASSIVE_LEVEL");
    preemptionPoint();
    *handle = nullptr;
    *length = 0;
    // The fault comes before the lookup, so it gives NDIS_STATUS_RESOURCES even for a name that
    // does not exist.
    if (injectFault(zelsim::Fault::OpenFile)) {
        *status = NDIS_STATUS_RESOURCES;
        return;
    }
    const std::string fileName = narrow(name);
    const auto contents = lookUp(fileName);
    if (!contents) {
        tracef("open file %s: not found", fileName.c_str());
        *status = NDIS_STATUS_FILE_NOT_FOUND;
        return;
    }
    auto file = std::make_unique<OpenFile>();
    file->name = fileName;
    file->contents.assign(contents->begin(), contents->end());
    // The handle is made from the object's address, which stays the same when the unique_ptr moves
    // into openFiles below.
    file->handle = newHandle(HandleKind::File, file.get());
    *handle = file->handle;
    *length = static_cast<UINT>(file->contents.size());
    openFiles[file->handle] = std::move(file);
    tracef("open file %s", fileName.c_str());
    *status = NDIS_STATUS_SUCCESS;
}

VOID NTAPI NdisMapFile(PNDIS_STATUS status, PVOID* mapped, NDIS_HANDLE handle)
{
    *mapped = nullptr;
    OpenFile* file = fileOf(handle);
    if (!file) {
        report("bad-handle", "NdisMapFile of a file that is not open");
        *status = NDIS_STATUS_FAILURE;
        return;
    }
    // Mapping twice without an unmap between is answered with a status and a null address but is
    // no finding; the first mapping stays valid.
    if (file->mapped) {
        *status = NDIS_STATUS_ALREADY_MAPPED;
        return;
    }
    if (injectFault(zelsim::Fault::MapFile)) {
        *status = NDIS_STATUS_FAILURE;
        return;
    }
    file->mapped = true;
    // An empty file still maps somewhere; the driver must read no byte of it.
    *mapped = file->contents.empty() ? static_cast<PVOID>(file) : file->contents.data();
    *status = NDIS_STATUS_SUCCESS;
}

VOID NTAPI NdisUnmapFile(NDIS_HANDLE handle)
{
    OpenFile* file = fileOf(handle);
    if (!file || !file->mapped) {
        report("bad-handle", "NdisUnmapFile of a file that is not mapped");
        return;
    }
    file->mapped = false;
}

VOID NTAPI NdisCloseFile(NDIS_HANDLE handle)
{
    OpenFile* file = fileOf(handle);
    if (!file) {
        report("bad-handle", "NdisCloseFile of a file that is not open");
        return;
    }
    // This must precede the erase, which destroys the object that file points to.
    closeHandle(file->handle);
    openFiles.erase(handle);
}

} // extern "C"
