#pragma once
// An adapter's two contexts on the bench's kernel, with the driver buffers and the
// common thread as the start-up leaves them, for the targets that drive routines
// needing them. Made once per process.

#include "ndis/adapter.h"

namespace zel::fuzz {

struct BenchAdapter {
    WLAN_DEV_INFO* adapter;
    OS_DEV_INFO* os;
};

// The adapter, made on first use.
BenchAdapter& benchAdapter();

// Descriptors of the general lists not handed out; a run that gives back all it
// took leaves this as it found it.
uint32_t freeBuffers(const WLAN_DEV_INFO& adapter);

} // namespace zel::fuzz
