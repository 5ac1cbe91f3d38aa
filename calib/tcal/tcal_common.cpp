// The generators' shared file and geometry steps.
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "calib/tcal_codes.h"
#include "core/print.h"
#include "mwsys/registry.h"
#include "tcal_internal.h"

namespace tcal {

int spec_read(const char *path, spec_line_fn fn, void *ctx, const char *close_msg)
{
    ff_file *f = ff_fopen(path, "r");
    if (f == nullptr) {
        log_printf_color(COLOR_RED, "ff_fopen %s fail.", path);
        return -1;
    }
    char line[CAL_SPEC_LINE];
    char *tok[CAL_SPEC_TOKENS];
    while (calib_spec_read_line(f, line) == 0) {
        const int n = calib_spec_split(line, tok);
        if (n > 0) fn(tok, n, ctx);
    }
    if (ff_fclose(f) != 0) {
        log_printf_color(COLOR_RED, "%s", close_msg);
        return -1;
    }
    return 0;
}

int still_geo(UW selector, UW mode_word, W *x, W *y)
{
    UW result[6] = {0, 0, 0, 0, 0, 0};
    UW block[3] = {selector, mode_word, static_cast<UW>(reinterpret_cast<uintptr_t>(result))};
    const int r = VQP_sensor_img_cmd(SIMG_STILL_GEO, 0, static_cast<UW>(reinterpret_cast<uintptr_t>(block)));
    if (r < 0) {
        log_printf("Cannot get still geo. r ");
        *x = 0, *y = 0;
        return -1;
    }
    *x = static_cast<W>(result[0]);
    *y = static_cast<W>(result[1]);
    return 0;
}

bool out_file::open(const char *path, const char *open_fmt, const char *name)
{
    f = ff_fopen(path, "w");
    if (f == nullptr) log_printf_color(COLOR_RED, open_fmt, name);
    return f != nullptr;
}

void out_file::put(const void *p, UW n)
{
    if (n != 0 && ff_fwrite(p, 1, n, f) != n) short_write = true;
}

void out_file::zeros(UW n)
{
    static const UB zero[512] = {};
    while (n > 0) {
        const UW k = n < sizeof zero ? n : UW(sizeof zero);
        put(zero, k);
        n -= k;
    }
}

void out_file::printf(const char *fmt, ...)
{
    char text[CAL_SPEC_LINE + 64];
    va_list ap;
    va_start(ap, fmt);
    const int n = vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    if (n > 0) put(text, UW(n < int(sizeof text) ? n : int(sizeof text) - 1));
}

int out_file::close()
{
    int r = 0;
    if (short_write) {
        log_printf_color(COLOR_RED, "ff_fwrite fail.");
        r = -1;
    }
    if (f != nullptr && ff_fclose(f) != 0) {
        log_printf_color(COLOR_RED, "ff_fclose fail.");
        r = -1;
    }
    f = nullptr;
    return r;
}

out_file::~out_file()
{
    if (f != nullptr) ff_fclose(f);
}

}  // namespace tcal

extern "C" int calib_tuning_rewrite(const char *in, const char *out, const cal_tuning_rule *rules, int n)
{
    ff_file *fi = ff_fopen(in, "r");
    if (fi == nullptr) {
        log_printf_color(COLOR_RED, "ff_fopen %s fail.", in);
        log_printf_color(COLOR_RED, "Error: raw_encode_text NOT succeed.");
        return -1;
    }
    tcal::out_file fo;
    if (!fo.open(out, "ff_fopen %s fail.", out)) {
        ff_fclose(fi);
        log_printf_color(COLOR_RED, "Error: raw_encode_text NOT succeed.");
        return -1;
    }
    char line[CAL_SPEC_LINE];
    char *tok[CAL_SPEC_TOKENS];
    while (calib_spec_read_line(fi, line) == 0) {
        const int t = calib_spec_split(line, tok);
        if (t == 0) continue;
        const cal_tuning_rule *rule = nullptr;
        for (int i = 0; i < n && rule == nullptr; i++)
            if (strcmp(tok[0], rules[i].key) == 0) rule = &rules[i];
        if (rule != nullptr) {
            fo.printf("%s %s", tok[0], rule->value);
        } else {
            for (int i = 0; i < t; i++) fo.printf(i ? " %s" : "%s", tok[i]);
        }
        fo.put("\n", 1);
    }
    bool ok = true;
    if (ff_fclose(fi) != 0) log_printf_color(COLOR_RED, "ff_fclose %s fail.", in), ok = false;
    if (fo.short_write) log_printf_color(COLOR_RED, "ff_fwrite fail."), ok = false;
    if (ff_fclose(fo.f) != 0) log_printf_color(COLOR_RED, "ff_fclose %s fail.", out), ok = false;
    fo.f = nullptr;
    if (!ok) {
        log_printf_color(COLOR_RED, "Error: raw_encode_text NOT succeed.");
        return -2;
    }
    log_printf_color(COLOR_BLUE, "raw_encode_text succeed.");
    return 0;
}
