// The DSP buffer slots: pieces of the DSP working memory that the recorder reserves for a pipe,
// lent to still-capture and calibration code. The reservation grows downwards: a piece that no
// free slot can give is taken by asking the recorder for the total plus its size, and lies at
// the new start address; a free slot larger than a request is split, the request taking its top
// end. Given-back neighbours merge; the reservation shrinks when the piece at its start is free,
// and is given back whole when no slot is used any more.
#include <string.h>

#include <core/print.h>
#include <mwsys/registry.h>

#include "app3/app_pipe.h"
#include "app3/app_stream.h"

app_dsp_mem_util_rec app_dsp_mem_util;

namespace {

constexpr UW REC_CMD_DSP_MEM_RESERVE = 0xba0010ebu;   // {size in unit, unit, ...}: 0 frees it
constexpr UW REC_CMD_DSP_MEM_GET = 0xba0010ecu;       // out: the reserved size, unit and start

app_dsp_mem_util_rec &st = app_dsp_mem_util;

#define DSPMEM "[RiviZoz - Dsp_mem_util] "

UW u(const void *p) { return static_cast<UW>(reinterpret_cast<uintptr_t>(p)); }

uint64_t unit_bytes(UB unit)
{
    switch (unit) {
    case APP_DSP_MEM_UNIT_KB: return 1024u;
    case APP_DSP_MEM_UNIT_BYTE: return 1u;
    default: return 1024u * 1024u;
    }
}

// n of `from` units in the allocator's unit, rounded up (saturating).
UW convert(UW n, UB from)
{
    const uint64_t bytes = n * unit_bytes(from), per = unit_bytes(st.size_unit);
    const uint64_t r = (bytes + per - 1) / per;
    return r > 0xffffffffu ? 0xffffffffu : static_cast<UW>(r);
}

// The recorder's memory record (the first 24 bytes of a slot).
void to_record(const app_dsp_mem_slot &s, app_dsp_mem_slot *req) { memcpy(req, &s, APP_DSP_MEM_REC_BYTES); }

int reserve(UW pipe, UW size)
{
    app_dsp_mem_slot r{};
    r.size = size;
    r.unit = st.size_unit;
    return VQP_recorder_cmd(REC_CMD_DSP_MEM_RESERVE, pipe, u(&r));
}

int read_back(UW pipe, app_dsp_mem_slot *out)
{
    *out = app_dsp_mem_slot{};
    return VQP_recorder_cmd(REC_CMD_DSP_MEM_GET, pipe, u(out));
}

int empty_slot()
{
    for (int i = 0; i < APP_DSP_MEM_SLOTS; i++)
        if (!st.slot[i].registered)
            return i;
    return -1;
}

UW end_of(const app_dsp_mem_slot &s) { return s.addr + app_dsp_mem_util_to_bytes(s.size); }

// A free registered slot of exactly `size`, else the smallest larger one split; its index, or -1.
int lend(UW size, app_dsp_mem_slot *req)
{
    int best = -1;
    for (int i = 0; i < APP_DSP_MEM_SLOTS; i++) {
        app_dsp_mem_slot &s = st.slot[i];
        if (!s.registered || s.used || s.size < size)
            continue;
        if (s.size == size) {
            s.used = 1;
            st.used_num++;
            to_record(s, req);
            return i;
        }
        if (best < 0 || s.size < st.slot[best].size)
            best = i;
    }
    const int e = best >= 0 ? empty_slot() : -1;
    if (e < 0)
        return -1;
    app_dsp_mem_slot &big = st.slot[best], &piece = st.slot[e];
    big.size -= size;
    piece = big;
    piece.size = size;
    piece.addr = end_of(big);
    piece.registered = 1;
    piece.used = 1;
    st.reg_num++;
    st.used_num++;
    to_record(piece, req);
    return e;
}

void empty(app_dsp_mem_slot &s)
{
    s = app_dsp_mem_slot{};
    st.reg_num--;
}

}  // namespace

extern "C" UW app_dsp_mem_util_to_bytes(UW n)
{
    const uint64_t b = n * unit_bytes(st.size_unit);
    return b > 0xffffffffu ? 0xffffffffu : static_cast<UW>(b);
}

extern "C" UW app_dsp_mem_util_from_bytes(UW bytes) { return convert(bytes, APP_DSP_MEM_UNIT_BYTE); }

extern "C" void app_dsp_mem_util_reset(void) { memset(&st, 0, sizeof st); }

extern "C" void app_dsp_mem_util_forget(void)
{
    if (!st.reg_num)
        return;
    memset(st.slot, 0, sizeof st.slot);
    st.used_num = st.reg_num = 0;
    st.start_addr = st.total_size = 0;
}

extern "C" void app_dsp_mem_util_set_unit(UB unit) { st.size_unit = unit; }
extern "C" UB app_dsp_mem_util_get_unit(void) { return st.size_unit; }
extern "C" void app_dsp_mem_util_set_pipe(UB pipe) { st.act_pipe = pipe; }
extern "C" UB app_dsp_mem_util_get_pipe(void) { return st.act_pipe; }

extern "C" int app_dsp_mem_util_get(UW pipe, app_dsp_mem_slot *req)
{
    if (!req || req->size == 0)
        return 0;
    const UW size = convert(req->size, req->unit);
    if (st.reg_num && pipe != st.act_pipe)
        app_dsp_mem_util_forget();
    st.act_pipe = static_cast<UB>(pipe);
    app_dsp_mem_slot cur;
    if (read_back(pipe, &cur) >= 0 && convert(cur.size, cur.unit) != st.total_size)
        log_printf_color(COLOR_RED, DSPMEM "<app_dsp_mem_util_get> The dsp memory size does not match app_dsp_mem_util_get");
    if (st.used_num < st.reg_num) {
        const int i = lend(size, req);
        if (i >= 0)
            return APP_DSP_MEM_LENT;
    }
    const int e = empty_slot();
    if (e < 0) {
        log_printf_color(COLOR_RED, DSPMEM "<app_dsp_mem_util_get> All slot used!");
        return -1;
    }
    if (size > 0xffffffffu - st.total_size) {
        log_printf_color(COLOR_RED, DSPMEM "<app_dsp_mem_util_get> Get memory fail.");
        return -1;
    }
    int r = reserve(pipe, st.total_size + size);
    if (r < 0) {
        log_printf_color(COLOR_RED, DSPMEM "<app_dsp_mem_util_get> Get memory fail.");
        return r;
    }
    app_dsp_mem_slot got;
    r = read_back(pipe, &got);
    if (r < 0 || got.addr == 0) {
        log_printf_color(COLOR_RED, DSPMEM "<app_dsp_mem_util_get> Get internal memory fail.");
        return r < 0 ? r : -1;
    }
    app_dsp_mem_slot &s = st.slot[e];
    s = got;
    s.size = size;
    s.unit = st.size_unit;
    s.registered = 1;
    s.used = 1;
    st.total_size = convert(got.size, got.unit);
    st.start_addr = got.addr;
    st.reg_num++;
    st.used_num++;
    to_record(s, req);
    return APP_DSP_MEM_NEW;
}

extern "C" int app_dsp_mem_util_release(UW addr)
{
    int k = -1;
    for (int i = 0; i < APP_DSP_MEM_SLOTS && k < 0; i++)
        if (st.slot[i].addr == addr && (st.slot[i].registered || addr != 0))
            k = i;
    if (k < 0) {
        log_printf_color(COLOR_RED, DSPMEM "<app_dsp_mem_util_release> This address 0x%x is wrong.", static_cast<unsigned>(addr));
        return 0;
    }
    if (!st.slot[k].registered) {
        log_printf_color(COLOR_RED, DSPMEM "<app_dsp_mem_util_release> This buffer %d is not registered!", k);
        return 0;
    }
    if (!st.slot[k].used) {
        log_printf_color(COLOR_RED, DSPMEM "<app_dsp_mem_util_release> This buffer %d is not used!", k);
        return 0;
    }
    st.slot[k].used = 0;
    st.used_num--;
    // A free neighbour below absorbs this slot; the survivor absorbs a free neighbour above.
    for (int i = 0; i < APP_DSP_MEM_SLOTS; i++) {
        app_dsp_mem_slot &s = st.slot[i];
        if (i != k && s.registered && !s.used && end_of(s) == st.slot[k].addr) {
            s.size += st.slot[k].size;
            empty(st.slot[k]);
            k = i;
            break;
        }
    }
    for (int i = 0; i < APP_DSP_MEM_SLOTS; i++) {
        app_dsp_mem_slot &s = st.slot[i];
        if (i != k && s.registered && !s.used && s.addr == end_of(st.slot[k])) {
            st.slot[k].size += s.size;
            empty(s);
            break;
        }
    }
    if (st.used_num == 0) {
        reserve(static_cast<UW>(app_pipe_handles[APP_PH_CURRENT]), 0);
        app_dsp_mem_util_forget();
        return 1;
    }
    for (int i = 1; i < APP_DSP_MEM_SLOTS; i++) {
        app_dsp_mem_slot &s = st.slot[i];
        if (!s.registered || s.used || s.addr != st.start_addr)
            continue;
        if (reserve(st.act_pipe, st.total_size - s.size) < 0)
            return 0;
        app_dsp_mem_slot got;
        if (read_back(st.act_pipe, &got) >= 0)
            st.start_addr = got.addr;
        st.total_size -= s.size;
        empty(s);
        return 1;
    }
    return 0;
}

extern "C" void app_dsp_mem_util_get_buf_status(void)
{
    log_printf(DSPMEM "<app_dsp_mem_util_get_buf_status> act_pipe = %d", st.act_pipe);
    log_printf(DSPMEM "<app_dsp_mem_util_get_buf_status> size_unit = %d", st.size_unit);
    log_printf(DSPMEM "<app_dsp_mem_util_get_buf_status> used_num = %d", st.used_num);
    log_printf(DSPMEM "<app_dsp_mem_util_get_buf_status> reg_num = %d", st.reg_num);
    log_printf(DSPMEM "<app_dsp_mem_util_get_buf_status> start_addr = 0x%x", static_cast<unsigned>(st.start_addr));
    log_printf(DSPMEM "<app_dsp_mem_util_get_buf_status> total_size = 0x%x", static_cast<unsigned>(st.total_size));
    for (int i = 0; i < APP_DSP_MEM_SLOTS; i++) {
        const app_dsp_mem_slot &s = st.slot[i];
        log_printf("index=%d, registered = %d, used = %d, size = 0x%x, addr = 0x%x", i, s.registered, s.used,
                   static_cast<unsigned>(s.size), static_cast<unsigned>(s.addr));
    }
}
