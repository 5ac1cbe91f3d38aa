// What the IDSP image-command builders share: the group index (theme, path, stage) that ends
// each request, its check and its batch address, the posting of a built record into that batch
// group, the cleaning of the caller's tables, and layouts with array fields.
#pragma once

#include <array>
#include <stddef.h>

#include "dsp/dsp_cmd.h"

namespace idsp {

// The batch address of the three group-index bytes (command type 0 in the low byte).
inline UW grp_word(const UB *g) { return UW(g[0]) << 24 | UW(g[1]) << 16 | UW(g[2]) << 8; }
// 1 when the group index names a batch group (or theme 0), else -1 after the batch layer's trace.
int grp_check(const UB *g);
// Posts a built record into its group (no trace) / with the layout's trace on success.
int post(const dsp_cmd *c, const UB *g);
int send(const dsp_cmd_layout &l, const dsp_cmd *c, const UB *g);
// The whole builder of a command without fix-ups: check the index at `grp_off` of the request,
// copy the body, mask the addresses, post and trace.
int build_send(const dsp_cmd_layout &l, const void *req, unsigned grp_off);
// Writes back `size` bytes of the caller's table whose ARM address is the request's word at
// `off`, when that address is not null.
void clean_table(const void *req, unsigned off, UW size);
UW req32(const void *req, unsigned off);

// Layouts of the IDSP road: traced by idsp_cmd_log_all.
template <size_t N>
constexpr dsp_cmd_layout layout(UW code, uint8_t row, uint8_t body, const char *title, const std::array<dsp_field, N> &f)
{
    return {code, row, dsp_road::idsp_batch, true, body, title, f.data(), uint8_t(N), nullptr};
}
template <size_t N>
constexpr dsp_cmd_layout layout(UW code, uint8_t row, uint8_t body, const char *title, const dsp_field (&f)[N])
{
    return dsp_idsp_layout(code, row, dsp_road::idsp_batch, body, title, f);
}

// Field names of an array, "name[0]" ... "name[N-1]", made at compile time (N at most 100).
template <size_t N, size_t L>
struct index_names {
    char s[N][L];
};
template <size_t N, size_t B>
constexpr index_names<N, B + 4> names(const char (&base)[B])
{
    index_names<N, B + 4> r{};
    for (size_t i = 0; i < N; i++) {
        size_t k = 0;
        for (; k + 1 < B; k++) r.s[i][k] = base[k];
        r.s[i][k++] = '[';
        if (i >= 10) r.s[i][k++] = char('0' + i / 10);
        r.s[i][k++] = char('0' + i % 10);
        r.s[i][k++] = ']';
        r.s[i][k] = 0;
    }
    return r;
}
// The fields of an array of N entries of `width` bytes from byte `off`.
template <size_t N, size_t L>
constexpr std::array<dsp_field, N> array_fields(const index_names<N, L> &n, uint8_t off, uint8_t width,
                                                uint8_t flags = DSP_F_HEX)
{
    std::array<dsp_field, N> a{};
    for (size_t i = 0; i < N; i++)
        a[i] = {n.s[i], uint8_t(off + i * width), width, 0, uint8_t(8 * width - 1), flags};
    return a;
}
template <size_t N>
constexpr std::array<dsp_field, N> fields(const dsp_field (&f)[N])
{
    std::array<dsp_field, N> a{};
    for (size_t i = 0; i < N; i++) a[i] = f[i];
    return a;
}
// The fields of several lists, one after another.
template <size_t... N>
constexpr std::array<dsp_field, (N + ...)> cat(const std::array<dsp_field, N> &...lists)
{
    std::array<dsp_field, (N + ...)> r{};
    size_t k = 0;
    ((void)[&] {
         for (const dsp_field &f : lists) r[k++] = f;
     }(),
     ...);
    return r;
}

constexpr dsp_field s16(const char *n, uint8_t off) { return {n, off, 2, 0, 15, DSP_F_SDEC}; }
constexpr dsp_field bits16(const char *n, uint8_t off, uint8_t lo, uint8_t hi) { return {n, off, 2, lo, hi, DSP_F_HEX}; }

}  // namespace idsp
