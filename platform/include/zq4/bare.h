// The boot chain's bare-metal programs poll: a wait loop reads a status register until a device
// changes it. zq4_bare_wait says "nothing to do until a device does something". On the target it
// is nothing (the loop just spins); the simulated board lets virtual time run to the next device
// event there and delivers the interrupts that come due, so a poll that waits for seconds of
// virtual time costs a few host steps. A wait that nothing will ever end stops the run with a
// message instead of hanging the host.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

#if defined(ZQ4_TARGET)
static inline void zq4_bare_wait(void) {}
// A fatal condition: the program spins where it is.
[[noreturn]] static inline void zq4_bare_halt(const char *why)
{
    (void)why;
    for (;;) {
    }
}
#else
void zq4_bare_wait(void);
// A fatal condition: the program spins where it is; the simulated board ends the run there with
// why as its message.
[[noreturn]] void zq4_bare_halt(const char *why);
#endif

#ifdef __cplusplus
}
#endif
