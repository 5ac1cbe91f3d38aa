// The bit-rate monitor (see brate_mon.h). The counts change under the IAV mutex in the take-in;
// readers copy them under the CPU lock, so that the 64-bit byte count is never read half-written.
#include "dsp/brate_mon.h"

#include <core/print.h>

#include "dsp_lock.h"

namespace {

struct brate_rec {
    UB enable;
    UW frames;
    uint64_t bytes;
};

brate_rec mon[BRATE_MON_STREAMS];
UW frame_rate_code = 1;

// The frame rate of a frame-rate code as num / den.
void rate_of(UW code, uint64_t *num, uint64_t *den)
{
    switch (code) {
    case 0: case 3: *num = 60000, *den = 1001; break;
    case 1: *num = 30000, *den = 1001; break;
    case 2: *num = 20000, *den = 1001; break;
    case 4: *num = 15, *den = 2; break;
    case 5: *num = 25, *den = 2; break;
    default: *num = code, *den = 1; break;
    }
}

brate_rec copy_of(UW type)
{
    dsp::cpu_guard lock;
    return mon[type];
}

void show_one(UW type)
{
    const brate_rec r = copy_of(type);
    if (r.enable != 1) {
        log_printf("Average brate: stream:%d, disabled", int(type));
        return;
    }
    log_printf("Average brate: stream:%d, bit_rate: %lld", int(type), static_cast<long long>(brate_mon_bit_rate(type)));
}

}  // namespace

extern "C" void brate_mon_set(UW stream_type, UW enable, UW)
{
    if (stream_type == BRATE_MON_ALL) {
        for (UW t = 0; t < BRATE_MON_STREAMS; t++) brate_mon_set(t, enable, 0);
        return;
    }
    if (stream_type >= BRATE_MON_STREAMS) {
        log_printf("brate_mon_set(): stream:%d, wrong stream_type.", int(stream_type));
        return;
    }
    dsp::cpu_guard lock;
    if (enable == 0)
        mon[stream_type] = brate_rec{};
    else
        mon[stream_type].enable = UB(enable);
}

extern "C" int brate_mon_get(UW stream_type, UW *frames, uint64_t *bytes)
{
    if (stream_type >= BRATE_MON_STREAMS) {
        log_printf("brate_mon_get(): wrong stream_type:%d", int(stream_type));
        return -1;
    }
    const brate_rec r = copy_of(stream_type);
    if (frames) *frames = r.frames;
    if (bytes) *bytes = r.bytes;
    return 0;
}

extern "C" void brate_mon_feed(UW stream_id, UW pic_size)
{
    if (stream_id >= BRATE_MON_STREAMS) return;
    dsp::cpu_guard lock;
    brate_rec &r = mon[stream_id];
    if (r.enable != 1) return;
    r.frames++;
    r.bytes += pic_size;
}

extern "C" void brate_mon_set_frame_rate_code(UW code) { frame_rate_code = code; }

extern "C" int64_t brate_mon_bit_rate(UW stream_type)
{
    if (stream_type >= BRATE_MON_STREAMS) return -1;
    const brate_rec r = copy_of(stream_type);
    if (r.enable != 1 || r.frames == 0) return 0;
    uint64_t num, den;
    rate_of(frame_rate_code, &num, &den);
    // In 64 bits, the divisor too: bytes x 8 x num passes 32 bits within the first second, and
    // den x frames after about 4.29 million frames at den 1001.
    return static_cast<int64_t>(r.bytes * 8 * num / (den * r.frames));
}

extern "C" void brate_mon_show(UW stream_type)
{
    if (stream_type == BRATE_MON_ALL) {
        for (UW t = 0; t < BRATE_MON_STREAMS; t++) show_one(t);
        return;
    }
    if (stream_type >= BRATE_MON_STREAMS) {
        log_printf("brate_mon_show(): stream:%d, wrong stream_type.", int(stream_type));
        return;
    }
    show_one(stream_type);
}
