// The 3A statistics conversion and the 3A enables: the AE tile lumas (with their histogram) and
// the AWB tiles from the DSP's AAA statistics records, the luma histogram merged or normalised,
// the 3A enable record with the restarts it issues, the two algorithm state records and the
// algorithm restarts; and the 3A control interface's store (img_aaa_ operations, aaa/aaa_store.h).
#pragma once

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

#define AAA_AE_TILES_MAX 96u      // 12 columns x 8 rows here
#define AAA_AWB_TILES_MAX 1024u   // 24 columns x 16 rows here
#define AAA_AE_LUMA_MAX 16383u
#define AAA_AE_HIST_BINS 256u
#define AAA_AWB_LUMA_MAX 63u
#define AAA_HIST_BINS 64u

// One AWB tile: gains G/R and G/B in 1/4096 (or averages in mode 1) and a luma index 0..63.
typedef struct aaa_awb_tile {
    UH r, g, b, y;
} aaa_awb_tile;

// The 3A enable record: 1 = enabled; the 4 further bytes are kept as they come.
typedef struct aaa_enable_rec {
    UB ae, awb, af, adj;
    UB more[4];
} aaa_enable_rec;

// One byte each for AE, AWB and AF.
typedef struct aaa_algo_state {
    UB ae, awb, af;
} aaa_algo_state;

// The algorithms' entry points the enables and restarts reach (registered by the AE, AWB and AF
// and by the image-algorithm task; an entry left null logs "not built").
typedef struct aaa_algo_entries {
    void (*restart_hook)(UW kind, UW arg);   // the image-algorithm task's restart hook
    void (*ae_vin_change)(UW arg);
    void (*awb_restart)(UW arg);
    void (*af_init)(void);
    int (*ae_frame)(UW a, UW b);
    int (*awb_frame)(UW a, UW b);
    int (*af_frame)(UW a, UW b);   // called with its two arguments exchanged
    void (*yield)(void);           // null: a delay of 0
} aaa_algo_entries;
void aaa_set_algo_entries(const aaa_algo_entries *e);   // null: none
void aaa_get_algo_entries(aaa_algo_entries *out);       // so that one algorithm adds its own

// The statistics records the conversions read (the image pipeline's statistics context: the
// gathered CFA and RGB records of dsp/aaa_stat.h). Null leaves the conversions failing.
void aaa_set_stat_ptrs(const UB *cfa, const UB *rgb);
void aaa_get_stat_ptrs(const UB **cfa, const UB **rgb);

// Settings of the conversions (in 1/4096), shared with the 3A store.
typedef struct aaa_stat_settings {
    UB awb_shift, ae_shift;        // reciprocal shifts (24)
    UH left_gain, right_gain, overall_gain;
    W layout;                      // channel-layout word (9); above 1 allows the right-half gain
    UB multi_ae;                   // a second channel has its own AE
} aaa_stat_settings;
aaa_stat_settings *aaa_stat_settings_ptr(void);

void aaa_stats_reset(void);   // everything back to its start values (start-up and tests)

// source 0 CFA, other RGB: 0, or -1 (previous tiles kept) for a tile size of 0, no record or a
// grid larger than the tile buffer.
int aaa_ae_tiles_convert(UW source);
int aaa_get_ae_tiles(UH *rows, UH *cols, UH tiles[AAA_AE_TILES_MAX]);
typedef struct aaa_ae_tiles_rec {
    UH rows, cols;
    UH tiles[AAA_AE_TILES_MAX];
} aaa_ae_tiles_rec;
int aaa_get_ae_tiles_rec(UW source, aaa_ae_tiles_rec *out);
const UH *aaa_ae_tile_hist(void);   // 256 counts of tiles by luma / 64 (CFA) or by value (RGB)
// mode 0 gains, other averages.
int aaa_awb_tiles_convert(UW mode);
int aaa_get_awb_tiles(UH *rows, UH *cols, aaa_awb_tile tiles[AAA_AWB_TILES_MAX]);
typedef struct aaa_awb_tiles_rec {
    UH rows, cols;
    aaa_awb_tile tiles[AAA_AWB_TILES_MAX];
} aaa_awb_tiles_rec;
int aaa_get_awb_tiles_rec(UW mode, aaa_awb_tiles_rec *out);
// A number that changes whenever the white-balance tiles may have: equal numbers, equal tiles.
UW aaa_awb_tiles_version(void);
void aaa_get_ae_grid(UH *rows, UH *cols);
void aaa_get_awb_grid(UH *rows, UH *cols);

// {byte width, byte count (out), 2 bytes, 64 u32 bins}: the CFA record's 64-bin luma histogram
// in 64 / width bins of width bins each.
typedef struct aaa_hist_merge_rec {
    UB width, count;
    UB pad[2];
    UW bins[AAA_HIST_BINS];
} aaa_hist_merge_rec;
int aaa_luma_hist_merge(aaa_hist_merge_rec *rec);
int aaa_luma_hist_norm(UH *rows, UH *cols, UH out[256]);

int aaa_get_enable(aaa_enable_rec *out);
int aaa_set_enable(const aaa_enable_rec *in);
int adj_aaa_algo_restart(UW kind, UW arg);
int aaa_get_algo_modes(aaa_algo_state *first, aaa_algo_state *second);
int aaa_set_algo_modes(const aaa_algo_state *first, const aaa_algo_state *second);
int aaa_run_ae(UW a, UW b);
int aaa_run_awb(UW a, UW b);
int aaa_run_af(UW a, UW b);
int aaa_request_adj_restart(void);
UB *aaa_get_video_block_count(void);

#ifdef __cplusplus
static_assert(sizeof(aaa_awb_tile) == 8, "an AWB tile is 8 bytes");
static_assert(sizeof(aaa_enable_rec) == 8, "the 3A enable record is 8 bytes");
static_assert(sizeof(aaa_algo_state) == 3, "an algorithm state record is 3 bytes");
static_assert(sizeof(aaa_ae_tiles_rec) == 196, "rows, columns and 96 lumas");
static_assert(sizeof(aaa_hist_merge_rec) == 260, "the merge record");
}
#endif
