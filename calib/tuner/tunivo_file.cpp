// Tuning files: reading them line by line into the register records, writing the records back,
// and the value parsers and printers of the seven value types.
#include <string.h>

#include "core/print.h"
#include "storage/ff.h"
#include "tunivo_internal.h"

namespace {

tunivo_ctx &g = tunivo_context;

// ---- Values ----------------------------------------------------------------------------------

UW type_width(UW type)
{
    return type == TUNIVO_U16 || type == TUNIVO_S16 ? 2 : type == TUNIVO_U32 || type == TUNIVO_S32 ? 4 : 1;
}

bool blank(char c) { return c == ' ' || c == '\t'; }
bool space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// atoi's syntax (leading white space, a sign, decimal digits up to the first other character),
// the value taken modulo 2^32 so that it can be truncated to any element width.
UW text_number(const char *s)
{
    while (space(*s)) s++;
    const bool neg = *s == '-';
    if (*s == '-' || *s == '+') s++;
    UW v = 0;
    for (; *s >= '0' && *s <= '9'; s++) v = v * 10u + UW(*s - '0');
    return neg ? 0u - v : v;
}

// The same syntax, saturated to the 32-bit range (an index must not wrap into range).
W text_index(const char *s)
{
    while (space(*s)) s++;
    const bool neg = *s == '-';
    if (*s == '-' || *s == '+') s++;
    long long v = 0;
    for (; *s >= '0' && *s <= '9'; s++)
        if ((v = v * 10 + (*s - '0')) > 2147483648LL) v = 2147483648LL;
    if (neg) return W(-v);
    return v > 2147483647LL ? W(2147483647) : W(v);
}

void store(UB *field, UW width, UW v)
{
    if (width == 1) {
        const UB b = UB(v);
        memcpy(field, &b, 1);
    } else if (width == 2) {
        const UH h = UH(v);
        memcpy(field, &h, 2);
    } else {
        memcpy(field, &v, 4);
    }
}

int load_element(const UB *field, UW type)
{
    switch (type) {
    case TUNIVO_U8: return field[0];
    case TUNIVO_S8: return B(field[0]);
    case TUNIVO_U16: {
        UH h;
        memcpy(&h, field, 2);
        return h;
    }
    case TUNIVO_S16: {
        H h;
        memcpy(&h, field, 2);
        return h;
    }
    default: {
        W w;
        memcpy(&w, field, 4);
        return int(w);
    }
    }
}

// Blank- or tab-separated numbers into the first elements; the rest keep their values.
void parse_numbers(const tunivo_param *p, UB *field)
{
    const UW width = type_width(p->type);
    const char *s = p->value;
    for (UW i = 0; i < p->count; i++) {
        while (blank(*s)) s++;
        if (*s == '\0') break;
        store(field + i * width, width, text_number(s));
        while (*s != '\0' && !blank(*s)) s++;
    }
}

char *put_int(char *out, int v)
{
    char digits[12];
    int n = 0;
    UW u = v < 0 ? 0u - UW(v) : UW(v);
    do digits[n++] = char('0' + u % 10u); while ((u /= 10u) != 0);
    if (v < 0) *out++ = '-';
    while (n > 0) *out++ = digits[--n];
    return out;
}

void print_numbers(const tunivo_param *p, const UB *field)
{
    const UW width = type_width(p->type);
    char *out = p->value;
    for (UW i = 0; i < p->count; i++) {
        if (i != 0) *out++ = ' ';
        out = put_int(out, load_element(field + i * width, p->type));
    }
    *out = '\0';
}

// ---- Reading ---------------------------------------------------------------------------------

// The file read in blocks; lines end at CR or LF. A line over the limit or holding a NUL byte is
// read to its end and reported, never cut.
struct line_reader {
    ff_file *f;
    UW pos, len;
    bool end;
    UB block[4096];

    bool at_end()
    {
        if (pos < len) return false;
        if (end) return true;
        len = ff_fread(block, 1, sizeof block, f);
        pos = 0;
        if (len == 0) end = true;
        return len == 0;
    }
    enum result { LINE, TOO_LONG, NUL_BYTE };
    UB ended_by = 0;   // the byte that ended the last line, 0 at the end of the file
    result read(char *line, UW *n)
    {
        UW k = 0;
        bool over = false, nul = false;
        ended_by = 0;
        while (!at_end()) {
            const UB c = block[pos++];
            if (c == '\r' || c == '\n') {
                ended_by = c;
                break;
            }
            if (c == '\0') nul = true;
            if (k < TUNIVO_LINE_MAX)
                line[k++] = char(c);
            else
                over = true;
        }
        line[k] = '\0';
        *n = k;
        return over ? TOO_LONG : nul ? NUL_BYTE : LINE;
    }
};

line_reader g_reader;
char g_line[TUNIVO_LINE_MAX + 2];

// Parses every line of the file; false when it cannot be opened. *last_empty: the last line read
// was empty.
bool parse_file(const char *path, int ext, bool *last_empty)
{
    ff_file *f = ff_fopen(path, "r");
    if (f == nullptr) {
        log_printf("[Tunivo]File open fails!");
        return false;
    }
    line_reader &r = g_reader;
    r.f = f, r.pos = r.len = 0, r.end = false;
    *last_empty = true;
    int number = 0;   // as an editor counts them: the empty line inside a CR LF pair is not one
    UB before = 0;
    while (!r.at_end()) {
        UW n = 0;
        const line_reader::result got = r.read(g_line, &n);
        if (!(n == 0 && got == line_reader::LINE && before == '\r' && r.ended_by == '\n')) number++;
        before = r.ended_by;
        *last_empty = got == line_reader::LINE && n == 0;
        if (got == line_reader::TOO_LONG) {
            log_printf("[Tunivo]Line %d longer than %d bytes, skipped", number, TUNIVO_LINE_MAX);
            continue;
        }
        if (g.echo) log_printf("%s", g_line);
        if (got == line_reader::NUL_BYTE) {
            log_printf("[Tunivo]Line %d holds a NUL byte, skipped", number);
            continue;
        }
        tunivo_parse_line(g_line, ext);
    }
    ff_fclose(f);
    return true;
}

bool path_fits(const char *path)
{
    if (tunivo_len(path, TUNIVO_PATH_MAX + 1) <= TUNIVO_PATH_MAX) return true;
    log_printf("[Tunivo]Path too long:%s", path);
    return false;
}

void reset_internal()
{
    tunivo_internal &in = g.internal;
    in.disable_defer_blk = 0;
    W *const not_given[] = {&in.internal_s32_0, &in.internal_s32_1, &in.internal_s32_2, &in.internal_s32_3,
                            &in.internal_s32_4, &in.NOT_CUSTOMER_VISIBLE_FULL_RAW_W,
                            &in.NOT_CUSTOMER_VISIBLE_FULL_MAIN_W, &in.internal_hdr_0, &in.internal_hdr_1};
    for (W *w : not_given) *w = -1;
    in.diag_mode = 0;
    in.qv_raw_w = in.qv_raw_h = 0;
    memset(in.low_asf_fir_coefs, 0, sizeof in.low_asf_fir_coefs);
    memset(in.med_asf_fir_coefs, 0, sizeof in.med_asf_fir_coefs);
    memset(in.high_asf_fir_coefs, 0, sizeof in.high_asf_fir_coefs);
    memset(in.chroma_asf_fir_coefs, 0, sizeof in.chroma_asf_fir_coefs);
    memset(in.luma_detail_preservation_fir_coefs, 0, sizeof in.luma_detail_preservation_fir_coefs);
    memset(in.high_sharpening_fir_fir_coefs, 0, sizeof in.high_sharpening_fir_fir_coefs);
    memset(in.med_sharpening_fir_fir_coefs, 0, sizeof in.med_sharpening_fir_fir_coefs);
    memset(in.hdr_params, 0, sizeof in.hdr_params);
    memset(in.sharpening_fir_fir_coefs, 0, sizeof in.sharpening_fir_fir_coefs);
}

// ---- Writing ---------------------------------------------------------------------------------

struct writer {
    ff_file *f;
    bool failed;
    UW fill;
    UB block[8192];

    void flush()
    {
        if (fill != 0 && ff_fwrite(block, 1, fill, f) != fill) failed = true;
        fill = 0;
    }
    void put(const char *s, UW n)
    {
        if (fill + n > sizeof block) flush();
        memcpy(block + fill, s, n);
        fill += n;
    }
    // 0, or -1 when a write or the close failed.
    int close()
    {
        flush();
        if (ff_fclose(f) != 0) failed = true;
        if (failed) log_printf("[Tunivo]File write fails!");
        return failed ? -1 : 0;
    }
};

writer g_writer;
char g_out[TUNIVO_LINE_MAX + 2];

// The registers of a table with their instances 0..instances-1 (or 0..limit-1 when limit is
// given for a register with several).
void write_table(writer &w, tunivo_reg *const *tab, int count, UW limit)
{
    for (int r = 0; r < count; r++) {
        tunivo_reg *reg = tab[r];
        if (reg->count == 0 || reg->received == 0) continue;
        const bool several = reg->instances > 1;
        const UW n = several && limit != 0 && limit < reg->instances ? limit : reg->instances;
        const bool commented = strcmp(reg->name, "aaa_function") == 0;   // a saved file selects no 3A algorithm
        for (UW i = 0; i < n; i++) {
            for (UW k = 0; k < reg->count; k++) {
                tunivo_param *p = &reg->params[k];
                char *o = g_out;
                if (commented) *o++ = '#';
                const size_t name_len = tunivo_len(reg->name, TUNIVO_NAME_LEN - 1);
                memcpy(o, reg->name, name_len), o += name_len;
                if (several) *o++ = '[', o = put_int(o, int(i)), *o++ = ']';
                *o++ = '.';
                const size_t param_len = tunivo_len(p->name, TUNIVO_NAME_LEN - 1);
                memcpy(o, p->name, param_len), o += param_len;
                *o++ = ' ';
                p->value = o;
                reg->handler(p->id, p, static_cast<UB *>(reg->data) + reg->stride * i);
                p->value = nullptr;
                if (g.echo) log_printf("%s", g_out);
                o += strlen(o);
                *o++ = '\n';
                w.put(g_out, UW(o - g_out));
            }
        }
    }
}

bool open_writer(writer &w, const char *path, const char *fails)
{
    w.f = ff_fopen(path, "w");
    w.failed = false;
    w.fill = 0;
    if (w.f == nullptr) log_printf("%s", fails);
    return w.f != nullptr;
}

void banner(const char *what, const char *path)
{
    log_printf("---------------------");
    log_printf("Tunivo ver. %d.%d", TUNIVO_VERSION_MAJOR, TUNIVO_VERSION_MINOR);
    log_printf("---------------------");
    log_printf("%s%s", what, path);
}

}  // namespace

extern "C" int tunivo_value_dispatch(tunivo_param *param, void *field)
{
    UB *f = static_cast<UB *>(field);
    if (param->type == TUNIVO_STR) {
        if (g.direction == 1) {
            const size_t n = tunivo_len(param->value, param->size - 1);
            memcpy(f, param->value, n);
            f[n] = '\0';
        } else {
            const size_t n = tunivo_len(reinterpret_cast<const char *>(f), param->size);
            memcpy(param->value, f, n);
            param->value[n] = '\0';
        }
        return 0;
    }
    if (param->type > TUNIVO_S32) return -1;
    if (g.direction == 1)
        parse_numbers(param, f);
    else
        print_numbers(param, f);
    return 0;
}

extern "C" int tunivo_parse_line(char *line, int ext)
{
    if (line[0] == '\0' || line[0] == '#') return 0;
    char *sep = strpbrk(line, "[.");
    if (sep == nullptr) return 1;
    const char kind = *sep;
    *sep = '\0';
    tunivo_reg *reg = ext ? tunivo_find_ext_reg(line) : tunivo_find_reg(line);
    if (reg == nullptr) return 0;
    char *rest = sep + 1;
    W index = 0;
    if (reg->instances > 1 && kind == '[') {
        char *dot = strchr(rest, '.');
        if (dot == nullptr) return 1;
        *dot = '\0';
        index = text_index(rest);   // the first token; "]" ends its number
        rest = dot + 1;
    }
    if (index < 0 || UW(index) >= reg->instances) {
        log_printf("[Tunivo]Bad index %d for %s", int(index), reg->name);
        return 0;
    }
    char *gap = strpbrk(rest, " \t");
    if (gap == nullptr) return 1;
    *gap = '\0';
    tunivo_param *p = nullptr;
    for (UW k = 0; k < reg->count && p == nullptr; k++)
        if (strcmp(reg->params[k].name, rest) == 0) p = &reg->params[k];
    if (p == nullptr) {
        log_printf("[Tunivo]Unknown PARAM:%s", rest);
        return 0;
    }
    char *value = gap + 1;
    if (p->type == TUNIVO_STR && strlen(value) >= p->size) {
        log_printf("[Tunivo]Value too long for %s.%s", reg->name, p->name);
        return 0;
    }
    p->value = value;
    if (p->id < 32) reg->received |= 1u << p->id;
    reg->handler(p->id, p, static_cast<UB *>(reg->data) + reg->stride * UW(index));
    p->value = nullptr;
    return 1;
}

extern "C" int tunivo_load(const char *path)
{
    banner("file to load:", path);
    if (g.main == nullptr || g.main_count == 0) return -1;
    if (!path_fits(path)) return -1;
    g.direction = 1;
    for (int i = 0; i < g.main_count; i++) g.main[i]->received = 0;
    for (int i = 0; i < g.ext_count; i++) g.ext[i]->received = 0;
    reset_internal();
    bool last_empty = true;
    if (!parse_file(path, 0, &last_empty)) return -1;
    if (!last_empty) log_printf_color(COLOR_RED, "Warning: No empty line at end of Tunivo file!!");
    tunivo_default_main_size();
    g.tuning_mode = tunivo_tuning_mode_index(g.system.tuning_mode_ext);
    if ((g.tuning_mode >= TUNIVO_MULTI_SHOT_HDR && g.tuning_mode <= TUNIVO_RSVD1) || g.system.en_r2r_batch != 0) {
        char ext[TUNIVO_PATH_MAX + 1];
        const tunivo_system &s = g.system;
        const size_t n = tunivo_len(s.extended_cfg_path, sizeof s.extended_cfg_path - 1);
        memcpy(ext, s.extended_cfg_path, n);
        ext[n] = '\0';
        log_printf("extended config file to load:%s", ext);
        if (ext[0] == '\\' && n + 2 > TUNIVO_PATH_MAX) {   // the drive in front would not fit
            log_printf("[Tunivo]Path too long:%s", ext);
            return -1;
        }
        tunivo_fix_drive(ext);   // without a card the path is tried as it stands
        if (!parse_file(ext, 1, &last_empty)) return -1;
        if (!last_empty) log_printf_color(COLOR_RED, "Warning: No empty line at end of extension file!!");
    }
    return 0;
}

extern "C" int tunivo_save(const char *path, const char *ext_path)
{
    banner("file to save:", path);
    if (!path_fits(path)) return -1;
    writer &w = g_writer;
    if (!open_writer(w, path, "[Tunivo]File open fails!")) return -1;
    g.direction = 0;
    write_table(w, g.main, g.main_count, 0);
    if (w.close() != 0) return -1;
    UW pictures = 0;
    switch (g.tuning_mode) {
    case TUNIVO_SINGLE_SHOT: return 0;
    case TUNIVO_MULTI_SHOT_HDR: pictures = 3; break;
    case TUNIVO_MULTI_SHOT_MF_HISO:
    case TUNIVO_MULTI_SHOT_FULL_MFHISO: pictures = 6; break;
    case TUNIVO_MULTI_SHOT_MA_HDR: pictures = 4; break;
    case TUNIVO_RSVD1: pictures = 2; break;
    default: return -1;   // the main file stays written; no extension file
    }
    if (!path_fits(ext_path)) return -1;
    if (!open_writer(w, ext_path, "[Tunivo]Ext cfg file open fails!")) return -1;
    write_table(w, g.ext, g.ext_count, pictures);
    return w.close();
}
