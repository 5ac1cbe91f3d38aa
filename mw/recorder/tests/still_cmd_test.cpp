// The AV recorder's still-capture commands: the recorder's own JPEG bit-rate control and
// capture-memory callbacks and their replacement, the JPEG qualities turned into the DSP's
// three table blocks, the still capture record and its geometry, the raw-buffer slot query.
#include <string.h>

#include <dsp/idsp_batch.h>

#include "recorder/av_still.h"
#include "recorder/still_jpeg.h"
#include "recorder/still_mem.h"
#include "rec_fixture.h"

using namespace rectest;

namespace {

class RecStill : public Rec {
protected:
    static const av_still_settings &st() { return *av_still_settings_of(0); }
    static const UB *block(unsigned i)
    {
        return reinterpret_cast<const UB *>(static_cast<uintptr_t>(idsp_batch_area_get()->jpeg_qmatrix[i].buf));
    }
    // The block holds the tables of quality q (-1: the base tables).
    static bool holds(unsigned i, int q)
    {
        UB want[JPEG_QTABLE_BYTES];
        jpeg_qtable_scale(want, q);
        return idsp_batch_area_get()->jpeg_qmatrix[i].valid && memcmp(block(i), want, sizeof want) == 0;
    }
};

int app_brc(UW, UW, UB *q, UW *, const UB **)
{
    *q = 42;
    return 0;
}
int app_mem(dft_cap_mem_req *) { return 7; }

// A size control that answers a scripted quality and keeps what it was asked.
struct brc_script {
    UB quality;
    UW target, mode, calls;
} brc;
int scripted_brc(UW target, UW mode, UB *q, UW *len, const UB **)
{
    brc.target = target, brc.mode = mode, brc.calls++;
    *q = brc.quality;
    *len = 12;
    return 0;
}

TEST_F(RecStill, DefaultCallbacksAndTheirReplacement)
{
    start([&] {
        up();
        EXPECT_EQ(inst().still->jpeg_brc, jpgbrc);
        EXPECT_EQ(inst().still->cap_mem, dft_cap_mem_calc);
        // The application's own, for its pipe and for all pipes (pipe 0).
        EXPECT_EQ(app().cmd(REC_CMD_JPEG_BRC_CB, 1, addr(reinterpret_cast<const void *>(app_brc))), 0);
        EXPECT_EQ(app().cmd(REC_CMD_CAP_MEM_CB, 0, addr(reinterpret_cast<const void *>(app_mem))), 0);
        UB q = 0;
        ASSERT_EQ(inst().still->jpeg_brc, app_brc);
        EXPECT_EQ(inst().still->jpeg_brc(1000, 0, &q, nullptr, nullptr), 0);
        EXPECT_EQ(q, 42);
        EXPECT_EQ(inst().still->cap_mem, app_mem);
        // A null callback gives the recorder's own back instead of a null pointer to call.
        EXPECT_EQ(app().cmd(REC_CMD_JPEG_BRC_CB, 1, 0), 0);
        EXPECT_EQ(app().cmd(REC_CMD_CAP_MEM_CB, 1, 0), 0);
        EXPECT_EQ(inst().still->jpeg_brc, jpgbrc);
        EXPECT_EQ(inst().still->cap_mem, dft_cap_mem_calc);
        // A new instance starts with the recorder's own again.
        EXPECT_EQ(app().cmd(REC_CMD_CAP_MEM_CB, 1, addr(reinterpret_cast<const void *>(app_mem))), 0);
        EXPECT_EQ(app().cmd(REC_CMD_DELETE, 1), 0);
        INT ctx = 0;
        EXPECT_EQ(app().cmd(REC_CMD_CREATE, static_cast<UW>(av_id), addr(&ctx)), 0);
        EXPECT_EQ(inst().still->cap_mem, dft_cap_mem_calc);
        // The framework's still-capture callback is still a stand-in that fails.
        EXPECT_EQ(G_recorder.still_cb[0](0, 0), -1);
        EXPECT_TRUE(printed("still-capture memory helper not built"));
    });
    run_ms(200);
}

TEST_F(RecStill, QualitiesLoadTheDspTableBlocks)
{
    start([&] {
        up();
        // Before the DSP's table blocks exist a quality is refused, not reported as loaded.
        EXPECT_EQ(app().cmd(REC_CMD_JPEG_QUALITY, 1, 80), -1);
        EXPECT_TRUE(printed("AV_REC: JPEG table block 0 not set up"));
        EXPECT_EQ(st().main_quality, 0);
        ASSERT_EQ(idsp_batch_init(), 0);
        struct {
            UW code;
            UW quality;
            int result;
            unsigned block;
            int tables;   // the quality the block then holds (-1 the base tables)
        } cases[] = {
            {REC_CMD_JPEG_QUALITY, 80, 0, 0, 80},
            {REC_CMD_JPEG_QUALITY, 255, 0, 0, -1},   // the base tables, unscaled
            {REC_CMD_THM_QUALITY, 60, 0, 1, 60},
            {REC_CMD_SCR_QUALITY, 95, 0, 2, 95},
            {REC_CMD_THM_QUALITY, 255, -1, 1, 60},   // only the main picture has the base tables
            {REC_CMD_SCR_QUALITY, 101, -1, 2, 95},
            {REC_CMD_JPEG_QUALITY, 0, 0, 0, 0},
            {REC_CMD_JPEG_QUALITY, 100, 0, 0, 100},
            {REC_CMD_JPEG_QUALITY, 256, -1, 0, 100},
            {REC_CMD_MJPEG_QUALITY, 50, 0, 0, 50},   // the motion-JPEG encode takes the main block
            {REC_CMD_MJPEG_QUALITY, 255, -1, 0, 50},
        };
        for (const auto &c : cases) {
            EXPECT_EQ(app().cmd(c.code, 1, c.quality), c.result) << std::hex << c.code << std::dec << " q" << c.quality;
            EXPECT_TRUE(holds(c.block, c.tables)) << std::hex << c.code << std::dec << " q" << c.quality;
            if (c.result < 0) {
                EXPECT_TRUE(printed("AV_REC: JPEG quality " + std::to_string(c.quality) + " out of range"));
            }
        }
        EXPECT_EQ(st().main_quality, 100);
        EXPECT_EQ(st().base_table, 0);
        EXPECT_EQ(st().mjpeg_quality, 50);
        EXPECT_EQ(st().thm_quality, 60);
        EXPECT_EQ(st().scr_quality, 95);
        EXPECT_EQ(st().thm_table_set, 1);
        EXPECT_EQ(st().scr_table_set, 1);
        EXPECT_EQ(app().cmd(REC_CMD_JPEG_QUALITY, 1, 255), 0);
        EXPECT_EQ(st().base_table, 1);
        EXPECT_EQ(st().main_quality, 255);
    });
    run_ms(200);
}

TEST_F(RecStill, StillCaptureRecordSetsGeometryAndAllThreeTables)
{
    start([&] {
        up();
        ASSERT_EQ(idsp_batch_init(), 0);
        rec_still_cap_record r{};
        r.count = 3;
        r.thm_w = 160, r.thm_h = 120, r.thm_act_w = 160, r.thm_act_h = 108;
        r.scr_w = 640, r.scr_h = 480, r.scr_act_w = 640, r.scr_act_h = 432;
        r.main_w = 2048, r.main_h = 1536;
        r.thm_quality = 70, r.scr_quality = 85, r.main_quality = 92, r.vin_mode = 0;
        ASSERT_EQ(app().cmd_ptr(REC_CMD_STILL_CAPTURE, 1, &r), 0);
        EXPECT_TRUE(holds(0, 92));
        EXPECT_TRUE(holds(1, 70));
        EXPECT_TRUE(holds(2, 85));
        EXPECT_EQ(st().count, 3u);
        EXPECT_EQ(st().main_w, 2048);
        EXPECT_EQ(st().scr_on, 1);
        EXPECT_EQ(st().thm_table_set, 1);
        EXPECT_EQ(st().scr_table_set, 1);
        // Half-width input modes double the five widths, not the heights; no screen-nail size
        // switches it off; the main picture's 255 is the base tables.
        for (UB mode : {1, 2, 3}) {
            rec_still_cap_record h = r;
            h.vin_mode = mode;
            h.scr_w = 0;
            h.main_quality = 255;
            ASSERT_EQ(app().cmd_ptr(REC_CMD_STILL_CAPTURE, 1, &h), 0);
            EXPECT_EQ(st().main_w, 4096);
            EXPECT_EQ(st().main_h, 1536);
            EXPECT_EQ(st().scr_w, 0);
            EXPECT_EQ(st().scr_act_w, 1280);
            EXPECT_EQ(st().thm_w, 320);
            EXPECT_EQ(st().thm_act_w, 320);
            EXPECT_EQ(st().thm_act_h, 108);
            EXPECT_EQ(st().scr_on, 0);
            EXPECT_EQ(st().base_table, 1);
            EXPECT_TRUE(holds(0, -1));
        }
        // A bad record is refused whole: nothing kept, no table loaded.
        ASSERT_EQ(app().cmd_ptr(REC_CMD_STILL_CAPTURE, 1, &r), 0);
        rec_still_cap_record bad = r;
        bad.main_w = 1000, bad.thm_quality = 30, bad.scr_quality = 120;
        EXPECT_EQ(app().cmd_ptr(REC_CMD_STILL_CAPTURE, 1, &bad), -1);
        EXPECT_TRUE(printed("AV_REC: JPEG quality 120 out of range"));
        bad = r;
        bad.main_w = 40000, bad.vin_mode = 1, bad.thm_quality = 30;
        EXPECT_EQ(app().cmd_ptr(REC_CMD_STILL_CAPTURE, 1, &bad), -1);
        EXPECT_TRUE(printed("AV_REC: still capture width too large for vin mode 1"));
        EXPECT_EQ(st().main_w, 2048);
        EXPECT_EQ(st().thm_quality, 70);
        EXPECT_TRUE(holds(1, 70));
        EXPECT_EQ(app().cmd_ptr(REC_CMD_STILL_CAPTURE, 1, nullptr), -1);
    });
    run_ms(200);
}

// The size control at a still's start: off, or without a target, the record's tables stay; on, the
// quality callback gets the bits per pixel and the still-processing mode and its quality goes into
// the main block alone; a callback answering no quality leaves the tables; other settings words
// of the size-control command are not taken.
TEST_F(RecStill, TheSizeControlChoosesTheMainPicturesQualityAtTheStillStart)
{
    start([&] {
        up();
        ASSERT_EQ(idsp_batch_init(), 0);
        rec_still_cap_record r{};
        r.count = 1;
        r.main_w = 2688, r.main_h = 1512, r.thm_w = 160, r.thm_h = 120, r.thm_act_w = 160, r.thm_act_h = 120;
        r.thm_quality = 70, r.scr_quality = 85, r.main_quality = 92;
        ASSERT_EQ(app().cmd_ptr(REC_CMD_STILL_CAPTURE, 1, &r), 0);
        ASSERT_EQ(app().cmd(REC_CMD_JPEG_BRC_CB, 1, addr(reinterpret_cast<const void *>(scripted_brc))), 0);
        brc = {.quality = 61};
        EXPECT_EQ(av_still_brc_apply(0), 0);   // off
        ASSERT_EQ(app().cmd(REC_CMD_JPEG_BRC, 1, 1), 0);
        EXPECT_EQ(av_still_brc_apply(0), 0);   // on, no target yet
        EXPECT_EQ(brc.calls, 0u);
        EXPECT_TRUE(holds(0, 92));
        ASSERT_EQ(app().cmd(REC_CMD_JPEG_BPP, 1, 4800), 0);
        EXPECT_EQ(av_still_brc_apply(0), 0);
        EXPECT_EQ(brc.calls, 1u);
        EXPECT_EQ(brc.target, 4800u);
        EXPECT_EQ(brc.mode, 0u);
        EXPECT_TRUE(holds(0, 61));
        EXPECT_TRUE(holds(1, 70));
        EXPECT_TRUE(holds(2, 85));
        EXPECT_EQ(st().main_quality, 61);
        EXPECT_TRUE(printed("[AV_FCL] JPEG quality 61 for 4800/4096 bits a pixel"));
        for (UB bad : {UB(0), UB(101)}) {
            brc.quality = bad;
            EXPECT_EQ(av_still_brc_apply(0), -1) << int(bad);
            EXPECT_TRUE(holds(0, 61)) << int(bad);
        }
        EXPECT_TRUE(printed("[AV_FCL] the size control gave no quality (0, 0), the still keeps quality 61"));
        // The recorder's own control when the application gives none: a quality of its table.
        ASSERT_EQ(app().cmd(REC_CMD_JPEG_BRC_CB, 1, 0), 0);
        EXPECT_EQ(av_still_brc_apply(0), 0);
        EXPECT_GE(st().main_quality, 50);
        EXPECT_LE(st().main_quality, 100);
        EXPECT_TRUE(holds(0, st().main_quality));
        // Switched off again: nothing chosen; a settings word other than 0 and 1 is not the switch.
        ASSERT_EQ(app().cmd(REC_CMD_JPEG_BRC, 1, 0), 0);
        ASSERT_EQ(app().cmd(REC_CMD_JPEG_BRC_CB, 1, addr(reinterpret_cast<const void *>(scripted_brc))), 0);
        brc.calls = 0;
        EXPECT_EQ(av_still_brc_apply(0), 0);
        EXPECT_EQ(brc.calls, 0u);
        EXPECT_EQ(app().cmd(REC_CMD_JPEG_BRC, 1, 2), -1);
        EXPECT_EQ(st().brc_on, 0);
    });
    run_ms(200);
}

TEST_F(RecStill, RawSlotQueryAnswersFullWhileNoRawBufferIsFree)
{
    start([&] {
        up();
        // No capture set up: no raw buffer at all, none free.
        EXPECT_EQ(app().cmd(REC_CMD_RAW_SLOT_FULL, 1), -1);
        av_still_raw_slots_setup(0, 2);
        EXPECT_EQ(app().cmd(REC_CMD_RAW_SLOT_FULL, 1), 0);
        EXPECT_EQ(av_still_raw_slot_take(0), 0);
        EXPECT_EQ(app().cmd(REC_CMD_RAW_SLOT_FULL, 1), 0);
        EXPECT_EQ(av_still_raw_slot_take(0), 1);
        EXPECT_EQ(app().cmd(REC_CMD_RAW_SLOT_FULL, 1), -1);
        EXPECT_EQ(av_still_raw_slot_take(0), -1);
        EXPECT_EQ(av_still_raw_slot_give(0), 0);
        EXPECT_EQ(app().cmd(REC_CMD_RAW_SLOT_FULL, 1), 0);
        // At most 8 raw buffers.
        av_still_raw_slots_setup(0, 12);
        EXPECT_EQ(st().raw_num, 8);
        for (int i = 0; i < 8; i++)
            EXPECT_EQ(av_still_raw_slot_take(0), i);
        EXPECT_EQ(app().cmd(REC_CMD_RAW_SLOT_FULL, 1), -1);
        // The query names its pipe.
        EXPECT_EQ(app().cmd(REC_CMD_RAW_SLOT_FULL, 0), 0);
        EXPECT_TRUE(printed("REC: CMD ba001e23 must assign desired pipeline id!"));
    });
    run_ms(200);
}

}  // namespace
