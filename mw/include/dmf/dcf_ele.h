// Element information of DCF objects (looked up on the card), name-prefix normalisation, the
// per-root pending queue of objects still open, pending lists of objects in progress, and the
// entry of a copied or moved object into its destination root.
#pragma once

#include "dmf/dcf_types.h"

#ifdef __cplusplus
extern "C" {
#endif

int get_ele_info(dcfr *r, ele_info *out, int32_t index, char *path);
int check_dcf_ele_by_fn(dcfr *r, const char *path, ele_info *out);
int dcf_normalize_prefix(dcfr *r, int32_t index);

// ---- pending queue ----------------------------------------------------------------------------
void dcf_pending_queue_init(dcf_pending_queue *q);
int add_to_pending_queue(dcf_pending_queue *q, uint32_t index);
int remove_from_pending_queue(dcf_pending_queue *q, uint32_t index);
int pending_queue_is_full(const dcf_pending_queue *q);
int check_object_closed(const dcf_pending_queue *q, uint32_t index);
int set_ready_to_pending_queue(dcf_pending_queue *q, uint32_t index, int all);
int update_pending_dcf_ele(dcfr *r, dcfr *second);

// ---- pending list -------------------------------------------------------------------------------
int add_pending_dcf_ele(dcf_pending_node **list, uint32_t index, uint64_t size);
uint64_t check_pending_dcf_ele(dcf_pending_node **list, uint32_t index);
int release_pending_list(dcf_pending_node **list);
int clear_ele_pending_list(dcf_pending_node **list, dcfr *r, const char *path_prefix);

// ---- copy ------------------------------------------------------------------------------------------
int copy_dcf_ele(dcf_global *g, int root_type, int src_slot, int dst_slot, int32_t src_index,
                 int32_t dst_index, const char *dst_path);

#ifdef __cplusplus
}
#endif
