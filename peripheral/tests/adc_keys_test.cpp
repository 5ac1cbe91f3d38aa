// ADC sampling, triggers, watchers and compares; the ladder scan, the GPIO keys and the "key"
// board action.
#include "periph_fixture.h"

#include <utility>
#include <vector>

#include "peripheral/adc.h"
#include "peripheral/gpio.h"
#include "peripheral/keys.h"
#include "peripheral/peri_task.h"
#include "soc/actions.h"
#include "soc/gpio.h"
#include "soc/pwc.h"
#include "zq4/regs/pwc.h"

using namespace periphtest;

namespace {

std::vector<std::pair<UW, UW>> g_reports;
void record(UW code, UW state) { g_reports.push_back({code, state}); }

class AdcKeys : public Periph {
protected:
    void SetUp() override {
        Periph::SetUp();
        g_reports.clear();
    }
    void run_adc(std::function<void()> body) {
        run([body] {
            irq_board_init();
            peri_task_init();
            gpio_init();
            board_key_report_set(record);
            body();
            board_key_report_set(nullptr);
        });
    }
};

void scans(int n) {
    for (int i = 0; i < n; i++)
        zq4ref_button_scan_handler(0);
}

TEST_F(AdcKeys, LadderTakesAKeyOnTheFourthEqualReadingAndReportsItsRelease) {
    run_adc([this] {
        ASSERT_EQ(adc_init(), 0);
        soc::adc_set_channel(ADC_KEY_CHANNEL, 1500);
        scans(3);   // the first reading sets the count to 0; three more take the key
        EXPECT_TRUE(g_reports.empty());
        scans(1);
        ASSERT_EQ(g_reports.size(), 1u);
        EXPECT_EQ(g_reports[0], std::make_pair(UW{2}, UW{KEY_PRESSED}));
        scans(20);   // held: not taken again
        EXPECT_EQ(g_reports.size(), 1u);
        soc::adc_set_channel(ADC_KEY_CHANNEL, 4000);
        scans(4);
        ASSERT_EQ(g_reports.size(), 2u);
        EXPECT_EQ(g_reports[1], std::make_pair(UW{2}, UW{KEY_RELEASED}));
        const std::string text = console_text(*console);
        EXPECT_NE(text.find("zq4ref_button_scan_handler:key : 2 down"), std::string::npos) << text;
        EXPECT_NE(text.find("key : 2 up"), std::string::npos) << text;
    });
}

TEST_F(AdcKeys, LadderWindowsAndAKeyChangeReleasesTheOldKeyFirst) {
    struct { UW value, code; } table[] = {
        {0, 16}, {200, 16}, {201, KEY_NONE}, {300, 15}, {900, 15}, {1299, KEY_NONE}, {1300, 2},
        {1700, 2}, {2000, 3}, {2700, 3}, {2701, KEY_NONE}, {4095, KEY_NONE},
    };
    for (const auto &c : table)
        EXPECT_EQ(board_adc_key_lookup(c.value), c.code) << c.value;
    run_adc([] {
        ASSERT_EQ(adc_init(), 0);
        soc::adc_set_channel(ADC_KEY_CHANNEL, 600);
        scans(4);
        soc::adc_set_channel(ADC_KEY_CHANNEL, 100);
        scans(2);   // a reading that does not last is not taken
        soc::adc_set_channel(ADC_KEY_CHANNEL, 2300);
        scans(4);
        const std::vector<std::pair<UW, UW>> want = {{15, 0}, {15, 1}, {3, 0}};
        EXPECT_EQ(g_reports, want);
    });
}

// GPIO 13 is pressed high, GPIO 91 pressed low; every edge reports at once.
TEST_F(AdcKeys, GpioKeysReportBothEdges) {
    run_adc([] {
        soc::gpio_set_input(91, true);
        ASSERT_EQ(board_gpio_keys_init(), 0);
        soc::gpio_set_input(13, true);
        dly_tsk(1);
        soc::gpio_set_input(13, false);
        dly_tsk(1);
        soc::gpio_set_input(91, false);
        dly_tsk(1);
        soc::gpio_set_input(91, true);
        dly_tsk(1);
        const std::vector<std::pair<UW, UW>> want = {{10, 0}, {10, 1}, {17, 0}, {17, 1}};
        EXPECT_EQ(g_reports, want);
    });
}

// The board action, through the whole key set-up of the start-up (cyclic ladder scan).
TEST_F(AdcKeys, KeyActionPressesReleasesAndTaps) {
    run_adc([] {
        board_keys_init();
        std::string out;
        EXPECT_EQ(soc::action_run("key power press", out), "");
        dly_tsk(5);
        EXPECT_EQ(soc::action_run("key power release", out), "");
        EXPECT_EQ(soc::action_run("key rec tap", out), "");
        dly_tsk(200);
        EXPECT_EQ(soc::action_run("key menu tap", out), "");
        dly_tsk(200);
        EXPECT_EQ(soc::action_run("key 0x0f press", out), "");
        dly_tsk(200);
        EXPECT_NE(soc::action_run("key key2 press", out), "");   // the ladder holds one key
        EXPECT_EQ(soc::action_run("key 0x0f release", out), "");
        dly_tsk(200);
        EXPECT_NE(soc::action_run("key nosuch press", out), "");
        EXPECT_NE(soc::action_run("key power hold", out), "");
        const std::vector<std::pair<UW, UW>> want = {{10, 0}, {10, 1}, {17, 0}, {17, 1},
                                                     {16, 0}, {16, 1}, {15, 0}, {15, 1}};
        EXPECT_EQ(g_reports, want);
    });
}

int g_fired;
UW g_mask;
void on_trigger(void *arg, UW, UW, UW, UW, UW, UW, UW, UW) {
    g_fired++;
    g_mask = static_cast<adc_trigger *>(arg)->fired;
}

TEST_F(AdcKeys, TriggerFiresAtItsThresholdEitherWay) {
    struct { UW to; bool fires; } table[] = {{110, true}, {90, true}, {109, false}, {91, false}};
    run_adc([&table] {
        ASSERT_EQ(adc_init(), 0);
        adc_trigger t{};
        t.callback = on_trigger;
        t.threshold[0] = 10;
        ASSERT_EQ(adc_add_trigger(&t), 0);
        for (const auto &c : table) {
            soc::adc_set_channel(0, 100);
            dly_tsk(20);
            g_fired = 0;
            g_mask = 0;
            soc::adc_set_channel(0, c.to);
            dly_tsk(20);
            EXPECT_EQ(g_fired, c.fires ? 1 : 0) << c.to;
            if (c.fires) { EXPECT_EQ(g_mask, 1u) << c.to; }
        }
        adc_info info{};
        ASSERT_EQ(adc_get_info(&info), 0);
        EXPECT_EQ(info.triggers, 1u);
        EXPECT_EQ(info.rate_ms, 5u);
        EXPECT_GE(info.served, 2u);
        ASSERT_EQ(adc_del_trigger(&t), 0);
        EXPECT_EQ(adc_del_trigger(&t), -1);
    });
}

TEST_F(AdcKeys, WatcherFillsItsRingsAndWakesAfterTheTarget) {
    run_adc([] {
        ASSERT_EQ(adc_init(), 0);
        UH buf[4] = {};
        adc_owner owner{};
        owner.ring[1] = adc_ring{buf, 4, 0};
        soc::adc_set_channel(1, 1234);
        ASSERT_EQ(adc_add_watcher(&owner), 0);
        adc_info before{};
        adc_get_info(&before);
        ASSERT_EQ(adc_watch(&owner, 3), 0);
        adc_info after{};
        adc_get_info(&after);
        EXPECT_EQ(after.watchers, 1u);
        EXPECT_EQ(after.sampled, before.sampled + 1);
        EXPECT_GE(after.acquisitions, before.acquisitions + 3);
        EXPECT_EQ(buf[0], 1234);
        EXPECT_EQ(buf[2], 1234);
        ASSERT_EQ(adc_del_watcher(&owner), 0);
        EXPECT_EQ(adc_del_watcher(&owner), -1);
    });
}

TEST_F(AdcKeys, RateAndDisableStopSampling) {
    run_adc([] {
        ASSERT_EQ(adc_init(), 0);
        ASSERT_EQ(adc_set_rate(50), 0);
        adc_info a{}, b{};
        adc_get_info(&a);
        dly_tsk(500);
        adc_get_info(&b);
        EXPECT_NEAR(double(b.acquisitions - a.acquisitions), 10.0, 1.0);
        adc_disable();
        EXPECT_EQ(readl(0xf1170198u), 2u);
        UW v = 0;
        EXPECT_EQ(adc_read_channel(0, &v), -1);
        adc_get_info(&a);
        dly_tsk(500);
        adc_get_info(&b);
        EXPECT_EQ(b.acquisitions, a.acquisitions);
        EXPECT_EQ(b.enabled, 0u);
        ASSERT_EQ(adc_init(), 0);
        EXPECT_EQ(readl(0xf1170198u), 0u);
        ASSERT_EQ(adc_read_channel(4, &v), 0);
        EXPECT_EQ(v, 4095u);
    });
}

int g_compare;
void on_compare() {
    g_compare++;
    adc_clear_compare(2);   // the compare is a level: stop it
}

TEST_F(AdcKeys, CompareAboveAndBelowInterrupt) {
    run_adc([] {
        g_compare = 0;
        ASSERT_EQ(adc_init(), 0);
        adc_compare_irq_init();
        adc_set_compare_callback(on_compare);
        soc::adc_set_channel(2, 1000);
        ASSERT_EQ(adc_set_compare(2, 1, 3000), 0);
        EXPECT_EQ(readl(PWC_BASE + ADC_COMPARE(2)), 3000u | (1u << 30));
        dly_tsk(1);
        EXPECT_EQ(g_compare, 0);
        soc::adc_set_channel(2, 3500);
        dly_tsk(1);
        EXPECT_EQ(g_compare, 1);
        ASSERT_EQ(adc_set_compare(2, 0, 500), 0);
        EXPECT_EQ(readl(PWC_BASE + ADC_COMPARE(2)), (500u << 15) | 0x80000000u);
        soc::adc_set_channel(2, 400);
        dly_tsk(1);
        EXPECT_EQ(g_compare, 2);
    });
}

}  // namespace
