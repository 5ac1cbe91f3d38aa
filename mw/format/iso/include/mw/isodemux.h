// The ISO demuxer (MP4, MOV and 3GP files for playback): its module table, its settings and
// commands, the GOP record that describes files without the maker box, and the fields of the
// movie media context it fills besides the framework's (mw/format.h) and the sound and misc
// fields of mw/avi.h.
#pragma once

#include <stdint.h>

#include "mw/avi.h"
#include "mw/format.h"

#ifdef __cplusplus
extern "C" {
#endif

extern const fmt_module_ops fmt_isodemux_ops;

// ---- set / get with no context ----
#define ISODEMUX_PARAM_INSTANCES 0xb3002001u   // private contexts in the cache (64)
#define ISODEMUX_PARAM_WIDE_1440 0xb3002020u   // a 1440-wide track header reads as 1920 (1)
#define ISODEMUX_PARAM_THM_FRAME 0xb3002021u   // frame type of a thumbnail taken at a time (1 or 2)
// ---- set with a context ----
#define MW_FMT_DMYPLYR_CALLBACK 0xb3002067u
// ---- func ----
#define ISODEMUX_CMD_UDTA_TAG 0xb3001215u      // box type inside "udta" whose place is recorded
#define MW_FMT_SET_ISO_UDTA_INFO_PARAM 0xb300121bu   // arg: const isodemux_udta_param *
#define ISODEMUX_UDTA_INFOS 20u

// The GOP description of files that carry no maker box, matched by frame duration and time scale
// (and size, 0xffff = any).
typedef struct isodemux_udta_param {
    uint16_t width, height;
    uint32_t frame_duration;    // in media time-scale units (the "stts" delta)
    uint32_t time_scale;        // of the video "mdhd"
    uint16_t M, N, gop_attr, idr_interval;
    uint32_t audio_samples;     // per demuxed audio frame
} isodemux_udta_param;

// ---- process commands ----
#define ISODEMUX_PARSE 1u
#define ISODEMUX_THUMB 3u        // a = b = 0xffffffff: the embedded thumbnail; else the IDR frame at b:a
#define ISODEMUX_START 5u
#define ISODEMUX_RESUME_AUDIO 11u
#define ISODEMUX_PREV_FF 12u
#define ISODEMUX_PREV_FB 13u
#define ISODEMUX_SEARCH_FW 14u
#define ISODEMUX_SEARCH_BW 15u
#define ISODEMUX_EOS 16u
#define ISODEMUX_SPLIT 17u
#define ISODEMUX_FW(speed) (0x10000u | ((speed) & 0xffffu))
#define ISODEMUX_BW(speed) (0x20000u | ((speed) & 0xffffu))

// ---- the movie description the parse fills (offsets in the 984-byte movie media context) ----
// The framework's and mw/avi.h's fields keep their meaning: width and height, the GOP fields M,
// N, attribute (FMT_MV_GOP_HIER), IDR interval, scan mode (FMT_MV_FIELDS, 1 frames, 2 fields),
// display aspect (FMT_MV_PAR_X/Y), the tick rate (FMT_MV_SCALE, 180000 without the maker box) and
// frame duration in it (FMT_MV_FRAME_DUR), the file size, the duration in ms, the streams; sound
// type (FMT_MV_AUDIO_TAG: 0 none, 1 PCM, 0x11 IMA ADPCM, 0xff AAC), channels, rate, bits
// (FMT_MV_AVI_AUDIO_BITS), rate x bits or the AAC bit rate (FMT_MV_AVI_AUDIO_RATE), samples per
// demuxed frame (FMT_MV_AUDIO_SPF), audio frames (FMT_MV_AUDIO_FRAMES), the extra tracks
// (FMT_MV_MISC_COUNT, records {codec, first stts count, first stts delta}); the next video and
// audio times at FMT_MV_VNEXT and FMT_MV_ANEXT (all ones: ended); the frame durations as doubles
// (FMT_MV_FRAME_DUR_D, and the audio one in video ticks at 888); the sample-entry type at 800.
#define ISODEMUX_MV_DATE 108u         // "YYYY-MM-DD " of the mvhd modification time
#define ISODEMUX_MV_TIME 204u         // "hh:mm:ss "
#define ISODEMUX_MV_VFRAMES 132u      // u32 video samples
#define ISODEMUX_MV_LAST_IDR 136u     // u32 sample number (from 1) of the last sync sample
#define ISODEMUX_MV_VNO 140u          // u32 current video frame
#define ISODEMUX_MV_ANO 144u          // u32 current audio frame
#define ISODEMUX_MV_TRICK 148u        // u32 trick-play state
#define ISODEMUX_MV_TIMESCALE 152u    // u32 time scale of the video "mdhd"
#define ISODEMUX_MV_THM_POS 156u      // u32 embedded thumbnail ("©thm" or a thumbnail uuid box)
#define ISODEMUX_MV_THM_SIZE 160u
#define ISODEMUX_MV_THM_LEN 164u
#define ISODEMUX_MV_THM_HDR 168u      // 8 bytes
#define ISODEMUX_MV_THM_DIMS 176u     // two u16
#define ISODEMUX_MV_UTAG_POS 180u     // u32 the user tag box inside "udta"
#define ISODEMUX_MV_UTAG_SIZE 184u
#define ISODEMUX_MV_THM_FRAME 188u    // u32 bytes of a thumbnail frame fed (SPS + PPS + frame + 8)
#define ISODEMUX_MV_IDX_BLOCK 192u    // u32 address of the index block (0: none)
#define ISODEMUX_MV_IDX_RAW 196u
#define ISODEMUX_MV_TKHD_W 200u       // u16
#define ISODEMUX_MV_TKHD_H 202u       // u16
#define ISODEMUX_MV_SPS_LEN 732u      // u16
#define ISODEMUX_MV_PPS_LEN 734u      // u16
#define ISODEMUX_MV_FSIZE2 736u       // u64 second copy of the file size
#define ISODEMUX_MV_ISO_TYPE 744u     // int: MP4 3, MOV 2, 3GP 4, else -1
#define ISODEMUX_MV_VDTS_OFF 712u     // u64 where the file starts on the player's timeline (a split file or
                                      // playlist entry after the first): added to the time-stamp NALs' times
#define ISODEMUX_MV_REVERSE 724u      // u8 reverse mode of backward play (0 or 1), the player's
#define ISODEMUX_MV_S3D_WORD 728u     // u32, cleared with the stereo mode at each parse
#define ISODEMUX_MV_FIRST_DTS 956u    // u64
#define ISODEMUX_MV_FIRST_APTS 964u   // u64
#define ISODEMUX_MV_FUJI 972u         // u8
#define ISODEMUX_MV_ITLC 973u         // u8 0 frames, 1 one field per sample
#define ISODEMUX_MV_MAKER 974u        // u8 0 none, 1 "MSNV" brand, 2 "FUJI"
#define ISODEMUX_MV_MSNV_A 975u
#define ISODEMUX_MV_MSNV_B 976u
#define ISODEMUX_MV_MSNV_BYTE 977u
#define ISODEMUX_MV_GOP_MISALIGNED 978u
#define ISODEMUX_MV_S3D_MODE 979u     // u8 4: the "3DDS" box says so
#define ISODEMUX_MV_ENTROPY 980u      // u16 entropy_coding_mode_flag of the PPS
#define ISODEMUX_MV_DATE_LEN 982u     // u8 12
#define ISODEMUX_MV_TIME_LEN 983u     // u8 10
#define ISODEMUX_MV_ADUR_D 888u       // double: audio frame duration in video ticks
#define ISODEMUX_MV_A_TRIM 488u       // u32 sound samples the track's edit list drops at its start
#define ISODEMUX_MV_A_LAST 492u       // u32 PCM in chunks of several sizes: the first sample of the last
                                      // chunk (0: the sound's frames are all of one length)
#define ISODEMUX_MV_A_QT 498u         // u8 1: the sound (tag 0x11) is QuickTime IMA ADPCM, "ima4": blocks
                                      // of 34 bytes a channel, 64 samples each

#ifdef __cplusplus
}
#endif
