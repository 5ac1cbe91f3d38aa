// Fixture of the display middleware's tests: the video outputs on the DSP model as the start-up
// leaves them (clock layer, DSP booted into VOUT-only mode, the LCD panel on SPI, the TV encoder
// registered), the middleware registered as the display implementation, a recording resource
// manager, and a listener that logs (event, channel, reason, filter) as the middleware calls it.
#pragma once

#include <peripheral/gpio.h>
#include <peripheral/peripheral.h>
#include <peripheral/spi.h>

#include <ostream>
#include <string>
#include <vector>

#include "../d1_internal.h"
#include "display/display.h"
#include "dispmw/d1.h"
#include "mwsys/resource.h"
#include "testsupport/mw_fakes.h"
#include "vout_model_fixture.h"

namespace d1test {

struct heard {
    int event, ch, reason, filter;
    bool operator==(const heard &o) const
    {
        return event == o.event && ch == o.ch && reason == o.reason && filter == o.filter;
    }
};
inline void PrintTo(const heard &h, std::ostream *os)
{
    *os << "{ev " << h.event << " ch " << h.ch << " reason " << h.reason << " filter " << h.filter << "}";
}
inline std::vector<heard> &heard_log()
{
    static std::vector<heard> v;
    return v;
}

// Two listeners with filters 0 and 1, every event enabled; each logs what reaches it.
template <int F> W hear_before(const d1_event *e, int event) { heard_log().push_back({event, e->ch, e->reason, F}); return 0; }
template <int F> W on_before_vout(const d1_event *e) { return hear_before<F>(e, 2); }
template <int F> W on_after_vout(const d1_event *e) { return hear_before<F>(e, 3); }
template <int F> W on_before_layer(const d1_event *e) { return hear_before<F>(e, 6); }
template <int F> W on_after_layer(const d1_event *e) { return hear_before<F>(e, 7); }
template <int F>
constexpr d1_listener listener_of = {on_before_vout<F>, 1, 0, on_after_vout<F>, 1, 0,
                                     on_before_layer<F>, 1, 1, on_after_layer<F>, 1, 1, F};

inline UW addr(const void *p) { return UW(uintptr_t(p)); }

class D1 : public dsptest::VoutPicture {
protected:
    using res = testsupport::resource_fake;

    // The outputs and the middleware as the application finds them.
    void display_up()
    {
        up();
        ASSERT_EQ(hal_set_lcd_clock_freq(27000000), 0);
        layer_up();
        ASSERT_EQ(vout_irq_init(), 0);
        gpio_init();
        ASSERT_EQ(spi_init(), 0);
        ASSERT_EQ(vout_register_lcd(), 0);
        ASSERT_EQ(vout_register_tve(), 0);
        ASSERT_EQ(dsp_voutonly_boot(), 0);
        res::get().install();
        d1_reset();
        ASSERT_EQ(d1_register(), 0);
        heard_log().clear();
        ASSERT_EQ(VQP_display_cmd(D1_CMD_LISTENER_ADD, addr(&listener_of<0>), 0), 0);
        ASSERT_EQ(VQP_display_cmd(D1_CMD_LISTENER_ADD, addr(&listener_of<1>), 0), 0);
    }

    static int set_device(int ch, W type, W mode, W ar = 0x1009, W option = 0)
    {
        const d1_dev_cfg c = {type, mode, ar, option};
        return VQP_display_cmd(D1_CMD_SET_DEVICE, UW(ch), addr(&c));
    }
    static d1_chan info(int ch)
    {
        d1_chan c = {};
        EXPECT_EQ(VQP_display_cmd(D1_CMD_CHAN_INFO, UW(ch), addr(&c)), 0);
        return c;
    }
    // The resource manager's calls, as (command, p1) pairs.
    static std::vector<std::pair<UW, UW>> resource_calls()
    {
        std::vector<std::pair<UW, UW>> v;
        for (const testsupport::mw_call &c : res::get().calls) v.push_back({c.cmd, c.p1});
        return v;
    }
    static bool printed(const std::string &t, int n = 400) { return log_has(t, n); }
};

}  // namespace d1test
