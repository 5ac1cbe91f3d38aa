// "t ia2 -lens": the lens driver's operations one to one, and the information dumps. Each
// sub-command's result is the driver's (the built-in fixed lens answers -1 where it has nothing
// to move).
#include <stdlib.h>
#include <string.h>

#include "aaa/aaa_service.h"
#include "aaa/lens.h"
#include "core/byteorder.h"
#include "core/print.h"
#include "t_ia2.h"

namespace {

using namespace ia2_util;

// Maps each console word to a lens driver call, with numeric arguments read by atoi, so text that
// is no number counts as 0. Movement commands hand back the driver's own result, while queries
// fetch into locals and print them after the call has succeeded. A word the dispatcher does not
// know goes on to the information dumps, and a separate result code from there leads to the usage
// text. Log timestamps are off while a command runs and on again afterwards.
UW n(int argc, char **argv, int i) { return UW(atoi(word(argc, argv, i))); }

// Returns 0 when a block was printed, -1 when the driver refused, and -2 for a key it does not
// know. The caller needs -2 kept apart from -1, since it alone brings up the usage text.
int info_dump(const char *key)
{
    if (!strcmp(key, "linfo")) {
        UB info[LENS_INFO_BYTES] = {};
        if (lens_get_info(info) < 0) return -1;
        // Fields are put together byte by byte, low byte first, so their offsets need no
        // alignment: bytes 0x34 0x12 give 0x1234, printed as 4660.
        auto u16 = [&](UW off) { return int(info[off] | info[off + 1] << 8); };
        auto u32 = [&](UW off) {
            // Each byte is widened to unsigned before its shift, so a top byte of 0x80 or more
            // does not shift into the sign bit of an int. The final cast lets such a value print
            // as negative.
            return int(UW(info[off]) | UW(info[off + 1]) << 8 | UW(info[off + 2]) << 16 | UW(info[off + 3]) << 24);
        };
        log_printf("============Lens Info======================");
        log_printf("\tLens id:            0x%x", unsigned(info[LENS_INFO_KIND]));
        log_printf("\tCapability:         0x%x", unsigned(info[LENS_INFO_CAPS]));
        log_printf("\tFocal length wide:  %d", u16(LENS_INFO_FOCAL_WIDE));
        log_printf("\tFocal length tele:  %d", u16(LENS_INFO_FOCAL_TELE));
        // The wide and tele values are the second and third halfwords of this block, hence the
        // offsets 2 and 4.
        log_printf("\tF-number wide:      %d", u16(LENS_INFO_IRIS_HALVES + 2));
        log_printf("\tF-number tele:      %d", u16(LENS_INFO_IRIS_HALVES + 4));
        // Three consecutive 32-bit words, read at offsets 0, 4 and 8 of the block.
        log_printf("\tZoom range:         %d %d %d", u32(LENS_INFO_ZOOM_WORDS), u32(LENS_INFO_ZOOM_WORDS + 4),
                   u32(LENS_INFO_ZOOM_WORDS + 8));
        log_printf("\tFocus range:        %d %d %d", u32(LENS_INFO_FOCUS_WORDS), u32(LENS_INFO_FOCUS_WORDS + 4),
                   u32(LENS_INFO_FOCUS_WORDS + 8));
        log_printf("\tZoom speed:         %d", u16(LENS_INFO_ZOOM_EXTRA));
        log_printf("\tFocus speed:        %d %d", u16(LENS_INFO_FOCUS_HALVES), u16(LENS_INFO_FOCUS_HALVES + 2));
        return 0;
    }
    if (!strcmp(key, "zst")) {
        lens_zoom_status z{};
        if (lens_get_zoom_status(&z) < 0) return -1;
        log_printf("============Zoom Info======================");
        log_printf("\tZoom Motor_status:  %d", int(z.motor));
        log_printf("\tZoom Curr_point:   %d", int(z.point));
        log_printf("\tZoom Focal_point:  %d", int(z.focal));
        log_printf("\tZoom Range:        %d", int(z.range));
        log_printf("\tZoom Speed:        %d", int(z.speed));
        return 0;
    }
    if (!strcmp(key, "fst")) {
        lens_focus_status f{};
        if (lens_get_focus_status(&f) < 0) return -1;
        log_printf("============Focus Info======================");
        log_printf("\tFocus Motor_status: %d", int(f.motor));
        log_printf("\tFocus Curr_point:  %d", int(f.position));
        log_printf("\tFocus Far_point:   %d", int(f.value[0]));
        log_printf("\tFocus Near_point:  %d", int(f.value[1]));
        log_printf("\tFocus Mid_point:   %d", int(f.value[2]));
        log_printf("\tFocus Inf_point:   %d", int(f.value[3]));
        log_printf("\tFocus Speed:       %d", int(f.speed));
        return 0;
    }
    if (!strcmp(key, "irist")) {
        lens_iris_status s{};
        if (lens_get_iris_status(&s) < 0) return -1;
        log_printf("============IRIS Info======================");
        log_printf("\tIRIS Min_point:    %d", int(s.value[0]));
        log_printf("\tIRIS Max_point:    %d", int(s.value[1]));
        log_printf("\tIRIS Curr_point:   %d", int(s.value[2]));
        log_printf("\tIRIS Dest_point:   %d", int(s.value[3]));
        log_printf("\tIRIS Curr_index:   %d", int(s.value[4]));
        return 0;
    }
    if (!strcmp(key, "shst")) {
        lens_msh_status s{};
        if (lens_get_mshutter_status(&s) < 0) return -1;
        log_printf("============Mshutter Info======================");
        log_printf("\tMshutter Status:   %d", int(s.state));
        log_printf("\tMshutter Position: %d", int(s.position));
        return 0;
    }
    if (!strcmp(key, "ndst")) {
        UB nd[16] = {};
        if (lens_get_nd_status(nd) < 0) return -1;
        log_printf("============ND Info======================");
        // The driver gets room for 16 bytes, of which the first is printed.
        log_printf("\tND Position:       %d", int(nd[0]));
        return 0;
    }
    return -2;
}

int lens_cmd(zelqsh_env *env, int argc, char **argv)
{
    const char *s = word(argc, argv, 2);
    if (!strcmp(s, "init")) {
        // The third value is cut to 16 bits: 65537 arrives as 1.
        lens_init_param p{{n(argc, argv, 3), n(argc, argv, 4)}, UH(n(argc, argv, 5))};
        return lens_init(&p);
    }
    if (!strcmp(s, "park")) return lens_park();
    if (!strcmp(s, "stdby")) return lens_standby(n(argc, argv, 3));
    if (!strcmp(s, "zi")) return lens_zoom_in(n(argc, argv, 3), n(argc, argv, 4));
    if (!strcmp(s, "zo")) return lens_zoom_out(n(argc, argv, 3), n(argc, argv, 4));
    // One driver call serves both resets: 0 here, 1 for "fpi" below.
    if (!strcmp(s, "zpi")) return lens_pi_reset(0);
    if (!strcmp(s, "fn")) return lens_focus_near(n(argc, argv, 3), n(argc, argv, 4));
    if (!strcmp(s, "ff")) return lens_focus_far(n(argc, argv, 3), n(argc, argv, 4));
    if (!strcmp(s, "fpi")) return lens_pi_reset(1);
    if (!strcmp(s, "iris")) return lens_iris_set_index(UH(n(argc, argv, 3)));
    if (!strcmp(s, "irisq")) {
        UH fno = 0, av = 0;
        const UW idx = n(argc, argv, 3);
        if (lens_iris_query(idx, &fno, &av) < 0) return -1;
        log_printf("\tIRIS_Index:%d Fno:%d Aperture value:%d", int(idx), int(fno), int(av));
        return 0;
    }
    if (!strcmp(s, "sh")) return lens_mshutter_move(n(argc, argv, 3));
    if (!strcmp(s, "shdly")) {
        UW dly = 0, min = 0;
        const UW idx = n(argc, argv, 3);
        if (lens_mshutter_get_delay(idx, &dly, &min) < 0) return -1;
        log_printf("\tIRIS_Index:%d MSH delay time:%d MSH min delay time:%d", int(idx), int(dly), int(min));
        return 0;
    }
    if (!strcmp(s, "nd")) return lens_nd_set(n(argc, argv, 3));
    if (!strcmp(s, "cal")) {
        // mode, the two arguments and the verbose word; no buffer (a console run).
        static UB rec[16];
        // The record is static and keeps the last run's bytes, so it is cleared first. Bytes 8 to
        // 13 are not written below and must reach the calibration as zero.
        memset(rec, 0, sizeof rec);
        wr_le32(rec, n(argc, argv, 4));
        wr_le32(rec + 4, n(argc, argv, 5));
        wr_le16(rec + 14, UH(n(argc, argv, 6)));
        // The mode is cut to one byte.
        return img_lens_calibrate(UB(n(argc, argv, 3)), rec);
    }
    if (!strcmp(s, "iot")) {
        W val = 0;
        const int rc = lens_ioctl(n(argc, argv, 3), n(argc, argv, 4), &val);
        // Printed on failure too; val starts at 0, so a call that stores nothing shows 0.
        log_printf("val: %d", int(val));
        return rc;
    }
    const int rc = info_dump(s);
    // -1 is passed on here as a driver failure; just the unknown key goes on to the usage text.
    if (rc != -2) return rc;
    test_ia2_usage(env, "test_ia2_lens", argv);
    return -1;
}

}  // namespace

int test_ia2_lens(zelqsh_env *env, int argc, char **argv)
{
    log_set_timestamp(0);
    const int rc = lens_cmd(env, argc, argv);
    log_set_timestamp(1);
    return rc;
}
