// The video-input block as one register file (zq4/regs/vin.h): S_Control's enable bit, S_Status'
// re-arm, the per-channel progress words, the MIPI lane status and the D-PHY words, and the
// picture source the DSP captures from. Pictures are made only when asked for (the encoder takes them), so an idle
// input costs nothing.
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <unordered_map>
#include <emmintrin.h>

#include "bands.h"
#include "codec_internal.h"
#include "eis_window.h"
#include "focus.h"
#include "hdr_mix.h"
#include "soc/actions.h"
#include "soc/bus.h"
#include "soc/clock.h"
#include "soc/dsp_model.h"
#include "idsp_internal.h"
#include "vin_internal.h"
#include "lens_internal.h"
#include "warp_internal.h"
#include "zq4/dsp_cmd_fields.h"
#include "zq4/dsp_ucode.h"
#include "zq4/regs/vin.h"

extern "C" {
#include <libswscale/swscale.h>
}

namespace soc {
namespace {



// Samples of a row through a 256-entry table, from `in` to `out`, sixteen at a time in SSE2
// registers: those equal to the ones of an earlier row (`above`, its results `above_out`; none:
// null) take its results, then each value of the sixteen found in turn and its result put in
// every lane that holds it (a synthetic scene's rows are runs of equal samples, shifted at most
// at their edges from row to row); sixteen with more than four values one by one.
__attribute__((target("sse2"))) void table_row(const uint8_t *in, uint8_t *out, size_t n, const uint8_t t[256], const uint8_t *above,
                                               const uint8_t *above_out)
{
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + i));
        __m128i o = v;
        unsigned left = 0xffff;
        if (above) {
            const __m128i eq = _mm_cmpeq_epi8(v, _mm_loadu_si128(reinterpret_cast<const __m128i *>(above + i)));
            o = _mm_or_si128(_mm_and_si128(eq, _mm_loadu_si128(reinterpret_cast<const __m128i *>(above_out + i))), _mm_andnot_si128(eq, o));
            left &= ~unsigned(_mm_movemask_epi8(eq));
        }
        for (int values = 0; left && values < 4; values++) {
            const uint8_t s = in[i + unsigned(__builtin_ctz(left))];
            const __m128i eq = _mm_cmpeq_epi8(v, _mm_set1_epi8(char(s)));
            o = _mm_or_si128(_mm_and_si128(eq, _mm_set1_epi8(char(t[s]))), _mm_andnot_si128(eq, o));
            left &= ~unsigned(_mm_movemask_epi8(eq));
        }
        if (!left) {
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), o);
            continue;
        }
        for (size_t j = i; j < i + 16; j++) out[j] = t[in[j]];
    }
    for (; i < n; i++) out[i] = t[in[i]];
}

// n chroma samples of a row through a table of (luma, chroma) pairs: out[x] = t[l[2x] << 8 | c[x]];
// eight at a time as above, the pairs as 16-bit lanes (those of an earlier row: its luma l_above,
// chroma c_above and results above_out).
__attribute__((target("sse2"))) void pairs_row(const uint8_t *l, const uint8_t *c, uint8_t *out, uint32_t n, const uint8_t *t,
                                               const uint8_t *l_above, const uint8_t *c_above, const uint8_t *above_out)
{
    uint32_t x = 0;
    const __m128i low = _mm_set1_epi16(0xff), zero = _mm_setzero_si128();
    for (; x + 8 <= n; x += 8) {
        const __m128i luma = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(l + 2 * x)), low);
        const __m128i in = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(c + x));
        const __m128i key = _mm_or_si128(_mm_slli_epi16(luma, 8), _mm_unpacklo_epi8(in, zero));
        __m128i o = in;
        unsigned left = 0xff;
        if (c_above) {
            const __m128i luma_above = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(l_above + 2 * x)), low);
            const __m128i in_above = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(c_above + x));
            const __m128i eq = _mm_packs_epi16(_mm_cmpeq_epi16(key, _mm_or_si128(_mm_slli_epi16(luma_above, 8), _mm_unpacklo_epi8(in_above, zero))), zero);
            o = _mm_or_si128(_mm_and_si128(eq, _mm_loadl_epi64(reinterpret_cast<const __m128i *>(above_out + x))), _mm_andnot_si128(eq, o));
            left &= ~unsigned(_mm_movemask_epi8(eq));
        }
        for (int values = 0; left && values < 4; values++) {
            const uint32_t j = x + unsigned(__builtin_ctz(left)), k = unsigned(l[2 * j]) << 8 | c[j];
            const __m128i eq = _mm_packs_epi16(_mm_cmpeq_epi16(key, _mm_set1_epi16(short(k))), zero);
            o = _mm_or_si128(_mm_and_si128(eq, _mm_set1_epi8(char(t[k]))), _mm_andnot_si128(eq, o));
            left &= ~unsigned(_mm_movemask_epi8(eq));
        }
        if (!left) {
            _mm_storel_epi64(reinterpret_cast<__m128i *>(out + x), o);
            continue;
        }
        for (uint32_t j = x; j < x + 8; j++) out[j] = t[unsigned(l[2 * j]) << 8 | c[j]];
    }
    for (; x < n; x++) out[x] = t[unsigned(l[2 * x]) << 8 | c[x]];
}

// A digest of n bytes (the same bytes, the same digest; rows found alike by it are compared
// byte for byte too): four lanes of 32 bits rotated and added to sixteen bytes at a time.
__attribute__((target("sse2"))) uint64_t digest(const uint8_t *p, size_t n)
{
    __m128i a = _mm_set_epi32(int(n), 1, 2, 3);
    size_t i = 0;
    for (; i + 16 <= n; i += 16)
        a = _mm_add_epi32(_mm_or_si128(_mm_slli_epi32(a, 5), _mm_srli_epi32(a, 27)), _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i)));
    alignas(16) uint32_t lanes[4];
    _mm_store_si128(reinterpret_cast<__m128i *>(lanes), a);
    constexpr uint64_t K = 0x9e3779b97f4a7c15ull;
    uint64_t d = n;
    for (uint32_t v : lanes) d = (d ^ v) * K;
    for (; i < n; i++) d = (d ^ p[i]) * K;
    return d ^ d >> 29;
}

// Each of `rows` rows of `len` bytes at p numbered by its kind: rows holding the same bytes take
// the same number, the kinds numbered from 0 as they first come. Returns the number of kinds.
uint32_t rows_alike(const uint8_t *p, uint32_t rows, size_t len, std::vector<uint32_t> &kind)
{
    kind.assign(rows, 0);
    size_t slots = 16;
    while (slots < 2 * size_t(rows)) slots *= 2;
    struct slot {
        uint64_t digest;
        uint32_t row;   // the first row of its kind, ~0 for none
    };
    std::vector<slot> table(slots, slot{0, ~0u});
    uint32_t kinds = 0;
    for (uint32_t r = 0; r < rows; r++) {
        const uint8_t *row = p + size_t(r) * len;
        const uint64_t d = digest(row, len);
        for (size_t i = d & (slots - 1);; i = (i + 1) & (slots - 1)) {
            slot &s = table[i];
            if (s.row == ~0u) {
                s = {d, r};
                kind[r] = kinds++;
                break;
            }
            if (s.digest == d && std::memcmp(p + size_t(s.row) * len, row, len) == 0) {
                kind[r] = kind[s.row];
                break;
            }
        }
    }
    return kinds;
}


// A run of a row's equal samples (or chroma pairs, luma << 8 | chroma): where it starts and what
// it holds.
struct run {
    uint16_t x, key;
};

// The runs of n samples (n > 0) added to `runs`; false (none added) when there are more than `most`.
__attribute__((target("sse2"))) bool runs_of(const uint8_t *p, uint32_t n, size_t most, std::vector<run> &runs)
{
    const size_t first = runs.size();
    runs.push_back({0, p[0]});
    uint32_t x = 1;
    for (; x + 16 <= n; x += 16) {
        const __m128i eq = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p + x)),
                                          _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + x - 1)));
        for (unsigned m = ~unsigned(_mm_movemask_epi8(eq)) & 0xffff; m; m &= m - 1) {
            const uint32_t at = x + unsigned(__builtin_ctz(m));
            runs.push_back({uint16_t(at), p[at]});
        }
        if (runs.size() - first > most) break;
    }
    for (; x < n && runs.size() - first <= most; x++)
        if (p[x] != p[x - 1]) runs.push_back({uint16_t(x), p[x]});
    if (runs.size() - first <= most) return true;
    runs.resize(first);
    return false;
}

// The pairs luma << 8 | chroma of chroma samples x to x + 7 (l[2x] under c[x]), as 16-bit lanes.
__attribute__((target("sse2"), always_inline)) inline __m128i pair_keys(const uint8_t *l, const uint8_t *c, uint32_t x)
{
    const __m128i luma = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(l + 2 * x)), _mm_set1_epi16(0xff));
    return _mm_or_si128(_mm_slli_epi16(luma, 8), _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(c + x)), _mm_setzero_si128()));
}

// The same for n chroma samples c with their luma l (l[2x] under c[x]).
__attribute__((target("sse2"))) bool pair_runs_of(const uint8_t *l, const uint8_t *c, uint32_t n, size_t most, std::vector<run> &runs)
{
    const size_t first = runs.size();
    const auto key = [l, c](uint32_t x) { return uint16_t(l[2 * x] << 8 | c[x]); };
    runs.push_back({0, key(0)});
    const __m128i zero = _mm_setzero_si128();
    uint32_t x = 1;
    for (; x + 8 <= n; x += 8) {
        const __m128i eq = _mm_packs_epi16(_mm_cmpeq_epi16(pair_keys(l, c, x), pair_keys(l, c, x - 1)), zero);
        for (unsigned m = ~unsigned(_mm_movemask_epi8(eq)) & 0xff; m; m &= m - 1) {
            const uint32_t at = x + unsigned(__builtin_ctz(m));
            runs.push_back({uint16_t(at), key(at)});
        }
        if (runs.size() - first > most) break;
    }
    for (; x < n && runs.size() - first <= most; x++)
        if (key(x) != key(x - 1)) runs.push_back({uint16_t(x), key(x)});
    if (runs.size() - first <= most) return true;
    runs.resize(first);
    return false;
}

// v in out[x, end) of a row of n, sixteen at a time (a store past `end` is written over by the
// runs after it).
__attribute__((target("sse2"), always_inline)) inline void fill_run(uint8_t *out, uint32_t x, uint32_t end, uint32_t n, uint8_t v)
{
    const __m128i s = _mm_set1_epi8(char(v));
    for (; x + 16 <= n; x += 16) {
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + x), s);
        if (x + 16 >= end) return;
    }
    for (; x < end; x++) out[x] = v;
}

// A luma row of n samples from its runs, each through the table t.
__attribute__((target("sse2"))) void luma_from_runs(const run *r, size_t count, uint8_t *out, uint32_t n, const uint8_t t[256])
{
    for (size_t i = 0; i < count; i++) fill_run(out, r[i].x, i + 1 < count ? r[i + 1].x : n, n, t[r[i].key]);
}

// A chroma row of n samples from its runs of pairs: 128 + lc[chroma] + cl[luma], within 16 to 240.
__attribute__((target("sse2"))) void chroma_from_runs(const run *r, size_t count, uint8_t *out, uint32_t n, const int16_t lc[256],
                                                      const int16_t cl[256])
{
    for (size_t i = 0; i < count; i++)
        fill_run(out, r[i].x, i + 1 < count ? r[i + 1].x : n, n, uint8_t(std::clamp(128 + lc[r[i].key & 0xff] + cl[r[i].key >> 8], 16, 240)));
}

// The least of n samples.
__attribute__((target("sse2"))) uint8_t least_of(const uint8_t *p, size_t n)
{
    __m128i m = _mm_set1_epi8(char(0xff));
    size_t i = 0;
    for (; i + 16 <= n; i += 16) m = _mm_min_epu8(m, _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i)));
    alignas(16) uint8_t lanes[16];
    _mm_store_si128(reinterpret_cast<__m128i *>(lanes), m);
    uint8_t least = 255;
    for (uint8_t v : lanes) least = std::min(least, v);
    for (; i < n; i++) least = std::min(least, p[i]);
    return least;
}

// 3x5 digits, one row per 3 bits (MSB left), for the burnt-in counters.
constexpr uint16_t digit_rows[10] = {
    0x7b6f, 0x2c97, 0x73e7, 0x73cf, 0x5bc9, 0x79cf, 0x79ef, 0x7249, 0x7bef, 0x7bcf,
};

class vin_section final : public device {
public:
    const char *name() const override { return "vin"; }

    uint32_t read(uint32_t off, unsigned width) override {
        uint32_t *w = word(off);
        if (!w) bus_bad_register(*this, off, width, false, 0);
        switch (off / 4) {
        case VIN_W_S_STATUS: return frames_ ? VIN_S_STATUS_BOF : 0;
        case VIN_W_PROGRESS0:
        case VIN_W_PROGRESS0 + 1:
            // The capture of a frame is instantaneous here: the line count of the last frame.
            return (frames_ ? out_h() : 0) << VIN_PROGRESS_SHIFT & VIN_PROGRESS_MASK << VIN_PROGRESS_SHIFT;
        case VIN_W_MIPI_FRAME_NUMBER: return uint32_t(frames_ & 0xffff);
        case VIN_W_MIPI_PHY_STATUS: return lane_status();
        }
        return *w;
    }

    void write(uint32_t off, uint32_t v, unsigned width) override {
        uint32_t *w = word(off);
        if (!w) bus_bad_register(*this, off, width, true, v);
        switch (off / 4) {
        case VIN_W_S_CONTROL: {
            const bool on = v & VIN_S_CONTROL_ENABLE;
            if (on && !enabled_) frames_ = 0;
            enabled_ = on;
            break;
        }
        case VIN_W_S_STATUS:
            if (v & VIN_S_STATUS_BOF) rearms_++;
            return;   // status bits are the input's own
        case VIN_W_PROGRESS0:
        case VIN_W_PROGRESS0 + 1:
        case VIN_W_MIPI_FRAME_NUMBER:
        case VIN_W_MIPI_PHY_STATUS: return;   // read-only
        }
        if (VIN_BASE + off == VIN_PHY_CONTROL || VIN_BASE + off == VIN_PHY_RESET || VIN_BASE + off == VIN_V2_PREP) {
            // Only recorded: the model needs no preparation.
            prep_writes_++;
        }
        *w = v;
    }

    // The word of the block at off, null where the block has none.
    uint32_t *word(uint32_t off) {
        if (off % 4) return nullptr;
        const uint32_t n = off / 4;
        if (n < VIN_WORDS_LOW) return &low_[n];
        if (n >= VIN_WORDS_HIGH_FIRST && n < VIN_WORDS_HIGH_END) return &high_[n - VIN_WORDS_HIGH_FIRST];
        const uint32_t a = VIN_BASE + off;
        if (a >= VIN_PHY_BASE && a < VIN_PHY_BASE + 4 * VIN_PHY_WORDS) return &phy_[(a - VIN_PHY_BASE) / 4];
        if (a == VIN_V2_PREP) return &v2_prep_;
        return nullptr;
    }

    // MIPI_PHY_Status: the ready pattern of the lane code a short time after the sensor started
    // its stream (lanes that are stuck never get there).
    uint32_t lane_status() const {
        static constexpr uint32_t ready[4] = {VIN_LANES_READY_1, VIN_LANES_READY_2, VIN_LANES_READY_3, VIN_LANES_READY_4};
        if (lanes_stuck_ || !stream_on_ || now() < stream_since_ + lanes_settle) return 0;
        return ready[(low_[VIN_W_S_INPUT_CONFIG] & VIN_S_INPUT_LANES_MASK) >> VIN_S_INPUT_LANES_SHIFT];
    }
    void mipi_stream(bool on) {
        if (on && !stream_on_) stream_since_ = now();
        stream_on_ = on;
    }
    static constexpr sim_time lanes_settle = 200 * us;
    bool lanes_stuck_ = false;

    uint32_t reg(uint32_t n) const { return n < VIN_WORDS_LOW ? low_[n] : 0; }

    void reset() {
        low_.fill(0);
        high_.fill(0);
        phy_.fill(0);
        v2_prep_ = 0;
        stream_on_ = lanes_stuck_ = false;
        stream_since_ = 0;
        lux_ = 400, kelvin_ = 5500, chart_ = chart::bars;
        moving_ = !still_default_;
        enabled_ = false;
        frames_ = 0;
        rearms_ = prep_writes_ = 0;
        times_.fill(0);
        cap_w_ = cap_h_ = 0;
    }

    // The size the input captures at: the one the VIN commands set, else the source's own.
    uint32_t out_w() const { return cap_w_ ? cap_w_ : fmt_.width; }
    uint32_t out_h() const { return cap_h_ ? cap_h_ : fmt_.height; }
    // A capture size from a command: false (nothing changed) when it is none the input can take.
    bool set_capture(uint32_t w, uint32_t h)
    {
        if (w < 16 || h < 16 || w % 2 || h % 2 || w > dspm::PICTURE_MAX_W || h > dspm::PICTURE_MAX_H) return false;
        cap_w_ = w, cap_h_ = h;
        return true;
    }
    ~vin_section() { if (sws_) sws_freeContext(sws_); }

    bool capture() {
        if (!enabled_) return false;
        times_[frames_ % times_.size()] = now();
        frames_++;
        return true;
    }

    // The scene through the lens, onto the sensor and through the image stage's colour.
    void before_warp(std::vector<uint8_t> &p) {
        dspm::warp_lens_input(p, out_w(), out_h());   // the lens's geometry
        dspm::lens_input(p, out_w(), out_h(), turn_);   // through the lens onto the sensor
        dspm::idsp_colour(p, out_w(), out_h());
    }

    // The picture the DSP's outputs take: the scene through the image stage. The statistics and
    // the encoder take the same capture in a frame, so the last synthetic scene (a function of the
    // capture's number and time and the format alone) is kept, and its picture with it until the
    // stage's gains or matrix change. `meanwhile` (when given) is done once, while the image stage
    // works on the picture when it does.
    const std::vector<uint8_t> &picture(uint64_t n, const std::function<void()> &meanwhile = nullptr) {
        const std::vector<uint8_t> &raw = scene(n);
        if (dspm::idsp_colour_identity() && !dspm::lens_input_active() && !dspm::warp_input_active() &&
            !dspm::warp_dsp_active(out_w(), out_h())) {
            given(false, 0);
            if (meanwhile) meanwhile();
            return raw;
        }
        const uint64_t gen = dspm::idsp_colour_generation() + dspm::warp_generation();
        given(true, gen);
        if (pic_serial_ != scene_serial_ || pic_gen_ != gen) {
            // (Without the lens's passes before it the image stage takes the scene as it is.)
            if (dspm::warp_input_active() || dspm::lens_input_active()) {
                if (meanwhile) meanwhile();
                pic_ = raw;
                before_warp(pic_);
            } else {
                dspm::idsp_colour_from(raw, pic_, out_w(), out_h(), meanwhile);
            }
            dspm::warp_dsp(pic_, out_w(), out_h());   // the CA and warp passes
            pic_serial_ = scene_serial_;
            pic_gen_ = gen;
        } else if (meanwhile) meanwhile();
        return pic_;
    }

    // The same picture before the DSP's CA and warp passes (what a still's own warp takes).
    std::vector<uint8_t> unwarped(uint64_t n) {
        std::vector<uint8_t> p = scene(n);
        before_warp(p);
        return p;
    }

    uint64_t scene_serial() const { return scene_serial_; }
    sim_time capture_time(uint64_t n) const
    {
        return n < frames_ && frames_ - n <= times_.size() ? times_[n % times_.size()] : 0;
    }
    uint64_t picture_serial() const { return given_serial_; }
    const std::vector<uint8_t> &scene(uint64_t n) {
        if (frames_ == 0) n = 0;
        else if (n >= frames_) n = frames_ - 1;
        // Times of captures older than the remembered window read as the oldest one kept.
        const uint64_t oldest = frames_ > times_.size() ? frames_ - times_.size() : 0;
        if (n < oldest) n = oldest;
        const sim_time at = times_[n % times_.size()];
        const double k = light_factor(at);
        const unsigned turn = k >= 0 && sensor_orientation_ ? sensor_orientation_() : 0;
        turn_ = turn;
        // A still scene is the same at every capture: only the light and the chart make it.
        int sx = 0, sy = 0;
        dspm::vin_shake_offset(at, &sx, &sy);
        scene_key key{moving_ ? n : 0, moving_ ? at : 0, out_w(), out_h(), k, chart_, kelvin_, turn, sx, sy};
        key.blur = dspm::focus_blur_at(at);   // the lens's focus, when it has a motor
        // A sensor in HDR with the image stage's mixer on: its second exposure blended in.
        const double ks = k >= 0 && dspm::hdr_mix_on() ? short_light_factor(at) : -1;
        if (ks >= 0) key.short_light = ks, key.mix_gen = dspm::hdr_generation();
        if (file_.empty() && scene_kept_ && key == kept_) return raw_;
        // (A light that exposes it the same leaves the picture as it is.)
        if (file_.empty() && scene_kept_ && lit_alike(key)) {
            kept_ = key;
            return raw_;
        }
        const size_t y = size_t(out_w()) * out_h();
        scene_serial_++;
        scene_kept_ = false;
        if (!draw(n)) raw_.assign(y + y / 2, 16);
        else {
            if (ks >= 0) {
                light(ks);
                short_pic_.swap(raw_);
                light(k);
                dspm::hdr_mix(raw_, short_pic_, out_w(), out_h());
            } else light(k);
            if (turn) orient(turn);
            dspm::vin_shake_picture(raw_, out_w(), out_h(), at);
            dspm::focus_blur(raw_, out_w(), out_h(), key.blur);
            if (file_.empty()) scene_kept_ = true, kept_ = key;
        }
        return raw_;
    }

    // The drawing of capture n (the chart over the synthetic scene or the file's frame) in
    // drawing_, false when there is none. A still synthetic scene's drawing is kept while the
    // size and the chart stay, with its rows alike found once (a still scene is redrawn as the
    // light changes: only its exposure changes).
    bool draw(uint64_t n) {
        const uint32_t w = out_w(), h = out_h();
        const drawing_key dk{w, h, chart_};
        const bool keep = file_.empty() && !moving_;
        if (keep && drawing_kept_ && dk == drawing_key_) return true;
        drawing_kept_ = false;
        const size_t y = size_t(w) * h;
        raw_.resize(y + y / 2);
        if (file_.empty() ? !synth(moving_ ? n : 0) : !from_file(n)) return false;
        draw_chart();
        raw_.swap(drawing_);
        drawing_key_ = dk;
        drawing_kept_ = keep;
        drawing_alike_ = false;
        if (keep) survey();
        // (else expose() finds the drawing's least luma as it goes)
        else drawn_least_ = 255;
        return true;
    }
    // The kept drawing's rows alike: each luma row's kind, each chroma row's of both planes (its
    // own bytes and its luma row's kind: what its exposure is made of); of each kind the runs of
    // its first row (none where a row has more than a quarter of its samples' runs: it is lit
    // sample by sample), the luma values under the chroma samples of the rows without, and the
    // drawing's least luma.
    void survey() {
        const uint32_t w = out_w(), h = out_h(), cw = w / 2, ch = h / 2;
        const uint8_t *Y = drawing_.data(), *U = Y + size_t(w) * h, *V = U + size_t(cw) * ch;
        runs_.clear();
        // (a kind's runs the ones added since the kind before: none when it has too many)
        const auto add = [this](std::vector<kind_runs> &kinds, size_t first) {
            kinds.push_back({uint32_t(first), uint32_t(runs_.size() - first)});
        };
        const uint32_t luma_kinds = rows_alike(Y, h, w, luma_kind_);
        luma_runs_.clear();
        for (uint32_t y = 0; y < h; y++) {
            if (luma_kind_[y] < luma_runs_.size()) continue;
            const size_t first = runs_.size();
            runs_of(Y + size_t(y) * w, w, w / 4, runs_);
            add(luma_runs_, first);
        }
        std::vector<uint32_t> own;
        sites_.fill(false);
        for (int p = 0; p < 2; p++) {
            const uint8_t *const C = p ? V : U;
            rows_alike(C, ch, cw, own);
            std::unordered_map<uint64_t, uint32_t> kinds;
            chroma_kind_[p].resize(ch);
            chroma_runs_[p].clear();
            sampled_[p] = false;
            for (uint32_t r = 0; r < ch; r++) {
                const uint32_t kind = kinds.try_emplace(uint64_t(luma_kind_[2 * r]) << 32 | own[r], uint32_t(kinds.size())).first->second;
                chroma_kind_[p][r] = kind;
                if (kind < chroma_runs_[p].size()) continue;
                const uint8_t *const l = Y + size_t(2 * r) * w;
                const size_t first = runs_.size();
                const bool made = pair_runs_of(l, C + size_t(r) * cw, cw, cw / 4, runs_);
                add(chroma_runs_[p], first);
                if (made) continue;
                sampled_[p] = true;
                for (uint32_t x = 0; x < cw; x++) sites_[l[2 * x]] = true;
            }
            done_chroma_[p] = std::vector<std::atomic<int32_t>>(kinds.size());
        }
        done_luma_ = std::vector<std::atomic<int32_t>>(luma_kinds);
        drawn_least_ = least_of(Y, size_t(w) * h);
        drawing_alike_ = true;
    }

    // The drawing lit at k into raw_ (as it is for k < 0).
    void light(double k) {
        if (k >= 0 && chart_ != chart::window) return expose(k);
        if (k >= 0) return expose_window(k);
        if (drawing_kept_) raw_ = drawing_;
        else {
            raw_.swap(drawing_);
            drawn_least_ = least_of(raw_.data(), size_t(out_w()) * out_h());
        }
    }
    // The same for a sensor's second exposure in HDR: -1 when it gives none.
    double short_light_factor(sim_time at) const {
        const double e = sensor_short_exposure_ ? sensor_short_exposure_(at) : 0;
        return e > 0 ? e * lux_ * sensitivity : -1;
    }

    // What a streaming sensor makes of the scene: the picture is the scene's reflectance (luma
    // 16-235 as 0-1), lit at lux_ and integrated over the sensor's exposure x gain of the frame
    // read out at `at`; -1 while no sensor streams (the pattern as it is).
    double light_factor(sim_time at) const {
        if (!sensor_exposure_) return -1;
        const double e = sensor_exposure_(at);
        return e > 0 ? e * lux_ * sensitivity : -1;
    }
    // The sensor's daylight locus: the raw R/G and B/G a grey gives under a light of `kelvin`,
    // interpolated in mired between the lights the sensor is characterised under (the gains
    // G/R and G/B, x 4096, that make the grey neutral), held at the ends.
    struct locus_point {
        double kelvin, gain_r, gain_b;
    };
    static constexpr locus_point LOCUS[] = {{2800, 5319, 10534}, {4000, 7744, 8911}, {5000, 8213, 6479}, {6500, 9677, 5642}};
    static void raw_ratios(double kelvin, double *rg, double *bg) {
        const double m = 1e6 / kelvin;
        const size_t n = std::size(LOCUS);
        double gr = LOCUS[0].gain_r, gb = LOCUS[0].gain_b;
        if (m <= 1e6 / LOCUS[n - 1].kelvin) {
            gr = LOCUS[n - 1].gain_r, gb = LOCUS[n - 1].gain_b;
        } else {
            for (size_t i = 0; i + 1 < n; i++) {
                const double m0 = 1e6 / LOCUS[i].kelvin, m1 = 1e6 / LOCUS[i + 1].kelvin;
                if (m <= m0 && m >= m1) {
                    const double f = (m0 - m) / (m0 - m1);
                    gr = LOCUS[i].gain_r + f * (LOCUS[i + 1].gain_r - LOCUS[i].gain_r);
                    gb = LOCUS[i].gain_b + f * (LOCUS[i + 1].gain_b - LOCUS[i].gain_b);
                }
            }
        }
        *rg = 4096 / gr, *bg = 4096 / gb;
    }
    // Linear in light, clipped at full scale; the light's colour casts the picture as the
    // sensor's raw channels see it: a grey of luma Y reads R, G, B = Y x n x (R/G, 1, B/G) of the
    // locus (n keeps its luma Y), carried in the chroma as the 601 matrix gives it; the scene's
    // own chroma rides on the light up to full scale.
    // What the light k does to each value of the luma and of the chroma (about 128).
    static void light_tables(double k, uint8_t ly[256], int16_t lc[256]) {
        const double c = std::min(k, 1.0);
        for (int i = 0; i < 256; i++) {
            ly[i] = uint8_t(16 + std::lround(219 * std::min(1.0, std::max(0.0, (i - 16) / 219.0 * k))));
            lc[i] = int16_t(std::lround((i - 128) * c));
        }
    }
    void expose(double k) {
        const uint32_t w = out_w(), h = out_h();
        const size_t ny = size_t(w) * h, nc = size_t(w / 2) * (h / 2);
        raw_.resize(ny + 2 * nc);
        const uint8_t *const SY = drawing_.data(), *const SU = SY + ny, *const SV = SU + nc;
        uint8_t *const Y = raw_.data(), *const U = Y + ny, *const V = U + nc;
        // One table per plane for the frame's light; the cast per lit luma.
        uint8_t ly[256];
        int16_t lu[256], cu[256], cv[256];
        light_tables(k, ly, lu);
        const int16_t *const lv = lu;
        double rg = 1, bg = 1;
        raw_ratios(kelvin_, &rg, &bg);
        const double n = 1 / (0.299 * rg + 0.587 + 0.114 * bg);
        for (int i = 0; i < 256; i++) {
            cu[i] = int16_t(std::lround((n * bg - 1) * i / 1.772));
            cv[i] = int16_t(std::lround((n * rg - 1) * i / 1.402));
        }
        // Each chroma sample from its own value and its block's first lit luma: the cast by the
        // drawing's luma, and one table of the pairs per plane for the rows lit sample by sample
        // (of a surveyed drawing only where it has them, over the luma values under them).
        const bool alike = drawing_alike_;
        int16_t cl[2][256];
        for (int i = 0; i < 256; i++) cl[0][i] = cu[ly[i]], cl[1][i] = cv[ly[i]];
        const int16_t *const lc[2] = {lu, lv};
        std::vector<uint8_t> *const cast[2] = {&cast_u_, &cast_v_};
        for (int p = 0; p < 2; p++) {
            if (alike && !sampled_[p]) continue;
            cast[p]->resize(256 * 256);
            for (int y = 0; y < 256; y++) {
                if (alike && !sites_[y]) continue;
                uint8_t *const t = cast[p]->data() + size_t(y) * 256;
                for (int x = 0; x < 256; x++) t[x] = uint8_t(std::clamp(128 + lc[p][x] + cl[p][y], 16, 240));
            }
        }
        const uint8_t *const tc[2] = {cast_u_.data(), cast_v_.data()};
        // Of a surveyed drawing a row of a kind lit already (on any thread) is copied from that
        // one; the first row of its kind lit is marked so.
        if (alike) {
            for (auto &d : done_luma_) d.store(-1, std::memory_order_relaxed);
            for (auto &plane : done_chroma_)
                for (auto &d : plane) d.store(-1, std::memory_order_relaxed);
        }
        const auto copied = [](std::atomic<int32_t> &done, uint8_t *out, const uint8_t *plane, size_t len) {
            const int32_t from = done.load(std::memory_order_acquire);
            if (from < 0) return false;
            std::memcpy(out, plane + size_t(from) * len, len);
            return true;
        };
        const auto mark = [](std::atomic<int32_t> &done, uint32_t row) {
            int32_t none = -1;
            done.compare_exchange_strong(none, int32_t(row), std::memory_order_release, std::memory_order_relaxed);
        };
        // The chroma rows [r0, r1) with their luma rows (the last piece an odd last one too), each
        // row lit after the one before it in the piece (whose results its samples equal to that
        // one's take). The drawing's least luma too (unless surveyed), as the least of each piece's.
        const uint32_t cw = w / 2, rows = h / 2;
        auto light = [&](uint32_t r0, uint32_t r1, uint8_t &least) {
            const uint32_t y0 = 2 * r0, y1 = r1 == rows ? h : 2 * r1;
            if (!alike) least = least_of(SY + size_t(y0) * w, size_t(y1 - y0) * w);
            const uint8_t *above = nullptr, *above_out = nullptr;
            for (uint32_t y = y0; y < y1; y++) {
                const uint8_t *const in = SY + size_t(y) * w;
                uint8_t *const out = Y + size_t(y) * w;
                if (!alike) table_row(in, out, w, ly, above, above_out);
                else if (!copied(done_luma_[luma_kind_[y]], out, Y, w)) {
                    const kind_runs &kr = luma_runs_[luma_kind_[y]];
                    if (kr.count) luma_from_runs(runs_.data() + kr.first, kr.count, out, w, ly);
                    else table_row(in, out, w, ly, above, above_out);
                    mark(done_luma_[luma_kind_[y]], y);
                }
                above = in, above_out = out;
            }
            for (int p = 0; p < 2; p++) {
                const uint8_t *const S = p ? SV : SU;
                uint8_t *const D = p ? V : U;
                const uint8_t *l_above = nullptr, *c_above = nullptr, *c_above_out = nullptr;
                for (uint32_t r = r0; r < r1; r++) {
                    const uint8_t *const l = SY + size_t(2 * r) * w, *const in = S + size_t(r) * cw;
                    uint8_t *const out = D + size_t(r) * cw;
                    if (!alike) pairs_row(l, in, out, cw, tc[p], l_above, c_above, c_above_out);
                    else if (!copied(done_chroma_[p][chroma_kind_[p][r]], out, D, cw)) {
                        const kind_runs &kr = chroma_runs_[p][chroma_kind_[p][r]];
                        if (kr.count) chroma_from_runs(runs_.data() + kr.first, kr.count, out, cw, lc[p], cl[p]);
                        else pairs_row(l, in, out, cw, tc[p], l_above, c_above, c_above_out);
                        mark(done_chroma_[p][chroma_kind_[p][r]], r);
                    }
                    l_above = l, c_above = in, c_above_out = out;
                }
            }
        };
        // Pieces of rows side by side on host threads, as the image stage works (small pictures on one).
        const bool big = ny >= (1u << 18);
        const unsigned pieces = big ? std::max(1u, rows / EXPOSE_PIECE_ROWS) : 1;
        std::vector<uint8_t> least(pieces, 255);
        dspm::run_pieces(pieces, big ? dspm::WORKERS_MAX : 1, [&](unsigned p, unsigned) {
            light(rows * p / pieces, rows * (p + 1) / pieces, least[p]);
        });
        if (!alike) drawn_least_ = *std::min_element(least.begin(), least.end());
    }
    // The chroma rows of the pieces expose() works in (about).
    static constexpr uint32_t EXPOSE_PIECE_ROWS = 16;
    // The sensor's readout order: bit 0 bottom row first (vertical flip), bit 1 right column
    // first (no horizontal mirror), on every plane.
    void orient(unsigned turn) {
        const uint32_t w = out_w(), h = out_h();
        uint8_t *plane = raw_.data();
        for (int p = 0; p < 3; p++) {
            const uint32_t pw = p ? w / 2 : w, ph = p ? h / 2 : h;
            if (turn & 1)
                for (uint32_t r = 0; r < ph / 2; r++)
                    std::swap_ranges(plane + size_t(r) * pw, plane + size_t(r + 1) * pw, plane + size_t(ph - 1 - r) * pw);
            if (turn & 2)
                for (uint32_t r = 0; r < ph; r++) std::reverse(plane + size_t(r) * pw, plane + size_t(r + 1) * pw);
            plane += size_t(pw) * ph;
        }
    }
    // The chart in the middle half of the picture, over the bars: six grey steps (reflectance
    // 5 % to 90 %), six colour patches, or a checker of 8 x 6 with one white corner mark (its top
    // left) so that a turned picture shows.
    void draw_chart() {
        if (chart_ == chart::window) {
            draw_window();
            return;
        }
        if (chart_ == chart::road) {
            draw_road();
            return;
        }
        if (chart_ == chart::edges) {
            draw_edges();
            return;
        }
        if (chart_ == chart::grid || chart_ == chart::dots) {
            chart_ == chart::grid ? draw_grid() : draw_dots();
            return;
        }
        if (chart_ == chart::bars) return;
        const uint32_t w = out_w(), h = out_h();
        const uint32_t x0 = w / 4 & ~1u, y0 = h / 4 & ~1u, cw = (w / 2) & ~1u, chh = (h / 2) & ~1u;
        if (cw < 12 || chh < 12) return;
        uint8_t *Y = raw_.data(), *U = Y + size_t(w) * h, *V = U + size_t(w / 2) * (h / 2);
        static constexpr double greys[6] = {0.05, 0.12, 0.23, 0.40, 0.62, 0.90};
        // Red, green, blue, cyan, magenta, yellow at 70 %: Y, U, V.
        static constexpr uint8_t colours[6][3] = {{72, 99, 209}, {111, 73, 62}, {40, 200, 117},
                                                  {151, 157, 47}, {112, 183, 194}, {181, 57, 138}};
        // Rows repeat: each distinct one is made once and copied.
        std::vector<uint8_t> ry(cw), ru(cw / 2), rv(cw / 2);
        int made = -1;
        for (uint32_t r = 0; r < chh; r++) {
            const bool mark_row = r < chh / 12;
            const int key = chart_ == chart::checker ? int(r * 6 / chh) * 2 + mark_row : 0;
            if (key != made) {
                made = key;
                for (uint32_t c = 0; c < cw; c++) {
                    uint8_t y = 16, u = 128, v = 128;
                    if (chart_ == chart::grey) {
                        y = uint8_t(16 + std::lround(219 * greys[c * 6 / cw]));
                    } else if (chart_ == chart::colour) {
                        const uint8_t *p = colours[c * 6 / cw];
                        y = p[0], u = p[1], v = p[2];
                    } else {
                        const bool white = ((c * 8 / cw) + (r * 6 / chh)) % 2 == 0;
                        y = white ? 219 : 30;
                        if (mark_row && c < cw / 16) y = 235, u = 90, v = 200;
                    }
                    ry[c] = y;
                    if (c % 2 == 0) ru[c / 2] = u, rv[c / 2] = v;
                }
            }
            const uint32_t py = y0 + r;
            std::memcpy(Y + size_t(py) * w + x0, ry.data(), cw);
            if (py % 2 == 0) {
                std::memcpy(U + size_t(py / 2) * (w / 2) + x0 / 2, ru.data(), cw / 2);
                std::memcpy(V + size_t(py / 2) * (w / 2) + x0 / 2, rv.data(), cw / 2);
            }
        }
    }

    // The road seen from the car, over the whole picture: a bright sky (reflectance 80 %) above
    // the horizon at ROAD_HORIZON of the height, the asphalt (10 %) below, and the two white lane
    // lines (90 %) running from the vanishing point in the middle of the horizon to ROAD_LANE_X
    // and 1 - ROAD_LANE_X of the width at the bottom, widening from 2 pixels to a 40th of the
    // width. Grey: no colour.
    static constexpr double ROAD_HORIZON = 0.45, ROAD_LANE_X = 0.2;
    void draw_road() {
        const uint32_t w = out_w(), h = out_h();
        uint8_t *Y = raw_.data(), *C = Y + size_t(w) * h;
        const auto level = [](double refl) { return uint8_t(16 + std::lround(219 * refl)); };
        const uint32_t horizon = uint32_t(h * ROAD_HORIZON);
        const double cx = w / 2.0;
        for (uint32_t r = 0; r < h; r++) {
            uint8_t *row = Y + size_t(r) * w;
            if (r < horizon) {
                std::memset(row, level(0.80), w);
                continue;
            }
            std::memset(row, level(0.10), w);
            const double f = double(r - horizon) / double(h - horizon);   // 0 at the horizon, 1 at the bottom
            const double half = (2.0 + f * (w / 40.0 - 2.0)) / 2;
            for (const double at : {cx - f * (cx - w * ROAD_LANE_X), cx + f * (w * (1 - ROAD_LANE_X) - cx)}) {
                const long c0 = std::max(0L, std::lround(at - half)), c1 = std::min(long(w), std::lround(at + half));
                if (c1 > c0) std::memset(row + c0, level(0.90), size_t(c1 - c0));
            }
        }
        std::memset(C, 128, size_t(w / 2) * (h / 2) * 2);
    }

    // The grid chart over the whole picture: dark lines (reflectance 5 %) on a light ground (80 %),
    // square cells of a sixteenth of the width, a line through the centre each way; lines are a
    // 480th of the width wide, at least two pixels. Straight lines show the lens's distortion.
    static constexpr uint8_t GRID_INK = 27, GRID_GROUND = 191;
    void draw_grid() {
        const uint32_t w = out_w(), h = out_h();
        const uint32_t pitch = std::max(8u, w / 16), lw = std::max(2u, w / 480);
        const int cx = int(w / 2), cy = int(h / 2);
        auto on_line = [&](int p, int c) {
            const int d = ((p - c) % int(pitch) + int(pitch)) % int(pitch);
            return d < int(lw + 1) / 2 || d >= int(pitch) - int(lw / 2);
        };
        std::vector<uint8_t> ground(w), lines(w, GRID_INK);
        for (uint32_t x = 0; x < w; x++) ground[x] = on_line(int(x), cx) ? GRID_INK : GRID_GROUND;
        uint8_t *Y = raw_.data();
        for (uint32_t r = 0; r < h; r++) std::memcpy(Y + size_t(r) * w, on_line(int(r), cy) ? lines.data() : ground.data(), w);
        std::memset(Y + size_t(w) * h, 128, size_t(w / 2) * (h / 2) * 2);
    }

    // The dot chart over the whole picture: dark round dots (5 %) on a light ground (80 %), on a
    // square grid of a 48th of the width (at least 30 pixels) with a dot on the centre, each dot
    // a quarter of the spacing in radius. The warp calibration measures the lens on it.
    void draw_dots() {
        const uint32_t w = out_w(), h = out_h();
        const double s = std::max(30.0, std::floor(w / 48.0)), rad = s / 4;
        const double cx = (w - 1) / 2.0, cy = (h - 1) / 2.0;
        uint8_t *Y = raw_.data();
        for (uint32_t r = 0; r < h; r++) {
            const double v = (r - cy) / s, ey = (v - std::floor(v + 0.5)) * s;
            for (uint32_t c = 0; c < w; c++) {
                const double u = (c - cx) / s, ex = (u - std::floor(u + 0.5)) * s;
                Y[size_t(r) * w + c] = ex * ex + ey * ey <= rad * rad ? GRID_INK : GRID_GROUND;
            }
        }
        std::memset(Y + size_t(w) * h, 128, size_t(w / 2) * (h / 2) * 2);
    }

    // The edge chart over the whole picture: dark (5 %) and light (80 %) square fields of a 48th
    // of the width (at least 40 pixels) in a checkerboard whose edges cross at the centre, each
    // edge blurred over 4 pixels as a lens shows it. The CA calibration measures the lens on it.
    void draw_edges() {
        const uint32_t w = out_w(), h = out_h();
        const double s = std::max(40.0, std::floor(w / 48.0)), cx = w / 2.0, cy = h / 2.0;
        auto axis = [s](double u) {
            const double p = u / s, f = p - std::floor(p), d = std::min(f, 1 - f) * s;
            return ((long(std::floor(p)) & 1) ? -1.0 : 1.0) * std::min(1.0, d / 2);
        };
        uint8_t *Y = raw_.data();
        for (uint32_t r = 0; r < h; r++) {
            const double a = axis(r + 0.5 - cy);
            for (uint32_t c = 0; c < w; c++) {
                const double lum = 0.5 + 0.5 * a * axis(c + 0.5 - cx);
                Y[size_t(r) * w + c] = uint8_t(std::lround(GRID_INK + lum * (GRID_GROUND - GRID_INK)));
            }
        }
        std::memset(Y + size_t(w) * h, 128, size_t(w / 2) * (h / 2) * 2);
    }

    // The window scene: a room (reflectance 35 % to 65 % from left to right, grey) with a window
    // in the middle half of the picture (the view through it 30 % at the top to 70 % at the
    // bottom) that the light outside makes window_gain times brighter than the room.
    static constexpr double window_gain = 200;
    struct window_rect {
        uint32_t x0, y0, w, h;
    };
    window_rect window_of() const {
        const uint32_t w = out_w(), h = out_h();
        return {w / 4 & ~1u, h / 4 & ~1u, (w / 2) & ~1u, (h / 2) & ~1u};
    }
    void draw_window() {
        const uint32_t w = out_w(), h = out_h();
        const window_rect win = window_of();
        uint8_t *Y = raw_.data(), *C = Y + size_t(w) * h;
        for (uint32_t r = 0; r < h; r++) {
            const bool in_rows = r >= win.y0 && r < win.y0 + win.h;
            const uint8_t view = uint8_t(16 + std::lround(219 * (0.30 + 0.40 * (in_rows ? double(r - win.y0) / win.h : 0))));
            for (uint32_t c = 0; c < w; c++) {
                const bool in = in_rows && c >= win.x0 && c < win.x0 + win.w;
                Y[size_t(r) * w + c] = in ? view : uint8_t(16 + std::lround(219 * (0.35 + 0.30 * double(c) / w)));
            }
        }
        std::memset(C, 128, size_t(w / 2) * (h / 2) * 2);
    }
    // The room lit at k, the window at window_gain x k.
    void expose_window(double k) {
        const uint32_t w = out_w();
        const window_rect win = window_of();
        expose(k * window_gain);
        std::vector<uint8_t> bright(size_t(win.w) * win.h);
        for (uint32_t r = 0; r < win.h; r++)
            std::memcpy(bright.data() + size_t(r) * win.w, raw_.data() + size_t(win.y0 + r) * w + win.x0, win.w);
        expose(k);
        for (uint32_t r = 0; r < win.h; r++)
            std::memcpy(raw_.data() + size_t(win.y0 + r) * w + win.x0, bright.data() + size_t(r) * win.w, win.w);
    }

public:
    enum class chart { bars, grey, colour, checker, window, road, grid, dots, edges };
    // A white 100 % patch at 400 lux and 1/100 s of unity gain reads half the full scale.
    static constexpr double sensitivity = 0.5 / (400 * 0.01);
    double (*sensor_exposure_)(sim_time at) = nullptr;
    double (*sensor_short_exposure_)(sim_time at) = nullptr;
    unsigned (*sensor_orientation_)() = nullptr;
    unsigned turn_ = 0;   // the read-out orientation of the last scene
    double lux_ = 400;
    uint32_t kelvin_ = 5500;
    chart chart_ = chart::bars;
    bool moving_ = true, still_default_ = false;   // the bars move and the counter runs; the board's default

    // "scene light LUX [KELVIN]" | "scene chart grey|colour|checker|bars|window|grid|dots" | "scene motion on|off"
    std::string scene_action(const std::vector<std::string> &a) {
        const std::string usage = "usage: scene light LUX [KELVIN] | scene chart grey|colour|checker|bars|window|road|grid|dots|edges | scene motion on|off";
        if (a.size() == 2 && a[0] == "motion" && (a[1] == "on" || a[1] == "off")) {
            moving_ = a[1] == "on";
            return "";
        }
        if (a.size() == 2 && a[0] == "chart") {
            static const std::pair<const char *, chart> names[] = {
                {"grey", chart::grey}, {"colour", chart::colour}, {"checker", chart::checker}, {"bars", chart::bars},
                {"window", chart::window}, {"road", chart::road}, {"grid", chart::grid}, {"dots", chart::dots},
                {"edges", chart::edges}};
            for (const auto &[name, c] : names)
                if (a[1] == name) {
                    chart_ = c;
                    return "";
                }
            return usage;
        }
        if ((a.size() == 2 || a.size() == 3) && a[0] == "light") {
            char *end = nullptr;
            const double lux = std::strtod(a[1].c_str(), &end);
            if (*end || !(lux >= 0) || lux > 200000) return usage;
            unsigned long k = kelvin_;
            if (a.size() == 3) {
                k = std::strtoul(a[2].c_str(), &end, 10);
                if (*end || k < 1500 || k > 15000) return usage;
            }
            lux_ = lux, kelvin_ = uint32_t(k);
            return "";
        }
        return usage;
    }


    // The synthetic scene, drawn at the capture size.
    bool synth(uint64_t n) {
        const uint32_t w = out_w(), h = out_h();
        uint8_t *Y = raw_.data(), *U = Y + size_t(w) * h, *V = U + size_t(w / 2) * (h / 2);
        // A still scene is the same drawing at every size it was drawn at last: copied.
        const size_t drawn = size_t(w) * h + 2 * size_t(w / 2) * (h / 2);
        if (!moving_ && n == 0 && still_w_ == w && still_h_ == h && still_.size() == drawn) {
            std::memcpy(Y, still_.data(), drawn);
            return true;
        }
        // Diagonal bars moving 4 pixels per frame, over a horizontal ramp: a pixel is bright where
        // bit 5 of (column + row + 4 n) is set, so each row is runs of 32 from the two ramps.
        ramp_.resize(2 * size_t(w));
        uint8_t *dark = ramp_.data(), *bright = dark + w;
        for (uint32_t c = 0; c < w; c++) {
            dark[c] = uint8_t(40 + c * 60 / w);
            bright[c] = uint8_t(180 + c * 60 / w);
        }
        for (uint32_t r = 0; r < h; r++) {
            const uint32_t phase = uint32_t((r + 4 * n) & 63);
            uint8_t *row = Y + size_t(r) * w;
            for (uint32_t c = 0; c < w;) {
                const uint32_t at = c + phase;
                const uint32_t end = std::min(w, c + 32 - (at & 31));
                std::memcpy(row + c, (at & 32 ? bright : dark) + c, end - c);
                c = end;
            }
        }
        const uint32_t cw = w / 2, ch = h / 2;
        for (uint32_t c = 0; c < cw; c++) U[c] = uint8_t(128 + (c * 64 / cw) - 32);
        for (uint32_t r = 1; r < ch; r++) std::memcpy(U + size_t(r) * cw, U, cw);
        for (uint32_t r = 0; r < ch; r++) std::memset(V + size_t(r) * cw, uint8_t(128 + (r * 64 / (ch ? ch : 1)) - 32), cw);
        // Frame number and virtual time in ms, burnt in at the top left (none on a still scene).
        if (!moving_) {
            if (n == 0) still_.assign(Y, Y + drawn), still_w_ = w, still_h_ = h;
            return true;
        }
        char text[48];
        const uint64_t t = times_[n % times_.size()] / ms;
        std::snprintf(text, sizeof text, "%08llu %010llu", (unsigned long long)n, (unsigned long long)t);
        burn(text, 8, 8, 4);
        return true;
    }

    void burn(const char *text, uint32_t x0, uint32_t y0, uint32_t scale) {
        const uint32_t w = out_w(), h = out_h();
        for (uint32_t i = 0; text[i]; i++) {
            if (text[i] < '0' || text[i] > '9') continue;
            const uint16_t g = digit_rows[text[i] - '0'];
            for (uint32_t r = 0; r < 5 * scale; r++)
                for (uint32_t c = 0; c < 3 * scale; c++) {
                    const uint32_t px = x0 + i * 4 * scale + c, py = y0 + r;
                    if (px >= w || py >= h) continue;
                    const bool on = g >> (14 - (r / scale) * 3 - c / scale) & 1;
                    raw_[size_t(py) * w + px] = on ? 235 : 16;
                }
        }
    }

    // A frame of the file (of the source's format), scaled to the capture size.
    bool from_file(uint64_t n) {
        std::FILE *f = std::fopen(file_.c_str(), "rb");
        if (!f) return false;
        const uint32_t w = fmt_.width, h = fmt_.height;
        const bool same = w == out_w() && h == out_h();
        std::vector<uint8_t> &to = same ? raw_ : file_raw_;
        to.resize(size_t(w) * h * 3 / 2);
        const uint64_t frames = file_frames_ ? file_frames_ : 1;
        const long long off = (long long)((n % frames) * to.size());
        const bool ok = fseeko(f, off, SEEK_SET) == 0 && std::fread(to.data(), 1, to.size(), f) == to.size();
        std::fclose(f);
        if (!ok || same) return ok;
        sws_ = sws_getCachedContext(sws_, int(w), int(h), AV_PIX_FMT_YUV420P, int(out_w()), int(out_h()), AV_PIX_FMT_YUV420P,
                                    SWS_BILINEAR, nullptr, nullptr, nullptr);
        if (!sws_) return false;
        const uint8_t *src[3] = {to.data(), to.data() + size_t(w) * h, to.data() + size_t(w) * h + size_t(w / 2) * (h / 2)};
        const int ss[3] = {int(w), int(w / 2), int(w / 2)};
        const uint32_t ow = out_w(), oh = out_h();
        uint8_t *dst[3] = {raw_.data(), raw_.data() + size_t(ow) * oh, raw_.data() + size_t(ow) * oh + size_t(ow / 2) * (oh / 2)};
        const int ds[3] = {int(ow), int(ow / 2), int(ow / 2)};
        sws_scale(sws_, src, ss, 0, int(h), dst, ds);
        return true;
    }

    std::string set_file(const std::string &path) {
        if (path.empty()) {
            file_.clear();
            return "";
        }
        std::FILE *f = std::fopen(path.c_str(), "rb");
        if (!f) return "cannot open " + path;
        fseeko(f, 0, SEEK_END);
        const long long size = ftello(f);
        std::fclose(f);
        const uint64_t frame = uint64_t(fmt_.width) * fmt_.height * 3 / 2;
        if (size <= 0 || uint64_t(size) % frame != 0)
            return path + ": not a whole number of " + std::to_string(fmt_.width) + "x" +
                   std::to_string(fmt_.height) + " I420 frames";
        file_ = path;
        file_frames_ = uint64_t(size) / frame;
        return "";
    }

    vin_format fmt_;
    bool enabled_ = false;
    uint64_t frames_ = 0;
    uint32_t prep_writes_ = 0;

private:
    std::array<uint32_t, VIN_WORDS_LOW> low_{};
    std::array<uint32_t, VIN_WORDS_HIGH_END - VIN_WORDS_HIGH_FIRST> high_{};
    std::array<uint32_t, VIN_PHY_WORDS> phy_{};
    uint32_t v2_prep_ = 0, rearms_ = 0;
    bool stream_on_ = false;
    sim_time stream_since_ = 0;
    struct scene_key {
        uint64_t n;
        sim_time at;
        uint32_t w, h;
        double light;
        chart c;
        uint32_t kelvin;
        unsigned turn;
        int shake_x, shake_y;   // the camera's shake moves even a still scene
        uint32_t blur = 0;      // the focus blur's radius
        double short_light = -1;   // an HDR sensor's second exposure, when mixed in
        uint64_t mix_gen = 0;
        bool operator==(const scene_key &) const = default;
    };
    // True when a still scene of `key` is the kept one: the same in all but the light, which
    // exposes it the same.
    bool lit_alike(const scene_key &key) const {
        if (chart_ == chart::window || key.light < 0 || kept_.light < 0 || key.short_light >= 0 || kept_.short_light >= 0) return false;
        scene_key other = key;
        other.light = kept_.light;
        if (!(other == kept_)) return false;
        uint8_t ly[2][256];
        int16_t lc[2][256];
        light_tables(key.light, ly[0], lc[0]);
        light_tables(kept_.light, ly[1], lc[1]);
        // (the luma from the drawing's least up: the values it holds)
        return std::memcmp(ly[0] + drawn_least_, ly[1] + drawn_least_, 256 - drawn_least_) == 0 &&
               std::memcmp(lc[0], lc[1], sizeof lc[0]) == 0;
    }
    std::array<sim_time, 64> times_{};
    std::vector<uint8_t> raw_, pic_, ramp_, file_raw_;
    std::vector<uint8_t> still_;   // the still scene's last drawing, at still_w_ x still_h_
    uint32_t still_w_ = 0, still_h_ = 0;
    std::vector<uint8_t> cast_u_, cast_v_;   // expose()'s chroma tables
    std::vector<uint8_t> short_pic_;         // an HDR sensor's second exposure
    // The drawing light() exposes (the scene's reflectance), of that size and chart; kept from
    // scene to scene when it is a still synthetic one.
    std::vector<uint8_t> drawing_;
    struct drawing_key {
        uint32_t w, h;
        chart c;
        bool operator==(const drawing_key &) const = default;
    } drawing_key_{0, 0, chart::bars};
    bool drawing_kept_ = false;
    // A kept drawing surveyed (survey()): its rows' kinds, the luma values under its chroma
    // samples, and for each kind the row expose() lit of it (-1 none yet).
    bool drawing_alike_ = false;
    std::vector<uint32_t> luma_kind_, chroma_kind_[2];
    struct kind_runs {
        uint32_t first, count;   // in runs_; no runs: lit sample by sample
    };
    std::vector<kind_runs> luma_runs_, chroma_runs_[2];
    std::vector<run> runs_;
    bool sampled_[2] = {};   // a chroma plane has kinds lit sample by sample
    std::array<bool, 256> sites_{};   // the luma values under their chroma samples
    std::vector<std::atomic<int32_t>> done_luma_, done_chroma_[2];
    uint32_t cap_w_ = 0, cap_h_ = 0;   // the commands' capture size (0: the source's)
    SwsContext *sws_ = nullptr;
    bool scene_kept_ = false;   // raw_ holds the synthetic scene of kept_
    uint8_t drawn_least_ = 0;   // the least luma of its drawing, before the light
    scene_key kept_{0, 0, 0, 0, 0, chart::bars, 0, 0};
    uint64_t scene_serial_ = 0, pic_serial_ = 0, pic_gen_ = 0;   // pic_ is raw_ of that serial through that stage
    // What picture() gave last (the scene straight or through the stage of that generation) and a
    // number that moves whenever that changes.
    struct given_key {
        bool staged = false;
        uint64_t scene = ~uint64_t(0), gen = 0;
        bool operator==(const given_key &) const = default;
    } given_;
    uint64_t given_serial_ = 0;
    void given(bool staged, uint64_t gen)
    {
        const given_key k{staged, scene_serial_, gen};
        if (!(k == given_)) given_ = k, given_serial_++;
    }
    std::string file_;
    uint64_t file_frames_ = 0;
};

vin_section &vin() {
    static vin_section v;
    return v;
}

}  // namespace

void dsp_vin_set_format(const vin_format &f) {
    if (f.width >= 2 && f.height >= 2 && f.width % 2 == 0 && f.height % 2 == 0 && f.fps) {
        vin().fmt_ = f;
    }
}
vin_format dsp_vin_format() { return vin().fmt_; }
vin_format dsp_vin_capture_format() { return {vin().out_w(), vin().out_h(), vin().fmt_.fps}; }
std::string dsp_vin_set_file(const std::string &path) { return vin().set_file(path); }
bool dsp_vin_enabled() { return vin().enabled_; }
uint64_t dsp_vin_frames() { return vin().frames_; }
uint32_t dsp_vin_word(uint32_t n) { return vin().reg(n); }
void dsp_vin_mipi_stream(bool on) { vin().mipi_stream(on); }
void dsp_vin_set_lanes_stuck(bool stuck) { vin().lanes_stuck_ = stuck; }

namespace {
uint64_t (*g_sensor_period)() = nullptr;
unsigned (*g_sensor_bayer)() = nullptr;
}
void dsp_vin_set_sensor(const dsp_vin_sensor &s) {
    g_sensor_period = s.period_ns;
    g_sensor_bayer = s.bayer;
    vin().sensor_exposure_ = s.exposure_at;
    vin().sensor_short_exposure_ = s.short_exposure_at;
    vin().sensor_orientation_ = s.orientation;
}
const std::vector<uint8_t> &dsp_vin_picture(uint64_t n) { return vin().picture(n); }
const std::vector<uint8_t> &dsp_vin_scene(uint64_t n) { return vin().scene(n); }
namespace dspm {
std::vector<uint8_t> vin_unwarped_picture(uint64_t n) { return vin().unwarped(n); }
}
sim_time dsp_vin_capture_time(uint64_t n)
{
    return vin().capture_time(n);
}

namespace dspm {

bool vin_capture() { return vin().capture(); }
const std::vector<uint8_t> &vin_scene(uint64_t n) { return vin().scene(n); }
const std::vector<uint8_t> &vin_picture_with(uint64_t n, const std::function<void()> &meanwhile)
{
    return vin().picture(n, meanwhile);
}
uint64_t vin_scene_serial() { return vin().scene_serial(); }
uint64_t vin_picture_serial() { return vin().picture_serial(); }

// The board's wiring: the default format and the configured source (the synthetic scene unless
// a file is given).
void vin_init(const board_config &cfg) {
    vin_reset();
    action_register("mipi", "mipi stuck on|off", "hold the MIPI lanes down (the lane status never reads ready) or let them up",
                    [](const std::vector<std::string> &a, std::string &) -> std::string {
                        if (a.size() != 2 || a[0] != "stuck" || (a[1] != "on" && a[1] != "off")) return "usage: mipi stuck on|off";
                        vin().lanes_stuck_ = a[1] == "on";
                        return "";
                    });
    dspm::lens_actions(true);
    dspm::focus_actions(true);
    action_register("scene", "scene light LUX [KELVIN] | scene chart grey|colour|checker|bars|window|grid|dots|edges | scene motion on|off",
                    "light the scene the image sensor sees (lux, colour temperature), put a chart in it, or let its bars move",
                    [](const std::vector<std::string> &a, std::string &) { return vin().scene_action(a); });
    vin().still_default_ = cfg.vin_scene_still;
    vin().moving_ = !cfg.vin_scene_still;
    bus_map(VIN_BASE, VIN_WINDOW, &vin());
    vin().fmt_ = vin_format{};
    const std::string err = vin().set_file(cfg.vin_file);
    if (!err.empty()) std::fprintf(stderr, "zq4 vin: %s\n", err.c_str());
}

// The source (file) is the board's wiring and stays; the section's registers reset.
void vin_reset() { vin().reset(); }
void vin_shutdown() {
    action_unregister("mipi");
    action_unregister("scene");
    dspm::lens_actions(false);
    dspm::focus_actions(false);
    bus_unmap(&vin());
    vin().reset();
}
uint32_t vin_prep_writes() { return vin().prep_writes_; }
uint64_t vin_sensor_period_ns() { return g_sensor_period ? g_sensor_period() : 0; }
unsigned vin_sensor_bayer() { return g_sensor_bayer ? g_sensor_bayer() & 3 : 0; }
unsigned vin_scene_turn() { return vin().turn_; }

vin_rate vin_rate_of(uint32_t field)
{
    switch (field) {
    case 0: return {0, 1};
    case 1: return {30000, 1001};
    case 2: return {20000, 1001};
    case 3: return {60000, 1001};
    case 4: return {15, 2};
    case 5: return {25, 2};
    default: return {field, 1};
    }
}

void vin_command(uint32_t code, const uint8_t *cmd)
{
    // The rate's low 7 bits in one field, the rest in its _ext field.
    namespace PP = dsp_wire::video_preprocessing;
    namespace SF = dsp_wire::set_sensor_framerate;
    namespace CW = dsp_wire::set_vin_capture_win;
    const auto capture = [](uint32_t w, uint32_t h, const char *from) {
        if (!vin().set_capture(w, h))
            model_error(std::string(from) + ": VIN capture size " + std::to_string(w) + "x" + std::to_string(h) +
                        " refused (even, 16 to 4096)");
    };
    if (code == CW::code) {
        // The window's first and last line and column, in 16-bit arithmetic.
        const uint32_t w = (dsp_field_get(cmd, CW::cap_end_h) - dsp_field_get(cmd, CW::cap_start_h) + 1) & 0xffffu;
        const uint32_t h = (dsp_field_get(cmd, CW::cap_end_v) - dsp_field_get(cmd, CW::cap_start_v) + 1) & 0xffffu;
        capture(w, h, "SET_VIN_CAPTURE_WIN");
        return;
    }
    if (code == dsp_wire::set_vin_config::code) {
        // The capture window of the VIN set-up, once a sensor streams into the input.
        namespace VC = dsp_wire::set_vin_config;
        const uint32_t w = dsp_field_get(cmd, VC::vin_width), h = dsp_field_get(cmd, VC::vin_height);
        if (vin_sensor_period_ns() && (w || h)) capture(w, h, "SET_VIN_CONFIG");
        return;
    }
    uint32_t field = 0;
    if (code == PP::code) {
        // A capture size of 0 keeps the one set before.
        const uint32_t w = dsp_field_get(cmd, PP::vidcap_w), h = dsp_field_get(cmd, PP::vidcap_h);
        if (w || h) capture(w, h, "VIDEO_PREPROCESSING");
        field = (dsp_field_get(cmd, PP::vin_frame_rate) & 0x7fu) | dsp_field_get(cmd, PP::vin_frame_rate_ext) << 7;
    } else if (code == SF::code)
        field = (dsp_field_get(cmd, SF::vin_frame_rate) & 0x7fu) | dsp_field_get(cmd, SF::vin_frame_rate_ext) << 7;
    else return;
    if (const vin_rate r = vin_rate_of(field); r.num) vin_set_rate(r);
}

}  // namespace dspm
}  // namespace soc
