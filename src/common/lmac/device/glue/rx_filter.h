#pragma once
// The station's receive-filter requests.

namespace zel {

struct DevGlueHandle;

// Receive filter requests. Each re-applies the device's receive filter.
void devRxFilterFlag8Set(DevGlueHandle* glue);
void devRxFilterFlag8Clear(DevGlueHandle* glue);
void devRxFilterFlag2Set(DevGlueHandle* glue);
void devRxFilterFlag2Clear(DevGlueHandle* glue);

} // namespace zel
