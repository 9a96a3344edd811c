// The register-override file: lines of register and value pairs, comments and
// anything else a file may hold. The text is exactly the input, so that a read past
// it is caught.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "ndis/config/config_files.h"

using namespace zel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto array = std::make_unique<ADD_REG_ARRAY>();
    const bool stored = parseAdditiveRegArray({data, size}, *array);
    if (array->count > addRegPairCapacity || stored != (array->count > 0))
        std::abort();
    return 0;
}
