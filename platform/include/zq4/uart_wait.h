// Tells the board that a reader of a UART port is blocked on an empty receive ring (waiting = 1)
// or has woken (waiting = 0). The camera's hardware has no use for it: on the target it is a
// no-op. The simulated board passes it to the port's back-end, so that a scripted console types
// its next line only when the firmware is actually waiting for one.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

#if defined(ZQ4_TARGET)
static inline void zq4_uart_reader_wait(unsigned port, int waiting)
{
    (void)port;
    (void)waiting;
}
#else
void zq4_uart_reader_wait(unsigned port, int waiting);
#endif

#ifdef __cplusplus
}
#endif
