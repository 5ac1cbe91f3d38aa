// The instance table of a recorder implementation (the photo, PC-camera and playback-photo
// recorders): a mutex, a fixed number of instances taken from the heap (32-byte aligned, zeroed),
// each with its event flag, and the operations of the framework's table that every such
// recorder shares: initialise, create, delete, wait for flag bits and set them. An instance
// record T starts with the bytes in use, kind and index and has an event flag `flag_id`; the
// messages name the recorder as its own code always has.
#pragma once

#include <string.h>

#include <itron.h>

#include <core/heap.h>
#include <core/print.h>

#include "recorder/rec_codes.h"

struct rec_inst_msgs {
    const char *init;        // "<init>: Already initialized", "<init>: can't create mutex"
    const char *alloc_fail;  // an instance or its flag could not be had
    const char *no_table;    // create or delete before the table exists
    const char *too_many;    // no free instance
    const char *wait_fail;   // printf format with the error code (after the bits when wait_bits)
    bool wait_bits;
    UW flag_initial;         // the event flags' pattern when they are made
};

template <typename T>
struct rec_inst_table {
    ID mutex;
    UB initialised;
    UB capacity;
    T *instances;
    void *raw;

    T *at(UW index) { return instances && index < capacity ? &instances[index] : nullptr; }

    int init(UB count, const rec_inst_msgs &m)
    {
        if (initialised) {
            log_printf("%s: Already initialized", m.init);
            return -1;
        }
        const T_CMTX cm = {TA_TFIFO, 0};
        const ER_ID id = acre_mtx(&cm);
        if (id <= 0) {
            log_printf("%s: can't create mutex", m.init);
            return -1;
        }
        mutex = id;
        capacity = count;
        void *a = nullptr;
        if (get_mpl_align_buf_heap(&a, &raw, sizeof(T) * capacity, 32, 0) != 0 || !a) {
            log_printf("%s", m.alloc_fail);
            return -1;
        }
        memset(a, 0, sizeof(T) * capacity);
        instances = static_cast<T *>(a);
        for (UW i = 0; i < capacity; i++) {
            const T_CFLG cf = {TA_TFIFO | TA_WMUL, m.flag_initial};
            const ER_ID f = acre_flg(&cf);
            if (f <= 0) {
                log_printf("%s", m.alloc_fail);
                return -1;
            }
            instances[i].flag_id = f;
        }
        initialised = 1;
        return 0;
    }

    // The first free instance, zeroed and filled by `fresh`, its flag holding only the
    // transition lock; its index, or -1.
    int create(UW kind, const rec_inst_msgs &m, void (*fresh)(T &))
    {
        if (!instances) {
            log_printf("%s", m.no_table);
            return -1;
        }
        loc_mtx(mutex);
        for (UW i = 0; i < capacity; i++) {
            T &in = instances[i];
            if (in.in_use) continue;
            const ID flag = in.flag_id;
            memset(static_cast<void *>(&in), 0, sizeof in);
            in.flag_id = flag;
            in.in_use = 1;
            in.kind = static_cast<UB>(kind);
            in.index = static_cast<UB>(i);
            if (fresh) fresh(in);
            clr_flg(flag, 0);
            set_flg(flag, REC_EVT_STM_LOCK);
            unl_mtx(mutex);
            return static_cast<int>(i);
        }
        unl_mtx(mutex);
        log_printf("%s", m.too_many);
        return -1;
    }

    int del(UW index, const rec_inst_msgs &m)
    {
        if (!instances) {
            log_printf("%s", m.no_table);
            return -1;
        }
        if (index >= capacity) return -1;
        loc_mtx(mutex);
        T &in = instances[index];
        const ID flag = in.flag_id;
        memset(static_cast<void *>(&in), 0, sizeof in);
        in.flag_id = flag;
        unl_mtx(mutex);
        return 0;
    }

    // Waits until all `bits` are set, then clears them.
    int wait(UW index, UW bits, INT tmo, const rec_inst_msgs &m)
    {
        T *in = at(index);
        if (!in) return -1;
        FLGPTN got = 0;
        const ER e = twai_flg(in->flag_id, bits, TWF_ANDW, &got, tmo);
        if (e != E_OK) {
            if (m.wait_bits) log_printf(m.wait_fail, static_cast<unsigned>(bits), static_cast<int>(e));
            else log_printf(m.wait_fail, static_cast<int>(e));
            return -1;
        }
        clr_flg(in->flag_id, ~bits);
        return 0;
    }

    int set(UW index, UW bits)
    {
        T *in = at(index);
        return in && set_flg(in->flag_id, bits) == E_OK ? 0 : -1;
    }
};
