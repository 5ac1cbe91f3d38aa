// The DMA channels: starts, completion interrupts with their callbacks, blocking waits; and the
// DMA-assisted memory copy on the copy engine.
#include <string.h>

#include <arch/cache.h>
#include <core/ext.h>
#include <zq4/io.h>
#include <zq4/regs/dma.h>
#include <zq4/regs/hwjob.h>

#include "peripheral/dma.h"
#include "peripheral/irq.h"
#include "peripheral/peripheral.h"
#include "plock.h"

using peri::plock;
using peri::plock_enter;
using peri::plock_leave;

namespace {

struct dma_slot {
    UB enabled;
    dma_cb_fn fn;
    void *arg;
};

struct dma_chan {
    UW status;
    UB busy;
    ID flag;
    UW callbacks;
    dma_slot slot[DMA_CALLBACKS];
};

dma_chan chans[DMA_CH_GENERAL + 1];

bool ch_ok(UW ch) { return ch <= DMA_CH_FIO; }
uint32_t ch_base(UW ch) { return ch == DMA_CH_FIO ? DMA_FIO_BASE : DMA_BASE; }
uint32_t ch_reg(UW ch) { return ch == DMA_CH_FIO ? 0 : ch; }

void complete(UW ch)
{
    dma_chan &c = chans[ch];
    const uint32_t base = ch_base(ch), r = ch_reg(ch);
    c.status = readl(base + DMA_STATUS(r));
    writel(base + DMA_STATUS(r), 0);
    if (c.busy) {
        c.busy = 0;
        iset_flg(c.flag, 1);
    }
    for (const dma_slot &s : c.slot)
        if (s.fn != nullptr && s.enabled)
            s.fn(s.arg);
}

void dma_isr(void *)
{
    irq_mask(DMA_IRQ);
    const UW pending = readl(DMA_BASE + DMA_INT_STATUS);
    for (UW ch = 0; ch < DMA_CHANNELS; ch++)
        if (pending & (1u << ch))
            complete(ch);
    irq_unmask(DMA_IRQ);
}

void dma_fio_isr(void *)
{
    irq_mask(DMA_FIO_IRQ);
    if (readl(DMA_FIO_BASE + DMA_INT_STATUS) & 1u)
        complete(DMA_CH_FIO);
    irq_unmask(DMA_FIO_IRQ);
}

dma_slot *find(dma_chan &c, dma_cb_fn fn)
{
    for (dma_slot &s : c.slot)
        if (fn != nullptr && s.fn == fn)
            return &s;
    return nullptr;
}

// Marks the channel busy and clears what the last transfer left, then starts it with `ctl`.
void kick(UW ch, UW ctl)
{
    dma_chan &c = chans[ch];
    clr_flg(c.flag, 0);
    plock lk = plock_enter();
    c.busy = 1;
    c.status = 0;
    writel(ch_base(ch) + DMA_STATUS(ch_reg(ch)), 0);
    writel(ch_base(ch) + DMA_CTL(ch_reg(ch)), ctl);
    plock_leave(lk);
}

int start(UW ch, const dma_req *req)
{
    if (!ch_ok(ch) || req == nullptr || chans[ch].flag <= 0)
        return -1;
    if (req->desc != 0) {
        writel(ch_base(ch) + DMA_DESC_PTR(ch_reg(ch)), req->desc);
        kick(ch, DMA_CTL_DESC_START);
        return 0;
    }
    if (req->count == 0 || req->count > DMA_CTL_COUNT)
        return -1;
    writel(ch_base(ch) + DMA_SRC(ch_reg(ch)), req->src);
    writel(ch_base(ch) + DMA_DST(ch_reg(ch)), req->dst);
    kick(ch, ((req->count | req->control) & ~DMA_CTL_DESC) | DMA_CTL_ENABLE);
    return 0;
}

int start_desc(UW ch, const void *desc)
{
    if (!ch_ok(ch) || desc == nullptr || chans[ch].flag <= 0)
        return -1;
    writel(ch_base(ch) + DMA_DESC_PTR(ch_reg(ch)), static_cast<UW>(reinterpret_cast<uintptr_t>(desc)));
    kick(ch, DMA_CTL_DESC_START);
    return 0;
}

int wait(UW ch, TMO tmo)
{
    if (!ch_ok(ch) || chans[ch].flag <= 0)
        return -1;
    dma_chan &c = chans[ch];
    for (;;) {
        FLGPTN got = 0;
        const ER er = twai_flg(c.flag, 1, TWF_ORW, &got, tmo);
        if (er != E_OK)
            return er;
        if (c.status & DMA_ST_ERROR)
            return -1;
        const UW end = c.status & DMA_ST_END_MASK;
        if (end == DMA_ST_DONE_PLAIN || end == DMA_ST_DONE_DESC)
            return 0;
    }
}

}  // namespace

extern "C" int dma_init(void)
{
    memset(chans, 0, sizeof chans);
    const T_CFLG cflg = {TA_WMUL | TA_CLR, 0};
    for (dma_chan &c : chans) {
        const ER_ID id = acre_flg(&cflg);
        if (id <= 0)
            return -1;
        c.flag = static_cast<ID>(id);
    }
    irq_config_type(DMA_IRQ, IRQ_TYPE_HIGH);
    irq_config_type(DMA_FIO_IRQ, IRQ_TYPE_HIGH);
    if (irq_request(DMA_IRQ, 0, dma_isr, nullptr) != 0 ||
        irq_request(DMA_FIO_IRQ, 0, dma_fio_isr, nullptr) != 0)
        return -1;
    for (UW ch = 0; ch <= DMA_CH_FIO; ch++) {
        writel(ch_base(ch) + DMA_STATUS(ch_reg(ch)), 0);
        writel(ch_base(ch) + DMA_CTL(ch_reg(ch)), DMA_CTL_RESET);
    }
    irq_ack(DMA_IRQ);
    irq_ack(DMA_FIO_IRQ);
    irq_enable(DMA_IRQ, dma_isr);
    irq_enable(DMA_FIO_IRQ, dma_fio_isr);
    return 0;
}

extern "C" int dma_add_callback(UW ch, dma_cb_fn fn, void *arg)
{
    if (!ch_ok(ch) || fn == nullptr)
        return -1;
    dma_chan &c = chans[ch];
    int ret = -1;
    plock lk = plock_enter();
    for (dma_slot &s : c.slot)
        if (s.fn == nullptr) {
            s = dma_slot{0, fn, arg};
            c.callbacks++;
            ret = 0;
            break;
        }
    plock_leave(lk);
    return ret;
}

extern "C" int dma_del_callback(UW ch, dma_cb_fn fn)
{
    if (!ch_ok(ch))
        return -1;
    dma_chan &c = chans[ch];
    int ret = -1;
    plock lk = plock_enter();
    for (UW i = 0; i < DMA_CALLBACKS; i++) {
        if (fn == nullptr || c.slot[i].fn != fn)
            continue;
        for (UW j = i; j + 1 < DMA_CALLBACKS; j++)
            c.slot[j] = c.slot[j + 1];
        c.slot[DMA_CALLBACKS - 1] = dma_slot{};
        c.callbacks--;
        ret = 0;
        break;
    }
    plock_leave(lk);
    return ret;
}

extern "C" int dma_fio_del_callback(dma_cb_fn fn) { return dma_del_callback(DMA_CH_FIO, fn); }

extern "C" int dma_enable_callback(UW ch, dma_cb_fn fn)
{
    dma_slot *s = ch_ok(ch) ? find(chans[ch], fn) : nullptr;
    if (s == nullptr)
        return -1;
    s->enabled = 1;
    return 0;
}

extern "C" int dma_disable_callback(UW ch, dma_cb_fn fn)
{
    dma_slot *s = ch_ok(ch) ? find(chans[ch], fn) : nullptr;
    if (s == nullptr)
        return -1;
    s->enabled = 0;
    return 0;
}

extern "C" int dma_start(UW ch, const dma_req *req) { return ch < DMA_CH_GENERAL ? start(ch, req) : -1; }

extern "C" int dma_transfer(UW ch, const dma_req *req)
{
    const int r = dma_start(ch, req);
    return r != 0 ? r : dma_wait(ch);
}

extern "C" int dma_wait(UW ch) { return ch < DMA_CH_GENERAL ? wait(ch, TMO_FEVR) : -1; }

extern "C" int dma_start_desc(const void *desc, UW ch)
{
    return ch < DMA_CH_GENERAL ? start_desc(ch, desc) : -1;
}

extern "C" int dma_fio_start(const dma_req *req) { return start(DMA_CH_FIO, req); }

extern "C" int dma_fio_transfer(const dma_req *req)
{
    const int r = dma_fio_start(req);
    return r != 0 ? r : dma_fio_wait();
}

extern "C" int dma_fio_wait(void) { return wait(DMA_CH_FIO, DMA_FIO_TIMEOUT_MS); }

extern "C" int dma_fio_start_desc(const void *desc) { return start_desc(DMA_CH_FIO, desc); }

extern "C" int dma_check_status(UW, const UW *status, UW sel)
{
    if (status == nullptr)
        return -1;
    return (*status & DMA_ST_END_MASK) == (sel != 0 ? DMA_ST_DONE_DESC : DMA_ST_DONE_PLAIN) ? 0 : -1;
}

extern "C" int dma_signal(UW ch)
{
    if (!ch_ok(ch) || chans[ch].flag <= 0)
        return -1;
    return peri::flag_set(chans[ch].flag, 1) == E_OK ? 0 : -1;
}

extern "C" int dma_fio_signal(void) { return dma_signal(DMA_CH_FIO); }

extern "C" int dma_clear(UW ch)
{
    if (!ch_ok(ch) || chans[ch].flag <= 0)
        return -1;
    return clr_flg(chans[ch].flag, 0) == E_OK ? 0 : -1;
}

extern "C" UW dma_get_status(UW ch) { return ch_ok(ch) ? chans[ch].status : 0; }

// ---- DMA-assisted copies ----

namespace {

constexpr UW ROW = 8192;
constexpr UW MAX_ROWS = 4096;
constexpr UW LINE = 32;

UW addr(const void *p) { return static_cast<UW>(reinterpret_cast<uintptr_t>(p)); }

// One engine job of rows x width bytes, both sides contiguous, with the caches kept right.
int engine_copy(UW src, UW dst, UW width, UW rows)
{
    const UW bytes = width * rows;
    cache_clean_d_range(reinterpret_cast<const void *>(static_cast<uintptr_t>(src)), bytes);
    const hwjob job = {HWJOB_T_COPY, src, 0, dst, 0, width, rows, 0};
    const int r = hwjob_wait(hwjob_start(&job));
    cache_inv_d_range(reinterpret_cast<const void *>(static_cast<uintptr_t>(dst)), bytes);
    return r;
}

}  // namespace

extern "C" int dma_copy_linear(const void *src_p, void *dst_p, UW len)
{
    if (src_p == nullptr || dst_p == nullptr)
        return -1;
    const UB *src = static_cast<const UB *>(src_p);
    UB *dst = static_cast<UB *>(dst_p);
    UW head = (LINE - addr(dst) % LINE) % LINE;
    if (head > len)
        head = len;
    memcpy(dst, src, head);
    src += head;
    dst += head;
    len -= head;
    int ret = 0;
    while (len >= ROW && ret == 0) {
        UW rows = len / ROW;
        if (rows > MAX_ROWS)
            rows = MAX_ROWS;
        ret = engine_copy(addr(src), addr(dst), ROW, rows);
        src += rows * ROW;
        dst += rows * ROW;
        len -= rows * ROW;
    }
    if (len >= LINE && ret == 0) {
        const UW n = len & ~(LINE - 1);
        ret = engine_copy(addr(src), addr(dst), n, 1);
        src += n;
        dst += n;
        len -= n;
    }
    if (ret == 0)
        memcpy(dst, src, len);
    return ret;
}

extern "C" int dma_copy_2d(const void *src, void *dst, UW width, UW height)
{
    if (width == 0 || height == 0 || width > 0xffffffffu / height)
        return -1;
    return dma_copy_linear(src, dst, width * height);
}

extern "C" int dma_copy_2d_repeat(const void *src, void *dst, UW width, UW height, UW count,
                                  UW src_pitch, UW dst_pitch)
{
    if (count == 0)
        return -1;
    const UB *s = static_cast<const UB *>(src);
    UB *d = static_cast<UB *>(dst);
    for (UW i = 0; i < count; i++) {
        const int r = dma_copy_2d(s, d, width, height);
        if (r != 0)
            return r;
        s += src_pitch;
        d += dst_pitch;
    }
    return 0;
}

extern "C" int dma_copy(const void *src_p, void *dst_p, UW len, UW block, UW width, UW height)
{
    // Each block is copied as one width x height rectangle: anything else would skip bytes (or,
    // with a zero size, never end).
    if (src_p == nullptr || dst_p == nullptr || len == 0 || width == 0 || height == 0 ||
        width > 0xffffffffu / height || block != width * height)
        return -1;
    const UB *src = static_cast<const UB *>(src_p);
    UB *dst = static_cast<UB *>(dst_p);
    UW head = (4 - addr(dst) % 4) % 4;
    if (head > len)
        head = len;
    memcpy(dst, src, head);
    src += head;
    dst += head;
    len -= head;
    while (len > block) {
        const int r = dma_copy_2d(src, dst, width, height);
        if (r != 0)
            return r;
        src += block;
        dst += block;
        len -= block;
    }
    if (len >= ROW) {
        const UW rows = len / ROW;
        const int r = dma_copy_2d(src, dst, ROW, rows);
        if (r != 0)
            return r;
        src += rows * ROW;
        dst += rows * ROW;
        len -= rows * ROW;
    }
    const UW words = len & ~3u;
    if (words != 0) {
        const int r = dma_copy_linear(src, dst, words);
        if (r != 0)
            return r;
    }
    memcpy(dst + words, src + words, len - words);
    return 0;
}

namespace {

constexpr UW CMD_BLOCK = 0x2000000u;

const void *ptr(UW a) { return reinterpret_cast<const void *>(static_cast<uintptr_t>(a)); }
void *wptr(UW a) { return reinterpret_cast<void *>(static_cast<uintptr_t>(a)); }

int copy_wh(UW dst, UW src, UW len, UW width, UW height)
{
    width &= ~3u;
    height &= ~3u;
    if (width == 0 || height == 0 || width > 0xffffffffu / height)
        return -1;
    return dma_copy(ptr(src), wptr(dst), len, width * height, width, height);
}

}  // namespace

extern "C" int dma_cmd_copy(const UW *a)
{
    return a != nullptr ? dma_copy(ptr(a[1]), wptr(a[0]), a[2], CMD_BLOCK, ROW, MAX_ROWS) : -1;
}

extern "C" int dma_cmd_copy_min(const UW *a)
{
    if (a == nullptr)
        return -1;
    if (a[2] < a[3]) {
        memcpy(wptr(a[0]), ptr(a[1]), a[2]);
        return 0;
    }
    return dma_cmd_copy(a);
}

extern "C" int dma_cmd_copy_wh(const UW *a) { return a != nullptr ? copy_wh(a[0], a[1], a[2], a[3], a[4]) : -1; }

extern "C" int dma_cmd_copy_wh_min(const UW *a)
{
    if (a == nullptr)
        return -1;
    if (a[2] < a[5]) {
        memcpy(wptr(a[0]), ptr(a[1]), a[2]);
        return 0;
    }
    return copy_wh(a[0], a[1], a[2], a[3], a[4]);
}

extern "C" int dma_cmd_copy_repeat(const UW *a)
{
    return a != nullptr ? dma_copy_2d_repeat(ptr(a[1]), wptr(a[0]), a[2], a[3], a[4], a[6], a[5]) : -1;
}
