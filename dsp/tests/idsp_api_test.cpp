// IDSP API jobs and DE_SETUP: jobs land in their slot's API buffer (slot-exempt outside ENCODE),
// a slot without a buffer is refused, DE_SETUP names the buffers and their job counts and has
// room for six; the extended AF filter record reaches SETUP1 and SETUP2.
#include "dsp/idsp_api.h"
#include "dsp/idsp_batch.h"
#include "dsp/sync.h"
#include "dsp_fixture.h"

using namespace dsptest;

namespace {

// A failed ASSERT ends this helper alone, and the test body that called it runs on.
void api_up()
{
    queues_up();
    ASSERT_EQ(idsp_batch_init(), 0);
}

// Builds a zeroed request with its slot byte at slot_at, which differs between the job types. The
// request starts at command byte 4, so its byte 4 becomes command byte 8. The vector is a
// temporary that lives until the end of the full expression, so data() stays valid for the call it
// is passed to.
std::vector<UB> job(unsigned slot_at, UB slot, UW pipeline_word = 0)
{
    std::vector<UB> r(IDSP_API_CMD_SIZE, 0);
    put32(r.data() + 4, pipeline_word);   // command word 8
    r[slot_at] = slot;
    return r;
}

TEST_F(Dsp, IdspApiJobsGoIntoTheirSlotsBufferAndASlotWithoutOneIsRefused)
{
    // The lambda given to go() captures nothing, so results reach the checks below through
    // statics.
    static int decode_slot2, decode_slot0, pipeline2, slot8, slot7, blend;
    static UW count2, count7, size_bits, blend_size, grp_addr, len;
    static std::string log;
    go([] {
        api_up();
        set_dsp_operation_mode(DSP_MODE_DECODE);
        decode_slot2 = iav_idsp_api_r2y(job(IDSP_API_R2Y_SLOT, 2, 1 << 4).data());
        decode_slot0 = iav_idsp_api_r2y(job(IDSP_API_R2Y_SLOT, 0).data());
        log = log_tail(2);
        pipeline2 = idsp_api_r2y(job(IDSP_API_R2Y_SLOT, 2, 2 << 4).data());
        slot8 = idsp_api_y2y(job(IDSP_API_Y2Y_SLOT, 8).data());
        slot7 = idsp_api_y2y(job(IDSP_API_Y2Y_SLOT, 7).data());
        blend = idsp_api_blend(job(IDSP_API_BLEND_SLOT, 2).data());
        idsp_batch_area *a = idsp_batch_area_get();
        // Slots count from 1 and buffers from 0, so slot 2 is api_buf[1]. Its three jobs are the
        // two accepted r2y jobs and the blend, in that order; the refused slot 0 job adds nothing.
        count2 = a->api_buf[1].count;
        count7 = a->api_buf[6].count;
        const UB *first = reinterpret_cast<const UB *>(uintptr_t(a->api_buf[1].base));
        // The request word was 1 << 4, whose low four bits are 0, so the 2 expected here was put
        // in by the builder. The blend's 2 lies in bits 16 to 19 of the same word of the third
        // job, hence the offset of two whole jobs.
        size_bits = dsp_rd32(first + 8) & 0xf;
        len = dsp_rd32(first + 12);
        grp_addr = dsp_rd32(first + 16);
        blend_size = (dsp_rd32(first + 2 * IDSP_API_CMD_SIZE + 8) >> 16) & 0xf;
    });
    EXPECT_EQ(decode_slot2, 0);
    EXPECT_EQ(decode_slot0, -1);
    EXPECT_NE(log.find(" iav_idsp_api_r2y API at wrong time"), std::string::npos);
    EXPECT_EQ(pipeline2, 0);
    EXPECT_EQ(slot8, -1);
    EXPECT_EQ(slot7, 0);
    EXPECT_EQ(blend, 0);
    EXPECT_EQ(count2, 3u);
    EXPECT_EQ(count7, 1u);
    EXPECT_EQ(size_bits, 2u);
    EXPECT_EQ(blend_size, 2u);
    EXPECT_EQ(len, 8192u);
    EXPECT_EQ(grp_addr, dsp_addr(idsp_batch_area_get()->theme_grp[1][0].buf));
}

TEST_F(Dsp, AFullApiBufferKeepsItsJobsAndRefusesTheNext)
{
    static int last_fit, over;
    static UW count;
    go([] {
        api_up();
        // 31 jobs take 7936 bytes and leave room for exactly one more.
        for (int i = 0; i < 31; i++) ASSERT_EQ(idsp_api_y2y(job(IDSP_API_Y2Y_SLOT, 3).data()), 0);
        last_fit = idsp_api_y2y(job(IDSP_API_Y2Y_SLOT, 3).data());   // 32 x 256 = 8192 exactly
        over = idsp_api_y2y(job(IDSP_API_Y2Y_SLOT, 3).data());
        count = idsp_batch_area_get()->api_buf[2].count;
    });
    EXPECT_EQ(last_fit, 0);
    EXPECT_EQ(over, -1);
    EXPECT_EQ(count, 32u);
}

TEST_F(Dsp, DeSetupNamesEachSlotsBufferAndCountAndHasRoomForSix)
{
    static int seven, two, none;
    static UB got[2][DSP_CMD_SIZE];
    static UW base1, base2;
    go([] {
        api_up();
        ASSERT_EQ(idsp_api_y2y(job(IDSP_API_Y2Y_SLOT, 1).data()), 0);
        ASSERT_EQ(idsp_api_y2y(job(IDSP_API_Y2Y_SLOT, 2).data()), 0);
        ASSERT_EQ(idsp_api_y2y(job(IDSP_API_Y2Y_SLOT, 2).data()), 0);
        // The low three bits give the number of buffers, so 7 fits the field but exceeds the limit
        // of six.
        UW w = 7;
        seven = dsp_de_setup(&w);
        // The word is 2 + 40 + 1536 = 0x62a, which goes out as byte 4 = 0x2a and byte 5 = 0x06.
        w = 2 | 5 << 3 | 3 << 9;
        two = dsp_de_setup(&w);
        w = 0;
        none = dsp_de_setup(&w);
        // The two-buffer command is the first in the area, which shows that the refused request
        // took no place there.
        std::memcpy(got[0], area_cmd(0), DSP_CMD_SIZE);
        std::memcpy(got[1], area_cmd(1), DSP_CMD_SIZE);
        base1 = dsp_addr(idsp_batch_area_get()->api_buf[0].base);
        base2 = dsp_addr(idsp_batch_area_get()->api_buf[1].base);
    });
    EXPECT_EQ(seven, -1);
    EXPECT_EQ(two, 0);
    EXPECT_EQ(none, 0);
    // Bytes 32 and 33 are the job counts of slots 1 and 2; the loop adds their buffer addresses,
    // low byte first, at 8 and 12.
    bytes want = {{0, 0x01}, {1, 0x90}, {4, UB(2 | 5 << 3)}, {5, UB(3 << 1)}, {32, 1}, {33, 2}};
    for (int i = 0; i < 4; i++) {
        want[8 + i] = UB(base1 >> (8 * i));
        want[12 + i] = UB(base2 >> (8 * i));
    }
    EXPECT_EQ(diff(got[0], want), "");
    EXPECT_EQ(diff(got[1], {{0, 0x01}, {1, 0x90}}), "");
}

TEST_F(Dsp, TheExtendedAutoFocusRecordReachesBothFilterSets)
{
    static UB s1[DSP_CMD_SIZE], s2[DSP_CMD_SIZE];
    go([] {
        api_up();
        set_dsp_operation_mode(DSP_MODE_ENCODE);
        UB ex[80];
        // Each byte holds its index plus one, so a value found in a command names its source: 65
        // in s1[36] came from ex[64], and 33 in s2[4] from ex[32].
        for (int i = 0; i < 80; i++) ex[i] = UB(i + 1);
        ASSERT_EQ(set_af_statistics_ex(ex), 0);
        std::memcpy(s1, area_cmd(0), DSP_CMD_SIZE);
        std::memcpy(s2, area_cmd(1), DSP_CMD_SIZE);
    });
    EXPECT_EQ(s1[4], 1);        // filter-1 mode
    EXPECT_EQ(s1[4 + 31], 32);  // filter-1 vertical threshold, high byte
    EXPECT_EQ(s1[36], 65);      // fv1 horizontal shift
    EXPECT_EQ(s2[4], 33);       // filter-2 mode
    EXPECT_EQ(s2[36], 73);      // fv2 horizontal shift
    EXPECT_EQ(s2[43], 80);
}

}  // namespace
