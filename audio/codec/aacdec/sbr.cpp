// Spectral band replication: the SBR payload reader (header, time grid, delta directions,
// inverse-filtering modes, envelopes, noise floors, sinusoids, extensions), envelope decoding and
// dequantisation, the QMF analysis and synthesis banks (complex, or real in low-power mode), the HF
// generator and the HF adjustment, run per frame on the core decoder's output.
#include <math.h>
#include <stdlib.h>
#include <stddef.h>
#include <string.h>

#include "aucodec/aac_sbr_tables.h"
#include "aucodec/aacdec/aacdec_internal.h"

namespace {

constexpr auto k_env_t15 = aacdec_build_tree(aac_sbr_env_t15_codes, aac_sbr_env_t15_bits);
constexpr auto k_env_f15 = aacdec_build_tree(aac_sbr_env_f15_codes, aac_sbr_env_f15_bits);
constexpr auto k_bal_t15 = aacdec_build_tree(aac_sbr_bal_t15_codes, aac_sbr_bal_t15_bits);
constexpr auto k_bal_f15 = aacdec_build_tree(aac_sbr_bal_f15_codes, aac_sbr_bal_f15_bits);
constexpr auto k_env_t30 = aacdec_build_tree(aac_sbr_env_t30_codes, aac_sbr_env_t30_bits);
constexpr auto k_env_f30 = aacdec_build_tree(aac_sbr_env_f30_codes, aac_sbr_env_f30_bits);
constexpr auto k_bal_t30 = aacdec_build_tree(aac_sbr_bal_t30_codes, aac_sbr_bal_t30_bits);
constexpr auto k_bal_f30 = aacdec_build_tree(aac_sbr_bal_f30_codes, aac_sbr_bal_f30_bits);
constexpr auto k_noise_t30 = aacdec_build_tree(aac_sbr_noise_t30_codes, aac_sbr_noise_t30_bits);
constexpr auto k_noisebal_t30 = aacdec_build_tree(aac_sbr_noisebal_t30_codes, aac_sbr_noisebal_t30_bits);

constexpr double k_pi = 3.14159265358979323846;
// Low power: a real subband sample carries half the energy of the complex one it is the real part
// of (the real banks give the same output from it), so the energies the gains are measured against
// are doubled.
constexpr float k_lp_energy = 2.0f;
// Low power: the noise's real parts differ from subband to subband, so the real synthesis bank
// cancels none of their aliasing (as it does for the generated high band, copied from neighbouring
// low subbands): their output energy is twice the complex noise's, so they are added at 1/sqrt(2).
constexpr float k_lp_noise = 0.70710678f;

// One codeword of a book whose entry i codes i - lav; INT16_MIN when the data ran out.
int32_t huff_value(aacdec_bits *b, const int16_t (*tree)[2], int32_t lav)
{
    const int32_t i = aacdec_huff_decode(b, tree);
    return i < 0 ? -32768 : i - lav;
}

// ---------------------------------------------------------------------------------------------
// Reading

int32_t read_header(aacdec_sbr *s, aacdec_bits *b, bool pair)
{
    aacdec_sbr_header h{};
    h.amp_res = (uint8_t)aacdec_getbit(b);
    h.start_freq = (uint8_t)aacdec_getbits(b, 4);
    h.stop_freq = (uint8_t)aacdec_getbits(b, 4);
    h.xover_band = (uint8_t)aacdec_getbits(b, 3);
    aacdec_getbits(b, 2);
    const uint32_t extra1 = aacdec_getbit(b), extra2 = aacdec_getbit(b);
    h.freq_scale = 2, h.alter_scale = 1, h.noise_bands = 2;
    if (extra1) {
        h.freq_scale = (uint8_t)aacdec_getbits(b, 2);
        h.alter_scale = (uint8_t)aacdec_getbit(b);
        h.noise_bands = (uint8_t)aacdec_getbits(b, 2);
    }
    h.limiter_bands = 2, h.limiter_gains = 2, h.interpol_freq = 1, h.smoothing_mode = 1;
    if (extra2) {
        h.limiter_bands = (uint8_t)aacdec_getbits(b, 2);
        h.limiter_gains = (uint8_t)aacdec_getbits(b, 2);
        h.interpol_freq = (uint8_t)aacdec_getbit(b);
        h.smoothing_mode = (uint8_t)aacdec_getbit(b);
    }
    if (b->overrun) return -1;
    const aacdec_sbr_header &o = s->hdr;
    s->element_mode = pair ? 2 : 1;
    const bool same = s->header_status == AACDEC_SBR_HEADER_VALID && o.start_freq == h.start_freq &&
                      o.stop_freq == h.stop_freq && o.xover_band == h.xover_band && o.freq_scale == h.freq_scale &&
                      o.alter_scale == h.alter_scale && o.noise_bands == h.noise_bands;
    const bool new_limiter = o.limiter_bands != h.limiter_bands;
    s->hdr = h;
    if (same) {
        if (new_limiter) aacdec_sbr_limiter_table(&s->f, h.limiter_bands);
        return 0;
    }
    aacdec_sbr_freq f;
    if (aacdec_sbr_tables(&f, &h, s->rate)) {
        s->header_status = AACDEC_SBR_HEADER_NONE;
        return -1;
    }
    for (aacdec_sbr_channel &c : s->ch) {
        // The previous tables stay in force for the slots the last frame reaches into.
        c.kx_prev = s->header_status ? s->f.kx : c.kx_prev;
        c.m_prev = s->header_status ? s->f.m : c.m_prev;
        c.reset = 1;
        c.index_noise = 0;
        memset(c.env_q, 0, sizeof c.env_q);
        memset(c.noise_q, 0, sizeof c.noise_q);
        memset(c.s_index, 0, sizeof c.s_index);
    }
    s->f = f;
    s->header_status = AACDEC_SBR_HEADER_VALID;
    return 0;
}

// Keeps what the next frame needs of the previous grid before the new one is read or copied.
void begin_grid(aacdec_sbr_channel *c)
{
    c->freq_res[0] = c->freq_res[c->num_env];
    c->t_env_prev = c->t_env[c->num_env];
    c->e_a[0] = (int8_t)-(c->e_a[1] != c->num_env);
}

int32_t ceil_log2(int32_t n)   // bits of bs_pointer for n envelopes
{
    static const uint8_t k_bits[6] = {0, 1, 2, 2, 3, 3};
    return k_bits[n];
}

int32_t read_grid(aacdec_sbr *s, aacdec_bits *b, aacdec_sbr_channel *c)
{
    begin_grid(c);
    c->amp_res = s->hdr.amp_res;
    uint32_t trail = AACDEC_SBR_SLOTS, pointer = 0;
    int32_t n;
    c->frame_class = (uint8_t)aacdec_getbits(b, 2);
    switch (c->frame_class) {
    case AACDEC_SBR_FIXFIX: {
        n = 1 << aacdec_getbits(b, 2);
        if (n > 4) return -1;
        if (n == 1) c->amp_res = 0;
        c->t_env[0] = 0;
        c->t_env[n] = (uint8_t)trail;
        const uint32_t step = (trail + (uint32_t)(n >> 1)) / (uint32_t)n;
        for (int32_t i = 0; i < n - 1; i++) c->t_env[i + 1] = (uint8_t)(c->t_env[i] + step);
        const uint8_t res = (uint8_t)aacdec_getbit(b);
        for (int32_t i = 1; i <= n; i++) c->freq_res[i] = res;
        break;
    }
    case AACDEC_SBR_FIXVAR: {
        trail += aacdec_getbits(b, 2);
        const int32_t rel = (int32_t)aacdec_getbits(b, 2);
        n = rel + 1;
        c->t_env[0] = 0;
        c->t_env[n] = (uint8_t)trail;
        for (int32_t i = 0; i < rel; i++) {
            const int32_t t = c->t_env[n - i] - 2 * (int32_t)aacdec_getbits(b, 2) - 2;
            if (t < 0) return -1;
            c->t_env[n - 1 - i] = (uint8_t)t;
        }
        pointer = aacdec_getbits(b, ceil_log2(n));
        for (int32_t i = 0; i < n; i++) c->freq_res[n - i] = (uint8_t)aacdec_getbit(b);
        break;
    }
    case AACDEC_SBR_VARFIX: {
        c->t_env[0] = (uint8_t)aacdec_getbits(b, 2);
        const int32_t rel = (int32_t)aacdec_getbits(b, 2);
        n = rel + 1;
        c->t_env[n] = (uint8_t)trail;
        for (int32_t i = 0; i < rel; i++) c->t_env[i + 1] = (uint8_t)(c->t_env[i] + 2 * aacdec_getbits(b, 2) + 2);
        pointer = aacdec_getbits(b, ceil_log2(n));
        for (int32_t i = 1; i <= n; i++) c->freq_res[i] = (uint8_t)aacdec_getbit(b);
        break;
    }
    default: {
        c->t_env[0] = (uint8_t)aacdec_getbits(b, 2);
        trail += aacdec_getbits(b, 2);
        const int32_t lead = (int32_t)aacdec_getbits(b, 2), rel = (int32_t)aacdec_getbits(b, 2);
        n = lead + rel + 1;
        if (n > 5) return -1;
        c->t_env[n] = (uint8_t)trail;
        for (int32_t i = 0; i < lead; i++) c->t_env[i + 1] = (uint8_t)(c->t_env[i] + 2 * aacdec_getbits(b, 2) + 2);
        for (int32_t i = 0; i < rel; i++) {
            const int32_t t = c->t_env[n - i] - 2 * (int32_t)aacdec_getbits(b, 2) - 2;
            if (t < 0) return -1;
            c->t_env[n - 1 - i] = (uint8_t)t;
        }
        pointer = aacdec_getbits(b, ceil_log2(n));
        for (int32_t i = 1; i <= n; i++) c->freq_res[i] = (uint8_t)aacdec_getbit(b);
        break;
    }
    }
    if (b->overrun || (int32_t)pointer > n) return -1;
    for (int32_t i = 1; i <= n; i++)
        if (c->t_env[i - 1] >= c->t_env[i]) return -1;
    c->num_env = (uint8_t)n;
    c->pointer = (uint8_t)pointer;
    c->num_noise = (uint8_t)(n > 1 ? 2 : 1);
    c->t_q[0] = c->t_env[0];
    c->t_q[c->num_noise] = c->t_env[n];
    if (c->num_noise > 1) {
        int32_t idx;
        if (c->frame_class == AACDEC_SBR_FIXFIX) idx = n >> 1;
        else if (c->frame_class & 1) idx = n - ((int32_t)pointer - 1 > 1 ? (int32_t)pointer - 1 : 1);
        else idx = pointer == 0 ? 1 : pointer == 1 ? n - 1 : (int32_t)pointer - 1;
        if (idx <= 0 || idx >= n) return -1;
        c->t_q[1] = c->t_env[idx];
    }
    c->e_a[1] = -1;
    if ((c->frame_class & 1) && pointer) c->e_a[1] = (int8_t)(n + 1 - (int32_t)pointer);
    else if (c->frame_class == AACDEC_SBR_VARFIX && pointer > 1) c->e_a[1] = (int8_t)(pointer - 1);
    return 0;
}

void copy_grid(aacdec_sbr_channel *dst, const aacdec_sbr_channel *src)
{
    begin_grid(dst);
    memcpy(dst->freq_res + 1, src->freq_res + 1, sizeof dst->freq_res - 1);
    memcpy(dst->t_env, src->t_env, sizeof dst->t_env);
    memcpy(dst->t_q, src->t_q, sizeof dst->t_q);
    dst->num_env = src->num_env;
    dst->num_noise = src->num_noise;
    dst->amp_res = src->amp_res;
    dst->frame_class = src->frame_class;
    dst->pointer = src->pointer;
    dst->e_a[1] = src->e_a[1];
}

void read_dtdf(aacdec_bits *b, aacdec_sbr_channel *c)
{
    for (int32_t i = 0; i < c->num_env; i++) c->df_env[i] = (uint8_t)aacdec_getbit(b);
    for (int32_t i = 0; i < c->num_noise; i++) c->df_noise[i] = (uint8_t)aacdec_getbit(b);
}

void read_invf(const aacdec_sbr *s, aacdec_bits *b, aacdec_sbr_channel *c)
{
    memcpy(c->invf_prev, c->invf, sizeof c->invf);
    for (int32_t i = 0; i < s->f.n_q; i++) c->invf[i] = (uint8_t)aacdec_getbits(b, 2);
}

// Envelope values as delta-decoded integers (balance values of a coupled pair doubled).
int32_t read_envelope(const aacdec_sbr *s, aacdec_bits *b, aacdec_sbr_channel *c, bool balance)
{
    const int16_t (*t_tree)[2], (*f_tree)[2];
    int32_t t_lav, f_lav, start_bits;
    if (c->amp_res) {
        t_tree = balance ? k_bal_t30.node : k_env_t30.node;
        f_tree = balance ? k_bal_f30.node : k_env_f30.node;
        t_lav = f_lav = balance ? aac_sbr_lav_bal30 : aac_sbr_lav_env30;
        start_bits = balance ? 5 : 6;
    } else {
        t_tree = balance ? k_bal_t15.node : k_env_t15.node;
        f_tree = balance ? k_bal_f15.node : k_env_f15.node;
        t_lav = f_lav = balance ? aac_sbr_lav_bal15 : aac_sbr_lav_env15;
        start_bits = balance ? 6 : 7;
    }
    const int32_t delta = balance ? 2 : 1;
    const int32_t odd = s->f.n_high & 1;
    const uint8_t n_bands[2] = {s->f.n_low, s->f.n_high};
    for (int32_t e = 0; e < c->num_env; e++) {
        const int32_t res = c->freq_res[e + 1], n = n_bands[res];
        int16_t *cur = c->env_q[e + 1];
        const int16_t *prev = c->env_q[e];
        if (c->df_env[e]) {
            for (int32_t j = 0; j < n; j++) {
                int32_t k = j;
                if (res != c->freq_res[e]) k = res ? (j + odd) >> 1 : (j ? 2 * j - odd : 0);
                const int32_t v = huff_value(b, t_tree, t_lav);
                if (v == -32768) return -1;
                cur[j] = (int16_t)(prev[k] + delta * v);
            }
        } else {
            cur[0] = (int16_t)(delta * (int32_t)aacdec_getbits(b, start_bits));
            for (int32_t j = 1; j < n; j++) {
                const int32_t v = huff_value(b, f_tree, f_lav);
                if (v == -32768) return -1;
                cur[j] = (int16_t)(cur[j - 1] + delta * v);
            }
        }
    }
    memcpy(c->env_q[0], c->env_q[c->num_env], sizeof c->env_q[0]);   // the next frame's time deltas start here
    return b->overrun ? -1 : 0;
}

int32_t read_noise(const aacdec_sbr *s, aacdec_bits *b, aacdec_sbr_channel *c, bool balance)
{
    const int16_t (*t_tree)[2] = balance ? k_noisebal_t30.node : k_noise_t30.node;
    const int16_t (*f_tree)[2] = balance ? k_bal_f30.node : k_env_f30.node;
    const int32_t lav = balance ? aac_sbr_lav_bal30 : aac_sbr_lav_env30;
    const int32_t delta = balance ? 2 : 1;
    for (int32_t q = 0; q < c->num_noise; q++) {
        int16_t *cur = c->noise_q[q + 1];
        if (c->df_noise[q]) {
            for (int32_t j = 0; j < s->f.n_q; j++) {
                const int32_t v = huff_value(b, t_tree, lav);
                if (v == -32768) return -1;
                cur[j] = (int16_t)(c->noise_q[q][j] + delta * v);
            }
        } else {
            cur[0] = (int16_t)(delta * (int32_t)aacdec_getbits(b, 5));
            for (int32_t j = 1; j < s->f.n_q; j++) {
                const int32_t v = huff_value(b, f_tree, lav);
                if (v == -32768) return -1;
                cur[j] = (int16_t)(cur[j - 1] + delta * v);
            }
        }
    }
    memcpy(c->noise_q[0], c->noise_q[c->num_noise], sizeof c->noise_q[0]);
    return b->overrun ? -1 : 0;
}

void read_sinusoids(const aacdec_sbr *s, aacdec_bits *b, aacdec_sbr_channel *c)
{
    c->add_harmonic_flag = (uint8_t)aacdec_getbit(b);
    if (c->add_harmonic_flag)
        for (int32_t i = 0; i < s->f.n_high; i++) c->add_harmonic[i] = (uint8_t)aacdec_getbit(b);
    else
        memset(c->add_harmonic, 0, sizeof c->add_harmonic);
}

// bs_extended_data: parametric stereo (id 2) for a single channel when allowed, anything else
// passed over. -1 when an extension claims more bits than it has, and for parametric stereo where
// it is not allowed (a channel pair) or a second time.
int32_t read_extensions(aacdec_sbr *s, aacdec_bits *b, bool ps_allowed, bool *ps_read)
{
    if (!aacdec_getbit(b)) return 0;
    int32_t count = (int32_t)aacdec_getbits(b, 4);
    if (count == 15) count += (int32_t)aacdec_getbits(b, 8);
    int32_t left = count * 8;
    while (left > 7 && !b->overrun) {
        const uint32_t id = aacdec_getbits(b, 2);
        left -= 2;
        if (id == 2 && (!ps_allowed || *ps_read)) return -1;
        if (id == 2 && s->ps_enabled) {
            const int32_t used = aacdec_ps_read(&s->ps, b, left);
            if (used < 0) return -1;
            left -= used;
            *ps_read = true;
        } else {
            aacdec_skipbits(b, left);
            left = 0;
        }
    }
    if (left < 0) return -1;
    aacdec_skipbits(b, left);
    return b->overrun ? -1 : 0;
}

// Range of the decoded integers: envelope values below 0 become 0 and noise floors are held to
// 0..35; an envelope value above 35 (3.0 dB) or 70 (1.5 dB) makes the channel's data not valid.
bool values_in_range(const aacdec_sbr *s, aacdec_sbr_channel *c)
{
    const int32_t env_max = c->amp_res ? 35 : 70;
    const uint8_t n_bands[2] = {s->f.n_low, s->f.n_high};
    bool ok = true;
    for (int32_t e = 1; e <= c->num_env; e++)
        for (int32_t k = 0; k < n_bands[c->freq_res[e]]; k++) {
            if (c->env_q[e][k] < 0) c->env_q[e][k] = 0;
            ok = ok && c->env_q[e][k] <= env_max;
        }
    for (int32_t q = 1; q <= c->num_noise; q++)
        for (int32_t k = 0; k < s->f.n_q; k++)
            c->noise_q[q][k] = (int16_t)(c->noise_q[q][k] < 0 ? 0 : c->noise_q[q][k] > 35 ? 35 : c->noise_q[q][k]);
    return ok;
}

// sbr_single_channel_element / sbr_channel_pair_element. -1 when the data cannot be read, else 0
// with bad[c] set for a channel whose values are out of range (both for a coupled pair).
int32_t read_data(aacdec_sbr *s, aacdec_bits *b, bool pair, aacdec_sbr_channel *c0, aacdec_sbr_channel *c1,
                  bool *coupled, bool *ps_read, bool *bad)
{
    *coupled = false;
    bad[0] = bad[1] = false;
    if (!pair) {
        if (aacdec_getbit(b)) aacdec_getbits(b, 4);
        if (read_grid(s, b, c0)) return -1;
        read_dtdf(b, c0);
        read_invf(s, b, c0);
        if (read_envelope(s, b, c0, false) || read_noise(s, b, c0, false)) return -1;
        read_sinusoids(s, b, c0);
        if (read_extensions(s, b, true, ps_read)) return -1;
        bad[0] = !values_in_range(s, c0);
        return 0;
    }
    if (aacdec_getbit(b)) aacdec_getbits(b, 8);
    if (s->element_mode != 2) {
        // Pair data under a header that came with a single channel: refused until the next header.
        s->header_status = AACDEC_SBR_HEADER_READ;
        return -1;
    }
    *coupled = aacdec_getbit(b) != 0;
    if (*coupled) {
        if (read_grid(s, b, c0)) return -1;
        copy_grid(c1, c0);
        read_dtdf(b, c0);
        read_dtdf(b, c1);
        read_invf(s, b, c0);
        memcpy(c1->invf_prev, c1->invf, sizeof c1->invf);
        memcpy(c1->invf, c0->invf, sizeof c1->invf);
        if (read_envelope(s, b, c0, false) || read_noise(s, b, c0, false)) return -1;
        if (read_envelope(s, b, c1, true) || read_noise(s, b, c1, true)) return -1;
    } else {
        if (read_grid(s, b, c0) || read_grid(s, b, c1)) return -1;
        read_dtdf(b, c0);
        read_dtdf(b, c1);
        read_invf(s, b, c0);
        read_invf(s, b, c1);
        if (read_envelope(s, b, c0, false) || read_envelope(s, b, c1, false)) return -1;
        if (read_noise(s, b, c0, false) || read_noise(s, b, c1, false)) return -1;
    }
    read_sinusoids(s, b, c0);
    read_sinusoids(s, b, c1);
    if (read_extensions(s, b, false, ps_read)) return -1;
    bad[0] = !values_in_range(s, c0);
    bad[1] = !values_in_range(s, c1);
    if (*coupled) bad[0] = bad[1] = bad[0] || bad[1];
    return 0;
}

// Dequantisation: E = 64 * 2^(v * a), a = 1 (3.0 dB) or 1/2 (1.5 dB); Q = 2^(6 - q); a coupled
// pair's level and balance values become left and right.
void dequantise(const aacdec_sbr *s, aacdec_sbr_channel *c0, aacdec_sbr_channel *c1, bool coupled)
{
    const uint8_t n_bands[2] = {s->f.n_low, s->f.n_high};
    if (coupled) {
        const float a = c0->amp_res ? 1.0f : 0.5f, pan = c0->amp_res ? 12.0f : 24.0f;
        for (int32_t e = 1; e <= c0->num_env; e++)
            for (int32_t k = 0; k < n_bands[c0->freq_res[e]]; k++) {
                const float t1 = exp2f((float)c0->env_q[e][k] * a + 7.0f);
                const float t2 = exp2f((pan - (float)c1->env_q[e][k]) * a);
                const float fac = t1 / (1.0f + t2);
                c0->env[e][k] = fac;
                c1->env[e][k] = fac * t2;
            }
        for (int32_t q = 1; q <= c0->num_noise; q++)
            for (int32_t k = 0; k < s->f.n_q; k++) {
                const float t1 = exp2f(6.0f - (float)c0->noise_q[q][k] + 1.0f);
                const float t2 = exp2f(12.0f - (float)c1->noise_q[q][k]);
                const float fac = t1 / (1.0f + t2);
                c0->noise[q][k] = fac;
                c1->noise[q][k] = fac * t2;
            }
        return;
    }
    aacdec_sbr_channel *const both[2] = {c0, c1};
    for (aacdec_sbr_channel *c : both) {
        if (!c) continue;
        const float a = c->amp_res ? 1.0f : 0.5f;
        for (int32_t e = 1; e <= c->num_env; e++)
            for (int32_t k = 0; k < n_bands[c->freq_res[e]]; k++)
                c->env[e][k] = exp2f(a * (float)c->env_q[e][k] + 6.0f);
        for (int32_t q = 1; q <= c->num_noise; q++)
            for (int32_t k = 0; k < s->f.n_q; k++) c->noise[q][k] = exp2f(6.0f - (float)c->noise_q[q][k]);
    }
}

// A frame whose data could not be read: one envelope over the whole frame from the last good
// envelope and noise floor, 3 dB lower for every frame lost in a row, no sinusoids.
void conceal(const aacdec_sbr *s, aacdec_sbr_channel *c)
{
    const int32_t last_env = c->num_env, last_noise = c->num_noise;
    const uint8_t res = c->freq_res[last_env];
    begin_grid(c);
    const float fade = c->lost < 20 ? exp2f(-(float)(c->lost + 1)) : 0.0f;
    const uint8_t start = c->t_env_prev > AACDEC_SBR_SLOTS ? (uint8_t)(c->t_env_prev - AACDEC_SBR_SLOTS) : 0;
    const uint8_t n_bands[2] = {s->f.n_low, s->f.n_high};
    for (int32_t k = 0; k < n_bands[res]; k++) {
        c->env[1][k] = c->env[last_env][k] * (c->lost ? 0.5f : fade * 2.0f);
        c->env_q[1][k] = c->env_q[last_env][k];
    }
    for (int32_t k = 0; k < s->f.n_q; k++) {
        c->noise[1][k] = c->noise[last_noise][k];
        c->noise_q[1][k] = c->noise_q[last_noise][k];
    }
    c->frame_class = AACDEC_SBR_FIXFIX;
    c->num_env = 1;
    c->num_noise = 1;
    c->t_env[0] = start;
    c->t_env[1] = AACDEC_SBR_SLOTS;
    c->t_q[0] = start;
    c->t_q[1] = AACDEC_SBR_SLOTS;
    c->freq_res[1] = res;
    c->pointer = 0;
    c->e_a[1] = -1;
    c->add_harmonic_flag = 0;
    memset(c->add_harmonic, 0, sizeof c->add_harmonic);
    memcpy(c->invf_prev, c->invf, sizeof c->invf);
    if (c->lost < 255) c->lost++;
}

// The envelope of a channel's grid that covers slot t (the first or last beyond the grid).
int32_t envelope_at(const aacdec_sbr_channel *c, int32_t t)
{
    int32_t e = 0;
    while (e + 1 < c->num_env && t >= c->t_env[e + 1]) e++;
    return e;
}

// A channel's dequantised envelope value at subband k in envelope e.
float value_at(const aacdec_sbr *s, const aacdec_sbr_channel *c, int32_t e, int32_t k)
{
    const uint8_t res = c->freq_res[e + 1];
    const uint8_t *table = res ? s->f.f_high : s->f.f_low;
    const int32_t n = res ? s->f.n_high : s->f.n_low;
    int32_t i = 0;
    while (i + 1 < n && k >= table[i + 1]) i++;
    return c->env[e + 1][i];
}

// One parameter set for the averaged signal of a channel pair (dequantised values): the time borders
// of both channels (from the earliest first to the latest last border), a border fewer than 2 slots
// after the one kept before it or before the last one dropped, and while there are more than 5
// envelopes the border that ends the shortest one dropped; per envelope the finer frequency
// resolution of the channels' envelopes it overlaps; the energies and noise floors the mean of the
// channels' values there; per noise band the stronger inverse filtering, and a sinusoid where either
// channel has one; the transient at the first channel's transient border, else the second's.
void merge_pair(const aacdec_sbr *s, const aacdec_sbr_channel *a, const aacdec_sbr_channel *b, aacdec_sbr_channel *m)
{
    const aacdec_sbr_channel *const both[2] = {a, b};
    begin_grid(m);
    memcpy(m->invf_prev, m->invf, sizeof m->invf);
    const int32_t first = a->t_env[0] < b->t_env[0] ? a->t_env[0] : b->t_env[0];
    const int32_t last = a->t_env[a->num_env] > b->t_env[b->num_env] ? a->t_env[a->num_env] : b->t_env[b->num_env];
    uint8_t used[24] = {};
    for (const aacdec_sbr_channel *c : both)
        for (int32_t e = 0; e <= c->num_env; e++) used[c->t_env[e]] = 1;
    int32_t t[12], n = 0;
    t[n++] = first;
    for (int32_t x = first + 1; x < last; x++)
        if (used[x] && x - t[n - 1] >= 2 && last - x >= 2) t[n++] = x;
    t[n] = last;
    while (n > 5) {
        int32_t shortest = 1;
        for (int32_t j = 2; j < n; j++)
            if (t[j] - t[j - 1] < t[shortest] - t[shortest - 1]) shortest = j;
        memmove(t + shortest, t + shortest + 1, sizeof(int32_t) * (size_t)(n - shortest));
        n--;
    }
    m->frame_class = AACDEC_SBR_FIXFIX;
    m->num_env = (uint8_t)n;
    m->pointer = 0;
    for (int32_t j = 0; j <= n; j++) m->t_env[j] = (uint8_t)t[j];
    for (int32_t j = 0; j < n; j++) {
        uint8_t res = 0;
        for (const aacdec_sbr_channel *c : both)
            for (int32_t e = 0; e < c->num_env; e++)
                if (c->t_env[e] < t[j + 1] && c->t_env[e + 1] > t[j] && c->freq_res[e + 1]) res = 1;
        m->freq_res[j + 1] = res;
        const int32_t mid = (t[j] + t[j + 1]) / 2, ea = envelope_at(a, mid), eb = envelope_at(b, mid);
        const uint8_t *table = res ? s->f.f_high : s->f.f_low;
        const int32_t bands = res ? s->f.n_high : s->f.n_low;
        for (int32_t i = 0; i < bands; i++)
            m->env[j + 1][i] = 0.5f * (value_at(s, a, ea, table[i]) + value_at(s, b, eb, table[i]));
    }
    m->num_noise = (uint8_t)(n > 1 ? 2 : 1);
    m->t_q[0] = (uint8_t)first;
    m->t_q[m->num_noise] = (uint8_t)last;
    if (n > 1) {
        // The split nearest the first channel's (else the second's), at an envelope border.
        const int32_t want = a->num_noise > 1 ? a->t_q[1] : b->num_noise > 1 ? b->t_q[1] : t[n / 2];
        int32_t best = 1;
        for (int32_t j = 2; j < n; j++)
            if (abs(t[j] - want) < abs(t[best] - want)) best = j;
        m->t_q[1] = (uint8_t)t[best];
    }
    for (int32_t q = 0; q < m->num_noise; q++) {
        const int32_t mid = (m->t_q[q] + m->t_q[q + 1]) / 2;
        const int32_t qa = a->num_noise > 1 && mid >= a->t_q[1] ? 2 : 1, qb = b->num_noise > 1 && mid >= b->t_q[1] ? 2 : 1;
        for (int32_t i = 0; i < s->f.n_q; i++) m->noise[q + 1][i] = 0.5f * (a->noise[qa][i] + b->noise[qb][i]);
    }
    for (int32_t i = 0; i < s->f.n_q; i++) m->invf[i] = a->invf[i] > b->invf[i] ? a->invf[i] : b->invf[i];
    m->add_harmonic_flag = a->add_harmonic_flag | b->add_harmonic_flag;
    for (int32_t i = 0; i < 64; i++) m->add_harmonic[i] = a->add_harmonic[i] | b->add_harmonic[i];
    m->e_a[1] = -1;
    for (int32_t k = 1; k >= 0; k--) {
        const aacdec_sbr_channel *c = both[k];
        if (c->e_a[1] < 0 || c->e_a[1] >= c->num_env) continue;
        int32_t j = 0;
        while (j + 1 < n && t[j + 1] <= c->t_env[c->e_a[1]]) j++;
        m->e_a[1] = (int8_t)j;
    }
}

// ---------------------------------------------------------------------------------------------
// QMF banks

// The banks' modulations as FFTs. Analysis: W(k) = 2 sum_n u(n) e^{j pi (k + 1/2)(2n - 1/2) / 64}
// = 2 e^{-j pi (k + 1/2) / 128} sum_n [u(n) e^{j pi n / 64}] e^{j 2 pi k n / 64}, a 64-point
// inverse DFT. Synthesis: v(n) = 1/64 Re sum_k X(k) e^{j pi (k + 1/2)(2n - 255) / 128}
// = 1/64 Re e^{j pi n / 128} sum_k [X(k) e^{-j pi 127.5 (k + 1/2) / 64}] e^{j 2 pi k n / 128}, a
// 128-point inverse DFT of the 64 values padded with zeros.
void qmf_tables(aacdec_sbr *s)
{
    for (int32_t n = 0; n < 64; n++) {
        s->ana_pre[n][0] = (float)cos(k_pi * n / 64.0);
        s->ana_pre[n][1] = (float)sin(k_pi * n / 64.0);
        const double a = -k_pi * 127.5 * (n + 0.5) / 64.0;
        s->syn_pre[n][0] = (float)cos(a);
        s->syn_pre[n][1] = (float)sin(a);
    }
    for (int32_t k = 0; k < 32; k++) {
        const double a = -k_pi * (k + 0.5) / 128.0;
        s->ana_post[k][0] = (float)(2.0 * cos(a));
        s->ana_post[k][1] = (float)(2.0 * sin(a));
    }
    for (int32_t n = 0; n < 128; n++) {
        s->syn_post[n][0] = (float)(cos(k_pi * n / 128.0) / 64.0);
        s->syn_post[n][1] = (float)(sin(k_pi * n / 128.0) / 64.0);
    }
    for (int32_t n = 0; n < 32; n++) {
        s->lp_ana_rot[n][0] = (float)(2.0 * cos(k_pi * n / 64.0));
        s->lp_ana_rot[n][1] = (float)(-2.0 * sin(k_pi * n / 64.0));
    }
    for (int32_t m = 0; m < 64; m++) {
        s->lp_syn_rot[m][0] = (float)(cos(k_pi * m / 128.0) / 32.0);
        s->lp_syn_rot[m][1] = (float)(-sin(k_pi * m / 128.0) / 32.0);
    }
    aacdec_fft_twiddles(s->fft_w);
}

// An inverse DFT (e^{+j}) of n points by the forward FFT on conjugates; the result is left
// conjugated (the callers fold the sign into their rotation).
void inverse_dft_conj(const aacdec_sbr *s, float (*x)[2], int32_t n)
{
    for (int32_t i = 0; i < n; i++) x[i][1] = -x[i][1];
    aacdec_fft(s->fft_w, x, n);
}

// The low-power analysis modulation: X(k) = 2 sum_n u(n) cos(pi (k + 1/2)(2n - 96) / 64), 32 real
// subbands. Folded about n = 48 (the kernel is even there and changes sign 64 places away; n = 16
// meets a zero), it is the DCT-III X(k) = 2 sum_n y(n) cos(pi (2k + 1) n / 64) of 32 values: the
// transpose of the DCT-II below, the real parts of a 32-point FFT of y(n) e^{-j pi n / 64}, whose
// bin j is X(2j) and bin 31 - j is X(2j + 1).
void lp_analysis_modulation(const aacdec_sbr *s, const float *u, float (*w)[2])
{
    float z[32][2];
    for (int32_t n = 0; n < 32; n++) {
        const float y = n == 0 ? u[48] : n < 16 ? u[48 + n] + u[48 - n] : u[48 - n] - u[n - 16];
        z[n][0] = y * s->lp_ana_rot[n][0];
        z[n][1] = y * s->lp_ana_rot[n][1];
    }
    aacdec_fft(s->fft_w, z, 32);
    for (int32_t j = 0; j < 16; j++) {
        w[2 * j][0] = z[j][0];
        w[2 * j + 1][0] = z[31 - j][0];
        w[2 * j][1] = w[2 * j + 1][1] = 0.0f;
    }
}

// The low-power synthesis modulation: v(n) = 1/32 sum_k X(k) cos(pi (k + 1/2)(2n - 64) / 128),
// n < 128, from the real parts. With m = n - 32 it is c(|m|) of the DCT-II
// c(m) = sum_k X(k) cos(pi (2k + 1) m / 128), m < 64, with c(64) = 0 and c(m) = -c(128 - m) above;
// the DCT-II is the real part of e^{-j pi m / 128} times the 64-point FFT of the values reordered
// (even ones forward, odd ones backward).
void lp_synthesis_modulation(const aacdec_sbr *s, const float (*x)[2], float *v)
{
    float q[64][2];
    for (int32_t j = 0; j < 32; j++) {
        q[j][0] = x[2 * j][0];
        q[63 - j][0] = x[2 * j + 1][0];
        q[j][1] = q[63 - j][1] = 0.0f;
    }
    aacdec_fft(s->fft_w, q, 64);
    float c[65];
    for (int32_t m = 0; m < 64; m++) c[m] = q[m][0] * s->lp_syn_rot[m][0] - q[m][1] * s->lp_syn_rot[m][1];
    c[64] = 0.0f;
    for (int32_t n = 0; n < 128; n++) {
        const int32_t m = n - 32;
        v[n] = m < 0 ? c[-m] : m <= 64 ? c[m] : -c[128 - m];
    }
}

// 32 slots of 32 new samples into 32 complex subbands each (real ones in low-power mode).
void qmf_analysis(aacdec_sbr *s, aacdec_sbr_channel *c, const float *in, float (*w)[32][2])
{
    float *x = c->ana;
    for (int32_t l = 0; l < AACDEC_SBR_QMF_SLOTS; l++) {
        memmove(x + 32, x, 288 * sizeof(float));
        for (int32_t n = 0; n < 32; n++) x[31 - n] = in[l * 32 + n];
        float u[64];
        for (int32_t n = 0; n < 64; n++) {
            float sum = 0.0f;
            for (int32_t j = 0; j < 5; j++) sum += x[n + 64 * j] * aac_sbr_qmf_window[2 * (n + 64 * j)];
            u[n] = sum;
        }
        if (s->low_power) {
            lp_analysis_modulation(s, u, w[l]);
            continue;
        }
        float z[64][2];
        for (int32_t n = 0; n < 64; n++) {
            z[n][0] = u[n] * s->ana_pre[n][0];
            z[n][1] = u[n] * s->ana_pre[n][1];
        }
        inverse_dft_conj(s, z, 64);
        for (int32_t k = 0; k < 32; k++) {
            const float zr = z[k][0], zi = -z[k][1];
            w[l][k][0] = zr * s->ana_post[k][0] - zi * s->ana_post[k][1];
            w[l][k][1] = zr * s->ana_post[k][1] + zi * s->ana_post[k][0];
        }
    }
}

// 32 slots of 64 complex subbands (the real parts in low-power mode) into 64 samples each.
void qmf_synthesis(const aacdec_sbr *s, aacdec_sbr_channel *c, const float (*x)[64][2], float *out)
{
    float *v = c->syn;
    for (int32_t l = 0; l < AACDEC_SBR_QMF_SLOTS; l++) {
        memmove(v + 128, v, 1152 * sizeof(float));
        if (s->low_power) {
            lp_synthesis_modulation(s, x[l], v);
        } else {
            float y[128][2];
            for (int32_t k = 0; k < 64; k++) {
                const float xr = x[l][k][0], xi = x[l][k][1];
                y[k][0] = xr * s->syn_pre[k][0] - xi * s->syn_pre[k][1];
                y[k][1] = xr * s->syn_pre[k][1] + xi * s->syn_pre[k][0];
            }
            memset(y + 64, 0, sizeof(float) * 64 * 2);
            inverse_dft_conj(s, y, 128);
            for (int32_t n = 0; n < 128; n++) v[n] = y[n][0] * s->syn_post[n][0] + y[n][1] * s->syn_post[n][1];
        }
        float *o = out + l * 64;
        for (int32_t j = 0; j < 64; j++) {
            float sum = 0.0f;
            for (int32_t i = 0; i < 5; i++)
                sum += v[256 * i + j] * aac_sbr_qmf_window[128 * i + j] +
                       v[256 * i + 192 + j] * aac_sbr_qmf_window[128 * i + 64 + j];
            o[j] = sum;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// HF generation and adjustment

// Low power: the degree of aliasing of each low subband with the one below it, from the signs of
// the reflection coefficients (a real subband's spectrum is mirrored in every other subband, so
// content at a border gives r < 0 in an even subband and r > 0 in an odd one): 1 when both sides of
// the border carry content there, else 1 - r^2 of the subband below as the standard weighs it.
void aliasing_degree(aacdec_sbr *s, int32_t bands)
{
    float *deg = s->deg;
    const float *r = s->refl;
    memset(s->deg, 0, sizeof s->deg);
    for (int32_t k = 2; k < bands; k++) {
        const float sign = (k & 1) ? -1.0f : 1.0f;   // even subbands: r < 0 at the lower border
        if (sign * r[k] >= 0.0f) continue;
        if (sign * r[k - 1] < 0.0f) {
            deg[k] = 1.0f;
            if (sign * r[k - 2] > 0.0f) deg[k - 1] = 1.0f - r[k - 1] * r[k - 1];
        } else if (sign * r[k - 2] > 0.0f) {
            deg[k] = 1.0f - r[k - 1] * r[k - 1];
        }
    }
}

// Prediction coefficients of the low band by the covariance method.
void inverse_filter(aacdec_sbr *s, int32_t bands)
{
    for (int32_t k = 0; k < bands; k++) {
        // phi[i][j] = sum over n of x(n - i) conj(x(n - j)), n over the frame and 6 slots before.
        double p01r = 0, p01i = 0, p02r = 0, p02i = 0, p11 = 0, p12r = 0, p12i = 0, p22 = 0;
        for (int32_t n = 0; n < AACDEC_SBR_QMF_SLOTS + 6; n++) {
            const float *x0 = s->x_low[n + 2][k], *x1 = s->x_low[n + 1][k], *x2 = s->x_low[n][k];
            p01r += (double)x0[0] * x1[0] + (double)x0[1] * x1[1];
            p01i += (double)x0[1] * x1[0] - (double)x0[0] * x1[1];
            p02r += (double)x0[0] * x2[0] + (double)x0[1] * x2[1];
            p02i += (double)x0[1] * x2[0] - (double)x0[0] * x2[1];
            p11 += (double)x1[0] * x1[0] + (double)x1[1] * x1[1];
            p12r += (double)x1[0] * x2[0] + (double)x1[1] * x2[1];
            p12i += (double)x1[1] * x2[0] - (double)x1[0] * x2[1];
            p22 += (double)x2[0] * x2[0] + (double)x2[1] * x2[1];
        }
        double a1r = 0, a1i = 0, a0r = 0, a0i = 0;
        const double d = p22 * p11 - (p12r * p12r + p12i * p12i) / 1.000001;
        if (d != 0.0) {
            // alpha1 = (phi01 phi12 - phi02 phi11) / d
            a1r = (p01r * p12r - p01i * p12i - p02r * p11) / d;
            a1i = (p01r * p12i + p01i * p12r - p02i * p11) / d;
        }
        if (p11 != 0.0) {
            // alpha0 = -(phi01 + alpha1 conj(phi12)) / phi11
            a0r = -(p01r + a1r * p12r + a1i * p12i) / p11;
            a0i = -(p01i + a1i * p12r - a1r * p12i) / p11;
        }
        if (a1r * a1r + a1i * a1i >= 16.0 || a0r * a0r + a0i * a0i >= 16.0) a1r = a1i = a0r = a0i = 0;
        s->alpha0[k][0] = (float)a0r;
        s->alpha0[k][1] = (float)a0i;
        s->alpha1[k][0] = (float)a1r;
        s->alpha1[k][1] = (float)a1i;
        // Low power: the first reflection coefficient, -phi01 / phi11, for the degree of aliasing.
        const double r = p11 != 0.0 ? -p01r / p11 : 0.0;
        s->refl[k] = (float)(r < -1.0 ? -1.0 : r > 1.0 ? 1.0 : r);
    }
    if (s->low_power) aliasing_degree(s, bands);
}

void hf_generate(aacdec_sbr *s, const aacdec_sbr_channel *c)
{
    const aacdec_sbr_freq &f = s->f;
    const int32_t start = 2 * c->t_env[0] + AACDEC_SBR_HFADJ, end = 2 * c->t_env[c->num_env] + AACDEC_SBR_HFADJ;
    int32_t k = f.kx, g = 0;
    for (int32_t p = 0; p < f.num_patches; p++) {
        for (int32_t x = 0; x < f.patch_num[p]; x++, k++) {
            const int32_t src = f.patch_start[p] + x;
            // A patch's first subband borders another patch's last: no aliasing across it.
            if (s->low_power) s->deg[k] = x ? s->deg[src] : 0.0f;
            while (g < f.n_q && k >= f.f_noise[g + 1]) g++;
            const float bw = c->bw[g];
            const float a0r = s->alpha0[src][0] * bw, a0i = s->alpha0[src][1] * bw;
            const float a1r = s->alpha1[src][0] * bw * bw, a1i = s->alpha1[src][1] * bw * bw;
            for (int32_t i = start; i < end; i++) {
                const float *x0 = s->x_low[i][src], *x1 = s->x_low[i - 1][src], *x2 = s->x_low[i - 2][src];
                s->x_high[i][k][0] = x0[0] + a0r * x1[0] - a0i * x1[1] + a1r * x2[0] - a1i * x2[1];
                s->x_high[i][k][1] = x0[1] + a0r * x1[1] + a0i * x1[0] + a1r * x2[1] + a1i * x2[0];
            }
        }
    }
    for (; k < f.kx + f.m; k++)
        for (int32_t i = start; i < end; i++) s->x_high[i][k][0] = s->x_high[i][k][1] = 0.0f;
}

// Low power: the gains of each run of subbands that alias with their neighbours (and carry no
// sinusoid) are drawn towards the run's common gain by the subbands' degree of aliasing, keeping the
// run's adjusted energy (energy-domain gains, as the limiter's).
void alias_reduction(const aacdec_sbr *s, const float *e_curr, const uint8_t *s_mapped, float *gain)
{
    const int32_t kx = s->f.kx, m_max = s->f.m;
    const float *deg = s->deg;
    int32_t bounds[2 * 48 + 2], n = 0;
    bool grouping = false;
    for (int32_t k = kx; k < kx + m_max - 1; k++) {
        if (deg[k + 1] != 0.0f && !s_mapped[k - kx]) {
            if (!grouping) bounds[n++] = k - kx, grouping = true;
        } else if (grouping) {
            bounds[n++] = (s_mapped[k - kx] ? k : k + 1) - kx;
            grouping = false;
        }
    }
    if (grouping) bounds[n++] = m_max;
    for (int32_t g = 0; g + 1 < n; g += 2) {
        const int32_t a = bounds[g], b = bounds[g + 1];
        float e_est = 0.0f, e_total = 0.0f, g2[48];
        for (int32_t m = a; m < b; m++) {
            e_est += e_curr[m];
            e_total += e_curr[m] * gain[m] * gain[m];
        }
        const float target = e_est > 0.0f ? e_total / e_est : 0.0f;
        float e_new = 0.0f;
        for (int32_t m = a; m < b; m++) {
            const float alpha = m < m_max - 1 ? fmaxf(deg[m + kx], deg[m + kx + 1]) : deg[m + kx];
            g2[m] = alpha * target + (1.0f - alpha) * gain[m] * gain[m];
            e_new += g2[m] * e_curr[m];
        }
        const float keep = e_new > 0.0f ? e_total / e_new : 0.0f;
        for (int32_t m = a; m < b; m++) gain[m] = sqrtf(g2[m] * keep);
    }
}

// The imaginary part of the sinusoid's phase in the first SBR subband.
float sin_im_first(uint32_t index_sine, int32_t kx)
{
    const float im = index_sine == 1 ? 1.0f : index_sine == 3 ? -1.0f : 0.0f;
    return (kx & 1) ? -im : im;
}

// Low power, in the slots where a sinusoid's real part is 0: it leaks into the subbands beside it
// (the one below the first SBR subband included) with the factor 0.00815, with opposite signs
// below and above, alternating with the subband as the imaginary part does.
void sinusoid_leakage(const float *s_m, int32_t m_max, float sin_im, float (*y)[2])
{
    for (int32_t m = 0; m < m_max; m++, sin_im = -sin_im) {
        if (s_m[m] == 0.0f) continue;
        const float leak = 0.00815f * s_m[m] * sin_im;
        y[m - 1][0] += leak;
        if (m + 1 < m_max) y[m + 1][0] -= leak;
    }
}

void hf_adjust(aacdec_sbr *s, aacdec_sbr_channel *c)
{
    const aacdec_sbr_freq &f = s->f;
    const int32_t kx = f.kx, m_max = f.m, n_env = c->num_env;
    float e_orig[5][48] = {}, q_mapped[5][48] = {}, s_m[5][48] = {}, q_m[5][48] = {}, gain[5][48] = {};
    uint8_t s_index[6][48], s_mapped[5][48] = {};
    memcpy(s_index[0], c->s_index, 48);
    const uint8_t n_bands[2] = {f.n_low, f.n_high};
    // Mapping of the envelope, noise floor and sinusoids onto the subbands.
    for (int32_t e = 0; e < n_env; e++) {
        const uint8_t *table = c->freq_res[e + 1] ? f.f_high : f.f_low;
        const int32_t n = n_bands[c->freq_res[e + 1]];
        for (int32_t i = 0; i < n; i++)
            for (int32_t m = table[i]; m < table[i + 1]; m++) e_orig[e][m - kx] = c->env[e + 1][i];
        const int32_t q = (c->num_noise > 1 && c->t_env[e] >= c->t_q[1]) ? 2 : 1;
        for (int32_t i = 0; i < f.n_q; i++)
            for (int32_t m = f.f_noise[i]; m < f.f_noise[i + 1]; m++) q_mapped[e][m - kx] = c->noise[q][i];
        memset(s_index[e + 1], 0, 48);
        if (c->add_harmonic_flag)
            for (int32_t i = 0; i < f.n_high; i++) {
                const int32_t mid = ((f.f_high[i] + f.f_high[i + 1]) >> 1) - kx;
                s_index[e + 1][mid] = (uint8_t)(c->add_harmonic[i] && (e >= c->e_a[1] || s_index[0][mid] == 1));
            }
        for (int32_t i = 0; i < n; i++) {
            uint8_t present = 0;
            for (int32_t m = table[i]; m < table[i + 1]; m++)
                if (s_index[e + 1][m - kx]) present = 1;
            for (int32_t m = table[i]; m < table[i + 1]; m++) s_mapped[e][m - kx] = present;
        }
    }
    memcpy(c->s_index, s_index[n_env], 48);
    // Energies of the generated high band.
    const float e_scale = s->low_power ? k_lp_energy : 1.0f;
    for (int32_t e = 0; e < n_env; e++) {
        const int32_t lo = 2 * c->t_env[e] + AACDEC_SBR_HFADJ, hi = 2 * c->t_env[e + 1] + AACDEC_SBR_HFADJ;
        if (s->hdr.interpol_freq) {
            const float scale = e_scale / (float)(hi - lo);
            for (int32_t m = 0; m < m_max; m++) {
                float sum = 0.0f;
                for (int32_t i = lo; i < hi; i++) sum += s->x_high[i][m + kx][0] * s->x_high[i][m + kx][0] + s->x_high[i][m + kx][1] * s->x_high[i][m + kx][1];
                s->e_curr[e][m] = sum * scale;
            }
        } else {
            const uint8_t *table = c->freq_res[e + 1] ? f.f_high : f.f_low;
            for (int32_t p = 0; p < n_bands[c->freq_res[e + 1]]; p++) {
                float sum = 0.0f;
                for (int32_t k = table[p]; k < table[p + 1]; k++)
                    for (int32_t i = lo; i < hi; i++) sum += s->x_high[i][k][0] * s->x_high[i][k][0] + s->x_high[i][k][1] * s->x_high[i][k][1];
                sum *= e_scale / (float)((hi - lo) * (table[p + 1] - table[p]));
                for (int32_t k = table[p]; k < table[p + 1]; k++) s->e_curr[e][k - kx] = sum;
            }
        }
    }
    // Gains with the limiter and the boost.
    static const float k_lim_gain[4] = {0.70795f, 1.0f, 1.41254f, 10000000000.0f};
    constexpr float eps = 1.1920928955078125e-07f;
    for (int32_t e = 0; e < n_env; e++) {
        const bool delta = !(e == c->e_a[0] || e == c->e_a[1]);
        for (int32_t l = 0; l < f.n_lim; l++) {
            const int32_t m0 = f.f_lim[l] - kx, m1 = f.f_lim[l + 1] - kx;
            float sum_orig = 0.0f, sum_curr = 0.0f;
            for (int32_t m = m0; m < m1; m++) {
                const float temp = e_orig[e][m] / (1.0f + q_mapped[e][m]);
                q_m[e][m] = sqrtf(temp * q_mapped[e][m]);
                s_m[e][m] = sqrtf(temp * (float)s_index[e + 1][m]);
                if (!s_mapped[e][m])
                    gain[e][m] = sqrtf(e_orig[e][m] / ((1.0f + s->e_curr[e][m]) * (1.0f + q_mapped[e][m] * (delta ? 1.0f : 0.0f))));
                else
                    gain[e][m] = sqrtf(e_orig[e][m] * q_mapped[e][m] / ((1.0f + s->e_curr[e][m]) * (1.0f + q_mapped[e][m])));
                gain[e][m] += 1.17549435e-38f;
                sum_orig += e_orig[e][m];
                sum_curr += s->e_curr[e][m];
            }
            float g_max = k_lim_gain[s->hdr.limiter_gains] * sqrtf((eps + sum_orig) / (eps + sum_curr));
            if (g_max > 100000.0f) g_max = 100000.0f;
            for (int32_t m = m0; m < m1; m++) {
                const float q_max = q_m[e][m] * g_max / gain[e][m];
                if (q_max < q_m[e][m]) q_m[e][m] = q_max;
                if (g_max < gain[e][m]) gain[e][m] = g_max;
            }
            float sum_new = 0.0f;
            for (int32_t m = m0; m < m1; m++)
                sum_new += s->e_curr[e][m] * gain[e][m] * gain[e][m] + s_m[e][m] * s_m[e][m] +
                           ((delta && s_m[e][m] == 0.0f) ? q_m[e][m] * q_m[e][m] : 0.0f);
            float boost = sqrtf((eps + sum_orig) / (eps + sum_new));
            if (boost > 1.584893192f) boost = 1.584893192f;
            for (int32_t m = m0; m < m1; m++) {
                gain[e][m] *= boost;
                q_m[e][m] *= boost;
                s_m[e][m] *= boost;
            }
        }
        if (s->low_power) alias_reduction(s, s->e_curr[e], s_mapped[e], gain[e]);
    }
    // Assembly with smoothing, noise and sinusoids.
    static const float k_smooth[5] = {0.33333333333333f, 0.30150283239582f, 0.21816949906249f, 0.11516383427084f, 0.03183050093751f};
    const int32_t h_sl = s->hdr.smoothing_mode ? 0 : 4;
    float g_temp[4 + 40][48], q_temp[4 + 40][48];
    const int32_t first = 2 * c->t_env[0];
    for (int32_t i = 0; i < 4; i++) {
        memcpy(g_temp[first + i], c->reset ? gain[0] : c->g_hist[i], sizeof g_temp[0]);
        memcpy(q_temp[first + i], c->reset ? q_m[0] : c->q_hist[i], sizeof q_temp[0]);
    }
    for (int32_t e = 0; e < n_env; e++)
        for (int32_t i = 2 * c->t_env[e]; i < 2 * c->t_env[e + 1]; i++) {
            memcpy(g_temp[h_sl + i], gain[e], sizeof g_temp[0]);
            memcpy(q_temp[h_sl + i], q_m[e], sizeof q_temp[0]);
        }
    const int32_t last = 2 * c->t_env[n_env];
    for (int32_t i = 0; i < 4; i++) {
        memcpy(c->g_hist[i], g_temp[last + i], sizeof c->g_hist[0]);
        memcpy(c->q_hist[i], q_temp[last + i], sizeof c->q_hist[0]);
    }
    uint32_t index_noise = c->index_noise, index_sine = c->index_sine;
    const float noise_scale = s->low_power ? k_lp_noise : 1.0f;
    for (int32_t e = 0; e < n_env; e++) {
        const bool transient = e == c->e_a[0] || e == c->e_a[1];
        for (int32_t i = 2 * c->t_env[e]; i < 2 * c->t_env[e + 1]; i++) {
            float g_filt[48], q_filt[48];
            if (h_sl && !transient) {
                for (int32_t m = 0; m < m_max; m++) {
                    float g = 0.0f, q = 0.0f;
                    for (int32_t j = 0; j <= h_sl; j++) {
                        g += g_temp[i + h_sl - j][m] * k_smooth[j];
                        q += q_temp[i + h_sl - j][m] * k_smooth[j];
                    }
                    g_filt[m] = g;
                    q_filt[m] = q;
                }
            } else {
                memcpy(g_filt, g_temp[i + h_sl], sizeof g_filt);
                memcpy(q_filt, q_temp[i + h_sl], sizeof q_filt);
            }
            const float *xh = s->x_high[i + AACDEC_SBR_HFADJ][kx];
            float (*y)[2] = s->y[i] + kx;
            // Sinusoid phase (1, j, -1, -j) per slot; the imaginary part alternates with the subband.
            const float sin_re = index_sine == 0 ? 1.0f : index_sine == 2 ? -1.0f : 0.0f;
            float sin_im = sin_im_first(index_sine, kx);
            for (int32_t m = 0; m < m_max; m++) {
                float yr = xh[2 * m] * g_filt[m], yi = xh[2 * m + 1] * g_filt[m];
                const uint32_t idx = (index_noise + (uint32_t)m + 1) & 511u;
                if (s_m[e][m] != 0.0f) {
                    yr += s_m[e][m] * sin_re;
                    yi += s_m[e][m] * sin_im;
                } else if (!transient) {
                    yr += q_filt[m] * noise_scale * aac_sbr_noise_table[idx][0];
                    yi += q_filt[m] * aac_sbr_noise_table[idx][1];
                }
                y[m][0] = yr;
                y[m][1] = yi;
                sin_im = -sin_im;
            }
            if (s->low_power && (index_sine & 1)) sinusoid_leakage(s_m[e], m_max, sin_im_first(index_sine, kx), y);
            index_noise = (index_noise + (uint32_t)m_max) & 511u;
            index_sine = (index_sine + 1) & 3u;
        }
    }
    c->index_noise = (uint16_t)index_noise;
    c->index_sine = (uint8_t)index_sine;
}

// One channel of a frame: analysis, HF generation and adjustment when SBR runs, and the
// synthesis matrix in x (32 slots of 64 subbands).
void process_channel(aacdec_sbr *s, aacdec_sbr_channel *c, const float *core, bool run, float (*x)[64][2])
{
    const int32_t kx = run ? s->f.kx : 32, m = run ? s->f.m : 0;
    float w[32][32][2];
    qmf_analysis(s, c, core, w);
    memset(s->x_low, 0, sizeof s->x_low);
    for (int32_t i = 0; i < AACDEC_SBR_HFGEN; i++)
        for (int32_t k = 0; k < c->kx_prev; k++) {
            s->x_low[i][k][0] = c->w_hist[i][k][0];
            s->x_low[i][k][1] = c->w_hist[i][k][1];
        }
    for (int32_t i = 0; i < AACDEC_SBR_QMF_SLOTS; i++)
        for (int32_t k = 0; k < kx; k++) {
            s->x_low[i + AACDEC_SBR_HFGEN][k][0] = w[i][k][0];
            s->x_low[i + AACDEC_SBR_HFGEN][k][1] = w[i][k][1];
        }
    memcpy(c->w_hist, w[AACDEC_SBR_QMF_SLOTS - AACDEC_SBR_HFGEN], sizeof c->w_hist);
    memset(s->y, 0, sizeof s->y);
    if (run) {
        inverse_filter(s, s->f.k0);
        for (int32_t i = 0; i < s->f.n_q; i++) c->bw[i] = aacdec_sbr_chirp(c->invf[i], c->invf_prev[i], c->bw[i]);
        hf_generate(s, c);
        hf_adjust(s, c);
        c->reset = 0;
    }
    // The synthesis matrix: the low band, the previous frame's adjusted slots that reach into this
    // frame, then this frame's.
    memset(x, 0, sizeof(float) * 32 * 64 * 2);
    int32_t i_temp = 2 * (int32_t)c->t_env_prev - AACDEC_SBR_QMF_SLOTS;
    if (i_temp < 0) i_temp = 0;
    if (i_temp > 6) i_temp = 6;
    for (int32_t i = 0; i < i_temp; i++) {
        for (int32_t k = 0; k < c->kx_prev; k++) {
            x[i][k][0] = s->x_low[i + AACDEC_SBR_HFADJ][k][0];
            x[i][k][1] = s->x_low[i + AACDEC_SBR_HFADJ][k][1];
        }
        for (int32_t k = c->kx_prev; k < c->kx_prev + c->m_prev && k < 64; k++) {
            x[i][k][0] = c->y_tail[i][k][0];
            x[i][k][1] = c->y_tail[i][k][1];
        }
        if (c->kx_prev > 0) x[i][c->kx_prev - 1][0] += c->y_tail[i][c->kx_prev - 1][0];
    }
    for (int32_t i = i_temp; i < AACDEC_SBR_QMF_SLOTS; i++) {
        for (int32_t k = 0; k < kx; k++) {
            x[i][k][0] = s->x_low[i + AACDEC_SBR_HFADJ][k][0];
            x[i][k][1] = s->x_low[i + AACDEC_SBR_HFADJ][k][1];
        }
        for (int32_t k = kx; k < kx + m; k++) {
            x[i][k][0] = s->y[i][k][0];
            x[i][k][1] = s->y[i][k][1];
        }
        if (kx > 0) x[i][kx - 1][0] += s->y[i][kx - 1][0];   // low power: a sinusoid's leakage
    }
    memcpy(c->y_tail, s->y[AACDEC_SBR_QMF_SLOTS], sizeof c->y_tail);
    if (!run) c->t_env_prev = 0;
    c->kx_prev = (uint8_t)kx;
    c->m_prev = (uint8_t)m;
}

// A channel's parameters as before any header.
void channel_defaults(aacdec_sbr_channel *c)
{
    c->kx_prev = 32;
    c->e_a[1] = -1;
    c->num_env = 1;
    c->t_env[1] = AACDEC_SBR_SLOTS;
}

// SBR given up for the stream until the next header: the header, the channels' parameters and the
// parametric-stereo parameters go; the QMF banks' delay lines, the low-band history and the slots
// the last frame reaches into stay, so that the output goes on without a break.
void drop(aacdec_sbr *s)
{
    s->header_status = AACDEC_SBR_HEADER_NONE;
    s->hdr = aacdec_sbr_header{};
    for (aacdec_sbr_channel &c : s->ch) {
        const uint8_t t_env_prev = c.t_env_prev, kx_prev = c.kx_prev, m_prev = c.m_prev;
        memset(&c, 0, offsetof(aacdec_sbr_channel, w_hist));
        channel_defaults(&c);
        c.t_env_prev = t_env_prev;
        c.kx_prev = kx_prev;
        c.m_prev = m_prev;
    }
    aacdec_ps_init(&s->ps);
}

}   // namespace

void aacdec_sbr_init(aacdec_sbr *s)
{
    memset(s, 0, sizeof *s);
    for (aacdec_sbr_channel &c : s->ch) channel_defaults(&c);
    s->ps_enabled = 1;
    qmf_tables(s);
    aacdec_ps_init(&s->ps);
}

aacdec_sbr *aacdec_sbr_open(int32_t core_rate, int32_t frame_samples, int32_t at_core_rate, int32_t ps_capable,
                            void *mem)
{
    if (!mem || frame_samples != AACDEC_FRAME_SAMPLES || at_core_rate || core_rate <= 0 || 2 * core_rate > 96000)
        return nullptr;
    aacdec_sbr *s = static_cast<aacdec_sbr *>(mem);
    aacdec_sbr_init(s);
    s->rate = 2 * core_rate;
    aacdec_sbr_set_ps(s, ps_capable);
    return s;
}

void aacdec_sbr_set_ps(aacdec_sbr *s, int32_t enabled) { s->ps_enabled = enabled != 0; }

int32_t aacdec_sbr_frame(aacdec_sbr *s, const aacdec_bits *area, const aacdec_sbr_payload *payloads, int32_t count,
                         int32_t core_rate, const float (*core)[1024], int32_t *channels, float (*out)[2048])
{
    if (s->rate != 2 * core_rate) {
        s->header_status = AACDEC_SBR_HEADER_NONE;
        s->rate = 2 * core_rate;
    }
    const bool opened = s->header_status != AACDEC_SBR_HEADER_NONE;   // a header was in force before this frame
    const int32_t nch = *channels;
    s->low_power = nch == 2;
    bool have[2] = {false, false}, coupled = false, ps_read = false, header_failed = false;
    for (int32_t p = 0; p < count && !header_failed; p++) {
        const aacdec_sbr_payload &pl = payloads[p];
        if (pl.channel + (pl.pair ? 2 : 1) > nch) continue;
        aacdec_bits b = *area;
        if (pl.start_bit + pl.bits > area->size_bits) continue;
        b.size_bits = pl.start_bit + pl.bits;
        b.pos = pl.start_bit;
        b.overrun = false;
        if (pl.crc) {
            // A payload that fails its CRC is not read at all: not even its header.
            const uint32_t crc = aacdec_getbits(&b, 10);
            if (aacdec_sbr_crc10(&b, pl.bits - 10) != crc) continue;
        }
        if (aacdec_getbit(&b) && read_header(s, &b, pl.pair != 0)) {
            header_failed = true;
            break;
        }
        if (s->header_status == AACDEC_SBR_HEADER_NONE) continue;
        aacdec_sbr_channel *c0 = &s->ch[pl.channel], *c1 = pl.pair ? &s->ch[pl.channel + 1] : nullptr;
        // What reading changes, kept to restore when the payload is refused.
        constexpr size_t read_part = offsetof(aacdec_sbr_channel, env);
        uint8_t keep[2][read_part];
        memcpy(keep[0], c0, read_part);
        if (c1) memcpy(keep[1], c1, read_part);
        bool cpl = false, psr = false, bad[2];
        const int32_t r = read_data(s, &b, pl.pair != 0, c0, c1, &cpl, &psr, bad);
        if (r || b.size_bits - b.pos > 7 || b.overrun) {
            memcpy(c0, keep[0], read_part);
            if (c1) memcpy(c1, keep[1], read_part);
            continue;
        }
        // A channel with values out of range goes back to its previous values (concealed below).
        if (bad[0]) memcpy(c0, keep[0], read_part);
        if (c1 && bad[1]) memcpy(c1, keep[1], read_part);
        dequantise(s, bad[0] ? nullptr : c0, c1 && !bad[1] ? c1 : nullptr, cpl && !bad[0]);
        if (!bad[0]) have[pl.channel] = true, c0->lost = 0;
        if (c1 && !bad[1]) have[pl.channel + 1] = true, c1->lost = 0;
        coupled = coupled || cpl;
        ps_read = ps_read || psr;
    }
    bool valid = true;
    for (int32_t c = 0; c < nch; c++) valid = valid && have[c];
    // Without a header in force, or with data not valid under a header read only now, there are no
    // parameters to conceal from: the frame is the core signal and SBR starts again at a header.
    const bool run = !header_failed && s->header_status != AACDEC_SBR_HEADER_NONE && (valid || opened);
    s->error = run && !valid;
    if (!run) {
        drop(s);
        ps_read = false;
    }
    const bool ps = nch == 1 && s->ps_enabled && (ps_read || s->ps_seen);
    if (ps_read) s->ps_seen = 1;
    for (int32_t c = 0; c < nch; c++)
        if (run && !have[c]) conceal(s, &s->ch[c]);
    if (nch == 2 && !s->ps_enabled) {
        // Mono output of a channel pair: the cores averaged, one merged parameter set, SBR once.
        float mix[1024];
        for (int32_t i = 0; i < 1024; i++) mix[i] = 0.5f * core[0][i] + 0.5f * core[1][i];
        aacdec_sbr_channel *m = &s->ch[2];
        if (run) merge_pair(s, &s->ch[0], &s->ch[1], m);
        process_channel(s, m, mix, run, s->x[0]);
        qmf_synthesis(s, m, s->x[0], out[0]);
        *channels = 1;
        return run ? AACDEC_SBR_OK : AACDEC_SBR_NOT_RUN;
    }
    for (int32_t c = 0; c < nch; c++) process_channel(s, &s->ch[c], core[c], run, s->x[c]);
    const int32_t bands = run ? s->f.kx + s->f.m : 32;
    if (ps) {
        if (run) {
            // The hybrid filter looks 6 slots ahead into the low band (still in x_low from channel 0).
            float look[6][3][2];
            for (int32_t j = 0; j < 6; j++)
                for (int32_t q = 0; q < 3; q++) {
                    look[j][q][0] = s->x_low[AACDEC_SBR_QMF_SLOTS + AACDEC_SBR_HFADJ + j][q][0];
                    look[j][q][1] = s->x_low[AACDEC_SBR_QMF_SLOTS + AACDEC_SBR_HFADJ + j][q][1];
                }
            aacdec_ps_apply(&s->ps, ps_read, s->x[0], s->x[1], look, bands);
        } else {
            memcpy(s->x[1], s->x[0], sizeof s->x[1]);   // the mono core on both channels
        }
        qmf_synthesis(s, &s->ch[0], s->x[0], out[0]);
        qmf_synthesis(s, &s->ch[1], s->x[1], out[1]);
        *channels = 2;
    } else {
        for (int32_t c = 0; c < nch; c++) qmf_synthesis(s, &s->ch[c], s->x[c], out[c]);
    }
    return run ? AACDEC_SBR_OK : AACDEC_SBR_NOT_RUN;
}
