// The single recorder commands of the record and video libraries: one thin function per command,
// the command code fixed inside, the argument passed as given and the result returned.
#include <initializer_list>

#include <core/print.h>

#include "app3/app_lib_ext.h"
#include "app3/app_rec.h"
#include "app3/app_rec_codes.h"
#include "app3/app_video.h"

namespace {

// Wraps recorder commands so that callers need neither the command codes nor the pipe handles.
// Most functions pass through cur, av or pc, which look up a pipe for each call, or through none,
// which sends with pipe 0. Commands with several values build a small record on the stack and send
// its address, so that record lasts no longer than the call. The pipe lookup and a few functions
// here go through app_lib_ext, which has to be set before they are used.
constexpr UW RCMD_109F = REC_CMD_PREVIEW_PROC_REGISTER;   // 0xba00109f
constexpr UW RCMD_10A0 = REC_CMD_ENABLE_PREVIEW_PROC;     // 0xba0010a0
constexpr UW RCMD_10C7 = REC_CMD_TIMER_MODE;              // 0xba0010c7
constexpr UW RSET_MMGR_MODE = REC_SET_MMGR_MODE;          // 0xba002015
constexpr UW RSET_2016 = REC_SET_CAP_BYTE_A;              // 0xba002016

// The address travels in the command's single UW argument, so the record must lie where a pointer
// fits in that word.
UW addr(const void *p) { return static_cast<UW>(reinterpret_cast<uintptr_t>(p)); }
// When the pipe does not exist, this and the next two helpers return -1 and send nothing.
int cur(UW cmd, UW arg) { return app_rec_to_pipe(APP_PIPE_REC_CURRENT, cmd, arg); }
int av(UW cmd, UW arg) { return app_rec_to_pipe(APP_PIPE_REC_AV, cmd, arg); }
int pc(UW cmd, UW arg) { return app_rec_to_pipe(APP_PIPE_REC_PCCAM, cmd, arg); }
// There is no pipe lookup here, so these commands go out even when no pipe is set up.
int none(UW cmd, UW arg) { return app_rec_cmd(cmd, 0, arg); }

// A command to several pipes (those that exist); the last result, or -1 when any failed and
// `any_fails` is set.
int to_pipes(std::initializer_list<UW> pipes, UW cmd, UW arg, bool any_fails = false)
{
    // If none of the pipes exists, this 0 is returned, also with any_fails set.
    int r = 0;
    bool failed = false;
    for (UW bits : pipes) {
        // An absent pipe is skipped and does not count as a failure.
        if (app_rec_pipe(bits) < 0)
            continue;
        r = app_rec_to_pipe(bits, cmd, arg);
        // The failure is remembered across the loop. With results -1 and then 0, the caller gets 0
        // normally and -1 when any_fails is set.
        failed |= r < 0;
    }
    return any_fails && failed ? -1 : r;
}

}  // namespace

extern "C" {

// --- record library -----------------------------------------------------------------------------
int app_rec_set_mmgr_mode(UW m) { return app_rec_fw_set(RSET_MMGR_MODE, m); }
int app_rec_cmd_2016(UW v) { return app_rec_fw_set(RSET_2016, v); }
int app_rec_pipe_cmd_10e0(UW v) { return cur(APP_RCMD_10E0, v); }
int app_rec_pipe_cmd_106e(UW v) { return cur(APP_RCMD_SPLIT_SIZE, v); }
int app_rec_pipe_cmd_1091(UW v) { return cur(APP_RCMD_1091, v); }
int app_rec_pipe_cmd_1095(void) { return cur(APP_RCMD_FREE_MEM, 0); }
int app_rec_pipe_cmd_112a(void) { return cur(REC_CMD_BS_SIZE, 0); }
int app_rec_cmd_109f(UW v) { return none(RCMD_109F, v); }
int app_rec_cmd_10a0(UW a, UW b)
{
    const UW rec[2] = {a, b};
    return none(RCMD_10A0, addr(rec));
}
int app_rec_cmd_10ca(UW v) { return none(APP_RCMD_10CA, v); }
int app_rec_cmd_10e4(UW v) { return none(APP_RCMD_10E4, v); }
int app_rec_cmd_1085(UW v) { return none(APP_RCMD_1085, v); }
// Bits 4 to 11 of v move to the top byte and the rest are dropped: 0x40 is sent as 0x04000000.
// app_rec_apply_sgop uses the same command with its mode in the low bits.
int app_rec_cmd_10be(UW v) { return none(APP_RCMD_SGOP, (v >> 4) << 24); }
int app_rec_cmd_10c7(void)
{
    // The command takes a record; four zero words are sent, with no choice left to the caller.
    const UW rec[4] = {};
    return none(RCMD_10C7, addr(rec));
}
int app_rec_set_mw_handles(void)
{
    // Two of the four bytes are filled in by the call below; the others stay zero, so the record
    // has no undefined bytes.
    UB h[4] = {};
    app_lib_ext->mw_handles(&h[0], &h[1]);
    return av(APP_RCMD_MW_HANDLES, addr(h));
}
int app_rec_cmd_1090(UW v) { return to_pipes({APP_PIPE_REC_AV, APP_PIPE_REC_PHOTO, APP_PIPE_REC_AV2}, APP_RCMD_1090, v); }
int app_rec_cmd_108e(UW v) { return to_pipes({APP_PIPE_REC_AV, APP_PIPE_REC_AV2, APP_PIPE_REC_PHOTO}, APP_RCMD_108E, v); }
int app_rec_cmd_108f(UW a, UW b, UW c)
{
    const UW rec[3] = {a, b, c};
    return to_pipes({APP_PIPE_REC_AV, APP_PIPE_REC_AV2, APP_PIPE_REC_PHOTO}, APP_RCMD_108F, addr(rec));
}
int app_rec_cmd_10b2(UW v)
{
    // Unlike the three commands above, this one reports -1 if any existing pipe refused it, even
    // when the last one succeeded.
    return to_pipes({APP_PIPE_REC_AV, APP_PIPE_REC_PCCAM, APP_PIPE_REC_PHOTO, APP_PIPE_REC_AV2}, APP_RCMD_10B2, v, true);
}
int app_rec_set_low_latency_preview(UW enable)
{
    log_printf("[RiviZoz - Record] <%s> start: enable = %d", "app_rec_set_low_latency_preview", static_cast<int>(enable));
    return none(APP_RCMD_LOW_LATENCY, enable);
}
int app_rec_set_resume_encode_buffer_threshold(UW percentage)
{
    log_printf("[RiviZoz - Record] <%s> start: percentage = %d", "app_rec_set_resume_encode_buffer_threshold",
               static_cast<int>(percentage));
    return none(APP_RCMD_RESUME_THRESHOLD, percentage);
}
int app_rec_cmd_10ce(UW a, UW b)
{
    // Bit 7 is fixed, and the low three bits of a XOR b go to bits 4 to 6: a = 5 and b = 3 give 6,
    // so the word is 0xe0.
    const UW w = 0x80u | (((a ^ b) & 7u) << 4);
    return none(APP_RCMD_10CE, addr(&w));
}
int app_rec_set_audio_cfg(UW pipe_bit, UW a, UW b, UW c, UW d, UB flag)
{
    // The recorder reads the whole 24-byte audio record: the fields not given are zero.
    rec_audio_record rec{a, b, c, d, flag, 0, 0, 0};
    // Pipe bit 0 sends the record without naming a pipe, so this case has to come before the
    // lookup below.
    if (pipe_bit == 0)
        return none(REC_CMD_AUDIO_SETTINGS, addr(&rec));
    // Exactly one bit may be set, none above APP_PIPE_REC_AV2. For 6, 6 & 5 is 4 and the call is
    // refused; for 4, 4 & 3 is 0 and it passes.
    if (pipe_bit > APP_PIPE_REC_AV2 || (pipe_bit & (pipe_bit - 1)))
        return -1;
    return app_rec_to_pipe(pipe_bit, REC_CMD_AUDIO_SETTINGS, addr(&rec));
}
int app_rec_set_async_stream_param(UW v)
{
    const UW p[3] = {0, APP_STREAM_PARAM_200E, v};
    return app_lib_ext->stream_cmd(APP_STREAM_ASYNC, APP_STREAM_CMD_SET, p);
}
int app_rec_set_movie_fmt_param(void)
{
    const UW p[3] = {0, APP_FMT_PARAM_2001, 0xe};
    // The module comes from the shared record settings, so it must have been stored there first;
    // app_rec_lib_defaults resets it to 0.
    return app_lib_ext->format_cmd(app_rec_settings.movie_fmt_module, APP_FMT_CMD_SET, p);
}

// --- video library ------------------------------------------------------------------------------
int app_video_cmd_109d(UW w, UW h, UW p, UW q)
{
    const UW rec[4] = {w, h, p, q};
    return av(APP_RCMD_THM_RECORD, addr(rec));
}
int app_video_cmd_1078(UW a, UW b, UW c, UW d, UW e, UW f, UW g)
{
    // The eighth word is not the caller's: it is the address of the piv_decide function, read from
    // the encoder options at the time of the call.
    const UW rec[8] = {a, b, c, d, e, f, g, addr(reinterpret_cast<const void *>(app_video_enc_opts()->piv_decide))};
    return cur(APP_RCMD_PIV_WINDOW, addr(rec));
}
int app_video_cmd_10ce(UW a, UW b, UW c, UW d)
{
    // a fills bits 0 to 3, b XOR c bits 4 to 6, and d bit 24. With a = 2, b = 5, c = 3 and d = 1
    // the word is 0x01000062. The masks keep an oversized argument out of its neighbours' bits.
    const UW w = (a & 0xfu) | (((b ^ c) & 7u) << 4) | ((d & 1u) << 24);
    return none(APP_RCMD_10CE, w);
}
int app_video_cmd_105b(UW v) { return av(APP_RCMD_105B, v); }
int app_video_cmd_105c(void) { return av(APP_RCMD_105C, 0); }
int app_video_cmd_1087(void) { return av(APP_RCMD_1087, 0); }
int app_video_cmd_105d(void) { return av(REC_CMD_PIV, 0); }
int app_video_cmd_10b1(void) { return av(APP_RCMD_10B1, 0); }
int app_video_cmd_10ac(void) { return av(APP_RCMD_10AC, 0); }
int app_video_cmd_1071(UW v) { return cur(APP_RCMD_1071, v); }
int app_video_cmd_106c(UW v) { return cur(APP_RCMD_106C, v); }
int app_video_cmd_1089(UW v) { return cur(APP_RCMD_1089, v); }
int app_video_cmd_10eb(UW v) { return cur(APP_RCMD_10EB, v); }
int app_video_cmd_10ec(UW v) { return cur(APP_RCMD_10EC, v); }
int app_video_cmd_106b(void) { return cur(APP_RCMD_106B, 0); }
int app_video_cmd_10aa(void) { return cur(APP_RCMD_10AA, 0); }
int app_video_cmd_1069(UW a, UW b)
{
    const UW rec[2] = {a, b};
    return cur(APP_RCMD_1069, addr(rec));
}
int app_video_cmd_106a(UW a, UW b)
{
    const UW rec[2] = {a, b};
    return cur(APP_RCMD_106A, addr(rec));
}
int app_video_cmd_1081(UW a, UW b)
{
    const UW rec[2] = {a, b};
    return cur(APP_RCMD_1081, addr(rec));
}
int app_video_cmd_1072(UW a, UW b)
{
    // The record has three words; the last is not offered to the caller and is sent as 0.
    const UW rec[3] = {a, b, 0};
    return cur(APP_RCMD_1072, addr(rec));
}
int app_video_cmd_10e1(UW v)
{
    // Even a single value goes by address here, in contrast to the commands above that pass v
    // itself.
    const UW rec[1] = {v};
    return cur(APP_RCMD_10E1, addr(rec));
}
int app_video_cmd_108b(UW a, UW b)
{
    const UW rec[2] = {a, b};
    return pc(APP_RCMD_108B, addr(rec));
}
int app_video_cmd_108c(void) { return pc(APP_RCMD_108C, 0); }
int app_video_cmd_108d(void) { return pc(APP_RCMD_108D, 0); }
// This sets the quality on the PC-camera pipe, while app_rec_exec_viewfinder sends the same
// command with pipe 0.
int app_video_cmd_107b(UW v) { return pc(APP_RCMD_MJPEG_QUALITY, v); }
int app_video_cmd_1092(UW v) { return pc(APP_RCMD_1092, v); }
int app_video_cmd_10ed(UW v) { return av(APP_RCMD_10ED, v); }
int app_video_cmd_10af(UW v) { return none(APP_RCMD_10AF, v); }
int app_video_cmd_111f(UW v)
{
    // As with app_video_cmd_10e1, the argument is the address of a one-word record and not the
    // value.
    const UW rec[1] = {v};
    return none(APP_RCMD_111F, addr(rec));
}
int app_video_cmd_1126(UW v) { return none(APP_RCMD_1126, v); }
// This goes to the image command of app_lib_ext and not to the recorder, so no pipe is involved.
int app_video_img_cmd_1060(UW v) { return app_lib_ext->img_cmd_1060(v); }

}  // extern "C"
