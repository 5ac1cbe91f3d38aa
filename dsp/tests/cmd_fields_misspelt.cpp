// Compiled, not run: a field of the shared command layouts named correctly compiles, the same
// name misspelt does not, whether the field is taken in a constant (MISSPELT=1) or read from a
// command at run time (MISSPELT=2).
#include <zq4/dsp_cmd_fields.h>

namespace RY = dsp_wire::rgb_to_yuv_setup;

#if MISSPELT == 1
constexpr uint32_t y_off = dsp_wire::dsp_field_named(RY::fields, "y_ofset").off;
#else
constexpr uint32_t y_off = dsp_wire::dsp_field_named(RY::fields, "y_offset").off;
#endif
static_assert(y_off == 26);

uint32_t u_offset_of(const uint8_t *cmd)
{
#if MISSPELT == 2
    return dsp_field_get(cmd, dsp_wire::dsp_field_named(RY::fields, "u_ofset"));
#else
    return dsp_field_get(cmd, dsp_wire::dsp_field_named(RY::fields, "u_offset"));
#endif
}

int main()
{
    uint8_t cmd[128] = {};
    return int(u_offset_of(cmd));
}
