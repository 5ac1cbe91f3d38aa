// The playback window of a root: the current object's directory (pbc) and its nearest
// non-empty neighbours below (pbp) and above (pbn), moved as the current object moves so that
// stepping through recordings reads the card only for a newly needed neighbour.

#include "dcf_internal.h"
#include "dmf/dcf_ele.h"
#include "dmf/dcf_table.h"
#include "dmf/dcf_util.h"

using namespace dcf;

namespace {

// Makes buf hold directory x: nothing when it does, else a copy of a buffer holding x, else a
// load through the engine's directory loader.
int hold(dcfr *r, dcft *buf, int x, int load_mode)
{
    const int rv = hold_from_held(r, buf, x);
    return rv != 1 ? rv : dcf_load_dir(r, x, load_mode);
}

void clear_pbc_fields(dcfr *r)
{
    r->pbc_pcount = 0;
    r->pbc_fsize = 0;
    r->pbc_cor_flags = 0;
    r->pbc_fmode = 0;
}

void take_ele(dcfr *r, const ele_info &e)
{
    r->pbc_pcount = e.fcount;
    r->pbc_fsize = (uint32_t)e.size;
    r->pbc_cor_flags = (uint8_t)((e.thm ? 1 : 0) | (e.ifo ? 2 : 0) | ((e.ancilla & 1) ? 4 : 0));
    r->pbc_fmode = (uint16_t)e.readonly;
}

bool has(const dcft *t, int f) { return t && t->fidx_tbls && dcf_bm_test(t->fidx_tbls, f); }

// The window slides one directory towards `ahead` (the table holding the new current directory):
// ahead becomes pbc, a non-empty pbc moves behind, and the table left over is refilled with the
// directory beyond (load mode `mode`); 0 or the refill's failure.
int slide(dcfr *r, dcft *&ahead, dcft *&behind, int beyond, int mode)
{
    dcft *spare = behind;
    if (r->dcft_pbc->total_famount > 0)
        behind = r->dcft_pbc;
    else
        spare = r->dcft_pbc;
    r->dcft_pbc = ahead;
    ahead = spare;
    r->pbc_ctrl_flags |= 1;
    return hold(r, ahead, beyond, mode);
}

// Reads the element information of the new current object into out and the pbc_ fields.
int32_t enter(dcfr *r, int32_t index, ele_info *out, char *name)
{
    ele_info e;
    if (get_ele_info(r, &e, index, name) != 0)
        return -1;
    if (out)
        *out = e;
    r->pbc_index = index;
    take_ele(r, e);
    return index;
}

}  // namespace

extern "C" {

int32_t set_dcf_cur_ele(dcfr *r, int32_t index)
{
    if (!r || !r->dcft_pbc || !r->dcft_pbp || !r->dcft_pbn || !r->dcft_dir)
        return -1;
    dcfu_wait_refresh(10);
    if (r->root_fcount == 0) {
        DCF_MSG15("set_dcf_cur_ele: Empty dir fcount");
        return -1;
    }
    const int d = dcf_index_dnum(index), f = dcf_index_fnum(index);
    if (dcfu_check_index_bound(r, index) != 0 || d < DCF_MIN_DIR || f == 0)
        return -1;
    if (r->dcft_pbc->dnum == d) {
        if (!has(r->dcft_pbc, f)) {
            DCF_MSG15("set_dcf_cur_ele: file not exist in pbc table");
            return -1;
        }
    } else if (r->dcft_dir->dnum == d) {
        if (!has(r->dcft_dir, f)) {
            DCF_MSG15("set_dcf_cur_ele: file not exist in dir table");
            return -1;
        }
        // pbc holds another directory here, so both neighbours are found afresh.
        r->pbc_ctrl_flags |= 1;
        if (hold(r, r->dcft_pbp, dcf_prev_nonempty_dir(r, d), DCF_TM_PBP) != 0) {
            DCF_MSG15("set_dcf_cur_ele: update prev buffer fails(case_2)");
            return -1;
        }
        if (hold(r, r->dcft_pbn, dcf_next_nonempty_dir(r, d), DCF_TM_PBN) != 0) {
            DCF_MSG15("set_dcf_cur_ele: update next buffer fails(case_2)");
            return -1;
        }
        dcfu_copy_dir_info(r->dcft_pbc, r->dcft_dir);
    } else if (r->dcft_pbn->dnum == d) {
        if (!has(r->dcft_pbn, f)) {
            DCF_MSG15("set_dcf_cur_ele: file not exist in pbn table");
            return -1;
        }
        if (slide(r, r->dcft_pbn, r->dcft_pbp, dcf_next_nonempty_dir(r, d), DCF_TM_PBN) != 0) {
            DCF_MSG15("set_dcf_cur_ele: update next buffer fails(case_3)");
            return -1;
        }
    } else if (r->dcft_pbp->dnum == d) {
        if (!has(r->dcft_pbp, f)) {
            DCF_MSG15("set_dcf_cur_ele: file not exist in pbp table");
            return -1;
        }
        if (slide(r, r->dcft_pbp, r->dcft_pbn, dcf_prev_nonempty_dir(r, d), DCF_TM_PBP) != 0) {
            DCF_MSG15("set_dcf_cur_ele: update prev buffer fails(case_4)");
            return -1;
        }
    } else {
        ele_info e;
        if (get_ele_info(r, &e, index, nullptr) != 0)
            return -1;
        if (hold(r, r->dcft_pbp, dcf_prev_nonempty_dir(r, d), DCF_TM_PBP) != 0) {
            DCF_MSG15("set_dcf_cur_ele: update prev buffer fails(case_5)");
            return -1;
        }
        if (hold(r, r->dcft_pbn, dcf_next_nonempty_dir(r, d), DCF_TM_PBN) != 0) {
            DCF_MSG15("set_dcf_cur_ele: update next buffer fails(case_5)");
            return -1;
        }
        if (hold(r, r->dcft_pbc, d, DCF_TM_PBC) != 0)
            return -1;
        r->pbc_ctrl_flags |= 1;
    }
    if (index != r->pbc_index) {
        r->pbc_index = index;
        clear_pbc_fields(r);
    }
    return r->pbc_index;
}

int32_t get_dcf_cur_ele(dcfr *r, ele_info *out, char *name)
{
    if (!r || !r->dcft_pbc)
        return -1;
    if (r->root_fcount == 0) {
        DCF_MSG("get_dcf_cur_ele: Empty file in root");
        return -1;
    }
    if (r->pbc_index <= 0 || r->pbc_index == DCF_INDEX_NONE) {
        DCF_MSG("get_dcf_cur_ele: Null current file index");
        return -1;
    }
    const int d = dcf_index_dnum(r->pbc_index);
    if (r->dcft_pbc->dnum != d && hold(r, r->dcft_pbc, d, DCF_TM_PBC) != 0)
        return -1;
    if (enter(r, r->pbc_index, out, name) < 0) {
        DCF_MSG("get_dcf_cur_ele: Get file ele info fail");
        return -1;
    }
    return r->pbc_index;
}

int32_t get_dcf_next_ele(dcfr *r, ele_info *out, char *name)
{
    if (!r || !r->dcft_pbc || r->root_fcount == 0 || r->pbc_index <= 0)
        return -1;
    dcfu_wait_refresh(10);
    const int d = dcf_index_dnum(r->pbc_index);
    // The current object's own directory is searched first, wherever the window was.
    if (r->dcft_pbc->dnum != d && hold(r, r->dcft_pbc, d, DCF_TM_PBC) != 0)
        return -1;
    int f = get_next_file_num(r->dcft_pbc, dcf_index_fnum(r->pbc_index));
    int nd = d;
    if (f < 0) {
        nd = dcf_next_nonempty_dir(r, d);
        if (nd < 0) {
            if (flag(DCF_CFG_KEEP_FNUM))
                return -1;
            nd = DCF_MIN_DIR;
        }
        if (r->dcft_pbn->dnum == nd) {
            dcft *old = r->dcft_pbp;
            r->dcft_pbp = r->dcft_pbc;
            r->dcft_pbc = r->dcft_pbn;
            r->dcft_pbn = old;
        } else if (hold(r, r->dcft_pbc, nd, DCF_TM_PBC) != 0) {
            return -1;
        }
        f = get_next_file_num(r->dcft_pbc, 0);
        if (f < 0)
            return -1;
        r->pbc_ctrl_flags |= 1;
        hold(r, r->dcft_pbn, dcf_next_nonempty_dir(r, nd), DCF_TM_PBN);
    }
    return enter(r, dcf_make_index(nd, f), out, name);
}

int32_t get_dcf_prev_ele(dcfr *r, ele_info *out, char *name)
{
    if (!r || !r->dcft_pbc || r->root_fcount == 0 || r->pbc_index <= 0)
        return -1;
    dcfu_wait_refresh(10);
    const int d = dcf_index_dnum(r->pbc_index);
    // The current object's own directory is searched first, wherever the window was.
    if (r->dcft_pbc->dnum != d && hold(r, r->dcft_pbc, d, DCF_TM_PBC) != 0)
        return -1;
    int f = get_prev_file_num(r->dcft_pbc, dcf_index_fnum(r->pbc_index));
    int nd = d;
    if (f < 0) {
        nd = dcf_prev_nonempty_dir(r, d);
        if (nd < 0)
            return -1;
        if (r->dcft_pbp->dnum == nd) {
            dcft *old = r->dcft_pbn;
            r->dcft_pbn = r->dcft_pbc;
            r->dcft_pbc = r->dcft_pbp;
            r->dcft_pbp = old;
        } else if (hold(r, r->dcft_pbc, nd, DCF_TM_PBC) != 0) {
            return -1;
        }
        f = get_prev_file_num(r->dcft_pbc, dcf_index_fnum(r->max_index) + 1);
        if (f < 0)
            return -1;
        r->pbc_ctrl_flags |= 1;
        hold(r, r->dcft_pbp, dcf_prev_nonempty_dir(r, nd), DCF_TM_PBP);
    }
    return enter(r, dcf_make_index(nd, f), out, name);
}

int32_t get_dcf_cur_ele_valid(dcfr *r, ele_info *out, char *name)
{
    if (!r || r->pbc_index <= 0 || r->pbc_index == r->max_index ||
        dcfu_check_index_bound(r, r->pbc_index) != 0)
        return -1;
    return enter(r, r->pbc_index, out, name);
}

// ---- positions --------------------------------------------------------------------------------

// Brings the index's directory into pbc from the directory table when needed.
static int pbc_for(dcfr *r, int d, const char *who)
{
    if (r->dcft_pbc && r->dcft_pbc->dnum == d)
        return 0;
    if (r->dcft_dir && r->dcft_pbc && r->dcft_dir->dnum == d)
        return dcfu_copy_dir_info(r->dcft_pbc, r->dcft_dir);
    DCF_MSG("%s: error file table cache", who);
    return -1;
}

int get_dcf_ele_pos_in_dir(dcfr *r, int32_t index)
{
    if (!r || r->root_fcount == 0) {
        DCF_MSG("get_dcf_ele_pos_in_dir: error file count");
        return -1;
    }
    const int d = dcf_index_dnum(index), f = dcf_index_fnum(index);
    if (d < DCF_MIN_DIR || pbc_for(r, d, "get_dcf_ele_pos_in_dir") != 0)
        return -1;
    dcft *t = r->dcft_pbc;
    if (f < 1 || f > dcf_table_fnum_limit(t) || get_next_file_num(t, f - 1) != f)
        return -1;
    int rank = 0;
    for (int n = get_next_file_num(t, 0); n > 0 && n < f; n = get_next_file_num(t, n))
        rank++;
    return rank;
}

int get_dcf_ele_pos(dcfr *r, int32_t index)
{
    if (!r || r->root_fcount == 0 || !r->dir_fcount) {
        DCF_MSG("get_dcf_ele_pos: error file count");
        return -1;
    }
    const int d = dcf_index_dnum(index);
    if (d < DCF_MIN_DIR || d > DCF_MAX_DIR)
        return -1;
    if (pbc_for(r, d, "get_dcf_ele_pos") != 0)
        return -1;
    int rank = get_dcf_ele_pos_in_dir(r, index);
    if (rank < 0)
        return -1;
    int below = 0;
    for (int x = DCF_MIN_DIR; x < d; x++)
        below += r->dir_fcount[x - DCF_MIN_DIR];
    return below + rank;
}

int get_dcf_ele_fnum_at_pos(dcfr *r, int pos)
{
    if (!r || r->root_fcount == 0) {
        DCF_MSG("get_dcf_ele_fnum_at_pos: error file count");
        return -1;
    }
    if (pos < 1 || !r->dcft_pbc || !r->dcft_pbc->fidx_tbls)
        return -1;
    int n = 0;
    for (int i = 0; i < pos; i++) {
        n = get_next_file_num(r->dcft_pbc, n);
        if (n < 0)
            return -1;
    }
    return n;
}

}  // extern "C"
