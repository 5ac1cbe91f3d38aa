// A DCF engine picture for the tests: the global record, drive context D: (slot 0) with its
// root groups, roots with all their table buffers, and a fake card picture behind the
// directory loader (directory -> existing file numbers).
#pragma once

#include <map>
#include <set>
#include <vector>

#include "core_fixture.h"
#include "dmf/dcf_ele.h"
#include "dmf/dcf_table.h"
#include "dmf/dcf_util.h"

namespace dcftest {

inline std::map<int, std::set<int>> &card_picture()
{
    static std::map<int, std::set<int>> m;
    return m;
}

inline int fake_loader(dcfr *r, int dnum, int mode)
{
    dcft *t = nullptr;
    if (get_active_dcf_table(r, &t, mode) != 0)
        return -1;
    dcfu_reset_dir_info(t);
    t->dnum = dnum;
    for (int f : card_picture()[dnum]) {
        set_file_num(t, f);
        t->total_famount++;
        if (dcf_make_index(dnum, f) > t->max_index)
            t->max_index = dcf_make_index(dnum, f);
    }
    return 0;
}

struct World {
    dcf_global g{};
    dcf_ctx ctx[DCF_DRIVES]{};
    dcfr roots[DCF_ROOTS]{};
    int32_t configed[DCF_ROOTS];
    std::vector<dcf_root_group> groups = std::vector<dcf_root_group>(DCF_GROUPS);

    void init()
    {
        G_dcf = &g;
        g.ctbl = ctx;
        g.phys_root_info = roots;
        for (int32_t &c : configed)
            c = -1;
        g.configed_root = configed;
        g.config = dmf_dcf_config{DCF_CFG_DEFAULT, 9999, 900, 999, 100, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0};
        memcpy(g.corr_ext, "thm", 4);
        g.act_slot = 0;
        g.drive_letter[0] = 'D';
        for (dcf_ctx &c : ctx)
            c.slot = -1;
        ctx[0].slot = 3;
        ctx[0].groups = groups.data();
        memcpy(ctx[0].drive, "D:", 3);
        card_picture().clear();
        dcf_set_dir_loader(fake_loader, nullptr);
    }

    dcfr *root(int type, const char *prefix = "MOVI", const char *postfix = "MEDIA")
    {
        dcfr *r = &roots[type];
        r->id = type;
        r->root_type = (uint8_t)type;
        r->dir_num_len = 3;
        r->file_num_len = 4;
        strcpy(r->root_path, "D:\\DCIM");
        strcpy(r->slash, "\\");
        strcpy(r->file_prefix, prefix);
        strcpy(r->dir_postfix, postfix);
        r->max_index = dcf_make_index(999, 9999);
        r->last_index = dcf_make_index(100, 0);
        r->first_index = r->max_index + 1;
        EXPECT_EQ(dcfu_create_root_tables(r), 0);
        EXPECT_EQ(dcfu_create_pb_tables(r), 0);
        ctx[0].root[type] = r;
        configed[type] = type;
        return r;
    }

    // Puts objects on the fake card and into the root's totals (mode 9 style, without tables).
    void card(dcfr *r, int d, std::initializer_list<int> fnums)
    {
        for (int f : fnums) {
            card_picture()[d].insert(f);
            r->root_fcount++;
            r->dir_fcount[d - 100]++;
            dcf_dir_bm_set(groups[0].dir_sequence, d);
            int32_t i = dcf_make_index(d, f);
            if (i > r->last_max_index)
                r->last_max_index = i;
            if (r->first_index < 0 || r->first_index > i)
                r->first_index = i;
        }
    }
};

// Runs each scenario as the first task on a fresh board and kernel, to its end.
class DcfCore : public coretest::Core {
protected:
    World w;
    void run(std::function<void()> body)
    {
        start(std::move(body));
        run_ms(5000);
    }
};

}  // namespace dcftest
