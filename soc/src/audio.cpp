// The DAI model: its register file, the receive and transmit streams paced by the sample clock
// that the audio PLL and the DAI's clock programming give, the microphone source in front of the
// codec, the capture of the transmit side to a WAV file, and the "audio" board actions.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>

#include "soc/actions.h"
#include "soc/audio.h"
#include "soc/bus.h"
#include "soc/clk.h"
#include "soc/clock.h"
#include "soc/dma.h"
#include "zq4/regs/dai.h"
#include "zq4/regs/rct.h"

namespace soc {

// Declared outside the unnamed namespace below; inside it they would name different functions,
// local to this file.
void es8388_board_init();
void es8388_board_reset();
void es8388_board_shutdown();

namespace {

// A bus address is used directly as a host pointer, so the memory a DMA request names must be
// mapped at that same address in this process. memcpy keeps the access free of alignment and
// aliasing trouble.
uint32_t rd32(uint32_t a) {
    uint32_t v;
    std::memcpy(&v, reinterpret_cast<const void *>(uintptr_t(a)), 4);
    return v;
}
void wr32(uint32_t a, uint32_t v) { std::memcpy(reinterpret_cast<void *>(uintptr_t(a)), &v, 4); }

// The audio PLL from its registers in the clock block (control 0x54, fraction 0x58, post-scaler
// 0x5c, pre-scaler 0x60), fed by the 24 MHz reference.
double audio_pll_hz() {
    const uint32_t ctrl = rct_word(0x54), frac = rct_word(0x58);
    uint32_t pre = rct_word(0x60) & 0xffffu, post = rct_word(0x5c) & 0xffffu;
    // A rate of 0 means no clock: start_stop does not start a stream with it.
    if (ctrl & (RCT_PLL_RESET | RCT_PLL_POWER_DOWN)) return 0;
    pre = pre ? pre : 1;
    post = post ? post : 1;
    // The fraction is a signed 32-bit value over 2^32, so it shifts the multiplier by -0.5 up to
    // just under +0.5.
    const double f = (ctrl & RCT_PLL_FRACTIONAL) ? int32_t(frac) / 4294967296.0 : 0.0;
    const double intprog = (ctrl >> RCT_PLL_INTPROG_SHIFT) & 0x7f, sdiv = (ctrl >> RCT_PLL_SDIV_SHIFT) & 0xf,
                 sout = (ctrl >> RCT_PLL_SOUT_SHIFT) & 0xf;
    // The multiplier and divider fields hold one less than their value. With intprog 31, sdiv 0,
    // sout 7, no fraction and both scalers 1, this is 24 MHz * 32 / 8 = 96 MHz.
    return double(RCT_REF_HZ) / pre * (intprog + 1 + f) * (sdiv + 1) / ((sout + 1) * post);
}

// ---- the microphone ----
struct source {
    enum kind_t { silence, tone, wav } kind = silence;
    double hz = 0, amp = 0;
    std::vector<float> pcm;   // interleaved, two channels
    double rate = 0;
    uint64_t origin = 0;      // receive frame at which the file starts
    bool origin_set = false;
};
source g_src;

// Decodes the whole file into two-channel floats and returns an error text, empty for success. The
// scan stops at the data chunk, so a format chunk counts only if it comes before that.
std::string read_wav(const std::string &path, std::vector<float> &pcm, double &rate) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return "cannot open " + path;
    std::string data((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    auto u16 = [&](size_t o) { return uint32_t(uint8_t(data[o]) | uint8_t(data[o + 1]) << 8); };
    auto u32 = [&](size_t o) { return u16(o) | u16(o + 2) << 16; };
    if (data.size() < 12 || data.compare(0, 4, "RIFF") || data.compare(8, 4, "WAVE")) return path + " is not a WAV file";
    uint32_t fmt = 0, ch = 0, sr = 0, bits = 0;
    size_t at = 12, body = 0, body_len = 0;
    while (at + 8 <= data.size()) {
        const uint32_t len = u32(at + 4);
        if (!data.compare(at, 4, "fmt ") && len >= 16 && at + 8 + 16 <= data.size()) {
            fmt = u16(at + 8);
            ch = u16(at + 10);
            sr = u32(at + 12);
            bits = u16(at + 22);
            // The extensible format keeps the real format code in the first two bytes of its
            // sub-format field, 24 bytes into the chunk.
            if (fmt == 0xfffe && len >= 40 && at + 8 + 26 <= data.size()) fmt = u16(at + 8 + 24);
        } else if (!data.compare(at, 4, "data")) {
            body = at + 8;
            // A data chunk that claims more bytes than the file holds is cut to what is there,
            // which keeps the sample loop inside `data`.
            body_len = std::min<size_t>(len, data.size() - body);
            break;
        }
        at += 8 + len + (len & 1);
    }
    if (!body || !ch || !sr) return path + ": no format or data chunk";
    if (!((fmt == 1 && (bits == 16 || bits == 24 || bits == 32)) || (fmt == 3 && bits == 32)))
        return path + ": not 16/24/32-bit PCM or 32-bit float";
    const size_t bps = bits / 8, frames = body_len / (bps * ch);
    pcm.assign(frames * 2, 0);
    for (size_t i = 0; i < frames; i++)
        for (uint32_t c = 0; c < 2; c++) {
            // A mono file feeds its one channel to both sides; channels after the second are
            // skipped.
            const size_t o = body + (i * ch + (c < ch ? c : 0)) * bps;
            double v;
            if (fmt == 3) {
                float x;
                std::memcpy(&x, &data[o], 4);
                v = x;
            } else if (bits == 16) v = int16_t(u16(o)) / 32768.0;
            else if (bits == 24) v = int32_t((u16(o) | uint32_t(uint8_t(data[o + 2])) << 16) << 8) / 2147483648.0;
            else v = int32_t(u32(o)) / 2147483648.0;
            pcm[i * 2 + c] = float(v);
        }
    rate = sr;
    return "";
}

// ---- the capture ----
struct capture {
    std::FILE *f = nullptr;
    uint64_t frames = 0;
    uint32_t rate = 0;
};
capture g_cap;

// Written twice for each capture: with 0 frames at the start, to reserve the 44 bytes, and with
// the real count at the stop. It leaves the file position at the end, where capture_put appends.
void wav_header(std::FILE *f, uint32_t rate, uint64_t frames) {
    // A frame is 4 bytes, two 16-bit samples. The limit leaves room for the 36 header bytes added
    // to the RIFF size, which would otherwise wrap in 32 bits.
    const uint32_t data = uint32_t(std::min<uint64_t>(frames * 4, 0xffffffffu - 36));
    uint8_t h[44];
    auto put16 = [&](int o, uint32_t v) { h[o] = uint8_t(v); h[o + 1] = uint8_t(v >> 8); };
    auto put32 = [&](int o, uint32_t v) { put16(o, v & 0xffff); put16(o + 2, v >> 16); };
    std::memcpy(h, "RIFF", 4);
    put32(4, 36 + data);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    put32(16, 16);
    put16(20, 1);
    put16(22, 2);
    put32(24, rate);
    put32(28, rate * 4);
    put16(32, 4);
    put16(34, 16);
    std::memcpy(h + 36, "data", 4);
    put32(40, data);
    std::fseek(f, 0, SEEK_SET);
    std::fwrite(h, 1, 44, f);
    std::fseek(f, 0, SEEK_END);
}

// The file's rate is the wire's when its first frames go out (a capture begun at power-on starts
// before the firmware has set the DAI's clock).
void capture_put(const int16_t *lr, size_t frames) {
    if (!g_cap.f || !frames) return;
    if (g_cap.frames == 0) {
        const double fs = dai_sample_rate();
        if (fs > 0) g_cap.rate = uint32_t(std::lround(fs));
    }
    // `lr` holds interleaved left and right samples, so one 4-byte item is one frame.
    std::fwrite(lr, 4, frames, g_cap.f);
    g_cap.frames += frames;
}

// ---- the DAI ----
struct request {
    uint32_t mem = 0, frames = 0;
    std::function<void()> done;
    bool active = false;
};

// One direction's sample clock: frames counted from `base` at `t0` at `fs`.
struct stream {
    bool running = false;
    sim_time t0 = 0;
    uint64_t base = 0;
    double fs = 0;
    uint64_t moved = 0;        // receive: frames taken from the FIFO; transmit: frames the DMA gave
    uint64_t lost = 0;         // overruns or underruns
    request req;
    event_id ev = 0;

    // Rounds down: a frame counts once its whole period has passed. While the stream is stopped
    // the count stands still at `base`.
    uint64_t frames_at(sim_time t) const {
        if (!running || fs <= 0) return base;
        return base + uint64_t(std::floor(double(t - t0) * fs / 1e9));
    }
    // The inverse of frames_at, rounded up so that an event does not fire just before its frame is
    // complete. At 48000 Hz frame 1 ends at 20833.3 ns, so the event is set for 20834. It divides
    // by `fs`, so call it only for a stream that has been started.
    sim_time time_of(uint64_t k) const {
        if (k <= base) return t0;
        return t0 + sim_time(std::ceil(double(k - base) * 1e9 / fs));
    }
};

class dai_model final : public device {
public:
    const char *name() const override { return "dai"; }

    // The pending events go first, because assigning fresh streams would lose the ids needed to
    // cancel them. An outstanding request is dropped without its `done` being called.
    void reset() {
        cancel(rx_.ev);
        cancel(tx_.ev);
        rx_ = stream{};
        tx_ = stream{};
        regs_.fill(0);
        tx_cpu_words_ = 0;
        rx_frames_ = tx_frames_ = 0;
    }

    uint32_t read(uint32_t off, unsigned width) override {
        if (off > DAI_LAST_REG || (off & 3)) bus_bad_register(*this, off, width, false, 0);
        switch (off) {
        case DAI_TX_STATUS: return tx_idle() ? DAI_TX_IDLE : 0;
        case DAI_TX_FIFO_COUNT: return tx_cpu_words_;
        case DAI_RX_FIFO_COUNT: {
            const uint64_t n = rx_.frames_at(now()) - rx_.moved;
            // The register counts words, one per channel of each waiting frame, and stops at the
            // FIFO's depth. Reading it does not record an overrun; rx_schedule does that.
            return uint32_t(std::min<uint64_t>(n * channels(), DAI_FIFO_WORDS));
        }
        default: return regs_[off / 4];
        }
    }

    void write(uint32_t off, uint32_t v, unsigned width) override {
        if (off > DAI_LAST_REG || (off & 3)) bus_bad_register(*this, off, width, true, v);
        if (off == DAI_TX_DATA) {
            // Words written by the CPU are only counted, not played or captured. The count shows
            // in the FIFO count register and keeps tx_idle false.
            if (tx_cpu_words_ < DAI_FIFO_WORDS) tx_cpu_words_++;
            return;
        }
        if (off == DAI_TX_STATUS || off == DAI_TX_FIFO_COUNT || off == DAI_RX_FIFO_COUNT) return;
        if (off == DAI_ENABLE) {
            // Skips the frames received so far without counting them as lost.
            if (v & DAI_EN_RX_FIFO_RESET) rx_.moved = rx_.frames_at(now());
            if (v & DAI_EN_TX_FIFO_RESET) tx_cpu_words_ = 0;
            // The FIFO reset bits act once and are not stored, so they read back as 0.
            v &= ~(DAI_EN_RX_FIFO_RESET | DAI_EN_TX_FIFO_RESET);
            regs_[off / 4] = v;
            // Streams start and stop only here, on a write to the enable register. Other registers
            // are merely stored, so a new clock divider takes effect when a stream is next
            // started.
            update_streams();
            return;
        }
        regs_[off / 4] = v;
    }

    unsigned channels() const {
        const uint32_t lanes = regs_[DAI_LANES / 4];
        return lanes == 1 ? 4 : lanes >= 2 ? 6 : 2;
    }

    // Bit clocks per frame and the rate they give.
    double rate() const {
        const double mclk = audio_pll_hz();
        const uint32_t div = regs_[DAI_CLK_CTRL / 4] & DAI_CLK_DIV_MASK;
        // A frame is 64 bit clocks when the word position is set or the length register is above
        // 15, else 32; in mode 6 a nonzero slot register gives the number itself. A 12.288 MHz PLL
        // with div 1 and 64 bits gives 12288000 / (2 * 2 * 64) = 48000 Hz.
        uint32_t bits = (regs_[DAI_WORD_POS / 4] != 0 || regs_[DAI_WORD_LEN / 4] > 15) ? 64 : 32;
        if (regs_[DAI_MODE / 4] == 6 && regs_[DAI_SLOT / 4] != 0) bits = regs_[DAI_SLOT / 4];
        return mclk / (2.0 * (div + 1) * bits);
    }

    // Holds one request at a time; a new one replaces the last. If the receiver is not running the
    // request waits, and start_stop schedules it when the clock starts.
    void rx_move(uint32_t mem, uint32_t n, std::function<void()> done) {
        rx_.req = request{mem, frames_of(n), std::move(done), true};
        rx_schedule();
    }
    void tx_move(uint32_t mem, uint32_t n, std::function<void()> done) {
        tx_.req = request{mem, frames_of(n), std::move(done), true};
        tx_schedule();
    }
    // Drops the request without calling `done`. The sample clock runs on, so frames keep arriving
    // and can overrun the FIFO.
    void rx_cancel() {
        cancel(rx_.ev);
        rx_.ev = 0;
        rx_.req = request{};
    }
    void tx_cancel() {
        cancel(tx_.ev);
        tx_.ev = 0;
        tx_.req = request{};
    }

    stream rx_, tx_;

private:
    // `n` is in bytes and each channel takes a 32-bit word: 1024 bytes on two channels are 256
    // words, or 128 frames.
    uint32_t frames_of(uint32_t n) const { return (n / 4 + channels() - 1) / channels(); }
    bool on(uint32_t bit) const { return (regs_[DAI_ENABLE / 4] & DAI_EN_IF) && (regs_[DAI_ENABLE / 4] & bit); }
    bool tx_idle() const { return !on(DAI_EN_TX) || (tx_cpu_words_ == 0 && !tx_.req.active); }

    // Starts or stops each direction's clock as the enable bits say.
    void update_streams() {
        start_stop(rx_, on(DAI_EN_RX), true);
        start_stop(tx_, on(DAI_EN_TX), false);
    }
    void start_stop(stream &s, bool want, bool is_rx) {
        const double fs = rate();
        if (want && !s.running && fs > 0) {
            s.running = true;
            s.t0 = now();
            s.fs = fs;
            // The DMA may have run ahead of the wire before the last stop. Starting at `moved`
            // puts the wire level with the DMA, so there is neither an old lead nor a false
            // underrun.
            if (!is_rx) s.base = std::max(s.base, s.moved);
            is_rx ? rx_schedule() : tx_schedule();
        } else if (!want && s.running) {
            // Must come before the clock stops: it books the zeros sent up to this moment, and
            // both it and frames_at need `running` still true to see the wire's position. The
            // request itself is kept, to be scheduled again at the next start.
            if (!is_rx) tx_settle(now());
            s.base = s.frames_at(now());
            s.running = false;
            cancel(s.ev);
            s.ev = 0;
            tx_cpu_words_ = is_rx ? tx_cpu_words_ : 0;
        }
    }

    // The receive FIFO keeps DAI_FIFO_WORDS words; frames nobody took before it filled are lost.
    void rx_schedule() {
        cancel(rx_.ev);
        rx_.ev = 0;
        if (!rx_.req.active || !rx_.running) return;
        const uint64_t have = rx_.frames_at(now()), depth = DAI_FIFO_WORDS / channels();
        // With a depth of 32 frames, 100 taken and 150 arrived, 18 are lost and reading goes on
        // from frame 118, the oldest still held.
        if (have > rx_.moved + depth) {
            rx_.lost += have - rx_.moved - depth;
            rx_.moved = have - depth;
        }
        const uint64_t need = rx_.moved + rx_.req.frames;
        // When the frames are already waiting, completion still goes through an event 100 ns
        // later, so `done` does not run inside the rx_move call that asked for them.
        const sim_time t = have >= need ? now() + 100 * ns : rx_.time_of(need);
        rx_.ev = post_at(t, [this] { rx_complete(); });
    }

    void rx_complete() {
        rx_.ev = 0;
        // The request is moved out and the slot cleared before `done` runs, since `done` may queue
        // the next one through rx_move; clearing afterwards would wipe that out.
        request r = std::move(rx_.req);
        rx_.req = request{};
        const unsigned ch = channels();
        const bool pack24 = regs_[DAI_PACK24 / 4] & DAI_PACK24_RX;
        // Read once at completion, so one gain applies to the whole block.
        const double g[2] = {gain(0), gain(1)};
        for (uint32_t i = 0; i < r.frames; i++) {
            const uint64_t k = rx_.moved + i;
            // (a tone is the same on both channels: worked out once)
            const double left = sample(k, 0), right = g_src.kind == source::tone ? left : sample(k, 1);
            for (unsigned c = 0; c < ch; c++) {
                double v = c < 2 ? (c ? right : left) * g[c] : 0;
                v = v > 1 ? 1 : v < -1 ? -1 : v;
                int32_t s24 = int32_t(std::lround(v * 8388607.0));
                // Packed mode puts the 24-bit sample in the top of the word; otherwise its upper
                // 16 bits are sign-extended. A value of 0.5 rounds to 0x400000 and is stored as
                // 0x40000000 or 0x00004000.
                const uint32_t w = pack24 ? uint32_t(s24) << 8 : uint32_t(int32_t(int16_t(s24 >> 8)));
                wr32(r.mem + (i * ch + c) * 4, w);
            }
        }
        rx_.moved += r.frames;
        rx_frames_ += r.frames;
        r.done();
    }

    double gain(unsigned c) const {
        // Levels of -199 dB and below stand for a codec that passes nothing, and give exact
        // silence. Otherwise 20 dB is a factor of 10.
        const double db = es8388_adc_gain_db(c);
        return db <= -199 ? 0 : std::pow(10.0, db / 20);
    }

    double sample(uint64_t k, unsigned c) {
        switch (g_src.kind) {
        // The phase comes from the absolute frame number, so the wave runs on without a step from
        // one DMA block to the next.
        case source::tone: return g_src.amp * std::sin(2 * M_PI * g_src.hz * (double(k) / rx_.fs));
        case source::wav: {
            // The file starts at the first frame delivered after it was chosen, not at the moment
            // of choosing, so its beginning is not lost while the receiver is off.
            if (!g_src.origin_set) {
                g_src.origin = k;
                g_src.origin_set = true;
            }
            if (k < g_src.origin) return 0;
            // Resamples by linear interpolation. For a 44100 Hz file on a 48000 Hz stream, frame
            // 10 falls at 9.1875: file frame 9 plus 0.1875 of the step to frame 10. The file plays
            // once, then gives silence.
            const double pos = double(k - g_src.origin) * g_src.rate / rx_.fs;
            const size_t i = size_t(pos);
            const size_t n = g_src.pcm.size() / 2;
            if (i >= n) return 0;
            const double a = g_src.pcm[i * 2 + c], b = i + 1 < n ? g_src.pcm[(i + 1) * 2 + c] : 0;
            return a + (b - a) * (pos - double(i));
        }
        default: return 0;
        }
    }

    // Transmit: the FIFO lets the DMA run up to its depth ahead of the wire; a frame the wire
    // reaches before the DMA brought it goes out as zero.
    void tx_settle(sim_time t) {
        const uint64_t wire = tx_.frames_at(t);
        if (wire > tx_.moved) {
            const uint64_t gap = wire - tx_.moved;
            tx_.lost += gap;
            // The zero buffer is limited to 2^20 frames and written repeatedly for a longer gap:
            // 3000000 frames go out as 1048576, 1048576 and 902848.
            std::vector<int16_t> z(size_t(std::min<uint64_t>(gap, 1u << 20)) * 2, 0);
            for (uint64_t left = gap; left;) {
                const size_t n = size_t(std::min<uint64_t>(left, z.size() / 2));
                capture_put(z.data(), n);
                left -= n;
            }
            // The gap is now part of the stream, so the next DMA data lands after the zeros and
            // the capture keeps the wire's timing.
            tx_.moved = wire;
        }
    }

    void tx_schedule() {
        cancel(tx_.ev);
        tx_.ev = 0;
        if (!tx_.req.active || !tx_.running) return;
        // Settling first brings `moved` up to the wire, so a late request is placed after the gap
        // and its end is computed from there.
        tx_settle(now());
        const uint64_t depth = DAI_FIFO_WORDS / channels();
        const uint64_t end = tx_.moved + tx_.req.frames;
        const uint64_t wire = tx_.frames_at(now());
        // The request is done once its last frame fits in the FIFO, before that frame is sent.
        // With a depth of 32, `moved` at 1000 and 480 frames asked, that is when the wire reaches
        // 1448.
        const sim_time t = end <= wire + depth ? now() + 100 * ns : tx_.time_of(end - depth);
        tx_.ev = post_at(t, [this] { tx_complete(); });
    }

    void tx_complete() {
        tx_.ev = 0;
        request r = std::move(tx_.req);
        tx_.req = request{};
        const unsigned ch = channels();
        const bool pack24 = regs_[DAI_PACK24 / 4] & DAI_PACK24_TX;
        std::vector<int16_t> lr(size_t(r.frames) * 2);
        for (uint32_t i = 0; i < r.frames; i++)
            for (unsigned c = 0; c < 2; c++) {
                // Memory is read at completion, not when the request is made, so the buffer must
                // stay valid until `done`. Only the first two channels reach the capture.
                const uint32_t w = rd32(r.mem + (i * ch + c) * 4);
                lr[i * 2 + c] = pack24 ? int16_t(int32_t(w) >> 16) : int16_t(w & 0xffff);
            }
        capture_put(lr.data(), r.frames);
        tx_.moved += r.frames;
        tx_frames_ += r.frames;
        r.done();
    }

public:
    // Frames carried by completed DMA requests. Unlike `moved`, these do not include frames lost
    // or filled with zeros.
    uint64_t rx_frames_ = 0, tx_frames_ = 0;

private:
    std::array<uint32_t, DAI_LAST_REG / 4 + 1> regs_{};
    uint32_t tx_cpu_words_ = 0;
};

dai_model &dai() {
    static dai_model d;
    return d;
}

// The ADC gain the firmware programmed into the codec for channel `ch` (0 left, 1 right), or
// "off" when the chip passes nothing.
static std::string adc_gain_text(unsigned ch) {
    const double db = es8388_adc_gain_db(ch);
    if (db <= -199) return "off";
    char t[16];
    snprintf(t, sizeof t, "%.1f", db);
    return t;
}

std::string audio_action(const std::vector<std::string> &a, std::string &out) {
    const std::string usage = "usage: audio in tone FREQ DBFS | audio in FILE.wav | audio in silence | "
                              "audio capture FILE.wav | audio capture stop | audio status";
    if (a.size() == 1 && a[0] == "status") {
        std::ostringstream o;
        o << "dai rate " << dai_sample_rate() << " Hz, received " << dai_rx_frames() << " frames (" << dai_rx_overruns()
          << " lost), sent " << dai_tx_frames() << " (" << dai_tx_underruns() << " zero), captured "
          << audio_capture_frames() << ", adc gain " << adc_gain_text(0) << "/" << adc_gain_text(1) << " dB\n";
        out += o.str();
        return "";
    }
    if (a.size() >= 2 && a[0] == "in") {
        if (a[1] == "silence" && a.size() == 2) {
            audio_in_silence();
            return "";
        }
        if (a[1] == "tone" && a.size() == 4) {
            char *e1 = nullptr, *e2 = nullptr;
            const double hz = std::strtod(a[2].c_str(), &e1), db = std::strtod(a[3].c_str(), &e2);
            if (*e1 || *e2 || !audio_in_tone(hz, db)) return "audio in tone: FREQ above 0 and below 100000, DBFS 0 or below";
            return "";
        }
        // Any other single word is a file name, even "tone" without its numbers; "silence" has
        // been taken above.
        if (a.size() == 2) return audio_in_wav(a[1]);
    }
    if (a.size() == 2 && a[0] == "capture") {
        if (a[1] == "stop") {
            if (!g_cap.f) return "no capture running";
            audio_capture_stop();
            return "";
        }
        return audio_capture_start(a[1]);
    }
    return usage;
}

}  // namespace

void audio_in_silence() { g_src = source{}; }

bool audio_in_tone(double hz, double dbfs) {
    // The conditions are written as negated ranges so that a NaN fails them too; isfinite then
    // rejects minus infinity. A level of -20 dBFS gives amplitude 0.1.
    if (!(hz > 0 && hz < 100000) || !(dbfs <= 0) || !std::isfinite(dbfs)) return false;
    g_src = source{};
    g_src.kind = source::tone;
    g_src.hz = hz;
    g_src.amp = std::pow(10.0, dbfs / 20);
    return true;
}

std::string audio_in_wav(const std::string &path) {
    // Decoded into a local source first, so a file that cannot be read leaves the current
    // microphone input as it was.
    source s;
    const std::string err = read_wav(path, s.pcm, s.rate);
    if (!err.empty()) return err;
    s.kind = source::wav;
    g_src = std::move(s);
    return "";
}

std::string audio_capture_start(const std::string &path) {
    if (g_cap.f) return "a capture is running (audio capture stop first)";
    std::FILE *f = std::fopen(path.c_str(), "wb+");
    if (!f) return "cannot create " + path;
    const double fs = dai_sample_rate();
    // 48000 is a stand-by for a DAI without a clock; capture_put replaces the rate if one is
    // running when the first frames arrive.
    g_cap = capture{f, 0, uint32_t(std::lround(fs > 0 ? fs : 48000))};
    wav_header(f, g_cap.rate, 0);
    return "";
}

void audio_capture_stop() {
    if (!g_cap.f) return;
    // Until this rewrite the header says the file holds no samples. The frame count stays in
    // g_cap, so the status still shows it after the stop.
    wav_header(g_cap.f, g_cap.rate, g_cap.frames);
    std::fclose(g_cap.f);
    g_cap.f = nullptr;
}

uint64_t audio_capture_frames() { return g_cap.frames; }

// Worked out from the registers at each call; a running stream keeps the rate it started with.
double dai_sample_rate() { return dai().rate(); }
uint64_t dai_rx_overruns() { return dai().rx_.lost; }
uint64_t dai_tx_underruns() { return dai().tx_.lost; }
uint64_t dai_rx_frames() { return dai().rx_frames_; }
uint64_t dai_tx_frames() { return dai().tx_frames_; }

void audio_board_init(const board_config &) {
    dai().reset();
    bus_map(DAI_BASE, DAI_WINDOW, &dai());
    dma_attach_stream(DAI_RX_FIFO_BUS, 0x40,
                      dma_stream{[](uint32_t mem, uint32_t n, bool to_dev, std::function<void()> done) {
                                     if (!to_dev) dai().rx_move(mem, n, std::move(done));
                                 },
                                 [] { dai().rx_cancel(); }});
    dma_attach_stream(DAI_TX_FIFO_BUS, 0x40,
                      dma_stream{[](uint32_t mem, uint32_t n, bool to_dev, std::function<void()> done) {
                                     if (to_dev) dai().tx_move(mem, n, std::move(done));
                                 },
                                 [] { dai().tx_cancel(); }});
    es8388_board_init();
    action_register("audio", "audio in ... | capture ...",
                    "the microphone: in tone FREQ DBFS, in FILE.wav, in silence (the default); "
                    "capture FILE.wav / capture stop: what the camera plays, as a WAV file; status",
                    audio_action);
}

void audio_board_reset() {
    // The microphone source and a running capture are left alone, so both carry on across a chip
    // reset.
    dai().reset();
    es8388_board_reset();
}

void audio_board_shutdown() {
    action_unregister("audio");
    // Stopping the capture writes the final header and closes the file.
    audio_capture_stop();
    audio_in_silence();
    dai().reset();
    bus_unmap(&dai());
    dma_detach_streams();
    es8388_board_shutdown();
}

}  // namespace soc
