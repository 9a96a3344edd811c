#pragma once
// The miniport handlers that only hand work over to the driver threads. NDIS
// calls them at IRQL <= DISPATCH_LEVEL; none of them touches the hardware.

#include "platform/ndis.h"

namespace zel {

// Completes every packet before it returns: a copy is queued for the send thread
// when the link is up, and the packet itself never stays with the driver.
VOID NTAPI zelMiniportSendPackets(NDIS_HANDLE miniportAdapterContext, PPNDIS_PACKET packetArray,
                                  UINT numberOfPackets);
// Store the request for the common thread and answer NDIS_STATUS_PENDING;
// NDIS_STATUS_NOT_ACCEPTED while the station is not ready, NDIS_STATUS_FAILURE
// for a context that is not one of our adapters.
NDIS_STATUS NTAPI zelMiniportQueryInformation(NDIS_HANDLE miniportAdapterContext, NDIS_OID oid,
                                              PVOID informationBuffer, ULONG informationBufferLength,
                                              PULONG bytesWritten, PULONG bytesNeeded);
NDIS_STATUS NTAPI zelMiniportSetInformation(NDIS_HANDLE miniportAdapterContext, NDIS_OID oid,
                                            PVOID informationBuffer, ULONG informationBufferLength,
                                            PULONG bytesRead, PULONG bytesNeeded);
// Completes the reset from a work item once the pended OID request has finished
// (at most 2 s later); NDIS_STATUS_PENDING, or NDIS_STATUS_RESOURCES when the
// work item cannot be had.
NDIS_STATUS NTAPI zelMiniportReset(PBOOLEAN addressingReset, NDIS_HANDLE miniportAdapterContext);
// PASSIVE_LEVEL, a system worker thread.
VOID NTAPI zelMiniportResetWorkItem(PNDIS_WORK_ITEM workItem, PVOID context);

} // namespace zel
