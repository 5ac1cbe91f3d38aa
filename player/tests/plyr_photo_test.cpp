// The photo pipe on the player core: its transitions with their resource-manager calls and state
// messages, the function commands, the decoder buffer sizing and limits, still capture, the
// screennail geometry and the post-processing slots, over display and resource fakes.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "dispmw/d1.h"
#include "dsp/iavobj.h"
#include "dsp/sync.h"
#include "dsp/vdsp.h"
#include "dsp_fixture.h"
#include "log_text.h"
#include "mqueue/mqueue.h"
#include "mwsys/msgmgr.h"
#include "mwsys/registry.h"
#include "mwsys/resource.h"
#include "player/plyr_api.h"
#include "player/plyr_core.h"
#include "player/plyr_photo.h"
#include "plyr_photo_int.h"
#include "testsupport/mw_fakes.h"

using namespace coretest;
using logtext::printed;
using testsupport::display_fake;
using testsupport::resource_fake;

namespace {

// Goes in the parameter of a transition command, unlike PLYR_CODE_WAIT, which is or-ed into the
// command code.
constexpr UW WAIT = 0x80000000u;
constexpr UW PIPE = 0;

// Filled by on_msg with the ids alone and emptied by go and taken_msgs, so a check sees just what
// came since the last take.
std::vector<UW> msgs;
void on_msg(UW id, UW, UW) { msgs.push_back(id); }
mw_msgmgr_listener listener = {1, MSGMGR_GROUP_ANY, MSGMGR_SUB_ANY, on_msg, nullptr};
// The display fake's handler reads this at each query, so a change takes effect at the next one;
// go sets both back to true before a body runs.
bool vout_on[2] = {true, true};

// Commands carry pointers as a UW, so a record handed over must lie at an address that fits in
// one.
UW u(const void *p) { return UW(uintptr_t(p)); }
int cmd(UW code, UW param) { return VQP_player_cmd(code, PIPE, param); }
// With this overload beside the UW one, a plain 0 would be ambiguous between a number and a null
// pointer, so callers write 0u.
int cmd(UW code, const void *rec) { return cmd(code, u(rec)); }

// Must be called from a task, as it sleeps first so that messages still on their way can reach
// on_msg. The swap leaves msgs empty, and the next call returns later messages only.
std::vector<UW> taken_msgs()
{
    dly_tsk(5);
    std::vector<UW> v;
    v.swap(msgs);
    return v;
}

class PlyrPhoto : public Core {
protected:
    // Runs the body with the middleware set up from scratch and one photo pipe created, then
    // drives the run until the body is done. G_plyr_photo is meant to be read inside the body,
    // after the create.
    void go(std::function<void()> body)
    {
        // Static because the lambda given to start captures nothing and could not reach a local;
        // each go replaces the last body.
        static std::function<void()> b;
        b = std::move(body);
        msgs.clear();
        vout_on[0] = vout_on[1] = true;
        start([] {
            dsptest::queues_up();
            // The core's state is global and outlives a test, so both it and the photo pipe's
            // pointer are wiped before the pipe is registered again.
            std::memset(&G_player, 0, sizeof G_player);
            G_plyr_photo = nullptr;
            ASSERT_EQ(mq_mem_init(), 0);
            ASSERT_EQ(mw_msgmgr_init(), 0);
            // The listener goes in before the pipe exists, so that none of the pipe's state
            // messages is missed.
            ASSERT_EQ(mw_msgmgr_add_listener(&listener), 0);
            ASSERT_EQ(iav_init(), 0);
            mw_registry_reset();
            display_fake::get().install();
            display_fake::get().on(D1_CMD_CHECK_VOUT_STATE, [](UW ch, UW) { return ch < 2 && vout_on[ch] ? 1 : 0; });
            resource_fake::get().install();
            int idx = -1;
            ASSERT_EQ(mw_role_register(MW_ROLE_PLAYER, &mw_player_ops, &idx), 0);
            int slot = -1, id = -1;
            // The register command writes the type's slot number, which the create command takes;
            // create in turn writes the pipe's id. The id has to be PIPE, since the cmd helpers
            // address that pipe without looking it up.
            ASSERT_EQ(VQP_player_cmd(PLYR_CMD_REGISTER_TYPE, u(&plyr_photo_pipe_ops), u(&slot)), 0);
            ASSERT_EQ(VQP_player_cmd(PLYR_CMD_CREATE, UW(slot), u(&id)), 0);
            ASSERT_EQ(id, int(PIPE));
            set_dsp_operation_mode(DSP_MODE_DECODE);
            b();
            // An ASSERT that fails in the body returns from the body alone, so the pipe is still
            // released. One that fails in the set-up above leaves this lambda and skips both.
            VQP_player_cmd(PLYR_CMD_RELEASE, PIPE, 0);
        });
        // At most 4000 rounds of 100 ms, 400 s in all, so that a body that never finishes cannot
        // hang the test.
        for (int i = 0; i < 4000 && !body_done(); i++) run_ms(100);
    }
};

// Writes the resource fake's calls as "command:parameter" in hex, the command cut to its low byte,
// and then forgets them. "7:1" is a command ending in 07 with a first parameter of 1.
std::string res_trace()
{
    std::string t;
    for (const auto &c : resource_fake::get().calls) {
        char b[48];
        // The parameter of MW_RESOURCE_SET_PLAYBACK is written as 0 whatever it was, so the
        // expected strings do not depend on it.
        std::snprintf(b, sizeof b, "%x:%x ", c.cmd & 0xff, c.cmd == MW_RESOURCE_SET_PLAYBACK ? 0 : c.p1);
        t += b;
    }
    resource_fake::get().calls.clear();
    // Drops the blank after the last entry; pop_back on an empty string would be undefined.
    if (!t.empty()) t.pop_back();
    return t;
}

}  // namespace

TEST_F(PlyrPhoto, TransitionsCallTheResourceManagerInOrderAndPostTheirStates)
{
    go([] {
        EXPECT_TRUE(printed("Player photo pipeline controller ready"));
        EXPECT_TRUE(printed("Playback photo manager ready"));
        EXPECT_EQ(cmd(PLYR_PHOTO_FUNC_PHOTO_STATE, 0u), PLYR_PS_IDLE);
        EXPECT_EQ(VQP_player_cmd(PLYR_TRANSIT_PLAY_3, PIPE, WAIT), 0);
        EXPECT_EQ(cmd(PLYR_PHOTO_FUNC_PIPE_STATE, 0u), 1);
        EXPECT_EQ(cmd(PLYR_PHOTO_FUNC_PHOTO_STATE, 0u), PLYR_PS_READY);
        // The id b800100b goes to commands 5 and 6 within this one transition, while b800100d goes
        // to 5 here and to 6 only on the way back to idle, as the last trace below shows.
        EXPECT_EQ(res_trace(), "5:b800100d 5:b800100b 7:1 6:b800100b 9:0");
        EXPECT_EQ(display_fake::get().count(D1_CMD_APPLY_VIDEO_WIN), 2u);
        std::vector<UW> want = {0xc0000001u};
        EXPECT_EQ(taken_msgs(), want);
        // Play while in play changes nothing and still posts its state; bit 19 posts nothing.
        EXPECT_EQ(VQP_player_cmd(PLYR_TRANSIT_PLAY_3, PIPE, WAIT), 0);
        EXPECT_EQ(taken_msgs(), want);
        EXPECT_EQ(res_trace(), "");
        EXPECT_EQ(VQP_player_cmd(PLYR_TRANSIT_PLAY_3, PIPE, WAIT | 0x80000u), 0);
        EXPECT_TRUE(taken_msgs().empty());
        // Any other transition code asks for idle (the core then reports it missed its target).
        EXPECT_EQ(VQP_player_cmd(PLYR_TRANSIT_PLAY, PIPE, WAIT), -1);
        EXPECT_EQ(cmd(PLYR_PHOTO_FUNC_PIPE_STATE, 0u), 0);
        EXPECT_EQ(cmd(PLYR_PHOTO_FUNC_PHOTO_STATE, 0u), PLYR_PS_IDLE);
        EXPECT_EQ(res_trace(), "6:b800100d");
        want = {0xc0000000u};
        EXPECT_EQ(taken_msgs(), want);
    });
}

TEST_F(PlyrPhoto, DecoderBufferSizesAndLimits)
{
    go([] {
        plyr_photo_ctrl *p = G_plyr_photo;
        ASSERT_NE(p, nullptr);
        // Defaults: limit 0xfffff0, reserve 0x80000 + 0xc0000 + 1024, rounded down to 8192.
        EXPECT_EQ(plyr_photo_iav_size(0x2000000, p), (0xfffff0u - 0x80000 - 0xc0000 - 1024) & ~8191u);
        // 0x140000 is the two reserves without the 1024, so nothing is left and the size is 0
        // instead of wrapping round. The next case leaves 8191 bytes, one short of a block, which
        // also rounds down to 0.
        EXPECT_EQ(plyr_photo_iav_size(0x140000, p), 0u);
        EXPECT_EQ(plyr_photo_iav_size(0x80000 + 0xc0000 + 1024 + 8191, p), 0u);
        // The minimum is reserved + 0xc0400 with the extra flag, else + 1024; at it the limits fail.
        const UW at_min[3] = {0x80000 + 0xc0400, 0x80000, 1};
        EXPECT_EQ(cmd(PLYR_PHOTO_FUNC_BUF_LIMITS, at_min), -1);
        EXPECT_TRUE(printed("PLYR_PHOTO_FUNC: iav max sz 1311744 is smaller than min sz 1311744 Bytes"));
        // Without the extra flag the minimum is 0x80000 + 1024, so this limit is one byte above it
        // and just passes.
        const UW small[3] = {0x80000 + 1025, 0x80000, 0};
        EXPECT_EQ(cmd(PLYR_PHOTO_FUNC_BUF_LIMITS, small), 0);
        EXPECT_EQ(p->extra_reserve, 0);
        // A big limit is cut to 0xfffff0; an estimate above 0x3ffc000 becomes 0x3ffe000.
        const UW big[3] = {0xffffffffu, 0, 0};
        EXPECT_EQ(cmd(PLYR_PHOTO_FUNC_BUF_LIMITS, big), 0);
        EXPECT_EQ(p->max_bits, 0xfffff0u);
        // Set directly in the field, because the limits command would cut it to 0xfffff0 and the
        // upper bound on the size could not be reached.
        p->max_bits = 0xffffffffu;
        EXPECT_EQ(plyr_photo_iav_size(0x4000000, p), 0x3ffe000u);
        // The last limits leave a reserve of only 1024, so exactly 0x3ffc000 remains, already a
        // multiple of 8192.
        EXPECT_EQ(plyr_photo_iav_size(0x3ffc000 + 1024, p), 0x3ffc000u);
    });
}

TEST_F(PlyrPhoto, ScreennailGeometryFitsThePictureInto160By120)
{
    // The fitted side fills the frame and the other is centred: 1920 x 1080 gives 160 * 1080 /
    // 1920 = 90 lines and y = (120 - 90) / 2 = 15; 3000 x 4000 gives 90 columns and x = (160 - 90)
    // / 2 = 35.
    struct row {
        UW w, h, x, y, fw, fh;
    } rows[] = {
        {4000, 3000, 0, 0, 160, 120}, {640, 480, 0, 0, 160, 120},
        {1920, 1080, 0, 15, 160, 90}, {3000, 4000, 35, 0, 90, 120}, {1000, 1000, 20, 0, 120, 120},
    };
    for (const row &r : rows) {
        plyr_photo_scrnail s;
        plyr_photo_scrnail_geometry(r.w, r.h, &s);
        EXPECT_EQ(s.frame_w, 160u);
        EXPECT_EQ(s.frame_h, 120u);
        EXPECT_EQ(s.x, r.x) << r.w << "x" << r.h;
        EXPECT_EQ(s.y, r.y) << r.w << "x" << r.h;
        EXPECT_EQ(s.w, r.fw) << r.w << "x" << r.h;
        EXPECT_EQ(s.h, r.fh) << r.w << "x" << r.h;
        // 128 in both chroma components is neutral, so the bars beside the picture have no tint.
        EXPECT_EQ(s.fill_u, 128u);
        EXPECT_EQ(s.fill_v, 128u);
        EXPECT_EQ(s.limit, 0u);
    }
}

int pp_calls;
int pp_ok(const plyr_photo_pp_rec *) { return ++pp_calls, 0; }
const plyr_photo_pp_impl pp_rec = {pp_ok, 0xff, 2}, pp_no_fn = {nullptr, 0xff, 2};

// The pipe stays in idle throughout: settings are stored there, while commands that need a decoded
// picture return -1 and leave the state as it was.
TEST_F(PlyrPhoto, FunctionCommandsCheckTheirStatesAndStoreTheirSettings)
{
    go([] {
        plyr_photo_ctrl *p = G_plyr_photo;
        // Post-processing: null refused, five slots, a sixth stores nothing.
        EXPECT_EQ(cmd(PLYR_PHOTO_FUNC_PP_REGISTER, 0u), -1);
        EXPECT_TRUE(printed("mw_postproc_register: impl == NULL."));
        EXPECT_EQ(cmd(PLYR_PHOTO_FUNC_PP_REGISTER, UW(uintptr_t(&pp_no_fn))), -1);   // a record without a callback
        // Registration does not look for duplicates: the same record takes slot after slot and
        // gets each index from 0 up.
        for (int i = 0; i < PLYR_PHOTO_PP_SLOTS; i++) EXPECT_EQ(cmd(PLYR_PHOTO_FUNC_PP_REGISTER, UW(uintptr_t(&pp_rec))), i);
        EXPECT_EQ(cmd(PLYR_PHOTO_FUNC_PP_REGISTER, UW(uintptr_t(&pp_rec))), -1);
        EXPECT_EQ(cmd(PLYR_PHOTO_FUNC_PP_ENABLE, 4u), 0);
        EXPECT_EQ(p->pp_on[4], 1);
        EXPECT_EQ(cmd(PLYR_PHOTO_FUNC_PP_DISABLE, 4u), 0);
        EXPECT_EQ(p->pp_on[4], 0);
        EXPECT_EQ(cmd(PLYR_PHOTO_FUNC_PP_ENABLE, 5u), -1);
        // Still capture needs a decoded picture; leaving needs state 8.
        EXPECT_EQ(cmd(PLYR_PHOTO_FUNC_STILL_ENTER, 0u), -1);
        EXPECT_TRUE(printed("plyr_photo_state_func(): No picture is decoded."));
        EXPECT_EQ(cmd(PLYR_PHOTO_FUNC_STILL_LEAVE, 0u), -1);
        EXPECT_TRUE(printed("plyr_photo_state_func(): Not in PBMGR_PHOTO_STILL_CAPTURE state."));
        EXPECT_EQ(cmd(PLYR_PHOTO_FUNC_PHOTO_STATE, 0u), PLYR_PS_IDLE);
        EXPECT_EQ(cmd(PLYR_PHOTO_FUNC_REDRAW, 0u), -1);
        EXPECT_TRUE(printed("PLYR_PHOTO: player is not is JPEG decode state"));
        // Border, window, switches, scaling.
        EXPECT_EQ(p->border_on, 1);
        EXPECT_EQ(p->border_colour, 15);
        EXPECT_EQ(p->border_third, 11);
        // 0x00020306 holds, from the top byte down, 0, colour 2, third component 3 and width 6;
        // with nothing in the top byte the border is switched off.
        EXPECT_EQ(cmd(PLYR_PHOTO_FUNC_BORDER, 0x00020306u), 0);
        EXPECT_EQ(p->border_on, 0);
        EXPECT_EQ(p->border_colour, 2);
        EXPECT_EQ(p->border_third, 3);
        EXPECT_EQ(p->border_width, 6);
        // The output number sits from bit 28, the width from bit 12 and the height in the low 12
        // bits, so a height of 4096 or more would spill into the width.
        EXPECT_EQ(cmd(PLYR_PHOTO_FUNC_OUT_WIN, (1u << 28) | (960u << 12) | 480u), 0);
        EXPECT_EQ(p->win[1].win_w, 960u);
        EXPECT_EQ(p->win[1].win_h, 480u);
        EXPECT_EQ(cmd(PLYR_PHOTO_FUNC_SWITCHES, 0x31u), 0);
        EXPECT_EQ(p->switch_a, 1);
        EXPECT_EQ(p->switch_b, 2);
        EXPECT_EQ(cmd(PLYR_PHOTO_FUNC_SCALING, 7u), 0);
        EXPECT_EQ(p->scaling, 0);
        // The picture-in-picture buffers are filled with black.
        std::vector<UB> y(64 * 8, 0), c(64 * 4, 0);
        plyr_photo_yuv buf = {u(y.data()), u(c.data()), 64, 64, 8};
        const UW pb[2] = {1, u(&buf)};
        // The first word picks the buffer, 0 or 1, and 2 is refused below. The planes start at 0,
        // so counting 16 in luma and 128 in chroma over their full size shows that every byte was
        // written.
        EXPECT_EQ(cmd(PLYR_PHOTO_FUNC_PIP_BUF, pb), 0);
        EXPECT_EQ(std::count(y.begin(), y.end(), 16), 64 * 8);
        EXPECT_EQ(std::count(c.begin(), c.end(), 128), 64 * 4);
        const UW bad[2] = {2, u(&buf)};
        EXPECT_EQ(cmd(PLYR_PHOTO_FUNC_PIP_BUF, bad), -1);
        EXPECT_EQ(cmd(PLYR_PHOTO_FUNC_PIP, 1u), 0);
        EXPECT_EQ(p->pip, 1);
        // Output changes: the flag is set by the before-change commands and cleared after.
        EXPECT_EQ(cmd(PLYR_PHOTO_FUNC_CHANGE_INVALID, 0u), 0);
        EXPECT_EQ(p->vout_changed, 1);
        EXPECT_EQ(cmd(PLYR_PHOTO_FUNC_VOUT_CHANGED, 0u), 0);
        EXPECT_TRUE(printed("[PLYR_PHOTO_FUNC]: MW_PLYR_VOUT_PRE_CHANGE_CHANGED"));
        EXPECT_EQ(p->vout_changed, 0);
        EXPECT_EQ(cmd(PLYR_PHOTO_FUNC_WAIT_VOUT_RESET, 0u), 0);
        for (UW nop : {PLYR_PHOTO_FUNC_NOP_24, PLYR_PHOTO_FUNC_NOP_25, PLYR_PHOTO_FUNC_NOP_27, PLYR_PHOTO_FUNC_NOP_28})
            EXPECT_EQ(cmd(nop, 0u), 0);
    });
}

TEST_F(PlyrPhoto, StillCaptureHandsTheDecoderBufferOverAndTakesItBack)
{
    go([] {
        plyr_photo_ctrl *p = G_plyr_photo;
        ASSERT_EQ(VQP_player_cmd(PLYR_TRANSIT_PLAY_3, PIPE, WAIT), 0);
        // A shown picture frozen on the outputs, as a decode leaves it.
        p->iav_obj = iavobj_create(0x100000, 1024);
        ASSERT_GT(p->iav_obj, 0);
        plyr_photo_set_state(p, PLYR_PS_DECODED);
        EXPECT_EQ(cmd(PLYR_PHOTO_FUNC_STILL_ENTER, 0u), -1);
        EXPECT_TRUE(printed("plyr_photo_state_func(): Not in freeze mode 2."));
        p->freeze = 2;
        // Entering gives the decoder buffer up, which leaves iav_obj at -1; leaving has to obtain
        // one again before the state returns to decoded.
        EXPECT_EQ(cmd(PLYR_PHOTO_FUNC_STILL_ENTER, 0u), 0);
        EXPECT_EQ(cmd(PLYR_PHOTO_FUNC_PHOTO_STATE, 0u), PLYR_PS_STILL_CAPTURE);
        EXPECT_EQ(p->iav_obj, -1);
        // With no room for the buffer the leave gives up after 300 tries of 10 ms.
        const UW saved = p->max_bits;
        // 4096 is far below the reserve that comes off the limit, so no buffer can be had until
        // the saved value is put back.
        p->max_bits = 4096;
        const uint32_t t0 = now_ms();
        EXPECT_EQ(cmd(PLYR_PHOTO_FUNC_STILL_LEAVE, 0u), -1);
        EXPECT_GE(now_ms() - t0, 3000u);
        EXPECT_TRUE(printed("Cannot wait other module release iav buffer"));
        // A leave that gave up keeps the still capture state, so it can simply be sent again, as
        // happens once the limit is restored.
        EXPECT_EQ(cmd(PLYR_PHOTO_FUNC_PHOTO_STATE, 0u), PLYR_PS_STILL_CAPTURE);
        p->max_bits = saved;
        EXPECT_EQ(cmd(PLYR_PHOTO_FUNC_STILL_LEAVE, 0u), 0);
        EXPECT_GT(p->iav_obj, 0);
        EXPECT_EQ(cmd(PLYR_PHOTO_FUNC_PHOTO_STATE, 0u), PLYR_PS_DECODED);
        // Stop gives the buffer back and returns to ready.
        EXPECT_EQ(VQP_player_cmd(PLYR_PHOTO_STOP | PLYR_CODE_WAIT, PIPE, 0), 0);
        EXPECT_EQ(cmd(PLYR_PHOTO_FUNC_PHOTO_STATE, 0u), PLYR_PS_READY);
        EXPECT_EQ(p->iav_obj, -1);
        ASSERT_EQ(VQP_player_cmd(PLYR_TRANSIT_IDLE, PIPE, WAIT), 0);
    });
}

TEST_F(PlyrPhoto, AZoomOutsideTheDecodedStateIsDroppedAfter100Ms)
{
    go([] {
        ASSERT_EQ(VQP_player_cmd(PLYR_TRANSIT_PLAY_3, PIPE, WAIT), 0);
        // Throws away the message of the transition to play, so that the empty check below speaks
        // for the zoom alone.
        taken_msgs();
        const uint32_t t0 = now_ms();
        // The command returns 0 although the zoom is dropped; the drop shows in the wait, the
        // absent message and the unchanged state.
        EXPECT_EQ(VQP_player_cmd(PLYR_PHOTO_ZOOM | PLYR_CODE_WAIT, PIPE, 0), 0);
        EXPECT_GE(now_ms() - t0, 100u);
        EXPECT_TRUE(taken_msgs().empty());
        EXPECT_EQ(cmd(PLYR_PHOTO_FUNC_PHOTO_STATE, 0u), PLYR_PS_READY);
        ASSERT_EQ(VQP_player_cmd(PLYR_TRANSIT_IDLE, PIPE, WAIT), 0);
    });
}

TEST(PlyrPhotoDraw, PanFollowsTheRotationTable)
{
    // The start is (100, 200) and the move (10, 5), unequal so that swapped axes show. Rotation 1
    // adds dy to x and takes dx from y, giving (105, 190); 2 does the reverse, 3 negates both and
    // 4 negates dx only.
    const struct {
        UW rot;
        W cx, cy;
    } rows[] = {{0, 110, 205}, {1, 105, 190}, {2, 95, 210}, {3, 90, 195}, {4, 90, 205}};
    for (const auto &r : rows) {
        W cx = 100, cy = 200;
        plyr_photo_pan(r.rot, 10, 5, &cx, &cy);
        EXPECT_EQ(cx, r.cx) << "rotation " << r.rot;
        EXPECT_EQ(cy, r.cy) << "rotation " << r.rot;
    }
}

TEST(PlyrPhotoDraw, CrossEffectFramesNeverZeroAndLongDurationsDoNotOverflow)
{
    // Both results round down but never below 1: 1000 ms at 59.94 Hz gives 59 frames and 256 / 59
    // a step of 4. Ten steps over 1798 frames would divide to 0, and a step of 0 would never end
    // the fade, so it becomes 1.
    const struct {
        UW steps, ms, code, frames, step;
    } rows[] = {
        {256, 1000, 1, 59, 4},        // 29.97 Hz fields
        {256, 1000, 0, 29, 8},
        {256, 1000, 60, 60, 4},
        {256, 5, 1, 1, 256},          // shorter than a frame: one frame, not a division by zero
        {10, 30000, 1, 1798, 1},      // 30 s: past the 32-bit product
        {256, 0, 1, 1, 256},
    };
    for (const auto &r : rows) {
        UW frames = 0, step = 0;
        plyr_photo_cross_frames(r.steps, r.ms, r.code, &frames, &step);
        EXPECT_EQ(frames, r.frames) << r.ms << " ms, code " << r.code;
        EXPECT_EQ(step, r.step) << r.ms << " ms, code " << r.code;
    }
}

TEST(PlyrPhotoDraw, BorderAndGridOutlinesLandOnBothPlanes)
{
    // A width of 0 asks for one derived from the picture's width, and 1 comes out as 2. Even
    // widths suit the chroma plane, where one U, V pair covers 2 x 2 luma pixels.
    EXPECT_EQ(plyr_photo_border_width(0, 4000), 14u);
    EXPECT_EQ(plyr_photo_border_width(0, 640), 2u);
    EXPECT_EQ(plyr_photo_border_width(1, 4000), 2u);
    EXPECT_EQ(plyr_photo_border_width(6, 4000), 6u);
    constexpr UW W_ = 32, H_ = 16;
    std::vector<UB> y(W_ * H_, 200), c(W_ * H_ / 2, 50);
    plyr_photo_yuv pic = {UW(uintptr_t(y.data())), UW(uintptr_t(c.data())), W_, W_, H_};
    // A 3-wide outline is drawn 2 wide; chroma alternates U, V by column (V on odd columns).
    plyr_photo_draw_rect(&pic, 3, 2, 10, 8, 3, 1, 2, 3);
    // The outline spans columns 3 to 12 and rows 2 to 9. Drawn 2 wide, its left edge takes columns
    // 3 and 4 and leaves 5, and its bottom edge ends at row 9.
    EXPECT_EQ(y[2 * W_ + 3], 1);
    EXPECT_EQ(y[3 * W_ + 12], 1);
    EXPECT_EQ(y[4 * W_ + 5], 200);     // inside, left alone
    EXPECT_EQ(y[4 * W_ + 4], 1);
    EXPECT_EQ(y[4 * W_ + 6], 200);
    EXPECT_EQ(y[9 * W_ + 8], 1);       // bottom edge
    EXPECT_EQ(y[10 * W_ + 8], 200);
    // Chroma row 1 belongs to luma rows 2 and 3, the outline's top edge.
    EXPECT_EQ(c[1 * W_ + 3], 3);       // odd column: V
    EXPECT_EQ(c[1 * W_ + 4], 2);       // even column: U
    // An outline partly outside the picture is clipped.
    plyr_photo_draw_rect(&pic, -4, -4, 100, 100, 2, 9, 9, 9);
    // The edges lie at -4 and -3 and at 94 and 95, all outside 32 x 16, so nothing is painted.
    // Pulling the rectangle in to the picture's bounds would have painted this last row.
    EXPECT_EQ(y[(H_ - 1) * W_ + 10], 200);
    // Grid frames around the cells whose byte is above the current index.
    std::fill(y.begin(), y.end(), 200);
    std::fill(c.begin(), c.end(), 50);
    static plyr_photo_ctrl p;
    const UB cells[4] = {1, 0, 0, 2};
    // Each cell is 16 x 8 pixels. With the index at 0, the bytes 1 and 2 are above it and get a
    // frame, while the two zeros do not.
    p.grid_rows = 2, p.grid_cols = 2, p.grid_cells = cells, p.grid_index = 0;
    plyr_photo_draw_grid(&pic, &p);
    EXPECT_EQ(y[0], 16);                    // cell (0, 0)
    EXPECT_EQ(y[W_ / 2 + 1], 200);          // cell (0, 1): not drawn
    EXPECT_EQ(y[(H_ - 1) * W_ + W_ - 1], 16);   // cell (1, 1)
    EXPECT_EQ(c[0], 128);
    EXPECT_EQ(c[1], 128);
}
