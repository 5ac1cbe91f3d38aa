// Fixture of the car recorder tests: the application framework's fixture, the car recorder's
// applications registered as the framework registers them, and a recording fake of its outside
// services (USB middleware, power control, photo player, GUI, display, the recording
// application's operations) that records "name(a,b)" and answers from a script.
#pragma once

#include <array>
#include <map>
#include <string>
#include <vector>

#include "app_fixture.h"
#include "cardv/cardv.h"
#include "cardv/cardv_ext.h"

namespace cardvtest {

// What the GUI of one display channel shows: object visibility, the bitmap bound to an object and
// the GUI string shown as its text.
struct gui_channel {
    std::map<UW, bool> shown;
    std::map<UW, UW> bitmap;
    std::map<UW, UW> string;
    std::map<UW, std::array<UW, 2>> colors;                  // the two string colours
    std::map<std::pair<UW, UW>, std::array<UW, 4>> obj_cmd;  // {object, command}: the two pairs
};

struct ext_fake {
    std::vector<std::string> calls;
    gui_channel gui[2];       // display channels 1 and 2 (bits 0 and 1 of a channel mask)
    int vbus = -1;            // mw_usb_get_vbus
    int usb_class = 0;        // the running USB class
    UW msc_mask = 0;          // the exported drives the mass-storage commands answer
    int msc_start = 0;        // what the class start answers
    int64_t host_at_ms = -1;  // the connection query answers 1 from this virtual time on
    int card_active = -1;
    int card_letter = 'D';
    int blocked = -1;
    int recovery = -1;
    std::map<UW, std::string> texts;   // the text last written into each GUI string (8-bit)
    int lens = -1;                     // lens_zoom: 0 with the points below, -1 no zoom lens
    UW lens_start = 0, lens_end = 0, lens_cur = 0;
    int dzoom = -1;                    // dzoom_steps: 0 with the steps below, -1 off
    UW dzoom_count = 0, dzoom_cur = 0;
    UW screen_w = 960, screen_h = 240;
    int canvas_copy = 0;   // what the canvas copy answers
    // The G2 commands sent: the command, p1 and the first four words p2 points at (p2 itself
    // for a command without a record).
    struct g2_call {
        UW cmd, p1;
        std::array<UW, 4> w;
    };
    std::vector<g2_call> g2;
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
    // The display channels' stops and starts, in turn.
    std::vector<std::string> display_steps() const
    {
        std::vector<std::string> v;
        for (const std::string &s : calls)
            if (s.rfind("disp_st", 0) == 0) v.push_back(s);
        return v;
    }
    // Channel 1 or 2's state of an object: shown (false when never shown), its bitmap and its
    // GUI string (0 when none was bound).
    bool shown(int channel, UW object) const { return find(gui[channel - 1].shown, object, false); }
    UW bitmap(int channel, UW object) const { return find(gui[channel - 1].bitmap, object, 0u); }
    UW string(int channel, UW object) const { return find(gui[channel - 1].string, object, 0u); }
    std::array<UW, 2> colors(int channel, UW object) const { return find(gui[channel - 1].colors, object, std::array<UW, 2>{}); }
    // The two pairs of the object's last size (0x1332) or position (0x1333) command, zero when none.
    std::array<UW, 4> obj_cmd(int channel, UW object, UW cmd) const
    {
        const auto it = gui[channel - 1].obj_cmd.find({object, cmd});
        return it == gui[channel - 1].obj_cmd.end() ? std::array<UW, 4>{} : it->second;
    }
    std::string text(UW string) const { return find(texts, string, std::string()); }
    // The text GUI object `object` shows on channel 1: the text of the string bound to it.
    std::string shown_text(UW object) const { return text(string(1, object)); }
    template <typename V>
    static V find(const std::map<UW, V> &m, UW key, V none)
    {
        const auto it = m.find(key);
        return it == m.end() ? none : it->second;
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

class Cardv : public apptest::App {
protected:
    // Serves the application queue (timer ticks and messages) for ms of virtual time.
    static void serve(uint32_t ms)
    {
        const uint32_t end = coretest::now_ms() + ms;
        while (coretest::now_ms() < end) {
            dly_tsk(10);
            drain();
        }
    }
};

}  // namespace cardvtest
