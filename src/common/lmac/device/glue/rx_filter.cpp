// The station's receive-filter requests; the device combines them into its filter.

#include "common/lmac/device/glue/adapter_state.h"
#include "common/lmac/device/glue/dev_ops.h"
#include "common/lmac/device/glue/rx_filter.h"
#include "common/lmac/device/glue/wrapper.h"
#include "ndis/adapter.h"

namespace zel {

using namespace calldown;

namespace {

constexpr uint32_t rxFilterAll = rxrequest::BeaconFilter | rxrequest::Promiscuous;

void rxFilterRequest(DevGlueHandle* glue, uint32_t bit, bool set)
{
    uint32_t& word = state(glue).rxFilterRequest;
    word = set ? (word | bit) : (word & ~bit);
    ops(glue).zel_set_rxfilter(dev(glue));
}

} // namespace

void devRxFilterFlag8Set(DevGlueHandle* glue) { rxFilterRequest(glue, rxrequest::BeaconFilter, true); }
void devRxFilterFlag8Clear(DevGlueHandle* glue) { rxFilterRequest(glue, rxrequest::BeaconFilter, false); }
void devRxFilterFlag2Set(DevGlueHandle* glue) { rxFilterRequest(glue, rxrequest::Promiscuous, true); }
void devRxFilterFlag2Clear(DevGlueHandle* glue) { rxFilterRequest(glue, rxrequest::Promiscuous, false); }
static_assert(rxFilterAll == 0x3);

} // namespace zel
