// Small services that other layers call: clock-setting requests, the firmware programmer's
// default partition sizes and boot-medium table, the middleware registration slot, the frame
// wait that follows the DSP's mode, the application timer slots, the parameter staging record
// read by the recorder and the sensor layer, and two buffer checks.
#pragma once

#include <stdint.h>

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

// Requests from the frequency commands. The clocks are set once by the boot chain; nothing
// changes them at run time on this camera.
void clk_set_core_freq(UW hz);
void clk_set_idsp_freq(UW hz);
void clk_set_dram_freq(UW hz);

// Firmware partitions: bst ptb bld hal pba pri sec bak rmd rom dsp lnx swp add adc.
#define FW_PART_COUNT 15
#define BOOT_MEDIUM_ENTRIES 20
// Medium codes.
#define BOOT_MEDIUM_NONE 0
#define BOOT_MEDIUM_NAND 1
#define BOOT_MEDIUM_NOR 2
#define BOOT_MEDIUM_SD 3
#define BOOT_MEDIUM_SPI 4
#define BOOT_MEDIUM_EMMC 5

void fwprog_default_part_sizes(UW sizes[FW_PART_COUNT]);
// The medium code of a boot-device bit code (hal_get_boot_device).
int boot_medium_from_device(UW device);
// Every empty entry of the table receives the boot device's medium.
void boot_medium_table_init(void);
void boot_medium_table_fill(UW device);
// The entry of a partition id; -1 for an id beyond the table.
int boot_medium_get(int part_id);
// Size queries of the firmware programmer for a medium that the NAND layer does not serve:
// 0 (no size) for those, -1 for NAND, whose sizes come from its own driver.
int fwprog_media_total_size(int medium);
int fwprog_media_block_size(int medium);
// The flash initialisation's hook for flash kinds other than 3 (which it handles itself).
int flash_kind_init_hook(int kind);
// The storage initialisation's hook: nothing to add on this board.
void stg_init_hook(void);

// One-shot registration slot of the middleware system commands.
int mw_slot_register(int value);
int mw_slot_get(int *out);
int mw_slot_latch(void);

// Waits count capture events when the DSP encodes or decodes; -1 in any other mode.
int dsp_wait_frames(int count, TMO tmout);

// 1 when the OS layer's lock flag is set: the CPU is locked.
int os_is_locked(void);

// Application timer slots: a value per slot and the cyclic handler that drives it.
#define APP_TIMER_SLOTS 16
// Binds a cyclic handler and the data queue of its owner to a slot; -1 for a bad slot.
int app_timer_slot_attach(int index, ID cycid, ID owner_dtq);
int app_timer_slot_set(int index, int value);
int app_timer_slot_get(int index, int *value);

// Number of 0 bits among the first nbits bits (bit 0 of word 0 first).
UW bitmap_count_clear(const UW *bitmap, UW nbits);
// Logs every byte where the buffers differ and returns how many did.
int buf_compare_dump(const UB *src, const UB *dst, UW len);

// Parameter staging: a setter copies a block in and raises its flag; the consumer (recorder
// framework, movie recorder control, resource manager, sensor layer) reads it and lowers the
// flag. Flags are bytes: written whole, never torn.
#define PARAM_STAGE_CHANNELS 3
#define PARAM_STAGE_STREAMS 11

typedef struct param_stage_chan {
    UB vin_cfg[80];       // capture window and timing of the channel's video input
    UB sensor_mode[32];   // sensor mode record the sensor layer switches to
    UB gain_limits[8];    // minimum and maximum gain
    UB shutter_limits[8]; // shortest and longest shutter
    UB set;
    UB hdr_set;
    UB pad[2];
    UB hdr[28];           // exposure split of the HDR frames
} param_stage_chan;
static_assert(sizeof(param_stage_chan) == 160, "staging channel area");

typedef struct param_stage {
    UB rec_cfg[16];       // recorder-framework settings
    UB rec_cfg_set;
    UB value_set;
    UB words_set;
    UB bytes_set;
    UW value;             // the record's current word
    UW words[3];
    UB bytes[3];
    UB enc_cfg_extra;     // the byte that goes with the encoder block
    UB enc_cfg[80];       // encoder settings
    UB enc_cfg_set;
    UB res_set;
    UB aaa_set;
    UB still_set;
    UB res[56];           // resource-manager operating point
    UB aaa[40];           // 3A start parameters
    UB still[36];         // still-capture parameters
    param_stage_chan chan[PARAM_STAGE_CHANNELS];
} param_stage;
static_assert(sizeof(param_stage) == 256 + 3 * 160, "staging record");

int param_stage_set_rec_cfg(const void *block16);
int param_stage_set_value(UW value);
int param_stage_set_words(UW w0, UW w1, UW w2);
int param_stage_set_bytes(UB b0, UB b1, UB b2);
int param_stage_set_enc_cfg(const void *block80, UB extra);
int param_stage_set_res(const void *block56);
// NULL is refused with -1.
int param_stage_set_aaa(const void *block40);
// NULL clears the block and its flag.
int param_stage_set_still(const void *block36);
// The channel of a stream number (0 beyond the table).
int param_stage_channel_of(int stream);
// All four NULL clears every channel's blocks and flags.
int param_stage_set_chan(int stream, const void *vin80, const void *mode32, const void *gain8,
                         const void *shutter8);
// NULL clears the HDR block of every channel.
int param_stage_set_hdr(int stream, const void *block28);
UW param_stage_word(void);
param_stage *param_stage_ref(void);
param_stage_chan *param_stage_chan_ref(int channel);
// The consumer lowers a flag once it has taken the block.
void param_stage_clear_flag(UB *flag);

#ifdef __cplusplus
}
#endif
