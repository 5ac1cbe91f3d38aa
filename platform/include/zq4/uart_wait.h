// Tells the board that a reader of a UART port is blocked on an empty receive ring (waiting = 1)
// or has woken (waiting = 0). The camera's hardware has no use for it: on the target it is a
// no-op. The simulated board passes it to the port's back-end, so that a scripted console types
// its next line only when the firmware is actually waiting for one.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// A reader of a UART port watches it for a key that stops an automatic step (the boot loader's
// short wait for Enter or Esc at power-on: CR, LF or ESC) from now (waiting = 1) until the watch
// ends (waiting = 0). A scripted console types its next line in that window only when the line
// starts with such a key: a script meant for a later reader (the main firmware's shell) keeps
// its first byte. No-op on the target.
#if defined(ZQ4_TARGET)
static inline void zq4_uart_reader_wait(unsigned port, int waiting)
{
    (void)port;
    (void)waiting;
}
static inline void zq4_uart_escape_watch(unsigned port, int waiting)
{
    (void)port;
    (void)waiting;
}
#else
void zq4_uart_reader_wait(unsigned port, int waiting);
void zq4_uart_escape_watch(unsigned port, int waiting);
#endif

#ifdef __cplusplus
}
#endif
