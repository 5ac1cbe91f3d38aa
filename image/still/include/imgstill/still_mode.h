// The still pictures' processing chains: the image-mode code of each view (the full-size picture
// and the quick-view review picture), the pairing of a full-view code with its quick-view partner,
// and the mode setters that store the chain of each view and initialise it. The chains (low, mid
// and high ISO, iso_chain.h) serve as they are; a test may register other operations in their
// place (null: the chain's own again).
#pragma once

#include <stdint.h>

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

// Image-mode codes: full view 0-4, quick view 5-7.
#define IMG_MODE_VIDEO 0
#define IMG_MODE_STILL 1
#define IMG_MODE_LISO 2
#define IMG_MODE_HISO 3
#define IMG_MODE_MISO 4
#define IMG_MODE_QV_LISO 5
#define IMG_MODE_QV_HISO 6
#define IMG_MODE_QV_MISO 7

// The views.
#define IMG_VIEW_FV 0
#define IMG_VIEW_QV 1

// The chains.
typedef enum img_iso_chain { IMG_CHAIN_LOW, IMG_CHAIN_MID, IMG_CHAIN_HIGH, IMG_CHAIN_COUNT } img_iso_chain;

// One chain's operations, each taking the view (0 full, 1 quick).
typedef struct img_iso_chain_ops {
    int (*init)(UW view);
    int (*execute)(UW view);
    UW (*config_addr)(UW view);   // the view's configuration block (0: none)
} img_iso_chain_ops;
void img_iso_chain_register(img_iso_chain chain, const img_iso_chain_ops *ops);
const img_iso_chain_ops *img_iso_chain_get(img_iso_chain chain);

// The quick-view partner of a full-view code (1, 2 give 5; 3 gives 6; 4 gives 7; any other code
// prints "Unknown fv_mode %d" and gives 5).
UW img_fv_partner(UW fv_mode);

// The chain each view was last set to (the code stored as the view's iso_select; 0 until set).
UB img_iso_select(UW view);

// The quick-view source size: both non-zero means dual-view operation.
void img_set_qv_src_size(UH width, UH height);
void img_get_qv_src_size(UH *width, UH *height);
int img_dual_view(void);

// The mode setters: 0, or -1 after "Unknown mode in set_fullview_mode%d".
int set_fullview_mode(UW code);
int set_quickview_mode(UW code);
// The full view's mode and, in dual-view operation, its partner's on the quick view.
int set_fullview_mode_paired(UW code);

// Clears the views and the quick-view size (start-up).
void img_still_mode_reset(void);

#ifdef __cplusplus
}
#endif
