// The editor command entry without and with a registered editor, and its commands serialised.
#include <gtest/gtest.h>

#include "core_fixture.h"

#include <vector>

#include "log_text.h"
#include "mw/editor.h"
#include "mwsys/registry.h"

namespace {

std::vector<UW> &seen() {
    static std::vector<UW> v;
    return v;
}
int inside;
int editor(UW cmd, UW p1, UW p2) {
    EXPECT_EQ(inside, 0);   // never two at once
    inside++;
    seen().push_back(cmd);
    dly_tsk(p1);   // a long edit: the other caller waits for the mutex
    inside--;
    return int(p2);
}
int zero() { return 0; }
int zero3(UW, UW, UW) { return 0; }
int zero1(UW) { return 0; }
const mw_component_ops ops = {zero, zero, zero, zero3, zero3, editor, zero1};

class Editor : public coretest::Core {};

TEST_F(Editor, DispatchesOneCommandAtATime) {
    seen().clear();
    inside = 0;
    start([this] {
        EXPECT_EQ(mw_editor_cmd(0xbb001001u, 0, 0), -1);
        EXPECT_TRUE(logtext::printed("No editor was registered"));
        int idx = -1;
        ASSERT_EQ(mw_role_register(MW_ROLE_EDITOR, &ops, &idx), 0);
        // A lower-priority caller comes while the first edit sleeps, and must wait for it.
        const ID other = spawn(15, [] { EXPECT_EQ(mw_editor_cmd(0xbb001002u, 10, 0), 0); });
        (void)other;
        EXPECT_EQ(mw_editor_cmd(0xbb001001u, 50, 7), 7);
        dly_tsk(100);
        const std::vector<UW> want = {0xbb001001u, 0xbb001002u};
        EXPECT_EQ(seen(), want);
    });
    run_ms(2000);
}

}  // namespace
