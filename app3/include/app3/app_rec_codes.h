// Recorder commands and framework settings that the record and video libraries send and that the
// recorder's own code table (recorder/rec_codes.h) does not name yet; the ones it names are used
// from there. Also the format, stream and DMF codes the library sends.
#pragma once

#include <itron.h>

#include "recorder/rec_codes.h"

// Framework settings (the recorder framework's set operation).
constexpr UW APP_RSET_2002 = 0xba002002u;
constexpr UW APP_RSET_2003 = 0xba002003u;
constexpr UW APP_RSET_DISPLAY_PATH = 0xba002005u;   // 0: the LCD went dark beside a TV or HDMI set
constexpr UW APP_RSET_2008 = 0xba002008u;     // 1 unless an MJPEG time-lapse records
constexpr UW APP_RSET_200B = 0xba00200bu;     // container setting
constexpr UW APP_RSET_HDR = REC_SET_CAP_BYTE_B;   // 0xba002017: 1 with the HDR resolution

// Recorder commands.
constexpr UW APP_RCMD_REC_MODE = 0xba001055u;
constexpr UW APP_RCMD_105B = 0xba00105bu;
constexpr UW APP_RCMD_105C = 0xba00105cu;
constexpr UW APP_RCMD_WINDOW = 0xba00105eu;
constexpr UW APP_RCMD_SPLIT_MODE = REC_CMD_SPLIT_MODE;
constexpr UW APP_RCMD_1069 = 0xba001069u;
constexpr UW APP_RCMD_106A = 0xba00106au;
constexpr UW APP_RCMD_106B = 0xba00106bu;
constexpr UW APP_RCMD_106C = 0xba00106cu;
constexpr UW APP_RCMD_SPLIT_SIZE = REC_CMD_SPLIT_SIZE;
constexpr UW APP_RCMD_MJPEG_TL = 0xba001070u;
constexpr UW APP_RCMD_1071 = 0xba001071u;
constexpr UW APP_RCMD_1072 = 0xba001072u;
constexpr UW APP_RCMD_PIV_WINDOW = 0xba001078u;
constexpr UW APP_RCMD_CLIP_COUNT = 0xba00107au;
constexpr UW APP_RCMD_MJPEG_QUALITY = 0xba00107bu;
constexpr UW APP_RCMD_THM_KIND = 0xba001080u;
constexpr UW APP_RCMD_1081 = 0xba001081u;
constexpr UW APP_RCMD_1085 = 0xba001085u;
constexpr UW APP_RCMD_1087 = 0xba001087u;
constexpr UW APP_RCMD_1089 = 0xba001089u;
constexpr UW APP_RCMD_108B = 0xba00108bu;
constexpr UW APP_RCMD_108C = 0xba00108cu;
constexpr UW APP_RCMD_108D = 0xba00108du;
constexpr UW APP_RCMD_108E = 0xba00108eu;
constexpr UW APP_RCMD_108F = 0xba00108fu;
constexpr UW APP_RCMD_1090 = 0xba001090u;
constexpr UW APP_RCMD_1091 = 0xba001091u;
constexpr UW APP_RCMD_1092 = 0xba001092u;
constexpr UW APP_RCMD_MJPEG_FRAME = 0xba001093u;
constexpr UW APP_RCMD_FREE_MEM = REC_CMD_POOL_FREE_A;          // 0xba001095
constexpr UW APP_RCMD_AUDIO_PARAMS = 0xba001096u;
constexpr UW APP_RCMD_DESC_MEM = REC_CMD_POOL_FREE_B;          // 0xba001097
constexpr UW APP_RCMD_SLICES = 0xba001098u;
constexpr UW APP_RCMD_AUDIO_A = REC_CMD_AUDIO_FRAMES_PER_SEC;  // 0xba001099
constexpr UW APP_RCMD_AUDIO_B = REC_CMD_AUDIO_FRAME_BYTES;     // 0xba00109a
constexpr UW APP_RCMD_FRAME_RATE = REC_CMD_VIDEO_FRAMES_PER_SEC;   // 0xba00109b
constexpr UW APP_RCMD_MOVIE_FORMAT = REC_CMD_MOVIE_FORMAT;
constexpr UW APP_RCMD_THM_RECORD = REC_CMD_THM_RECORD;
constexpr UW APP_RCMD_10AA = 0xba0010aau;
constexpr UW APP_RCMD_MW_HANDLES = 0xba0010abu;
constexpr UW APP_RCMD_10AC = 0xba0010acu;
constexpr UW APP_RCMD_BS_BLOCK = REC_CMD_BS_BLOCK;
constexpr UW APP_RCMD_RING = REC_CMD_SET_ENCODE_SIZE;          // 0xba0010ae
constexpr UW APP_RCMD_10AF = 0xba0010afu;
constexpr UW APP_RCMD_BS_MODE = REC_CMD_BS_MODE;
constexpr UW APP_RCMD_10B1 = 0xba0010b1u;
constexpr UW APP_RCMD_10B2 = 0xba0010b2u;
constexpr UW APP_RCMD_GPS_TRACK = 0xba0010bdu;
constexpr UW APP_RCMD_SGOP = 0xba0010beu;
constexpr UW APP_RCMD_TRACK_ON = 0xba0010bfu;
constexpr UW APP_RCMD_TRACK_INTERVAL = 0xba0010c0u;
constexpr UW APP_RCMD_THM_TRACK = 0xba0010c1u;
constexpr UW APP_RCMD_GPS_REGISTER = 0xba0010c2u;
constexpr UW APP_RCMD_10CA = 0xba0010cau;          // also the preview pan and scan
constexpr UW APP_RCMD_PREVIEW_FREEZE = 0xba0010cbu;
constexpr UW APP_RCMD_10CE = 0xba0010ceu;
constexpr UW APP_RCMD_STILL_CAPTURE = 0xba0010d5u;
constexpr UW APP_RCMD_10E0 = 0xba0010e0u;
constexpr UW APP_RCMD_10E1 = 0xba0010e1u;
constexpr UW APP_RCMD_10E4 = 0xba0010e4u;
constexpr UW APP_RCMD_SPLIT_TIME = REC_CMD_SPLIT_TIME;
constexpr UW APP_RCMD_10EB = 0xba0010ebu;
constexpr UW APP_RCMD_10EC = 0xba0010ecu;
constexpr UW APP_RCMD_10ED = 0xba0010edu;
constexpr UW APP_RCMD_LEVEL = 0xba0010eeu;
constexpr UW APP_RCMD_MUXER_CFG = REC_CMD_MUXER_CFG;
constexpr UW APP_RCMD_NAMING_CB = REC_CMD_STILL_WORD_B;        // 0xba001102: the file-naming callback
constexpr UW APP_RCMD_MJPEG_RATE = 0xba001106u;
constexpr UW APP_RCMD_LEVEL_RESET = 0xba001111u;
constexpr UW APP_RCMD_NAMING_ID = 0xba00111bu;
constexpr UW APP_RCMD_MUXER_CHANGE = REC_CMD_MUXER_MSG;     // 0xba00111d
constexpr UW APP_RCMD_111F = 0xba00111fu;
constexpr UW APP_RCMD_HDR_DUMP = 0xba001138u;    // p2 app_hdr_dump_rec *: the HDR pass dump's buffers
constexpr UW APP_RCMD_1126 = 0xba001126u;
constexpr UW APP_RCMD_MUXER_HOLD = 0xba001121u;      // (0, 0) hold the muxer, (0, 1) release it
constexpr UW APP_RCMD_FREE_SPACE_LIMIT = 0xba0010f5u;   // p2: the free-space limit (KB)
constexpr UW APP_RCMD_LOW_LATENCY = 0xba001134u;
constexpr UW APP_RCMD_RESUME_THRESHOLD = 0xba001139u;

// Format, stream and image-algorithm commands of the set-up.
constexpr UW APP_FMT_CMD_SET = 0xb3001004u;
constexpr UW APP_FMT_PARAM_2001 = 0xb3002001u;
constexpr UW APP_FMT_PARAM_DELAY = 0xb3002065u;
constexpr UW APP_FMT_CMD_1126 = 0xb3001126u;
constexpr UW APP_STREAM_CMD_SET = 0xb2001004u;
constexpr UW APP_STREAM_CMD_FLUSH = 0xb2001008u;
constexpr UW APP_STREAM_PARAM_RATE = 0xb2002009u;
constexpr UW APP_STREAM_PARAM_200E = 0xb200200eu;
constexpr UW APP_IMG_CMD_1060 = 0xc5001060u;
