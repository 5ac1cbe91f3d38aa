// The 3A service of the image-algorithm core: what the core calls in the 3A (the frame handler,
// the VIN valid and invalid steps with the frame handler's lock entry, the exposure module, the
// path ids, the frame-rate arithmetic and the lens driver), and the forwarded 3A commands that the
// closed exposure loop serves in the image-algorithm task: the frame status, step and shutter
// information the AE asks for, the video and still exposure records, the white-balance
// calibration's request and image, the flash luma calibration, the image-pipeline mode, the 3A enable record, the two algorithm
// state records, the 3A restarts, the AE, AWB and AF frame steps and the AF tiles' focus values. A forwarded code of those
// groups that the loop does not serve answers as before: "<group> not built (cmd 0x...)", -1.
#pragma once

#include <itron.h>

#include "aaa/ae.h"
#include "aaa/flash_cal.h"
#include "aaa/wb_cal.h"

// The focus values of the last statistics' AF tiles: the tile count, then one 16-bit focus value
// (the first filter's) per tile, at most the statistics' 96 tiles.
#define AAA_AF_TILES_MAX 96
typedef struct aaa_af_tiles {
    UH count;
    UH value[AAA_AF_TILES_MAX];
} aaa_af_tiles;

#ifdef __cplusplus
extern "C" {
#endif

// Registers the service, the two command groups, the AE's entries (with the application's restart
// hook of command 0x017) and the AE's exposure store, and resets the exposure module. Called by
// the application's image set-up before the image-algorithm manager is registered. 0.
int aaa_service_register(void);

// The codes the two command groups serve (the rest answers "... not built").
#define AAA_CMD_ENABLE_SET 0xc5001040u     // p1 the 8-byte 3A enable record
#define AAA_CMD_ENABLE_GET 0xc5001041u     // p1 out: the 3A enable record
#define AAA_CMD_AF_TILES 0xc50010b4u       // out (p2, or p1 alone): aaa_af_tiles
#define AAA_CMD_EXPOSURE_GET IMG_CMD_EXPOSURE_GET   // aaa/exp_index.h
#define AAA_CMD_WB_CALIB IMG_CMD_WB_CALIB           // aaa/wb_cal.h: the calibration manager's request
#define AAA_CMD_WB_CAL_IMAGE IMG_CMD_WB_CAL_IMAGE   // aaa/wb_cal.h: its WB image, the 3-D block
#define AAA_CMD_WB_3D_GET IMG_CMD_WB_3D_GET         // aaa/wb_cal.h: the 3-D block out
#define AAA_CMD_FLASH_CAL IMG_CMD_FLASH_CAL         // aaa/flash_cal.h: run, keep or read the flash calibration
#define AAA_CMD_PIPE_STATE IMG_Q_PIPE_STATE // p1 out mode byte, p2 out sub-mode byte (0: after the mode)
#define AAA_CMD_ALGO_MODES_GET 0xc50010d2u // p1, p2: the two algorithm state records (p2 0: p1 + 4)
#define AAA_CMD_ALGO_MODES_SET 0xc50010d3u
#define AAA_CMD_RESTART 0xc5001e01u        // (kind, argument)
#define AAA_CMD_RUN_AE 0xc5001e05u         // the two algorithm state records, as for 0x0d2
#define AAA_CMD_RUN_AWB 0xc5001e06u
#define AAA_CMD_RUN_AF 0xc5001e07u
#define AAA_CMD_MSH_CALIB 0xc500107au      // p1 the mechanical-shutter calibration request
#define AAA_CMD_LENS_CALIB 0xc5001077u     // p1 the mode, p2 the 16-byte lens calibration record
#define AAA_CMD_FOCUS_SET 0xc500104fu      // p1 the 64-byte AF configuration (aaa_af_cfg), stored
#define AAA_CMD_FOCUS_GET 0xc5001050u      // p1 out: the stored AF configuration

// The mechanical-shutter calibration that the 3A control runs for AAA_CMD_MSH_CALIB (the request
// as its argument, its result the command's). The calibration registers it; until then, or after
// a null, the code answers "3A control not built (cmd 0x...)", -1. The service's registration
// keeps it.
typedef int (*aaa_msh_calib_fn)(const void *request);
void aaa_set_msh_calib_entry(aaa_msh_calib_fn fn);

// The lens (zoom and focus) calibration: the calibration registers its entry; img_lens_calibrate
// is the plain forwarder the console and AAA_CMD_LENS_CALIB call (mode, the 16-byte record).
// Without an entry it answers "lens calibration not built", -1.
typedef int (*aaa_lens_calib_fn)(UB mode, void *record);
void aaa_set_lens_calib_entry(aaa_lens_calib_fn fn);
int img_lens_calibrate(UB mode, void *record);

#ifdef __cplusplus
}
#endif
