// Fixture of the car recorder tests: the application framework's fixture, the car recorder's
// applications registered as the framework registers them, and a recording fake of its outside
// services (USB middleware, power control, photo player, GUI, display, the recording
// application's operations) that records "name(a,b)" and answers from a script.
#pragma once

#include <string>
#include <vector>

#include "app_fixture.h"
#include "cardv/cardv.h"
#include "cardv/cardv_ext.h"

namespace cardvtest {

struct ext_fake {
    std::vector<std::string> calls;
    int vbus = -1;            // mw_usb_get_vbus
    int usb_class = 0;        // the running USB class
    int64_t host_at_ms = -1;  // the connection query answers 1 from this virtual time on
    int card_active = -1;
    int card_letter = 'D';
    int blocked = -1;
    int recovery = -1;
    static ext_fake &get()
    {
        static ext_fake f;
        return f;
    }
    void reset() { *this = ext_fake{}; }
    bool has(const std::string &c) const
    {
        for (const std::string &s : calls)
            if (s == c) return true;
        return false;
    }
    // The rec_func operation ids called, in order.
    std::vector<UW> ops() const;
    // The screen operations called, in order, as "op,p1" in hex.
    std::vector<std::string> gui_ops() const;
};

// Installs the fake, clears the car recorder's once-only state and the status record, and
// registers the framework's root application and the car recorder's applications.
void install();
// The recording application's own operations in place of the fake's (the fake's screen kept).
void use_rec_ops();
// Rec app ready for keys: started, first preview seen.
void rec_ready();
// Takes every message of the application queue: their ids, in order.
std::vector<UW> queued();

class Cardv : public apptest::App {};

}  // namespace cardvtest
