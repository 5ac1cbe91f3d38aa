// The instance slots both buffer pipes keep: the pipe mutex, the records taken from the G2
// allocator, and the per-slot event flag that waited commands complete on. An instance record
// has the fields used, inst, slot, flag and cfg.
#pragma once

#include <core/os.h>

#include "g2/g2_draw.h"
#include "g2/g2_impl.h"

template <typename I>
struct g2_slots {
    ID mutex;
    UB cap;
    I *inst;
    g2_buf buf;

    int init(UB n, const char *path)
    {
        if (inst) return 0;
        const T_CMTX cm = {TA_TFIFO, 0};
        const ER_ID m = acre_mtx(&cm);
        if (m <= 0) return g2_line_msg(__LINE__, path);
        mutex = ID(m);
        cap = n;
        if (g2_buf_get(&buf, sizeof(I) * cap) != 0) return g2_line_msg(__LINE__, path);
        inst = static_cast<I *>(buf.ptr);
        return 0;
    }
    I *at(int h) const { return inst && h >= 0 && h < cap && inst[h].used ? &inst[h] : nullptr; }
    // The first free slot, cleared and given its flag; `setup` fills the pipe's own defaults.
    int take(int id, const g2_cfg *cfg, void (*setup)(I &), const char *path)
    {
        if (!inst) return g2_line_msg(__LINE__, path);
        loc_mtx(mutex);
        int s = 0;
        while (s < cap && inst[s].used) s++;
        if (s == cap) {
            unl_mtx(mutex);
            return g2_line_msg(__LINE__, path);
        }
        I &v = inst[s];
        v = I{};
        v.used = 1;
        v.inst = UH(id);
        v.slot = UH(s);
        v.cfg = cfg;
        if (setup) setup(v);
        const T_CFLG cf = {TA_TFIFO | TA_WMUL, 0};
        const ER_ID f = acre_flg(&cf);
        v.flag = f > 0 ? ID(f) : 0;
        if (f <= 0) v = I{};
        unl_mtx(mutex);
        return f > 0 ? s : g2_line_msg(__LINE__, path);
    }
    int release(int h)
    {
        I *v = at(h);
        if (!v) return -1;
        if (v->flag > 0) del_flg(v->flag);
        *v = I{};
        return 0;
    }
    void clear(int h, UW pattern)
    {
        if (I *v = at(h)) clr_flg(v->flag, ~pattern);
    }
    void signal(int h, UW pattern)
    {
        if (I *v = at(h)) set_flg(v->flag, pattern);
    }
};
