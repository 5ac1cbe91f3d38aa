// The IAV video encode API's set-up wrappers and the video fade (see iav_enc.h).
#include <string.h>

#include <core/byteorder.h>
#include <core/os.h>
#include <core/print.h>

#include "dsp/cmd_edit.h"
#include "dsp/cmd_enc.h"
#include "dsp/cmd_preview.h"
#include "dsp/cmd_sys.h"
#include "dsp/drvmsg.h"
#include "dsp/dsp.h"
#include "dsp/dsp_cmd.h"
#include "dsp/iav_enc.h"
#include "iav_enc_internal.h"
#include "dsp/mem_budget.h"
#include "dsp/sync.h"
#include "dsp/vdsp.h"

namespace {

// Most set-up calls here go through wrap, which tests a mode condition, posts one DSP command and
// logs the outcome. The rest is the video fade, which scales the picture's colour correction
// matrix over a number of steps. A fade needs its hooks and durations first;
// video_fade_in_out_ctrl then saves the matrix and arms the fade, and each iav_video_fade_step
// computes a gain, builds the working matrix from the saved one and applies it. Both halves share
// the state returned by iav_enc_st() with the start and stop calls, which also raise and clear the
// fade's running flag.
bool encode_ready() { return get_dsp_operation_mode() == DSP_MODE_ENCODE || dsp_def_cfg_get(); }
bool encode_mode() { return get_dsp_operation_mode() == DSP_MODE_ENCODE; }

UB arch_major()
{
    UB v[2];
    dsp_get_arch_version(v);
    return v[0];
}

// A wrapper: its condition, its message when the condition fails, the post and the trace.
template <typename F>
int wrap(bool ok, const char *wrong, const char *api, F post)
{
    if (!ok) {
        iav_drvmsg_printf(IAV_ERR, wrong);
        return -1;
    }
    // The post runs only after the condition held, and before wrap returns, so lambdas may capture
    // the caller's locals by reference. The trace is written for a non-negative result alone.
    const int rv = post();
    if (rv >= 0 && api) iav_drvmsg_printf(IAV_API, api);
    return rv;
}

}  // namespace

iav_enc_state &iav_enc_st()
{
    // A function-local static gives all the files the same object, built at the first call, so it
    // does not depend on the order in which files are initialised.
    static iav_enc_state s;
    return s;
}

extern "C" int set_chip_type(void) { return wrap(true, "", "set_chip_type API", [] { return dsp_chip_selection(); }); }

extern "C" int set_hd_preview(int enable)
{
    if (arch_major() != 1) {
        iav_drvmsg_printf(IAV_ERR, "No support set_hd_preview API for this chip");
        return -1;
    }
    return wrap(encode_ready(), "set_hd_preview API at wrong time", "set_hd_preview API", [&] {
        const int rv = dsp_hd_echo_setup(enable);
        // The caller is held for 33 ticks after the command, whatever its result.
        dly_tsk(33);
        return rv;
    });
}

namespace {
// All zero until a set_system_info succeeds; iav_get_system_info hands out these 64 bytes as they
// stand.
UB sys_info[64];   // the system information as last posted (SYSTEM_SETUP_INFO's body)
}

extern "C" int set_system_info(const void *req)
{
    return wrap(true, "", "set_system_info API", [&] {
        const int rv = dsp_system_setup_info(req);
        // Only an accepted request is remembered. The pointer comparison keeps memcpy from copying
        // the buffer onto itself, which it does not allow.
        if (rv >= 0 && req && req != sys_info) memcpy(sys_info, req, sizeof sys_info);
        return rv;
    });
}

// The destination must have room for 64 bytes.
extern "C" void iav_get_system_info(void *info) { memcpy(info, sys_info, sizeof sys_info); }

extern "C" int set_sensor_repeat_frame(const void *req)
{
    return wrap(encode_mode(), "set_sensor_repeat_frame API at wrong time", "set_sensor_repeat_frame API", [&] {
        const int rv = dsp_set_repeat_frm(req);
        if (rv >= 0) {
            // Kept only when the command succeeded. The first word is the divisor, and 0 is stored
            // as 1 because set_video_preproc divides by it.
            const UW d = dsp_rd32(req);
            iav_enc_st().repeat_divisor = UH(d ? d : 1);
        }
        return rv;
    });
}

extern "C" int iav_set_vin_frame_rate(const void *req)
{
    // Stricter than encode_ready: encode mode is required, and a non-zero dsp_def_cfg_get() rules
    // the call out instead of allowing it.
    return wrap(encode_mode() && !dsp_def_cfg_get(), "iav_set_vin_frame_rate() at wrong time",
                "iav_set_vin_frame_rate API", [&] { return dsp_set_sensor_framerate(req); });
}

extern "C" int set_cmd_proc_delay(UW delay)
{
    return wrap(encode_ready(), "set_cmd_proc_delay API : DSP is not in ENC_MODE", "set_cmd_proc_delay API",
                [&] { return dsp_modify_cmd_dly(delay); });
}

extern "C" int system_param_setup(const void *req)
{
    // Three situations qualify: encode mode while in timer mode, a non-zero dsp_def_cfg_get(), or
    // decode mode. Encode mode with another operation mode is refused.
    const bool ok = (encode_mode() && get_dsp_encode_op_mode() == TIMER_MODE) || dsp_def_cfg_get() ||
                    get_dsp_operation_mode() == DSP_MODE_DECODE;
    return wrap(ok, "system_param_setup API : DSP is not correct mode", "system_param_setup API",
                [&] { return dsp_system_parameters_setup(req); });
}

extern "C" int set_jpeg_dec_thumbnail_warp(const void *req)
{
    return wrap(true, "", "set_jpeg_dec_thumbnail_warp API", [&] { return dsp_jpeg_decode_thumbnail_warp(req); });
}

extern "C" int set_second_stream_info(const void *req)
{
    return wrap(encode_ready(), "enable secondary stream API at wrong time", "set_second_stream_info API",
                [&] { return dsp_ena_second_stream_encode(req); });
}

extern "C" int set_third_stream_info(const void *req)
{
    return wrap(encode_ready(), "ERR: enable secondary stream API at wrong time", "set_second_stream_info API",
                [&] { return dsp_ena_third_stream_encode(req); });
}

extern "C" int set_vid_hdr_proc_ctrl_info(const void *req)
{
    return wrap(true, "", "set_vid_hdr_proc_ctrl_info API", [&] { return dsp_video_hdr_proc_control(req); });
}

extern "C" int set_vid_enc_rotate(const void *req)
{
    // Checked outside wrap because this message carries the operation mode, and wrap prints its
    // text without arguments.
    if (!encode_ready()) {
        iav_drvmsg_printf(IAV_ERR, "set_vid_enc_rotate API : DSP is not correct mode %d", UW(get_dsp_encode_op_mode()));
        return -1;
    }
    return wrap(true, "", "set_vid_enc_rotate API", [&] { return dsp_video_encode_rotate(req); });
}

extern "C" int dummy_video_encode_setup(const void *req)
{
    return wrap(arch_major() >= 2, "No support dummy_video_encode_setup API for this chip", "dummy_video_encode_setup API",
                [&] { return dsp_dummy_h264_encoding_setup(req); });
}

extern "C" int video_encode_rt_param_setup(const void *req)
{
    return wrap(encode_ready(), "video_encode_rt_param_setup API at wrong time", "video_encode_rt_param_setup API",
                [&] { return dsp_h264_encode_rt_param_setup(req); });
}

extern "C" int edit_mode_start(void)
{
    return wrap(encode_ready(), "edit_mode_start API at wrong time", "edit_mode_start API", [] { return dsp_edit_mode_start(); });
}

extern "C" int edit_mode_h264_src_setup(const void *req)
{
    return wrap(encode_ready(), "edit_mode_h264_src_setup API at wrong time", "edit_mode_h264_src_setup API",
                [&] { return dsp_edit_mode_h264_src_setup(req); });
}

extern "C" int edit_mode_operation(const void *req)
{
    return wrap(encode_mode(), "edit_mode_operation API at wrong time", "edit_mode_operation API",
                [&] { return dsp_edit_operation(req); });
}

extern "C" int set_timer_mode_interval(int n)
{
    return wrap(encode_mode(), "set_timer_mode_interval API: DSP is not in encode mode", "set_timer_mode_interval API",
                [&] { return dsp_set_timer_mode_interval(n); });
}

extern "C" UH get_vin_divisor(void) { return iav_enc_st().vin_divisor; }
extern "C" UH get_frame_rate_code(void) { return iav_enc_st().frame_rate_code; }
extern "C" UB get_still_frame_rate(void) { return iav_enc_st().still_frame_rate; }
extern "C" UB get_stream_count(void) { return iav_enc_st().stream_count; }
// Overrides the count set by start_video_encode, which also decides whether all_streams_paused
// looks at stream 1.
extern "C" void set_stream_count(UB n) { iav_enc_st().stream_count = n; }

// --- the fade ------------------------------------------------------------------------------

namespace {

// The pointer is kept, not the structure, so the hooks must stay valid for as long as fades can
// run.
const iav_cc_hooks *cc_hooks;

// Coefficients and offsets are signed 16-bit values: the bytes 00 fc read as -1024, not 64512.
H rd16s(const UB *p) { return H(UH(rd_le16(p))); }

// Byte offsets in the 31-byte record: nine 16-bit coefficients fill bytes 4 to 21, followed by the
// Y, U and V offsets.
constexpr unsigned CC_COEFF = 4, CC_Y = 22, CC_U = 24, CC_V = 26;

void apply_cc(const UB *rec)
{
    if (!cc_hooks || !cc_hooks->apply) {
        iav_drvmsg_printf(IAV_ERR, "video fade: no colour correction to apply");
        return;
    }
    cc_hooks->apply(rec);
}

// The working matrix from the saved one at gain g (0-1024): towards black, or towards white.
void fade_matrix(iav_enc_state &s, UW g)
{
    // Signed on purpose: multiplied by an unsigned gain, a negative coefficient would turn into a
    // huge positive number.
    const int scale = int(g);
    // Each step starts again from the saved record, so rounding does not add up over a fade and
    // the bytes not rewritten below keep the picture's values.
    memcpy(s.cc_work, s.cc_saved, sizeof s.cc_work);
    for (unsigned i = 0; i < 9; i++) {
        const int c = rd16s(s.cc_saved + CC_COEFF + 2 * i);
        int v;
        // Gain 1024 gives back the saved value. At gain 512 a first-row coefficient of 600 becomes
        // 300 towards black, but 1024 - 424 / 2 = 812 towards white; the other rows are simply
        // halved in both cases.
        if (s.fade_white)
            v = i < 3 ? 1024 - (1024 - c) * scale / 1024 : c * scale / 1024;
        else
            v = c * scale / 1024;
        wr_le16(s.cc_work + CC_COEFF + 2 * i, UW(v));
    }
    const int y = rd16s(s.cc_saved + CC_Y), u = rd16s(s.cc_saved + CC_U), v = rd16s(s.cc_saved + CC_V);
    // White pulls Y to 256, black pulls it to 0. U and V move to their neutral value of 128 in
    // both: at gain 512 a U of 188 becomes 158.
    if (s.fade_white) {
        wr_le16(s.cc_work + CC_Y, UW(256 - (256 - y) * scale / 1024));
        wr_le16(s.cc_work + CC_U, UW(128 - (128 - u) * scale / 1024));
        wr_le16(s.cc_work + CC_V, UW(128 - (128 - v) * scale / 1024));
    } else {
        wr_le16(s.cc_work + CC_Y, UW(y * scale / 1024));
        wr_le16(s.cc_work + CC_U, UW((u - 128) * scale / 1024 + 128));
        wr_le16(s.cc_work + CC_V, UW((v - 128) * scale / 1024 + 128));
    }
}

UW table_gain(const iav_enc_state &s, UW dir, UW step)
{
    const UH *t = reinterpret_cast<const UH *>(uintptr_t(s.gain_table));
    // Step 1 is the start of the table. With 33 steps table_step is 127 / 32 = 3.96875, so step 2
    // stands at 3.97 and step 33 at 127.
    float p = float(step ? step - 1 : 0) * s.table_step;
    // A fade-out reads the same table from its end, so one rising table serves both directions.
    if (dir == 2) p = 127.0f - p;
    // Clamped to 0-127 so that a step beyond the last, or float rounding, cannot index outside the
    // 128 entries.
    if (p < 0) p = 0;
    if (p > 127) p = 127;
    const unsigned i = unsigned(p);
    const float f = p - float(i);
    const unsigned j = i < 127 ? i + 1 : 127;
    // Interpolation in halves: from 0.75 up the next entry, from 0.25 the mean of the two, below
    // that the entry itself. Position 3.97 therefore yields entry 4.
    if (f >= 0.75f) return t[j];
    if (f >= 0.25f) return (UW(t[i]) + t[j]) / 2;
    return t[i];
}

}  // namespace

extern "C" void iav_enc_set_cc_hooks(const iav_cc_hooks *hooks) { cc_hooks = hooks; }

void iav_fade_restore() { apply_cc(iav_enc_st().cc_saved); }

extern "C" UW iav_fade_gain(UW dir, UW step, UW steps)
{
    // A fade of 0 or 1 steps, or one past its end, gets the final gain at once. This also keeps
    // steps - 1 below from being 0.
    if (steps <= 1 || step >= steps) return dir == 1 ? 1024 : 0;
    // A linear ramp with step 1 as its start: a fade-in of 5 steps gives 0, 256, 512, 768 and then
    // 1024 from the line above. A fade-out mirrors it.
    const UW g = (step ? step - 1 : 0) * 1024 / (steps - 1);
    return dir == 1 ? g : 1024 - g;
}

extern "C" int set_fade_in_out_info(const void *rec_in)
{
    iav_enc_state &s = iav_enc_st();
    // While the running flag is set nothing is changed, yet 0 is returned, so the caller cannot
    // tell from the result that the old settings remain.
    if (s.fade_running) return 0;
    const UB *rec = static_cast<const UB *>(rec_in);
    s.fade_in_gain = 0;
    s.fade_out_gain = 1024;
    s.fade_step = 0;
    s.fade_in_duration = UH(rd_le16(rec));
    s.fade_out_duration = UH(rd_le16(rec + 2));
    s.fade_white = rec[4];
    // Two zero durations switch the fade off, and start_video_encode then leaves the running flag
    // alone.
    s.fade_enabled = s.fade_in_duration || s.fade_out_duration;
    iav_drvmsg_printf(IAV_API, "set_fade_in_out_info: fade_in_duration %d, fade_out_duration %d", s.fade_in_duration,
                      s.fade_out_duration);
    return 0;
}

// The table is 128 gains of 2 bytes, and the upper bound leaves room for its 256 bytes. Another
// address stores 0, which selects the linear ramp. The table is read in place at each step, so it
// must stay there during fades.
extern "C" int set_fade_gain_table(UW addr)
{
    // Only a table in DRAM is used: anything else would be read as gains.
    iav_enc_st().gain_table = addr >= 0xc0000000u && addr <= 0xcfffffffu - 256 ? addr : 0;
    return 0;
}

extern "C" int video_fade_in_out_ctrl(int direction)
{
    iav_enc_state &s = iav_enc_st();
    // The caller's codes are 4 for a fade-in and 2 for a fade-out; other values return 0 without
    // changing anything.
    const UW new_dir = direction == 4 ? 1 : direction == 2 ? 2 : 0;
    if (!new_dir) return 0;
    // The picture's matrix is read only when no fade is under way and the last one was not a
    // fade-out. After a fade-out the applied matrix is the black or white one, and saving it would
    // lose the picture's own.
    if (!s.fade_dir && s.last_fade_dir != 2) {
        // Without the picture's colour correction a fade would start from (and at the stop
        // restore) a matrix nobody set: refused, nothing changed.
        if (!cc_hooks || !cc_hooks->get || cc_hooks->get(s.cc_saved) != 0) {
            iav_drvmsg_printf(IAV_ERR, "video fade: no colour correction to fade");
            return -1;
        }
        memcpy(s.cc_work, s.cc_saved, sizeof s.cc_work);
    }
    const UH new_steps = new_dir == 1 ? s.fade_in_duration : s.fade_out_duration;
    if (s.fade_dir && s.fade_dir != new_dir && s.fade_steps > 1 && new_steps > 1) {
        // Continue from the matching point of the fade under way.
        const float done = float(s.fade_step ? s.fade_step - 1 : 0) / float(s.fade_steps - 1);
        // Turning round at the same brightness: step 11 of a 41-step fade-out is a quarter done,
        // gain 768. For a 21-step fade-in this gives 21 - 0.25 * 20 = 16, whose gain is also 768.
        s.fade_step = UH(new_steps - done * float(new_steps - 1));
    } else if (s.fade_dir != new_dir) {
        // Reached when a fade starts from rest or one of the two is too short to match. Asking
        // again for the direction already running keeps the present step.
        s.fade_step = 0;
    }
    s.fade_steps = new_steps;
    // Spreads the 127 intervals of the table over the steps, so it must be recomputed whenever
    // fade_steps changes.
    if (s.gain_table && s.fade_steps > 1) s.table_step = 127.0f / float(s.fade_steps - 1);
    if (new_dir == 1) {
        // A reversed fade-out skips this, as jumping to black or white would undo the matching
        // step computed above.
        if (!s.fade_dir) {
            // The picture starts black (or white).
            memset(s.cc_work + CC_COEFF, 0, 18);
            // These values equal what fade_matrix yields at gain 0, so the first step continues
            // without a jump.
            if (s.fade_white) {
                for (unsigned i = 0; i < 3; i++) wr_le16(s.cc_work + CC_COEFF + 2 * i, 1024);
                wr_le16(s.cc_work + CC_Y, 256);
            } else {
                wr_le16(s.cc_work + CC_Y, 0);
            }
            wr_le16(s.cc_work + CC_U, 128);
            wr_le16(s.cc_work + CC_V, 128);
            apply_cc(s.cc_work);
        }
        s.fade_dir = 1;
        if (get_dsp_encode_state() == ENC_BUSY_STATE) {
            s.fade_running = 1;
        } else {
            // With the encoder not yet busy, the opening matrix is given time to take effect
            // before the running flag is raised here. The timeout grows with the skipped frames:
            // 80 for a frame_skip of 2.
            const UW skip = s.frame_skip ? s.frame_skip : 1;
            iav_wait_vcap(2, TMO(40 * skip));
            s.fade_running = 1;
        }
    } else {
        s.fade_dir = 2;
        s.fade_running = 1;
    }
    // Remembered past the end of the fade, for the decision above whether the colour correction
    // may be read again.
    s.last_fade_dir = UB(new_dir);
    return 0;
}

extern "C" void iav_video_fade_step(void)
{
    iav_enc_state &s = iav_enc_st();
    // Both are needed: start_video_encode raises the running flag for an enabled fade, but without
    // a direction there is nothing to step.
    if (!s.fade_running || !s.fade_dir) return;
    // With 2 or 4 frames per step the index advances by as much, so the fade keeps its length: 60
    // steps at 2 are done after 30 calls.
    const UW inc = s.frame_skip == 2 || s.frame_skip == 4 ? s.frame_skip : 1;
    s.fade_step = UH(s.fade_step + inc);
    UW g;
    if (s.fade_dir == 1) {
        // The end is fixed at exactly 1024 (0 for a fade-out), whatever the last table entry
        // holds.
        g = s.gain_table ? (s.fade_step >= s.fade_steps ? 1024 : table_gain(s, 1, s.fade_step))
                         : iav_fade_gain(1, s.fade_step, s.fade_steps);
        s.fade_in_gain = UH(g);
        iav_drvmsg_printf(IAV_API, "fade_in_gain %d, step_index %d", g, s.fade_step);
    } else if (s.fade_dir == 2) {
        g = s.gain_table ? (s.fade_step >= s.fade_steps ? 0 : table_gain(s, 2, s.fade_step))
                         : iav_fade_gain(2, s.fade_step, s.fade_steps);
        s.fade_out_gain = UH(g);
        iav_drvmsg_printf(IAV_API, "fade_out_gain %d, step_index %d", g, s.fade_step);
    } else {
        iav_drvmsg_printf(IAV_ERR, "video fade in/out process error");
        return;
    }
    fade_matrix(s, g);
    apply_cc(s.cc_work);
    // The final gain has been applied by now. Going back to rest frees set_fade_in_out_info to
    // take new settings and ends the loop in stop_video_encode that waits for a fade-out.
    if (s.fade_step >= s.fade_steps) {
        s.fade_dir = 0;
        s.fade_steps = 0;
        s.fade_step = 0;
        s.fade_in_gain = 0;
        s.fade_out_gain = 1024;
        s.fade_running = 0;
    }
}
