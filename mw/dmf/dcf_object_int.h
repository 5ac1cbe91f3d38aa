// Pieces of the object commands shared by creation (dcf_object.cpp) and deletion and moves
// (dcf_object_remove.cpp).
#pragma once

#include "dcf_engine_int.h"
#include "storage/ff.h"

namespace dcf_object_int {

constexpr int max_files = 24;    // files of one object number handled by a sweep

// The files of one object number in its directory: names and attributes.
struct file_list {
    int n;
    char name[max_files][72];
    UB attr[max_files];
    uint64_t size[max_files];
};

// Scratch lists of the sweeps; commands are serialised on the engine mutex, so one set does.
extern file_list g_list_a, g_list_b;
extern char g_to[max_files][DCF_ROOT_PATH_LEN];
int act_slot();
dcf_ctx *act_ctx();
dcf_root_group *group(dcfr *r);
int list_number(dcfr *r, int32_t index, file_list &out, char *dir);

}  // namespace dcf_object_int
