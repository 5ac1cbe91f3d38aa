// The request of the pipeline's warp and CA controls: one table or a weighted pair of a site's
// table slots, each handed over as {descriptor, vectors}. Shared by the WARP and CA sites.
#pragma once

#include "calib/calib_warp.h"

namespace caltable {

// A slot's descriptor into its words.
using describe_fn = void (*)(const void *table, UW *words);

// Fills req (zeroed first) for enable, the slots id0 and id1 (one pair when equal), the weight
// of the first and the decay ratio; desc holds two descriptors of desc_words each. The vectors
// lie at the warp table's offset in both layouts. 0, or -1 (logged with the site's name) for a
// slot out of range or not loaded; the request then stays empty.
int pair_request(const char *site, const UW *slots, int nslots, UW enable, UW id0, UW id1, UW weight0, UW decay,
                 describe_fn describe, UW *desc, int desc_words, warp_pair *pairs, warp_req *req);

// Points slot id of a site state (its enable and count words and its slot addresses) at table,
// the state enabled with n tables: 0, or -1 for an id beyond the nslots slots.
int use_slot(UW *enable, UW *count, UW *slots, int nslots, UW id, const void *table, UW n);

}  // namespace caltable
