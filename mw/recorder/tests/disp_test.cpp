// The recorder's display callbacks: the listener the display gets, and what each callback tells
// the pipes in use, filtered by the event's type and the value seen last.
#include <gtest/gtest.h>

#include "core_fixture.h"
#include "mon_fake.h"
#include "recorder/rec_disp.h"

using namespace rectest;
using testsupport::mw_call;

namespace {

// A notification as the display sends it: the event's type, change and value are its channel,
// reason and device type words.
d1_event event(W type, W changed, W value)
{
    d1_event e{};
    e.ch = type;
    e.reason = changed;
    e.info.dev.type = value;
    return e;
}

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
        ASSERT_EQ(G_recorder.display_cfg, static_cast<const void *>(&rec_display_listener));
        const d1_listener &l = rec_display_listener;
        EXPECT_EQ(l.before_vout, rec_disp_notify_filtered);
        EXPECT_EQ(l.after_vout, rec_disp_vout_changed);
        EXPECT_EQ(l.before_layer, rec_disp_notify_filtered);
        EXPECT_EQ(l.after_layer, rec_disp_reset_all);
        EXPECT_EQ((std::vector<W>{l.en2, l.en4, l.en3, l.en5, l.en6, l.en8, l.en7, l.en9, l.filter}),
                  (std::vector<W>{1, 1, 1, 1, 0, 0, 0, 1, 1}));
        const std::vector<mw_call> reset = {{REC_CMD_DISP_RESET, 0, 0}, {REC_CMD_DISP_DEVICE, 0, 0}};
        // The filtered notice: types 1, 4 and 5 never; a value seen already only with a change.
        for (W type : {1, 4, 5}) {
            const d1_event e = event(type, 1, 9);
            rec_disp_notify_filtered(&e);
        }
        EXPECT_TRUE(told().empty());
        d1_event e = event(3, 0, 5);
        rec_disp_notify_filtered(&e);
        EXPECT_EQ(told(), (std::vector<mw_call>{{REC_CMD_DISP_CHANGE, 5, 0}}));
        rec_disp_notify_filtered(&e);
        EXPECT_TRUE(told().empty());
        e.reason = 1;
        rec_disp_notify_filtered(&e);
        EXPECT_EQ(told(), (std::vector<mw_call>{{REC_CMD_DISP_CHANGE, 5, 0}}));
        // The output changed: the pipes reset and re-read the device, once per new value; the
        // other types but 1, 4 and 5 always.
        const d1_event out = event(2, 1, 7);
        rec_disp_vout_changed(&out);
        EXPECT_EQ(told(), reset);
        rec_disp_vout_changed(&out);
        EXPECT_TRUE(told().empty());
        const d1_event other = event(3, 0, 0), quiet = event(4, 1, 1);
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
