// The PC-camera recorder's flow control ("pccam_fctl"), run in the recorder's state-transition
// task: the state requests with their token, and the four state changes between idle, MJPEG
// streaming and movie recording.
#include <string.h>

#include <core/print.h>
#include <dsp/boot.h>
#include <dsp/dsp.h>
#include <dsp/dsp_mon.h>
#include <dsp/fwld.h>
#include <dsp/iav_audio.h>
#include <dsp/iavobj.h>
#include <zq4/dsp_bits.h>
#include <mwsys/msgmgr.h>
#include <mwsys/resource.h>
#include <system/cmdline.h>

#include "recorder/pccam_recorder.h"
#include "recorder/rec_codes.h"
#include "recorder/rec_sound.h"
#include "recorder/still_jpeg.h"
#include "recorder/av_still.h"

#define PCCAM_FAIL() log_printf_module(REC_PRINT_MODULE, 1, COLOR_NONE, "%s:%u", __FILE__, static_cast<unsigned>(__LINE__))

namespace {

constexpr UW MON_START_PREVIEW = 0xb1001008u, MON_RECORD_START = 0xb1001006u, MON_RECORD_STOP = 0xb1001007u;
constexpr UW MON_AUDIO_ON = 0xb1002013u;
constexpr UW RES_BOOT_DSP = MW_RESOURCE_BOOT_DSP;
constexpr UW IMG_CMD_RAW_SWITCH = 0xc5001027u, IMG_CMD_VIN_MODE = 0xc5001020u, IMG_CMD_WAIT = 0xc5001028u;
constexpr UW IMG_CMD_VIDEO_START = 0xc5001007u, IMG_CMD_VIDEO_STOP = 0xc5001008u;
constexpr UW IMG_CMD_CAPTURE_CB = 0xc500101au;   // p1: the callback
constexpr UB RAW_SOURCE = 2;
constexpr int START_FRAMES = 2;
constexpr TMO START_FRAMES_WAIT_MS = 500;

// The encoder set-up and the MJPEG encode (pccam_encode.cpp) and the movie recorder
// (pccam_movie.cpp) are the recorder's own.
// The services registered in place of the recorder's own (tests); a null entry is the
// recorder's own. Kept zero-initialised and resolved at each call: a board reset clears the
// zero-initialised data without running initialisers again, and a copy of the own table made
// at start-up would be gone after it.
pccam_services over{};
template <class F> F pick(F registered, F mine) { return registered ? registered : mine; }
struct services_view {
    int configure_encoder(pccam_instance *in) const
    {
        return pick(over.configure_encoder, pccam_mjpeg_encode_services.configure_encoder)(in);
    }
    int start_mjpeg(pccam_instance *in) const { return pick(over.start_mjpeg, pccam_mjpeg_encode_services.start_mjpeg)(in); }
    int stop_mjpeg(pccam_instance *in) const { return pick(over.stop_mjpeg, pccam_mjpeg_encode_services.stop_mjpeg)(in); }
    int movie_prepare(pccam_instance *in) const { return pick(over.movie_prepare, pccam_movie_services.movie_prepare)(in); }
    int movie_start(pccam_instance *in) const { return pick(over.movie_start, pccam_movie_services.movie_start)(in); }
    int movie_stop(pccam_instance *in, int slot) const { return pick(over.movie_stop, pccam_movie_services.movie_stop)(in, slot); }
};
constexpr services_view svc;

// The image algorithm's capture callback: the state-transition manager hears that it is done.
void capture_done_cb(UW, UW) { rec_stm_post(RECORDER_NOTIFY_FOCUS_DONE, 0, 0); }
void install_capture_cb()
{
    VQP_img_algo_cmd(IMG_CMD_CAPTURE_CB, static_cast<UW>(reinterpret_cast<uintptr_t>(capture_done_cb)), 0);
}

bool raw_source() { return G_recorder.vin_src_type[0] >= RAW_SOURCE; }

void monitor(UB index, UW cmd, UW arg)
{
    if (index != PCCAM_MONITOR_NONE && mw_monitor_cmd(cmd, index, arg) != 0) PCCAM_FAIL();
}

// Gives the encode channel back.
void give_channel(pccam_instance &in)
{
    if (in.channel >= 0) mw_resource_func(MW_RESOURCE_LIBERATE, MW_RESOURCE_AV_RECORD, UW(in.channel));
    in.channel = -1;
}

// Steps 1 to 4 of both starts: the encode channel, the encoder set-up, the DSP resources, the
// preview monitor.
int start_common(pccam_instance &in)
{
    // The audio object of the last MJPEG stream (its track has ended with that stream; a movie's
    // objects go back at its stop).
    if (in.audio_iav > 0) iavobj_delete(UW(in.audio_iav));
    in.audio_iav = 0;
    in.channel = -1;
    if (in.audio_mode != PCCAM_VIDEO_ONLY) {
        const int ch = mw_resource_func(MW_RESOURCE_REQUEST, MW_RESOURCE_AV_RECORD, 0);
        if (ch < 0) log_printf("mw_pccam_rec_state: Can't get resource to MJPEG");
        else in.channel = ch;
    }
    // The encoder's set-up goes into the DSP's default command list, which the boot below hands
    // over.
    dsp_setup_def_cmd_buf(1);
    const int configured = svc.configure_encoder(&in);
    dsp_setup_def_cmd_buf(0);
    if (configured != 0) {
        PCCAM_FAIL();
        give_channel(in);
        return -1;
    }
    mw_resource_func(MW_RESOURCE_REQUEST, MW_RESOURCE_IDLE, UW(-1));
    mw_resource_func(RES_BOOT_DSP, 0, 0);
    mw_resource_func(MW_RESOURCE_LIBERATE, MW_RESOURCE_IDLE, 0);
    monitor(in.monitor[2], MON_START_PREVIEW, in.monitor_arg);
    return 0;
}

constexpr UW DEFAULT_BS = 2u << 20, DEFAULT_DESCS = 256;

// One IAV object of the purpose from its buffer settings, with the mux manager's frame notices
// every `thresh` frames; 0 or -1.
INT make_object(const pccam_bs &b, UW purpose, UW thresh)
{
    const UW bits = b.bs_size ? b.bs_size : DEFAULT_BS;
    const UW descs = b.desc_size ? b.desc_size : DEFAULT_DESCS * BITS_INFO_SIZE;
    const int id = iavobj_create(bits, descs);
    if (id <= 0 || set_iavobj_mode(purpose, UW(id)) != 0) {
        PCCAM_FAIL();
        if (id > 0) iavobj_delete(UW(id));
        return -1;
    }
    if (G_mmgr_queue_id) iavobj_set_frame_thresh(static_cast<H>(G_mmgr_queue_id), UW(id), thresh ? thresh : 1);
    return id;
}

// The recorder's shared bit-stream object for the pictures: it takes the picture purpose and the
// mux manager's frame notices as an own object does (without them the mux manager never hears of
// a coded picture); 0 or -1.
INT take_shared(UW thresh)
{
    const UW id = UW(G_recorder.bs_id);
    if (set_iavobj_mode(PIC_ENCODE_ID, id) != 0) {
        PCCAM_FAIL();
        return -1;
    }
    if (G_mmgr_queue_id) iavobj_set_frame_thresh(static_cast<H>(G_mmgr_queue_id), id, thresh ? thresh : 1);
    return G_recorder.bs_id;
}

// The video IAV object (the shared picture object when there is one) unless the stream is
// audio only, and the audio object unless it is video only.
int make_objects(pccam_instance &in)
{
    in.video_iav = in.audio_iav = 0;
    if (in.mjpeg_type != PCCAM_MJPEG_AUDIO) {
        in.video_iav = G_recorder.bs_id > 0 ? take_shared(in.mjpeg_bs.desc_threshold)
                                            : make_object(in.mjpeg_bs, PIC_ENCODE_ID, in.mjpeg_bs.desc_threshold);
        if (in.video_iav <= 0) return -1;
    }
    if (in.mjpeg_type != PCCAM_MJPEG_VIDEO) {
        in.audio_iav = make_object(in.audio_bs, AUDIO_ENCODE_ID, in.audio_bs.desc_threshold);
        if (in.audio_iav <= 0) return -1;
    }
    return 0;
}

UB mjpeg_type_of(UB audio_mode)
{
    return audio_mode == PCCAM_AUDIO_ONLY ? PCCAM_MJPEG_AUDIO : audio_mode == PCCAM_VIDEO_ONLY ? PCCAM_MJPEG_VIDEO : PCCAM_MJPEG_AV;
}

int mjpeg_start(pccam_instance &in)
{
    if (start_common(in) != 0) return -1;
    // Captured frames from the DSP just booted: before them it may not take the encoder's set-up.
    iav_wait_vcap(START_FRAMES, START_FRAMES_WAIT_MS);
    install_capture_cb();
    if (raw_source()) VQP_img_algo_cmd(IMG_CMD_RAW_SWITCH, 0x10, 0);
    in.mjpeg_type = mjpeg_type_of(in.audio_mode);
    fwld_wait_mode_ucode(UCODE_PART_ENCODE);
    if (raw_source()) {
        VQP_img_algo_cmd(IMG_CMD_VIN_MODE, 4, 1);
        VQP_img_algo_cmd(IMG_CMD_WAIT, 0x10, UW(G_recorder.stm_wait_timeout));
    }
    VQP_img_algo_cmd(IMG_CMD_VIDEO_START, 0, 0);
    if (make_objects(in) != 0) {
        give_channel(in);
        return -1;
    }
    jpeg_qtable_scale(in.qtable, in.quality);
    if (rec_jpeg_table_to_dsp(0, in.qtable) != 0) PCCAM_FAIL();
    if (pccam_mux_create_mjpeg_stream(&in) != 0 || svc.start_mjpeg(&in) != 0) {
        PCCAM_FAIL();
        give_channel(in);
        return -1;
    }
    return 0;
}

// After a stop that had sound: the channel's audio encoder should be idle again.
void check_audio_idle(bool had_sound)
{
    if (had_sound && chk_audio_encode_idle(REC_AUDIO_CHANNEL) != 0)
        log_printf("audio not at IDLE in the av preview_to_idle, please notice audio team  ");
}

int mjpeg_stop(pccam_instance &in)
{
    if (svc.stop_mjpeg(&in) != 0) PCCAM_FAIL();
    check_audio_idle(in.mjpeg_type != PCCAM_MJPEG_VIDEO);
    if (raw_source()) VQP_img_algo_cmd(IMG_CMD_RAW_SWITCH, 1, 0);
    if (raw_source()) {
        VQP_img_algo_cmd(IMG_CMD_VIN_MODE, 0, 0);
        VQP_img_algo_cmd(IMG_CMD_WAIT, 1, UW(G_recorder.stm_wait_timeout));
    }
    VQP_img_algo_cmd(IMG_CMD_VIDEO_STOP, 0, 0);
    in.audio_mode = PCCAM_AUDIO_BOTH;
    give_channel(in);
    return 0;
}

int movie_start(pccam_instance &in)
{
    if (start_common(in) != 0) return -1;
    install_capture_cb();
    if (cmdline_exists("mwaudio", "disable")) {
        log_printf(" --> force video only record");
        in.audio_mode = PCCAM_VIDEO_ONLY;
    }
    if (raw_source()) VQP_img_algo_cmd(IMG_CMD_RAW_SWITCH, 0x10, 0);
    fwld_wait_mode_ucode(UCODE_PART_ENCODE);
    mmgr_movie_cfg cfg{};
    if (svc.movie_prepare(&in) != 0 || pccam_movie_cfg(in, &cfg) != 0 || pccam_mux_create_stream(&in, &cfg) != 0 ||
        mw_mmgr_cmd(MMGR_MSG_MOVIE_START) != 0) {
        PCCAM_FAIL();
        give_channel(in);
        return -1;
    }
    if (G_recorder.vin_src_type[0] >= 1) {
        VQP_img_algo_cmd(IMG_CMD_VIN_MODE, 4, 0);
        VQP_img_algo_cmd(IMG_CMD_WAIT, 0x10, UW(G_recorder.stm_wait_timeout));
    }
    if (svc.movie_start(&in) != 0) {
        PCCAM_FAIL();
        give_channel(in);
        return -1;
    }
    monitor(in.monitor[1], MON_RECORD_START, in.monitor_arg);
    monitor(in.monitor[0], MON_RECORD_START, in.monitor_arg);
    if (in.audio_mode == PCCAM_AUDIO_BOTH) monitor(in.monitor[0], MON_AUDIO_ON, in.monitor_arg);
    return 0;
}

// The mark slot of the instance's first movie stream in use (-1 none).
int movie_slot(const pccam_instance &in)
{
    for (UW k = 0; k < MMGR_MARKS; k++) {
        const mmgr_mark *m = mmgr_mark_entry(k);
        if (m && m->used && m->kind == pccam_mark_kind(in) && m->stream && m->stream->media_type == FMT_MEDIA_MOVIE) return int(k);
    }
    return -1;
}

int movie_stop(pccam_instance &in)
{
    const int slot = movie_slot(in);
    int r;
    for (UW tries = 0; (r = svc.movie_stop(&in, slot)) == -1 && tries < 1000; tries++) dly_tsk(1);
    if (r != 0) PCCAM_FAIL();
    iav_wait_vcap(2, 100);
    monitor(in.monitor[1], MON_RECORD_STOP, in.monitor_arg);
    monitor(in.monitor[0], MON_RECORD_STOP, in.monitor_arg);
    check_audio_idle(in.audio_mode == PCCAM_AUDIO_BOTH);
    if (raw_source()) VQP_img_algo_cmd(IMG_CMD_RAW_SWITCH, 1, 0);
    in.audio_mode = PCCAM_AUDIO_BOTH;
    if (raw_source()) {
        VQP_img_algo_cmd(IMG_CMD_VIN_MODE, 0, 0);
        VQP_img_algo_cmd(IMG_CMD_WAIT, 1, UW(G_recorder.stm_wait_timeout));
    }
    give_channel(in);
    return 0;
}

}  // namespace

void pccam_services_register(const pccam_services *s) { over = s ? *s : pccam_services{}; }

extern "C" int mw_pccam_rec_state(UB requested, UW, UW index)
{
    pccam_instance *in = pccam_inst(index);
    if (!in) return -1;
    switch (in->state) {
    case STM_IDLE:
        if (requested == STM_MJPEG) return mjpeg_start(*in);
        if (requested == STM_MRECORD) return movie_start(*in);
        return -1;
    case STM_MJPEG: return requested == STM_IDLE ? mjpeg_stop(*in) : -1;
    case STM_MRECORD: return requested == STM_IDLE ? movie_stop(*in) : -1;
    default: return -1;
    }
}

extern "C" int pccamfctl_process(UW msg, UW param, UW index)
{
    switch (msg) {
    case SMSG_CONFIG: {
        pccam_instance *in = pccam_inst(index);
        if (!in) return -1;
        const UB requested = static_cast<UB>(param & 0xffffu);
        const UW flags = param & 0xff0000u;
        // The state-change token; a failed wait is logged by the wait and the request goes on.
        pccam_recorder_impl_ops.wait_event(index, REC_EVT_STM_LOCK, G_recorder.stm_wait_timeout);
        if (mw_pccam_rec_state(requested, flags, index) == 0) in->state = requested;
        if (!(flags & PCCAM_REQ_QUIET)) mw_msgmgr_post(HMSG_NEW_MW_STATE_BASE + in->state, 0, 0);
        if (flags & PCCAM_REQ_SIGNAL_DONE) set_flg(in->flag_id, REC_EVT_STM_DONE);
        set_flg(in->flag_id, REC_EVT_STM_LOCK);
        return 0;
    }
    case JPEG_IMAGE_DATA_READY: return 0;
    case ILLEGAL_VIDEO_SIGNAL:
    case RECORDER_NOTIFY_ILLEGAL_SIGNAL: log_printf(" sensor signal lose in photo pipe "); return 0;
    default: return -1;
    }
}
