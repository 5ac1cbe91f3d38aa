// The firmware-load task "FWLD" and the microcode loader. FWLD loads the DSP microcode in stages
// while the start-up goes on: first the part the VOUT-only mode runs, then the photo-live-view
// part, the encode part and the rest; the start-up and the DSP boot wait for the stage they need.
// The microcode comes from the "dsp" flash partition; from the card's "\u_code_release" folder
// only when the command line says "ucode=disable" (development use), and then only files whose
// size, version and check values hold.
#pragma once

#include <stdint.h>

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

#define FWLD_STAGES 10

// Status word and flag bits.
#define FWLD_RUNNING 0x00000001u
#define FWLD_STAGE_BIT(index) (1u << ((index) + 1))   // table entry `index` done
#define FWLD_LOAD_ALLOWED 0x08000000u
#define FWLD_CARD_UCODE 0x10000000u
#define FWLD_FAST_BOOT 0x20000000u
#define FWLD_LAST_STAGE 0x40000000u
#define FWLD_ALL_DONE 0x80000000u

// Microcode parts of fwld_wait_mode_ucode.
#define UCODE_PART_ALL 0x1u
#define UCODE_PART_STAGE9 0x2u
#define UCODE_PART_VOUT_ONLY 0x4u
#define UCODE_PART_ENCODE 0x8u
#define UCODE_PART_REST 0x10u
#define UCODE_PART_PLVIEW 0x20u

// Creates the loader's objects, chooses the source and starts "FWLD"; 0 or -1.
int fwld_init(void);
// 0 once the stage is done, -1 for an unknown stage id or a failed wait.
int fwld_wait_stage(int stage_id, TMO tmout);
// Waits up to 5000 ms for the stage that completes a microcode part; 0, also after a time-out.
int fwld_wait_mode_ucode(UW part);
int fwld_fast_boot_done(void);
int fwld_wait_fast_boot(TMO tmout);
int fwld_all_done(void);
int fwld_wait_all_done(TMO tmout);
int fwld_wait_card_ucode(TMO tmout);
void fwld_set_card_ucode(void);
void fwld_pause(void);
void fwld_resume(void);
UW fwld_status(void);
// 1 when the microcode is not taken from a sound "dsp" partition (it fails its check, or the
// command line has "ucode=disable"): the host control manager then waits for it.
int fwld_ucode_from_storage(void);

// What a stage left loaded, in the order the stages were done (for the test command and the
// tests): the stage id and the bytes of the main and motion-estimation code loaded by then.
typedef struct fwld_done_rec {
    int stage;
    UW main_loaded, me_loaded;
} fwld_done_rec;
int fwld_done_order(fwld_done_rec *out, int max);

// --- the microcode loader ------------------------------------------------------------------------

// Microcode part numbers of ucld_load.
#define UCLD_MAIN 0
#define UCLD_ME 1
#define UCLD_DEFBIN 2
#define UCLD_PARTIAL 0x10

typedef struct ucld_dest {
    UW main_code, me_code, def_bin, third, partial;   // 0: no destination on this chip
} ucld_dest;
// Clears the record and fills it from the memory map's microcode area.
void ucld_set_dest(ucld_dest *d);
void ucld_get_dest(UW *main_code, UW *me_code, UW *def_bin);

// The partial-load plan: bytes of each step for the main code and the motion estimation.
typedef struct ucld_plan {
    UW code_partial0, code_plview, code_encode;
    UW me_partial0, me_plview, me_encode;
    UB has_plview, old_setting;
} ucld_plan;
// The plan from the main image's build date word and the end offsets {E1, E2, E3} of both
// images, with its trace lines; -1 when the end offsets are out of order.
int ucld_plan_make(UW date, const UW code_ends[3], const UW me_ends[3], ucld_plan *out);

// Loads size bytes from offset of a part into its destination + offset; 0 or negative.
int ucld_load(int part, UW offset, UW size);
// The stage loaders of the FWLD table.
int ucld_stage_partial0(void);
int ucld_stage_plview(void);
int ucld_stage_encode(void);
int ucld_stage_rest(void);
// Chooses the source at fwld_init: 0 the partition, 1 the card, -1 none.
int ucld_choose_source(void);
// Bytes of the main and motion-estimation code loaded so far.
void ucld_loaded(UW *main_bytes, UW *me_bytes);
// Sets bits of the loader's flag (created at stage 6; bit 0: a boot has asked for its part).
void ucld_flag_set(UW bits);
// The chip ID recorded at stage 6; -1 before.
int dsp_get_chip_id(void);

#ifdef __cplusplus
}
#endif
