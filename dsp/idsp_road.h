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
    const dsp_addr_span a = dsp_addr_span_of(f.data(), N);
    return {code, row, dsp_road::idsp_batch, true, body, title, f.data(), uint8_t(N), nullptr, a.first, a.end};
}
template <size_t N>
constexpr dsp_cmd_layout layout(UW code, uint8_t row, uint8_t body, const char *title, const dsp_field (&f)[N])
{
    return dsp_idsp_layout(code, row, dsp_road::idsp_batch, body, title, f);
}

}  // namespace idsp
