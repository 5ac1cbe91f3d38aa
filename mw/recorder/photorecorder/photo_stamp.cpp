// The photo recorder's stamp: the application's blend lists of the three still pictures
// (0xba001091 with blending modes 3, 4 and 5: the main picture, the thumbnail and the screennail)
// are kept, and when a picture's YUV is ready, before its JPEG is coded, each goes to the DSP as
// that picture's still OSD blend (an empty list takes the picture's areas off).
#include <stdint.h>

#include <core/print.h>

#include "recorder/av_overlay.h"
#include "recorder/photo_pipe.h"
#include "recorder/photo_stamp.h"
#include "recorder/rec_de.h"

namespace {

constexpr UB MODE_FIRST_STILL = 3;   // blending modes 3..5: the still pictures 0..2
constexpr unsigned STILLS = 3;
constexpr unsigned B_STILL_OSD = 3;  // byte of the block (command byte 7)

UB blocks[STILLS][OSD_BLOCK_SIZE];

}  // namespace

extern "C" int photo_stamp_blend_list(const rec_blend_list *list)
{
    if (!list || list->id < MODE_FIRST_STILL || list->id >= MODE_FIRST_STILL + STILLS) {
        log_printf("ERR: blending mode %d in photo_pipeline is not allowed!", list ? static_cast<int>(list->id) : -1);
        return -1;
    }
    const UB pic = static_cast<UB>(list->id - MODE_FIRST_STILL);
    // The areas' pixels are read when the picture is blended: the list names the buffers the
    // application drew the lines into, so only their places are taken now.
    rec_blend_block(blocks[pic], pic, *list);
    blocks[pic][B_STILL_OSD] = 1;
    return 0;
}

extern "C" void photo_stamp_blend(void)
{
    for (unsigned p = 0; p < STILLS; p++) {
        blocks[p][B_STILL_OSD] = 1;
        blocks[p][1] = static_cast<UB>(p);
        rec_overlay_request r{};
        r.kind = 2;   // still sizes: no check against a stream's picture
        r.count = 1;
        r.enable[0] = 1;
        r.block[0] = blocks[p];
        r.width = r.height = 0xffff;
        rec_osd_blend(&r);
    }
}
