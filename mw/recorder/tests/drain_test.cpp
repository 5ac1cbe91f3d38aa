// The encoder-buffer drain (0xba00103e) against the IAV objects' unsaved-byte counter: the mux
// manager is woken every 8 s of virtual time until the bytes fall to the threshold, and a drain
// that cannot end gives up at its bound.
#include "rec_fixture.h"
#include "zq4/dsp_bits.h"
#include "zq4/dsp_ucode.h"

using namespace rectest;

namespace {

constexpr UW FRAME = 100000;

class RecDrain : public Rec {
protected:
    std::vector<UW> wakeups;   // virtual ms of each wake-up the stand-in mux manager received
    UW frames_per_wakeup = 3;

    // An encode object holding n frames of FRAME bytes, as the DSP writes them.
    static UW encode_object(int n)
    {
        const int id = iavobj_create(0x200000, 16 * BITS_INFO_SIZE);
        EXPECT_GT(id, 0);
        EXPECT_EQ(set_iavobj_mode(VIDEO_ENCODE_ID, UW(id)), 0);
        for (int k = 0; k < n; k++) {
            iav_obj o{};
            EXPECT_EQ(iavobj_get(UW(id), &o), 0);
            UB *p = reinterpret_cast<UB *>(uintptr_t(iav_ring_next(o.desc_wp, o.desc_base, o.desc_limit)));
            dsp_wr32(p + BI_FRAME_NUM, UW(k + 1));
            dsp_wr32(p + BI_PTS, UW(k) * 3003);
            dsp_wr32(p + BI_START_ADDR, dsp_addr(o.bits_base + UW(k) * FRAME));
            dsp_wr32(p + BI_TYPE_SIZE, bi_type_size(PIC_TYPE_P, 0, FRAME));
            dsp_wr32(p + BI_STREAM, 0);
            EXPECT_GE(iavobj_update_buffer_wp(UW(id)), 0);
        }
        return UW(id);
    }

    // The stand-in mux manager: each wake-up consumes frames_per_wakeup frames.
    void mux_manager(UW obj)
    {
        const ID q = mq_cre(16);
        ASSERT_GT(q, 0);
        G_mmgr_queue_id = q;
        spawn(30, [this, q, obj] {
            for (;;) {
                UW id, p1, p2;
                if (mq_rcv_msg(q, &id, &p1, &p2) != 0)
                    return;
                if (id != VIDEO_DATA_READY)
                    continue;
                wakeups.push_back(coretest::now_ms());
                for (UW i = 0; i < frames_per_wakeup; i++)
                    iavobj_remove_frame(obj);
            }
        });
    }
};

TEST_F(RecDrain, WakesTheMuxManagerEvery8SecondsUntilBelowTheThreshold)
{
    UW t0 = 0, drained_at = 0;
    start([&] {
        up();
        const UW obj = encode_object(10);
        ASSERT_EQ(check_unsaved_encoded_data_size(obj), int(10 * FRAME));
        inst().video_obj = INT(obj);
        inst().video_bs_size = 10 * FRAME;   // threshold 10 %: one frame
        mux_manager(obj);
        t0 = coretest::now_ms();
        ASSERT_EQ(app().cmd(RECORDER_NOTIFY_DRAIN, 1), 0);
        while (msgs().count(HMSG_BUFFER_DRAINED) == 0 && coretest::now_ms() - t0 < 60000)
            dly_tsk(1);
        drained_at = coretest::now_ms();
        EXPECT_EQ(check_unsaved_encoded_data_size(obj), int(FRAME));
        EXPECT_TRUE(printed("cleaning IAV buffer.....   8000, unsave=1000000"));
        EXPECT_TRUE(printed("cleaning IAV buffer.....   16000, unsave=700000"));
        EXPECT_TRUE(printed("cleaning IAV buffer.....   24100, unsave=100000"));
        dly_tsk(20000);
        EXPECT_EQ(msgs().count(HMSG_BUFFER_DRAINED), 1u);
        EXPECT_EQ(msgs().count(REC_ERR_DRAIN_TIMEOUT), 0u);
    });
    run_ms(70000);
    EXPECT_EQ(wakeups, (std::vector<UW>{t0 + 8000, t0 + 16000, t0 + 24000}));
    EXPECT_LT(drained_at - t0, 24200u);
}

// A mux manager that consumes nothing (a stuck one, a card gone): the drain keeps its cadence,
// then gives up at its bound (20 times the ring's time at the bit rate, at least 60 s) with an
// error message instead of holding the state-transition task for ever.
TEST_F(RecDrain, ADrainThatCannotEndGivesUpAtItsBound)
{
    UW t0 = 0;
    start([&] {
        up();
        const UW obj = encode_object(10);
        inst().video_obj = INT(obj);
        inst().video_bs_size = 10 * FRAME;
        inst().stream[0]->bit_rate = 1000000;   // the ring holds 8 s: bound 160 s
        frames_per_wakeup = 0;
        mux_manager(obj);
        t0 = coretest::now_ms();
        ASSERT_EQ(app().cmd(RECORDER_NOTIFY_DRAIN, 1), 0);
        while (msgs().count(REC_ERR_DRAIN_TIMEOUT) == 0 && coretest::now_ms() - t0 < 400000)
            dly_tsk(coretest::now_ms() - t0 < 159000 ? 100 : 1);
        EXPECT_TRUE(printed("cleaning IAV buffer: gave up after 160000 ms, unsave=1000000"));
        EXPECT_EQ(msgs().count(HMSG_BUFFER_DRAINED), 0u);
        // The state-transition manager serves again.
        msgs().clear();
        request(STM_PREVIEW);
        EXPECT_EQ(inst().rec_stm_state, STM_PREVIEW);
    });
    run_ms(420000);
    EXPECT_EQ(wakeups.size(), 19u);   // 8 s .. 152 s
}

}  // namespace
