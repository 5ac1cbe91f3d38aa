// Fixture of the VDSP service tests: a fresh board with the DSP model, the kernel, the message
// queues and the driver's base initialisation as the start-up does it; `boot()` boots the DSP into
// VOUT-only mode, `to_encode()` then hands the interrupt to the full VDSP service and switches the
// model to ENCODE the way the boot and mode-switch code will.
#pragma once

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>

#include <arch/mmu.h>

#include "dsp/cmd_preview.h"
#include "dsp/cmd_sys.h"
#include "dsp/cmdq.h"
#include "dsp/dsp_bufs.h"
#include "dsp/dsp_state.h"
#include "dsp/fwld.h"
#include "dsp/iav_msg.h"
#include "dsp/idsp_batch.h"
#include "dsp/iav_enc.h"
#include "dsp/sync.h"
#include "dsp/vdsp.h"
#include "dsp/voutonly.h"
#include "dsp_fixture.h"
#include "mqueue/mqueue.h"
#include "soc/actions.h"
#include "soc/dsp_model.h"
#include "ucode_place.h"
#include "zq4/dsp_ucode.h"
#include "zq4/io.h"
#include "zq4/regs/vin.h"

namespace dsptest {

// The message slot the DSP wrote last.
inline const UB *newest_msg()
{
    const UB *ring = reinterpret_cast<const UB *>(uintptr_t(dsp_msg_queue_get_base(0)));
    UW newest = 0, best = 0;
    for (UW k = 0; k < DSP_MSG_SLOTS; k++)
        if (dsp_rd32(ring + k * DSP_MSG_SLOT_SIZE + DSP_MSG_TIMECODE) >= best)
            best = dsp_rd32(ring + k * DSP_MSG_SLOT_SIZE + DSP_MSG_TIMECODE), newest = k;
    return ring + newest * DSP_MSG_SLOT_SIZE;
}

class Vdsp : public Dsp {
protected:
    static constexpr UW dsp_buf = 0xc8300000u, dsp_size = 0x7d00000u;

    // The microcode area of the board's memory map, and the synthetic microcode in it as the
    // loader leaves it (`ucode` loaded up to the given end of each code image: the parts a
    // skipped loader stage would have loaded are missing).
    static constexpr UW ucode_base = 0xc7e00000u, ucode_size = 0x500000u;
    void load_ucode(UW main_end = ~0u, UW me_end = ~0u)
    {
        mem_map_virtual.ucode = {ucode_base, ucode_base + ucode_size - 1, ucode_size};
        mkucode::images img;
        ASSERT_EQ(mkucode::make_images(mkucode::spec{}, &img), "");
        img.main.resize(std::min<size_t>(img.main.size(), main_end));
        img.me.resize(std::min<size_t>(img.me.size(), me_end));
        UW main_code, me_code, def_bin;
        ucld_get_dest(&main_code, &me_code, &def_bin);
        mkucode::place_bytes(img.main, main_code);
        mkucode::place_bytes(img.me, me_code);
        mkucode::place_bytes(img.defbin, def_bin);
    }

    void base_init()
    {
        log_printf("vdsp test");
        ASSERT_EQ(mq_mem_init(), 0);
        if (!mem_map_virtual.ucode.size) {
            ASSERT_NO_FATAL_FAILURE(load_ucode());
        }
        ASSERT_EQ(dsp_vdsp_voutonly_init(dsp_buf, dsp_size, 0x4480000u, 0), 0);
        set_dsp_drvmsg_mode(0, 1);   // the driver log on: errors and messages reach the console
    }

    void boot()
    {
        base_init();
        ASSERT_EQ(dsp_voutonly_boot(), 0);
    }

    UW ms() const { return UW(soc::now() / soc::ms); }

    // A luma and chroma quantisation matrix pair in DRAM (entries start + i % mod) as the main
    // JPEG slot, which the JPEG encode and capture commands need.
    static void set_main_jpeg_qmatrix(UB start, UB mod)
    {
        UB *qm = dram(128);
        for (int i = 0; i < 128; i++) qm[i] = UB(start + i % mod);
        idsp_batch_area_get()->jpeg_qmatrix[0] = idsp_qmatrix_slot{UW(uintptr_t(qm)), 1};
    }

    // RESET_OPERATION into the model's operation mode `op` (the driver's `mode`) as the
    // mode-switch code posts it; the result of the post.
    static int switch_mode(UW op, int mode)
    {
        UB *master = dsp_master_init_data();
        dsp_wr32(master + DSP_INIT_OPERATION_MODE, op);
        dsp_init_publish(master);
        vdsp_set_switch_pending(mode);
        const int rv = dsp_reset_operation();
        dsp_cmd_area_finalize(0);
        return rv;
    }

    // The full service on line 6 and the model switched to ENCODE by RESET_OPERATION; the
    // switch's completion is left to the service (error word `err`). True when it completed.
    bool to_encode(UW err = 0)
    {
        soc::dsp_model_faults().switch_error = err;
        EXPECT_EQ(dsp_vdsp_init(dsp_buf, dsp_size), 0);
        vdsp_irq_take_over();
        EXPECT_EQ(switch_mode(DSP_OP_ENCODE, DSP_MODE_ENCODE), 0);
        FLGPTN got = 0;
        return twai_flg(dsp_sync_flag(), DSP_SYNC_BOOT_DONE, TWF_ORW, &got, 5000) == E_OK;
    }

    // A still chart as the scene, then (in the scenario's task) ENCODE with the IAV layer up and
    // the input capturing it: what a measurement of the picture's own motion needs.
    static void still_chart_scene()
    {
        std::string out;
        ASSERT_EQ(soc::action_run("scene chart dots", out), "") << out;
        ASSERT_EQ(soc::action_run("scene motion off", out), "") << out;
    }
    void encode_capturing()
    {
        boot();
        ASSERT_TRUE(to_encode());
        dly_tsk(100);
        ASSERT_EQ(iav_init(), 0);
        writel(VIN_S_CONTROL, VIN_S_CONTROL_ENABLE);
    }

    // The video pre-processing (the pipeline's set-up) for an encode size of w x h at `fps`.
    static int preproc(UW w, UW h, UW fps = 30)
    {
        UB pre[PREPROC_REQ_SIZE] = {};
        put16(pre + 12, w);   // encode_w (command byte 16)
        put16(pre + 14, h);
        put16(pre + PREPROC_REQ_VIN_FR, fps);
        return set_video_preproc(pre);
    }

    // `streams` H.264 streams (each M 3, N 15, `bitrate` bit/s, `fps`/1 from a VIN at `fps`) sharing the bit-stream object
    // `obj`, the DSP being in ENCODE: stream 0 at w x h, the others at the input's size; the
    // result of the start; with `mjpeg`, the MJPEG_ENCODE request of a stream coded beside them.
    static int start_h264_encode(UW obj, UW w, UW h, UW streams = 1, UW bitrate = 1000000, UW fps = 30, bool interval = false,
                                 const void *mjpeg = nullptr, const void *still_in_rec = nullptr)
    {
        if (preproc(w, h, fps) < 0) return -1;
        UB setup[3][120] = {};
        UB start[3][96] = {};
        for (UW i = 0; i < streams; i++) {
            setup[i][1] = 3;   // M
            setup[i][2] = 15;   // N
            put32(setup[i] + 4, bitrate);   // average_bitrate
            put32(setup[i] + 44, 1);   // idr_interval
            put32(setup[i] + 72, fps);   // frameRate_numerator
            put32(setup[i] + 76, 1);   // frameRate_denominator
            setup[i][H264_ENC_REQ_MODE] = 1;
            put16(setup[i] + H264_ENC_REQ_VIN_FR, fps);
            put16(setup[i] + H264_ENC_REQ_ENC_FR, fps);
            setup[i][H264_ENC_REQ_STREAM] = UB(i);
            start[i][81] = UB(i);   // the stream of the H264_ENCODE request
        }
        put32(setup[0] + 108, obj);
        setup[0][117] = UB(streams);
        if (set_video_encode_info(setup) < 0) return -1;
        start[0][88] = UB(streams);
        start[0][82] = interval ? 1 : 0;   // interval (time-lapse) capture
        put32(start[0] + 92, UW(uintptr_t(mjpeg)));
        put32(start[0] + 84, UW(uintptr_t(still_in_rec)));   // the still-in-recording request
        return start_video_encode(start);
    }

    // A scenario as the board's only task, the input at 640x360, 30 frames per second, with up
    // to `max_ms` of virtual time.
    void run_encoding(std::function<void()> body, int max_ms)
    {
        soc::dsp_vin_set_format({640, 360, 30});
        start(std::move(body));
        for (int i = 0; i < max_ms / 10 && !coretest::body_done(); i++) run_ms(10);
        ASSERT_TRUE(coretest::body_done()) << "the scenario did not run to its end";
    }

    // Codes the model executed, in order.
    static std::vector<UW> traced()
    {
        std::vector<UW> v;
        for (const soc::dsp_trace_entry &t : soc::dsp_model_trace()) v.push_back(t.code);
        return v;
    }

    static bool log_has(const std::string &text, int lines = 200)
    {
        return log_tail(lines).find(text) != std::string::npos;
    }
};

}  // namespace dsptest
