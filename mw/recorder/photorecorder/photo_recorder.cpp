// The photo recorder (see photo_recorder.h): its operations table, its one instance and the
// command table the photo and record libraries send it.
#include <string.h>

#include <core/heap.h>
#include <core/print.h>
#include <mwsys/registry.h>

#include "recorder/av_overlay.h"
#include "recorder/photo_recorder.h"
#include "recorder/pccam_recorder.h"
#include "recorder/photo_stamp.h"
#include "recorder/rec_codes.h"
#include "recorder/rec_inst.h"
#include "recorder/still_mem.h"

namespace {

rec_inst_table<photo_instance> P;
constexpr rec_inst_msgs MSGS = {
    .init = "mw_photo_init",
    .alloc_fail = "mw_photo_init: allocate context fail",
    .no_table = "ZELV photo private_context of recorder has NULL",
    .too_many = "ZELV photo_recorder has too many instances",
    .wait_fail = "STM wait flag %x failed ErrorCode: %d ",
    .wait_bits = true,
    .flag_initial = 0,
};

// The codes whose argument is kept for the flow control and the streams.
constexpr rec_code_range stored_codes[] = {
    {0xba001056u, 0xba001056u}, {0xba00105au, 0xba00105au}, {0xba001064u, 0xba001064u}, {0xba001066u, 0xba001066u},
    {0xba00106du, 0xba00106du}, {0xba0010a2u, 0xba0010a2u}, {0xba0010b6u, 0xba0010b6u}, {0xba0010ccu, 0xba0010ccu},
    {0xba0010d8u, 0xba0010d8u}, {0xba0010d9u, 0xba0010d9u}, {0xba0010dau, 0xba0010dau}, {0xba0010dcu, 0xba0010dcu},
    {0xba0010e3u, 0xba0010e3u}, {0xba0010edu, 0xba0010edu}, {0xba0010f1u, 0xba0010f1u}, {0xba001107u, 0xba001107u},
    {0xba00110cu, 0xba00110cu}, {0xba001113u, 0xba001113u}, {0xba001120u, 0xba001120u}, {0xba001127u, 0xba001127u},
    {0xba00112du, 0xba00112du}, {0xba001082u, 0xba001082u}, {0xba001084u, 0xba001084u},
    {0xba001088u, 0xba001088u}, {0xba0010bau, 0xba0010bau}, {0xba0010e0u, 0xba0010e0u},
};
static_assert(sizeof stored_codes / sizeof stored_codes[0] == PHOTO_STORED, "one kept value per code");

// Commands of the table whose work belongs to modules not built yet (the flow control, the
// still pipeline, the DSP still capture and the buffer set-ups): refused with a line naming them.
constexpr rec_code_range not_built_codes[] = {
    {0xba001063u, 0xba001063u}, {0xba0010a7u, 0xba0010a7u}, {0xba001100u, 0xba001100u}, {0xba001108u, 0xba001108u},
    {0xba00105eu, 0xba00105eu}, {0xba001061u, 0xba001061u}, {0xba001068u, 0xba001068u}, {0xba001074u, 0xba001074u},
    {0xba001085u, 0xba001086u}, {0xba001090u, 0xba001090u},
    {0xba0010a1u, 0xba0010a1u}, {0xba0010a6u, 0xba0010a6u},
    {0xba0010a8u, 0xba0010a8u}, {0xba0010aeu, 0xba0010aeu}, {0xba0010b7u, 0xba0010b7u},
    {0xba0010c9u, 0xba0010cbu}, {0xba0010ceu, 0xba0010ceu}, {0xba0010d6u, 0xba0010d6u},
    {0xba0010ddu, 0xba0010ddu}, {0xba0010efu, 0xba0010f0u},
    {0xba001102u, 0xba001104u}, {0xba00110du, 0xba00110du}, {0xba001124u, 0xba001124u},
    {0xba001128u, 0xba001128u}, {0xba00112fu, 0xba001133u},
};

template <typename T>
T *ptr(UW p) { return reinterpret_cast<T *>(static_cast<uintptr_t>(p)); }

int store(photo_instance &in, UW cmd, UW value)
{
    for (UW i = 0; i < PHOTO_STORED; i++)
        if (in.stored_code[i] == cmd || in.stored_code[i] == 0) {
            in.stored_code[i] = cmd;
            in.stored_value[i] = value;
            return 0;
        }
    return -1;
}

bool is_stored_code(UW cmd) { return rec_code_in(stored_codes, cmd); }

// 0xba001067: {track kind, format module}; the photo recorder writes track kind 2 only.
int set_file_format(photo_instance &in, UW param)
{
    const UW *v = ptr<const UW>(param);
    if (!v)
        return -1;
    if (v[0] != PHOTO_TRACK_STILL) {
        log_printf("MW_REC_SET_FILE_FORMAT no support this type");
        return -1;
    }
    in.file_format = v[1];
    // The record's fourth word names the files' extension (null: none).
    memset(in.file_tag, 0, sizeof in.file_tag);
    if (const char *tag = ptr<const char>(v[3]))
        strncpy(in.file_tag, tag, sizeof in.file_tag - 1);
    return 0;
}

// The still files' output stream: the record {track kind, stream, ...} as the file format's.
int set_file_stream(photo_instance &in, UW param)
{
    const UW *v = ptr<const UW>(param);
    if (!v)
        return -1;
    if (v[0] != PHOTO_TRACK_STILL) {
        log_printf("MW_REC_SET_STREAM no support this type");
        return -1;
    }
    in.file_stream = v[1];
    return 0;
}

void fresh(photo_instance &in)
{
    rec_postproc_clear(in.postproc);
    // A new instance's stills are processed by the DSP: raw to YUV, YUV to JPEG.
    in.cap.raw_proc_mode = in.cap.yuv_proc_mode = 1;
    log_printf("mw_photo_create %d %x", static_cast<int>(in.index), static_cast<unsigned>(reinterpret_cast<uintptr_t>(&in)));
}
int photo_create(UW kind) { return P.create(kind, MSGS, fresh); }
int photo_delete(UW index) { return P.del(index, MSGS); }

int unsupported(UW, UW) { return -1; }
int unsupported_get(UW, UW *) { return -1; }

int photo_wait(UW index, UW bits, INT tmo) { return P.wait(index, bits, tmo, MSGS); }
int photo_set_event(UW index, UW bits) { return P.set(index, bits); }

int photo_state_message(UW msg, UW param, UW index) { return photofctl_ops.process(msg, param, index); }

}  // namespace

photo_instance *photo_inst(UW index) { return P.at(index); }

extern "C" int mw_photo_init(void) { return P.init(PHOTO_MAX_INSTANCES, MSGS); }

extern "C" UW photo_stored(UW index, UW cmd)
{
    const photo_instance *in = photo_inst(index);
    if (!in)
        return 0;
    for (UW i = 0; i < PHOTO_STORED; i++)
        if (in->stored_code[i] == cmd)
            return in->stored_value[i];
    return 0;
}

extern "C" void photo_snapshot_busy(UW index, UB busy)
{
    if (photo_instance *in = photo_inst(index))
        in->snapshot_busy = busy;
}

extern "C" int mw_photo_cmd(UW cmd, UW index, UW param)
{
    photo_instance *in = photo_inst(index);
    if (!in || !in->in_use)
        return -1;
    int r = 0;
    if (rec_still_table_command(in->still, cmd, param, &r))
        return r;
    if (is_stored_code(cmd))
        return store(*in, cmd, param);
    switch (cmd) {
    case REC_CMD_GET_STATE: return in->rec_stm_state;   // the manager hands a busy pipe its notices
    case REC_CMD_SET_FILE_FORMAT: return set_file_format(*in, param);
    case REC_CMD_SET_STREAM: return set_file_stream(*in, param);
    case REC_CMD_SET_EVENT_BITS: return set_flg(in->flag_id, param) == E_OK ? 0 : -1;
    case REC_CMD_POSTPROC_REGISTER: return rec_postproc_register(in->postproc, param, "PHOTO");
    case REC_CMD_POSTPROC_ENABLE: return rec_postproc_set(in->postproc, param, in->snapshot_busy != 0);
    case REC_CMD_SNAPSHOT_LOOP:
        log_printf("REC: Obslete API MW_REC_SET_SNAPSHOT_LOOP!! Please use new MW_REC_SET_STILL_CONFIG to set snapshot loop!");
        return 0;
    case REC_CMD_SNAPSHOT_LOOP_STATUS:
        log_printf("REC: Obslete API MW_REC_GET_SNAPSHOT_LOOP_STATUS!! Please use new MW_REC_SET_STILL_CONFIG to set snapshot loop!");
        return 0;
    case REC_CMD_STILL_START: return photofctl_still_start(in, ptr<UW>(param));
    case REC_CMD_MEM_ENCODE: return photofctl_sequence_start(in);   // the next phase's exposures, from timer mode
    case REC_CMD_OVERLAY_BLEND: return photo_stamp_blend_list(ptr<const rec_blend_list>(param));
    case REC_CMD_PENDING_JPEG_ZERO: log_printf("[PH]Estimated pending jpeg number is 0"); return 0;
    // The free bytes the caller sizes the JPEG bit-stream and its descriptors from.
    case REC_CMD_POOL_FREE_A: return static_cast<int>(rec_pool_free(MPL_IDX_BITS_FIFO));
    case REC_CMD_POOL_FREE_B: return static_cast<int>(rec_pool_free(MPL_IDX_NCACHED));
    case PCCAM_CMD_OPTION_PAIR:
        in->options[0] = static_cast<UB>(param & 3u);
        in->options[1] = static_cast<UB>(param >> 4 & 3u);
        return 0;
    case PCCAM_CMD_ALGO_OPTIONS:
        in->algo_options = param;
        return VQP_img_algo_cmd(IMG_CMD_PCCAM_OPTIONS, param, 0) == 0 ? 0 : -1;
    case PCCAM_CMD_ENC_FLAG14: in->option_bit = static_cast<UB>(param & 1u); return 0;
    // Working memory of the still memory for the caller, as the AV recorder's.
    case REC_CMD_INTERNAL_MEM_RESERVE: return rec_internal_mem_reserve(in->index, ptr<const rec_internal_mem>(param));
    case REC_CMD_INTERNAL_MEM_INFO: return rec_internal_mem_info(in->index, ptr<rec_internal_mem>(param));
    case REC_CMD_INTERNAL_MEM_RELEASE: return rec_internal_mem_release(in->index);
    default: break;
    }
    if (rec_code_in(not_built_codes, cmd)) {
        log_printf("photo recorder command %x not built", static_cast<unsigned>(cmd));
        return -1;
    }
    return 0;
}

extern "C" void photo_recorder_reset(void) { P = rec_inst_table<photo_instance>{}; }

const rec_impl_ops photo_recorder_impl_ops = {
    .init = mw_photo_init,
    .create = photo_create,
    .del = photo_delete,
    .set = unsupported,
    .get = unsupported_get,
    .mux_message = photo_mux_handler,
    .state_message = photo_state_message,
    .wait_event = photo_wait,
    .set_event = photo_set_event,
    .command = mw_photo_cmd,
};
