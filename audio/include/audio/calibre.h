// The calibration-curve effect of the audio input ("AIN_Effect_CALIBRE", input chain slot 2): on
// frames of 1024 samples in the MDCT domain (2048-sample KBD window, hop 1024) it measures over
// 32 frames (a per-bin correction curve against a reference, a test tone's level and THD+N, or
// the spectrum in dB) and, while recording, applies a stored curve, one power-of-two gain per bin
// and channel. The curve set (four curves of 2 x 1024 signed bytes) is NVD object 14 of NVD 1,
// read and written through the reader the start-up registers (storage sits above audio).
// And the fixed-point complex FFT.
#pragma once

#include <itron.h>

#include "audio/au_effect.h"
#include "audio/au_os.h"

#ifdef __cplusplus
extern "C" {
#endif

#define CALIBRE_FRAME 1024u
#define CALIBRE_CURVE_BYTES 2048u          // one curve: two channels of 1024 bytes
#define CALIBRE_SET_BYTES 8192u            // the four curves
#define CALIBRE_NVD 1u
#define CALIBRE_NVD_OBJECT 14u

#define CALIBRE_MODE_NORMAL 0u
#define CALIBRE_MODE_MIC 1u
#define CALIBRE_MODE_RECORD 2u

typedef struct calibre_param {
    UW calibrate;           // 1 runs a measurement
    UW operate_mode;        // CALIBRE_MODE_*
    UW proc_mode;           // curve index 0..3
    UW apply;               // 1 applies the stored curve (calibrate 0)
    const B *ref_level;     // 1024 reference levels (redundant sign bits), normal calibration
    const B *max_atten;     // 1024 largest curve values accepted, normal calibration
    UW tone_bin;            // the test tone's bin, microphone calibration
} calibre_param;

// The NVD as the audio layer reads it: 0 when the whole object was read / written, else negative.
typedef struct audio_nvd_ops {
    int (*load)(UW nvd, UW object, void *buf, UW size);
    int (*save)(UW nvd, UW object, const void *buf, UW size);
} audio_nvd_ops;
void audio_register_nvd(const audio_nvd_ops *ops);   // null: unregistered again

int audio_effect_calibre_install(au_task *t, audio_chain *c, UW slot);
// Configures, starts or stops the effect in the input chain's slot. 0; -1 with its message for a
// slot without the effect, a proc_mode above 3, a measurement without its tables or with a tone
// bin outside 0..1023, or a work buffer that cannot be taken (nothing changed).
int audio_effect_calibre_setup(au_task *t, audio_chain *c, UW slot, const calibre_param *p);

// For an AAC encode job that applies a curve: curve proc_mode of the set loaded from the NVD (the
// identity without one), for the encoder to shape its own spectrum; the input's effect disabled.
// Null for a proc_mode above 3 or without memory.
const B *calibre_encoder_curve(au_task *t, audio_chain *c, UW slot, UW proc_mode);

// The interface's view (see the audio interface): 0 and cleared after a success, -2 after a
// failure, else -1.
int check_audio_calibre_status(void);
// The microphone results (left, right) while the operate mode is 1, else null.
const W *get_audio_calibre_dBFS(void);
const W *get_audio_calibre_THD_N(void);
// The recorded spectrum (2 x 1024 signed bytes) while the operate mode is 2, else null.
const B *get_audio_freq_curve(void);
// Curve proc_mode of the set loaded from the NVD (operate mode 0), else null (with its message
// for a proc_mode above 3). A unit whose NVD holds no curve set gets the identity (all zero).
B *get_audio_calibre_curve(UW proc_mode);
int save_audio_calibre_curve(void);

// out[k] = (1/n) x sum over j of in[j] x e^(+2 pi i jk / n), interleaved 32-bit (re, im); n one
// of 4, 8, 16, 32, 64, 128, 512. 0, or 1 (out untouched) for another n.
int fixed_cfft(const W *in, W *out, UW n);

#ifdef __cplusplus
}
#endif
