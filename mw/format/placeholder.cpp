// Stand-in: the format framework and its modules (demuxers, muxers) are not built yet, so no
// module is registered. A probe then answers as the manager does when no module accepts the
// file: the answer word is 0. Every other command is refused.

#include "mw/format.h"

extern "C" int VQP_format_cmd(uint32_t cmd, uint32_t p1, uint32_t p2)
{
    (void)p2;
    if (cmd == MW_FORMAT_PROBE) {
        if (!p1)
            return -1;
        *reinterpret_cast<uint32_t *>(p1) = 0;
        return 0;
    }
    return -1;
}
