// "t audio": the audio jobs at the console. "play FILE [VOLUME] [sync]" plays a 16-bit PCM WAV
// file (one or two channels at the output's rate) through the IAV audio decode channel as a
// player does: an audio-decode object, the decode set-up, the volume, the start, the frames fed as
// the decoder frees their descriptors, the end, the play time, the close; with "sync" the decoder
// waits for the video's time stamp, which it is given from the DSP's latest decoded picture once
// the job runs (the frames before it dropped). "curve N" shows calibration curve N
// (0 to 3) of the set the audio layer reads from NVD 1 object 14 (the identity without one).
// "jobs" lists the audio jobs; "prof on|off" switches the codec tasks' cycle counting on or off
// (counts start over), "prof" prints each job's counters; "libinfo" prints each codec library's
// revision and source path.
//
// The factory words: "status" (the input and output task states and every job's status), "dbg
// LEVEL" (the audio debug mask), "libinfo TYPE" (one codec library's revision), "beep TYPE STEP"
// (the beep volume and beep TYPE, cut at 500 ms), "profile" (a job task's cycle and performance
// counters), "efxp" (the per-effect cycle profiling of a task's effect chain) and "tasks" (the IAV
// audio channels' tasks).
#include <string.h>

#include <core/byteorder.h>
#include <core/heap_buf.h>
#include <core/os.h>
#include <core/print.h>
#include <core/util.h>
#include <zq4/dsp_bits.h>

#include "audio/ain.h"
#include "audio/aout.h"
#include "audio/au_effect.h"
#include "audio/au_hw.h"
#include "audio/au_init.h"
#include "audio/au_os.h"
#include "audio/aujob.h"
#include "audio/beep.h"
#include "audio/calibre.h"
#include "aucodec/aacenc.h"
#include "aucodec/adpcm.h"
#include "dsp/iav_audio.h"
#include "dsp/iavobj.h"
#include "mw/format.h"
#include "mw/format_api.h"
#include "shell/zelqsh.h"
#include "storage/ff.h"
#include "system/audio_iav.h"

namespace {

constexpr UW kFrameSamples = 1024;
constexpr UW kDescs = 16;
constexpr UW kMaxFile = 8u << 20;
constexpr UB kCodecPcm = 0;

int dec_channel = -1;   // made at the first play, kept (the IAV layer has no channel deletion)

struct wav {
    UW channels = 0, rate = 0, bits = 0;
    const UB *data = nullptr;
    UW bytes = 0;
};

// The "fmt " and "data" chunks of a RIFF WAVE file; false when it has neither.
bool parse(const UB *f, UW size, wav *w)
{
    if (size < 12 || memcmp(f, "RIFF", 4) || memcmp(f + 8, "WAVE", 4)) return false;
    for (UW at = 12; at + 8 <= size;) {
        const UW len = rd_le32(f + at + 4);
        if (!memcmp(f + at, "fmt ", 4) && len >= 16 && at + 24 <= size) {
            if (rd_le16(f + at + 8) != 1) return false;
            w->channels = rd_le16(f + at + 10);
            w->rate = rd_le32(f + at + 12);
            w->bits = rd_le16(f + at + 22);
        } else if (!memcmp(f + at, "data", 4)) {
            w->data = f + at + 8;
            w->bytes = len < size - at - 8 ? len : size - at - 8;
            return w->channels != 0;
        }
        if (len > size - at - 8) return false;
        at += 8 + len + (len & 1);
    }
    return false;
}

// Waits up to ms for the decode channel's test (0 when it holds).
bool wait_for(int (*query)(UW), UW ms)
{
    for (UW t = 0; t < ms; t += 10) {
        if (query(UW(dec_channel)) == 0) return true;
        dly_tsk(10);
    }
    return query(UW(dec_channel)) == 0;
}

int play(zelqsh_env *env, const char *path, int volume, bool sync)
{
    ff_file *f = ff_fopen(path, "r");
    if (!f) {
        zelqsh_printf(env, "t audio: cannot open %s\n", path);
        return -1;
    }
    ff_stat st{};
    heap_buf file;
    const bool read = ff_fstat_by_handle(f, &st) == 0 && st.size > 0 && st.size <= kMaxFile && file.get(UW(st.size)) &&
                      ff_fread(file.p, 1, UW(st.size), f) == UW(st.size);
    ff_fclose(f);
    wav w;
    if (!read || !parse(file.p, UW(st.size), &w) || w.bits != 16 || (w.channels != 1 && w.channels != 2)) {
        zelqsh_printf(env, "t audio: %s is no 16-bit PCM WAV file of one or two channels\n", path);
        return -1;
    }
    if (dec_channel < 0 && (dec_channel = create_audio_decode_channel()) < 0) {
        zelqsh_printf(env, "t audio: no audio decode channel\n");
        return -1;
    }
    const UW frame_bytes = kFrameSamples * 2 * w.channels;
    const int obj = iavobj_create(kDescs * frame_bytes, kDescs * BITS_INFO_SIZE);
    if (obj <= 0) {
        zelqsh_printf(env, "t audio: no IAV object for the sound\n");
        return -1;
    }
    UB rec[IAV_ADEC_REC_SIZE] = {};
    rec[0] = kCodecPcm;
    rec[1] = UB(obj);
    rec[2] = sync ? 1 : 0;
    wr_le32(rec + 12, w.rate);
    wr_le16(rec + 21, 16);
    rec[36] = UB(w.channels);
    wr_le32(rec + 64, UW(dec_channel));
    wr_le32(rec + 68, kFrameSamples);
    const UW ch = UW(dec_channel);
    int rc = -1;
    if (set_audio_decode_info(rec) != 0 || chk_audio_decode_rdy(ch) != 0) {
        zelqsh_printf(env, "t audio: the decode job cannot be set up\n");
    } else {
        if (volume >= 0) set_audio_volume(ch, UW(volume));
        fmt_media_ctx m{};
        m.type = FMT_MEDIA_SOUND;
        const UW frames = (w.bytes + frame_bytes - 1) / frame_bytes;
        // Fed as the decoder frees descriptors; the end follows the last frame.
        UW fed = 0;
        auto feed = [&] {
            while (fed <= frames) {
                const bool end = fed == frames;
                const UW at = fed * frame_bytes;
                const UW n = end ? 0 : (w.bytes - at < frame_bytes ? w.bytes - at : frame_bytes);
                const uint64_t pts = uint64_t(fed) * kFrameSamples * 90000 / w.rate;
                const int r = fmt_demux_feed_audio(&m, UW(obj), end ? FMT_FEED_END : fed, w.data + at, n, pts, nullptr);
                if (r <= 0) return r;
                fed++;
            }
            return 1;
        };
        int r = feed();
        if (r >= 0 && start_audio_decode(ch) == 0 && chk_audio_decode_started(ch) == 0 &&
            (!sync || iav_set_audio_dec_vpts(ch) == 0)) {
            const UW limit = UW(uint64_t(w.bytes / (2 * w.channels)) * 1000 / w.rate) + 3000;
            UW waited = 0;
            while (r >= 0 && fed <= frames && waited < limit) {
                dly_tsk(10);
                waited += 10;
                r = feed();
            }
            // Back to READY once the end has played.
            if (r >= 0 && wait_for(query_audio_decode_rdy, limit)) {
                UW t[2] = {0, 0};
                get_audio_play_time(ch, t);
                zelqsh_printf(env, "t audio: played %s, %u frames in %u ms\n", path, unsigned(frames), unsigned(t[1]));
                rc = 0;
            } else {
                zelqsh_printf(env, "t audio: the sound did not play to its end\n");
                stop_audio_decode(ch);
                wait_for(query_audio_decode_rdy, 2000);
            }
        } else {
            zelqsh_printf(env, "t audio: the decode job did not start\n");
        }
        close_audio_decode(ch);
        chk_audio_decode_idle(ch);
    }
    iavobj_delete(UW(obj));
    return rc;
}

int curve(zelqsh_env *env, const char *arg)
{
    UW n = 0;
    const B *c = str_to_u32(arg, &n) == 0 && n <= 3 ? get_audio_calibre_curve(n) : nullptr;
    if (!c) {
        zelqsh_printf(env, "t audio: no calibration curve %s\n", arg);
        return -1;
    }
    UW zero = 0;
    for (UW i = 0; i < CALIBRE_CURVE_BYTES; i++) zero += c[i] == 0;
    zelqsh_printf(env, "t audio: curve %u: %d %d %d %d ... %d (%u of %u zero)\n", unsigned(n), c[0], c[1], c[2], c[3],
                  c[CALIBRE_CURVE_BYTES - 1], unsigned(zero), unsigned(CALIBRE_CURVE_BYTES));
    return 0;
}

const char *const kJobTypes[] = {"encode", "decode", "preview"};
constexpr UW kProfCycles = 0x10;   // the profiling mode word's cycle-counter bits

// The codec task of an encode or decode job (a preview job's task is the input).
au_task *coded_task(const audio_job *j)
{
    return j && (j->type == AUJOB_ENCODE || j->type == AUJOB_DECODE) ? static_cast<au_task *>(j->task) : nullptr;
}

int jobs(zelqsh_env *env)
{
    UW n = 0;
    for (UW i = 0; i < AUJOB_MAX; i++) {
        const audio_job *j = aujob_entry(i);
        if (!j) continue;
        const au_task *t = coded_task(j);
        zelqsh_printf(env, "t audio: job %u: %s, state %u, codec 0x%02x, %u Hz", unsigned(i), j->type < 3 ? kJobTypes[j->type] : "?",
                      unsigned(j->state), unsigned(j->info.codec_type), unsigned(j->info.src_sample_freq));
        if (t) zelqsh_printf(env, ", task state %u", unsigned(t->state));
        zelqsh_printf(env, "\n");
        n++;
    }
    zelqsh_printf(env, "t audio: %u audio job%s\n", unsigned(n), n == 1 ? "" : "s");
    return 0;
}

int prof(zelqsh_env *env, const char *arg)
{
    const bool on = arg && !strcmp(arg, "on"), off = arg && !strcmp(arg, "off");
    if (arg && !on && !off) {
        zelqsh_printf(env, "Usage: t audio prof [on|off]\n");
        return -1;
    }
    for (UW i = 0; i < AUJOB_MAX; i++) {
        audio_job *j = aujob_entry(i);
        au_task *t = coded_task(j);
        if (!t) continue;
        if (arg) {
            au_prof_set_mode(t, on ? kProfCycles : 0);
            au_prof_reset(t);
            continue;
        }
        zelqsh_printf(env, "t audio: job %u (%s): %u frames profiled\n", unsigned(i), kJobTypes[j->type], unsigned(t->prof_frames));
        au_prof_report(t, j->type, j->frame_samples);
    }
    if (arg) zelqsh_printf(env, "t audio: codec profiling %s\n", on ? "on" : "off");
    return 0;
}

int libinfo(zelqsh_env *env)
{
    struct lib {
        const char *name;
        void (*query)(aucodec_version *);
    };
    const lib libs[] = {{"AAC encoder", aacenc_get_version}, {"ADPCM encoder", adpcmenc_get_version}, {"ADPCM decoder", adpcmdec_get_version}};
    for (const lib &l : libs) {
        aucodec_version v{};
        l.query(&v);
        v.revision[sizeof v.revision - 1] = 0;
        v.path[sizeof v.path - 1] = 0;
        zelqsh_printf(env, "t audio: %s: revision %s, %s\n", l.name, v.revision, v.path);
    }
    return 0;
}

// ---- the factory words ----

// A console number (decimal or 0x hexadecimal); false for a word that does not start with a digit.
bool number(const char *w, UW *out) { return w && w[0] >= '0' && w[0] <= '9' && str_to_u32(w, out) == 0; }

int status()
{
    UW ain = 0, aout = 0;
    ain_get_state(&ain);
    get_aout_task_status(&aout);
    log_printf("<AUD>: AIN_CS=%x; AOUT_CS=%x", unsigned(ain), unsigned(aout));
    return aujob_get_status();
}

int dbg(zelqsh_env *env, int argc, char **argv)
{
    UW level = 0;
    if (argc < 3 || !number(argv[2], &level)) {
        zelqsh_printf(env, "Usage: t audio dbg <level>\n");
        static const char *const bits[] = {"audio API",        "audio main task",  "AIN task",         "AOUT task",
                                           "AENC task",        "ADEC task",        "AIN proc2proc",    "AOUT proc2proc",
                                           "AENC proc2proc",   "ADEC proc2proc",   "MIMO task",        "MIMO proc2proc",
                                           "audio init"};
        for (UW b = 0; b < sizeof bits / sizeof bits[0]; b++) zelqsh_printf(env, "\tbit %u: %s\n", unsigned(b), bits[b]);
        zelqsh_printf(env, "\texample: 0x15 = audio API, AIN task and AENC task\n");
        return -1;
    }
    if (level >= AUDIO_DEBUG_LEVEL_MAX) {
        log_printf("<AUD>: Not support debug level, current level: 0x%x", unsigned(audio_debug_level));
        log_printf("<AUD>: Max level: 0x%x", unsigned(AUDIO_DEBUG_LEVEL_MAX));
        return -1;
    }
    audio_debug_level = level;
    log_printf("<AUD>: Audio debug level: 0x%x", unsigned(level));
    return 0;
}

// One library by its type name, either case.
int libinfo_of(const char *type)
{
    struct lib {
        const char *name;
        void (*query)(aucodec_version *);   // null: not linked into this system
    };
    static const lib libs[] = {{"AAC_ENC", aacenc_get_version}, {"G711_ENC", nullptr},          {"AC3_ENC", nullptr},
                               {"ADPCM_ENC", adpcmenc_get_version}, {"MPEG_ENC", nullptr},      {"AAC_DEC", nullptr},
                               {"G711_DEC", nullptr},           {"AC3_DEC", nullptr},           {"ADPCM_DEC", adpcmdec_get_version},
                               {"MP3_DEC", nullptr}};
    for (const lib &l : libs) {
        if (str_casecmp(type, l.name) != 0) continue;
        if (str_casecmp(type, "AAC_DEC") == 0) {
            // Linked, but the AAC decoder keeps no version record to print.
            log_printf("t audio libinfo %s: the AAC decoder keeps no version record", l.name);
            return -1;
        }
        if (!l.query) {
            log_printf("Audio type lib. not enable!! Please enable audio type lib.....");
            return -1;
        }
        aucodec_version v{};
        l.query(&v);
        v.revision[sizeof v.revision - 1] = 0;
        v.path[sizeof v.path - 1] = 0;
        log_printf("[Audio_Type] %s", l.name);
        log_printf("[SVNREV]     %s", v.revision);
        log_printf("[SVNHTTP]    %s", v.path);
        return 0;
    }
    log_printf("non-support audio type.....sorry.....");
    return -1;
}

constexpr UW kBeepMs = 500;
constexpr UW kBeepVolumeMax = 64;

// The beep service: the volume step, then beep `type` (a clip of the beep table) played; one
// still sounding after `ms` is stopped there.
int beep_play(UW type, UW ms)
{
    if (audio_play_beep(type, 1) != 0) return -1;
    for (UW t = 0; t < ms && audio_play_beep_done() != 0; t += 10) dly_tsk(10);
    return audio_play_beep_done() == 0 ? 0 : audio_stop_beep_app();
}

int beep(zelqsh_env *env, int argc, char **argv)
{
    UW type = 0, step = 0;
    if (argc < 4 || !number(argv[2], &type) || !number(argv[3], &step) || step > kBeepVolumeMax) {
        zelqsh_printf(env, "Usage: t audio beep <type> <volume step 0-64>\n");
        return -1;
    }
    if (set_beep_volume(step) != 0) return -1;
    return beep_play(type, kBeepMs);
}

// The task of job `index`, null when it has none.
au_task *aujob_find_task(UW index)
{
    const audio_job *j = index < AUJOB_MAX ? aujob_entry(index) : nullptr;
    return j ? static_cast<au_task *>(j->task) : nullptr;
}

int profile(zelqsh_env *env, int argc, char **argv)
{
    UW v[7] = {};
    bool ok = argc >= 9;
    for (int i = 0; ok && i < 7; i++) ok = number(argv[2 + i], &v[i]);
    if (!ok) {
        zelqsh_printf(env, "Usage: t audio profile <job idx> <CPU lock> <CCNT en> <PMNC0 en> <PMNC0 event> <PMNC1 en> <PMNC1 event>\n");
        zelqsh_printf(env, "\tthe enables 0 or 1, the events performance monitor event numbers\n");
        return -1;
    }
    const UW job = v[0], lock = v[1], ccnt = v[2], pmn0 = v[3], ev0 = v[4], pmn1 = v[5], ev1 = v[6];
    log_printf("<AUD><Profile> Job Idx: %d, CPU lock: %d, CCNT en: %d", int(job), int(lock), int(ccnt));
    log_printf("<AUD><Profile> PMNC0 en: %d, PMNC0 event: 0x%x", int(pmn0), unsigned(ev0));
    log_printf("<AUD><Profile> PMNC1 en: %d, PMNC1 event: 0x%x", int(pmn1), unsigned(ev1));
    au_task *t = aujob_find_task(job);
    if (!t) {
        log_printf("No task in %dth job", int(job));
        return -1;
    }
    const UW ctrl = (lock & 0xfu) | (ccnt & 0xfu) << 4 | (pmn0 & 0xfu) << 8 | (pmn1 & 0xfu) << 12;
    au_prof_set_mode(t, ctrl | (ev0 & 0xffu) << 16 | (ev1 & 0xffu) << 24);
    au_prof_reset(t);
    return 0;
}

UW handler_of(const au_task *t) { return UW(reinterpret_cast<uintptr_t>(t)); }

// The created audio task whose handler address is `handler`, null when there is none: the input,
// the output and every job's task.
au_task *audio_task_valid(UW handler)
{
    au_task *fixed[] = {ain_task_inst(), aout_task_inst()};
    for (au_task *t : fixed)
        if (t->tsk_id > 0 && handler_of(t) == handler) return t;
    for (UW i = 0; i < AUJOB_MAX; i++) {
        au_task *t = aujob_find_task(i);
        if (t && t->tsk_id > 0 && handler_of(t) == handler) return t;
    }
    return nullptr;
}

int efxp_usage(zelqsh_env *env)
{
    zelqsh_printf(env, "Usage: t audio efxp enable|disable AIN|AOUT|<task hdlr adrs> <effect id>\n");
    zelqsh_printf(env, "\tenable: counts the effect's cycles per frame in the task (reported when the task stops)\n");
    zelqsh_printf(env, "\tdisable: stops counting them\n");
    return -1;
}

int efxp(zelqsh_env *env, int argc, char **argv)
{
    const bool enable = argc > 2 && !strcmp(argv[2], "enable"), disable = argc > 2 && !strcmp(argv[2], "disable");
    UW id = 0, handler = 0;
    if ((!enable && !disable) || argc < 5 || !number(argv[4], &id)) return efxp_usage(env);
    au_task *t = nullptr;
    if (!strcmp(argv[3], "AIN")) t = ain_task_inst();
    else if (!strcmp(argv[3], "AOUT")) t = aout_task_inst();
    else if (number(argv[3], &handler)) t = audio_task_valid(handler);
    if (!t || t->tsk_id <= 0) {
        log_printf("This task is invalid, please check the task has been created !!");
        return -1;
    }
    audio_chain *c = t->chain;
    if (!c || id >= AU_CHAIN_SLOTS || !c->slots[id]) {
        log_printf("The effect ID is not yet registered on this task, please check the effect has been installed in this ID !!");
        return -1;
    }
    if (disable) {
        c->profile_mask &= ~(1u << id);
        return 0;
    }
    if (!c->profile[id]) {
        void *p = audio_malloc(audio_heaps.cached_heap_id, sizeof(effect_profile));
        if (!audio_mem_ok(p)) return -1;
        c->profile[id] = static_cast<effect_profile *>(p);
    }
    effect_profile &p = *c->profile[id];
    p = effect_profile{};
    p.min = 0xffffffffu;
    c->profile_mask |= 1u << id;
    log_printf("task hdlr adrs  = %d  effect id = %d  ", int(handler_of(t)), int(id));
    return 0;
}

int tasks()
{
    for (UW ch = 0; ch < IAV_AUDIO_DEC_CHANNELS; ch++)
        if (const UW h = audio_dec_job_task(ch)) log_printf("DECODE_JOB  Channel ID: %d  Task handler address:%d", int(ch), int(h));
    if (const UW h = audio_enc_job_task(0)) log_printf("ENCODE_JOB  Channel ID: %d  Task handler address:%d", 0, int(h));
    return 0;
}

int list(zelqsh_env *env)
{
    zelqsh_printf(env, "Audio test command list:\n\tstatus\n\tdbg\n\tlibinfo\n\tbeep\n\tprofile\n\tefxp\n\ttasks\n");
    return -1;
}

// The console's own words besides the factory list.
int usage(zelqsh_env *env)
{
    zelqsh_printf(env, "Usage: t audio play FILE.wav [volume 0-64] [sync]\n");
    zelqsh_printf(env, "       t audio curve [0-3]\n");
    zelqsh_printf(env, "       t audio jobs | prof [on|off] | libinfo\n");
    return -1;
}

int cmd(void *env_p, int argc, char **argv)
{
    zelqsh_env *env = static_cast<zelqsh_env *>(env_p);
    if (argc >= 3 && argc <= 5 && !strcmp(argv[1], "play")) {
        const bool sync = !strcmp(argv[argc - 1], "sync");
        const int rest = argc - 3 - (sync ? 1 : 0);
        UW volume = 0;
        if (rest > 1 || (rest == 1 && (str_to_u32(argv[3], &volume) != 0 || volume > 64))) return usage(env);
        return play(env, argv[2], rest == 1 ? int(volume) : -1, sync);
    }
    if (argc == 3 && !strcmp(argv[1], "curve")) return curve(env, argv[2]);
    if (argc == 2 && !strcmp(argv[1], "jobs")) return jobs(env);
    if ((argc == 2 || argc == 3) && !strcmp(argv[1], "prof")) return prof(env, argc == 3 ? argv[2] : nullptr);
    if (argc == 2 && !strcmp(argv[1], "libinfo")) return libinfo(env);
    if (argc < 2) return list(env), usage(env);
    const char *w = argv[1];
    if (!strcmp(w, "status")) return status();
    if (!strcmp(w, "dbg")) return dbg(env, argc, argv);
    if (!strcmp(w, "libinfo")) return libinfo_of(argv[2]);
    if (!strcmp(w, "beep")) return beep(env, argc, argv);
    if (!strcmp(w, "profile")) return profile(env, argc, argv);
    if (!strcmp(w, "efxp")) return efxp(env, argc, argv);
    if (!strcmp(w, "tasks")) return tasks();
    if (!strcmp(w, "play") || !strcmp(w, "curve") || !strcmp(w, "jobs") || !strcmp(w, "prof")) return usage(env);
    list(env);
    return usage(env);
}

}  // namespace

extern "C" void audio_test_cmd_register(void)
{
    dec_channel = -1;
    test_cmd_register("audio", cmd);
}
