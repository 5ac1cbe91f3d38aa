// The thumbnail pipe on the player core: its transitions, the decoder-buffer limits, the slot
// table with its pools, the motion ring and the display step that composes queued pages from the
// slot buffers (the DSP's command area is the trace of what reached the decoder), over a display
// fake that answers the outputs' state and windows.
#include <cstdio>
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
#include "shell_capture.h"
#include "player/plyr_api.h"
#include "player/plyr_core.h"
#include "player/plyr_test_cmd.h"
#include "player/plyr_thumb.h"
#include "player/plyr_thumb_int.h"
#include "testsupport/mw_fakes.h"
#include "zq4/dsp_cmd_fields.h"

using namespace coretest;
using logtext::printed;
using testsupport::display_fake;

namespace {

constexpr UW WAIT = 0x80000000u;
constexpr UW PIPE = 0;

std::vector<UW> msgs;
void on_msg(UW id, UW, UW) { msgs.push_back(id); }
mw_msgmgr_listener listener = {1, MSGMGR_GROUP_ANY, MSGMGR_SUB_ANY, on_msg, nullptr};

// The outputs as the display fake answers them.
struct outputs {
    bool on[2] = {false, true};
    UH w[2] = {960, 960}, h[2] = {480, 480};
    float pixel_ar[2] = {0.0f, 0.0f};
} vouts;

UW u(const void *p) { return UW(uintptr_t(p)); }
int cmd(UW code, UW param) { return VQP_player_cmd(code, PIPE, param); }
int cmd(UW code, const void *rec) { return cmd(code, u(rec)); }

size_t count_of(UW id)
{
    dly_tsk(5);
    size_t n = 0;
    for (UW m : msgs) n += m == id;
    return n;
}

// The MULTI_SCENE_DISPLAY commands posted since the last call, each as its scenes
// "type:index@x,y,w,h" (main output).
namespace MSD = dsp_wire::multi_scene_display;
template <dsp_wire::field_name N>
constexpr const dsp_field &F = dsp_wire::field<MSD::fields, N>;

std::vector<std::string> displays()
{
    std::vector<std::string> v;
    for (UW i = 0; i < dsptest::area_num(); i++) {
        const UB *c = dsptest::area_cmd(i);
        if (dsptest::area_word(i) != MSD::code) continue;
        std::string t;
        const UW n = dsp_field_get(c, F<"scene_num">);
        for (UW s = 0; s < n; s++) {
            const UB *r = c + 28 * s;
            char b[64];
            std::snprintf(b, sizeof b, "%u:%u@%d,%d,%u,%u ", dsp_field_get(r, F<"scene[0].thumbnail_type">),
                          dsp_field_get(r, F<"scene[0].thumbnail_id">), int16_t(dsp_field_get(r, F<"scene[0].main_output_offset_x">)),
                          int16_t(dsp_field_get(r, F<"scene[0].main_output_offset_y">)), dsp_field_get(r, F<"scene[0].main_output_width">),
                          dsp_field_get(r, F<"scene[0].main_output_height">));
            t += b;
        }
        if (!t.empty()) t.pop_back();
        v.push_back(t);
    }
    dsp_wr32(dsptest::mem().area + DSP_CMD_AREA_NUM_CMDS, 0);
    return v;
}

// A motion page of n entries over type-0 slots 0.., one key frame each at (x, y, 1000, 1000).
struct page {
    plyr_thumb_page_hdr hdr = {};
    plyr_thumb_entry e[PLYR_THM_PAGE_ENTRIES] = {};
    explicit page(int n, UB type = 2, UB keys = 1)
    {
        hdr.type = type;
        hdr.entries = UB(n);
        hdr.keys = keys;
        hdr.entries_addr = u(e);
        for (int i = 0; i < n; i++) {
            e[i].slot_id = UW(i);
            for (int k = 0; k < PLYR_THM_KEYS; k++) {
                W *w = e[i].key[k].win[1];
                w[0] = 1000 * i, w[1] = 1000 * k, w[2] = 1000, w[3] = 1000;
                std::memcpy(e[i].key[k].win[0], w, sizeof e[i].key[k].win[0]);
            }
        }
    }
};

// Marks slots 0..n-1 of type 0 decoded with a square picture.
void mark_decoded(int n)
{
    for (int i = 0; i < n; i++) {
        const UW rec[6] = {0, UW(i), 0, 0, 1, 1000};
        ASSERT_EQ(cmd(PLYR_THM_MARK_SLOT, rec), i);
    }
}

class PlyrThumb : public Core {
protected:
    void go(std::function<void()> body)
    {
        static std::function<void()> b;
        b = std::move(body);
        msgs.clear();
        vouts = outputs{};
        start([] {
            dsptest::queues_up();
            std::memset(&G_player, 0, sizeof G_player);
            G_plyr_thumb = nullptr;   // a pipe a failed scenario left behind
            ASSERT_EQ(mq_mem_init(), 0);
            ASSERT_EQ(mw_msgmgr_init(), 0);
            ASSERT_EQ(mw_msgmgr_add_listener(&listener), 0);
            ASSERT_EQ(iav_init(), 0);
            mw_registry_reset();
            display_fake::get().install();
            display_fake::get().on(D1_CMD_CHECK_VOUT_STATE, [](UW ch, UW) { return ch < 2 && vouts.on[ch] ? 1 : 0; });
            display_fake::get().on(D1_CMD_CHAN_INFO, [](UW ch, UW rec) {
                auto *c = reinterpret_cast<d1_chan *>(uintptr_t(rec));
                std::memset(c, 0, sizeof *c);
                c->vout_w = vouts.w[ch & 1], c->vout_h = vouts.h[ch & 1];
                c->pixel_ar = vouts.pixel_ar[ch & 1];
                return 0;
            });
            int idx = -1;
            ASSERT_EQ(mw_role_register(MW_ROLE_PLAYER, &mw_player_ops, &idx), 0);
            int slot = -1, id = -1;
            ASSERT_EQ(VQP_player_cmd(PLYR_CMD_REGISTER_TYPE, u(&plyr_thumb_pipe_ops), u(&slot)), 0);
            ASSERT_EQ(VQP_player_cmd(PLYR_CMD_CREATE, UW(slot), u(&id)), 0);
            ASSERT_EQ(id, int(PIPE));
            set_dsp_operation_mode(DSP_MODE_DECODE);
            b();
            VQP_player_cmd(PLYR_CMD_RELEASE, PIPE, 0);
        });
        for (int i = 0; i < 4000 && !body_done(); i++) run_ms(100);
    }
};

plyr_thumb_add_req add_req(UB type, UW id, const char *name)
{
    plyr_thumb_add_req r = {};
    r.type = type;
    r.id = id;
    std::snprintf(r.name, sizeof r.name, "%s", name);
    r.param.ratio = 1000;
    return r;
}

}  // namespace

TEST_F(PlyrThumb, ThePipeInitsItsDefaultsAndTakesItsParameters)
{
    go([] {
        EXPECT_TRUE(printed("Player thumb pipeline controller ready"));
        EXPECT_TRUE(printed("Playback thumb manager ready"));
        EXPECT_EQ(cmd(PLYR_THM_DECODE_STATE, 0u), 0);
        EXPECT_EQ(cmd(PLYR_THM_PIPE_STATE, 0u), PLYR_THM_PS_NONE);
        UW rec[3] = {PIPE, 0, 0};
        EXPECT_EQ(mw_player_ops.get(PLYR_THM_PARAM_DECODE_MODE, u(rec), 0), 1);
        rec[2] = 0;
        EXPECT_EQ(mw_player_ops.set(PLYR_THM_PARAM_MOTION_MODE, u(rec), 0), 0);
        EXPECT_TRUE(printed("PLYR_PARAM_SET_THM_MOTION_MODE 1 set to 0"));
        EXPECT_EQ(mw_player_ops.set(0xc0002107u, u(rec), 0), -1);
        // A command the pipe does not know is refused, not answered with success.
        EXPECT_EQ(cmd(0xc00012ffu, 0u), -1);
    });
}

TEST_F(PlyrThumb, TheDecoderBufferLimitsKeepRoomForTheReserves)
{
    go([] {
        const plyr_thumb_buf_limits ok = {0x800000, 1, 1, 0x80000};
        EXPECT_EQ(cmd(PLYR_THM_DEC_BUF_LIMITS, &ok), 0);
        const plyr_thumb_buf_limits small = {0x200000, 1, 1, 0x80000};
        EXPECT_EQ(cmd(PLYR_THM_DEC_BUF_LIMITS, &small), -1);
        EXPECT_TRUE(printed("PLYR_THUMB_FUNC: iav max sz 2097152 is smaller than min sz 2098176 Bytes"));
    });
}

TEST_F(PlyrThumb, TheSlotTableHandsOutSlotsByTypeAndRefusesIdsOutsideTheirType)
{
    go([] {
        // Defaults: 82 small slots, no large ones, and the last slot.
        plyr_thumb_add_req any = add_req(0, 255, "A:\\DCIM\\100MEDIA\\FILE0001.MOV");
        EXPECT_EQ(cmd(PLYR_THM_ADD_SLOT, &any), 0);
        EXPECT_EQ(cmd(PLYR_THM_ADD_SLOT, &any), 1);
        plyr_thumb_add_req five = add_req(0, 5, "A:\\DCIM\\100MEDIA\\FILE0005.JPG");
        EXPECT_EQ(cmd(PLYR_THM_ADD_SLOT, &five), 5);
        plyr_thumb_add_req past = add_req(0, 82, "x");
        EXPECT_EQ(cmd(PLYR_THM_ADD_SLOT, &past), -1);
        EXPECT_TRUE(printed("plyr_thumb_add_file_ext: id 82>=82 invalid for type 0 buffer"));
        plyr_thumb_add_req large = add_req(1, 0, "x");
        EXPECT_EQ(cmd(PLYR_THM_ADD_SLOT, &large), -1);
        EXPECT_TRUE(printed("plyr_thumb_add_file_ext: id 0>=0 invalid for type 1 buffer"));
        plyr_thumb_add_req large_any = add_req(1, 255, "x");
        EXPECT_EQ(cmd(PLYR_THM_ADD_SLOT, &large_any), -1);
        EXPECT_TRUE(printed("plyr_thumb_add_file_ext failed"));
        plyr_thumb_add_req last = add_req(2, 0, "x");
        EXPECT_EQ(cmd(PLYR_THM_ADD_SLOT, &last), 0);
        // Marking and copying slots: indexes within the type, checked.
        const UW mark_bad[6] = {1, 0, 0, 0, 0, 1000};
        EXPECT_EQ(cmd(PLYR_THM_MARK_SLOT, mark_bad), -1);
        const UW copy[4] = {0, 7, 0, 5};
        EXPECT_EQ(cmd(PLYR_THM_COPY_SLOT, copy), 7);
        const UW copy_bad[4] = {0, 82, 0, 5};
        EXPECT_EQ(cmd(PLYR_THM_COPY_SLOT, copy_bad), -1);
        const UW ratio_bad[2] = {82, 1333};
        EXPECT_EQ(cmd(PLYR_THM_SLOT_RATIO, ratio_bad), -1);
        const UW ratio[2] = {5, 1333};
        EXPECT_EQ(cmd(PLYR_THM_SLOT_RATIO, ratio), 0);
        // All slots in use: the free-slot search of type 0 fails.
        for (int i = 0; i < 82; i++) {
            plyr_thumb_add_req r = add_req(0, UW(i), "y");
            ASSERT_EQ(cmd(PLYR_THM_ADD_SLOT, &r), i);
        }
        EXPECT_EQ(cmd(PLYR_THM_ADD_SLOT, &any), -1);
    });
}

// The playback library's remove (type << 24 | index, index 255 every slot of the type): a slot
// removed is the next free one again; the other type keeps its slots; a type or index outside the
// table is refused with a line; before any slot exists nothing is removed and nothing refused.
TEST_F(PlyrThumb, ARemovedSlotIsFreeAgainAndTheOtherTypeKeepsItsSlots)
{
    go([] {
        EXPECT_EQ(cmd(PLYR_THM_REMOVE_SLOT, 0xffu), 0);   // no pools yet
        const plyr_thumb_slot_cfg large = {1, {}, 2, 320, 240};
        ASSERT_EQ(cmd(PLYR_THM_SLOT_CONFIG, &large), 0);
        plyr_thumb_add_req any = add_req(0, 255, "a"), big = add_req(1, 255, "b");
        for (int i = 0; i < 3; i++) ASSERT_EQ(cmd(PLYR_THM_ADD_SLOT, &any), i);
        for (int i = 0; i < 2; i++) ASSERT_EQ(cmd(PLYR_THM_ADD_SLOT, &big), i);
        struct row {
            UW value;
            int answer;
            int next_small, next_large;   // the free-slot searches after it (each then removed again)
        };
        const row rows[] = {
            {1u, 0, 1, -1},
            {(1u << 24) | 1u, 0, 3, 1},
            {(1u << 24) | 0xffu, 0, 3, 0},
            {0xffu, 0, 0, -1},
            {82u, -1, 3, -1},
            {(1u << 24) | 2u, -1, 3, -1},
            {(3u << 24) | 0xffu, -1, 3, -1},
            {0x100u, -1, 3, -1},
        };
        for (const row &r : rows) {
            SCOPED_TRACE(r.value);
            EXPECT_EQ(cmd(PLYR_THM_REMOVE_SLOT, r.value), r.answer);
            char line[64];
            std::snprintf(line, sizeof line, "plyr_thumb_remove_slots: 0x%x invalid", unsigned(r.value));
            EXPECT_EQ(printed(line), r.answer < 0);
            const int s = cmd(PLYR_THM_ADD_SLOT, &any), l = cmd(PLYR_THM_ADD_SLOT, &big);
            EXPECT_EQ(s, r.next_small);
            EXPECT_EQ(l, r.next_large);
            // Every slot in use again before the next row.
            for (int i = 0; i < 3; i++) {
                plyr_thumb_add_req a = add_req(0, UW(i), "a");
                ASSERT_EQ(cmd(PLYR_THM_ADD_SLOT, &a), i);
            }
            for (int i = 0; i < 2; i++) {
                plyr_thumb_add_req b = add_req(1, UW(i), "b");
                ASSERT_EQ(cmd(PLYR_THM_ADD_SLOT, &b), i);
            }
            if (s >= 3) {
                const UW drop = UW(s);
                ASSERT_EQ(cmd(PLYR_THM_REMOVE_SLOT, drop), 0);
            }
        }
        const plyr_thumb_slot_cfg back = {1, {}, 0, 320, 240};
        EXPECT_EQ(cmd(PLYR_THM_SLOT_CONFIG, &back), 0);
    });
}

TEST_F(PlyrThumb, ChangedSlotCountsRebuildThePoolsBeforeTheNextAdd)
{
    go([] {
        plyr_thumb_add_req any = add_req(0, 255, "a");
        EXPECT_EQ(cmd(PLYR_THM_ADD_SLOT, &any), 0);
        EXPECT_EQ(cmd(PLYR_THM_ADD_SLOT, &any), 1);
        const plyr_thumb_slot_cfg large = {1, {}, 4, 320, 240};
        EXPECT_EQ(cmd(PLYR_THM_SLOT_CONFIG, &large), 0);
        EXPECT_TRUE(printed("[Player: MOTION_BUFFER_CHANGED]"));
        // The new pools start empty: the first free small slot is 0 again, and large ones exist.
        EXPECT_EQ(cmd(PLYR_THM_ADD_SLOT, &any), 0);
        EXPECT_TRUE(printed("plyr_thumb_release_file_data_pool()"));
        plyr_thumb_add_req big = add_req(1, 255, "b");
        EXPECT_EQ(cmd(PLYR_THM_ADD_SLOT, &big), 0);
        EXPECT_EQ(cmd(PLYR_THM_ADD_SLOT, &big), 1);
        plyr_thumb_add_req big4 = add_req(1, 4, "b");
        EXPECT_EQ(cmd(PLYR_THM_ADD_SLOT, &big4), -1);
        EXPECT_TRUE(printed("plyr_thumb_add_file_ext: id 4>=4 invalid for type 1 buffer"));
        const plyr_thumb_slot_cfg back = {1, {}, 0, 320, 240};
        EXPECT_EQ(cmd(PLYR_THM_SLOT_CONFIG, &back), 0);
    });
}

TEST_F(PlyrThumb, TheRingRefusesBadPagesAndHoldsNineteen)
{
    go([] {
        page p(2);
        for (UB bad : {UB(0), UB(6)}) {
            page k(1, 2, bad);
            EXPECT_EQ(cmd(PLYR_THM_QUEUE_PAGE_2, &k.hdr), -1) << int(bad);
        }
        page big(1);
        big.hdr.entries = 21;
        EXPECT_EQ(cmd(PLYR_THM_QUEUE_PAGE_2, &big.hdr), -1);
        for (int i = 0; i < PLYR_THM_RING - 1; i++) ASSERT_EQ(cmd(PLYR_THM_QUEUE_PAGE_2, &p.hdr), 0) << i;
        EXPECT_EQ(cmd(PLYR_THM_QUEUE_PAGE_2, &p.hdr), -1);
    });
}

TEST_F(PlyrThumb, TheDisplayStepWaitsForAGroupToCloseThenShowsItsPagesInOrder)
{
    go([] {
        mark_decoded(4);
        displays();
        const UB types[4] = {1, 2, 2, 0};
        page pages[4] = {page(1, 1), page(2, 2), page(3, 2), page(4, 0)};
        for (int i = 0; i < 4; i++) pages[i].hdr.type = types[i];
        ASSERT_EQ(cmd(PLYR_THM_QUEUE_PAGE_2, &pages[0].hdr), 0);
        EXPECT_EQ(plyr_thumb_motion_step(), PLYR_THM_STEP_GROUP_OPEN);
        ASSERT_EQ(cmd(PLYR_THM_QUEUE_PAGE_2, &pages[1].hdr), 0);
        ASSERT_EQ(cmd(PLYR_THM_QUEUE_PAGE_2, &pages[2].hdr), 0);
        EXPECT_EQ(plyr_thumb_motion_step(), PLYR_THM_STEP_GROUP_OPEN);
        EXPECT_TRUE(displays().empty());
        ASSERT_EQ(cmd(PLYR_THM_QUEUE_PAGE_2, &pages[3].hdr), 0);
        EXPECT_EQ(plyr_thumb_motion_step(), 0);
        EXPECT_EQ(plyr_thumb_motion_step(), 0);
        EXPECT_EQ(plyr_thumb_motion_step(), 0);
        EXPECT_EQ(plyr_thumb_motion_step(), PLYR_THM_STEP_EMPTY);
        EXPECT_EQ(plyr_thumb_motion_step(), PLYR_THM_STEP_EMPTY);
        // Windows of 1/10000 of 960 x 480 (96 x 48), square pictures fitted and centred in them.
        const std::vector<std::string> want = {
            "0:0@24,0,48,48",
            "0:0@24,0,48,48 0:1@120,0,48,48",
            "0:0@24,0,48,48 0:1@120,0,48,48 0:2@216,0,48,48",
            "0:0@24,0,48,48 0:1@120,0,48,48 0:2@216,0,48,48 0:3@312,0,48,48",
        };
        EXPECT_EQ(displays(), want);
        EXPECT_EQ(count_of(PLYR_THM_MSG_PAGE_STEP), 4u);
        EXPECT_EQ(count_of(PLYR_THM_MSG_SHOWN), 1u);
    });
}

TEST_F(PlyrThumb, KeyFramesTakeAStepEachAndLayersSetTheDrawingOrder)
{
    go([] {
        mark_decoded(3);
        displays();
        page p(3, 2, 3);
        // Entry 0 on layer 1, entry 1 on layer 0, entry 2 on layer 6 (never drawn).
        for (plyr_thumb_key &k : p.e[0].key) k.layer = 1;
        for (plyr_thumb_key &k : p.e[2].key) k.layer = 6;
        ASSERT_EQ(cmd(PLYR_THM_QUEUE_PAGE_2, &p.hdr), 0);
        EXPECT_EQ(plyr_thumb_motion_step(), 0);
        EXPECT_EQ(count_of(PLYR_THM_MSG_PAGE_STEP), 0u);
        EXPECT_EQ(plyr_thumb_motion_step(), 0);
        EXPECT_EQ(count_of(PLYR_THM_MSG_PAGE_STEP), 0u);
        EXPECT_EQ(plyr_thumb_motion_step(), PLYR_THM_STEP_EMPTY);
        EXPECT_EQ(count_of(PLYR_THM_MSG_PAGE_STEP), 1u);
        EXPECT_EQ(count_of(PLYR_THM_MSG_SHOWN), 1u);
        // Key frame k lies at y = 1000 k / 10000 of 480.
        const std::vector<std::string> want = {
            "0:1@120,0,48,48 0:0@24,0,48,48",
            "0:1@120,48,48,48 0:0@24,48,48,48",
            "0:1@120,96,48,48 0:0@24,96,48,48",
        };
        EXPECT_EQ(displays(), want);
    });
}

TEST_F(PlyrThumb, WindowsOutsideTheOutputAreDroppedUnlessKeptAndPixelsAreTakenAsGiven)
{
    go([] {
        mark_decoded(2);
        displays();
        page p(2);
        W *w = p.e[1].key[0].win[1];
        w[0] = 12000;   // wholly right of the output
        ASSERT_EQ(cmd(PLYR_THM_QUEUE_PAGE_2, &p.hdr), 0);
        EXPECT_EQ(plyr_thumb_motion_step(), PLYR_THM_STEP_EMPTY);
        p.hdr.keep = 1;
        ASSERT_EQ(cmd(PLYR_THM_QUEUE_PAGE_2, &p.hdr), 0);
        EXPECT_EQ(plyr_thumb_motion_step(), PLYR_THM_STEP_EMPTY);
        // A window of width 0 is never dropped on this account.
        p.hdr.keep = 0;
        w[2] = 0;
        ASSERT_EQ(cmd(PLYR_THM_QUEUE_PAGE_2, &p.hdr), 0);
        EXPECT_EQ(plyr_thumb_motion_step(), PLYR_THM_STEP_EMPTY);
        // The coordinate option: windows in pixels, x and y made even.
        UW rec[3] = {PIPE, 0, 1};
        ASSERT_EQ(mw_player_ops.set(PLYR_THM_PARAM_COORD, u(rec), 0), 0);
        page px(1);
        W *v = px.e[0].key[0].win[1];
        v[0] = 101, v[1] = 51, v[2] = 200, v[3] = 150;
        ASSERT_EQ(cmd(PLYR_THM_QUEUE_PAGE_2, &px.hdr), 0);
        EXPECT_EQ(plyr_thumb_motion_step(), PLYR_THM_STEP_EMPTY);
        const std::vector<std::string> want = {
            "0:0@24,0,48,48",
            "0:0@24,0,48,48 0:1@1176,0,48,48",
            "0:0@24,0,48,48 0:1@1152,0,0,48",
            "0:0@100,50,200,150",
        };
        EXPECT_EQ(displays(), want);
    });
}

// An output whose pixels are not square: the LCD's 960 x 240 for a 16:9 screen (pixel aspect
// 16 x 240 / (9 x 960)). A square picture is fitted square on the screen, not in pixels: in a
// window of 1000 units (96 x 24 pixels, wider than tall on the screen) it takes the window's
// height and 24 / 0.444 pixels across, centred; a turned 16:9 picture in a window of 3000 x 4000
// units (288 x 96 pixels) takes the height and 96 x 9 / 16 / 0.444 pixels.
TEST_F(PlyrThumb, AWindowOnAnOutputOfTallPixelsKeepsThePicturesAspectOnTheScreen)
{
    go([] {
        vouts.h[1] = 240;
        vouts.pixel_ar[1] = float(16.0 * 240 / (9.0 * 960));
        mark_decoded(2);
        const UW turned[6] = {0, 1, 0, UW(PLYR_ROT_90) << 12, 1, 1777};
        ASSERT_EQ(cmd(PLYR_THM_MARK_SLOT, turned), 1);
        displays();
        page p(2);
        W *w = p.e[1].key[0].win[1];
        w[0] = 5000, w[1] = 2000, w[2] = 3000, w[3] = 4000;
        ASSERT_EQ(cmd(PLYR_THM_QUEUE_PAGE_2, &p.hdr), 0);
        EXPECT_EQ(plyr_thumb_motion_step(), PLYR_THM_STEP_EMPTY);
        EXPECT_EQ(displays(), (std::vector<std::string>{"0:0@20,0,54,24 0:1@562,48,122,96"}));
    });
}

TEST_F(PlyrThumb, WithNoOutputAPageIsReportedShownWithoutDecoding)
{
    go([] {
        vouts.on[0] = vouts.on[1] = false;
        displays();
        for (int i = 0; i < 3; i++) {
            UW *req = nullptr;
            ASSERT_EQ(VQP_player_cmd(PLYR_CMD_POOL_BLOCK, 32, u(&req)), 0);
            std::memset(req, 0, 32);
            req[0] = 3;
            ASSERT_EQ(VQP_player_cmd(PLYR_THM_OPEN | PLYR_CODE_WAIT, PIPE, u(req)), 0);
        }
        EXPECT_EQ(count_of(PLYR_THM_MSG_SHOWN), 1u);
        EXPECT_EQ(cmd(PLYR_THM_PIPE_STATE, 0u), PLYR_THM_PS_SHOWN);
        EXPECT_TRUE(printed("plyr_thumb_open(): Vout_enable[0] 0, Vout_enable[1] 0, no Vout, no decode."));
        EXPECT_EQ(dsptest::area_num(), 0u);
        // A page of more than 20 pictures is refused.
        UW *req = nullptr;
        ASSERT_EQ(VQP_player_cmd(PLYR_CMD_POOL_BLOCK, 32, u(&req)), 0);
        std::memset(req, 0, 32);
        req[0] = 21;
        ASSERT_EQ(VQP_player_cmd(PLYR_THM_OPEN | PLYR_CODE_WAIT, PIPE, u(req)), 0);
        EXPECT_EQ(count_of(PLYR_THM_MSG_FAILED), 1u);
    });
}

TEST_F(PlyrThumb, TheTransitionsMoveBetweenIdleAndMultiSceneAndPostTheirStates)
{
    go([] {
        EXPECT_EQ(VQP_player_cmd(PLYR_TRANSIT_2, PIPE, WAIT), 0);
        EXPECT_EQ(cmd(PLYR_THM_DECODE_STATE, 0u), 2);
        EXPECT_EQ(cmd(PLYR_THM_PIPE_STATE, 0u), PLYR_THM_PS_STOPPED);
        EXPECT_EQ(count_of(PLYR_THM_MSG_STATE + 2), 1u);
        // Clearing slots needs a set-up pipeline.
        EXPECT_EQ(cmd(PLYR_THM_CLEAR_SLOT, 0xffffffffu), -1);
        ASSERT_EQ(VQP_player_cmd(PLYR_THM_REINIT | PLYR_CODE_WAIT, PIPE, 0), 0);
        EXPECT_EQ(cmd(PLYR_THM_PIPE_STATE, 0u), PLYR_THM_PS_SHOWN);
        mark_decoded(2);
        EXPECT_EQ(cmd(PLYR_THM_CLEAR_SLOT, 1u), 0);
        EXPECT_EQ(cmd(PLYR_THM_CLEAR_SLOT, 82u), -1);
        EXPECT_EQ(cmd(PLYR_THM_CLEAR_SLOT, PLYR_THM_SLOT_TYPE1 | 0u), -1);
        EXPECT_EQ(cmd(PLYR_THM_CLEAR_SLOT, PLYR_THM_SLOT_LAST), 0);
        EXPECT_EQ(cmd(PLYR_THM_CLEAR_SLOT, 0xffffffffu), 0);
        // Multi to multi is refused; back to idle.
        EXPECT_EQ(VQP_player_cmd(PLYR_TRANSIT_2, PIPE, WAIT), 0);
        EXPECT_EQ(VQP_player_cmd(PLYR_TRANSIT_IDLE, PIPE, WAIT), 0);
        EXPECT_EQ(cmd(PLYR_THM_DECODE_STATE, 0u), 0);
        EXPECT_EQ(count_of(PLYR_THM_MSG_STATE), 1u);
    });
}

// More slots configured while the pipe is idle: the move to multi-scene reads the new counts while
// the pools still have the old size. A page shown before any slot work (no set-up rebuilds the
// pools) lets the clear through; it must not run over the old pools (their name table stays
// whole), and slot look-ups refuse until the pools are made again at the next set-up.
TEST_F(PlyrThumb, ClearingSlotsAfterANewLayoutLeavesTheOldPoolsWhole)
{
    go([] {
        EXPECT_EQ(VQP_player_cmd(PLYR_TRANSIT_2, PIPE, WAIT), 0);
        ASSERT_EQ(VQP_player_cmd(PLYR_THM_REINIT | PLYR_CODE_WAIT, PIPE, 0), 0);
        ASSERT_EQ(G_plyr_thumb->slots, 83u);
        EXPECT_EQ(VQP_player_cmd(PLYR_TRANSIT_IDLE, PIPE, WAIT), 0);
        const plyr_thumb_slot_cfg more = {0, {}, 120, 160, 120};
        EXPECT_EQ(cmd(PLYR_THM_SLOT_CONFIG, &more), 0);
        EXPECT_EQ(VQP_player_cmd(PLYR_TRANSIT_2, PIPE, WAIT), 0);
        EXPECT_EQ(G_plyr_thumb->slots, 121u);
        // A page no output shows: the pipe is set up without its pools made again.
        vouts.on[0] = vouts.on[1] = false;
        UW *req = nullptr;
        ASSERT_EQ(VQP_player_cmd(PLYR_CMD_POOL_BLOCK, 32, u(&req)), 0);
        std::memset(req, 0, 32);
        req[0] = 1;
        ASSERT_EQ(VQP_player_cmd(PLYR_THM_OPEN | PLYR_CODE_WAIT, PIPE, u(req)), 0);
        ASSERT_EQ(cmd(PLYR_THM_PIPE_STATE, 0u), PLYR_THM_PS_SHOWN);
        EXPECT_EQ(cmd(PLYR_THM_CLEAR_SLOT, 0xffffffffu), 0);
        EXPECT_EQ(cmd(PLYR_THM_CLEAR_SLOT, 100u), 0);
        bool whole = true;
        for (UW i = 0; i < 83; i++) whole = whole && G_plyr_thumb->names[i] == G_plyr_thumb->name_blocks + i * 64;
        EXPECT_TRUE(whole) << "the old pools' name table";
        const UW ratio[2] = {100, 1000};
        EXPECT_EQ(cmd(PLYR_THM_SLOT_RATIO, ratio), -1);
        // The next set-up makes the pools for 121 slots.
        ASSERT_EQ(VQP_player_cmd(PLYR_THM_REINIT | PLYR_CODE_WAIT, PIPE, 0), 0);
        EXPECT_EQ(cmd(PLYR_THM_SLOT_RATIO, ratio), 0);
        const plyr_thumb_slot_cfg back = {0, {}, 82, 160, 120};
        EXPECT_EQ(cmd(PLYR_THM_SLOT_CONFIG, &back), 0);
    });
}

TEST_F(PlyrThumb, AnOutputChangeDrainsTheRingUnderTheForceStopAndSuspendsTheMotionTask)
{
    go([] {
        ASSERT_EQ(VQP_player_cmd(PLYR_TRANSIT_2, PIPE, WAIT), 0);
        mark_decoded(2);
        page p(2);
        ASSERT_EQ(cmd(PLYR_THM_QUEUE_PAGE_2, &p.hdr), 0);
        ASSERT_EQ(cmd(PLYR_THM_QUEUE_PAGE_2, &p.hdr), 0);
        displays();
        EXPECT_EQ(VQP_player_cmd(PLYR_THM_VOUT_BEFORE, PIPE, 0), 0);
        EXPECT_TRUE(printed("[PLYR_THUMB_FUNC]: plyr_thumb_vout_change_invalid"));
        // The queued pages went unshown; while the change lasts the step waits.
        EXPECT_TRUE(displays().empty());
        EXPECT_EQ(count_of(PLYR_THM_MSG_PAGE_STEP), 0u);
        EXPECT_EQ(plyr_thumb_motion_step(), PLYR_THM_STEP_VOUT_CHANGE);
        auto task_state = [] {
            T_RTSK r = {};
            ref_tsk(G_plyr_thumb->motion_task, &r);
            return r.tskstat & TTS_SUS;
        };
        EXPECT_TRUE(task_state());
        EXPECT_EQ(VQP_player_cmd(PLYR_THM_VOUT_AFTER, PIPE, 0), 0);
        EXPECT_TRUE(printed("[PLYR_THUMB_FUNC]: MW_PLYR_VOUT_PRE_CHANGE_CHANGED"));
        EXPECT_FALSE(task_state());
        EXPECT_EQ(plyr_thumb_motion_step(), PLYR_THM_STEP_EMPTY);
        // Pages queued after the change are shown again.
        ASSERT_EQ(cmd(PLYR_THM_QUEUE_PAGE_2, &p.hdr), 0);
        EXPECT_EQ(plyr_thumb_motion_step(), PLYR_THM_STEP_EMPTY);
        EXPECT_EQ(displays(), std::vector<std::string>{"0:0@24,0,48,48 0:1@120,0,48,48"});
        EXPECT_EQ(count_of(PLYR_THM_MSG_SHOWN), 1u);
        ASSERT_EQ(VQP_player_cmd(PLYR_TRANSIT_IDLE, PIPE, WAIT), 0);
    });
}

int plyr_line(const std::string &line)
{
    return shelltest::run_captured([](zelqsh_env *e, int argc, char **argv) { return plyr_test_cmd(e, argc, argv); }, line);
}

// "t plyr de show_buf": slot 0 copied into the named slot and a one-entry page queued that shows
// it over the whole output (1/10000 units fitted to the slot's square picture) with the crop and
// the value 128; a slot outside its type prints the usage and queues nothing.
TEST_F(PlyrThumb, ShowBufCopiesSlotZeroAndShowsTheSlotOverTheOutput)
{
    go([] {
        ASSERT_EQ(VQP_player_cmd(PLYR_TRANSIT_2, PIPE, WAIT), 0);
        plyr_thumb_add_req r = add_req(0, 0, "d:\\A.JPG");
        ASSERT_EQ(cmd(PLYR_THM_ADD_SLOT, &r), 0);
        mark_decoded(1);
        displays();
        EXPECT_EQ(plyr_line("plyr de show_buf 0 3 8 16 100 50"), 0);
        EXPECT_EQ(shelltest::g_out, "please set USE_APP_TEST 1\n");
        EXPECT_STREQ(G_plyr_thumb->names[3], "d:\\A.JPG");
        const plyr_thumb_page &pg = G_plyr_thumb_ring[(G_plyr_thumb->tail + PLYR_THM_RING - 1) % PLYR_THM_RING];
        EXPECT_EQ(pg.hdr.entries, 1);
        EXPECT_EQ(pg.entry[0].slot_id, 3u);
        const plyr_thumb_key &k = pg.entry[0].key[0];
        EXPECT_EQ((std::vector<W>(k.win[1], k.win[1] + 4)), (std::vector<W>{0, 0, 10000, 10000}));
        EXPECT_EQ((std::vector<UH>(k.crop, k.crop + 4)), (std::vector<UH>{8, 16, 100, 50}));
        EXPECT_EQ(k.alpha, 128);
        EXPECT_EQ(plyr_thumb_motion_step(), PLYR_THM_STEP_EMPTY);
        EXPECT_EQ(displays(), std::vector<std::string>{"0:3@240,0,480,480"});
        const UB tail = G_plyr_thumb->tail;
        EXPECT_EQ(plyr_line("plyr de show_buf 0 999"), -1);
        EXPECT_EQ(shelltest::g_out.rfind("please set USE_APP_TEST 1\nUsage: de [op] \n", 0), 0u);
        EXPECT_EQ(G_plyr_thumb->tail, tail);
        EXPECT_EQ(plyr_line("plyr de show_buf 7 0"), -1);
        EXPECT_EQ(G_plyr_thumb->tail, tail);
        ASSERT_EQ(VQP_player_cmd(PLYR_TRANSIT_IDLE, PIPE, WAIT), 0);
    });
}

// 0xc0001243 has two homes: sent through the player it is a pipe function (bit 9), the stage
// chain; posted to the flow-control manager's queue it swaps the nibbles of the DSP's decode
// state into the byte its parameter points to (and a null parameter is left alone).
TEST_F(PlyrThumb, TheStatusSwapMessageSwapsTheDecodeStatesNibbles)
{
    go([] {
        static UB got = 0;
        for (const UB state : {UB(0x02), UB(0x3c), UB(0x00)}) {
            vdsp_set_decode_state(state);
            got = 0xee;
            ASSERT_EQ(mq_snd_msg(G_plyr_stmgr.queue_id, PLYR_THM_STATUS_SWAP, PIPE, u(&got)), 0);
            dly_tsk(20);
            EXPECT_EQ(got, UB(state << 4 | state >> 4)) << int(state);
        }
        ASSERT_EQ(mq_snd_msg(G_plyr_stmgr.queue_id, PLYR_THM_STATUS_SWAP, PIPE, 0), 0);
        dly_tsk(20);
        EXPECT_FALSE(printed("message 0xc0001243 not built"));
        vdsp_set_decode_state(0);
    });
}
