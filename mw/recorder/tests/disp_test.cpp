// The recorder's display callbacks: the table the display gets, and what each callback tells
// the pipes in use, filtered by the event's type and the value seen last.
#include <gtest/gtest.h>

#include "core_fixture.h"
#include "mon_fake.h"
#include "recorder/rec_disp.h"

using namespace rectest;
using testsupport::mw_call;

namespace {

class RecDisp : public coretest::Core {
protected:
    static std::vector<mw_call> told()
    {
        std::vector<mw_call> v;
        for (const mw_call &c : mon_impl::get().others)
            if (c.cmd == REC_CMD_DISP_CHANGE || c.cmd == REC_CMD_DISP_DEVICE || c.cmd == REC_CMD_DISP_RESET) v.push_back(c);
        mon_impl::get().others.clear();
        return v;
    }
};

TEST_F(RecDisp, TheCallbacksTellThePipesWhatChangedOnce)
{
    start([&] {
        mon_up();
        ASSERT_EQ(G_recorder.display_cfg, static_cast<const void *>(rec_display_callbacks));
        const rec_disp_entry *t = rec_display_callbacks;
        EXPECT_EQ(t[0].cb, rec_disp_notify_filtered);
        EXPECT_EQ(t[1].cb, rec_disp_vout_changed);
        EXPECT_EQ(t[2].cb, rec_disp_notify_filtered);
        EXPECT_EQ(t[3].cb, rec_disp_reset_all);
        EXPECT_EQ((std::vector<UW>{t[0].flag_a, t[0].flag_b, t[1].flag_a, t[1].flag_b, t[2].flag_a, t[2].flag_b,
                                   t[3].flag_a, t[3].flag_b}),
                  (std::vector<UW>{1, 1, 1, 1, 0, 0, 0, 1}));
        const std::vector<mw_call> reset = {{REC_CMD_DISP_RESET, 0, 0}, {REC_CMD_DISP_DEVICE, 0, 0}};
        // The filtered notice: types 1, 4 and 5 never; a value seen already only with a change.
        for (UW type : {1u, 4u, 5u}) {
            const rec_disp_event e{type, 1, 9};
            rec_disp_notify_filtered(&e);
        }
        EXPECT_TRUE(told().empty());
        rec_disp_event e{3, 0, 5};
        rec_disp_notify_filtered(&e);
        EXPECT_EQ(told(), (std::vector<mw_call>{{REC_CMD_DISP_CHANGE, 5, 0}}));
        rec_disp_notify_filtered(&e);
        EXPECT_TRUE(told().empty());
        e.changed = 1;
        rec_disp_notify_filtered(&e);
        EXPECT_EQ(told(), (std::vector<mw_call>{{REC_CMD_DISP_CHANGE, 5, 0}}));
        // The output changed: the pipes reset and re-read the device, once per new value; the
        // other types but 1, 4 and 5 always.
        const rec_disp_event out{2, 1, 7};
        rec_disp_vout_changed(&out);
        EXPECT_EQ(told(), reset);
        rec_disp_vout_changed(&out);
        EXPECT_TRUE(told().empty());
        const rec_disp_event other{3, 0, 0}, quiet{4, 1, 1};
        rec_disp_vout_changed(&other);
        EXPECT_EQ(told(), reset);
        rec_disp_vout_changed(&quiet);
        EXPECT_TRUE(told().empty());
        rec_disp_reset_all(&quiet);
        EXPECT_EQ(told(), reset);
    });
    run_ms(1000);
}

}  // namespace
