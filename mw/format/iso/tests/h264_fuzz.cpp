// libFuzzer target over the H.264 header parser (`make fuzz`): any bytes as an Annex-B buffer,
// parsed into the three records under AddressSanitizer and UBSan. The parser's only service is
// the print layer, which has no board here: its lines are dropped.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/print.h"
#include "mw/h264_parse.h"

int log_printf_module(UINT, UINT, int, const char *, ...) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    std::vector<uint8_t> b(data, data + size);   // the parser cleans parameter sets in place
    fmt_h264_sps sps{};
    fmt_h264_pps pps{};
    fmt_h264_slice slice{};
    uint8_t ids[64];
    pps.slice_group_id = ids, pps.slice_group_id_room = sizeof ids;
    fmt_h264_parse_header(b.data(), uint32_t(b.size()), &sps, &pps, &slice);
    return 0;
}
