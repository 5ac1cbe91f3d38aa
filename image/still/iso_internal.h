// What the chain steps and the card dumps share: the chains' bin tables, the view blocks and the
// library state.
#pragma once

#include <stdint.h>

#include <zq4/dsp_still_proc.h>

#include "imgstill/iso_chain.h"
#include "imgstill/still_mode.h"

namespace iso {

using dsp_still::chain;

struct chain_info {
    const char *name;          // "low", "mid", "high": the messages' chain word
    UB fv_select, qv_select;   // iso_select of each view
    char letter;               // dump file letter (L, M; high: "dump")
};
extern const chain_info chains[dsp_still::CHAINS];

struct bin_table {
    img_iso_bin *e;
    UW count;
};
bin_table table(chain c, UW view);

// The view's block (of the chain last initialised for it: the chains share the space).
UB *block(UW view);
inline UW addr_of(const void *p) { return UW(uintptr_t(p)); }
inline UB *at(UW a) { return reinterpret_cast<UB *>(uintptr_t(a)); }

// Where a chain's block keeps its command images (each its code word first).
struct image_places {
    UW rgb_gain, cfa, chroma, ca_warp, warp, level[2];   // low and mid
    UW blc, h_cfa, h_level, h_warp, y2r;                  // high
};
image_places places(chain c);

// The iso_select check: true when the view holds the chain, else the message (with `fn`).
bool selected(chain c, UW view, const char *fn);

// The card's directory names with the card letter in place of the first character.
}  // namespace iso
