// Not a test: run by `make bench`. Virtual seconds per wall second of a 30 fps preview's frame
// events (a VIN and a VDSP message per frame, posted from handler context as the DSP's
// synchronisation interrupt posts them) with the "Image VIN Task", the "Image Algo Task" and the
// "Image Adjust" task serving them beside the same board without them, as a ratio in one run.
// Every frame must reach the 3A stand-in: the VIN task's sends never block or drop.
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "img_fixture.h"
#include "imgalgo/img_dzoom.h"

using namespace imgtest;

namespace {

constexpr UW VIRTUAL_S = 120;
constexpr UW FRAME_MS = 33;

ID target_queue;
UW posted;

void frame_cyc(VP_INT)
{
    mq_ipsnd_msg(target_queue, DSP_SYNC_MSG_VIN_END, 0, 0);
    mq_ipsnd_msg(target_queue, DSP_SYNC_MSG_VCAP, 0, 0);
    posted++;
}

void drain_task()
{
    for (;;) {
        UW id, p1, p2;
        mq_rcv_msg(target_queue, &id, &p1, &p2);
    }
}

double wall_s[2];
UW served_frames;

class ImgBench : public Img {
protected:
    // with: the component and its tasks serve the frames; without: a bare queue reader.
    void preview(bool with)
    {
        run_limit_ms = (VIRTUAL_S + 5) * 1000;
        const auto t0 = std::chrono::steady_clock::now();
        run([this, with] {
            posted = 0;
            if (with) {
                open_gate();
                target_queue = img_vin_queue();
            } else {
                target_queue = mq_cre(128);
                spawn(17, drain_task);
            }
            const T_CCYC cc{TA_HLNG | TA_STA, 0, reinterpret_cast<FP>(frame_cyc), FRAME_MS, 0};
            ASSERT_GT(acre_cyc(&cc), 0);
            dly_tsk(VIRTUAL_S * 1000);
            served_frames = UW(frames_served().size());
        }, with);
        wall_s[with] = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
};

}  // namespace

TEST_F(ImgBench, Without) { preview(false); }

TEST_F(ImgBench, WithTheThreeTasks)
{
    preview(true);
    EXPECT_EQ(served_frames, posted) << "every frame reached 3A: the VIN task never blocked or dropped";
    EXPECT_FALSE(printed("Warning: more than 128 messages!"));
    const double with = VIRTUAL_S / wall_s[1], without = VIRTUAL_S / wall_s[0];
    double load[1] = {0};
    getloadavg(load, 1);
    std::printf("image-algorithm tasks, 30 fps preview over %u virtual s: %.0f virtual s per wall s with the VIN, "
                "algo and adjust tasks, %.0f without (ratio %.2f), load average %.1f\n",
                unsigned(VIRTUAL_S), with, without, with / without, load[0]);
}

namespace {

int zoom_info(img_dzoom_info *i)
{
    i->step_count = 120, i->max_zf = DZ_MAX_ZF;
    return 0;
}
int zoom_factor(UW step, uint64_t *f)
{
    *f = 0x10000ull + uint64_t(step) * 0x8000;
    return 0;
}
constexpr img_dzoom_table zoom_table{zoom_info, zoom_factor};

}  // namespace

// Host time of the digital zoom's per-frame handler during moves through a 120-step table (one
// step a frame, the zoom applied through the sensor-image manager each frame), against a 33 ms
// and an 8.3 ms frame.
TEST_F(ImgBench, ZoomMoveHandlerPerFrame)
{
    double per_frame_us = 0;
    UW frames = 0;
    run([&] {
        ASSERT_EQ(img_dzoom_ops.init(), 0);
        ASSERT_EQ(img_dzoom_ops.command(DZ_CMD_REG_TABLE, UW(uintptr_t(&zoom_table)), 0), 0);
        const auto t0 = std::chrono::steady_clock::now();
        for (int round = 0; round < 200; round++) {
            const img_dzoom_move_req r{UB(round & 1), 0, 5, 119, 0, 0};
            img_dzoom_ops.command(DZ_CMD_MOVE, UW(uintptr_t(&r)), 0);
            for (int i = 0; i < 125; i++, frames++) img_dzoom_ops.command(DZ_CMD_HANDLER, 0, 0);
        }
        per_frame_us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count() / frames;
    }, false);
    EXPECT_LT(per_frame_us, 8333.0);
    std::printf("digital zoom move: %.2f us of host time per frame over %u frames (%.4f %% of a 33 ms frame, %.4f %% of "
                "an 8.3 ms frame)\n",
                per_frame_us, unsigned(frames), per_frame_us / 333.33, per_frame_us / 83.33);
}
