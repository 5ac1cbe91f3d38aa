// The TBS stores and the Wi-Fi settings without a store instance: every function takes its
// failure road with its documented line, both with no TBS service and with the TBS manager
// registered but no store created; the getters that do not check give their zeroed value.
#include <gtest/gtest.h>

#include "log_text.h"
#include "rec_fixture.h"

#include "app3/app_shnow.h"
#include "app3/app_tbs.h"
#include "mw/tbs.h"

using namespace rectest;

// Slot number handed to the code under test. It is shared by the whole test program, so a test
// that changes it leaves the new value for the next one unless that test sets its own.
int g_storage = 3;
// The __wrap_ prefix is the GNU linker's --wrap naming: with that option, calls to
// app_sys_get_storage land here, so a test picks the slot without any card. C linkage keeps the
// symbol name unmangled, which the linker needs for the match.
extern "C" int __wrap_app_sys_get_storage(void) { return g_storage; }

namespace {

class Tbs : public Rec {
protected:
    // Runs body twice: without a TBS service, and with the TBS manager serving no instance.
    void both(std::function<void()> body)
    {
        // Pass 0 registers nothing and pass 1 registers the manager. The bare pass has to come
        // first, so that nothing registered by this helper can already be present in it.
        for (int with_manager = 0; with_manager < 2; with_manager++) {
            rec_run([body, with_manager] {
                // Set again on every pass, because OpenWithoutSlotAndPlaylistInterface leaves -1
                // behind and a missing slot changes the results: app_tbs_plist_open then returns 0
                // where the table expects -1.
                g_storage = 3;
                if (with_manager) {
                    int idx = -1;
                    // A failed ASSERT returns from this lambda only, so body is skipped for the
                    // pass instead of running against a half-prepared service.
                    ASSERT_EQ(mw_role_register(MW_ROLE_TBS, &zelv_tbs_ops, &idx), 0);
                    zelv_tbs_init();
                }
                body();
            });
        }
    }
};

TEST_F(Tbs, PlaylistFunctionsFailWithTheirLines)
{
    both([] {
        struct row {
            const char *what;
            std::function<int()> call;
            int result;
            const char *line;   // nullptr: none
        };
        // Static storage lets the captureless lambdas in the table use both buffers. Their
        // contents therefore also carry over from row to row and from the first pass to the
        // second.
        static char name[APP_TBS_NAME_LEN];
        static UB rec[APP_TBS_RECORD_BYTES];
        // Expected results differ by kind of call: most rows give -1, while the counts and
        // positions read as 0, as in the "amount" row, so their callers cannot tell a missing
        // store from an empty one.
        const row rows[] = {
            {"first", [] { return app_tbs_plist_get_first_file(name); }, -1, "[RiviZoz - TBS]: app_tbs_plist_get_first_file: get first file fail"},
            {"last", [] { return app_tbs_plist_get_last_file(name); }, -1, "[RiviZoz - TBS]: app_tbs_plist_get_last_file: get first file fail"},
            {"cur", [] { return app_tbs_plist_get_cur_file(name); }, -1, "[RiviZoz - TBS]: app_tbs_plist_get_cur_file: get first file fail"},
            {"next", [] { return app_tbs_plist_get_next_file(name); }, -1, "[RiviZoz - TBS]: app_tbs_plist_get_next_file: get first file fail"},
            {"prev", [] { return app_tbs_plist_get_prev_file(name); }, -1, "[RiviZoz - TBS]: app_tbs_plist_get_prev_file: get first file fail"},
            {"header", [] { return app_tbs_plist_get_header(rec); }, -1, "[RiviZoz - TBS]: app_tbs_plist_get_title: get header error"},
            {"title", [] { return app_tbs_plist_get_title(name); }, -1, "[RiviZoz - TBS]: app_tbs_plist_get_title: get title error"},
            {"set title", [] { return app_tbs_plist_set_title("T"); }, -1, "[RiviZoz - TBS]: app_tbs_plist_get_title: get title error"},
            {"is first", [] { return app_tbs_plist_is_first_file("A"); }, -1, "[RiviZoz - TBS]: app_tbs_plist_is_first_file: get curr file fail"},
            {"is last", [] { return app_tbs_plist_is_last_file("A"); }, -1, "[RiviZoz - TBS]: app_tbs_plist_is_last_file: get curr file fail"},
            {"pos", [] { return app_tbs_plist_get_plist_pos("A"); }, -1, "[RiviZoz - TBS]: app_tbs_plist_get_plist_pos: set current file fail"},
            {"remove empty", [] { return app_tbs_plist_remove_empty_plist(); }, -1, "[RiviZoz - TBS]: app_tbs_plist_remove_empty_plist: get playlsit amount fail"},
            {"add section", [] { return app_tbs_plist_add_section("A", 1); }, -1, "[RiviZoz - TBS]: app_tbs_plist_add_section: get famnt fail"},
            {"cur section", [] { return app_tbs_plist_get_curr_section_info(rec); }, -1, "[RiviZoz - TBS]:  app_tbs_plist_get_curr_section_info fail"},
            {"section at", [] { return app_tbs_plist_get_section_info_at_pos(rec, 2); }, -1, "[RiviZoz - TBS]:  app_tbs_plist_get_section_info_at_pos fail"},
            {"section pos", [] { return app_tbs_plist_set_curr_section_pos(4); }, -1, "[RiviZoz - TBS]:  set_curr_section_pos at pos 4, rval = -1 "},
            {"gen new clip", [] { return Gen_new_clip(); }, -1, "[RiviZoz - TBS]: Gen_new_clip : get current playlist fail"},
            {"init", [] { return app_tbs_plist_init(0); }, -1, nullptr},
            {"flags", [] { return app_tbs_plist_set_flags(2); }, -1, nullptr},
            {"param6", [] { return app_tbs_plist_set_param6(2); }, -1, nullptr},
            {"open", [] { return app_tbs_plist_open(); }, -1, nullptr},
            {"amount", [] { return app_tbs_plist_get_amount(); }, 0, nullptr},
            {"cur pos", [] { return app_tbs_plist_get_cur_pos(); }, 0, nullptr},
            {"file count", [] { return app_tbs_cmd_1240(); }, 0, nullptr},
            {"query 28", [] { return app_tbs_plist_query_28(5); }, -1, nullptr},
            {"insert", [] { return app_tbs_plist_insert_file("A"); }, -1, nullptr},
            {"add file", [] { return app_tbs_plist_add_file("A", 1); }, -1, nullptr},
            {"1210", [] { return app_tbs_plist_cmd_1210(1, 2); }, -1, nullptr},
            {"gen open", [] { return app_tbs_gen_open("A:"); }, -1, nullptr},
            {"gen 1203", [] { return app_tbs_gen_cmd_1203(1, 2, 3, 4); }, -1, nullptr},
            {"list3 config", [] { return app_tbs_list3_config(0); }, -1, nullptr},
            {"list3 param 9", [] { UW v = 0; return app_tbs_list3_get_param(9, &v); }, -1, nullptr},
            {"list3 param 7", [] { return app_tbs_list3_set_param(7, 1); }, -1, nullptr},
            {"print order", [] { return app_tbs_print_order_setup(1, 2, 3, nullptr); }, -1, nullptr},
            {"porder count", [] { return app_tbs_porder_get_count(); }, 0, nullptr},
            {"porder value", [] { return app_tbs_porder_get_value(1); }, 0, nullptr},
            {"porder add", [] { return app_tbs_porder_add(1, 2, 3, 4); }, -1, nullptr},
        };
        // The rows run in table order within one run, so whatever state a call leaves is what the
        // next one meets. EXPECT lets the remaining rows go on after a mismatch, and the label
        // names the row that failed.
        for (const row &r : rows) {
            EXPECT_EQ(r.call(), r.result) << r.what;
            // A null line skips the log check; it does not assert that the call stays silent.
            if (r.line) {
                EXPECT_TRUE(logtext::printed(r.line, 24)) << r.what;
            }
        }
        // The buffer is static and earlier rows have passed it too, so it is filled with a
        // non-zero byte first; a zero afterwards can only come from this call.
        memset(rec, 0x5a, sizeof rec);
        app_tbs_plist_get_section_info_at_pos(rec, 0);   // copied even after the failure
        EXPECT_EQ(rec[0], 0);
        // Checked after the init and open rows have run: neither failure may leave a store handle
        // behind.
        EXPECT_EQ(tbs_handles.store[APP_TBS_PLIST], -1);
    });
}

TEST_F(Tbs, OpenWithoutSlotAndPlaylistInterface)
{
    rec_run([] {
        // With slot 3 the same two open calls return -1; with no slot they count as success.
        g_storage = -1;
        EXPECT_EQ(app_tbs_plist_open(), 0);   // nothing sent
        EXPECT_EQ(app_shnow_open(), 0);
        EXPECT_FALSE(logtext::printed("No Tbs was registered.", 4));
        // The marker text shows that a return of 0 does not mean a name was written: the buffer
        // must come back untouched.
        char clip[16] = "unchanged";
        EXPECT_EQ(app_plist_get_first_clip("D:\\P.PLS", clip, sizeof clip), 0);
        EXPECT_STREQ(clip, "unchanged");
        EXPECT_TRUE(logtext::printed("Plist function not support!!", 2));
    });
}

TEST_F(Tbs, WifiStoreRefuses)
{
    both([] {
        EXPECT_EQ(app_shnow_setup(), -1);
        for (int s = 0; s < APP_TBS_SECTIONS; s++) EXPECT_EQ(tbs_handles.section[s], -1);
        EXPECT_EQ(app_shnow_open(), -1);
        for (int n = 0; n < 3; n++) EXPECT_EQ(app_shnow_set_active_CFG(n), -1) << n;
        // Index 3 gives -1 just as 0 to 2 do, so only the log line tells an index out of range
        // from a store that refuses.
        EXPECT_EQ(app_shnow_set_active_CFG(3), -1);
        EXPECT_TRUE(logtext::printed("app_shnow_set_active_CFG: invalid active_cfg(3)!!", 4));
        // The count reads 1 even here, so it cannot be used to detect a missing store.
        EXPECT_EQ(app_shnow_get_count(), 1);
        EXPECT_EQ(app_shnow_seek(-1), -1);
        EXPECT_EQ(app_shnow_seek(0), -1);
        EXPECT_EQ(app_shnow_seek(5), -1);
        char entry[APP_SHNOW_ENTRY_LEN];
        // No terminator is left in the buffer, so the empty string below proves that the failing
        // call itself wrote one at the first byte.
        memset(entry, 'x', sizeof entry);
        EXPECT_EQ(app_shnow_get_entry(0, entry), -1);
        EXPECT_STREQ(entry, "");
    });
}

}  // namespace
