// The player's end of the demuxer, as the player will bind it: the DSP model booted through the
// VDSP service into DECODE, a video decode object whose bits ring is the demuxer's sink, fed
// through the IAV decode API (decode set-up and start, the write pointer moved picture by
// picture, one bits-FIFO update per process call), and the model's pictures as shown.
#pragma once

#include <gtest/gtest.h>

#include <arch/mmu.h>

#include <string>
#include <vector>

#include "dsp/cmd_sys.h"
#include "dsp/cmdq.h"
#include "dsp/dsp.h"
#include "dsp/dsp_bufs.h"
#include "dsp/dsp_state.h"
#include "dsp/fwld.h"
#include "dsp/iav_dec.h"
#include "dsp/iav_status.h"
#include "dsp/iavobj.h"
#include "dsp/sync.h"
#include "dsp/vdsp.h"
#include "dsp/voutonly.h"
#include "mqueue/mqueue.h"
#include "mw/avi.h"
#include "soc/dsp_model.h"
#include "ucode_place.h"
#include "zq4/dsp_ucode.h"

namespace isotest {

// The DSP booted (synthetic microcode in the board's microcode area) and switched to DECODE by
// the VDSP service, the IAV buffers up; false when a step failed.
inline bool dsp_in_decode()
{
    constexpr UW buf = 0xc8300000u, size = 0x7d00000u, ucode = 0xc7e00000u, ucode_size = 0x500000u;
    if (mq_mem_init() != 0) return false;
    mem_map_virtual.ucode = {ucode, ucode + ucode_size - 1, ucode_size};
    mkucode::images img;
    if (mkucode::make_images(mkucode::spec{}, &img) != "") return false;
    UW main_code, me_code, def_bin;
    ucld_get_dest(&main_code, &me_code, &def_bin);
    mkucode::place_bytes(img.main, main_code);
    mkucode::place_bytes(img.me, me_code);
    mkucode::place_bytes(img.defbin, def_bin);
    if (dsp_vdsp_voutonly_init(buf, size, 0x4480000u, 0) != 0 || dsp_voutonly_boot() != 0) return false;
    if (dsp_vdsp_init(buf, size) != 0) return false;
    vdsp_irq_take_over();
    UB *master = dsp_master_init_data();
    dsp_wr32(master + DSP_INIT_OPERATION_MODE, DSP_OP_DECODE);
    dsp_init_publish(master);
    vdsp_set_switch_pending(DSP_MODE_DECODE);
    if (dsp_reset_operation() < 0) return false;
    dsp_cmd_area_finalize(0);
    FLGPTN got = 0;
    if (twai_flg(dsp_sync_flag(), DSP_SYNC_BOOT_DONE, TWF_ORW, &got, 5000) != E_OK) return false;
    dly_tsk(200);   // the switch's first messages taken
    return get_dsp_operation_mode() == DSP_MODE_DECODE && iav_init() == 0;
}

// A video decode object bound as the demuxer's sink.
struct dsp_sink {
    UW v = 0;
    fmt_demux_sink s{};
    UW pics = 0;                         // units placed since the last update (pictures, ends)
    std::vector<UW> frames;              // the pictures' frame numbers as placed
    UW eos = 0, wraps = 0;               // units that ran across the ring's end
    std::vector<std::vector<UB>> sound;  // sound frames, as handed over

    // The object (a `ring`-byte bits ring), the decoder set up on it and started.
    bool open(UW ring = 32 * 16384)
    {
        const int id = iavobj_create(ring, 64 * BITS_INFO_SIZE);
        if (id <= 0) return false;
        v = UW(id);
        UB setup[IAV_DEC_SETUP_REC_SIZE] = {};
        dsp_wr32(setup + IAV_DEC_SETUP_REC_OBJ, v);
        UB dec[32] = {};
        if (set_video_decode_info(setup) < 0 || start_video_decode(dec) < 0) return false;
        s = fmt_demux_sink{addr(iavobj_get_bitsbuffer_base(v)), addr(iavobj_get_bitsbuffer_limit(v)) + 1,
                           addr(iavobj_get_bitsbuffer_wp(v)), room, picture, audio, misc, this};
        return true;
    }
    static UB *addr(UW a) { return reinterpret_cast<UB *>(uintptr_t(a)); }
    static uint32_t room(void *u)
    {
        const int n = iavobj_query_bits_spaceo(static_cast<dsp_sink *>(u)->v);
        return n > 0 ? uint32_t(n) : 0;
    }
    // The bytes of one unit are in the ring: the object's write pointer follows them (the cache
    // lines cleaned for the DSP).
    static void picture(void *u, uint8_t *at, uint32_t size, uint32_t frame, uint32_t kind, uint64_t)
    {
        dsp_sink &d = *static_cast<dsp_sink *>(u);
        d.wraps += at + size > d.s.ring_end;
        EXPECT_EQ(iavobj_update_bits_buffer_wp(d.v, size), 0);
        d.pics++;
        if (kind == AVI_PIC_EOS) d.eos++;
        else d.frames.push_back(frame);
    }
    static int audio(void *u, uint32_t frame, const uint8_t *data, uint32_t size, uint64_t)
    {
        if (frame != 0xffffffffu) static_cast<dsp_sink *>(u)->sound.emplace_back(data, data + size);
        return 0;
    }
    static int misc(void *, uint32_t, uint32_t, const uint8_t *, uint32_t, uint64_t) { return 0; }

    // What a process call placed, from `from` on, handed to the DSP in one bits-FIFO update.
    void update(const UB *from)
    {
        if (!pics) return;
        EXPECT_EQ(iavobj_update_bits_buffer_frame(v, UW(uintptr_t(from)), pics), 0);
        pics = 0;
    }
};

// Process calls of `cmd` (R frames each) until the stream ends, each call's bytes handed to the
// DSP, a frame's time between calls; the last answer.
template <class Player> int play_to_dsp(Player &p, dsp_sink &d, UW cmd, UW R = 10)
{
    int r = 0;
    for (int calls = 0; !p.ended() && calls < 2000; calls++) {
        const UB *from = d.s.wp;
        r = p.process(cmd, R);
        d.update(from);
        if (r < 0) break;
        dly_tsk(33);
    }
    return r;
}

// Waits (virtual time) until the model has shown `n` pictures or stops showing more; the MD5s of
// the pictures shown.
inline std::vector<std::string> shown_pictures(size_t n)
{
    std::vector<std::string> got = soc::dsp_model_picture_md5s();
    for (int idle = 0; got.size() < n && idle < 30;) {
        dly_tsk(100);
        const std::vector<std::string> now = soc::dsp_model_picture_md5s();
        idle = now.size() == got.size() ? idle + 1 : 0;
        got = now;
    }
    return got;
}

}  // namespace isotest
