#pragma once
// The four pipes' transfer contexts. PASSIVE_LEVEL.

namespace zel {

struct WLAN_DEV_INFO;

// Set up the transfer contexts of each pipe; 0 or -1.
int usbTxPipeAlloc(WLAN_DEV_INFO& adapter);
int usbRxPipeAlloc(WLAN_DEV_INFO& adapter);
int usbIntrPipeAlloc(WLAN_DEV_INFO& adapter);
int usbCmdPipeAlloc(WLAN_DEV_INFO& adapter);

// Free them; 0.
int usbTxPipeFree(WLAN_DEV_INFO& adapter);
int usbRxPipeFree(WLAN_DEV_INFO& adapter);
int usbIntrPipeFree(WLAN_DEV_INFO& adapter);
int usbCmdPipeFree(WLAN_DEV_INFO& adapter);

// Cancel every transfer in flight on the pipe and wait until none is outstanding; 0.
int usbTxCancel(WLAN_DEV_INFO& adapter);
int usbRxCancel(WLAN_DEV_INFO& adapter);
int usbIntrCancel(WLAN_DEV_INFO& adapter);
int usbCmdCancel(WLAN_DEV_INFO& adapter);

// Waits, 10 ms at a time, until no pipe recovery is pending.
void usbWaitPipeRecovery(WLAN_DEV_INFO& adapter);

} // namespace zel
