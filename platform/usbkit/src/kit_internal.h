// State shared by the kit's core (events, control engine, class manager) and its transfer
// channels and mass-storage class.
#pragma once

#include <cstdint>

#include "itron.h"
#include "usbkit.h"

namespace usbkit {

struct channel_t {
    bool busy = false;
    bool in = false;
    uint32_t rec = 0;
    bool done = false;        // the controller finished the chunk in flight
    bool deferred = false;    // the driver deferred the chunk: send it again on its completion
    uint8_t end_status = 0;   // set by cancel or disconnection
};

struct kit_t {
    bool inited = false;
    ID flag = 0;          // controller event flag (bit 0)
    ID xfer_flag = 0;     // one bit per channel: its chunk ended
    const usbkit_udc_ops *udc = nullptr;
    const usbkit_class *cls = nullptr;
    bool manager_started = false;
    bool class_running = false;
    uint32_t configuration = 0;
    uint32_t alt = 0, intf = 0;
    channel_t ch[USBKIT_CHANNELS];
};

extern kit_t k;

void kprint(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// Ends every waiting transfer with `status` (disconnection, class stop).
void end_all_channels(uint8_t status);
// The record a channel runs on, or -1 for a channel that does not exist.
int channel_record(uint32_t channel);
// A record's chunk ended (from the event handlers).
void channel_event(uint32_t rec);
void channels_reset();
// The class driver stops (slot 9) when it ran.
void class_stop_driver();
void msc_reset_state();
// A class that answers its control stages itself (usbkit_class.own_control_stages) has the
// request in work: channels 0 and 1 carry its stages.
bool control_owned();
int control_stage(usbkit_xfer *x, bool in);

}  // namespace usbkit
