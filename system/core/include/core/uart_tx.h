// The UARTs' polled transmitter. The print daemon writes the console with it from below the UART
// driver, and the driver's own writes go through it too.
#pragma once

#include "itron.h"

#ifdef __cplusplus
extern "C" {
#endif

// Writes n bytes to UART port 0 or 1, busy-waiting on the transmitter, without any lock (the
// callers serialise their writes). Returns the bytes written: 0 for another port or no buffer.
int uart_tx_raw(UINT port, UW n, const void *buf);

#ifdef __cplusplus
}
#endif
