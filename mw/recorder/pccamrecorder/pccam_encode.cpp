// The PC-camera recorder's MJPEG encode: the JPEG encoder set up on the instance's picture object
// (the flow control has created it and loaded the quality tables), started on every input frame
// and stopped again, with the wait for the encoder to go idle. The pictures reach the mux
// manager through the object's frame notices, one per picture, and the MJPEG movie stream sends
// them to the USB PC-camera stream.
#include <string.h>

#include <core/print.h>
#include <zq4/byteorder.h>
#include <zq4/dsp_bits.h>

#include "dsp/cmd_still.h"
#include "dsp/cmd_sys.h"
#include "dsp/dsp.h"
#include "dsp/fwld.h"
#include "dsp/iav_still.h"
#include "dsp/iavobj.h"
#include "dsp/sync.h"
#include "dsp/vdsp.h"
#include "recorder/pccam_recorder.h"
#include "recorder/still_helpers.h"

namespace {

constexpr UW MJ_REQ_DURATION = 12, MJ_REQ_M = 16, MJ_REQ_N = 17;
constexpr UW WAIT_FRAMES = 50;   // 100 ms each

bool video_part(const pccam_instance &in) { return in.mjpeg_type != PCCAM_MJPEG_AUDIO; }
bool audio_part(const pccam_instance &in) { return in.mjpeg_type != PCCAM_MJPEG_VIDEO; }

// The encoder's settings: the DSP must have its encode microcode before the JPEG encoder is set.
int configure(pccam_instance *in)
{
    if (!in) return -1;
    fwld_wait_mode_ucode(UCODE_PART_ENCODE);
    return 0;
}

// The audio encode of a PC-camera recording is not built: an audio-only stream fails, an
// audio-and-video stream sends its pictures with an empty audio track.
void audio_not_built() { log_printf("pccam audio encode not built"); }

int start_mjpeg(pccam_instance *in)
{
    if (!in) return -1;
    if (audio_part(*in)) audio_not_built();
    if (!video_part(*in)) return -1;
    if (in->video_iav <= 0) {
        log_printf("rec_start_mjpeg_encode: no picture object");
        return -1;
    }
    const UW obj = UW(in->video_iav);
    UB rec[JPEG_ENC_REQ_SIZE] = {};
    wr_le32(rec + IAV_JENC_REC_OBJ, obj);
    if (set_jpeg_encode_info(rec, 0) < 0) {
        log_printf("rec_start_mjpeg_encode: the MJPEG encoder was not set up");
        return -1;
    }
    set_arm_enc_pause_state(obj, 0);
    UB mj[MJPEG_ENCODE_REQ_SIZE] = {};
    wr_le32(mj, 0xffffffffu);
    wr_le32(mj + 4, 0xffffffffu);
    wr_le32(mj + MJ_REQ_DURATION, 0);   // until stopped
    mj[MJ_REQ_M] = 1;
    mj[MJ_REQ_N] = 1;
    wr_le32(mj + MJPEG_ENCODE_REQ_STREAM, 0);
    if (start_mjpeg_capture(mj) < 0) {
        log_printf("rec_start_mjpeg_encode: the MJPEG encoder did not start");
        return -1;
    }
    // The DSP takes the command at its next frame: until then a stop would find the encoder idle
    // and be refused, and the encoder would then run on for good.
    UW f = 0;
    while (get_dsp_encode_state() == ENC_IDLE_STATE && f++ < WAIT_FRAMES) iav_wait_vcap(1, 100);
    if (get_dsp_encode_state() == ENC_IDLE_STATE) {
        log_printf("rec_start_mjpeg_encode: the MJPEG encoder did not start");
        return -1;
    }
    return 0;
}

// The JPEG encoder stopped and idle (its end mark ends the MJPEG movie); the picture object is
// given back unless it is the shared one.
int stop_mjpeg(pccam_instance *in)
{
    if (!in) return -1;
    if (!video_part(*in)) return 0;
    rec_stop_jpeg();
    UW f = 0;
    while (get_dsp_encode_state() != ENC_IDLE_STATE && f++ < WAIT_FRAMES) iav_wait_vcap(1, 100);
    const bool idle = get_dsp_encode_state() == ENC_IDLE_STATE;
    if (!idle) log_printf("rec_stop_mjpeg_encode: the JPEG encoder did not stop");
    return idle ? 0 : -1;
}

}  // namespace

extern const pccam_services pccam_mjpeg_encode_services = {
    .configure_encoder = configure,
    .start_mjpeg = start_mjpeg,
    .stop_mjpeg = stop_mjpeg,
    .movie_prepare = nullptr,
    .movie_start = nullptr,
    .movie_stop = nullptr,
};
