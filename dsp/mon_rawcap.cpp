// The raw-capture monitor. It follows the DSP's raw still captures line by line for the still
// flows: a 1 ms cyclic handler notices a new capture number in the status block the DSP writes,
// keeps the capture's picture address by number, and reads the capture's progress from the VIN
// progress register of its channel until the count falls back (the next frame began).
#include "dsp/dsp_mon.h"

#include <string.h>

#include <core/heap.h>
#include <core/print.h>
#include <mqueue/mqueue.h>
#include <zq4/dsp_cmd_fields.h>
#include <zq4/dsp_ucode.h>
#include <zq4/io.h>

#include "dsp/iav_enc.h"
#include "dsp/iav_status.h"
#include "dsp/sync.h"

namespace {

enum : UB { IDLE = 0, CAPTURING = 1 };

struct monitor {
    UB state, notified, running;
    UB told;   // the handler announced a capture the DSP's message has not claimed yet
    ID cyc;
    ID queue;
    UW last;
    UW prev, cur;
    UW pic[RAWCAP_SLOTS];
};
struct capture {
    UW channel, pitch;
};
monitor mon;
capture cap;
volatile UW *status;   // 16 words the DSP writes
void *status_raw;

// Polls of the DSP's raw picture information before rawcap_get_pic gives up (100 ms each):
// a DSP that never delivers must not hold the still flow for ever.
constexpr int PIC_POLLS = 50;

UW progress_of(UW channel)
{
    const UW v = readl(VIN_PROGRESS0 + 4 * (channel & 1));
    return v >> VIN_PROGRESS_SHIFT & VIN_PROGRESS_MASK;
}

void rawcap_mon_tick(VP_INT)
{
    if (!status) return;
    if (status[3] != mon.last && mon.state == IDLE) {
        mon.state = CAPTURING;
        iloc_cpu();
        mon.last = status[3];
        mon.pic[mon.last % RAWCAP_SLOTS] = status[0];
        cap.channel = status[2] >> 16;
        cap.pitch = status[1];
        iunl_cpu();
        mon.prev = mon.cur = 0;
        mon.notified = 0;
    }
    if (mon.state != CAPTURING) return;
    const UW p = progress_of(cap.channel);
    mon.cur = p;
    if (p && !mon.notified) {
        if (mon.queue) mq_ipsnd_msg(mon.queue, RAWCAP_MSG_STARTED, 0, 0);
        mon.notified = 1;
        mon.told = 1;
    }
    if (p < mon.prev) mon.state = IDLE;
    mon.prev = p;
}

}  // namespace

extern "C" void rawcap_mon_init(void)
{
    mon.last = RAWCAP_NONE;
    const T_CCYC c = {TA_HLNG, 0, reinterpret_cast<FP>(rawcap_mon_tick), 1, 0};
    const ER_ID id = acre_cyc(&c);
    void *al = nullptr;
    if (id <= 0 || get_mpl_align_buf(&al, &status_raw, 64, 32, mpl_get_id(MPL_IDX_CACHED)) != 0 || !al) {
        log_printf("rawcap_mon_init fail");
        return;
    }
    mon.cyc = ID(id);
    status = static_cast<volatile UW *>(al);
}

extern "C" UW rawcap_mon_status_addr(void) { return UW(uintptr_t(status)); }

extern "C" int rawcap_mon_claim_start(ID queue)
{
    if (!mon.running || !status || queue != mon.queue) return 1;
    const bool handler = sns_ctx();   // the DSP's messages are read in its interrupt or a task
    if (handler) iloc_cpu(); else loc_cpu();
    const UW number = status[3];
    int first = 1;
    if (mon.told) {
        first = 0;   // the handler saw this capture's first lines already
        mon.told = 0;
    } else {
        // The capture is this one from now on: the handler neither takes it for a new one nor
        // announces it when its lines come in.
        mon.state = CAPTURING;
        mon.last = number;
        mon.pic[number % RAWCAP_SLOTS] = status[0];
        cap.channel = status[2] >> 16;
        cap.pitch = status[1];
        mon.prev = mon.cur = 0;
        mon.notified = 1;
    }
    if (handler) iunl_cpu(); else unl_cpu();
    return first;
}

extern "C" int rawcap_mon_ctrl(int on, ID queue)
{
    if (!mon.cyc || !status) return -1;
    if (!on) {
        stp_cyc(mon.cyc);
        mon.running = 0;
        return 0;
    }
    if (mon.running) return -1;
    mon.queue = queue;
    mon.last = RAWCAP_NONE;
    mon.state = IDLE;
    mon.told = 0;
    mon.running = 1;
    for (int i = 0; i < 16; i++) status[i] = 0;
    status[3] = RAWCAP_NONE;
    sta_cyc(mon.cyc);
    return 0;
}

extern "C" int rawcap_get_pic(UW number, UW *addr, UW *pitch)
{
    UW a = 0, p = 0;
    if (!mon.running) {
        for (int i = 0;; i++) {
            UW w = 0, r = 0;
            if (get_raw_pic_info(&a, &p, &w, &r) == 0 && (a | 0xc0000000u) != 0xc0000000u) break;
            if (i == PIC_POLLS) {
                log_printf("rawcap_get_pic: no raw picture from the DSP");
                return -1;
            }
            iav_wait_vcap_2(1, 100);
        }
    } else {
        loc_cpu();
        a = mon.pic[number % RAWCAP_SLOTS];
        p = cap.pitch;
        unl_cpu();
    }
    if (addr) *addr = a | 0xc0000000u;
    if (pitch) *pitch = p;
    return 0;
}

extern "C" int get_curr_stat(UW number, UH *progress)
{
    loc_cpu();
    const UW last = mon.last, cur = mon.cur;
    unl_cpu();
    // Before the first capture nothing is being captured: every number is still to come.
    if (last == RAWCAP_NONE || number > last) {
        log_printf("get_curr_stat: DSP is capturing %d rather than %d", int(last), int(number));
        return -1;
    }
    if (progress) *progress = number < last ? RAWCAP_DONE : UH(cur);
    return 0;
}

extern "C" int rawcap_set_system_info(UW count)
{
    // The request's byte 0 is the command's byte 4.
    namespace S = dsp_wire::system_setup_info;
    UB info[64];
    iav_get_system_info(info);
    dsp_field_put(info, S::num_yuv_src, count, 4);
    dsp_field_put(info, S::lcd_3d, 0, 4);
    dsp_field_put(info, S::iv_360, 0, 4);
    dsp_field_put(info, S::dual_dec, 0, 4);
    return set_system_info(info) < 0 ? -1 : 0;
}
