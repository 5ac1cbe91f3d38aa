// The 2-D copy engine: a queue of jobs, the first one running as one clock event after its
// size-dependent time; the copy or fill happens then, in DRAM.
#include "soc/hwjob.h"

#include <cstring>
#include <deque>

#include "soc/bus.h"
#include "soc/cache.h"
#include "soc/clock.h"
#include "zq4/regs/hwjob.h"

namespace soc {
namespace {

// Takes copy and fill jobs through registers and carries them out on DRAM one at a time. Parameter
// writes gather in cur_, a submit queues a snapshot of it, and kick() posts a clock event for the
// front job when the engine is enabled and idle. When the event fires, finish() runs that job,
// counts it and calls kick() again, so the queue drains itself.
struct job {
    uint32_t type = 0, src = 0, src_pitch = 0, dst = 0, dst_pitch = 0, width = 0, height = 0, fill = 0;
};

// Simulated DRAM sits at the same addresses in the host process, so a job address serves directly
// as a pointer.
uint8_t *at(uint32_t a) { return reinterpret_cast<uint8_t *>(uintptr_t(a)); }

// The rectangle of `rows` rows of `width` bytes, `pitch` apart, lies in DRAM.
bool rect_ok(uint32_t base, uint32_t pitch, uint32_t width, uint32_t rows) {
    // rows must be at least 1. The last row counts only its width: pitch 2048, width 1920 and 1080
    // rows span 2048 * 1079 + 1920 = 2211712 bytes. The 64-bit sum cannot wrap, and it is compared
    // with the DRAM size before being narrowed.
    uint64_t span = uint64_t(pitch) * (rows - 1) + width;
    return span <= dram_size && in_dram(base, uint32_t(span));
}

class copy_engine final : public device {
public:
    const char *name() const override { return "hwjob"; }

    void reset() {
        cancel(ev_);
        ev_ = 0;
        cur_ = job{};
        q_.clear();
        done_ = control_ = 0;
    }

    // Includes the running job, which leaves the queue only in finish().
    unsigned queued() const { return unsigned(q_.size()); }

    uint32_t read(uint32_t off, unsigned width) override {
        switch (off) {
        case HWJOB_TYPE: return cur_.type;
        case HWJOB_SRC: return cur_.src;
        case HWJOB_SRC_PITCH: return cur_.src_pitch;
        case HWJOB_DST: return cur_.dst;
        case HWJOB_DST_PITCH: return cur_.dst_pitch;
        case HWJOB_WIDTH: return cur_.width;
        case HWJOB_HEIGHT: return cur_.height;
        case HWJOB_FILL: return cur_.fill;
        case HWJOB_SUBMIT: return tag_;
        case HWJOB_DONE: return done_;
        case HWJOB_CONTROL: return control_;
        default: bus_bad_register(*this, off, width, false, 0);
        }
    }

    void write(uint32_t off, uint32_t v, unsigned width) override {
        switch (off) {
        case HWJOB_TYPE: cur_.type = v; return;
        case HWJOB_SRC: cur_.src = v; return;
        case HWJOB_SRC_PITCH: cur_.src_pitch = v; return;
        case HWJOB_DST: cur_.dst = v; return;
        case HWJOB_DST_PITCH: cur_.dst_pitch = v; return;
        case HWJOB_WIDTH: cur_.width = v; return;
        case HWJOB_HEIGHT: cur_.height = v; return;
        case HWJOB_FILL: cur_.fill = v; return;
        case HWJOB_SUBMIT:
            tag_ = v;
            // The queue holds a copy, so later register writes do not alter this job, and the next
            // one need only set the registers that differ.
            q_.push_back(cur_);
            kick();
            return;
        case HWJOB_CONTROL:
            // The write replaces the whole word, including an error bit set by an earlier job.
            // Clearing enable does not stop the job already timed; it only keeps the next from
            // starting.
            control_ = v;
            kick();
            return;
        default: bus_bad_register(*this, off, width, true, v);
        }
    }

private:
    void kick() {
        if (ev_ || q_.empty() || !(control_ & HWJOB_CTL_ENABLE)) return;
        const job &j = q_.front();
        // The registers hold width and height less one, so 1919 and 1079 stand for 1920 bytes by
        // 1080 rows, or 2073600 bytes.
        uint64_t bytes = uint64_t(j.width + 1) * (j.height + 1);
        ev_ = post_after(HWJOB_SETUP_NS + bytes / HWJOB_BYTES_PER_NS, [this] { finish(); });
    }

    void finish() {
        // Must be cleared before kick(), which takes a nonzero id to mean a job is still running.
        ev_ = 0;
        job j = q_.front();
        q_.pop_front();
        if (!run(j)) control_ |= HWJOB_CTL_ERROR;
        // Failed jobs count as done too, so software waiting on the counter does not hang on a bad
        // job.
        done_++;
        kick();
    }

    // Every check comes before the first byte is written, so a job that returns false leaves
    // memory unchanged.
    static bool run(const job &j) {
        uint32_t w = j.width + 1, h = j.height + 1;
        // A register value of 0xffffffff wraps to 0 here, which the zero tests catch.
        if (w == 0 || h == 0 || w > HWJOB_MAX_WIDTH || h > HWJOB_MAX_HEIGHT) return false;
        // A pitch of 0 means the rows are packed with no gap.
        uint32_t dp = j.dst_pitch ? j.dst_pitch : w, sp = j.src_pitch ? j.src_pitch : w;
        if (dp < w || sp < w || !rect_ok(j.dst, dp, w, h)) return false;
        switch (j.type) {
        case HWJOB_T_COPY:
        case HWJOB_T_COPY_FLIP:
            if (!rect_ok(j.src, sp, w, h)) return false;
            for (uint32_t r = 0; r < h; r++) {
                uint32_t sr = j.type == HWJOB_T_COPY_FLIP ? h - 1 - r : r;
                // The engine reads and writes memory behind the processor's caches.
                cache_device_reads(j.src + sr * sp, w);
                // memmove allows source and destination to overlap within a row; rows are still
                // handled one after another in destination order.
                std::memmove(at(j.dst + r * dp), at(j.src + sr * sp), w);
                cache_device_writes(j.dst + r * dp, w);
            }
            return true;
        case HWJOB_T_FILL8:
        case HWJOB_T_FILL16:
        case HWJOB_T_FILL32: {
            unsigned unit = j.type == HWJOB_T_FILL8 ? 1 : j.type == HWJOB_T_FILL16 ? 2 : 4;
            for (uint32_t r = 0; r < h; r++) {
                uint8_t *row = at(j.dst + r * dp);
                // Repeats the low bytes of the fill value, lowest first: FILL16 with 0x1234 writes
                // 34 12 34 12. The pattern starts afresh on each row.
                for (uint32_t x = 0; x < w; x++) row[x] = uint8_t(j.fill >> (8 * (x % unit)));
                cache_device_writes(j.dst + r * dp, w);
            }
            return true;
        }
        default: return false;
        }
    }

    job cur_;
    std::deque<job> q_;
    uint32_t done_ = 0, control_ = 0, tag_ = 0;
    event_id ev_ = 0;
};

copy_engine &engine() {
    static copy_engine e;
    return e;
}

}  // namespace

unsigned hwjob_queued() { return engine().queued(); }

void hwjob_board_init(const board_config &) {
    hwjob_board_reset();
    bus_map(HWJOB_BASE, HWJOB_LAST_REG + 4, &engine());
}

void hwjob_board_reset() { engine().reset(); }

void hwjob_board_shutdown() {
    bus_unmap(&engine());
    // Cancels the pending event, whose callback would otherwise still run a job.
    engine().reset();
}

}  // namespace soc
