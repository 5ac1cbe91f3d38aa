// Version registry, software watchdog, test sub-commands, player monitor, CRC-32, numbers and
// strings.
#include <cstring>
#include <string>

#include "core/hooks.h"
#include "core/os.h"
#include "core/print.h"
#include "core/util.h"
#include "core_fixture.h"

using namespace coretest;

namespace {

// Makes repeatable test data: x is stepped modulo 2^32 and bits 16 to 23 become the byte. Seed 1
// gives x = 0x41c67ea6 and so the first byte 0xc6. Changing the constants or the shift invalidates
// the expected checksums below.
std::vector<uint8_t> lcg_bytes(uint32_t seed, size_t n) {
    std::vector<uint8_t> v(n);
    uint32_t x = seed;
    for (auto &b : v) {
        x = x * 1103515245u + 12345u;
        b = static_cast<uint8_t>(x >> 16);
    }
    return v;
}

}  // namespace

TEST(Crc32, EqualsZlibOnPseudoRandomData) {
    // Expected values: zlib.crc32 over the same generator's bytes.
    struct {
        uint32_t seed;
        size_t n;
        UW want;
    } cases[] = {
        {1, 0, 0x00000000u},    {2, 1, 0x360c2086u},     {3, 3, 0x5fd8c0f7u},   {4, 64, 0x880d10fdu},
        {5, 1000, 0x92f9f680u}, {6, 65537, 0x1a3ecf6eu}, {7, 200000, 0x50468e39u},
    };
    for (auto &c : cases) {
        auto d = lcg_bytes(c.seed, c.n);
        EXPECT_EQ(crc32_calc(d.data(), static_cast<UW>(d.size())), c.want) << c.n;
        // In pieces, with the running value.
        UW run = 0xffffffffu;
        // The running value starts at all ones and is inverted once, after the last piece. 1000
        // bytes go in as 777 and 223. With no data the loop is skipped and the inversion alone
        // gives 0, as the first case wants.
        for (size_t off = 0; off < d.size(); off += 777)
            run = crc32_update(d.data() + off, static_cast<UW>(std::min<size_t>(777, d.size() - off)), run);
        EXPECT_EQ(crc32_invert(run), c.want);
    }
    // The standard check value of CRC-32 for these nine digits.
    EXPECT_EQ(crc32_calc("123456789", 9), 0xcbf43926u);
}

TEST(StrToU32, TableOfInputs) {
    UW v = 1;
    // Needs a process in which nothing has set the startup flag yet. The refusal also overwrites
    // the 1 in v with 0.
    EXPECT_EQ(str_to_u32("10", &v), -1);   // before init_task has finished
    EXPECT_EQ(v, 0u);
    util_startup_done_set();
    // The prefix picks the base as in C: "017" is 8 + 7 = 15, and "08" fails because 8 is no octal
    // digit. The whole text must be a number, so signs, spaces and trailing letters are refused.
    // 4294967296 is 2^32, the first value that no longer fits.
    struct {
        const char *text;
        int rc;
        UW value;
    } cases[] = {
        {"0", 0, 0},
        {"123", 0, 123},
        {"4294967295", 0, 0xffffffffu},
        {"4294967296", -1, 0},
        {"0x1F", 0, 0x1f},
        {"0Xff", 0, 0xff},
        {"0xffffffff", 0, 0xffffffffu},
        {"0x100000000", -1, 0},
        {"017", 0, 15},
        {"08", -1, 0},
        {"0x", -1, 0},
        {"", -1, 0},
        {"12a", -1, 0},
        {"-1", -1, 0},
        {" 1", -1, 0},
        {"1 ", -1, 0},
        {"0xg", -1, 0},
        {"99999999999999999999", -1, 0},
    };
    for (auto &c : cases) {
        // The preset value shows that a failed conversion stores 0 rather than leaving the output
        // alone.
        v = 12345;
        EXPECT_EQ(str_to_u32(c.text, &v), c.rc) << c.text;
        EXPECT_EQ(v, c.value) << c.text;
    }
    EXPECT_EQ(str_to_u32(nullptr, &v), -1);
    EXPECT_EQ(str_to_u32("1", nullptr), -1);
}

TEST(Strings, CaseCompareFoldsOnlyLetters) {
    // The pairs '_' and '?', '[' and ';', and 0xe9 and 0xc9 are each 0x20 apart, just like a
    // letter's two cases. A fold that shifts by 0x20 without checking for a to z would call them
    // equal. Results are exactly -1, 0 or 1, and a shorter string sorts before a longer one it
    // begins.
    struct {
        const char *a, *b;
        int want;
    } cases[] = {
        {"dcim", "DCIM", 0},     {"", "", 0},           {"", "a", -1},          {"a", "", 1},
        {"100_0001", "100?0001", 1},                    {"100?0001", "100_0001", -1},
        {"[", ";", 1},           {"abc", "abd", -1},    {"abd", "ABC", 1},      {"ab", "abc", -1},
        {"Zebra", "zebra", 0},   {"\xe9t\xe9", "\xc9T\xc9", 1},
    };
    for (auto &c : cases)
        EXPECT_EQ(str_casecmp(c.a, c.b), c.want) << c.a << " / " << c.b;
    // Three characters stop before the difference; the fourth compares x with y.
    EXPECT_EQ(str_ncasecmp("abcX", "ABCy", 3), 0);
    EXPECT_EQ(str_ncasecmp("abcX", "ABCy", 4), -1);
    // A null string gives -1, which a caller can't tell from "less than".
    EXPECT_EQ(str_casecmp(nullptr, "a"), -1);
}

TEST(Strings, AppendNumberAndCopies) {
    // The width is exact, not a minimum: 7 is padded to "007", while 12345 keeps only its last
    // three digits. Width 0 writes the number as it is. The return value is the length of the
    // whole string, so "f007" gives 4.
    struct {
        const char *start;
        int number, width;
        const char *want;
    } cases[] = {
        {"f", 7, 3, "f007"}, {"f", 12345, 3, "f345"}, {"", 42, 0, "42"}, {"x", 5, 1, "x5"}, {"n", 0, 2, "n00"},
    };
    for (auto &c : cases) {
        char b[32];
        strcpy(b, c.start);
        EXPECT_EQ(str_append_num(b, c.number, c.width), static_cast<int>(strlen(c.want)));
        EXPECT_STREQ(b, c.want);
    }
    char d[8];
    EXPECT_EQ(str_copy("abc", d), 0);
    EXPECT_STREQ(d, "abc");
    EXPECT_EQ(str_copy_2("", d), 0);
    EXPECT_STREQ(d, "");
    EXPECT_EQ(str_copy(nullptr, d), -1);
    const UH w1[] = {'a', 'b', 0}, w2[] = {'a', 'c', 0};
    UH w3[4];
    EXPECT_EQ(u16_strcmp(w1, w2), -1);
    EXPECT_EQ(u16_strcmp(w2, w1), 1);
    wstr_copy(w3, w1);
    EXPECT_EQ(u16_strcmp(w3, w1), 0);
    EXPECT_EQ(wstr_len(w3), 2u);
    // 125432 ms is two full minutes (120000) plus 5432.
    EXPECT_EQ(time_ms_in_minute(125432), 5432u);
}

TEST(Versions, Registry) {
    EXPECT_EQ(ver_count(), 11);
    EXPECT_STREQ(ver_get_name(0), "zeziri");
    EXPECT_STREQ(ver_get_name(10), "middleware");
    EXPECT_EQ(ver_get_name(11), nullptr);
    // Relies on nothing in the process having called ver_fill before this test.
    EXPECT_EQ(ver_get_build("zeziri"), nullptr);   // empty until filled
    ver_fill();
    EXPECT_EQ(ver_get_revision(nullptr), nullptr);
    EXPECT_EQ(ver_get_date("prkv4"), 20110303u);
    EXPECT_EQ(ver_get_time("ruved"), 1355395652u);
    // The date is a decimal yyyymmdd number, while the time counts seconds since the Unix epoch.
    EXPECT_EQ(ver_get_date("zeziri"), 20150530u);
    EXPECT_EQ(ver_get_time("zeziri"), 1432954820u);
    EXPECT_STREQ(ver_get_branch("zeziri"), "trunk");
    EXPECT_STREQ(ver_get_revision("zeziri"), "");
    EXPECT_NE(ver_get_build("zeziri"), nullptr);
    EXPECT_EQ(ver_get_date("lwip"), 0u);   // no provider linked
    EXPECT_EQ(ver_get_build("lwip"), nullptr);
    // An unknown name reads as date 0, the same as a name without a provider, so 0 alone does not
    // tell the two apart.
    EXPECT_EQ(ver_get_date("nosuch"), 0u);
}

namespace {
int g_attached;
// Returns the number of attachments so far, so a result of 1 shows that the call arrived and was
// the first.
int mon_attach(void *) { return ++g_attached; }
int mon_op(void *arg) { return *static_cast<int *>(arg); }
// Echoes the low byte of the type, which shows that the type was passed through.
int mon_other(UW type, void *, void *) { return static_cast<int>(type & 0xff); }
}  // namespace

TEST(PlayerMonitor, OneObjectAtATime) {
    // The third operation is left null on purpose, to exercise the missing-operation path.
    plyr_monitor a{mon_attach, {mon_op, mon_op, nullptr, mon_op}, mon_other};
    plyr_monitor b = a;
    int v = 42;
    EXPECT_EQ(mw_plyr_monitor_op1(&v), -1);   // none registered
    EXPECT_EQ(mw_plyr_monitor_register(0xbd001001u, &a, nullptr), 1);
    // The object is refused because one is already registered. Had the attach function run again,
    // the result would be 2.
    EXPECT_EQ(mw_plyr_monitor_register(0xbd001001u, &b, nullptr), -1);
    // The type selects the target: this one runs the first operation, which returns the 42 behind
    // its argument. The type ending in 077 further down matches no operation and ends up in
    // mon_other.
    EXPECT_EQ(mw_plyr_monitor_register(0xbd001002u, &v, nullptr), 42);
    EXPECT_EQ(mw_plyr_monitor_op4(&v), 42);
    EXPECT_EQ(mw_plyr_monitor_op3(&v), -1);   // operation 3 absent
    EXPECT_EQ(mw_plyr_monitor_register(0xbd001077u, nullptr, nullptr), 0x77);
}

TEST_F(Core, TestSubCommandsChain) {
    start([] {
        EXPECT_EQ(test_cmd_register(nullptr, [](void *, int, char **) { return 0; }), -1);
        EXPECT_EQ(test_cmd_register("x", nullptr), -2);
        auto h = [](void *, int, char **) { return 0; };
        // Linking the static part must keep commands registered earlier. New commands go to the
        // head of the chain, which is why the names come out as app, drv, storage.
        EXPECT_EQ(test_cmd_register("storage", h), 0);   // before the static link
        test_cmd_link_static();
        EXPECT_EQ(test_cmd_register("drv", h), 0);
        EXPECT_EQ(test_cmd_register("app", h), 0);
        std::vector<std::string> names;
        // The walk ends at a null pointer or at the first node without the magic value, so nothing
        // beyond the chain's valid nodes is read.
        for (test_cmd *c = test_cmd_list(); c && c->magic == TEST_CMD_MAGIC; c = c->next)
            names.emplace_back(c->name);
        EXPECT_EQ(names, (std::vector<std::string>{"app", "drv", "storage"}));
        // Out of memory: a failure, and nothing registered.
        std::vector<void *> hog;
        // Large blocks use up the heap quickly; the 16-byte ones then fill the remaining gaps, so
        // that even a small request fails.
        while (void *p = fw_malloc(4096))
            hog.push_back(p);
        while (void *p = fw_malloc(16))
            hog.push_back(p);
        EXPECT_LT(test_cmd_register("lost", h), 0);
        names.clear();
        for (test_cmd *c = test_cmd_list(); c && c->magic == TEST_CMD_MAGIC; c = c->next)
            names.emplace_back(c->name);
        EXPECT_EQ(names.size(), 3u);
        // Gives the heap back.
        for (void *p : hog)
            fw_free(p);
    });
    run_ms(5);
}

TEST_F(Core, WatchdogDogsAndPeriod) {
    start([] {
        swdog_init();
        swdog_state st{};
        swdog_get_state(&st);
        EXPECT_EQ(st.period, 10u);
        // The timeout of 5 is accepted but stored as 10, because a dog can't time out faster than
        // the period.
        EXPECT_EQ(swdog_register(5), 0);
        swdog_get_state(&st);
        EXPECT_EQ(st.dog[0].timeout, 10u);
        for (int i = 1; i < SWDOG_DOGS; i++)
            EXPECT_EQ(swdog_register(100), i);
        EXPECT_EQ(swdog_register(100), -1);   // the eleventh
        EXPECT_EQ(swdog_unregister(3), 0);
        // The freed slot is used again, so a dog number may pass to a new owner after
        // unregistering.
        EXPECT_EQ(swdog_register(50), 3);
        // Reports success, yet the period stays at its lower limit of 10.
        EXPECT_EQ(swdog_set_period(3), 0);
        swdog_get_state(&st);
        EXPECT_EQ(st.period, 10u);
        // One below the range, the first number past it, and one far outside.
        for (int bad : {-1, 10, 99}) {
            EXPECT_EQ(swdog_enable(bad, 1), -1);
            EXPECT_EQ(swdog_feed(bad), -1);
            EXPECT_EQ(swdog_unregister(bad), -1);
            EXPECT_EQ(swdog_set_callback(bad, nullptr, 0), -1);
        }
        EXPECT_EQ(swdog_get_state(nullptr), -1);
    });
    run_ms(5);
}

namespace {
// The hardware watchdog as the board would have it: it expires one period after its last start
// or reload and then resets the board.
struct wdt_model {
    // The pending expiry; 0 means that the watchdog is not running.
    soc::event_id ev = 0;
    int starts = 0, reloads = 0, stops = 0;
    bool fired = false;
    uint64_t fired_at = 0;
} g_wdt;

void wdt_arm(UW period) {
    // The old expiry has to go first, or it would still reset the board after a reload.
    if (g_wdt.ev)
        soc::cancel(g_wdt.ev);
    g_wdt.ev = soc::post_after(period * soc::ms, [] {
        // The event has been used up, so its ID is cleared and a later arm or stop won't cancel
        // it.
        g_wdt.ev = 0;
        g_wdt.fired = true;
        g_wdt.fired_at = soc::now();
        soc::board_reset();
        kernel_sim::request_stop(0, "watchdog reset");
    });
}
int g_cb_calls;
VP_INT g_cb_arg;

// The hardware watchdog the software watchdog drives in these tests.
void wdt_start(UW period) {
    // Start and reload do the same to the timer. They are counted apart so that the tests can tell
    // which one the software watchdog called.
    g_wdt.starts++;
    wdt_arm(period);
}
void wdt_reload(UW period) {
    g_wdt.reloads++;
    wdt_arm(period);
}
void wdt_stop(void) {
    g_wdt.stops++;
    if (g_wdt.ev)
        soc::cancel(g_wdt.ev);
    g_wdt.ev = 0;
}
const core_wdt_ops wdt_model_ops = {wdt_start, wdt_reload, wdt_stop};
}  // namespace

TEST_F(Core, StarvingDogIsReportedAndTheWatchdogResetsTheBoard) {
    // The model is global, so counts and a pending event ID from an earlier test must be wiped.
    g_wdt = wdt_model{};
    g_cb_calls = 0;
    static UW t_on;
    start([] {
        swdog_set_wdt_ops(&wdt_model_ops);
        swdog_init();
        int dog = swdog_register(10);
        // The dog is never fed after this. The value 77 has to come back as the callback's
        // argument.
        swdog_set_callback(dog, [](VP_INT a) { g_cb_calls++; g_cb_arg = a; }, 77);
        swdog_enable(dog, 1);
        // Taken just before switching on, as the zero point for the expiry time checked after the
        // run.
        t_on = now_ms();
        swdog_switch(1);
        dly_tsk(1000);
    });
    started = false;   // the run ends in the reset, not at the end of the scenario
    kernel_sim::run_for(2 * soc::sec);
    EXPECT_TRUE(kernel_sim::stopped());
    ASSERT_TRUE(g_wdt.fired);
    // Ticks at +5 and +10 ms; the second finds the dog silent and does not reload, so the
    // watchdog expires one period after the first tick's reload.
    EXPECT_EQ(g_wdt.starts, 1);
    EXPECT_EQ(g_wdt.reloads, 1);
    // Adding half a millisecond rounds the simulator's time to the nearest one. The reload at +5
    // plus the 10 ms period gives 15.
    EXPECT_EQ((g_wdt.fired_at + soc::ms / 2) / soc::ms - t_on, 15u);
    EXPECT_EQ(g_cb_calls, 1);
    EXPECT_EQ(g_cb_arg, 77);
    EXPECT_NE(console->output().find("dog 0 silent (10 >= 10)!\x1b[0m\r\n"), std::string::npos);
}

TEST_F(Core, FedDogsKeepTheWatchdogReloaded) {
    g_wdt = wdt_model{};
    start([] {
        swdog_set_wdt_ops(&wdt_model_ops);
        swdog_init();
        // A period of 20 means a tick every 10 ms. The dog is fed every 20 ms, so its age stays
        // below its timeout of 30.
        swdog_set_period(20);
        int dog = swdog_register(30);
        swdog_enable(dog, 1);
        swdog_switch(1);
        // A second start would show in the starts count, which must stay at 1.
        swdog_switch(1);   // already on: nothing
        for (int i = 0; i < 20; i++) {
            dly_tsk(20);
            swdog_feed(dog);
        }
        swdog_state st{};
        swdog_get_state(&st);
        EXPECT_EQ(st.running, 1u);
        EXPECT_EQ(st.dog[0].feeds, 20u);
        // 400 ms at one tick per 10 ms makes 40; one less is accepted because the last tick may
        // coincide with the reading.
        EXPECT_GE(st.ticks, 39u);
        swdog_switch(0);
        // Ten periods without a reload: if switching off had not stopped the hardware watchdog, it
        // would expire here.
        dly_tsk(200);   // off: nothing ages, nothing fires
    });
    run_ms(1000);
    EXPECT_FALSE(g_wdt.fired);
    EXPECT_EQ(g_wdt.starts, 1);
    EXPECT_EQ(g_wdt.stops, 1);
    EXPECT_EQ(console->output().find("silent"), std::string::npos);
}
