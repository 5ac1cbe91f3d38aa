// The recorder's command codes, settings, host messages, error messages and states: the one home
// of the numbers that the framework, the AV recorder, its flow control and their callers compare.
#pragma once

#include <stddef.h>

#include <itron.h>

// --- commands (VQP_recorder_cmd) ----------------------------------------------------------------
// Bits 16..23 of a command are option flags; the routing code has them cleared.
constexpr UW REC_CMD_OPTION_MASK = 0x00ff0000u;
constexpr UW rec_route_code(UW cmd) { return cmd & ~REC_CMD_OPTION_MASK; }

constexpr UW REC_CMD_BASE_LAST_REFUSED = 0xba001010u;   // this and below: unknown
constexpr UW REC_CMD_EVENT_FIRST = 0xba001011u;         // event bits to the pipes
constexpr UW REC_CMD_EVENT_LAST = 0xba001024u;
constexpr UW REC_NOTIFY_FIRST = 0xba001025u;            // notifications to the state-transition manager
constexpr UW REC_NOTIFY_LAST = 0xba001040u;
constexpr UW REC_CMD_STATE_FIRST = 0xba001041u;         // state changes
constexpr UW REC_CMD_STATE_LAST = 0xba001054u;
constexpr UW REC_CMD_LAST = 0xba001e25u;

// State-change commands.
constexpr UW REC_CMD_EXEC_IDLE = 0xba001041u;
constexpr UW REC_CMD_EXEC_PREVIEW = 0xba001042u;
constexpr UW REC_CMD_EXEC_MRECORD = 0xba001043u;
constexpr UW REC_CMD_EXEC_FFOCUS = 0xba001044u;
constexpr UW REC_CMD_EXEC_CAPTURE = 0xba001045u;
constexpr UW REC_CMD_EXEC_MJPEG = 0xba001046u;
constexpr UW REC_CMD_EXEC_VORECORD = 0xba001047u;
constexpr UW REC_CMD_EXEC_PRERECORD = 0xba001048u;

// Option bits of a state change.
constexpr UW REC_OPT_WAIT = 0x00010000u;        // wait for the transition's end
constexpr UW REC_OPT_PREFLASH = 0x00040000u;    // PREFLASH -> CAPTURE marks the capture preflashed
constexpr UW REC_OPT_FAIL_ONLY = 0x00080000u;   // report the state only when the transition fails
constexpr UW REC_OPT_FAST = 0x00100000u;        // fast return to preview

// The event bits of a pipe the framework waits on: a waited state change ends with this bit.
constexpr UW REC_EVT_STM_DONE = 0x2000u;
constexpr UW REC_EVT_STM_LOCK = 0x1000u;   // the transition lock

// Commands the framework routes or handles itself.
constexpr UW REC_CMD_GET_STATE = 0xba001057u;
constexpr UW REC_CMD_DISPLAY_DEFAULT = 0xba001058u;
constexpr UW REC_CMD_PIV = 0xba00105du;
// Picture-in-video stage (param: stage, mode in byte 1), start (param: count), next, count.
constexpr UW REC_CMD_PIV_STAGE = 0xba001061u, REC_CMD_PIV_START = 0xba0010cfu, REC_CMD_PIV_NEXT = 0xba0010d0u;
constexpr UW REC_CMD_PIV_COUNT = 0xba0010d1u;
// The same code addressed to no pipe (3A's slow shutter; param: {enable, ratio}): while the
// sensor runs at 1/ratio of the streams' rate the DSP codes each picture ratio times; {0, 1} ends it.
constexpr UW REC_CMD_SS_UPSAMPLE = REC_CMD_PIV_STAGE;
constexpr UW REC_SS_RATIO_MAX = 8;
constexpr UW REC_CMD_VIDEO_SET_BITRATE = 0xba00105fu;
constexpr UW REC_CMD_VIDEO_SET_RATE_RANGE = 0xba001060u;   // (pipe, rec_rate_record)
constexpr UW REC_CMD_SET_FILE_FORMAT = 0xba001067u;
constexpr UW REC_CMD_AUDIO_SETTINGS = 0xba001068u;
constexpr UW REC_CMD_MOVIE_RESUME = 0xba00106bu;
constexpr UW REC_CMD_MOVIE_PAUSE = 0xba00106cu;
constexpr UW REC_CMD_BRATE_REALTIME = 0xba001072u;
constexpr UW REC_CMD_VIDEO_SET_GOP = 0xba00106du;
constexpr UW REC_CMD_SET_STREAM = 0xba00106fu;
constexpr UW REC_CMD_SET_EVENT_80 = 0xba00108au;
constexpr UW REC_CMD_OVERLAY_BLEND = 0xba001091u;   // (pipe, rec_blend_list): the stamp's blend areas of a stream
constexpr UW REC_CMD_POOL_FREE_A = 0xba001095u;
constexpr UW REC_CMD_AUDIO_PARAMS = 0xba001096u;   // (pipe, rec_audio_params out)
constexpr UW REC_CMD_POOL_FREE_B = 0xba001097u;
constexpr UW REC_CMD_AUDIO_FRAMES_PER_SEC = 0xba001099u;
constexpr UW REC_CMD_AUDIO_FRAME_BYTES = 0xba00109au;
constexpr UW REC_CMD_VIDEO_FRAMES_PER_SEC = 0xba00109bu;
constexpr UW REC_CMD_PREVIEW_PROC_REGISTER = 0xba00109fu;
constexpr UW REC_CMD_ENABLE_PREVIEW_PROC = 0xba0010a0u;
constexpr UW REC_CMD_SPLIT_MODE = 0xba001062u;     // (pipe, split mode 0, 2, 3 or 4)
constexpr UW REC_CMD_SPLIT_SIZE = 0xba00106eu;     // (pipe, size limit in MB)
constexpr UW REC_CMD_MOVIE_FORMAT = 0xba00109cu;   // (pipe, 1) -> the movie format module in use
constexpr UW REC_CMD_THM_RECORD = 0xba00109du;     // (pipe, rec_thm_record)
constexpr UW REC_CMD_BS_BLOCK = 0xba0010adu;       // (pipe, rec_bs_block)
constexpr UW REC_CMD_BS_MODE = 0xba0010b0u;
constexpr UW REC_CMD_EXT_STATE = 0xba0010bfu;      // (pipe, data track): the track's state, 0 when off
constexpr UW REC_CMD_EXT_PERIOD = 0xba0010c0u;     // (pipe, data track): its frame interval in ms, 0 when off
// 0xba001080 (pipe, kind): the thumbnail of the pipe's movies: none, a picture in video, a
// thumbnail movie beside the clip, the picture in the file's header.
constexpr UW REC_CMD_THM_KIND = 0xba001080u;
// (pipe, the caller's audio calibration request): the audio input calibrates during the next
// recording. The request: words enable 0, mode 4 (1 microphone, 0 normal), param 8 (the normal
// calibration's curve), apply 12; the silence and range tables (1024 bytes each) at 16 and 1040;
// the microphone calibration's tone bin, word 2064.
constexpr UW REC_CMD_AUDIO_CALIB = 0xba0010cdu;
constexpr UW REC_AUDIO_CALIB_ENABLE = 0, REC_AUDIO_CALIB_MODE = 4, REC_AUDIO_CALIB_PARAM = 8, REC_AUDIO_CALIB_APPLY = 12;
constexpr UW REC_AUDIO_CALIB_SILENT = 16, REC_AUDIO_CALIB_RANGE = 1040, REC_AUDIO_CALIB_TONE = 2064;
constexpr UB REC_THM_NONE = 0, REC_THM_IMAGE = 1, REC_THM_MOVIE = 2, REC_THM_HEADER = 4;
// The output track of the clips' thumbnail files (0xba001067 and 0xba00106f).
constexpr UW REC_TRACK_THM = 8;
// The still files' track (0xba001067 and 0xba00106f): their muxer and output stream.
constexpr UW REC_TRACK_STILL = 2;
constexpr UW REC_CMD_EXT_SET = 0xba0010bdu;        // (pipe, {track, enable, period numerator, denominator, delay ms})
constexpr UW REC_CMD_EXT_REGISTER = 0xba0010c2u;   // (pipe, track type): registers a data track, answers its id
constexpr UW REC_EXT_TRACKS = 2;        // (pipe, video bit-stream mode)
constexpr UW REC_CMD_MUXER_CFG = 0xba0010dfu;      // (pipe, rec_muxer_cfg)
constexpr UW REC_CMD_SPLIT_TIME = 0xba0010e5u;     // (pipe, time limit in ms)
constexpr UW REC_CMD_VIN_QUERY = 0xba0010a7u;
constexpr UW REC_CMD_VIN_CHANGE = 0xba0010a8u;
constexpr UW REC_CMD_SET_ENCODE_SIZE = 0xba0010aeu;
constexpr UW REC_CMD_REGISTER = 0xba0010b3u;
constexpr UW REC_CMD_CREATE = 0xba0010b4u;
constexpr UW REC_CMD_DELETE = 0xba0010b5u;
constexpr UW REC_CMD_WORD_0 = 0xba0010b8u;
constexpr UW REC_CMD_WORD_2 = 0xba0010b9u;
constexpr UW REC_CMD_CB_FIRST_SHOT = 0xba0010bau;
constexpr UW REC_CMD_TIMER_MODE = 0xba0010c7u;
constexpr UW REC_CMD_WAIT_TIMER_MODE = 0xba0010c8u;
constexpr UW REC_CMD_VIN_SUMMARY = 0xba0010d7u;
constexpr UW REC_CMD_UNSAVED_VIDEO = 0xba0010e6u;
constexpr UW REC_CMD_MOVIE_HELPER = 0xba0010f0u;
constexpr UW REC_CMD_STILL_WORD_A = 0xba001101u;
constexpr UW REC_CMD_STILL_WORD_B = 0xba001102u;
// 0xba001102 is also the file callback of the pipe's muxers (0: the mux manager's own naming).
constexpr UW REC_CMD_NAMING_CB = REC_CMD_STILL_WORD_B;
constexpr UW REC_CMD_POINTER_WORD = 0xba001105u;
constexpr UW REC_CMD_BS_CREATE = 0xba001109u;
constexpr UW REC_CMD_BS_DELETE = 0xba00110au;
constexpr UW REC_CMD_STILL_CB_1 = 0xba00110eu;
constexpr UW REC_CMD_MMGR_START = 0xba001118u;
constexpr UW REC_CMD_STILL_CB_2 = 0xba001119u;
constexpr UW REC_CMD_STILL_CB_3 = 0xba001123u;
constexpr UW REC_CMD_BS_SIZE = 0xba00112au;
constexpr UW REC_CMD_BS_DESC = 0xba00112bu;
constexpr UW REC_CMD_CB_FOLLOWING_CFG = 0xba00112du;
constexpr UW REC_CMD_CFG_BYTE = 0xba00112eu;
constexpr UW REC_CMD_PROF_STAGE = 0xba00112fu;
constexpr UW REC_CMD_PROF_ON = 0xba001130u;
constexpr UW REC_CMD_PROF_DEBUG = 0xba001133u;
constexpr UW REC_CMD_IAV_QUERY = 0xba001137u;
constexpr UW REC_CMD_VIN_RECORD = 0xba00113du;
constexpr UW REC_CMD_CB_FOLLOWING_SHOT = 0xba001066u;
// The still pictures' JPEG tables, the capture's callbacks and its raw buffers.
constexpr UW REC_CMD_JPEG_QUALITY = 0xba001065u;       // (pipe, main-picture quality 0..100, or 255)
constexpr UW REC_CMD_MJPEG_QUALITY = 0xba00107bu;      // (pipe, quality 0..100)
constexpr UW REC_CMD_JPEG_BRC_CB = 0xba001082u;        // (pipe, av_jpeg_brc_cb; 0: the recorder's own)
constexpr UW REC_CMD_JPEG_BPP = 0xba001083u;           // (pipe, the size control's bits per pixel in 1/4096)
constexpr UW REC_CMD_JPEG_BRC = 0xba0010d6u;           // (pipe, 0 size control off, 1 on)
constexpr UW REC_CMD_THM_QUALITY = 0xba0010d2u;        // (pipe, thumbnail quality 0..100)
constexpr UW REC_CMD_SCR_QUALITY = 0xba0010d3u;        // (pipe, screen-nail quality 0..100)
constexpr UW REC_CMD_STILL_CAPTURE = 0xba0010d5u;      // (pipe, rec_still_cap_record)
constexpr UW REC_CMD_JPEG_TABLE = 0xba0010d4u;         // (pipe, the caller's 128-byte main-picture table)
constexpr UW REC_CMD_CAP_MEM_CB = 0xba0010f1u;         // (pipe, av_cap_mem_cb; 0: the recorder's own)
constexpr UW REC_CMD_RAW_SLOT_FULL = 0xba001e23u;      // (pipe) -> -1 while no raw buffer is free, else 0
constexpr UW REC_CMD_QV_RECORD = 0xba0010b6u;          // (pipe, the caller's quick-view record, kept)
constexpr UW REC_CMD_STILL_PROC_RECORD = 0xba0010e0u;  // (pipe, the caller's still processing record, kept)
// Raw capture's calls of the recorder around a shot.
constexpr UW REC_CMD_PP_KIND = 0xba001073u;            // (pipe, post-process kind 0, 1, 2 or 6)
constexpr UW SIMG_CMD_STILL_PIPE_MODE = 0xb6001069u;   // (post-process kind): the still pipeline's mode
constexpr UW REC_CMD_STILL_START = 0xba001077u;        // (pipe, {training frames, 0, out}): out 1 asks one frame more
constexpr UW REC_CMD_MEM_ENCODE = 0xba001079u;         // JPEG encode and rescale from memory
constexpr UW REC_CMD_SNAP_MEM_PREP = 0xba001086u;
constexpr UW REC_CMD_SNAP_VIDEO = 0xba0010c9u;
constexpr UW REC_CMD_MSH_HOLD_THRESHOLD = 0xba0010d9u; // -> us: a shorter exposure needs no mechanical shutter
constexpr UW REC_CMD_EXPO_REPORT = 0xba001124u;        // (pipe, {capture index, exposure ms})
constexpr UW REC_CMD_RAW_TO_DE = 0xba001132u;          // -> 1: the raw frame goes to the still digital-effect path
#define HMSG_PHOTO_EXPOSURE_START 0xba000018u
constexpr UB REC_JPEG_QUALITY_BASE = 255;              // main picture: the base tables, unscaled
constexpr UB REC_JPEG_QUALITY_MAX = 100;
constexpr UW REC_CMD_MOVIE_RESET = 0xba001e1bu;
constexpr UW REC_CMD_FLAG_SET = 0xba001e1eu;
constexpr UW REC_CMD_FLAG_CLEAR = 0xba001e1fu;
constexpr UW REC_CMD_VIN_VALUE = 0xba001e21u;
constexpr UW REC_CMD_VIN_INFO_WORD = 0xba001e22u;

// Settings (mw_recorder_set).
constexpr UW REC_SET_FIRST = 0xba002001u;
constexpr UW REC_SET_BLOCK8 = 0xba002009u;
constexpr UW REC_SET_UNSUPPORTED = 0xba00200au;
constexpr UW REC_SET_WAIT_FOREVER = 0xba00200du;
constexpr UW REC_SET_PIV_MODE = 0xba002010u;
constexpr UW REC_SET_STM_TIMEOUT = 0xba002012u;
constexpr UW REC_SET_RES_RATE_MIN = 0xba002013u;
constexpr UW REC_SET_QUALITY = 0xba002014u;
constexpr UW REC_SET_MMGR_MODE = 0xba002015u;
constexpr UW REC_SET_CAP_BYTE_A = 0xba002016u;
constexpr UW REC_SET_CAP_BYTE_B = 0xba002017u;
constexpr UW REC_SET_LAST = 0xba002017u;
// Setting number n (1..0x17) of the range above, for the settings kept as plain bytes.
constexpr UW rec_setting(unsigned n) { return REC_SET_FIRST + n - 1; }

// --- host messages (mw_msgmgr_post) ---------------------------------------------------------------
constexpr UW HMSG_NEW_MW_STATE_BASE = 0xba000000u;   // + state
constexpr UW HMSG_ILLEGAL_SIGNAL_AGAIN = 0xba000001u;
constexpr UW HMSG_ILLEGAL_SIGNAL = 0xba000009u;
constexpr UW HMSG_RAW_CAPTURE_START = 0xba000013u;
constexpr UW HMSG_RAW_READY = 0xba000014u;
constexpr UW HMSG_STORAGE_FULL = 0xba00001au;
constexpr UW HMSG_UNSAVED_OVER = 0xba00001bu;
constexpr UW HMSG_REACH_LIMIT = 0xba00001cu;
constexpr UW HMSG_ISP_DONE = 0xba00001eu;
constexpr UW HMSG_MJPEG_LIMIT = 0xba00001fu;
constexpr UW HMSG_JPEG_READY = 0xba000024u;
// The quick view of a still, under the names of the application's message header (the same
// spelling, so that both headers may meet). The photo flow control posts the start at each YUV
// picture a display channel shows and the completion when the quick-view hold ends; the AV
// recorder's still flow posts 0xba000015 at its YUV picture and 0xba000016 at the start of its
// quick view: the application library reads each by the recorder that sent it.
#define HMSG_PHOTO_QUICKVIEW_START 0xba000015u
#define HMSG_PHOTO_QUICKVIEW_COMPLETE 0xba000016u
constexpr UW HMSG_QV_PLANE_CHANGED = 0xba000021u;
constexpr UW HMSG_SNAPSHOT_INVALID = 0xba00002bu;
constexpr UW HMSG_BUFFER_DRAINED = 0xba000029u;
// A mux stream's files (param1 the stream id).
constexpr UW HMSG_STREAM_OPENED = 0xba000027u;
constexpr UW HMSG_NEXT_FILE_OPENED = 0xba000017u;   // after a split, a part or a close on pause
constexpr UW HMSG_POST_SPLIT = 0xba000023u;
constexpr UW HMSG_ACTION_DONE = 0xba000025u;        // param2 the action
constexpr UW HMSG_STREAM_ERROR = 0xc100000cu;
constexpr UW HMSG_MUXER_IDLE = 0xb4000011u;

// Error messages.
constexpr UW REC_ERR_CONTEXT_ALLOC = 0xba003000u;
constexpr UW REC_ERR_DELETE = 0xba003002u;
constexpr UW REC_ERR_NO_CONTEXT = 0xba003003u;
constexpr UW REC_ERR_COMMAND = 0xba003004u;
constexpr UW REC_ERR_RAWPIC_ALLOC = 0xba003005u;
constexpr UW REC_ERR_SETTING = 0xba003006u;
constexpr UW REC_ERR_CREATE = 0xba00300au;
constexpr UW REC_ERR_IMPL_ID = 0xba00300cu;
constexpr UW REC_ERR_IMPL_TABLE = 0xba00300eu;
constexpr UW REC_ERR_STM_TASK = 0xba00300fu;
// The encoder-buffer drain gave up: the buffer did not empty (mux manager stuck, card gone).
constexpr UW REC_ERR_DRAIN_TIMEOUT = 0xba003010u;
// The global bit-stream buffer could not be sized: a pool below its reserve.
constexpr UW REC_ERR_BS_BUFFER = 0xba003012u;

// --- state-transition manager messages ----------------------------------------------------------
constexpr UW SMSG_CONFIG = 0x40010001u;

// Notifications and DSP messages the flow control handles.
constexpr UW RAW_IMAGE_DATA_READY = 0xa2000011u;
constexpr UW YUV_IMAGE_DATA_READY = 0xa2000012u;
constexpr UW JPEG_IMAGE_DATA_READY = 0xa2000013u;
constexpr UW RJPEG_SESSION_COMPLETE = 0xa2000014u;
constexpr UW RAW_IMAGE_CAPTURE_START = 0xa2000015u;
constexpr UW RAW_IMAGE_CAPTURE_COMPLETE = 0xa2000016u;
constexpr UW YUV422_IMAGE_DATA_READY = 0xa2000017u;
constexpr UW ISP_CMDS_DATA_READY = 0xa2000019u;
constexpr UW HDR_IMAGE_STEP = 0xa200001au;
constexpr UW STILL_HELPER_PICTURE = 0xa200001bu;
constexpr UW ISP_DONE_NOTICE = 0xa200001cu;
constexpr UW UNSAVED_OVER_THRESHOLD_A = 0xa2000040u;
constexpr UW UNSAVED_OVER_THRESHOLD_B = 0xa2000041u;
constexpr UW UNSAVED_FORCE_PREVIEW = 0xa2000042u;
constexpr UW UNSAVED_OVER_THRESHOLD_C = 0xa2000043u;
constexpr UW ILLEGAL_VIDEO_SIGNAL = 0xa2000048u;
constexpr UW VIDEO_DATA_READY = 0xa2000000u;

constexpr UW RECORDER_NOTIFY_REACH_LIMIT = 0xba001025u;
constexpr UW RECORDER_NOTIFY_PHOTO_REACH_NUMBER = 0xba001026u;
constexpr UW RECORDER_NOTIFY_LIMIT = 0xba001028u;
constexpr UW RECORDER_NOTIFY_STORAGE_FULL = 0xba00102au;
constexpr UW RECORDER_NOTIFY_STORAGE_IO_ERROR = 0xba00102bu;
constexpr UW RECORDER_NOTIFY_STORAGE_LOW_SPEED = 0xba00102du;
constexpr UW RECORDER_NOTIFY_ILLEGAL_SIGNAL = 0xba00102eu;
constexpr UW RECORDER_NOTIFY_CAPTURE_END = 0xba00102fu;
constexpr UW RECORDER_NOTIFY_MUXER_IDLE = 0xba001030u;
constexpr UW RECORDER_NOTIFY_SLOW_MODE_ADVANCE = 0xba001031u;
constexpr UW RECORDER_NOTIFY_FOCUS_DONE = 0xba001032u;
constexpr UW RECORDER_NOTIFY_PIV_STOP = 0xba001033u;
constexpr UW RECORDER_NOTIFY_PHOTO_REACH_RAW_BUFFER_LIMIT = 0xba001034u;
constexpr UW RECORDER_NOTIFY_SNAPSHOT_SELECTION = 0xba001035u;
constexpr UW RECORDER_NOTIFY_CAPTURE_COMPLETE = 0xba001036u;
constexpr UW RECORDER_NOTIFY_RAW_EXTRA_PROCESS = 0xba001037u;
constexpr UW RECORDER_NOTIFY_MJPEG_LIMIT = 0xba001038u;
constexpr UW RECORDER_NOTIFY_DRAIN = 0xba00103eu;

// --- states -------------------------------------------------------------------------------------
enum rec_stm_state : UB {
    STM_IDLE = 0,
    STM_PREVIEW = 1,
    STM_FFOCUS = 2,
    STM_FLOCK = 3,
    STM_PREFLASH = 4,
    STM_CAPTURE = 5,
    STM_MRECORD = 6,
    STM_MJPEG = 7,
    STM_VoRECORD = 8,
    STM_ILLEGAL_SIGNAL = 9,
    STM_DSP_HANG = 10,
    STM_PRERECORD = 11,
    STM_CONCURRENT_PROC = 12,
    STM_RAW_PROC = 13,
    STM_YUV_PROC = 14,
    STM_FILE_FLUSH = 15,
};
constexpr unsigned REC_STM_STATES = 16;

// --- neighbours' codes the recorder sends ----------------------------------------------------------
constexpr UW RES_CMD_ACQUIRE = 0xb8001005u;
constexpr UW RES_CMD_RELEASE = 0xb8001006u;
constexpr UW RES_PREVIEW = 0xb8001010u;
constexpr UW RES_RECORD = 0xb8001012u;
constexpr UW RES_STILL = 0xb8001013u;

constexpr UW DISP_CMD_VIDEO_LAYER_ON = 0xb7001008u;
constexpr UW DISP_CMD_VIDEO_LAYER_OFF = 0xb7001025u;

constexpr UW IMG_CMD_ZOOM_FACTOR = 0xc5001033u;
constexpr UW IMG_CMD_3A_STATE = 0xc5001032u;
constexpr UW IMG_CMD_PIV_READY = 0xc5001039u;
constexpr UW IMG_CMD_STILL_START = 0xc5001020u;
constexpr UW IMG_CMD_NEW_VIN_MODE = 0xc5001022u;
constexpr UW IMG_CMD_CAPTURE_INFO = 0xc50010c2u;   // (picture index, 132-byte picture information out)
constexpr UW IMG_CMD_VIN_CHANGED = 0xc5001023u;
constexpr UW IMG_CMD_HDR_FRAME = 0xc5001d01u;   // (1, HDR frames counted) or (0, 0): the current HDR frame
// The image-algorithm manager's camera mode (0xc5001020, p1 the mode) and its mode flag:
// 0xc5001027 clears the bits of p1, 0xc5001028 waits up to p2 ms for the bits of p1 and takes
// them. The video algorithm is mode 2, whose flag bit (2) the mode sets at once, so the wait that
// follows it finds the bit.
constexpr UW IMG_CMD_STOP_VIDEO_LOOP = 0xc5001027u;
constexpr UW IMG_CMD_STILL_START_B = 0xc5001028u;
constexpr UW IMG_ALGO_VIDEO_MODE = 2;
constexpr UW IMG_CMD_SLOW_SHUTTER = 0xc50010f1u;
constexpr UW IMG_CMD_INPUT_DESC = 0xc5001e24u;

constexpr UW SIMG_CMD_VIN_INFO = 0xb6001010u;
constexpr UW SIMG_CMD_VIN_MODE = 0xb6001090u;
constexpr UW SIMG_CMD_CAPTURE_WINDOW = 0xb6001440u;
constexpr UW SIMG_CMD_BLACK_LEVEL_GET = 0xb6001101u;   // (pattern code, out four signed 16-bit levels)
constexpr UW SIMG_CMD_TUNING_WRITE = 0xb6001027u;      // (file name, index): the IDSP configuration to a file
constexpr UW YUV_CMD_MONITOR_CTRL = 0xb6001f01u;   // the YUV image manager's monitor control (p1 0: stop)

constexpr UW MON_CMD_START = 0xb1001006u;
constexpr UW MON_CMD_STOP = 0xb1001007u;

// --- records the application sends with the commands above ---------------------------------------
// Laid out as the application library fills them (ILP32: a pointer is one word).

// 0xba00111d (0, {operation, muxer id, a, b}): a message to a running muxer.
constexpr UW REC_CMD_MUXER_MSG = 0xba00111du;
constexpr UW REC_MUXER_MSG_STREAM = 1, REC_MUXER_MSG_FORMAT_NOW = 3, REC_MUXER_MSG_DELAY = 4, REC_MUXER_MSG_SPLIT = 5,
             REC_MUXER_MSG_FORMAT_LATER = 6;

// 0xba0010df: the configuration of one muxer slot (68 bytes, zeroed before use).
struct rec_muxer_cfg {
    UB slot;              // 0 primary, 1 secondary, 3 primary event muxer, 4 secondary event muxer
    UB enable;
    UH source;            // 1 primary, 2 secondary video stream
    INT fmt_module;       // the format manager's module id
    INT index_stream;
    UB dmf_handle, fmgr_handle, pad0[2];
    INT file_stream;
    UW ext_tag;           // pointer to a tag of up to four characters ("MOV", "MP4", ...)
    UB prerec_kind, pad1[3];
    UW prerec_time;
    UB flags[2], pad2[2];
    UW naming_cb;         // the file-naming callback (av_naming_cb) or 0
    UB muxer_id, prerec_kind2, pad3[2];
    UW delay_ms;
    UW mux_size_word;
    UB reserved[16];
};
static_assert(sizeof(rec_muxer_cfg) == 68, "the muxer configuration is 68 bytes");
constexpr UB MUXER_SLOT_PRIMARY = 0, MUXER_SLOT_SECONDARY = 1, MUXER_SLOT_EVENT_PRI = 3, MUXER_SLOT_EVENT_SEC = 4;

// 0xba0010d5: the still capture record: the count, the sizes (each with its active size for the
// thumbnail and the screen-nail; a screen-nail of 0 x 0 is none), the three qualities (those of
// 0xba0010d2, 0xba0010d3 and 0xba001065) and the video-input mode (1, 2 and 3 deliver pictures at
// half width: the recorder doubles the widths in the capture geometry).
struct rec_still_cap_record {
    UW count;
    UH thm_w, thm_h, thm_act_w, thm_act_h;
    UH scr_w, scr_h, scr_act_w, scr_act_h;
    UH main_w, main_h;
    UB thm_quality, scr_quality, main_quality;
    UB vin_mode;
};
static_assert(sizeof(rec_still_cap_record) == 28, "the still capture record is 28 bytes");

// 0xba0010ad: the bit-stream block of a muxer slot.
struct rec_bs_block {
    UW slot, size, count;
};

// 0xba00109d: the thumbnail picture of the movie.
struct rec_thm_record {
    UW width, height, active_height, quality;
};

// 0xba00106d: the GOP of one stream, a byte each.
struct rec_gop_record {
    UB mode, m, n, idr, stream, pad[3];
};

// 0xba001060: the bit-rate range of one stream.
struct rec_rate_record {
    UB kind, stream, pad[2];
    UW average, maximum, minimum;
};
static_assert(sizeof(rec_rate_record) == 16, "the bit-rate record is 16 bytes");

// 0xba001068: the sound of a pipe's movies, as the application sends it.
struct rec_audio_record {
    UW format;        // the codec code (0x20 AAC, 0x60 ADPCM, 0 PCM, ...)
    UW word;
    UW sample_rate;   // Hz
    UW board;
    UB flag, b10;
    UH frame;         // samples per AAC frame, bytes per ADPCM block
    UW bit_rate;
};
static_assert(sizeof(rec_audio_record) == 24, "the audio record is 24 bytes");

// 0xba0010a8: a video-input change request, the record library's stream record: the sensor
// mode, the input channel, the frame period the framework writes back, the picture, the frame
// rate as time units per frame (tick) out of units per second (time scale).
struct rec_stream_record {
    UW mode;          // the sensor mode
    UW channel;       // the video input (0 or 1)
    UW period_90k;    // written by the framework: frame period in 90 kHz ticks | bit 31 interlaced
    UH width, height;
    UB scan;          // 1 progressive, 2 interlaced
    UB spare;
    UH fr_code;
    UH aspect;
    UH spare2;
    UW preview;       // 1 in the photo library's preview request
    UW tick;          // time units per frame
    UW time_scale;    // time units per second
};
static_assert(sizeof(rec_stream_record) == 36 && offsetof(rec_stream_record, width) == 12 &&
                  offsetof(rec_stream_record, scan) == 16 && offsetof(rec_stream_record, tick) == 28,
              "the stream record is 36 bytes");
constexpr UB REC_SCAN_INTERLACED = 2;

// 0xba001096: the audio encoder's parameters of a pipe, filled from its audio settings: what the
// audio layer's needed frame size takes (codec, samples per frame, bits per sample, channel mode).
struct rec_audio_params {
    UB codec;          // byte 0
    UB pad0[11];
    UB channel_mode;   // byte 12: audio_get_ch_num_by_mode's code
    UB pad1[4];
    UB bits;           // byte 17: bits per sample
    UH samples;        // byte 18: samples per frame (ADPCM: the block bytes)
    UB pad2[12];
};
static_assert(sizeof(rec_audio_params) == 32 && offsetof(rec_audio_params, channel_mode) == 12 &&
                  offsetof(rec_audio_params, bits) == 17 && offsetof(rec_audio_params, samples) == 18,
              "the audio parameters record is 32 bytes");
// DSP working memory reserved for a pipe: (pipe, rec_internal_mem {size in unit, unit, ...}), size 0
// gives it back; the reserved size, unit and start (pipe, rec_internal_mem out); the release.
constexpr UW REC_CMD_INTERNAL_MEM_RESERVE = 0xba0010ebu;
constexpr UW REC_CMD_INTERNAL_MEM_INFO = 0xba0010ecu;
constexpr UW REC_CMD_INTERNAL_MEM_RELEASE = 0xba001110u;
