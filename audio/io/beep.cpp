// Beeps and the power-on beep lock (see audio/beep.h).
#include "audio/beep.h"

#include <string.h>

#include <core/os.h>
#include <arch/cache.h>
#include <core/print.h>
#include <peripheral/dma.h>
#include <zq4/byteorder.h>
#include <zq4/regs/dai.h>

#include "audio/adec.h"
#include "audio/aout.h"
#include "audio/aucodec.h"
#include "audio/au_api.h"
#include "audio/au_hw.h"
#include "audio/au_init.h"
#include "audio/aujob.h"

namespace {

constexpr UW kChunk = 4096;   // bytes the beep FIFO hands the decoder at a time
// Each try is followed by dly_tsk(2), so a full wait_job lasts about 200 x 2 = 400 ms.
constexpr UW kPollTries = 200;

// One clip of one rate group. `rec` is the caller's pattern; type and size are what the ROM lookup
// gave, so a clip that was not found has BEEP_TYPE_MISSING and size 0 whatever its pattern says.
struct beep_entry {
    audio_beep_pattern rec;
    UW type, size;
    UB repeat_ok, loaded;
};

// State shared by the calling tasks and the decoder, which pulls the clip through fifo_get and
// fifo_release. The tables and the volume belong to the application and outlive
// audio_beep_job_reset; the mutex, job, buffer and FIFO position belong to the job and do not. A
// `number` of 0 means that no table is set.
struct beep_state {
    beep_entry *tables[BEEP_GROUPS];
    UW number;
    ID mutex;
    audio_job_handle job;
    bool job_made;
    UB *buf;
    audio_job_info info;
    au_pcm_param pcm;
    // The FIFO: the loaded clip, the position, the repeats left.
    UW clip_size, pos, repeats_left;
    // A volume set before the job exists, given to it when it is made.
    UW volume;
    bool volume_set;
} bs;

// 0 until aujob_pbeep_init has created the flag; the lock functions then do nothing and the check
// reports unlocked.
ID pbeep_flag;

// Indexed by the result of group_of, and in the same order as bs.tables.
const UW group_rates[BEEP_GROUPS] = {48000, 44100, 32000};

// Maps an output rate to its clip table: 22050 gives group 1, whose clips are set up at 44100. A
// rate not listed, 48000 and its fractions included, falls to group 0.
UW group_of(UW rate)
{
    switch (rate) {
    case 44100: case 22050: case 11025: return 1;
    case 32000: case 16000: case 8000: return 2;
    default: return 0;
    }
}

// The beep FIFO: the clip in pieces of kChunk bytes, from the start again while repeats remain;
// the last piece of the last repeat carries the end flag.
int fifo_get(UW, au_iav_frame *out)
{
    // Nothing to give before the first clip is loaded, or once the last repeat has been released
    // to its end.
    if (bs.clip_size == 0 || (bs.pos >= bs.clip_size && bs.repeats_left <= 1)) return -1;
    // The rewind waits for the next get after the end. A 10000-byte clip with 2 repeats goes out
    // as 4096, 4096 and 1808 bytes, then pos returns to 0, repeats_left drops to 1, and the sixth
    // piece has 8192 + 1808 >= 10000 and carries the end flag.
    if (bs.pos >= bs.clip_size) {
        bs.pos = 0;
        bs.repeats_left--;
    }
    const UW n = bs.clip_size - bs.pos < kChunk ? bs.clip_size - bs.pos : kChunk;
    out->data = bs.buf + bs.pos;
    out->size = n;
    out->pts = 0;
    out->end = bs.pos + n >= bs.clip_size && bs.repeats_left <= 1 ? 1 : 0;
    return 0;
}
// fifo_get leaves pos alone, so the same piece is returned until it is released here. The size is
// worked out again from the unchanged pos and matches what was handed out; at the end of the clip
// it is 0 and pos stays put.
int fifo_release(UW)
{
    const UW n = bs.clip_size - bs.pos < kChunk ? bs.clip_size - bs.pos : kChunk;
    bs.pos += n;
    return 0;
}
const adec_fifo_ops beep_fifo = {.get = fifo_get, .release = fifo_release};

void free_tables()
{
    for (beep_entry *&t : bs.tables) {
        if (t) audio_free(audio_heaps.cached_heap_id, t);
        t = nullptr;
    }
    bs.number = 0;
}

// The beep job with its own decoder, made once.
int make_job()
{
    if (bs.job_made) return 0;
    // Kept when a later step fails, so a retry uses the same mutex instead of creating another.
    if (bs.mutex <= 0) bs.mutex = audio_cre_mtx();
    const adec_create_rec rec = {16384, 32, 1};
    setup_audio_control_info(&rec);
    bs.job = audio_job_handle{};
    bs.job.type = AUJOB_DECODE;
    if (audio_job_create(&bs.job) < 0) {
        log_printf("AUJOB: Can't create audio beep task");
        return -1;
    }
    bs.buf = static_cast<UB *>(audio_heap_take(audio_heaps.cached_heap_id, BEEP_BUF_BYTES));
    if (!bs.buf) {
        log_printf("Alloc Beep Buf error!");
        // The job is deleted again so that the next beep can start over from audio_job_create.
        audio_job_delete(&bs.job);
        return -1;
    }
    au_task *t = static_cast<au_task *>(audio_get_tsk_hdlr_adr(&bs.job));
    task_name_set(t->tsk_id, "audio_beep_task");
    chg_pri(t->tsk_id, 34);
    adec_register_fifo(ADEC_FIFO_BEEP, &beep_fifo);
    // Set only after the job, buffer and FIFO all exist, since the other functions take it as
    // leave to use bs.job and bs.mutex.
    bs.job_made = true;
    if (bs.volume_set) adec_set_volume(t, bs.volume);
    return 0;
}

// Polls until `chk` returns 0, sleeping between tries, so it must run in a task. Returns false on
// timeout.
bool wait_job(int (*chk)(audio_job_handle *))
{
    for (UW i = 0; i < kPollTries; i++) {
        if (chk(&bs.job) == 0) return true;
        dly_tsk(2);
    }
    // One more look, for a state reached during the last delay.
    return chk(&bs.job) == 0;
}

// Under the beep mutex: the clip set up, loaded and started.
int play_locked(UW number, UW repeat)
{
    // A clip that played to its end left the job READY.
    if (audio_job_get_status(&bs.job) == int(AUJOB_READY)) audio_job_close(&bs.job);
    // The decoder may still be reading bs.buf, so nothing below may touch the buffer or the FIFO
    // position until the job is idle.
    if (!wait_job(audio_job_status_chk_idle)) {
        log_printf("Waiting %dms timeout! The previous beep sound is still running!", int(kPollTries * 2));
        return -1;
    }
    // The output's own rate decides the group; while it is 0 the DAI's configured rate stands in.
    const UW rate = aout_ctx.sample_rate ? aout_ctx.sample_rate : dai_cfg.sample_rate;
    const UW g = group_of(rate);
    const beep_entry &e = bs.tables[g][number];
    // The upper limit matters because the whole clip is read into bs.buf, which holds
    // BEEP_BUF_BYTES.
    if (e.type == BEEP_TYPE_MISSING || e.size == 0 || e.size > BEEP_BUF_BYTES) {
        log_printf("Beep Type = %d : ROM FS Read to Cache Fail", int(number));
        return -1;
    }
    if (repeat > 1 && !e.repeat_ok) {
        log_printf("Beep Type = %d : This file is not adaptive to do repeat process. ", int(number));
        return -1;
    }
    if (audio_rom_read(e.rec.name, bs.buf, e.size) != int(e.size)) {
        log_printf("Beep Type = %d : ROM FS Read to Cache Fail", int(number));
        return -1;
    }
    // The FIFO must be complete before the job starts, as the decoder then pulls from it. A repeat
    // of 0 plays once, like 1.
    bs.clip_size = e.size;
    bs.pos = 0;
    bs.repeats_left = repeat ? repeat : 1;
    const UB mode = e.type == BEEP_TYPE_STEREO ? 2 : 1;
    bs.pcm = au_pcm_param{16, 0, 0, 1024};
    // The info block and the PCM parameters live in the static state, so the pointers handed to
    // the job stay valid after this function returns.
    audio_job_info &i = bs.info;
    i = audio_job_info{};
    i.lead[0] = ADEC_FIFO_BEEP;
    // Source and destination rates are equal, so the job is asked for no rate conversion; a mono
    // clip still goes out as 2 channels.
    i.src_sample_freq = i.dst_sample_freq = group_rates[g];
    i.src_ch_mode = mode;
    i.dst_ch_mode = 2;
    i.out_addr = aout_unit_address();
    i.codec_type = AU_CODEC_PCM;
    i.codec_param_size = sizeof bs.pcm;
    i.codec_param = &bs.pcm;
    bs.job.data = &i;
    if (audio_job_setup_info(&bs.job) != 0 || !wait_job(audio_job_status_chk_ready)) {
        log_printf("Error! Audio beep isn't on the ready state!");
        return -1;
    }
    // Static for the same reason as bs.info: bs.job.data still points at it after the return.
    static UB start[6];
    bs.job.data = start;
    if (audio_job_start(&bs.job) != 0 || !wait_job(audio_job_status_chk_started)) {
        log_printf("Error! Audio beep isn't on the started state!");
        return -1;
    }
    return 0;
}

}  // namespace

// `patterns` is one flat array of BEEP_GROUPS x number entries, group after group: with number =
// 3, clip 2 of group 1 is entry 1 x 3 + 2 = 5. The new tables are built completely before the old
// ones are freed, so a failed call leaves the earlier set in use.
extern "C" int audio_set_beep_pattern_src(UW number, const audio_beep_pattern *patterns)
{
    if (number == 0 || number > BEEP_MAX_NUMBERS || !patterns) {
        log_printf("Setup audio beep number [%d]", int(number));
        return -1;
    }
    // Starts as all null so that the cleanup below can tell which groups were allocated.
    beep_entry *t[BEEP_GROUPS] = {};
    for (UW g = 0; g < BEEP_GROUPS; g++) {
        t[g] = static_cast<beep_entry *>(audio_heap_take(audio_heaps.cached_heap_id, number * sizeof(beep_entry)));
        if (!t[g]) {
            for (beep_entry *x : t)
                if (x) audio_free(audio_heaps.cached_heap_id, x);
            return -1;
        }
        for (UW k = 0; k < number; k++) {
            beep_entry &e = t[g][k];
            e.rec = patterns[g * number + k];
            // Terminates a name that fills its field, as it is used as a C string from here on.
            e.rec.name[sizeof e.rec.name - 1] = 0;
            const int size = audio_rom_size(e.rec.name);
            // A clip missing from the ROM does not fail the call: it is marked here and refused
            // when it is played.
            e.type = size < 0 ? BEEP_TYPE_MISSING : e.rec.type;
            e.size = size < 0 ? 0 : UW(size);
            e.repeat_ok = size < 0 ? 1 : e.rec.repeat_ok;
            e.loaded = 0;
        }
    }
    free_tables();
    memcpy(bs.tables, t, sizeof t);
    // Follows free_tables, which sets the count to 0.
    bs.number = number;
    return 0;
}

// `group` counts as in group_rates, and either output pointer may be null. A missing clip still
// returns 0, with type BEEP_TYPE_MISSING and size 0. With no table set, bs.number is 0 and every
// number is refused.
extern "C" int audio_get_beep_info(UW number, UW group, UW *type, UW *size)
{
    if (number >= bs.number || group >= BEEP_GROUPS || !bs.tables[group]) return -1;
    if (type) *type = bs.tables[group][number].type;
    if (size) *size = bs.tables[group][number].size;
    return 0;
}

// Returns once the clip has started, not when it has ended; audio_play_beep_done tells when it is
// over. `repeat` is the total number of plays.
extern "C" int audio_play_beep(UW number, UW repeat)
{
    if (bs.number == 0) {
        log_printf("Error! beep pattern is not ready!");
        return -1;
    }
    if (audio_bsp_cfg.channels != 2) {
        log_printf("Error! beep only support 2 channels mode!");
        return -1;
    }
    // A timeout of 0 polls, so a beep during the power beep is refused at once instead of waiting.
    if (pbeep_flag > 0 && aujob_chk_pbeep_lock(0) != 0) {
        log_printf("Error! Audio is still at power beep state!");
        return -1;
    }
    if (aini_chksta_infra_init_done(1) != 0) {
        log_printf("Error !! beep is not init yet!");
        return -1;
    }
    if (number >= bs.number) {
        log_printf("Error! Wrong beep type!");
        return -1;
    }
    // Must come before the lock, as the first call creates the mutex.
    if (make_job() != 0) return -1;
    if (audio_tloc_mtx(bs.mutex, 1000) != 0) {
        log_printf("audio_tloc_mtx wait %dms timeout!", 1000);
        return -1;
    }
    const int r = play_locked(number, repeat);
    audio_unl_mtx(bs.mutex);
    return r;
}

// Stops a running beep and brings the job back to idle; with no job made there is nothing to stop.
// It waits for the mutex without a time limit, unlike audio_play_beep.
extern "C" int audio_stop_beep_app(void)
{
    if (!bs.job_made) return 0;
    audio_loc_mtx(bs.mutex);
    if (audio_job_status_chk_idle(&bs.job) != 0) {
        audio_job_stop(&bs.job);
        // The job is given about 400 ms to go from stopping to READY before it is closed.
        for (UW i = 0; i < kPollTries && audio_job_get_status(&bs.job) != int(AUJOB_READY); i++) dly_tsk(2);
        audio_job_close(&bs.job);
    }
    int r = 0;
    if (!wait_job(audio_job_status_chk_idle)) {
        log_printf("Audio beep doesn't return idle state! beep state = %d", audio_job_get_status(&bs.job));
        r = -1;
    }
    audio_unl_mtx(bs.mutex);
    return r;
}

// Returns 0 when the job is idle or was never made. -1 means either that the clip is still playing
// or that the mutex was not free within the timeout.
extern "C" int audio_play_beep_done(void)
{
    if (!bs.job_made) return 0;
    if (audio_tloc_mtx(bs.mutex, 1000) != 0) {
        log_printf("audio_tloc_mtx wait %dms timeout!", 1000);
        return -1;
    }
    // A clip played to its end leaves the job READY: closed here, it is idle for the next one.
    if (audio_job_get_status(&bs.job) == int(AUJOB_READY)) {
        audio_job_close(&bs.job);
        // The result is not needed here: the status is read again just below.
        wait_job(audio_job_status_chk_idle);
    }
    const int r = audio_job_status_chk_idle(&bs.job) == 0 ? 0 : -1;
    audio_unl_mtx(bs.mutex);
    return r;
}

// A fresh start of the audio layer: the heaps are new, so the tables of an earlier start are forgotten.
extern "C" void audio_beep_reset(void) { bs = beep_state{}; }

// The infrastructure's start clears the beep job's state only: the application sets its beep
// table and volume when it starts, which may come before the audio infrastructure is up.
extern "C" void audio_beep_job_reset(void)
{
    // What is not copied stays zero, so job_made is false and the next beep makes its mutex, job
    // and buffer anew. The tables are carried over as pointers and are not freed.
    beep_state keep{};
    memcpy(keep.tables, bs.tables, sizeof keep.tables);
    keep.number = bs.number;
    keep.volume = bs.volume;
    keep.volume_set = bs.volume_set;
    bs = keep;
}

namespace {
// Declared ahead because `pb` is defined further down.
void pbeep_reset();
}

// Creates the lock as an event flag whose bit 0 means unlocked; it starts set, so ordinary beeps
// are allowed until a power beep locks it. TA_WMUL lets several tasks wait at once.
extern "C" int aujob_pbeep_init(void)
{
    pbeep_reset();
    T_CFLG f{};
    f.flgatr = TA_WMUL;
    f.iflgptn = 1;
    const ER_ID id = acre_flg(&f);
    pbeep_flag = id > 0 ? ID(id) : 0;
    return pbeep_flag > 0 ? 0 : -1;
}
extern "C" void aujob_pbeep_lock(void)
{
    // clr_flg keeps the bits that are set in its argument, so the inverted mask clears bit 0
    // alone.
    if (pbeep_flag > 0) clr_flg(pbeep_flag, ~FLGPTN(1));
}
extern "C" void aujob_pbeep_unlock(void)
{
    if (pbeep_flag > 0) set_flg(pbeep_flag, 1);
}
// Returns 0 when unlocked and -1 when still locked after `ms`; 0 polls without waiting. The flag
// has no clear-on-wait attribute, so a successful check leaves the bit set for other callers.
extern "C" int aujob_chk_pbeep_lock(UW ms)
{
    if (pbeep_flag <= 0) return 0;
    FLGPTN p = 0;
    const ER er = ms ? twai_flg(pbeep_flag, 1, TWF_ORW, &p, TMO(ms)) : pol_flg(pbeep_flag, 1, TWF_ORW, &p);
    return er == E_OK ? 0 : -1;
}

extern "C" int set_beep_volume(UW level)
{
    // The beep job is made at the first beep: until then the volume waits for it.
    if (!bs.job_made) {
        bs.volume = level;
        bs.volume_set = true;
        return 0;
    }
    return adec_set_volume(static_cast<au_task *>(audio_get_tsk_hdlr_adr(&bs.job)), level);
}

// ---- the power-on beep ----

namespace {

// A 10000-byte clip takes 3 descriptors, of 4096, 4096 and 1808 bytes.
constexpr UW kPbeepDescBytes = 4096;   // bytes of the clip one DMA descriptor moves

// One power beep at a time: a non-null clip or desc_raw marks it as in progress until
// au_pwr_beep_release. The raw pointers are the ones to free; descs and reports point to aligned
// places inside those blocks.
struct pbeep_state {
    UB *clip;          // the up-sampled interleaved clip (cached heap, cleaned before the DMA)
    UW clip_bytes;
    void *desc_raw, *report_raw;
    dai_dma_desc *descs;
    UW *reports;
    UW ndesc;
    bool handler;
    volatile bool done_sent;
} pb;

// The DMA callback must be removed first, since it reads the reports freed here.
void pbeep_free()
{
    if (pb.clip) audio_free(audio_heaps.cached_heap_id, pb.clip);
    if (pb.desc_raw) audio_free(audio_heaps.noncached_heap_id, pb.desc_raw);
    if (pb.report_raw) audio_free(audio_heaps.noncached_heap_id, pb.report_raw);
    pb.clip = nullptr;
    pb.desc_raw = pb.report_raw = nullptr;
}

// May run more than once per beep. Only the report of the last descriptor, where the chain stops,
// counts as the end, and done_sent keeps the completion from being sent twice.
void pbeep_dma_done(void *)
{
    if (!pb.reports || pb.done_sent) return;
    if (pb.reports[pb.ndesc - 1] & DAI_REPORT_DONE) {
        pb.done_sent = true;
        audio_pwr_beep_done();
    }
}

bool supported_rate(UW r)
{
    switch (r) {
    case 48000: case 44100: case 32000: case 24000: case 22050: case 16000: case 12000: case 11025: case 8000: return true;
    default: return false;
    }
}

// The 8 spare bytes leave room for the shift, which is at most 7: a block at 0x1004 gives 0x1008.
// Free *raw, not the result.
void *aligned8(ID heap, UW size, void **raw)
{
    void *p = audio_heap_take(heap, size + 8);
    *raw = p;
    return p ? reinterpret_cast<void *>((reinterpret_cast<uintptr_t>(p) + 7) & ~uintptr_t(7)) : nullptr;
}

}  // namespace

// Expands a ROM WAV clip to the DAI's rate and slot width and starts a DMA chain on it. Returns 0
// as soon as the transfer is issued; the buffers stay allocated until au_pwr_beep_release.
extern "C" int audio_play_power_onoff_beep(UW type)
{
    au_trace_p(AUDBG_PWR_BEEP, "au_power_onoff_beep_sound", int(type), int(dai_cfg.sample_rate));
    if (type != AUDIO_PWR_BEEP_ON && type != AUDIO_PWR_BEEP_OFF) {
        log_printf("Wrong power beep type!");
        return -1;
    }
    if (pb.clip || pb.desc_raw) {
        log_printf("[PBEEP] a power beep is playing");
        return -1;
    }
    if (audio_bsp_cfg.channels != 2) {
        log_printf("[PBEEP] Only supports 2 channels mode");
        return -1;
    }
    const UW slot = dai_cfg.word_mode ? 32 : 16;
    const char *name = type == AUDIO_PWR_BEEP_ON ? "power_on.wav" : "power_off.wav";
    const int size = audio_rom_size(name);
    // The WAV header first: the clip's format decides the checks.
    UB *file = nullptr;
    if (size < 44) {
        log_printf("[PBEEP] ROM FS Read Fail: %d, %d", int(type), size);
        return -1;
    }
    file = static_cast<UB *>(audio_heap_take(audio_heaps.cached_heap_id, UW(size)));
    if (!file) {
        log_printf("[PBEEP] alloc beep buffer error: %d", size);
        return -1;
    }
    if (audio_rom_read(name, file, UW(size)) != size) {
        log_printf("[PBEEP] ROM FS Read Fail: %d, %d", int(type), size);
        audio_free(audio_heaps.cached_heap_id, file);
        return -1;
    }
    // The chunks: "fmt " then "data".
    UW fmt = 0, ch = 0, rate = 0, bits = 0, data_at = 0, data_len = 0;
    // The walk starts after the 12-byte RIFF header and stops at "data", so the format chunk has
    // to come before it.
    for (UW at = 12; at + 8 <= UW(size);) {
        const UW len = rd_le32(file + at + 4);
        if (!memcmp(file + at, "fmt ", 4) && at + 24 <= UW(size)) {
            fmt = rd_le16(file + at + 8);
            ch = rd_le16(file + at + 10);
            rate = rd_le32(file + at + 12);
            bits = rd_le16(file + at + 22);
        } else if (!memcmp(file + at, "data", 4)) {
            data_at = at + 8;
            // The length is cut to what the file really holds, in case the header claims more.
            data_len = len < UW(size) - data_at ? len : UW(size) - data_at;
            break;
        }
        // RIFF chunks are padded to an even length: one of 5 bytes advances by 8 + 5 + 1 = 14.
        at += 8 + len + (len & 1);
    }
    // The order of the tests matters: supported_rate refuses a rate of 0 before it is used as a
    // divisor. At 48000 output a 16000 clip passes with ratio 3, while 32000 leaves a remainder
    // and is refused.
    int bad = 0;
    if (ch != 1 && ch != 2) log_printf("[PBEEP] Only supports 1 or 2 channels"), bad = 1;
    else if (slot == 32 && ch != 2) log_printf("[PBEEP] Only supports 2 channels at 32bits"), bad = 1;
    else if (fmt != 1 || bits != 16 || data_at == 0) log_printf("[PBEEP] Not support this type currently"), bad = 1;
    else if (!supported_rate(rate)) log_printf("Not supported power on beep sampling rate!"), bad = 1;
    else if (rate > dai_cfg.sample_rate) log_printf("[PBEEP] Only support up-sampling"), bad = 1;
    else if (dai_cfg.sample_rate % rate) log_printf("[PBBEP] Wrong ratio for this sampling freq: %d, beep: %d", int(dai_cfg.sample_rate), int(rate)), bad = 1;
    else if (slot == 32 && dai_cfg.sample_rate != rate) log_printf("[PBEEP] Only supports 1x upsample at 32bits"), bad = 1;
    if (bad) {
        audio_free(audio_heaps.cached_heap_id, file);
        return -1;
    }
    // An incomplete frame at the end of the data is dropped by the division.
    const UW ratio = dai_cfg.sample_rate / rate, frames = data_len / (2 * ch);
    // 1000 mono frames at 16000, played at 48000 in 16-bit slots, need 1000 x 3 x 2 x 2 = 12000
    // bytes.
    const UW out_bytes = frames * ratio * 2 * (slot / 8);
    pb = pbeep_state{};
    pb.clip = static_cast<UB *>(audio_heap_take(audio_heaps.cached_heap_id, out_bytes ? out_bytes : 8));
    pb.ndesc = (out_bytes + kPbeepDescBytes - 1) / kPbeepDescBytes;
    // An empty clip still gets one descriptor, so ndesc - 1 is a valid index in the callback.
    if (pb.ndesc == 0) pb.ndesc = 1;
    if (!pb.clip) {
        log_printf("[PBEEP] alloc beep buffer error: %d", int(out_bytes));
    } else if (!(pb.descs = static_cast<dai_dma_desc *>(aligned8(audio_heaps.noncached_heap_id, pb.ndesc * sizeof(dai_dma_desc), &pb.desc_raw)))) {
        log_printf("[PBEEP] alloc beep_tx_bufs for DMA transfer error");
    } else if (!(pb.reports = static_cast<UW *>(aligned8(audio_heaps.noncached_heap_id, pb.ndesc * 4, &pb.report_raw)))) {
        log_printf("[PBEEP] alloc beep report buffer for DMA transfer error");
    }
    // The allocations stop at the first failure and the later pointers stay null, so one test
    // covers them all.
    if (!pb.clip || !pb.descs || !pb.reports) {
        audio_free(audio_heaps.cached_heap_id, file);
        pbeep_free();
        return -1;
    }
    // Left and right interleaved at the slot width, each clip sample repeated `ratio` times.
    UB *o = pb.clip;
    for (UW i = 0; i < frames; i++) {
        const UB *in = file + data_at + i * 2 * ch;
        // A mono sample goes to both left and right.
        const uint16_t l = uint16_t(rd_le16(in)), r = uint16_t(ch == 2 ? rd_le16(in + 2) : rd_le16(in));
        for (UW k = 0; k < ratio; k++) {
            const uint16_t lr[2] = {l, r};
            for (uint16_t v : lr) {
                if (slot == 32) {
                    // The 16-bit sample fills the upper half of the slot: 0x1234 becomes
                    // 0x12340000.
                    wr_le32(o, UW(v) << 16);
                    o += 4;
                } else {
                    wr_le16(o, v);
                    o += 2;
                }
            }
        }
    }
    audio_free(audio_heaps.cached_heap_id, file);
    // The samples were written through the cache, so they must reach memory before the DMA reads
    // them. The descriptors and reports are in the noncached heap and need no such step.
    cache_clean_d_range(pb.clip, out_bytes);
    pb.clip_bytes = out_bytes;
    for (UW i = 0; i < pb.ndesc; i++) {
        dai_dma_desc &d = pb.descs[i];
        const UW off = i * kPbeepDescBytes;
        d.src = UW(reinterpret_cast<uintptr_t>(pb.clip + off));
        d.dst = DAI_TX_FIFO_BUS;
        d.next = i + 1 < pb.ndesc ? UW(reinterpret_cast<uintptr_t>(&pb.descs[i + 1])) : 0;
        d.report = UW(reinterpret_cast<uintptr_t>(&pb.reports[i]));
        d.length = out_bytes - off < kPbeepDescBytes ? out_bytes - off : kPbeepDescBytes;
        d.attr = DAI_DESC_ATTR_TX | (i + 1 == pb.ndesc ? DAI_DESC_STOP : 0);
        // Cleared before the start so that a done bit can only come from this transfer.
        pb.reports[i] = 0;
    }
    // Registered before the DMA starts, so that even a very short clip cannot finish unnoticed.
    if (dma_add_callback(DAI_DMA_TX_CH, pbeep_dma_done, nullptr) != 0 || dma_enable_callback(DAI_DMA_TX_CH, pbeep_dma_done) != 0) {
        log_printf("[PBEEP] no DMA completion slot");
        dma_del_callback(DAI_DMA_TX_CH, pbeep_dma_done);
        pbeep_free();
        return -1;
    }
    pb.handler = true;
    // Locked before the transfer is issued, so ordinary beeps are refused from its first sample
    // on; a failed start undoes the lock and the hold below.
    aujob_pbeep_lock();
    aucodec_beep_hold(1);
    if (dma_start_desc(&pb.descs[0], DAI_DMA_TX_CH) != 0) {
        log_printf("Can not issue DMA");
        dma_del_callback(DAI_DMA_TX_CH, pbeep_dma_done);
        pb.handler = false;
        aucodec_beep_hold(0);
        pbeep_free();
        aujob_pbeep_unlock();
        return -1;
    }
    dai_tx_enable();
    au_trace(AUDBG_PWR_BEEP, "audio_play_power_onoff_beep Issue power beep!!");
    return 0;
}

// The callback is taken out before the reports it reads are freed. A second call does nothing, as
// the handler mark and the pointers are already cleared. The lock is not opened here.
extern "C" void au_pwr_beep_release(void)
{
    if (pb.handler) {
        dma_disable_callback(DAI_DMA_TX_CH, pbeep_dma_done);
        dma_del_callback(DAI_DMA_TX_CH, pbeep_dma_done);
        pb.handler = false;
    }
    pbeep_free();
}

namespace {
// Forgets the pointers without freeing them, so it must not be used in place of
// au_pwr_beep_release.
void pbeep_reset() { pb = pbeep_state{}; }
}  // namespace

extern "C" int audio_play_power_onoff_beep_done(UW ms) { return aujob_chk_pbeep_lock(ms); }
