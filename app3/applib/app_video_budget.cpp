// The video buffer budget (the free recording memory divided between the video, audio and data
// track rings so that each holds the same span of time) and the PIV decision callback.
#include <core/print.h>

#include "app3/app_lib_ext.h"
#include "app3/app_rec.h"
#include "app3/app_rec_codes.h"
#include "app3/app_video.h"

namespace {

// Divides the recording memory among the rings and answers the recorder's question whether to take
// a PIV still. The budget asks the recorder through av for track states, rates and free memory,
// adds up the bytes per second, and gets from them the span of time the rings can hold. Descriptor
// memory is divided in the same way and can shorten that span before the audio ring is sized. One
// record then goes out for each ring in use. The PIV decision is separate and keeps just the time
// of its last call between calls.
int av(UW cmd, UW arg) { return app_rec_to_pipe(APP_PIPE_REC_AV, cmd, arg); }

// The ring record of 0xba0010ae.
struct ring_rec {
    // size and desc_size are byte counts, and the thresholds are measured in the same bytes. All
    // data rings share one kind, so track tells them apart.
    UW kind, size, threshold, desc_size, desc_threshold, desc_sets, track;
};
constexpr UW RING_VIDEO0 = 0, RING_VIDEO1 = 1, RING_AUDIO = 2, RING_DATA = 5;
constexpr UW FREE_RESERVE = 0x88000u;     // kept back from the free recording memory
constexpr UW RING_RESERVE = 0x200000u;    // kept back before the rings

// Callers pass a temporary, which lives only until this call returns.
int send_ring(const ring_rec &r) { return app_rec_to_pipe_ptr(APP_PIPE_REC_AV, APP_RCMD_RING, &r); }


// The MJPEG frame table {size factor, quality}.
struct mjpeg_row {
    // factor is in 400ths of the base frame size, so 400 means the base itself and 2064 means 5.16
    // times the base.
    UW factor, quality;
};
constexpr mjpeg_row mjpeg_rows[] = {{400, 50},   {468, 60},   {589, 70},   {661, 75},   {776, 80},  {988, 85},
                                    {1305, 90}, {1590, 92}, {2064, 95}, {3000, 97}, {4027, 99}};

// Clears the low bits: down(0x7fff, 14) is 0x4000. Callers that need room for the whole value add
// one block first, as in down(v + 0x4000, 14).
UW down(UW v, UW bits) { return v & ~((1u << bits) - 1u); }

}  // namespace

extern "C" UW app_video_mjpeg_frame(UW quality, UW base)
{
    const mjpeg_row *best = &mjpeg_rows[0];
    UW best_d = ~0u;
    for (const mjpeg_row &r : mjpeg_rows) {
        // The smaller is taken from the larger because the values are unsigned and a negative
        // difference would wrap.
        const UW d = r.quality > quality ? r.quality - quality : quality - r.quality;
        // The strict test keeps the earlier row on a tie, so quality 55 takes the row for 50.
        if (d < best_d) {
            best_d = d;
            best = &r;
        }
    }
    // Multiplying first keeps the fraction: quality 95 with base 5760 gives 5760 * 2064 / 400 =
    // 29721.
    return base * best->factor / 400u;
}

// P and S are bit rates in bits per second, except that mode 7 takes S as an MJPEG quality. The
// order matters: the memory sets the span, the descriptors limit it, the video and data rings take
// their share, and audio gets what is left.
extern "C" int app_video_budget_buffers(UW m, UW P, UW S)
{
    bool on[2];
    UW interval[2];
    for (UW k = 0; k < 2; k++) {
        on[k] = (av(APP_RCMD_TRACK_ON, k) & 0xff) != 0;
        const int iv = av(APP_RCMD_TRACK_INTERVAL, k);
        interval[k] = iv > 0 ? static_cast<UW>(iv) : 0;
        // The rate is later 1000 / interval, so a track that is on must have an interval above
        // zero.
        if (on[k] && !interval[k]) {
            log_printf_color(COLOR_RED, "[RiviZoz - Video] data track %u has no frame interval", static_cast<unsigned>(k));
            return -1;
        }
    }
    UW J = static_cast<UW>(av(APP_RCMD_FRAME_RATE, 0));
    log_printf(" bitstream_mode is %d ", static_cast<int>(m));
    UW V;
    switch (m) {
    case 1: V = P / 8; break;
    case 2: V = (J * 1024 + P) / 8; break;
    case 3: case 8: V = (P + S) / 8; break;
    // 30720 / 8 is the 3840 and 3 * S / 8 the s that the ring thresholds below use again.
    case 4: case 9: V = (P + 30720 + 3 * S) / 8; break;
    case 7: {
        // A missing mode record counts as not 4:3 and takes the larger base.
        const app_video_mode_info *mi = app_sensor_get_video_mode_info(app_video_get_record_res());
        const UW F = app_video_mjpeg_frame(S, mi && mi->aspect == APP_ASPECT_4_3 ? 4320u : 5760u);
        app_rec_cmd(APP_RCMD_MJPEG_QUALITY, 0, S);
        app_rec_cmd(APP_RCMD_MJPEG_FRAME, 0, F);
        app_rec_cmd(APP_RCMD_MJPEG_RATE, 0, 5);
        V = 5 * F + P / 8;
        J += 5;
        break;
    }
    default:
        log_printf_color(COLOR_RED, "REC: Fatal error: No such record mode %d!", static_cast<int>(m));
        V = (P + S) / 8;
        break;
    }
    // a is the number of audio descriptors per second; each takes 32 bytes and stands for audio_b
    // bytes of sound.
    const UW a = 3u * static_cast<UW>(av(APP_RCMD_AUDIO_A, 0));
    const UW audio_b = static_cast<UW>(av(APP_RCMD_AUDIO_B, 0));
    const UW A = audio_b * a;
    const UW free_mem = static_cast<UW>(av(APP_RCMD_FREE_MEM, 0));
    UW tracks = 0, track_desc = 0;
    for (int k = 0; k < 2; k++)
        if (on[k]) {
            // An interval of 100 gives 10 samples a second: 102400 bytes of data and 3200 bytes of
            // descriptors.
            tracks += 10240u * (1000u / interval[k]);
            track_desc += 320u * (1000u / interval[k]);
        }
    // Less memory than the reserves, or nothing to divide by: no rings rather than a wrapped,
    // huge buffer time.
    const bool video = m == 2 || m == 4 || m == 9;
    const UW rate_sum = (video ? V : 0) + A + tracks;
    if (free_mem < FREE_RESERVE + RING_RESERVE || rate_sum == 0) {
        log_printf_color(COLOR_RED, "[RiviZoz - Video] Not enough recording memory for the rings (%u bytes free)",
                         static_cast<unsigned>(free_mem));
        return -1;
    }
    const UW M = free_mem - FREE_RESERVE;
    // t counts tenths of a second, and the product needs 64 bits. With 100000000 bytes and 2500000
    // bytes per second, t is 400, or 40 seconds.
    UW t = static_cast<UW>(static_cast<uint64_t>(M - RING_RESERVE) * 10u / rate_sum);
    const UW N = static_cast<UW>(av(APP_RCMD_DESC_MEM, 0));
    const UW u = a * 32u + (video ? J * 96u : 0) + track_desc;
    if (u == 0) {
        log_printf_color(COLOR_RED, "[RiviZoz - Video] No descriptor rate to budget");
        return -1;
    }
    // n is the whole seconds the descriptor memory can cover, limited to 60 and to five times the
    // data span, since t is in tenths.
    UW n = N / u;
    if (n > 60)
        n = 60;
    if (n > t / 2)
        n = t / 2;
    UW left = N;
    UW R0 = 0;
    if (video) {
        const UW D = J * 32u;
        const UW X = static_cast<UW>(static_cast<uint64_t>(t) * V / 10u);
        UW R1, th0, th1;
        // For spans up to ten seconds the threshold lies one second's data below the ring size;
        // for longer ones, two seconds.
        const bool single = t <= 100;
        if (m == 2) {
            const UW Y = t * J * 128u / 10u;
            // The first ring is rounded up past its need, and the second gets the remainder
            // rounded down, so the two together stay within X.
            R0 = down(Y + 0x4000u, 14);
            R1 = down(X - R0, 14);
            th0 = R0 - (single ? J * 128u : J * 256u);
            th1 = R1 - (single ? P / 8 : 2 * (P / 8));
        } else {
            const UW s = 3u * S / 8u;
            const UW Y = static_cast<UW>(static_cast<uint64_t>(t) * s / 10u);
            R1 = down(Y + 0x4000u, 14);
            R0 = down(X - R1, 14);
            th0 = R0 - (single ? 3840u + P / 8 : 2 * (3840u + P / 8));
            th1 = R1 - (single ? s : 2 * s);
        }
        // With n = 60 and J = 30, D is 960 and 57600 bytes are needed, which rounds up to 58368.
        const UW Q = down(n * D + 0x400u, 10);
        // One second less than the full span. Zero seconds is handled apart, because n - 1 would
        // wrap.
        const UW dth = n ? (n - 1) * D : 0;
        left = N > 3 * Q ? N - 3 * Q : 0;
        send_ring({RING_VIDEO0, R0, th0, Q, dth, 3, 0});
        send_ring({RING_VIDEO1, R1, th1, Q, dth, 3, 0});
    }
    app_video_settings.buf_reserve = video ? R0 : 0;
    // When the descriptors run out before the data, the shorter span is used for the audio ring.
    if (n * 10 < t)
        t = n * 10;
    for (UW k = 0; k < 2; k++)
        if (on[k]) {
            // One 32-byte descriptor stands for 1024 bytes of data. For n = 60 and an interval of
            // 100, Z is 192512 and the ring 6160384 bytes.
            const UW Z = down(n * (1000u / interval[k]) * 320u + 0x400u, 10);
            send_ring({RING_DATA, 1024u * (Z / 32u), 0, Z, 0, 0, k});
            left = left > Z ? left - Z : 0;
        }
    const UW w = a * 32u;
    const UW s2 = w ? left / w : 0;
    if (s2 * 10 < t)
        t = s2 * 10;
    // Only whole seconds count here, so a t of 125 gives 12 seconds of audio.
    const UW B = A * (t / 10);
    const UW b = t <= 100 ? A / 8 : 2 * (A / 8);
    rec_audio_params params{};
    const int qr = av(APP_RCMD_AUDIO_PARAMS, static_cast<UW>(reinterpret_cast<uintptr_t>(&params)));
    const UW e = app_lib_ext->audio_get_enc_needed_size(params.codec, params.samples, params.bits, params.channel_mode);
    // e divides B just below, so zero must stop the budget here.
    if (e == 0) {
        log_printf_color(COLOR_RED, "[RiviZoz - Video] No audio job size to budget");
        return -1;
    }
    UW G = (B / e) * 32u;
    if (G > left)
        G = s2 * w;
    G = G >= 1024 ? down(G - 1023u, 10) : 0;
    // When a recording resumes, the audio ring is not sent and the answer of the audio-parameter
    // command is returned. The video and data rings have gone out by now.
    if (app_video_get_resume_rec())
        return qr;
    return send_ring({RING_AUDIO, audio_b * (G / 32u), B - b, G, G - w / 3, 1, 0});
}

extern "C" int app_video_budget_pccam_buffers(UW, UW, UW)
{
    // Nothing in this system calls the PC-camera budget.
    log_printf("app_video_budget_pccam_buffers not built");
    return -1;
}

// --- PIV decision ------------------------------------------------------------------------------

namespace {
UW piv_saved_hi, piv_saved_lo;
}

// A zero low word is what app_video_piv_decide reads as no earlier call, so the first question
// after a reset skips the spacing test.
extern "C" void app_video_piv_reset(void) { piv_saved_lo = 0; }

extern "C" UW app_video_piv_decide(void)
{
    SYSTIM now{};
    get_tim(&now);
    // Must be read before the saved time is overwritten below.
    const bool previous = piv_saved_lo != 0;
    UW e = ~0u;
    // The unsigned difference stays right across a carry into the high word: from 0xffffff00 to
    // 0x100 is 512 ms. Longer gaps keep the largest value.
    if (now.utime == piv_saved_hi || (now.utime == piv_saved_hi + 1 && now.ltime <= piv_saved_lo))
        e = now.ltime - piv_saved_lo;
    // The time is saved even when the answer is off, so the spacing runs from the last question,
    // not from the last picture.
    piv_saved_hi = now.utime;
    piv_saved_lo = now.ltime;
    const app_video_settings_rec &vs = app_video_settings;
    const app_piv_cfg *c = app_sensor_piv_cfg(vs.record_res);
    // Without a sensor configuration both fixed values are needed, because each one missing is
    // read from c further down.
    if (!c && !(vs.piv_tile && vs.piv_threshold)) {
        log_printf_color(COLOR_RED, vs.piv_tile ? "[RiviZoz - Video No available PIV config"
                                                : "[RiviZoz - Video] No available PIV config");
        return APP_PIV_OFF;
    }
    UW T;
    if (vs.piv_threshold) {
        T = vs.piv_threshold;
        log_printf("Fixed PIV threshold %d ms", static_cast<int>(T));
    } else {
        T = c->threshold_ms;
    }
    // 2000 ms is the least spacing even if the threshold is lower: with T = 500, a gap of 1500 is
    // still refused.
    if (previous && (e < 2000 || e < T)) {
        if (vs.piv_threshold)
            log_printf("Set PIV off due to fixed PIV threshold");
        return APP_PIV_OFF;
    }
    // Tested before the fixed tile, so skip mode wins over piv_tile.
    if (vs.piv_mode == 1 || (c && c->skip == 1)) {
        log_printf("Skip mode : Fixed PIV tile number 0x%04X", APP_PIV_SKIP_TILE);
        return APP_PIV_SKIP_TILE;
    }
    if (vs.piv_tile) {
        log_printf("Fixed PIV tile number 0x%04X", vs.piv_tile);
        return vs.piv_tile;
    }
    // The tile number is stored low byte first: bytes 0x34, 0x12 give 0x1234.
    return static_cast<UW>(c->tile[0] | c->tile[1] << 8);
}
