// "t ia2 -af": the AF's switch in the 3A enable record and its configuration in the 3A store
// (the capability word, the continuous and the single AF settings), printed or written back.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "aaa/aaa_service.h"
#include "aaa/aaa_store.h"
#include "core/print.h"
#include "t_ia2.h"

namespace {

using namespace ia2_util;

// Turns the word after "-af" into a service call, or for the capability line into a printout of
// what the service holds. Focus settings are changed by read, modify, write: the whole record is
// fetched, the fields given on the line are replaced, and the record goes back, so settings of the
// other groups survive. The enable record is fetched before the word is looked at, because both
// the printout and the switch start from it. The entry point turns log timestamps off for the run
// and on again whatever the result.
constexpr UW IA2_STILL_AF = 0xc5001051u;   // the AF's extra parameters

const char *const RANGES[] = {"Full", "STD", "INF", "Macro", "S-Macro"};
const char *const AREAS[] = {"Normal", "Center", "Customize", "Area1", "Area2", "Area3"};

// v is unsigned, so one comparison bounds it: with 5 names, 4 gives "S-Macro" and 5 gives
// "Unknown".
const char *name_of(const char *const *names, UW count, UW v) { return v < count ? names[v] : "Unknown"; }

// The enable mask as the capability line names it: nothing, every AF, or some.
const char *capability(UW enable)
{
    // Other bits of the word are ignored: CAF alone gives "Normal", all three give "Full".
    const UW mask = enable & (AAA_AF_EN_CAF | AAA_AF_EN_SAF | AAA_AF_EN_ZT);
    return mask == 0 ? "None" : mask == (AAA_AF_EN_CAF | AAA_AF_EN_SAF | AAA_AF_EN_ZT) ? "Full" : "Normal";
}

int cfg_get(aaa_af_cfg &c)
{
    memset(&c, 0, sizeof c);
    return algo(AAA_CMD_FOCUS_GET, ptr(&c));
}

int capinfo(const UB *enable)
{
    aaa_af_cfg c;
    if (cfg_get(c) < 0) return -1;
    log_printf("------------------->>>>AF cap setting information<<<<---------%x", unsigned(c.enable));
    log_printf("\tAF enable:%s", enable[2] ? "ON" : "OFF");
    log_printf("\tAF capability:  %s", capability(c.enable));
    log_printf("\tfocus range: %s", name_of(RANGES, 5, c.caf_range));
    log_printf("\tfocus area: %s", name_of(AREAS, 6, c.caf_area));
    log_printf("\tparam: %d", int(c.caf_word));
    log_printf("\tfocus range: %s", name_of(RANGES, 5, c.saf_range));
    log_printf("\tfocus area: %s", name_of(AREAS, 6, c.saf_area));
    log_printf("\tparam: %d", int(c.saf_word));
    log_printf("\ttime out: %d", int(c.saf_time_out));
    return 0;
}

bool values(int argc, char **argv, int from, int count)
{
    // Tested before any argv access: four values from index 3 need argc to be at least 7.
    if (argc < from + count) return false;
    for (int i = from; i < from + count; i++)
        if (!is_decimal(argv[i])) return false;
    return true;
}

int af_cmd(zelqsh_env *env, int argc, char **argv)
{
    UB enable[8] = {};
    algo(AAA_CMD_ENABLE_GET, ptr(enable));
    const char *s = word(argc, argv, 2);
    auto usage = [&] {
        test_ia2_usage(env, "test_ia2_af", argv);
        return -1;
    };
    if (!*s || !strcmp(s, "--help")) return usage();
    if (!strcmp(s, "capinfo")) return capinfo(enable);
    if (!strcmp(s, "on") || !strcmp(s, "off")) {
        // Byte 2 is the one changed; the other bytes of the record go back as they were read.
        enable[2] = !strcmp(s, "on") ? 1 : 0;
        return algo(AAA_CMD_ENABLE_SET, ptr(enable));
    }
    const bool cap = !strcmp(s, "cap"), cst = !strcmp(s, "cst"), sst = !strcmp(s, "sst");
    if (cap || cst || sst) {
        if (!values(argc, argv, 3, cap ? 1 : 4)) return usage();
        aaa_af_cfg c;
        if (cfg_get(c) < 0) return -1;
        // "cap" takes a single number, so argv[4] to argv[6] may not exist and are left untouched
        // in that case.
        const int v[4] = {atoi(argv[3]), cap ? 0 : atoi(argv[4]), cap ? 0 : atoi(argv[5]), cap ? 0 : atoi(argv[6])};
        if (cap) {
            c.enable = UW(v[0]);
        } else if (cst) {
            // range, area, parameter word, debug control word
            c.caf_range = UH(v[0]), c.caf_area = UH(v[1]), c.caf_word = UW(v[2]), c.debug = UH(v[3]);
        } else {
            // range, area, parameter word, time out (ms)
            c.saf_range = UH(v[0]), c.saf_area = UH(v[1]), c.saf_word = UW(v[2]), c.saf_time_out = UH(v[3]);
        }
        return algo(AAA_CMD_FOCUS_SET, ptr(&c));
    }
    if (!strcmp(s, "tune")) {
        if (!values(argc, argv, 3, 4)) return usage();
        W p[4];
        for (int i = 0; i < 4; i++) p[i] = atoi(argv[3 + i]);
        // These four signed words go straight to the service and do not pass through the focus
        // record.
        return algo(IA2_STILL_AF, 0, ptr(p));
    }
    if (!strcmp(s, "show") || !strcmp(s, "ifc") || !strcmp(s, "score") || !strcmp(s, "tile1") || !strcmp(s, "tile2")) {
        char what[32];
        snprintf(what, sizeof what, "t ia2 -af %s", s);
        return not_built(what);
    }
    return usage();
}

}  // namespace

int test_ia2_af(zelqsh_env *env, int argc, char **argv)
{
    log_set_timestamp(0);
    const int rc = af_cmd(env, argc, argv);
    log_set_timestamp(1);
    return rc;
}
