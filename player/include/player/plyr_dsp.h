// The DSP layer's services under the names the players use for them: end-of-stream windows,
// decoder status, the thumbnail slot buffers and the audio decode channel's creation.
#pragma once

#include "dsp/iav_audio.h"
#include "dsp/iav_msg.h"
#include "dsp/iav_status.h"

// The decode-end notification: the decoder reports the end when its picture enters
// pts - tolerance .. pts + tolerance (90 kHz).
inline int iav_set_dec_end_notify(UW pts, UW tolerance, UW enable) { return iav_set_dec_eof_window(pts, tolerance, enable); }
// The playlist-end notification: its window is pts - 100 .. pts + length - 100.
inline int iav_set_plist_end_notify(UW pts, UW length, UW enable) { return iav_set_dec_plist_eof_window(pts, length, enable); }
// The decoder's error total (0 outside decode mode).
inline UW get_decode_error_total(void) { return get_decode_error_count(); }
inline int get_jpeg_thm_buf_info(UW *base, UW *pitch, UW *large_base, UW *large_pitch)
{
    return get_jpeg_thumbnail_buf_info(base, pitch, large_base, large_pitch);
}
inline UW get_blend_done_num(void) { return get_thumbnail_blend_done_num(); }
// A new audio decode channel: its id, or negative when the jobs reach their limit.
inline int iav_create_audio_dec(void) { return create_audio_decode_channel(); }
