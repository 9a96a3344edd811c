#pragma once
// Aggregation and block-ack sessions: the station's exchanges and the device's sessions.

#include <cstdint>

namespace zel {

struct DevGlueHandle;
struct SIB;

// Aggregation and block-ack sessions. Common thread.
uint32_t devTxAggrMayStart(DevGlueHandle* glue, SIB* node, uint32_t tid, uint32_t bufferSize);
void devTxAddbaParamsSet(DevGlueHandle* glue, SIB* node);
uint32_t devTxAggrDensity(DevGlueHandle* glue, SIB* node, uint8_t density);
void devAddbaReqBuild(DevGlueHandle* glue, SIB* node, uint32_t tid, uint8_t* paramSet, uint8_t* timeout,
                      uint8_t* startSeq, uint32_t value);
void devAddbaRespParamsGet(DevGlueHandle* glue, SIB* node, uint32_t tid, uint8_t* token, uint8_t* status,
                           uint8_t* paramSet, uint8_t* timeout);
int devAddbaRequestProcess(DevGlueHandle* glue, SIB* node, uint8_t token, const uint8_t* paramSet,
                           uint16_t timeout, uint16_t startSeqCtl);
void devAddbaRespRxHandle(DevGlueHandle* glue, SIB* node, uint16_t status, const uint8_t* paramSet,
                          uint16_t timeout);
void devAddbaRespStatusSet(DevGlueHandle* glue, SIB* node, uint32_t tid, uint16_t status);
void devAddbaRespReset(DevGlueHandle* glue, SIB* node);
void devDelbaDispatch(DevGlueHandle* glue, SIB* node, const uint8_t* paramSet, uint16_t reason);
int devAggrStop(DevGlueHandle* glue, SIB* node, uint32_t tid, uint32_t direction, uint16_t reason);
void devTxTidStartSeq(DevGlueHandle* glue, SIB* node, uint32_t tid, uint16_t* out);

} // namespace zel
