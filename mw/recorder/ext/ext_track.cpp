// The external data track service: four track tasks that write the application's data frames
// into external-use IAV objects while recording (timer-, video- or audio-paced) and hand the
// frames of a played movie back at their time stamps.
#include <string.h>

#include <core/heap.h>
#include <core/os.h>
#include <core/print.h>
#include <arch/hal.h>
#include <dsp/dsp.h>
#include <dsp/iav_status.h>
#include <dsp/iavobj.h>
#include <audio/ain.h>
#include <audio/au_effect.h>
#include <mwsys/registry.h>
#include <zq4/dsp_bits.h>
#include <zq4/dsp_ucode.h>

#include "recorder/ext_track.h"
#include "recorder/recorder.h"

#define EXT_FAIL(fn) log_printf_module(REC_PRINT_MODULE, 1, COLOR_NONE, "%s:%u", fn, static_cast<unsigned>(__LINE__))

namespace {

constexpr PRI EXT_PRI_CREATED = 60, EXT_PRI_PACED = 68, EXT_PRI_AUDIO = 67;
constexpr UB ST_STOPPED = 0, ST_RUNNING = 1, ST_STOPPING = 2, ST_END = 3;
constexpr FLGPTN SIGNAL = 1, ACK = 2;   // per track: bits << (2 x track)
constexpr FLGPTN WAKE = 1u << 8;        // per track: bit << track; a stop ends the period's wait
constexpr UW FRAME_WORD_BITS = 0xc0000000u;

struct track {
    alignas(8) UB stack[EXT_STACK];
    UW created;
    ID task;
    UB type;
    UW period;
    UB enable;               // 1 encode, 0 decode
    volatile UB state;
    UW elapsed, start, last_tick;
    UW iav, bits_base, bits_limit;
    UW last_size;
    UW frame_no;
    UW direction;
    UB *buf;
    void *buf_raw;
    UW buf_size;
    double frac_period, frac_carry;
    ext_enc_cb enc1;
    ext_dec_cb dec;
    ext_frame_cb enc23;
    ext_frame_rec rec;
    UW delay_ms;
    UW rate[3];
    void *block3, *block3_raw;   // type 3: the 12-byte block
    UW frame_word;
    UB stage[EXT_STAGE_MAX];
    UW staged;
    UW enc_count;            // type 2: the encoder's frame count seen last
    uint64_t pts_hi;
    UW pts_last;
    uint64_t last_written;
    bool time_base_set;
    bool oversize_logged;
};

struct module {
    UB initialised;
    ID mutex, flag;
    track t[EXT_TRACKS];
} ext;

UW (*decode_clock)(void) = [] { return UW(get_decode_latest_pts()); };

UW now_ms()
{
    SYSTIM t{};
    get_tim(&t);
    return UW(t.ltime);
}

struct guard {
    guard() { loc_mtx(ext.mutex); }
    ~guard() { unl_mtx(ext.mutex); }
};

// The built-in test source: 20 bytes, the text and its zero padding.
char dummy[20] = "0:I am Dummy >_Ob ";
int dummy_source(UW *size, UB **data)
{
    *size = 20;
    *data = reinterpret_cast<UB *>(dummy);
    dummy[0] = char(dummy[0] == '9' ? '0' : dummy[0] + 1);
    return 0;
}

UB *at(UW a) { return reinterpret_cast<UB *>(static_cast<uintptr_t>(a)); }

// One data frame into the track's object: the descriptor, then the bytes at the ring's next
// position (wrapping); the write pointer moves by the size rounded up to 32. 0, or -1 when the
// descriptor ring or the bit-stream pointer is not there.
int write_frame(track &k, const UB *data, UW size, UW pts, bool end = false)
{
    const int slot = iavobj_get_desc_buffer_wp(k.iav);
    const UW wp = iavobj_get_bitsbuffer_wp(k.iav);
    if (slot == -1 || !wp || !k.bits_limit) {
        EXT_FAIL("ext_task_main");
        return -1;
    }
    const UW len = k.bits_limit - k.bits_base + 1;
    const UW start = iav_ring_next(wp, k.bits_base, k.bits_limit);
    UB *d = at(UW(slot));
    dsp_wr32(d + BI_FRAME_NUM, end ? BI_FRAME_NUM_EOS : k.frame_no++);
    dsp_wr32(d + BI_PTS, pts);
    dsp_wr32(d + BI_START_ADDR, end ? 0xffffffffu : start);
    // The size in the upper 24 bits; the type byte stays as it was.
    const UW ts = dsp_rd32(d + BI_TYPE_SIZE);
    dsp_wr32(d + BI_TYPE_SIZE, (ts & 0xffu) | (end ? EXT_SIZE_END : size) << 8);
    if (!end) {
        for (UW i = 0; i < size; i++) *at(k.bits_base + (start - k.bits_base + i) % len) = data[i];
        const UW rounded = (size + 31u) & ~31u;
        if (rounded && iavobj_update_bits_buffer_wp(k.iav, rounded) != 0) return -1;
    }
    return iavobj_update_desc_buffer_wp(k.iav) == 0 ? 0 : -1;
}

void suspend_self(track &k)
{
    k.state = ST_STOPPED;
    slp_tsk();
}

FLGPTN wake_bit(const track &k) { return WAKE << (&k - ext.t); }

// A stop or end for the track: its task leaves the period's wait now rather than at the period's end.
void wake(track &k)
{
    if (ext.flag > 0) set_flg(ext.flag, wake_bit(k));
}

// Waits until a period has passed since the last tick, or until the track is stopped; the
// fractional period rounds each interval and carries the remainder. A stop leaves the tick where
// it was (the track starts afresh).
void wait_period(track &k)
{
    UW p = k.period;
    if (k.frac_period > 0) {
        const double want = k.frac_period + k.frac_carry;
        p = UW(want + 0.5);
        k.frac_carry = want - p;
    }
    for (;;) {
        const UW waited = now_ms() - k.last_tick;
        if (k.state >= ST_STOPPING) {
            k.elapsed = now_ms() - k.start;
            return;
        }
        if (waited >= p) break;
        FLGPTN got = 0;
        if (twai_flg(ext.flag, wake_bit(k), TWF_ORW, &got, TMO(p - waited)) == E_OK) clr_flg(ext.flag, ~wake_bit(k));
    }
    k.last_tick += p;
    k.elapsed = now_ms() - k.start;
}

// One frame of the decode direction, if one is due.
void decode_step(track &k)
{
    const UW clock = decode_clock();
    const bool forward = k.direction == EXT_DIR_FORWARD;
    for (;;) {
        const int slot = iavobj_get_desc_buffer_rp(k.iav);
        if (slot == -1) return;
        const UB *d = at(UW(slot));
        const UW pts = dsp_rd32(d + BI_PTS), start = dsp_rd32(d + BI_START_ADDR) | DSP_ARM_ALIAS;
        const UW size = bi_pic_size(dsp_rd32(d + BI_TYPE_SIZE));
        if (size == EXT_SIZE_END) return;
        const UW rp = iav_ring_next(iavobj_get_bitsbuffer_rp(k.iav), k.bits_base, k.bits_limit);
        if (start != rp) log_printf("EXT info parsing error. data length mis-match");
        const UW rounded = (size + 31u) & ~31u;
        const bool stale = forward ? pts <= clock : pts >= clock;
        auto drop = [&] {
            if (rounded) iavobj_update_bits_buffer_rp(k.iav, rounded);
            iavobj_update_desc_buffer_rp(k.iav);
        };
        if (stale) {
            drop();
            continue;
        }
        if (size > k.buf_size) {
            // Not deliverable: said once, then dropped, so that the track goes on.
            log_printf("ext frame size %u exceeds buffer size %u!!!", unsigned(size), unsigned(k.buf_size));
            drop();
            return;
        }
        const UW len = k.bits_limit - k.bits_base + 1;
        for (UW i = 0; i < size; i++) k.buf[i] = *at(k.bits_base + (start - k.bits_base + i) % len);
        drop();
        k.last_size = size;
        if (k.dec) k.dec(size, k.buf);
        return;
    }
}

void timer_task(VP_INT arg)
{
    track &k = ext.t[static_cast<UW>(arg)];
    chg_pri(TSK_SELF, EXT_PRI_PACED);
    slp_tsk();
    for (;;) {
        wait_period(k);
        if (k.state >= ST_STOPPING && !k.enable) {
            suspend_self(k);
            continue;
        }
        if (!k.enable) {
            if (k.state != ST_STOPPED) decode_step(k);
            continue;
        }
        if (k.state == ST_RUNNING) {
            UW size = 0;
            UB *data = nullptr;
            if (k.enc1) k.enc1(&size, &data);
            // A full ring: the step repeats, until the frame goes in or the track is stopped.
            while (data && write_frame(k, data, size, k.elapsed * 90u) != 0 && k.state == ST_RUNNING) dly_tsk(2);
        }
        if (k.state >= ST_STOPPING) {
            write_frame(k, nullptr, 0, 0, true);
            suspend_self(k);
        }
    }
}

void video_task(VP_INT arg)
{
    track &k = ext.t[static_cast<UW>(arg)];
    chg_pri(TSK_SELF, EXT_PRI_PACED);
    slp_tsk();
    for (;;) {
        iav_wait_vcap(1, 1000);
        if (k.enable && k.state == ST_RUNNING) {
            const UW count = get_total_encode_h264_cnt();
            if (count < k.enc_count) k.time_base_set = false;   // the encoder restarted
            k.enc_count = count;
            if (!count) continue;
            const UW raw = get_encode_pts_val();
            if (raw < k.pts_last && k.pts_last - raw > 0x80000000u) k.pts_hi += 1ull << 32;
            k.pts_last = raw;
            const uint64_t pts = k.pts_hi | raw;
            const UW num = k.rate[0] ? k.rate[0] : 30, den = k.rate[1] ? k.rate[1] : 1;
            // The encoder's stamps count audio-clock ticks: the interval is in them too.
            const int hz = hal_get_audio_clock_freq();
            const uint64_t interval = hz > 0 ? uint64_t(UW(hz)) * den / num / 2 : 0;
            UW due = 1;
            if (k.time_base_set && interval && pts > k.last_written)
                while (pts - k.last_written > interval * (due + 1) - interval / 2) due++;
            k.time_base_set = true;
            k.last_written = pts;
            k.rec = ext_frame_rec{count | FRAME_WORD_BITS, nullptr, 0};
            if (k.enc23) k.enc23(&k.rec);
            for (UW i = 0; i < due && k.rec.data; i++) write_frame(k, k.rec.data, k.rec.size, raw);
        }
        if (k.state >= ST_STOPPING) {
            if (k.state == ST_END) write_frame(k, nullptr, 0, 0, true);
            suspend_self(k);
        }
    }
}

// ---- the audio input's effect of slot 6: the audio-paced track's pace ----
constexpr UW EXT_AUDIO_SLOT = 6;
struct audio_pace_cfg {
    UW track;
    UW quarter_ms;      // the longest the effect holds the audio path for the task
    UW frames;          // audio frames seen: the frame word handed to the track
};
audio_pace_cfg pace_cfg, pace_staging_cfg;
audio_effect pace_fx, pace_staging;

int audio_pace(audio_effect *e)
{
    audio_pace_cfg *c = static_cast<audio_pace_cfg *>(e->cfg);
    ext_audio_frame(c->track, ++c->frames);
    return 0;
}

// Installs the effect for track i (a quarter of its interval as its hold), updates its
// configuration and enables it in the audio input's chain.
void install_pace(UW i, UW interval_ms)
{
    au_task *t = ain_task_inst();
    audio_chain *c = ain_chain();
    if (!t || !c) {
        log_printf("EXT track %u: no audio input for its pace", unsigned(i));
        return;
    }
    if (c->slots[EXT_AUDIO_SLOT] != &pace_fx) {
        pace_fx = audio_effect{};
        pace_fx.process = audio_pace;
        pace_fx.cfg = &pace_cfg;
        pace_fx.cfg_size = sizeof pace_cfg;
        pace_fx.same_buffer = pace_fx.same_channels = pace_fx.same_samples = 1;
        chain_set_slot(t, c, EXT_AUDIO_SLOT, &pace_fx);
    }
    pace_staging = pace_fx;
    pace_staging_cfg = audio_pace_cfg{i, interval_ms / 4, pace_cfg.frames};
    pace_staging.cfg = &pace_staging_cfg;
    chain_set_staging(t, c, EXT_AUDIO_SLOT, &pace_staging);
    if (chain_update_slot(t, EXT_AUDIO_SLOT, &pace_staging) != 0 || chain_enable_slot(t, EXT_AUDIO_SLOT) != 0)
        log_printf("EXT track %u: the audio input does not take its pace effect", unsigned(i));
}

// The track stopped: the effect goes off, so that the audio path is not held for it.
void remove_pace(UW i)
{
    au_task *t = ain_task_inst();
    audio_chain *c = ain_chain();
    if (t && c && c->slots[EXT_AUDIO_SLOT] == &pace_fx && pace_cfg.track == i) chain_disable_slot(t, EXT_AUDIO_SLOT);
}

double interval_of(const track &k) { return k.rate[1] ? double(k.rate[0]) * 1000.0 / double(k.rate[1]) : 0; }

void audio_task(VP_INT arg)
{
    const UW i = static_cast<UW>(arg);
    track &k = ext.t[i];
    chg_pri(TSK_SELF, EXT_PRI_AUDIO);
    slp_tsk();
    install_pace(i, UW(interval_of(k)));
    for (;;) {
        FLGPTN got = 0;
        if (twai_flg(ext.flag, SIGNAL << (2 * i), TWF_ORW, &got, 1000) != E_OK) continue;
        clr_flg(ext.flag, ~(SIGNAL << (2 * i)));
        if (k.enable && (k.state == ST_RUNNING || k.state == ST_STOPPING)) {
            const UW iv = UW(interval_of(k));
            const UW t0 = now_ms();
            k.rec = ext_frame_rec{k.frame_word, nullptr, 0};
            if (k.enc23) k.enc23(&k.rec);
            const UW took = now_ms() - t0;
            const UW repeats = iv && took > iv ? (took - iv) / iv : 0;
            for (UW r = 0; r <= repeats && k.rec.data; r++) {
                if (k.staged + k.rec.size > EXT_STAGE_MAX) {
                    // A bounded stage: what does not fit is dropped, never wrapped into the count.
                    log_printf("EXT track %u: %u bytes do not fit the stage, dropped", unsigned(i), unsigned(k.rec.size));
                    break;
                }
                memcpy(k.stage + k.staged, k.rec.data, k.rec.size);
                k.staged += k.rec.size;
            }
            // The stage goes out one byte a frame, stamp 0, consecutive numbers.
            UW sent = 0;
            while (sent < k.staged && write_frame(k, k.stage + sent, 1, 0) == 0) sent++;
            memmove(k.stage, k.stage + sent, k.staged - sent);
            k.staged -= sent;
        }
        if (k.state >= ST_STOPPING) {
            if (k.state == ST_END) write_frame(k, nullptr, 0, 0, true);
            k.state = ST_STOPPED;
            remove_pace(i);
            set_flg(ext.flag, ACK << (2 * i));
            slp_tsk();
            install_pace(i, UW(interval_of(k)));
            continue;
        }
        set_flg(ext.flag, ACK << (2 * i));
    }
}

int alloc_buffer(track &k, UW size)
{
    void *b = nullptr, *raw = nullptr;
    if (get_mpl_align_buf_heap(&b, &raw, size ? size : 32, 32, 1) != 0 || !b) return -1;
    if (k.buf_raw) rel_mpl_align_buf_heap(k.buf_raw, 1);
    k.buf = static_cast<UB *>(b);
    k.buf_raw = raw;
    k.buf_size = size;
    return 0;
}

int create(UW type)
{
    UW i = 0;
    {
        guard g;
        while (i < EXT_TRACKS && ext.t[i].created) i++;
    }
    if (i == EXT_TRACKS) {
        log_printf("ext_task_create(): create task fail due to max task number.");
        return -1;
    }
    track &k = ext.t[i];
    FP entry = nullptr;
    switch (type) {
    case EXT_TYPE_TIMER: entry = reinterpret_cast<FP>(timer_task); break;
    case EXT_TYPE_VIDEO: entry = reinterpret_cast<FP>(video_task); break;
    case EXT_TYPE_AUDIO: {
        if (get_mpl_align_buf_heap(&k.block3, &k.block3_raw, 12, 4, 0) != 0) {
            log_printf("ext_task_create: allocate fail");
            return -1;
        }
        entry = reinterpret_cast<FP>(audio_task);
        break;
    }
    default: log_printf("ext_task_create: unknow type %d", int(type)); return -1;
    }
    const T_CTSK ct = {TA_HLNG | TA_ACT, static_cast<VP_INT>(i), entry, EXT_PRI_CREATED, sizeof k.stack, k.stack};
    const ER_ID id = acre_tsk(&ct);
    if (id <= 0) {
        log_printf("ext_task_create: can't get task id");
        if (k.block3_raw) rel_mpl_align_buf_heap(k.block3_raw, 0);
        k.block3 = k.block3_raw = nullptr;
        return -1;
    }
    // The task sleeps at once, until a start wakes it.
    task_name_set(id, "EXT encode/decode tsk");
    k.task = id;
    k.period = EXT_PERIOD_DEFAULT;
    k.enc1 = dummy_source;
    k.dec = nullptr;
    k.direction = EXT_DIR_FORWARD;
    k.type = UB(type);
    k.state = ST_STOPPED;
    if (alloc_buffer(k, k.buf_size ? k.buf_size : EXT_BUF_DEFAULT) != 0) {
        log_printf("ext_task_create: allocate fail");
        del_tsk(id);
        return -1;
    }
    k.created = 1;
    return int(i);
}

int remove(track &k)
{
    if (!k.created) return -1;
    ter_tsk(k.task);
    del_tsk(k.task);
    if (k.buf_raw) rel_mpl_align_buf_heap(k.buf_raw, 1);
    if (k.block3_raw) rel_mpl_align_buf_heap(k.block3_raw, 0);
    const UW keep = k.buf_size;
    memset(static_cast<void *>(&k), 0, sizeof k);
    k.buf_size = keep;
    return 0;
}

}  // namespace

extern "C" int ext_init(void)
{
    if (ext.initialised) {
        log_printf("EXT ext_init: Already initialized");
        return -1;
    }
    memset(static_cast<void *>(&ext), 0, sizeof ext);
    const T_CMTX cm = {TA_TFIFO, 0};
    const ER_ID m = acre_mtx(&cm);
    if (m <= 0) {
        log_printf("GSP ext_init: cannot create mutex");
        return -1;
    }
    ext.mutex = m;
    for (track &k : ext.t) k.buf_size = EXT_BUF_DEFAULT;
    const T_CFLG cf = {TA_TFIFO | TA_WMUL, 0};
    const ER_ID f = acre_flg(&cf);
    if (f <= 0) {
        log_printf("GSP ext_init: cannot create event flag");
        del_mtx(m);
        return -1;
    }
    ext.flag = f;
    ext.initialised = 1;
    return 0;
}

extern "C" void ext_reset(void)
{
    if (ext.initialised)
        for (track &k : ext.t) remove(k);
    if (ext.mutex > 0) del_mtx(ext.mutex);
    if (ext.flag > 0) del_flg(ext.flag);
    memset(static_cast<void *>(&ext), 0, sizeof ext);
}

extern "C" int ext_audio_frame(UW i, UW info_word)
{
    if (i >= EXT_TRACKS || !ext.t[i].created || ext.t[i].type != EXT_TYPE_AUDIO) return -1;
    track &k = ext.t[i];
    // A stopped track's task does not answer: the audio frame is not held for it.
    if (k.state == ST_STOPPED) return 0;
    k.frame_word = info_word;
    set_flg(ext.flag, SIGNAL << (2 * i));
    const UW quarter = k.rate[1] ? UW(double(k.rate[0]) * 1000.0 / double(k.rate[1]) / 4) : 0;
    FLGPTN got = 0;
    if (twai_flg(ext.flag, ACK << (2 * i), TWF_ORW, &got, TMO(quarter ? quarter : 1)) == E_OK)
        clr_flg(ext.flag, ~(ACK << (2 * i)));
    return 0;
}

extern "C" int ext_cmd(UW cmd, UW arg, UW i)
{
    if (cmd < MW_EXT_SET_PERIOD || cmd > MW_EXT_SET_FRAC_PERIOD || cmd == 0xc6001017u) return -1;
    if (cmd == MW_EXT_CREATE) return create(arg);
    if (i >= EXT_TRACKS) return -1;
    track &k = ext.t[i];
    UW *a = reinterpret_cast<UW *>(static_cast<uintptr_t>(arg));
    switch (cmd) {
    case MW_EXT_SET_PERIOD: k.period = arg < EXT_PERIOD_MIN ? EXT_PERIOD_MIN : arg; return 0;
    case MW_EXT_LEAVE_ENCODE: k.enable = 0, k.period = EXT_PERIOD_DECODE; return 0;
    case MW_EXT_ENTER_ENCODE: k.enable = 1; return 0;
    case MW_EXT_STATE_STOP: k.state = ST_STOPPED; return 0;
    case MW_EXT_START:
        if (!k.created) return -1;
        if (k.state == ST_STOPPED) k.elapsed = 0, k.last_size = 0, k.frame_no = 1;
        if (k.delay_ms) dly_tsk(k.delay_ms);
        k.start = k.last_tick = now_ms();
        if (ext.flag > 0) clr_flg(ext.flag, ~wake_bit(k));
        k.state = ST_RUNNING;
        wup_tsk(k.task);
        return 0;
    case MW_EXT_STOP:
        k.state = ST_STOPPING;
        if (k.created) wake(k);
        return 0;
    case MW_EXT_END: {
        const bool was_stopping = k.state == ST_STOPPING;
        k.state = ST_END;
        if (k.enable && was_stopping && k.created) wup_tsk(k.task);
        if (k.created) wake(k);
        return 0;
    }
    case MW_EXT_SET_IAV: {
        UW info[6];
        if (iavobj_set_ext_use_mode(arg) != 0 || iavobj_bits_buf_info(arg, info) != 0) return -1;
        k.iav = arg, k.bits_base = info[1], k.bits_limit = info[2];
        return 0;
    }
    case MW_EXT_SET_EXT_ENC_CALLBACK:
        if (k.type == EXT_TYPE_TIMER) k.enc1 = reinterpret_cast<ext_enc_cb>(arg);
        else if (k.type == EXT_TYPE_VIDEO || k.type == EXT_TYPE_AUDIO) k.enc23 = reinterpret_cast<ext_frame_cb>(arg);
        else log_printf("MW_EXT_SET_EXT_ENC_CALLBACK: unknow type %d", int(k.type));
        return 0;
    case MW_EXT_GET_LAST:
        if (!a) return -1;
        a[0] = k.last_size, a[1] = static_cast<UW>(reinterpret_cast<uintptr_t>(k.buf));
        return 0;
    case MW_EXT_SET_DEC_CALLBACK: k.dec = reinterpret_cast<ext_dec_cb>(arg); return 0;
    case MW_EXT_DELETE: return remove(k);
    case MW_EXT_SET_DECODE_DIRECTION:
        if (k.enable) {
            log_printf("MW_EXT_SET_DECODE_DIRECTION: Why set up direction in encode mode?");
            return -1;
        }
        k.direction = arg;
        return 0;
    case MW_EXT_SET_BUF_SIZE:
        if (k.created && arg != k.buf_size) return alloc_buffer(k, arg);
        k.buf_size = arg;
        return 0;
    case MW_EXT_GET_BUF_SIZE:
        if (!a) return -1;
        *a = k.buf_size;
        return 0;
    case MW_EXT_SET_RATE:
        if (!a) return -1;
        k.rate[0] = a[0], k.rate[1] = a[1];
        if (k.type != EXT_TYPE_AUDIO) k.rate[2] = a[2];
        return 0;
    case MW_EXT_SET_DELAY: k.delay_ms = arg; return 0;
    case MW_EXT_SET_FRAC_PERIOD:
        if (!a || !a[1]) return -1;
        k.frac_period = double(a[0]) * 1000.0 / double(a[1]);
        k.frac_carry = 0;
        k.period = 0;
        return 0;
    default: return 0;
    }
}

// For the tests: the decoder's clock the decode direction follows.
void ext_set_decode_clock(UW (*clock)(void)) { decode_clock = clock ? clock : [] { return UW(get_decode_latest_pts()); }; }

namespace {
int reg_init() { return 0; }
int reg_zero() { return 0; }
int reg_three(UW, UW, UW) { return 0; }
int reg_status(UW) { return 0; }
constexpr mw_component_ops ext_ops = {
    .init = reg_init, .lock = reg_zero, .unlock = reg_zero, .set = reg_three, .get = reg_three, .command = ext_cmd,
    .status = reg_status,
};
}  // namespace

extern "C" int ext_register(void)
{
    int idx = -1;
    return mw_role_register(MW_ROLE_EXT, &ext_ops, &idx);
}
