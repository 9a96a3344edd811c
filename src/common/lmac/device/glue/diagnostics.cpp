// Configuration parameters, the customer identity and the register dump.

#include "common/lmac/device/glue/dev_ops.h"
#include "common/lmac/device/glue/diagnostics.h"
#include "common/lmac/device/glue/wrapper.h"

namespace zel {

using namespace calldown;

int devGetConfigParam(DevGlueHandle* glue, uint32_t id, void* out)
{
    return zeroOrFail(ops(glue).zel_get_config_param(dev(glue), id, out));
}

int devSetConfigParam(DevGlueHandle* glue, uint32_t id, const uint32_t* value)
{
    return zeroOrFail(ops(glue).zel_set_config_param(dev(glue), id, value));
}

void devCustomerIdentGet(DevGlueHandle* glue, uint8_t* buffer) { ops(glue).zel_get_customer_ident(dev(glue), buffer); }

bool devPrintReg(DevGlueHandle* glue)
{
    constexpr uint32_t dumpAll = 0x80000000;
    ops(glue).zel_printreg(dev(glue), dumpAll);
    return false;
}

} // namespace zel
