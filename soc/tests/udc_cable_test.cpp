// The USB cable as the board actions plug it: into a host, which answers the connected device
// after the delay it is given, or into a charger, which brings VBUS and never answers.
#include "board_fixture.h"
#include "soc/actions.h"
#include "soc/clock.h"
#include "soc/udc.h"
#include "soc/vic.h"
#include "zq4/io.h"
#include "zq4/regs/udc.h"
#include "zq4/regs/vic.h"

namespace {

class udc_cable_test : public board_test {
protected:
    static bool vbus() { return soc::vic_raw_status(0) >> UDC_VBUS_LINE & 1; }
    // The device driver connects: its pull-up goes on the bus.
    static void connect() { writel(UDC_BASE + UDC_DEV_CTRL, readl(UDC_BASE + UDC_DEV_CTRL) & ~UDC_CTRL_SOFT_DISCONNECT); }
    // How long after the connection the host enumerated the device (none: never within 60 s).
    static int answer_ms() {
        const soc::sim_time t0 = soc::now();
        for (int i = 0; i < 60000; i++) {
            if (soc::udc_host_enumerated()) return int((soc::now() - t0) / soc::ms);
            soc::advance(soc::ms);
        }
        return -1;
    }
};

TEST_F(udc_cable_test, TheHostAnswersAfterItsDelayAndAChargerNever) {
    // Level-high programming of the cable's line, as the drivers read it.
    writel(VIC0_BASE + VIC_LEVEL_NR, UDC_VBUS_LINE);
    writel(VIC0_BASE + VIC_RISING_NR, UDC_VBUS_LINE);
    struct {
        const char *action;
        int answer;   // ms after the connection, -1 never
    } cases[] = {{"usb plug", 10}, {"usb plug high answer 1200ms", 1200}, {"usb plug full answer 2s", 2000},
                 {"usb plug charger", -1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.action);
        std::string out;
        ASSERT_EQ(soc::action_run(c.action, out), "");
        EXPECT_TRUE(vbus());
        connect();
        EXPECT_EQ(answer_ms(), c.answer);
        ASSERT_EQ(soc::action_run("usb unplug", out), "");
        EXPECT_FALSE(vbus());
        EXPECT_FALSE(soc::udc_host_enumerated());
        writel(UDC_BASE + UDC_DEV_CTRL, readl(UDC_BASE + UDC_DEV_CTRL) | UDC_CTRL_SOFT_DISCONNECT);
    }
    std::string out;
    for (const char *bad : {"usb plug sideways", "usb plug answer", "usb plug answer soon", "usb plug high answer 1s x"})
        EXPECT_NE(soc::action_run(bad, out), "") << bad;
    EXPECT_FALSE(vbus());
}

}  // namespace
