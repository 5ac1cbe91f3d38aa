// The playback snapshot's recorder control on a fresh kernel: the playback-photo recorder's pipe
// with the recorder's capture services faked (they record the request), the Message Manager's
// posts recorded. A start from idle makes a picture object from the bit-stream pool and hands
// the request over; a start while capturing fails and still posts; the DSP's capture end and a
// stop bring the pipe back.
#include <cstring>
#include <string>
#include <vector>

#include "core/heap.h"
#include "core/os.h"
#include "dsp/dsp.h"
#include "dsp/iavobj.h"
#include "log_text.h"
#include "mqueue/mqueue.h"
#include "mwsys/msgmgr.h"
#include "player/plyr_core.h"
#include "player/plyr_snapshot.h"
#include "recorder/mmgr.h"
#include "recorder/plyrphoto_recorder.h"
#include "recorder/rec_codes.h"
#include "recorder/recorder.h"
#include "testsupport/mw_fakes.h"
#include "dsp_fixture.h"

using namespace coretest;
using logtext::printed;
using testsupport::msg_recorder;

namespace {

struct calls {
    std::vector<plyrphoto_cap_request> mux;
    std::vector<UW> setup_kinds;
    int resets = 0;
    int setup_answer = 0;
} C;

int fake_mux(const plyrphoto_cap_request *rq)
{
    C.mux.push_back(*rq);
    return 0;
}
int fake_reset()
{
    C.resets++;
    return 0;
}
int fake_setup(UW kind, const plyrphoto_cap_request *)
{
    C.setup_kinds.push_back(kind);
    return C.setup_answer;
}
const plyrphoto_capture_services fakes = {fake_mux, fake_reset, fake_setup};

plyrphoto_pipe_cfg cfg;

std::vector<UW> states_posted(size_t from)
{
    std::vector<UW> v;
    const std::vector<UW> ids = msg_recorder::get().ids();
    for (size_t i = from; i < ids.size(); i++)
        if (ids[i] - HMSG_NEW_MW_STATE_BASE <= PBSNAP_STATE_CAPTURE) v.push_back(ids[i]);   // the states 0-5
    return v;
}
size_t seen() { return msg_recorder::get().ids().size(); }

class Snapshot : public Core {
protected:
    void go(std::function<void()> body)
    {
        static std::function<void()> b;
        b = std::move(body);
        C = calls{};
        start([] {
            ASSERT_EQ(mq_mem_init(), 0);
            ASSERT_EQ(mw_msgmgr_init(), 0);
            ASSERT_GE(msg_recorder::get().install(), 0);
            ASSERT_EQ(iav_init(), 0);
            plyrphoto_recorder_reset();
            ASSERT_EQ(mw_mmgr_set_mode(1), 0);
            ASSERT_EQ(mmgr_task_create(), 0);
            INT id = -1;
            ASSERT_EQ(mw_recorder_register(&plyrphoto_recorder_impl_ops, &id), 0);
            ASSERT_EQ(plyrphoto_recorder_impl_ops.create(UW(id)), 0);
            G_recorder.stm_wait_timeout = 200;
            recorder_mmgr_set_flags(1, plyrphoto_pipe_of(0));
            ASSERT_EQ(mw_player_init(), 0);   // registers the flow control
            plyrphoto_capture_services_register(&fakes);
            cfg = plyrphoto_pipe_cfg{};
            cfg.iav = -1;
            cfg.pic_w = 1280, cfg.pic_h = 720, cfg.rotation = 1;
            cfg.max_bits = 0x7fffffffu;
            cfg.quality = -1;
            cfg.cap_words[0] = 7;
            plyrphoto_instance &in = *plyrphoto_inst(0);
            in.cfg = &cfg;
            memcpy(in.target, "THM", 4);
            b();
            plyrphoto_capture_services_register(nullptr);
        });
        for (int i = 0; i < 400 && !body_done(); i++) run_ms(100);
    }
};

}  // namespace

// Through the recorder's state message: the start makes the picture object (the largest free
// block of the bit-stream pool, in 4096-byte steps), hands over the request (rotation swaps the
// size, an unset thumbnail is 320 x 240 with size flag 9, capture kind 3) and posts state 5; a
// second start fails and still posts 5; the DSP's capture end posts its notice quietly; the stop
// gives the object back and leaves the pipe idle for the next start.
TEST_F(Snapshot, AStartCapturesASecondIsRefusedAndTheStopEndsIt)
{
    go([] {
        plyrphoto_instance &in = *plyrphoto_inst(0);
        T_RMPL r{};
        ASSERT_EQ(ref_mpl(mpl_get_id(MPL_IDX_BITS_FIFO), &r), E_OK);
        size_t m0 = seen();
        EXPECT_EQ(plyrphoto_recorder_impl_ops.state_message(SMSG_CONFIG, PBSNAP_STATE_CAPTURE, 0), 0);
        dly_tsk(10);
        EXPECT_EQ(in.state, PBSNAP_STATE_CAPTURE);
        ASSERT_GT(cfg.iav, 0);
        iav_obj o{};
        ASSERT_EQ(iavobj_get(UW(cfg.iav), &o), 0);
        EXPECT_EQ(o.bits_limit + 1 - o.bits_base, UW(r.fblksz) & ~4095u);
        EXPECT_EQ(states_posted(m0), std::vector<UW>{HMSG_NEW_MW_STATE_BASE + 5});
        ASSERT_EQ(C.mux.size(), 1u);
        const plyrphoto_cap_request &q = C.mux[0];
        EXPECT_EQ(q.iav, UW(cfg.iav));
        EXPECT_EQ(q.pic_w, 720);
        EXPECT_EQ(q.pic_h, 1280);
        EXPECT_EQ(q.thumb_w, 320);
        EXPECT_EQ(q.thumb_h, 240);
        EXPECT_EQ(q.size_flag, 9u);
        EXPECT_EQ(q.kind, 3u);
        EXPECT_EQ(q.cap_words[0], 7u);
        EXPECT_STREQ(q.target, "THM");
        EXPECT_EQ(C.resets, 1);
        EXPECT_EQ(C.setup_kinds, std::vector<UW>{in.kind});

        m0 = seen();
        EXPECT_EQ(plyrphoto_recorder_impl_ops.state_message(SMSG_CONFIG, PBSNAP_STATE_CAPTURE, 0), -1);
        EXPECT_EQ(plyrphotorec_transit(PBSNAP_STATE_CAPTURE, PBSNAP_FLAG_QUIET, 0), -1);
        dly_tsk(10);
        EXPECT_EQ(states_posted(m0), std::vector<UW>{HMSG_NEW_MW_STATE_BASE + 5});
        EXPECT_EQ(C.mux.size(), 1u);

        m0 = seen();
        ASSERT_EQ(plyrphoto_recorder_impl_ops.wait_event(0, 0x2000, 0), -1);   // not yet released
        plyrphoto_recorder_impl_ops.state_message(UNSAVED_OVER_THRESHOLD_C, 0, 0);
        EXPECT_EQ(plyrphoto_recorder_impl_ops.wait_event(0, 0x2000, 0), 0);    // released by the quiet transit
        dly_tsk(10);
        EXPECT_EQ(msg_recorder::get().count(HMSG_UNSAVED_OVER), 1u);
        EXPECT_EQ(states_posted(m0), std::vector<UW>{});

        const INT obj = cfg.iav;
        EXPECT_EQ(plyrphoto_recorder_impl_ops.state_message(RECORDER_NOTIFY_PHOTO_REACH_NUMBER, 0, 0), 0);
        EXPECT_EQ(in.state, 0);
        EXPECT_EQ(cfg.iav, -1);
        EXPECT_EQ(iavobj_get(UW(obj), &o), -1);
        EXPECT_EQ(plyrphotorec_handler(0xba00ffffu, 0, 0), -1);
        EXPECT_EQ(plyrphotorec_handler(SMSG_CONFIG, PBSNAP_STATE_CAPTURE, 3), -1);   // no such pipe

        // A quality word of 0 on "THM" captures kind 2; a configured thumbnail keeps its size.
        cfg.quality = 0, cfg.thumb_w = 160, cfg.thumb_h = 120, cfg.rotation = 0;
        EXPECT_EQ(plyrphotorec_transit(PBSNAP_STATE_CAPTURE, PBSNAP_FLAG_QUIET, 0), 0);
        ASSERT_EQ(C.mux.size(), 2u);
        EXPECT_EQ(C.mux[1].kind, 2u);
        EXPECT_EQ(C.mux[1].pic_w, 1280);
        EXPECT_EQ(C.mux[1].thumb_w, 160);
        EXPECT_EQ(C.mux[1].size_flag, 0u);
    });
}

// A capture set-up that fails, a pipe without a configuration and a target other than 5 leave
// the pipe idle with no picture object; so does the recorder's own mux set-up with no still
// stream to make.
TEST_F(Snapshot, FailedStartsLeaveThePipeIdleWithoutAPictureObject)
{
    go([] {
        plyrphoto_instance &in = *plyrphoto_inst(0);
        C.setup_answer = -1;
        const size_t m0 = seen();
        EXPECT_EQ(plyrphotorec_transit(PBSNAP_STATE_CAPTURE, 0, 0), -1);
        dly_tsk(10);
        EXPECT_EQ(in.state, 0);
        EXPECT_EQ(cfg.iav, -1);
        EXPECT_EQ(states_posted(m0), std::vector<UW>{HMSG_NEW_MW_STATE_BASE + 0});
        EXPECT_EQ(plyrphotorec_transit(3, PBSNAP_FLAG_QUIET, 0), -1);
        EXPECT_EQ(C.mux.size(), 1u);

        plyrphoto_capture_services_register(nullptr);
        EXPECT_EQ(plyrphotorec_transit(PBSNAP_STATE_CAPTURE, PBSNAP_FLAG_QUIET, 0), -1);
        EXPECT_TRUE(printed("plyrphotorec_mux_setup: no still stream for pipe 0"));
        EXPECT_EQ(cfg.iav, -1);

        in.cfg = nullptr;
        EXPECT_EQ(plyrphotorec_transit(PBSNAP_STATE_CAPTURE, PBSNAP_FLAG_QUIET, 0), -1);
        EXPECT_TRUE(printed("plyrphotorec_transit: pipe 0 has no capture configuration"));
        EXPECT_EQ(in.state, 0);
    });
}

// A pipe nobody configured captures with its own defaults: the decoded picture's own size, the
// 960 x 720 screennail, the 320 x 240 thumbnail, the largest free block of the bit-stream pool, no quality
// word; the still track's tag set by the format command names the target ("THM": kind 3 as long
// as no quality word is given).
TEST_F(Snapshot, AnUnconfiguredPipeCapturesWithItsDefaultsAndTheTracksTag)
{
    go([] {
        plyrphoto_instance &in = *plyrphoto_inst(0);
        in.cfg = &in.own_cfg;
        memset(in.target, 0, sizeof in.target);
        const UW thm[5] = {PLYRPHOTO_TRACK_STILL, 2, 0, 0x004d4854u, 0};   // "THM"
        ASSERT_EQ(mw_plyrphoto_cmd(REC_CMD_SET_FILE_FORMAT, 0, UW(reinterpret_cast<uintptr_t>(thm))), 0);
        EXPECT_STREQ(in.target, "THM");
        T_RMPL r{};
        ASSERT_EQ(ref_mpl(mpl_get_id(MPL_IDX_BITS_FIFO), &r), E_OK);
        EXPECT_EQ(plyrphotorec_transit(PBSNAP_STATE_CAPTURE, PBSNAP_FLAG_QUIET, 0), 0);
        ASSERT_EQ(C.mux.size(), 1u);
        const plyrphoto_cap_request &q = C.mux[0];
        EXPECT_EQ(q.pic_w, 0);
        EXPECT_EQ(q.pic_h, 0);
        EXPECT_EQ(q.size_a, 960);
        EXPECT_EQ(q.size_b, 720);
        EXPECT_EQ(q.thumb_w, 320);
        EXPECT_EQ(q.thumb_h, 240);
        EXPECT_EQ(q.size_flag, 9u);
        EXPECT_EQ(q.kind, 3u);
        EXPECT_EQ(q.max_bits, PLYRPHOTO_MAX_BITS_DEFAULT);
        EXPECT_STREQ(q.target, "THM");
        iav_obj o{};
        ASSERT_EQ(iavobj_get(UW(in.own_cfg.iav), &o), 0);
        EXPECT_EQ(o.bits_limit + 1 - o.bits_base, UW(r.fblksz) & ~4095u);
    });
}
