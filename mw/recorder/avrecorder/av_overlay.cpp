// The AV recorder's overlay blending (0xba001091): a stream's blend list, the application's
// graphics areas (the stamp lines), becomes the DSP's OSD blend of that stream.
#include <stdint.h>
#include <string.h>

#include <core/byteorder.h>
#include <core/print.h>

#include "recorder/av_overlay.h"
#include "recorder/av_recorder.h"
#include "recorder/rec_de.h"

namespace {

UB blocks[AV_OVERLAY_STREAMS][OSD_BLOCK_SIZE];

// Byte offsets in the blend block (the OSD blend command after its code word).
constexpr unsigned B_STREAM = 1, B_ENABLE = 2;
struct area_at {
    unsigned enable, width, pitch, height, x, y, luma, chroma, alpha;
};
constexpr area_at AREAS[AV_OVERLAY_AREAS] = {
    {B_ENABLE, 20, 22, 24, 26, 28, 4, 8, 12},
    {32, 34, 36, 38, 40, 42, 44, 48, 52},
    {56, 58, 60, 62, 64, 66, 68, 72, 76},
};

void put_area(UB *b, const area_at &at, const rec_blend_area &a)
{
    b[at.enable] = 1;
    wr_le16(b + at.width, a.pitch);
    wr_le16(b + at.pitch, a.pitch2);
    wr_le16(b + at.height, a.height);
    wr_le16(b + at.x, static_cast<UH>(a.x));
    wr_le16(b + at.y, static_cast<UH>(a.y));
    wr_le32(b + at.luma, a.plane[0]);
    wr_le32(b + at.chroma, a.plane[1]);
    wr_le32(b + at.alpha, a.plane[2]);
}

}  // namespace

void rec_blend_block(UB *b, UB stream, const rec_blend_list &list)
{
    memset(b, 0, OSD_BLOCK_SIZE);
    b[B_STREAM] = stream;
    unsigned used = 0;
    for (unsigned i = 0; i < list.count && i < AV_OVERLAY_AREAS; i++) {
        const rec_blend_area *a = reinterpret_cast<const rec_blend_area *>(static_cast<uintptr_t>(list.area[i]));
        if (!a || !a->enable || !a->pitch || !a->height) continue;
        put_area(b, AREAS[used++], *a);
    }
}

int av_overlay_blend(const av_instance &in, const rec_blend_list *list)
{
    if (!list || list->id == 0 || list->id > AV_OVERLAY_STREAMS) {
        log_printf("ERR: blending mode %d in av_pipeline is not allowed!", list ? static_cast<int>(list->id) : -1);
        return -1;
    }
    const UW stream = list->id - 1u;
    UB *b = blocks[stream];
    rec_blend_block(b, static_cast<UB>(stream), *list);
    rec_overlay_request r{};
    r.kind = 1;
    r.count = 1;
    r.enable[0] = 1;
    r.block[0] = b;
    const av_stream_cfg *s = in.stream[stream];
    r.width = static_cast<UH>(s ? s->width : 0);
    r.height = static_cast<UH>(s ? s->height : 0);
    // An empty list goes as a block whose enable is 0: every area off the stream. A stream
    // record without its size (the encoder took the input's picture) leaves the cut at the
    // picture's edges to the DSP.
    if (!r.width || !r.height) r.width = r.height = 0xffff;
    return rec_osd_blend(&r);
}
