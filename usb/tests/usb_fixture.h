// The USB tests' board: the core fixture with the interrupt controller, the hardware layer's
// image, the controller driver attached to the USB device stack kit, an event table that
// records which slots fired, and a controller event task of the test's own that serves the
// kit's queues. The scripted host on the other end of the cable is the controller model's.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "board_fixture.h"
#include "soc/udc.h"
#include "testsupport/tool_judge.h"
#include "usb/udc.h"
#include "usb/usb.h"
#include "usbkit.h"
#include "zq4/regs/udc.h"

namespace usbtest {

using bytes = std::vector<uint8_t>;

inline std::vector<int> &slots() {
    static std::vector<int> s;
    return s;
}

// The slots that fired, without the VBUS reports (the kit polls VBUS when the bus changes).
inline std::vector<int> bus_slots() {
    std::vector<int> v;
    for (int s : slots())
        if (s != UDC_EV_VBUS_ON && s != UDC_EV_VBUS_OFF) v.push_back(s);
    return v;
}

// ---- USB event listeners' side: every event with the virtual time it came at ----
struct heard {
    uint32_t event, a, b;
    uint32_t at_ms;
};
inline std::vector<heard> &events() {
    static std::vector<heard> e;
    return e;
}
inline uint32_t now_ms() {
    SYSTIM t{};
    get_tim(&t);
    return t.ltime;
}
inline void listener(uint32_t e, uint32_t a, uint32_t b) { events().push_back({e, a, b, now_ms()}); }

template <int Slot>
void record_slot() {
    slots().push_back(Slot);
}

inline const udc_event_cb event_table[UDC_EVENT_SLOTS] = {
    record_slot<0>, record_slot<1>, record_slot<2>, record_slot<3>, record_slot<4>,  record_slot<5>,
    record_slot<6>, record_slot<7>, record_slot<8>, record_slot<9>, record_slot<10>, record_slot<11>,
};

// ---- descriptors of the test class, field by field (USB 2.0 chapter 9) ----
struct desc_writer {
    bytes b;
    void u8(uint32_t v) { b.push_back(uint8_t(v)); }
    void u16(uint32_t v) { u8(v), u8(v >> 8); }
};

inline bytes device_descriptor(bool qualifier) {
    desc_writer w;
    w.u8(qualifier ? 10 : 18), w.u8(qualifier ? 6 : 1), w.u16(0x0200), w.u8(0), w.u8(0), w.u8(0), w.u8(64);
    if (qualifier) {
        w.u8(1), w.u8(0);
        return w.b;
    }
    w.u16(0x4255), w.u16(0x0077), w.u16(0x0100), w.u8(1), w.u8(2), w.u8(3), w.u8(1);
    return w.b;
}

struct ep_desc {
    uint8_t address, attributes;
    uint16_t mps_high, mps_full;
    uint8_t interval;
};

// One interface (class, subclass, protocol) with the endpoints; the total length patched.
inline bytes config_descriptor(bool high, uint8_t cls, uint8_t sub, uint8_t proto, const std::vector<ep_desc> &eps) {
    desc_writer w;
    w.u8(9), w.u8(2), w.u16(0), w.u8(1), w.u8(1), w.u8(0), w.u8(0xc0), w.u8(50);
    w.u8(9), w.u8(4), w.u8(0), w.u8(0), w.u8(uint32_t(eps.size())), w.u8(cls), w.u8(sub), w.u8(proto), w.u8(0);
    for (const ep_desc &e : eps)
        w.u8(7), w.u8(5), w.u8(e.address), w.u8(e.attributes), w.u16(high ? e.mps_high : e.mps_full), w.u8(e.interval);
    w.b[2] = uint8_t(w.b.size()), w.b[3] = uint8_t(w.b.size() >> 8);
    return w.b;
}

inline bytes string_descriptor(const char *s) {
    desc_writer w;
    if (!s) {
        w.u8(4), w.u8(3), w.u16(0x0409);
        return w.b;
    }
    w.u8(2 + 2 * uint32_t(std::strlen(s))), w.u8(3);
    for (const char *p = s; *p; p++) w.u16(uint8_t(*p));
    return w.b;
}

// A class's descriptor block kept alive for the kit.
struct desc_block {
    bytes parts[USBKIT_DESC_ENTRIES];
    usbkit_desc table[USBKIT_DESC_ENTRIES];
    desc_block(uint8_t cls, uint8_t sub, uint8_t proto, const std::vector<ep_desc> &eps) {
        parts[0] = device_descriptor(false);
        parts[1] = config_descriptor(true, cls, sub, proto, eps);
        parts[2] = config_descriptor(false, cls, sub, proto, eps);
        parts[3] = device_descriptor(true);
        parts[4] = string_descriptor(nullptr);
        parts[5] = string_descriptor("ZELV");
        parts[6] = string_descriptor("Zelvarine test class");
        parts[7] = string_descriptor("0123456789AB");
        for (uint32_t i = 0; i < USBKIT_DESC_ENTRIES; i++) table[i] = {parts[i].data(), uint32_t(parts[i].size())};
    }
};

// A class record over a descriptor block, with no callbacks.
inline usbkit_class make_class(const char *name, const desc_block &d) {
    usbkit_class c{};
    c.name = name;
    c.desc = d.table;
    return c;
}

// What the host asked and got, waited for in virtual time.
struct host_result {
    int status = 1;   // 1: not finished
    bytes in;
    uint32_t packets = 0, zlps = 0;
};

inline soc::usb_done_fn keep(host_result *r) {
    return [r](const soc::usb_transfer &t) {
        r->status = t.status;
        r->in = t.in;
        r->packets = t.packets;
        r->zlps = t.zero_length_packets;
    };
}

class Usb : public periphtest::Periph {
protected:
    std::string out;   // console text gathered by text()
    ID event_task = 0;

    void SetUp() override {
        Periph::SetUp();
        slots().clear();
    }

    // Console text since the last call (kept in `out` as well).
    std::string text() {
        const std::string t = uart_text();
        out += t;
        return t;
    }

    // Brings the board, driver and kit up in the scenario task; the class is registered (the
    // options may register one themselves) and the controller started. The host is not plugged.
    void bring_up(const usbkit_class *cls, std::function<void()> options = {}) {
        bring_up_by([cls] { return cls ? usbkit_register_class(cls) : 0; }, options);
        ASSERT_EQ(usbkit_class_manager_start(), 0);
    }

    // The same with a class driver that registers its class and starts the manager itself.
    void bring_up_by(std::function<int()> register_class, std::function<void()> options = {}) {
        periphtest::board_init();
        usbkit_reset();
        udc_set_reg_base(UDC_BASE);
        udc_register_event_table(event_table);
        udc_set_soc_version(7, 5, 0);
        if (options) options();
        udc_kit_attach();
        ASSERT_EQ(usbkit_init(), 0);
        start_event_task();
        ASSERT_EQ(register_class(), 0);
    }

    // The controller event task of the test: serves the kit's queues when the flag says so.
    void start_event_task() {
        event_task = spawn(4, [] {
            for (;;) {
                FLGPTN got = 0;
                if (wai_flg(usbkit_event_flag(), USBKIT_FLAG_EVENT, TWF_ORW, &got) != E_OK) return;
                clr_flg(usbkit_event_flag(), ~USBKIT_FLAG_EVENT);
                usbkit_serve_events();
            }
        });
    }

    // The host asks for every descriptor a class has (device, both configurations, qualifier,
    // the four strings) at address `address`, then sets configuration 1.
    static void ask_every_descriptor(uint16_t address) {
        soc::udc_host_control(0x00, 5, address, 0, 0);
        soc::udc_host_control(0x80, 6, 0x0100, 0, 18);
        soc::udc_host_control(0x80, 6, 0x0200, 0, 9);
        soc::udc_host_control(0x80, 6, 0x0200, 0, 255);
        soc::udc_host_control(0x80, 6, 0x0600, 0, 10);
        soc::udc_host_control(0x80, 6, 0x0700, 0, 255);
        for (uint16_t s = 0; s < 4; s++) soc::udc_host_control(0x80, 6, uint16_t(0x0300 | s), s ? 0x0409 : 0, 255);
        soc::udc_host_control(0x00, 9, 1, 0, 0);
    }

    // Waits (virtual time) until the host has no transfer left, at most `limit_ms`.
    static bool host_idle(uint32_t limit_ms = 2000) {
        for (uint32_t t = 0; t < limit_ms; t++) {
            if (soc::udc_host_queued() == 0) return true;
            dly_tsk(1);
        }
        return soc::udc_host_queued() == 0;
    }

    // The host goes away and the class with it.
    static void unplug_and_unregister() {
        soc::udc_host_unplug();
        dly_tsk(50);
        usbkit_class_manager_stop();
        usbkit_unregister_class();
    }

    // The kit's queues are left to the test from now on.
    void stop_serving() { ter_tsk(event_task); }

    // Every event queued on queue 1 so far, in order.
    static std::vector<uint32_t> queued_events() {
        std::vector<uint32_t> v;
        uint32_t code;
        while (usbkit_queue_get(USBKIT_QUEUE_UDC, &code) == 0) v.push_back(code);
        return v;
    }

    // Plugs the host and lets it address and configure the device.
    void configured(soc::usb_speed speed = soc::usb_speed::high) {
        soc::udc_host_plug(speed);
        ASSERT_TRUE(wait_for([] { return soc::udc_host_enumerated(); }));
        soc::udc_host_control(0x00, 5, 2, 0, 0);
        soc::udc_host_control(0x00, 9, 1, 0, 0);
        ASSERT_TRUE(host_idle());
        ASSERT_TRUE(wait_for([] { return usbkit_configuration() == 1; }));
    }

    static bool wait_for(const std::function<bool()> &cond, uint32_t limit_ms = 2000) {
        for (uint32_t t = 0; t < limit_ms; t++) {
            if (cond()) return true;
            dly_tsk(1);
        }
        return cond();
    }
};

}  // namespace usbtest

namespace usbtest {

// tshark's reading of a capture (HOME in a folder of the test's: tshark writes its profile there).
inline std::string tshark(const std::string &home, const std::string &pcap, const std::string &args) {
    const auto [rc, out] = testsupport::tool_output("HOME=" + home + " tshark -n -r " + pcap + " " + args + " 2>/dev/null");
    return rc != 0 ? "tshark failed (" + std::to_string(rc) + "): " + out : out;
}

// tshark's full reading of a capture, checked for malformed packets and expert notes.
inline std::string tshark_clean_reading(const std::string &home, const std::string &pcap) {
    const std::string all = tshark(home, pcap, "-V");
    EXPECT_EQ(all.find("Malformed"), std::string::npos) << all;
    EXPECT_EQ(all.find("Expert Info"), std::string::npos) << all;
    return all;
}

}  // namespace usbtest
