// Test streams for the SBR and parametric-stereo decoder: an AAC-LC ADTS stream (made by ffmpeg)
// becomes an HE-AAC or HE-AAC v2 stream by a fill element with SBR data (and PS data in its
// extension) placed before each raw data block's END element. The SBR and PS parameters follow a
// deterministic plan that walks through the syntax: every frame class with continuous borders,
// both amplitude resolutions, time and frequency delta coding, coupling, inverse-filtering modes,
// sinusoids and repeated headers. The parameters are not an encoder's analysis of the sound: they
// exercise the decoder, and ffmpeg's decode of the same stream is the reference.
#pragma once

#include <math.h>
#include <stdint.h>
#include <string.h>

#include <memory>
#include <vector>

#include "aucodec/aac_sbr_tables.h"
#include "aucodec/aacdec/aacdec_internal.h"

namespace sbrtest {

// Collects bits most significant first. bits is the exact length, while bytes is rounded up with
// zero bits, so a stream that does not end on a byte can still be appended to another without its
// padding.
struct bit_writer {
    std::vector<uint8_t> bytes;
    int32_t bits = 0;
    // Writes the low n bits of v and ignores higher ones; n = 0 writes nothing. A new zero byte is
    // added at each byte boundary, so just the one bits need setting: put(5, 3) on an empty writer
    // gives 0xA0.
    void put(uint32_t v, int32_t n)
    {
        for (int32_t i = n - 1; i >= 0; i--) {
            if ((bits & 7) == 0) bytes.push_back(0);
            if ((v >> i) & 1u) bytes.back() |= (uint8_t)(0x80u >> (bits & 7));
            bits++;
        }
    }
    void append(const bit_writer &o)
    {
        // Copied bit by bit, because the target may stand at any bit position within its last
        // byte.
        for (int32_t i = 0; i < o.bits; i++) put((o.bytes[(size_t)i >> 3] >> (7 - (i & 7))) & 1u, 1);
    }
};

template <typename Code, int N>
void put_code(bit_writer &w, const Code (&codes)[N], const uint8_t (&len)[N], int32_t lav, int32_t v)
{
    // The tables start at the most negative delta, so v must lie in -lav..lav: with a lav of 12, v
    // = -12 reads entry 0 and v = 0 reads entry 12. There is no range check here; the callers keep
    // their deltas small.
    w.put(codes[v + lav], len[v + lav]);
}

// Settings for one test stream. Some act on one element type alone: coupling and twin_channels on
// channel pairs, ps on single channels. The frequency settings must build valid tables, or
// writer::ok() is false and add_sbr() returns an empty stream.
struct plan {
    int32_t core_rate = 22050;
    bool coupling = false;         // channel pairs: coupled level and balance data
    bool twin_channels = false;    // uncoupled channel pairs: the second channel's data as the first's
    bool ps = false;               // single channel: parametric stereo in the SBR extension
    // 1 codes envelopes in 3 dB steps, 0 in 1.5 dB steps. A class 0 grid with a single envelope
    // uses 0 whatever is set here.
    int32_t amp_res = 1;
    int32_t start_freq = 5, stop_freq = 9, xover = 0;
    int32_t freq_scale = 2, alter_scale = 1, noise_bands = 2;
    int32_t limiter_bands = 2, limiter_gains = 2, interpol_freq = 1, smoothing_mode = 1;
    bool varied_grids = true;      // all four frame classes
    bool harmonics = true;
    bool crc = false;              // extension type 14 with the SBR CRC
    int32_t header_every = 8;      // frames between repeated headers
    int32_t first_header = 0;      // frames before the first header carry SBR data without one
    // Both index the band counts 10, 20, 34, 10, 20, 34 in ps_data(), so they must be 0 to 5. An
    // iid_mode of 3 or more also selects the fine IID tables.
    int32_t iid_mode = 1, icc_mode = 1;
    bool ps_ext = false;           // ps_data() carries an extension (IPD/OPD) of two bytes
    bool mapped_34 = false;        // 20-band PS modes carrying the 34-band values mapped to 20
    int32_t bad_header_frame = -1;  // this frame's header (written whatever header_every says)
                                    // has start and stop bands that build no valid tables
};

// The per-channel state the writer keeps to code deltas as the decoder will read them.
struct chan_state {
    int32_t prev_res = 0;
    int32_t prev_env[64] = {};
    int32_t prev_noise[5] = {};
    // In time slots, with 16 to a frame. Starting at 16 means that the first grid begins at slot
    // 0.
    int32_t trail = 16;            // the previous frame's last border
};

// Turns the plan into one payload per frame. payload() advances the grid borders and the previous
// envelope, noise and stereo values, so it must be called once per frame and in order; calling it
// twice for a frame would put the deltas out of step with the decoder.
class writer {
public:
    explicit writer(const plan &p) : p_(p)
    {
        hdr_.amp_res = (uint8_t)p.amp_res;
        hdr_.start_freq = (uint8_t)p.start_freq;
        hdr_.stop_freq = (uint8_t)p.stop_freq;
        hdr_.xover_band = (uint8_t)p.xover;
        hdr_.freq_scale = (uint8_t)p.freq_scale;
        hdr_.alter_scale = (uint8_t)p.alter_scale;
        hdr_.noise_bands = (uint8_t)p.noise_bands;
        hdr_.limiter_bands = (uint8_t)p.limiter_bands;
        hdr_.limiter_gains = (uint8_t)p.limiter_gains;
        hdr_.interpol_freq = (uint8_t)p.interpol_freq;
        hdr_.smoothing_mode = (uint8_t)p.smoothing_mode;
        // SBR output runs at twice the core rate, so the tables are built for 44100 with the
        // default core rate of 22050. They give the band counts that set how many values each
        // frame carries.
        ok_ = aacdec_sbr_tables(&f_, &hdr_, 2 * p.core_rate) == 0;
    }
    bool ok() const { return ok_; }
    const aacdec_sbr_freq &tables() const { return f_; }

    // The SBR extension payload (without the fill element around it) for one element.
    bit_writer payload(int32_t frame, bool pair)
    {
        bit_writer w;
        bit_writer d;
        // With first_header 3 and header_every 8, headers fall on frames 3, 11, 19 and so on. A
        // bad header comes in addition to these, and the tables used for coding the data stay
        // those of the plan.
        const bool header = frame == p_.bad_header_frame ||
                            (frame >= p_.first_header && (frame - p_.first_header) % p_.header_every == 0);
        d.put(header, 1);
        if (header) write_header(d, frame == p_.bad_header_frame);
        if (frame < p_.first_header) {
            // No header yet: the data cannot be read without one; only the header bit counts.
            w.put(13, 4);
            w.append(d);
            while (w.bits % 8) w.put(0, 1);
            return w;
        }
        if (!pair) {
            d.put(0, 1);   // bs_data_extra
            channel_data(d, frame, 0, false, nullptr);
        } else {
            d.put(0, 1);
            d.put(p_.coupling, 1);
            channel_pair(d, frame);
        }
        w.put(p_.crc ? 14 : 13, 4);
        if (p_.crc) {
            // The CRC covers the data and the fill bits up to the payload's byte end.
            bit_writer padded = d;
            while ((4 + 10 + padded.bits) % 8) padded.put(0, 1);
            w.put(crc10(padded), 10);
            w.append(padded);
        } else {
            w.append(d);
            while (w.bits % 8) w.put(0, 1);
        }
        return w;
    }

private:
    // Bitwise CRC with a zero start value, taking each bit in stream order. The feedback comes
    // from bit 9; what shifts above it has no further effect and is masked off at the end. A first
    // bit of 1 gives 0x233.
    static uint32_t crc10(const bit_writer &d)
    {
        uint32_t reg = 0;
        for (int32_t i = 0; i < d.bits; i++) {
            const uint32_t in = (d.bytes[(size_t)i >> 3] >> (7 - (i & 7))) & 1u;
            const uint32_t fb = ((reg >> 9) & 1u) ^ in;
            reg = (reg << 1) & 0xFFFFu;
            if (fb) reg ^= 0x233u;
        }
        return reg & 0x3FFu;
    }

    void write_header(bit_writer &d, bool bad)
    {
        d.put(hdr_.amp_res, 1);
        d.put(bad ? 15u : hdr_.start_freq, 4);   // start 15, stop 0: the start lies above the stop
        d.put(bad ? 0u : hdr_.stop_freq, 4);
        d.put(hdr_.xover_band, 3);
        // Two reserved bits, then two flags that announce the optional groups: the first covers
        // frequency scale, alter scale and noise bands, the second the limiter, interpolation and
        // smoothing fields. With both set, the decoder does not fall back to its defaults.
        d.put(0, 2);
        d.put(1, 1);
        d.put(1, 1);
        d.put(hdr_.freq_scale, 2);
        d.put(hdr_.alter_scale, 1);
        d.put(hdr_.noise_bands, 2);
        d.put(hdr_.limiter_bands, 2);
        d.put(hdr_.limiter_gains, 2);
        d.put(hdr_.interpol_freq, 1);
        d.put(hdr_.smoothing_mode, 1);
    }

    // One channel's time layout. t_env holds num_env + 1 borders in slots, counted from the start
    // of this frame, so the last may exceed 16. amp_res is kept here because a grid can override
    // the plan's value.
    struct grid {
        int32_t frame_class, num_env, amp_res;
        int32_t freq_res[5];
        int32_t t_env[6];
        int32_t num_noise;
    };

    // A grid that starts where the previous frame ended.
    grid make_grid(bit_writer &d, int32_t frame, chan_state &cs)
    {
        grid g{};
        g.amp_res = p_.amp_res;
        // How many slots the previous frame ran into this one. This frame must start there, so
        // that envelopes neither overlap nor leave a gap.
        const int32_t lead = cs.trail - 16;
        int32_t cls;
        if (!p_.varied_grids) cls = 0;
        else if (lead > 0) cls = (frame & 1) ? 3 : 2;
        else cls = (int32_t)(frame % 4 == 3 ? 1 : frame % 4 == 1 ? 2 : frame % 4 == 2 ? 3 : 0);
        // Classes 0 and 1 start at slot 0 by definition, so neither can follow a frame that ran
        // over its end.
        if (lead > 0 && cls < 2) cls = 2;
        g.frame_class = cls;
        d.put((uint32_t)cls, 2);
        int32_t pointer_bits = 0, pointer = 0;
        switch (cls) {
        case 0: {
            const int32_t e = frame % 3;   // 1, 2 or 4 envelopes
            d.put((uint32_t)e, 2);
            g.num_env = 1 << e;
            if (g.num_env == 1) g.amp_res = 0;
            // Equal division of the 16 slots: four envelopes get the borders 0, 4, 8, 12 and 16.
            // One resolution bit serves them all.
            for (int32_t i = 0; i <= g.num_env; i++) g.t_env[i] = 16 * i / g.num_env;
            const int32_t res = frame & 1;
            d.put((uint32_t)res, 1);
            for (int32_t i = 0; i < g.num_env; i++) g.freq_res[i] = res;
            cs.trail = 16;
            break;
        }
        case 1: {   // FIXVAR: ends 0..3 slots into the next frame
            const int32_t trail = (frame / 4) % 3;
            const int32_t rel = 1 + frame % 2;
            d.put((uint32_t)trail, 2);
            d.put((uint32_t)rel, 2);
            g.num_env = rel + 1;
            g.t_env[0] = 0;
            g.t_env[g.num_env] = 16 + trail;
            for (int32_t i = 0; i < rel; i++) {
                d.put(1, 2);   // relative border 4
                // Borders are coded backwards from the end of the frame, each code 1 meaning 4
                // slots. With trail 1 and rel 2 the borders are 0, 9, 13 and 17.
                g.t_env[g.num_env - 1 - i] = g.t_env[g.num_env - i] - 4;
            }
            // The pointer can take num_env + 1 values, so its width follows the envelope count: 1
            // bit for one envelope, 2 for two or three, 3 for four. A wrong width would shift all
            // the bits after it.
            pointer_bits = g.num_env < 2 ? 1 : g.num_env < 4 ? 2 : 3;
            pointer = frame % (g.num_env + 1);
            d.put((uint32_t)pointer, pointer_bits);
            // In this class the resolution flags are sent from the last envelope to the first, in
            // the same direction as the borders.
            for (int32_t i = g.num_env - 1; i >= 0; i--) {
                g.freq_res[i] = (i + frame) & 1;
                d.put((uint32_t)g.freq_res[i], 1);
            }
            cs.trail = 16 + trail;
            break;
        }
        case 2: {   // VARFIX
            d.put((uint32_t)lead, 2);
            const int32_t rel = 1 + (frame / 2) % 2;
            d.put((uint32_t)rel, 2);
            g.num_env = rel + 1;
            g.t_env[0] = lead;
            for (int32_t i = 0; i < rel; i++) {
                d.put(1, 2);
                // Here the borders run forward from lead, and the frame ends at 16. With lead 2
                // and rel 2 they are 2, 6, 10 and 16.
                g.t_env[i + 1] = g.t_env[i] + 4;
            }
            g.t_env[g.num_env] = 16;
            pointer_bits = g.num_env < 2 ? 1 : g.num_env < 4 ? 2 : 3;
            pointer = frame % (g.num_env + 1);
            d.put((uint32_t)pointer, pointer_bits);
            for (int32_t i = 0; i < g.num_env; i++) {
                g.freq_res[i] = (i + frame + 1) & 1;
                d.put((uint32_t)g.freq_res[i], 1);
            }
            cs.trail = 16;
            break;
        }
        default: {   // VARVAR
            const int32_t trail = (frame / 3) % 2;
            d.put((uint32_t)lead, 2);
            d.put((uint32_t)trail, 2);
            d.put(1, 2);   // one leading relative border
            d.put(1, 2);   // one trailing
            g.num_env = 3;
            g.t_env[0] = lead;
            d.put(0, 2);   // 2 slots
            // The first inner border is counted from the start and the second back from the end.
            // With lead 2 and trail 1 the borders are 2, 4, 13 and 17, so they stay in order for
            // the leads and trails used here.
            g.t_env[1] = lead + 2;
            g.t_env[3] = 16 + trail;
            d.put(1, 2);   // 4 slots
            g.t_env[2] = g.t_env[3] - 4;
            pointer = frame % 4;
            d.put((uint32_t)pointer, 2);
            for (int32_t i = 0; i < 3; i++) {
                g.freq_res[i] = (i + frame) & 1;
                d.put((uint32_t)g.freq_res[i], 1);
            }
            cs.trail = 16 + trail;
            break;
        }
        }
        // One noise floor for a single envelope, two otherwise; dtdf() and noise() both loop over
        // this count.
        g.num_noise = g.num_env > 1 ? 2 : 1;
        return g;
    }

    // Delta-coded envelope values for one channel; balance values are coded halved.
    void envelope(bit_writer &d, const grid &g, const int32_t *df, chan_state &cs, int32_t frame, int32_t ch,
                  bool balance)
    {
        const bool res3 = g.amp_res != 0;
        for (int32_t e = 0; e < g.num_env; e++) {
            const int32_t res = g.freq_res[e];
            // The resolution picks the high or low band table, so neighbouring envelopes may have
            // different lengths, which the time deltas below have to bridge.
            const int32_t n = res ? f_.n_high : f_.n_low;
            const int32_t odd = f_.n_high & 1;
            int32_t cur[64];
            for (int32_t j = 0; j < n; j++) {
                // A smooth, slowly moving spectral envelope.
                const double phase = 0.3 * j + 0.21 * frame + 0.7 * e + ch;
                if (balance) {
                    const int32_t centre = res3 ? 6 : 12;
                    cur[j] = centre + (int32_t)lround((res3 ? 3.0 : 6.0) * sin(phase));
                } else {
                    const double level = res3 ? 14.0 - 0.25 * j + 3.0 * sin(phase) : 28.0 - 0.5 * j + 6.0 * sin(phase);
                    cur[j] = (int32_t)lround(level < 2 ? 2 : level);
                }
            }
            const int32_t lav_t = balance ? (res3 ? aac_sbr_lav_bal30 : aac_sbr_lav_bal15)
                                          : (res3 ? aac_sbr_lav_env30 : aac_sbr_lav_env15);
            if (df[e]) {
                for (int32_t j = 0; j < n; j++) {
                    int32_t k = j;
                    // When the resolution changed, band j is matched to the band covering the same
                    // frequencies. With 7 high bands, high bands 1 and 2 both use low band 1, and
                    // going the other way low band 2 uses high band 3.
                    if (res != cs.prev_res) k = res ? (j + odd) >> 1 : (j ? 2 * j - odd : 0);
                    int32_t delta = cur[j] - cs.prev_env[k];
                    if (delta > lav_t) delta = lav_t;
                    if (delta < -lav_t) delta = -lav_t;
                    // Stores the value the decoder will arrive at after the clamp, not the
                    // intended one; otherwise later deltas would start from a value the decoder
                    // does not have.
                    cur[j] = cs.prev_env[k] + delta;
                    if (balance) {
                        if (res3) put_code(d, aac_sbr_bal_t30_codes, aac_sbr_bal_t30_bits, aac_sbr_lav_bal30, delta);
                        else put_code(d, aac_sbr_bal_t15_codes, aac_sbr_bal_t15_bits, aac_sbr_lav_bal15, delta);
                    } else {
                        if (res3) put_code(d, aac_sbr_env_t30_codes, aac_sbr_env_t30_bits, aac_sbr_lav_env30, delta);
                        else put_code(d, aac_sbr_env_t15_codes, aac_sbr_env_t15_bits, aac_sbr_lav_env15, delta);
                    }
                }
            } else {
                // Frequency coding sends the first band as a plain number, one bit wider at the
                // finer step and one bit narrower for balance. The rest are differences to the
                // band below, which the smooth curve keeps small, so they are not clamped.
                d.put((uint32_t)cur[0], balance ? (res3 ? 5 : 6) : (res3 ? 6 : 7));
                for (int32_t j = 1; j < n; j++) {
                    const int32_t delta = cur[j] - cur[j - 1];
                    if (balance) {
                        if (res3) put_code(d, aac_sbr_bal_f30_codes, aac_sbr_bal_f30_bits, aac_sbr_lav_bal30, delta);
                        else put_code(d, aac_sbr_bal_f15_codes, aac_sbr_bal_f15_bits, aac_sbr_lav_bal15, delta);
                    } else {
                        if (res3) put_code(d, aac_sbr_env_f30_codes, aac_sbr_env_f30_bits, aac_sbr_lav_env30, delta);
                        else put_code(d, aac_sbr_env_f15_codes, aac_sbr_env_f15_bits, aac_sbr_lav_env15, delta);
                    }
                }
            }
            // Saved for frequency-coded envelopes too, since the next envelope may be time-coded
            // against this one. prev_res goes with it to tell which band layout the values use.
            memcpy(cs.prev_env, cur, sizeof cur);
            cs.prev_res = res;
        }
    }

    void noise(bit_writer &d, const grid &g, const int32_t *df, chan_state &cs, int32_t frame, int32_t ch, bool balance)
    {
        for (int32_t q = 0; q < g.num_noise; q++) {
            int32_t cur[5];
            for (int32_t j = 0; j < f_.n_q; j++) {
                const double phase = 0.5 * j + 0.37 * frame + q + 2 * ch;
                // Levels stay within 4..12 and balance within 4..8, so any delta between two
                // stored sets is at most 8 or 4 and needs no clamp.
                cur[j] = balance ? 6 + (int32_t)lround(2.0 * sin(phase)) : 8 + (int32_t)lround(4.0 * sin(phase));
            }
            if (df[q]) {
                for (int32_t j = 0; j < f_.n_q; j++) {
                    const int32_t delta = cur[j] - cs.prev_noise[j];
                    if (balance) put_code(d, aac_sbr_noisebal_t30_codes, aac_sbr_noisebal_t30_bits, aac_sbr_lav_bal30, delta);
                    else put_code(d, aac_sbr_noise_t30_codes, aac_sbr_noise_t30_bits, aac_sbr_lav_env30, delta);
                }
            } else {
                d.put((uint32_t)cur[0], 5);
                for (int32_t j = 1; j < f_.n_q; j++) {
                    const int32_t delta = cur[j] - cur[j - 1];
                    // Frequency deltas of the noise floor use the 3 dB envelope tables; time
                    // deltas have tables of their own.
                    if (balance) put_code(d, aac_sbr_bal_f30_codes, aac_sbr_bal_f30_bits, aac_sbr_lav_bal30, delta);
                    else put_code(d, aac_sbr_env_f30_codes, aac_sbr_env_f30_bits, aac_sbr_lav_env30, delta);
                }
            }
            memcpy(cs.prev_noise, cur, sizeof cur);
        }
    }

    // The direction flags for all envelopes and noise floors come before any values, so they are
    // chosen here and handed to envelope() and noise(). With first set, all are frequency-coded
    // and the values do not lean on an earlier frame.
    void dtdf(bit_writer &d, const grid &g, int32_t frame, int32_t *df_env, int32_t *df_noise, bool first)
    {
        for (int32_t e = 0; e < g.num_env; e++) {
            df_env[e] = first ? 0 : (int32_t)((frame + e) % 3 == 1);
            d.put((uint32_t)df_env[e], 1);
        }
        for (int32_t q = 0; q < g.num_noise; q++) {
            df_noise[q] = first ? 0 : (int32_t)((frame + q) % 2);
            d.put((uint32_t)df_noise[q], 1);
        }
    }

    void invf(bit_writer &d, int32_t frame)
    {
        // One 2-bit mode per noise band. The modes move on every 5 frames and neighbouring bands
        // differ, so all four values occur.
        for (int32_t i = 0; i < f_.n_q; i++) d.put((uint32_t)((frame / 5 + i) % 4), 2);
    }

    void sinusoids(bit_writer &d, int32_t frame, int32_t ch)
    {
        // Switched every 6 frames: channel 0 has sinusoids in frames 6 to 11, channel 1 in frames
        // 0 to 5. The pattern then marks high bands 1, 6, 11 for channel 0 and 3, 8, 13 for
        // channel 1.
        const bool on = p_.harmonics && (frame / 6 + ch) % 2 == 1;
        d.put(on, 1);
        if (on)
            for (int32_t i = 0; i < f_.n_high; i++) d.put((uint32_t)((i * 7 + ch) % 5 == 2), 1);
    }

    void channel_data(bit_writer &d, int32_t frame, int32_t ch, bool, const grid *)
    {
        chan_state &cs = cs_[ch];
        const bool first = frame % p_.header_every == 0;
        grid g = make_grid(d, frame, cs);
        int32_t df_env[5], df_noise[2];
        dtdf(d, g, frame, df_env, df_noise, first);
        invf(d, frame);
        envelope(d, g, df_env, cs, frame, ch, false);
        noise(d, g, df_noise, cs, frame, ch, false);
        sinusoids(d, frame, ch);
        if (p_.ps) {
            bit_writer ps;
            ps_data(ps, frame);
            // The 2-bit extension id counts towards the size, which is given in whole bytes. With
            // 120 bits of PS data there are 122 bits, so count is 16, sent as 15 and then 1; the 6
            // bits left over are zero-filled below.
            const int32_t bits = 2 + ps.bits;
            const int32_t count = (bits + 7) / 8;
            d.put(1, 1);
            if (count >= 15) {
                d.put(15, 4);
                d.put((uint32_t)(count - 15), 8);
            } else {
                d.put((uint32_t)count, 4);
            }
            d.put(2, 2);
            d.append(ps);
            for (int32_t i = bits; i < count * 8; i++) d.put(0, 1);
        } else {
            d.put(0, 1);
        }
    }

    void channel_pair(bit_writer &d, int32_t frame)
    {
        const bool first = frame % p_.header_every == 0;
        if (p_.coupling) {
            grid g = make_grid(d, frame, cs_[0]);
            // Coupled channels share the one grid that is sent, so the second channel's end border
            // is copied to keep its state in step.
            cs_[1].trail = cs_[0].trail;
            int32_t df_env[2][5], df_noise[2][2];
            dtdf(d, g, frame, df_env[0], df_noise[0], first);
            dtdf(d, g, frame + 1, df_env[1], df_noise[1], first);
            invf(d, frame);
            // Coupled order: level envelope and noise of the first channel, then balance envelope
            // and noise of the second. The uncoupled branch sends both envelopes before both noise
            // floors; the decoder reads by position, so the order must hold.
            envelope(d, g, df_env[0], cs_[0], frame, 0, false);
            noise(d, g, df_noise[0], cs_[0], frame, 0, false);
            envelope(d, g, df_env[1], cs_[1], frame, 1, true);
            noise(d, g, df_noise[1], cs_[1], frame, 1, true);
        } else {
            // For twins, the frame number and the channel number that shape the second channel are
            // those of the first. As both states start equal, the two channels' grids, flags and
            // values come out the same in every frame.
            const int32_t twin = p_.twin_channels, f1 = twin ? frame : frame + 1, c1 = twin ? 0 : 1;
            grid g0 = make_grid(d, frame, cs_[0]);
            grid g1 = make_grid(d, f1, cs_[1]);
            int32_t df_env[2][5], df_noise[2][2];
            dtdf(d, g0, frame, df_env[0], df_noise[0], first);
            dtdf(d, g1, f1, df_env[1], df_noise[1], first);
            invf(d, frame);
            invf(d, twin ? frame : frame + 3);
            envelope(d, g0, df_env[0], cs_[0], frame, 0, false);
            envelope(d, g1, df_env[1], cs_[1], frame, c1, false);
            noise(d, g0, df_noise[0], cs_[0], frame, 0, false);
            noise(d, g1, df_noise[1], cs_[1], frame, c1, false);
        }
        sinusoids(d, frame, 0);
        sinusoids(d, frame, p_.twin_channels && !p_.coupling ? 0 : 1);
        d.put(0, 1);
    }

    // ps_data(): a header every few frames, both frame classes, IID and ICC in time and frequency
    // direction.
    void ps_data(bit_writer &d, int32_t frame)
    {
        const bool header = frame % p_.header_every == 0;
        d.put(header, 1);
        if (header) {
            // An enable flag and a 3-bit mode for IID, the same for ICC, then the extension flag.
            // The modes stay in force until the next header, so frames without one are coded with
            // the same band counts.
            d.put(1, 1);
            d.put((uint32_t)p_.iid_mode, 3);
            d.put(1, 1);
            d.put((uint32_t)p_.icc_mode, 3);
            d.put(p_.ps_ext, 1);
        }
        static const int32_t k_nr[6] = {10, 20, 34, 10, 20, 34};
        const int32_t n_iid = k_nr[p_.iid_mode], n_icc = k_nr[p_.icc_mode];
        const bool fine = p_.iid_mode > 2;
        const int32_t cls = frame % 3 == 2;
        d.put((uint32_t)cls, 1);
        int32_t num_env;
        if (cls) {
            const int32_t idx = frame % 2;   // 1 or 2 envelopes with explicit borders
            d.put((uint32_t)idx, 2);
            num_env = idx + 1;
            // Explicit 5-bit borders: the last envelope gets 27 and the one before it 13, so the
            // last border falls short of the field's highest value, 31.
            for (int32_t e = 1; e <= num_env; e++) d.put((uint32_t)(e == num_env ? 27 : 13), 5);
        } else {
            const int32_t idx = 1 + frame % 3;   // 1, 2 or 4 envelopes
            d.put((uint32_t)idx, 2);
            num_env = idx == 3 ? 4 : idx;
        }
        const int32_t range = fine ? 15 : 7;
        for (int32_t e = 0; e < num_env; e++) {
            // Header frames use frequency deltas throughout. In other frames IID is time-coded
            // where frame + e is odd and ICC where it is even, so the two run in opposite
            // directions.
            const bool dt = !header && (frame + e) % 2 == 1;
            d.put(dt, 1);
            int32_t prev = 0;
            for (int32_t b = 0; b < n_iid; b++) {
                int32_t v = iid_value(b, frame, e, range);
                const int32_t delta = dt ? v - iid_prev_[b] : v - prev;
                if (fine) {
                    if (dt) put_code(d, aac_ps_iidfine_t_codes, aac_ps_iidfine_t_bits, aac_ps_lav_iid_fine, delta);
                    else put_code(d, aac_ps_iidfine_f_codes, aac_ps_iidfine_f_bits, aac_ps_lav_iid_fine, delta);
                } else {
                    if (dt) put_code(d, aac_ps_iid_t_codes, aac_ps_iid_t_bits, aac_ps_lav_iid, delta);
                    else put_code(d, aac_ps_iid_f_codes, aac_ps_iid_f_bits, aac_ps_lav_iid, delta);
                }
                prev = v;
                iid_next_[b] = v;
            }
            // Kept for each envelope whatever its direction, as the next one may be time-coded
            // against it, in this frame or the following one.
            memcpy(iid_prev_, iid_next_, sizeof iid_prev_);
        }
        // All ICC envelopes follow all IID envelopes; the two are not interleaved per envelope.
        for (int32_t e = 0; e < num_env; e++) {
            const bool dt = !header && (frame + e) % 2 == 0;
            d.put(dt, 1);
            int32_t prev = 0;
            for (int32_t b = 0; b < n_icc; b++) {
                const int32_t v = icc_value(b, frame, e);
                const int32_t delta = dt ? v - icc_prev_[b] : v - prev;
                if (dt) put_code(d, aac_ps_icc_t_codes, aac_ps_icc_t_bits, aac_ps_lav_icc, delta);
                else put_code(d, aac_ps_icc_f_codes, aac_ps_icc_f_bits, aac_ps_lav_icc, delta);
                prev = v;
                icc_next_[b] = v;
            }
            memcpy(icc_prev_, icc_next_, sizeof icc_prev_);
        }
        if (p_.ps_ext) {
            d.put(2, 4);         // two bytes
            d.put(0, 2);         // ps_extension_id 0: IPD/OPD
            d.put(0x2A5, 14);    // its data
        }
    }

    // The parameter values of band b: of the plan's band count, or with mapped_34 the 34-band
    // values mapped onto the 20 bands as a baseline decoder does.
    int32_t iid_value(int32_t b, int32_t frame, int32_t e, int32_t range) const
    {
        // The sine reaches 0.6 of the range, so the indices stay within -4..4 for the coarse scale
        // and -9..9 for the fine one, and the deltas within 8 and 18.
        return band_value(b, [&](int32_t k) { return (int32_t)lround(range * 0.6 * sin(0.4 * k + 0.3 * frame + e)); });
    }
    int32_t icc_value(int32_t b, int32_t frame, int32_t e) const
    {
        // Indices stay within 0..6, so even a first band, coded against 0, has a small delta.
        return band_value(b, [&](int32_t k) { return 3 + (int32_t)lround(3.0 * sin(0.5 * k + 0.2 * frame + 2 * e)); });
    }
    template <class F>
    int32_t band_value(int32_t b, F v) const
    {
        // Below this point b selects one of 20 rows, so mapped_34 belongs with the 20-band modes 1
        // and 4.
        if (!p_.mapped_34) return v(b);
        // The 34 to 20 band mapping of the baseline decoder: (2a + b) / 3 pairs, then averages.
        static const int8_t k_from[20][4] = {{0, 0, 1, -1}, {1, 2, 2, -1}, {3, 3, 4, -1}, {4, 5, 5, -1},
                                             {6, 7, -1, -1}, {8, 9, -1, -1}, {10, -1, -1, -1}, {11, -1, -1, -1},
                                             {12, 13, -1, -1}, {14, 15, -1, -1}, {16, -1, -1, -1}, {17, -1, -1, -1},
                                             {18, -1, -1, -1}, {19, -1, -1, -1}, {20, 21, -1, -1}, {22, 23, -1, -1},
                                             {24, 25, -1, -1}, {26, 27, -1, -1}, {28, 29, 30, 31}, {32, 33, -1, -1}};
        int32_t sum = 0, n = 0;
        // A source band listed twice counts twice: if band 0 has the value 4 and band 1 the value
        // 1, row 0 gives (4 + 4 + 1) / 3 = 3. -1 ends a row early. The division drops the fraction
        // towards zero, for negative sums as well.
        for (int32_t j = 0; j < 4 && k_from[b][j] >= 0; j++) sum += v(k_from[b][j]), n++;
        return sum / n;
    }

    plan p_;
    aacdec_sbr_header hdr_{};
    aacdec_sbr_freq f_{};
    bool ok_ = false;
    chan_state cs_[2];
    int32_t iid_prev_[34] = {}, icc_prev_[34] = {}, iid_next_[34] = {}, icc_next_[34] = {};
};

// The LC stream with an SBR fill element before each block's END. The stream must be ADTS without
// CRC, one raw data block per frame; empty when a frame cannot be read.
inline std::vector<uint8_t> add_sbr(const std::vector<uint8_t> &lc, const plan &p)
{
    writer w(p);
    if (!w.ok()) return {};
    std::vector<uint8_t> out;
    // A real decoder is used to walk each raw data block, as the position of the END element is
    // known only after parsing all that comes before it. Its state is kept for the whole stream.
    auto dec = std::make_unique<aacdec_decoder>();
    aacdec_open(dec.get());
    auto *st = reinterpret_cast<aacdec_state *>(dec->mem);
    int32_t pos = 0;
    for (int32_t frame = 0; pos < (int32_t)lc.size(); frame++) {
        aacdec_adts_header h;
        if (aacdec_adts_parse(lc.data() + pos, (int32_t)lc.size() - pos, &h) != 0 || !h.protection_absent) return {};
        aacdec_bits b;
        aacdec_bits_init(&b, lc.data() + pos, h.frame_length);
        // The ADTS header without CRC is 7 bytes. The anchor is set after it, at the first bit of
        // the raw data block.
        aacdec_skipbits(&b, 56);
        b.anchor = b.pos;
        int32_t channels = 0;
        if (aacdec_raw_block(st, &b, h.sf_index, &channels) != 0) return {};
        // The decoder stops just after the 3-bit END id. Everything before that id, ADTS header
        // included, is copied unchanged, and the fill element takes its place.
        const int32_t end_bit = b.pos - 3;
        bit_writer f;
        for (int32_t i = 0; i < end_bit; i++) f.put((lc[(size_t)pos + ((size_t)i >> 3)] >> (7 - (i & 7))) & 1u, 1);
        const bit_writer pl = w.payload(frame, channels == 2);
        const int32_t count = pl.bits / 8;
        f.put(6, 3);   // ID_FIL
        if (count >= 15) {
            f.put(15, 4);
            // The fill element's long form counts differently from the PS size above: the reader
            // adds the second field to 15 and subtracts 1. A payload of 20 bytes is sent as 15 and
            // 6. The 8-bit field limits the payload to 269 bytes.
            f.put((uint32_t)(count - 14), 8);
        } else {
            f.put((uint32_t)count, 4);
        }
        f.append(pl);
        f.put(7, 3);   // ID_END
        while (f.bits % 8) f.put(0, 1);
        const uint32_t len = (uint32_t)f.bytes.size();
        // The frame has grown, so its 13-bit length is rewritten across three header bytes,
        // keeping the neighbouring bits. A length of 700 puts 0 in the low bits of byte 3, 87 in
        // byte 4 and 4 in the top three bits of byte 5.
        f.bytes[3] = (uint8_t)((f.bytes[3] & 0xFC) | (len >> 11));
        f.bytes[4] = (uint8_t)(len >> 3);
        f.bytes[5] = (uint8_t)((f.bytes[5] & 0x1F) | ((len & 7) << 5));
        out.insert(out.end(), f.bytes.begin(), f.bytes.end());
        // Advances by the old length, as pos counts bytes of the input stream and not of the
        // longer output.
        pos += h.frame_length;
    }
    return out;
}

}   // namespace sbrtest
