// Module table, role registration and dispatchers.
#include "core_fixture.h"
#include "log_text.h"
#include "mwsys/registry.h"
#include "mwsys/syscmd.h"

using namespace coretest;
using logtext::printed;

namespace {

int init_result;
int last_cmd;
int ok_init() { return init_result; }
int cmd_a(UW cmd, UW, UW) { last_cmd = static_cast<int>(cmd); return 10; }
int cmd_b(UW cmd, UW, UW) { last_cmd = static_cast<int>(cmd); return 20; }
const mw_component_ops ops_a = {ok_init, nullptr, nullptr, nullptr, nullptr, cmd_a, nullptr};
const mw_component_ops ops_b = {ok_init, nullptr, nullptr, nullptr, nullptr, cmd_b, nullptr};

UW addr(const void *p) { return static_cast<UW>(reinterpret_cast<uintptr_t>(p)); }

class Registry : public Core {
protected:
    void run(std::function<void()> body) {
        start([body] {
            mw_registry_reset();
            init_result = 0;
            body();
        });
        run_ms(10);
    }
};

}  // namespace

TEST_F(Registry, EmptyRolesAnswerMinusOneWithTheirText) {
    run([] {
        struct { int (*fn)(UW, UW, UW); const char *text; } cases[] = {
            {VQP_player_cmd, "No player was registered"},
            {VQP_recorder_cmd, "No recorder registered"},
            {VQP_display_cmd, "No Display was registered."},
            {VQP_usb_cmd, "No USB mw was registered. b1001234"},
            {VQP_editor_cmd, "No editor was registered"},
            {VQP_ext_cmd, "No EXT was registered."},
            {VQP_tbs_cmd, "No Tbs was registered."},
            {VQP_img_algo_cmd, "No Image algo manager was registered."},
        };
        for (auto &c : cases) {
            EXPECT_EQ(c.fn(0xb1001234u, 0, 0), -1) << c.text;
            EXPECT_TRUE(printed(c.text, 1)) << c.text;
        }
        EXPECT_EQ(mw_resource_func(1, 0, 0), -1);
        EXPECT_EQ(VQP_role6_cmd(1, 0, 0), -1);
    });
}

TEST_F(Registry, ReplacementKeepsTheSlot) {
    run([] {
        int idx = 7;
        ASSERT_EQ(VQP_system_cmd(0xb0001131u, addr(&ops_b), addr(&idx)), 0);   // slot 0 taken
        EXPECT_EQ(idx, 0);
        ASSERT_EQ(VQP_system_cmd(0xb000112au, addr(&ops_a), addr(&idx)), 0);
        EXPECT_EQ(idx, 1);
        EXPECT_EQ(VQP_display_cmd(5, 0, 0), 10);
        idx = 9;
        ASSERT_EQ(VQP_system_cmd(0xb000112au, addr(&ops_b), addr(&idx)), 0);
        EXPECT_EQ(idx, 1);
        EXPECT_EQ(VQP_display_cmd(6, 0, 0), 20);
        EXPECT_EQ(last_cmd, 6);
        EXPECT_EQ(mw_module_tbl[2], nullptr);
        init_result = -3;   // a failing init replaces nothing and leaves *p2 alone
        idx = 9;
        EXPECT_EQ(VQP_system_cmd(0xb000112au, addr(&ops_a), addr(&idx)), -1);
        EXPECT_EQ(idx, 9);
        EXPECT_EQ(VQP_display_cmd(6, 0, 0), 20);
        EXPECT_EQ(VQP_system_cmd(0xb0001134u, addr(&ops_a), addr(&idx)), -1);   // first time
        EXPECT_EQ(idx, -1);
        EXPECT_EQ(mw_role_word[MW_ROLE_PLAYER], -1);
    });
}

TEST_F(Registry, The33rdModuleIsRefused) {
    run([] {
        int idx = 0;
        for (int i = 0; i < 32; i++) {
            ASSERT_EQ(mw_module_register(&ops_a, &idx), 0);
            ASSERT_EQ(idx, i);
        }
        EXPECT_EQ(mw_module_register(&ops_a, &idx), -1);
        EXPECT_EQ(idx, -1);
        EXPECT_TRUE(printed("mw_monitor_register: module register fail"));
    });
}

// Index 0xFF means none; an index past the 32 slots or an empty slot calls nothing.
TEST_F(Registry, ModuleIndexOperationsCheckTheWholeIndex) {
    run([] {
        static int sets;
        static const mw_component_ops full = {
            ok_init, [] { return 1; }, [] { return 2; },
            [](UW a, UW b, UW c) { sets++; return static_cast<int>(a + b + c); },
            [](UW a, UW, UW) { return static_cast<int>(a); }, cmd_a, [](UW p) { return static_cast<int>(p); }};
        int idx = -1;
        ASSERT_EQ(mw_module_register(&full, &idx), 0);
        const UW args[3] = {1, 2, 3};
        EXPECT_EQ(VQP_system_cmd(0xb0001125u, 0x100, addr(args)), 6);   // low byte 0
        EXPECT_EQ(VQP_system_cmd(0xb0001123u, 0, 0), 1);
        EXPECT_EQ(VQP_system_cmd(0xb0001124u, 0, 0), 2);
        EXPECT_EQ(VQP_system_cmd(0xb0001126u, 0, addr(args)), 1);
        EXPECT_EQ(VQP_system_cmd(0xb0001127u, 0, 44), 44);
        for (UW bad : {0xffu, 32u, 200u, 254u, 5u}) {
            EXPECT_EQ(VQP_system_cmd(0xb0001123u, bad, 0), -1) << bad;
            EXPECT_EQ(mw_module_set(bad, args), -1) << bad;
            EXPECT_EQ(mw_module_get(bad, args), -1) << bad;
            EXPECT_EQ(VQP_system_cmd(0xb0001127u, bad, 0), -1) << bad;
            EXPECT_EQ(mw_monitor_cmd(1, bad, 0), -1) << bad;
        }
        EXPECT_EQ(sets, 1);
        EXPECT_EQ(mw_monitor_cmd(0x77, 0, 0), 10);
        EXPECT_EQ(last_cmd, 0x77);
    });
}
