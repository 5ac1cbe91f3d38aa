// The editor library's wrappers: the pipe of each edit type, the types each wrapper refuses with
// its line, the records sent, run-and-wait results, the orientation sequence, the name callback
// registered once, and an empty recovery.
#include <gtest/gtest.h>

#include "mw/dcf_fedt.h"
#include "log_text.h"
#include "rec_fixture.h"

#include "app3/app_editor.h"
#include "app3/app_pipe.h"

using namespace rectest;

namespace {

struct edt_call {
    UW cmd, pipe, p2;
    std::vector<UW> rec;   // the first words p2 points to, for record commands
};
std::vector<edt_call> g_edt;
std::map<UW, int> g_edt_result;
UW g_wait_result = 0;

bool is_record(UW cmd)
{
    switch (cmd) {
    case EDT_DCF_ADD_EDIT_LIST: case EDT_DCF_SET_SRC: case EDT_DCF_SET_DST: case EDT_DCF_PROFILE:
    case EDT_DCF_REQUIRED_SPACE: return true;
    default: return false;
    }
}

}  // namespace

extern "C" int __wrap_mw_editor_cmd(UW cmd, UW p1, UW p2)
{
    edt_call c{cmd, p1, p2, {}};
    if (is_record(cmd) && p2) {
        UW *w = reinterpret_cast<UW *>(static_cast<uintptr_t>(p2));
        c.rec.assign(w, w + (cmd == 0xbb001203u ? 3 : 2));
        if (cmd == 0xbb001209u) *reinterpret_cast<UW *>(static_cast<uintptr_t>(w[1])) = g_wait_result;
    }
    g_edt.push_back(c);
    const auto it = g_edt_result.find(cmd);
    return it == g_edt_result.end() ? 0 : it->second;
}

namespace {

class EditorCmds : public Rec {
protected:
    static void fresh()
    {
        g_edt.clear();
        g_edt_result.clear();
        g_wait_result = 0;
        app_editor_wrappers_reset();
        app_pipe_handles[APP_PH_EDITOR] = 11;
        app_pipe_handles[APP_PH_EDITOR_2] = 12;
        app_pipe_handles[APP_PH_EDITOR_3] = 13;
    }
};

TEST_F(EditorCmds, TypesPipesAndRefusals)
{
    rec_run([] {
        fresh();
        struct row {
            const char *what;
            std::function<int(int)> call;
            std::vector<int> types;   // served
            UW cmd;
            const char *refusal;
        };
        const char *red = "[RiviZoz - Editor] ERROR: do not support this editting !!!";
        const char *plain = "ERROR: do not support this editting !!!";
        const char *list = "ERROR: do not support this edit_type!!!";
        const row rows[] = {
            {"1210", [](int t) { return app_editor_cmd_1210(t, 1); }, {0}, 0xbb001210u, red},
            {"1214", [](int t) { return app_editor_cmd_1214(t, 1); }, {0}, 0xbb001214u, red},
            {"120f", [](int t) { return app_editor_cmd_120f(t, 1, 2); }, {0}, 0xbb00120fu, red},
            {"120d", [](int t) { return app_editor_cmd_120d(t, 1, 2); }, {0, 5}, 0xbb00120du, red},
            {"120e", [](int t) { return app_editor_cmd_120e(t, 1, 2); }, {0, 5}, 0xbb00120eu, red},
            {"1106", [](int t) { return app_editor_cmd_1106(t); }, {0, 1, 3, 5}, 0xbb001106u, plain},
            {"1104", [](int t) { return app_editor_cmd_1104(t); }, {0, 1, 3, 5}, 0xbb001104u, plain},
            {"1109", [](int t) { return app_editor_cmd_1109(t); }, {0, 1, 3, 5}, 0xbb001109u, plain},
            {"120a", [](int t) { return app_editor_cmd_120a(t); }, {0, 1, 3, 5}, 0xbb00120au, plain},
            {"1206", [](int t) { return app_editor_cmd_1206(t); }, {0, 1, 3, 5}, 0xbb001206u, plain},
            {"1201", [](int t) { return app_editor_cmd_1201(t, 7); }, {0, 1, 3, 5}, 0xbb001201u, plain},
            {"1202", [](int t) { return app_editor_cmd_1202(t, 7); }, {0, 1, 3, 5}, 0xbb001202u, plain},
            {"cmd", [](int t) { return app_editor_cmd(t, 0xbb001214u, 7); }, {0, 1, 3, 5}, 0xbb001214u, plain},
            {"edit_file", [](int t) { return app_editor_edit_file(t, "D:\\A.MP4"); }, {0, 1, 3, 4, 5}, 0xbb001203u, list},
            {"clean", [](int t) { return app_editor_clean_list(t); }, {0, 1, 3, 4, 5}, 0xbb001204u, list},
            {"1107", [](int t) { return app_editor_run_1107(t); }, {0}, 0xbb001107u, red},
        };
        const UW pipe_of_type[6] = {11, 12, 0, 13, 11, 11};
        for (const row &r : rows) {
            for (int t = 0; t <= 6; t++) {
                g_edt.clear();
                const bool served = std::find(r.types.begin(), r.types.end(), t) != r.types.end();
                const int got = r.call(t);
                if (served) {
                    EXPECT_EQ(got, 0) << r.what << " type " << t;
                    ASSERT_EQ(g_edt.size(), 1u) << r.what << " type " << t;
                    EXPECT_EQ(g_edt[0].cmd, r.cmd) << r.what;
                    EXPECT_EQ(g_edt[0].pipe, pipe_of_type[t]) << r.what << " type " << t;
                } else {
                    EXPECT_EQ(got, -1) << r.what << " type " << t;
                    EXPECT_TRUE(g_edt.empty()) << r.what << " type " << t;
                    EXPECT_TRUE(logtext::printed(r.refusal, 4)) << r.what << " type " << t;
                }
            }
        }
        g_edt.clear();
        app_editor_cmd_120d(5, 3, 4);
        EXPECT_EQ(g_edt[0].rec, (std::vector<UW>{3, 4}));
        EXPECT_EQ(app_editor_type0(0), 1);
        EXPECT_EQ(app_editor_type0(5), 0);
        EXPECT_EQ(app_editor_nop(), 0);
    });
}

TEST_F(EditorCmds, RunAndWaitAndTheMergeStart)
{
    rec_run([] {
        fresh();
        g_wait_result = 42;
        EXPECT_EQ(app_editor_run_1105(0), 0);   // type 0: directly
        EXPECT_EQ(g_edt.back().cmd, 0xbb001105u);
        EXPECT_EQ(app_editor_run_1105(3), 42);
        EXPECT_EQ(g_edt.back().cmd, 0xbb001209u);
        EXPECT_EQ(g_edt.back().rec[0], 0xbb001105u);
        EXPECT_EQ(g_edt.back().pipe, 13u);
        EXPECT_EQ(app_editor_wait_1105(0), 42);
        EXPECT_EQ(app_editor_wait_1105(4), -1);
        g_edt.clear();
        EXPECT_EQ(app_editor_wait_120b(0, 9), 42);
        ASSERT_EQ(g_edt.size(), 2u);
        EXPECT_EQ(g_edt[0].cmd, 0xbb00120bu);
        EXPECT_EQ(g_edt[0].p2, 9u);
        EXPECT_EQ(g_edt[1].rec[0], 0xbb001107u);
        g_edt.clear();
        EXPECT_EQ(app_editor_start_120b(0, 9), 0);
        ASSERT_EQ(g_edt.size(), 2u);
        EXPECT_EQ(g_edt[1].cmd, 0xbb001107u);
        g_edt.clear();
        g_edt_result[0xbb00120bu] = -3;          // a refused set-up starts nothing
        EXPECT_EQ(app_editor_start_120b(0, 9), -3);
        EXPECT_EQ(g_edt.size(), 1u);
        g_edt_result[0xbb001209u] = -2;          // a refused run is answered as it is
        EXPECT_EQ(app_editor_run_1105(1), -2);
    });
}

TEST_F(EditorCmds, OrientationSequence)
{
    rec_run([] {
        fresh();
        EXPECT_EQ(app_editor_set_orientation("D:\\A.MP4", 3), 0);
        ASSERT_EQ(g_edt.size(), 3u);
        EXPECT_EQ(g_edt[0].cmd, 0xbb001203u);
        EXPECT_EQ(g_edt[1].cmd, 0xbb01110bu);
        EXPECT_EQ(g_edt[1].p2, 3u);
        EXPECT_EQ(g_edt[2].cmd, 0xbb001204u);
        fresh();
        g_edt_result[0xbb001203u] = -1;
        g_edt_result[0xbb001204u] = -4;
        EXPECT_EQ(app_editor_set_orientation("D:\\A.MP4", 3), -4);
        EXPECT_TRUE(logtext::printed("Cannot add ediit list", 4));
        EXPECT_TRUE(logtext::printed("Cannot clean list", 4));
        ASSERT_EQ(g_edt.size(), 2u);   // no orientation without the file listed
        fresh();
        g_edt_result[0xbb01110bu] = -1;
        app_editor_set_orientation("D:\\A.MP4", 3);
        EXPECT_TRUE(logtext::printed("Cannot set orientation", 4));
    });
}

TEST_F(EditorCmds, NameCallbackOnceAndBounded)
{
    rec_run([] {
        fresh();
        app_editor_name_cb("D:\\X.MP4");   // before a registration
        EXPECT_TRUE(logtext::printed("[RiviZoz - Editor] ERROR: do not register call back function !!!", 4));
        EXPECT_STREQ(app_editor_last_name, "");
        g_edt_result[0xbb00120cu] = -1;
        EXPECT_EQ(app_editor_register_name_cb(0), -1);
        EXPECT_TRUE(logtext::printed("[RiviZoz - Editor] ERROR: Register call back function  fail!!!", 4));
        g_edt_result[0xbb00120cu] = 7;
        EXPECT_EQ(app_editor_register_name_cb(1), 7);
        EXPECT_EQ(g_edt.back().pipe, 12u);
        const size_t n = g_edt.size();
        EXPECT_EQ(app_editor_register_name_cb(0), 7);   // the first id, no new registration
        EXPECT_EQ(g_edt.size(), n);
        EXPECT_EQ(app_editor_register_name_cb(4), -1);
        app_editor_name_cb("D:\\DCIM\\100MEDIA\\EDIT0001.MP4");
        EXPECT_STREQ(app_editor_last_name, "D:\\DCIM\\100MEDIA\\EDIT0001.MP4");
        const std::string too_long(64, 'a');
        app_editor_name_cb(too_long.c_str());
        EXPECT_STREQ(app_editor_last_name, "D:\\DCIM\\100MEDIA\\EDIT0001.MP4");
        app_editor_name_cb(std::string(63, 'b').c_str());
        EXPECT_EQ(std::string(app_editor_last_name), std::string(63, 'b'));
    });
}

TEST_F(EditorCmds, EmptyRecoveryQueuesOnlyTheRecoveryAndDeletesNothing)
{
    rec_run([] {
        fresh();
        memset(&app_editor_recovery, 0, sizeof app_editor_recovery);
        EXPECT_EQ(app_editor_unsaved_movie_delete(), 0);
        EXPECT_TRUE(g_edt.empty());
        app_editor_recover_all();
        ASSERT_FALSE(g_edt.empty());
        EXPECT_EQ(g_edt.back().cmd, 0xbb001108u);
        for (const edt_call &c : g_edt) EXPECT_NE(c.cmd, 0xbb001203u);
    });
}

}  // namespace
