#pragma once
// Configuration parameters, the customer identity and the register dump. Common
// thread.

#include <cstdint>

namespace zel {

struct DevGlueHandle;

int devGetConfigParam(DevGlueHandle* glue, uint32_t id, void* out);
int devSetConfigParam(DevGlueHandle* glue, uint32_t id, const uint32_t* value);
void devCustomerIdentGet(DevGlueHandle* glue, uint8_t* buffer);
bool devPrintReg(DevGlueHandle* glue);

} // namespace zel
