// The ARM-paced still capture through the IAV layer against the DSP model: a STILL_CAPTURE with
// raw_capture_control captures its raws one a frame (each one's start and data notices to the
// raw queue, its status block written), the capture advances turn them into YUV pictures and
// JPEGs (main, thumbnail, screennail in the picture object, judged by a real decoder) with their
// notices to the recorder's and the mux manager's queues, and the session ends after the last.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "dsp/cmd_still.h"
#include "dsp/cmd_sys.h"
#include "dsp/dsp_mon.h"
#include "dsp/iav_enc.h"
#include "dsp/iav_msg.h"
#include "dsp/iav_status.h"
#include "dsp/iav_still.h"
#include "dsp/iavobj.h"
#include "mqueue/mqueue.h"
#include "soc/actions.h"
#include "testsupport/tool_judge.h"
#include "vdsp_fixture.h"
#include "zq4/dsp_cmd_fields.h"

using namespace dsptest;

namespace {

namespace SC = dsp_wire::still_capture;
namespace ADV = dsp_wire::still_capture_adv;

// The notices a queue received, by id.
std::map<UW, int> drain(ID q)
{
    std::map<UW, int> n;
    UW id = 0, p1 = 0, p2 = 0;
    while (mq_prcv_msg(q, &id, &p1, &p2) == 0) n[id]++;
    return n;
}

void adv(UW flags)
{
    UB r[48] = {};   // the request: command bytes from 4 on
    dsp_field_put(r, dsp_wire::dsp_field_named(ADV::fields, "adv_yuv2jpeg"), flags & 1, 4);
    dsp_field_put(r, dsp_wire::dsp_field_named(ADV::fields, "adv_raw2yuv"), flags >> 1 & 1, 4);
    ASSERT_GE(still_cap_adv(r), 0);
}

class IavStillPaced : public Vdsp {};

}  // namespace

TEST_F(IavStillPaced, RawsComeOneAFrameAndEachAdvanceMakesItsYuvAndItsJpegs)
{
    struct result {
        std::map<UW, int> raw_q[2], rec_q[4], mux_q[3];
        UW status_number = 0, status_pitch = 0, pictures_before_adv = 0, op = 0, state_end = 0;
        std::vector<std::pair<UW, std::vector<UB>>> pics;
        UW eos = 0;
    };
    static result r;
    r = result{};
    go([this] {
        soc::dsp_vin_set_format({320, 240, 30});
        boot();
        std::string said;
        ASSERT_EQ(soc::action_run("scene chart colour", said), "");
        ASSERT_TRUE(to_encode());
        dly_tsk(100);
        ASSERT_EQ(iav_init(), 0);
        set_main_jpeg_qmatrix(2, 13);
        const int id = iavobj_create(16384 * 16, 32 * BITS_INFO_SIZE);
        ASSERT_GT(id, 0);
        const ID raw_q = mq_cre(32), rec_q = mq_cre(32), mux_q = mq_cre(32);
        UB setup[JPEG_ENC_REQ_SIZE] = {};
        put32(setup + IAV_JENC_REC_OBJ, UW(id));
        ASSERT_GE(set_jpeg_encode_info(setup, 0), 0);
        ASSERT_EQ(iavobj_set_ext_mailbox(H(raw_q), 1, UW(id)), 0);
        ASSERT_EQ(iavobj_set_mem_runout(H(rec_q), UW(id), TYPE_DESC_BUF_NUM, 0), 0);
        ASSERT_EQ(iavobj_set_frame_thresh(H(mux_q), UW(id), 1), 0);
        const UW desc0 = UW(iavobj_get_desc_buffer_wp(UW(id)));
        static UW status[16];
        UB cap[STILL_CAPTURE_REQ_SIZE] = {};
        dsp_field_put(cap, dsp_wire::dsp_field_named(SC::fields, "number_frames_to_capture"), 2, 4);
        dsp_field_put(cap, SC::main_w, 320, 4);
        dsp_field_put(cap, SC::main_h, 240, 4);
        dsp_field_put(cap, SC::screennail_w, 64, 4);
        dsp_field_put(cap, SC::screennail_h, 48, 4);
        dsp_field_put(cap, dsp_wire::dsp_field_named(SC::fields, "raw_capture_control"), 1, 4);
        dsp_field_put(cap, dsp_wire::dsp_field_named(SC::fields, "raw_cap_hw_rsc_ptr"), UW(uintptr_t(status)), 4);
        ASSERT_GE(start_still_capture(cap), 0);
        dly_tsk(40);
        r.raw_q[0] = drain(raw_q);
        dly_tsk(200);   // the second raw, then nothing more without an advance
        r.raw_q[1] = drain(raw_q);
        r.status_number = status[3], r.status_pitch = status[1];
        r.pictures_before_adv = UW(check_avail_desc_info(UW(id)));
        r.op = UW(get_dsp_encode_op_mode());
        r.rec_q[0] = drain(rec_q);
        for (int k = 0; k < 2; k++) {
            adv(2);   // raw to YUV
            dly_tsk(40);
            r.rec_q[1 + k] = drain(rec_q);
            adv(1);   // YUV to JPEG
            dly_tsk(40);
            r.mux_q[k] = drain(mux_q);
            const auto more = drain(rec_q);
            for (const auto &[m, c] : more) r.rec_q[1 + k][m] += c;
        }
        dly_tsk(200);
        r.rec_q[3] = drain(rec_q);
        r.state_end = UW(get_dsp_encode_state());
        UW slot = desc0;
        for (int i = 0; i < 7; i++, slot += BITS_INFO_SIZE) {
            const UB *d = reinterpret_cast<const UB *>(uintptr_t(slot));
            const UW ts = dsp_rd32(d + BI_TYPE_SIZE);
            if (i == 6) {
                r.eos = dsp_rd32(d + BI_FRAME_NUM);
                break;
            }
            const UB *b = reinterpret_cast<const UB *>(uintptr_t(dsp_arm_addr(dsp_rd32(d + BI_START_ADDR))));
            r.pics.push_back({ts & 7u, std::vector<UB>(b, b + bi_pic_size(ts))});
        }
    });
    EXPECT_EQ(r.op, UW(RJPEG_MODE));
    // One raw a frame: its start and its data, the status block naming the last one.
    EXPECT_EQ(r.raw_q[0][RAWCAP_MSG_STARTED] + r.raw_q[1][RAWCAP_MSG_STARTED], 2);
    EXPECT_EQ(r.raw_q[0][RAW_IMAGE_DATA_READY] + r.raw_q[1][RAW_IMAGE_DATA_READY], 2);
    EXPECT_EQ(r.status_number, 1u);
    EXPECT_EQ(r.status_pitch, 640u);
    EXPECT_EQ(r.pictures_before_adv, 0u) << "no JPEG before the ARM asks for one";
    EXPECT_TRUE(r.rec_q[0].empty());
    // Each advance answers with its notice; the mux manager hears of each still and, after the
    // last, of the session's end mark; the recorder of the session's end once.
    for (int k = 0; k < 2; k++) {
        SCOPED_TRACE(k);
        EXPECT_EQ(r.rec_q[1 + k][YUV_IMAGE_DATA_READY], 1);
        EXPECT_EQ(r.rec_q[1 + k][JPEG_IMAGE_DATA_READY], 1);
    }
    EXPECT_EQ(r.mux_q[0][IMAGE_DATA_READY], 1);
    EXPECT_EQ(r.mux_q[1][IMAGE_DATA_READY], 2);
    EXPECT_EQ(r.rec_q[1][RJPEG_SESSION_COMPLETE], 0);
    EXPECT_EQ(r.rec_q[2][RJPEG_SESSION_COMPLETE] + r.rec_q[3][RJPEG_SESSION_COMPLETE], 1);
    EXPECT_EQ(r.state_end, UW(ENC_IDLE_STATE));
    ASSERT_EQ(r.pics.size(), 6u);
    const UW types[] = {PIC_TYPE_JPEG, PIC_TYPE_THUMB, PIC_TYPE_SCREEN};
    const char *sizes[] = {"320 x 240", "160 x 120", "64 x 48"};
    for (int i = 0; i < 6; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(r.pics[i].first, types[i % 3]);
        EXPECT_EQ(testsupport::judge_jpeg(r.pics[i].second, sizes[i % 3]), "");
        // Each picture shows the scene's colour chart in its colours (the input's planes in the
        // coder's layout: read as interleaved, every patch turns another colour).
        EXPECT_EQ(testsupport::judge_chart_colours(r.pics[i].second), "");
    }
    EXPECT_EQ(r.eos, BI_FRAME_NUM_EOS);
}
