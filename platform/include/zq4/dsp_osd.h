// The OSD planes the DSP lays over the encoded pictures: how the microcode reads the planes that
// OSD_INSERT and OSD_BLEND point at (their fields: zq4/dsp_cmd_fields.h). Part of the DSP
// contract (included by zq4/dsp_ucode.h).
//
// Decided (the commands leave the plane formats open):
//  - an address may be given as an ARM address or as a DSP address (the builders pass the
//    caller's value unchanged); the DSP clears the top three bits either way. An address of 0
//    means "no such plane".
//  - the luma plane holds one byte per pixel, rows `pitch` bytes apart (a pitch of 0 means the
//    width); the chroma plane holds interleaved Cb, Cr pairs for every 2 x 2 pixels, rows also
//    `pitch` bytes apart, height / 2 rows.
//  - an alpha plane holds one byte per luma pixel laid out as the luma plane: 0 shows the picture,
//    255 the OSD, values between mix them (picture x (255 - a) + OSD x a) / 255, rounded. Chroma
//    takes the alpha of the top-left pixel of its 2 x 2 block, unless OSD_BLEND's first area gives
//    a chroma alpha plane of its own (one byte per Cb, Cr pair, rows pitch / 2 bytes apart). An
//    area without an alpha plane is opaque.
//  - positions and sizes count pixels of the encoded picture (after scaling to the encode size);
//    an area is cut at the picture's edges, and odd starts and sizes are taken one lower for the
//    chroma plane. The planes are read at every encoded picture, so the ARM may redraw them.
//  - OSD_INSERT's H.264 plane is opaque and goes over the main stream (stream 0), from column 0
//    at row osd_vertical_position_h264; its MJPEG plane is not for the H.264 streams.
//  - OSD_BLEND sets the areas of the stream of stream_id (0-2); enable 0 takes them all off that
//    stream. A command with still_osd set is for still pictures and leaves the streams alone:
//    its stream_id names the picture (0 the main picture, 1 the thumbnail, 2 the screennail).
#pragma once

#include <stdint.h>

inline constexpr uint32_t DSP_OSD_STREAMS = 3, DSP_OSD_AREAS = 3;
// The still pictures an OSD_BLEND with still_osd names by its stream id: main, thumbnail, screennail.
inline constexpr uint32_t DSP_OSD_STILLS = 3;
