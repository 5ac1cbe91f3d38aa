// Bounds of the running firmware image, placed by the link: its load address and the end of
// its initialised data (the marker word is the last word of that data).
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

extern char __zq4_fw_image_start[];
extern char __zq4_fw_data_end[];

#ifdef __cplusplus
}
#endif
