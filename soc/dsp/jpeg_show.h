// The decoded JPEG still on the video outputs: each output's view of it as RESCALE_POSTPROCESSING
// sets it (the crop centre, the window on the output, the zoom factors, the rotation code), and
// the still rendered through a view: the crop around the centre, turned, scaled to the window.
#pragma once

#include <cstdint>
#include <vector>

namespace soc::dspm {

struct still_view {
    bool set = false;
    uint32_t cx = 0, cy = 0;              // crop centre, picture pixels
    uint32_t x = 0, y = 0, w = 0, h = 0;  // window on the output
    uint32_t zoom_x = 0, zoom_y = 0;      // 16.16: output pixels per picture pixel
    uint32_t rotation = 0;                // 0 none, 1 a quarter turn clockwise, 2 anticlockwise, 3 half, 4 mirror
};

// Output out's view in a RESCALE_POSTPROCESSING command (its 128 bytes); output 0 takes the
// display window and zoom, output 1 the second ones; a view without a window is not set.
still_view still_view_of(const uint8_t *cmd, uint32_t out);
// The still (NV12, sw x sh) through the view: NV12 of the window's size (made even); false when
// the view or the still is empty.
bool still_view_render(const std::vector<uint8_t> &nv12, uint32_t sw, uint32_t sh, const still_view &v,
                       std::vector<uint8_t> &out, uint32_t *w, uint32_t *h);

// The model's views (a decoder reset clears them), taken from each RESCALE_POSTPROCESSING.
void jpeg_show_reset();
void jpeg_show_command(uint32_t cmd);
const still_view &jpeg_show_view(uint32_t out);

}  // namespace soc::dspm
