// The DSP's log: 4,096 records of 32 bytes that the DSP writes into shared memory, turned into
// text lines by the print daemon. A record's format string and its "%s" arguments are DSP
// addresses inside the DSP's loaded images; they are read only inside those images, with
// bounded lengths, and formatted with a small conversion set that never writes memory.
#include <string.h>

#include "core/heap.h"
#include "hooks_internal.h"
#include "print_internal.h"
#include "core_lock.h"

using namespace print;

namespace {

UW g_dsp_rd;          // next record to look at
UW g_dsp_expected;    // next expected sequence number

// Each DSP image is seen by the DSP in a window of this size at its DSP base address.
constexpr UW dsp_image_window = 0x300000u;
constexpr UW dram_lo = 0xc0000000u;
constexpr UW dram_hi = 0xd0000000u;   // exclusive
constexpr UW fmt_cap = 512;
constexpr UW str_cap = 256;

// Translates a DSP address of module `module` to an ARM address and the end of its image.
bool dsp_to_arm(UW module, UW dsp_addr, UW *arm, UW *end) {
    UW base, load;
    switch (module) {
    case 0: base = g_ctrl.dsp_code_base; load = g_ctrl.dsp_info[0]; break;
    case 1: base = 0x600000u; load = g_ctrl.dsp_info[1]; break;
    case 2: base = 0x300000u; load = g_ctrl.dsp_info[2]; break;
    default: return false;
    }
    if (load < dram_lo || load >= dram_hi || dsp_addr < base || dsp_addr - base >= dsp_image_window)
        return false;
    UW lim = dram_hi - load < dsp_image_window ? dram_hi : load + dsp_image_window;
    *arm = load + (dsp_addr - base);
    *end = lim;
    return *arm < lim;
}

struct str_ctx {
    UW module;
};

bool dsp_str_arg(UW word, const char **s, UW *max, void *ctx) {
    UW arm, end;
    if (!dsp_to_arm(static_cast<str_ctx *>(ctx)->module, word, &arm, &end))
        return false;
    *s = reinterpret_cast<const char *>(static_cast<uintptr_t>(arm));
    *max = end - arm < str_cap ? end - arm : str_cap;
    return true;
}

bool rec_empty(const dsp_log_rec &r) { return r.seq == 0 && r.fmt == 0; }

bool rec_new(const dsp_log_rec &r) {
    return !rec_empty(r) && static_cast<W>(r.seq - g_dsp_expected) >= 0;
}

// Output helpers of the word formatter.
struct out_buf {
    char *p;
    UW size;
    UW len;
    void put(char c) {
        if (len + 1 < size)
            p[len] = c;
        len++;
    }
    void puts(const char *s, UW n) {
        for (UW i = 0; i < n; i++)
            put(s[i]);
    }
};

void put_number(out_buf &o, UW v, bool neg, unsigned radix, bool upper, bool left, bool zero,
                bool plus, bool space, bool alt, int width, int prec) {
    char digits[16];
    int nd = 0;
    const char *set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    if (v == 0 && prec != 0)
        digits[nd++] = '0';
    while (v) {
        digits[nd++] = set[v % radix];
        v /= radix;
    }
    char sign = neg ? '-' : plus ? '+' : space ? ' ' : 0;
    const char *pre = "";
    if (alt && radix == 16 && nd && !(nd == 1 && digits[0] == '0'))
        pre = upper ? "0X" : "0x";
    if (alt && radix == 8 && (nd == 0 || digits[nd - 1] != '0'))
        pre = "0";
    int zeros = prec > nd ? prec - nd : 0;
    int body = (sign ? 1 : 0) + static_cast<int>(strlen(pre)) + zeros + nd;
    int pad = width > body ? width - body : 0;
    if (zero && !left && prec < 0) {
        zeros += pad;
        pad = 0;
    }
    if (!left)
        while (pad-- > 0)
            o.put(' ');
    if (sign)
        o.put(sign);
    o.puts(pre, static_cast<UW>(strlen(pre)));
    while (zeros-- > 0)
        o.put('0');
    while (nd > 0)
        o.put(digits[--nd]);
    if (left)
        while (pad-- > 0)
            o.put(' ');
}

}  // namespace

namespace print {

int fmt_words(char *out, UW size, const char *fmt, UW fmt_len, const UW *args, int nargs,
              bool (*str_arg)(UW, const char **, UW *, void *), void *ctx) {
    out_buf o{out, size, 0};
    int ai = 0;
    UW i = 0;
    while (i < fmt_len && fmt[i]) {
        char c = fmt[i];
        if (c != '%') {
            o.put(c);
            i++;
            continue;
        }
        UW start = i++;
        bool left = false, zero = false, plus = false, space = false, alt = false;
        for (; i < fmt_len; i++) {
            char f = fmt[i];
            if (f == '-') left = true;
            else if (f == '0') zero = true;
            else if (f == '+') plus = true;
            else if (f == ' ') space = true;
            else if (f == '#') alt = true;
            else break;
        }
        int width = 0, prec = -1;
        while (i < fmt_len && fmt[i] >= '0' && fmt[i] <= '9' && width < 1000)
            width = width * 10 + (fmt[i++] - '0');
        if (i < fmt_len && fmt[i] == '.') {
            prec = 0;
            i++;
            while (i < fmt_len && fmt[i] >= '0' && fmt[i] <= '9' && prec < 1000)
                prec = prec * 10 + (fmt[i++] - '0');
        }
        // Every argument is one 32-bit word: h, hh and l change nothing.
        int longs = 0;
        while (i < fmt_len && (fmt[i] == 'h' || fmt[i] == 'l')) {
            if (fmt[i] == 'l')
                longs++;
            i++;
        }
        if (width > 64)
            width = 64;
        if (prec > 64)
            prec = 64;
        char conv = i < fmt_len ? fmt[i] : '\0';
        bool known = longs < 2 && conv && strchr("diuxXocsp%", conv) != nullptr;
        if (conv)
            i++;
        if (!known || (conv != '%' && ai >= nargs)) {
            // Not performed (%n, floating point, 64-bit, a sixth argument): shown as written.
            o.puts(fmt + start, i - start);
            continue;
        }
        if (conv == '%') {
            o.put('%');
            continue;
        }
        UW w = args[ai++];
        switch (conv) {
        case 'd':
        case 'i': {
            W sv = static_cast<W>(w);
            UW mag = sv < 0 ? 0u - w : w;
            put_number(o, mag, sv < 0, 10, false, left, zero, plus, space, false, width, prec);
            break;
        }
        case 'u': put_number(o, w, false, 10, false, left, zero, false, false, false, width, prec); break;
        case 'x': put_number(o, w, false, 16, false, left, zero, false, false, alt, width, prec); break;
        case 'X': put_number(o, w, false, 16, true, left, zero, false, false, alt, width, prec); break;
        case 'o': put_number(o, w, false, 8, false, left, zero, false, false, alt, width, prec); break;
        case 'p': put_number(o, w, false, 16, false, left, zero, false, false, true, width, prec); break;
        case 'c': {
            int pad = width > 1 ? width - 1 : 0;
            if (!left) while (pad-- > 0) o.put(' ');
            o.put(static_cast<char>(w));
            if (left) while (pad-- > 0) o.put(' ');
            break;
        }
        case 's': {
            const char *s = nullptr;
            UW max = 0;
            if (!str_arg || !str_arg(w, &s, &max, ctx)) {
                s = "(bad address)";
                max = 13;
            }
            UW n = core::bounded_len(s, max);
            if (prec >= 0 && static_cast<UW>(prec) < n)
                n = static_cast<UW>(prec);
            int pad = width > static_cast<int>(n) ? width - static_cast<int>(n) : 0;
            if (!left) while (pad-- > 0) o.put(' ');
            o.puts(s, n);
            if (left) while (pad-- > 0) o.put(' ');
            break;
        }
        }
    }
    if (size)
        out[o.len < size ? o.len : size - 1] = '\0';
    return static_cast<int>(o.len < size ? o.len : (size ? size - 1 : 0));
}

dsp_log_rec *dsp_ring() {
    return reinterpret_cast<dsp_log_rec *>(static_cast<uintptr_t>(DSP_LOG_BASE));
}

void dsp_log_reset() {
    memset(dsp_ring(), 0, DSP_LOG_RECORDS * sizeof(dsp_log_rec));
    g_dsp_rd = 0;
    g_dsp_expected = 0;
}

void dsp_log_drain() {
    ID pool = mpl_get_id(MPL_IDX_CACHED);
    const core_cpu_ops *cpu = core::cpu_ops();
    for (;;) {
        dsp_log_rec *r = &dsp_ring()[g_dsp_rd];
        if (cpu && cpu->cache_inv_d_range)
            cpu->cache_inv_d_range(r, sizeof *r);
        if (!rec_new(*r))
            return;
        dsp_log_rec rec = *r;
        if (g_ctrl.dsp_uart) {
            VP blk = nullptr;
            if (pool <= 0 || pget_mpl(pool, LOG_LINE_MAX, &blk) != E_OK || !blk) {
                log_printf("out of memory");
            } else {
                char *text = static_cast<char *>(blk);
                int n = log_format_dsp_entry(text, LOG_LINE_MAX - 2, &rec);
                if (n > 0) {
                    UW len = static_cast<UW>(n);
                    if (len < 2 || text[len - 2] != '\r' || text[len - 1] != '\n') {
                        if (len && text[len - 1] == '\n')
                            len--;
                        text[len++] = '\r';
                        text[len++] = '\n';
                    }
                    ring_write(text, len, false);
                }
                rel_mpl(pool, blk);
            }
        }
        dsp_file_write(&rec, sizeof rec);
        g_dsp_rd = (g_dsp_rd + 1) % DSP_LOG_RECORDS;
        g_dsp_expected = rec.seq + 1;
    }
}

int dsp_log_close_file(log_writer_fn final_writer, void *arg) {
    UW idx = g_dsp_rd;
    UW expected = g_dsp_expected;
    for (UW n = 0; n < DSP_LOG_RECORDS; n++) {
        const dsp_log_rec &r = dsp_ring()[idx];
        if (rec_empty(r) || static_cast<W>(r.seq - expected) < 0)
            break;
        if (final_writer(&r, sizeof r, arg) == 0)
            break;
        expected = r.seq + 1;
        idx = (idx + 1) % DSP_LOG_RECORDS;
    }
    return 0;
}

}  // namespace print

extern "C" {

int log_format_dsp_entry(char *block, UW size, const dsp_log_rec *rec) {
    if (!block || !rec || size == 0)
        return -1;
    block[0] = '\0';
    if (rec->module > 2 || !g_dsp_module[rec->module].enabled || rec->fmt == 0)
        return 0;
    const char *name = g_dsp_module[rec->module].name;
    UW head[3];
    const char *hfmt;
    int nh;
    if (rec->thread) {
        hfmt = "[%s:th%d:%d] ";
        head[0] = 0;
        head[1] = rec->thread - 1u;
        head[2] = rec->seq;
        nh = 3;
    } else {
        hfmt = "[%s::%d] ";
        head[0] = 0;
        head[1] = rec->seq;
        nh = 2;
    }
    // The header's "%s" is the module name, not a DSP address.
    struct name_ctx {
        const char *name;
    } nc{name};
    auto name_arg = [](UW, const char **s, UW *max, void *ctx) {
        *s = static_cast<name_ctx *>(ctx)->name;
        *max = 8;
        return true;
    };
    int n = fmt_words(block, size, hfmt, static_cast<UW>(strlen(hfmt)), head, nh, name_arg, &nc);
    UW arm, end;
    if (!dsp_to_arm(rec->module, rec->fmt, &arm, &end)) {
        static const char bad[] = "(format at 0x%08x outside the DSP images)";
        n += fmt_words(block + n, size - static_cast<UW>(n), bad, sizeof bad - 1, &rec->fmt, 1,
                       nullptr, nullptr);
        return n;
    }
    const char *fmt = reinterpret_cast<const char *>(static_cast<uintptr_t>(arm));
    UW flen = end - arm < fmt_cap ? end - arm : fmt_cap;
    str_ctx sc{rec->module};
    n += fmt_words(block + n, size - static_cast<UW>(n), fmt, flen, rec->arg, 5, dsp_str_arg, &sc);
    return n;
}

int log_get_last_dsp_records(int n, UW *out) {
    if (!print_ready() || !out || n < 0)
        return -1;
    dsp_log_rec *ring = dsp_ring();
    UW base = static_cast<UW>(reinterpret_cast<uintptr_t>(ring));
    // The newest record: forward from the read index while the sequence goes on.
    UW newest = (g_dsp_rd + DSP_LOG_RECORDS - 1) % DSP_LOG_RECORDS;
    for (UW k = 0; k < DSP_LOG_RECORDS; k++) {
        UW i = (newest + 1) % DSP_LOG_RECORDS;
        if (rec_empty(ring[i]) ||
            (!rec_empty(ring[newest]) && static_cast<W>(ring[i].seq - ring[newest].seq) <= 0))
            break;
        newest = i;
    }
    out[0] = base;
    out[1] = base + newest * sizeof(dsp_log_rec);
    out[2] = g_ctrl.dsp_info[0];
    out[3] = g_ctrl.dsp_info[1];
    out[4] = g_ctrl.dsp_info[2];
    out[5] = base + g_dsp_rd * sizeof(dsp_log_rec);
    int count = 0;
    UW i = newest;
    while (count < n && count < DSP_LOG_RECORDS && !rec_empty(ring[i])) {
        out[6 + count++] = base + i * sizeof(dsp_log_rec);
        UW prev = (i + DSP_LOG_RECORDS - 1) % DSP_LOG_RECORDS;
        if (rec_empty(ring[prev]) || static_cast<W>(ring[i].seq - ring[prev].seq) <= 0)
            break;
        i = prev;
    }
    return count;
}

}  // extern "C"
