// Specification files of the table generators: the line reader, the blank tokenizer, value lists,
// the `sensor` line with its centre checks, the radial lookup and the card-drive binding.
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "calib/tcal.h"
#include "core/print.h"
#include "mwsys/syscmd.h"
#include "storage/scardmgr.h"

extern "C" int calib_spec_read_line(ff_file *f, char *buf)
{
    int len = 0;
    bool too_long = false;
    UB c = 0;
    for (;;) {
        if (ff_fread(&c, 1, 1, f) != 1) return -1;   // no line end: the line is not delivered
        if (c == '\n' || c == '\r') break;
        if (len < CAL_SPEC_LINE - 1)
            buf[len++] = static_cast<char>(c);
        else
            too_long = true;
    }
    // Skip the rest of the line end and any empty lines; step back onto the next line's first byte.
    for (;;) {
        if (ff_fread(&c, 1, 1, f) != 1) break;
        if (c != '\n' && c != '\r') {
            ff_fseek(f, -1, 1);
            break;
        }
    }
    buf[len] = '\0';
    if (too_long) {
        log_printf_color(COLOR_RED, "[CAL] spec line longer than %d characters ignored: %.32s...", CAL_SPEC_LINE - 1, buf);
        buf[0] = '\0';
    }
    return 0;
}

extern "C" int calib_spec_split(char *line, char **tok)
{
    // As strtok on the blank: runs of blanks separate, leading and trailing ones are dropped.
    int n = 0;
    char *p = line;
    while (n < CAL_SPEC_TOKENS) {
        while (*p == ' ') p++;
        if (*p == '\0') break;
        tok[n++] = p;
        while (*p != ' ' && *p != '\0') p++;
        if (*p == '\0') break;
        *p++ = '\0';
    }
    return n;
}

extern "C" int calib_spec_list(char **tok, int n, double *list, double scale)
{
    if (n < 3) {
        log_printf_color(COLOR_RED, "[CAL] %s needs at least two values", n > 0 ? tok[0] : "list");
        return -1;
    }
    const int count = n - 1;
    for (int i = 0; i < count; i++) {
        list[i] = atof(tok[i + 1]);
        if (scale != 0) list[i] /= scale;
    }
    return count;
}

extern "C" void calib_spec_sensor_line(char **tok, int n, int centre_tokens, int ca_names, cal_spec_sensor *s)
{
    const bool off = centre_tokens == 8;
    s->present = 0;
    if (n < (off ? 6 : 4)) {
        log_printf_color(COLOR_RED, "[CAL] %s: too few values", tok[0]);
        return;
    }
    s->img_w = atoi(tok[1]);
    s->img_h = atoi(tok[2]);
    s->width = atof(tok[3]);
    if (off) {
        s->start_x = atoi(tok[4]);
        s->start_y = atoi(tok[5]);
    }
    if (s->img_w <= 0 || s->img_h <= 0 || s->img_w > CAL_SPEC_MAX_SIDE || s->img_h > CAL_SPEC_MAX_SIDE ||
        !(s->width > 0) || !(s->width < 1e300)) {
        log_printf_color(COLOR_RED, "[CAL] %s: the image must be 1..%d pixels a side and its width positive", tok[0],
                         CAL_SPEC_MAX_SIDE);
        return;
    }
    bool ok = true;
    if (n == centre_tokens) {
        s->cx = atoi(tok[centre_tokens - 2]);
        s->cy = atoi(tok[centre_tokens - 1]);
        if (s->cx < (s->img_w * 3) >> 3 || s->cx > (s->img_w * 5) >> 3) {
            log_printf(ca_names ? "Error : CA_CENTER_X out of the range ((CA_IMG_W*3/8) < CA_CENTER_X < (CA_IMG_W*5/8))"
                                : "Error : CENTER_X out of the range ((IMG_W*3/8) < CENTER_X < (IMG_W*5/8))");
            ok = false;
        }
        if (s->cy < (s->img_h * 3) >> 3 || s->cy > (s->img_h * 5) >> 3) {
            log_printf(ca_names ? "Error : CA_CENTER_Y out of the range ((CA_IMG_H*3/8) < CA_CENTER_Y < (CA_IMG_H*5/8))"
                                : "Error : CENTER_Y out of the range ((IMG_H*3/8) < CENTER_Y < (IMG_H*5/8))");
            ok = false;
        }
    } else {
        s->cx = s->img_w >> 1;
        s->cy = s->img_h >> 1;
    }
    s->scale = s->width / static_cast<double>(s->img_w);
    s->present = ok ? 1 : 0;
}

extern "C" int calib_spec_interp(const double *a, const double *v, int n, double r, double *result, int *k)
{
    if (n < 2) return 0;
    int i = 0;
    for (; i <= n - 2; i++) {
        if (a[i] <= r && r < a[i + 1]) break;
    }
    if (i > n - 2) {
        if (!(r >= a[n - 1])) {   // below the first abscissa (or not a number)
            if (k) *k = n - 1;
            return 0;
        }
        i = n - 2;
    }
    if (k) *k = i;
    *result = v[i] + (v[i + 1] - v[i]) * (r - a[i]) / (a[i + 1] - a[i]);
    return 1;
}

extern "C" void calib_spec_bind_drive(char *path)
{
    const int slot = VQP_system_cmd(MW_SYS_ACTIVE_SLOT_GET, 0, 0);
    scardmgr_slot_info info{};
    if (path[0] != '\0' && scardmgr_get_slot_info(slot, &info) == 0 && info.letter != '\0') path[0] = info.letter;
}

extern "C" void calib_spec_card_path(char *out, const char *name)
{
    snprintf(out, CAL_SPEC_LINE, "%s", name);
    calib_spec_bind_drive(out);
}
