// The external data track: small application data frames (the car recorder's GPS data) carried
// beside a recording and back out in playback. Up to four track tasks: timer-paced (type 1),
// video-paced (2) and audio-paced (3). In the encode direction a task asks the application for
// its data and writes each frame {descriptor, data rounded to 32 bytes} into an external-use IAV
// object, from which the movie stream's data track muxes it; in the decode direction it hands
// each frame the demuxer put in the object to the application when playback reaches its stamp.
// Reached through VQP_ext_cmd(code, argument, track index).
#pragma once

#include <stdint.h>

#include <itron.h>

constexpr UW MW_EXT_SET_PERIOD = 0xc6001006u;
constexpr UW MW_EXT_LEAVE_ENCODE = 0xc6001007u;
constexpr UW MW_EXT_ENTER_ENCODE = 0xc6001008u;
constexpr UW MW_EXT_STATE_STOP = 0xc6001009u;
constexpr UW MW_EXT_START = 0xc600100au;
constexpr UW MW_EXT_STOP = 0xc600100bu;
constexpr UW MW_EXT_END = 0xc600100cu;
constexpr UW MW_EXT_SET_IAV = 0xc600100du;
constexpr UW MW_EXT_SET_EXT_ENC_CALLBACK = 0xc600100eu;
constexpr UW MW_EXT_GET_LAST = 0xc600100fu;        // argument UW[2] {size, buffer}
constexpr UW MW_EXT_SET_DEC_CALLBACK = 0xc6001010u;
constexpr UW MW_EXT_CREATE = 0xc6001011u;          // argument the type; the track index
constexpr UW MW_EXT_DELETE = 0xc6001012u;
constexpr UW MW_EXT_SET_DECODE_DIRECTION = 0xc6001013u;
constexpr UW MW_EXT_SET_BUF_SIZE = 0xc6001014u;
constexpr UW MW_EXT_GET_BUF_SIZE = 0xc6001015u;    // argument UW *
constexpr UW MW_EXT_SET_RATE = 0xc6001016u;        // argument UW[3]
constexpr UW MW_EXT_SET_DELAY = 0xc6001018u;       // ms
constexpr UW MW_EXT_SET_FRAC_PERIOD = 0xc6001019u; // argument UW[2] {numerator, denominator}

constexpr UW EXT_TRACKS = 4;
constexpr UW EXT_STACK = 8192;
constexpr UW EXT_BUF_DEFAULT = 512;
constexpr UW EXT_PERIOD_MIN = 15, EXT_PERIOD_DEFAULT = 100, EXT_PERIOD_DECODE = 500;
constexpr UW EXT_DIR_FORWARD = 0x10000u;
constexpr UW EXT_SIZE_END = 0xffffffu;
constexpr UW EXT_STAGE_MAX = 255;                  // bytes the audio-paced task stages
constexpr UB EXT_TYPE_TIMER = 1, EXT_TYPE_VIDEO = 2, EXT_TYPE_AUDIO = 3;

// The frame record the type-2 and type-3 callbacks fill.
struct ext_frame_rec {
    UW frame;        // the encoder's frame number with bits 31 and 30 set
    UB *data;
    UW size;
};

typedef int (*ext_enc_cb)(UW *size, UB **data);         // type 1
typedef int (*ext_frame_cb)(ext_frame_rec *rec);        // types 2, 3
typedef int (*ext_dec_cb)(UW size, UB *data);

extern "C" {
int ext_init(void);
int ext_cmd(UW cmd, UW arg, UW track);
// Registers ext_cmd as the registry's external-module handler (VQP_ext_cmd).
int ext_register(void);
// The audio-input effect callback of slot 6 (called once per audio frame with its first
// information word).
int ext_audio_frame(UW track, UW info_word);
// Stops every task and frees the table (for the tests).
void ext_reset(void);
}
// The decoder's clock the decode direction follows (null: the IAV layer's latest decode stamp).
void ext_set_decode_clock(UW (*clock)(void));
