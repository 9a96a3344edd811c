#pragma once
// The host-target client of the glue.

namespace zel {

struct NBUF_DESC;
struct DevGlueHandle;

// Send-complete thread. Finishes one sent frame.
void htcTxStatusLocal(NBUF_DESC* buffer);

// PASSIVE_LEVEL. Stops WMI and drains every HTC ring: around a target reload and
// at power-down.
void htcClientStop(DevGlueHandle* glue);

// PASSIVE_LEVEL; waits for the target. After a firmware download and target
// restart: reconnects the host-target services and restarts the command client.
void htcClientRestart(DevGlueHandle* glue);

} // namespace zel
