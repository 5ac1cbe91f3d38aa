// "t ia2": the option table and its dispatcher, the usage texts, and the 3A, exposure, slow
// shutter, readout, HDR, 3-D, start-of-frame, frame-rate, fixed-pattern-noise and vignette options.
// The services that are not in the firmware yet answer as an unregistered service does: a
// "... not built" line and -1.
#include "t_ia2.h"

#include <stdint.h>
#include <stdlib.h>
#include <stdio.h>
#include <string.h>

#include "aaa/aaa_shell.h"
#include "aaa/aaa_store.h"
#include "aaa/adj.h"
#include "aaa/adj_shell.h"
#include "aaa/awb.h"
#include "aaa/img_exp.h"
#include "aaa/sensor.h"
#include "core/print.h"
#include "imgalgo/img_algo.h"
#include "imgalgo/img_cfg.h"
#include "imgvig/fpn.h"
#include "imgvig/vignette.h"
#include "mwsys/registry.h"

namespace {

using namespace ia2_util;

// Indexed by a flag that callers first reduce to exactly 0 or 1, since a raw service byte such as
// 255 would run past the two entries.
const char *const k_on_off[2] = {"off", "on"};

// Returns only the low word of the system time. Its callers just print it around the flicker wait,
// so no arithmetic here depends on it wrapping.
UW now_ms()
{
    SYSTIM t{};
    get_tim(&t);
    return t.ltime;
}

// The 3A enable record {ae, awb, af, adj} (room for the service's eight bytes).
struct aaa_enable {
    // Bytes 0 to 3 are the four switches in the order above. Bytes 4 to 7 are never interpreted
    // here and go back to the service as the last get left them.
    UB b[8];
};

// Clears the record before the call, so a get that fills nothing reads as "all off" instead of
// stack contents. The callers in this file ignore the result and rely on that.
int aaa_get(aaa_enable &e)
{
    memset(&e, 0, sizeof e);
    return algo(IA2_AAA_GET, ptr(&e));
}

int aaa_set(const aaa_enable &e) { return algo(IA2_AAA_SET, ptr(&e)); }

// Reads the record first and overwrites just the four switches, so the remaining bytes are sent
// back unchanged.
int aaa_all(UB v)
{
    aaa_enable e;
    aaa_get(e);
    memset(e.b, v, 4);
    return aaa_set(e);
}

// The 3-D multiview record of the sensor configuration {type, left r, left b, right r, right b}.
struct multiview {
    // "3d_wb" sends type 3 and "-3d" sends type 0; in both cases the gains keep the order left r,
    // left b, right r, right b.
    UW type;
    W gain[4];
};

// The flicker detector gives up after this much time without an answer.
constexpr int FLK_POLL_MS = 10, FLK_BOUND_MS = 5000;

// Starts the detector with 0 and then 1, then polls until the busy byte leaves 1. Returns 0 with
// the frequency printed, or -1 when a query fails or the time bound is reached.
int aaa_flicker()
{
    algo(IA2_FLK_START, 0);
    algo(IA2_FLK_START, 1);
    // The busy byte starts at 1 so that the loop is entered and the result is queried at least
    // once.
    UB res[4] = {0, 1, 0, 0};
    log_printf_color(1, "Time = %d ms", int(now_ms()));
    int waited = 0;
    while (res[1] == 1) {
        // The bound counts the sleeps asked for, not measured time: 5000 / 10 allows 500 polls,
        // and the test before the next sleep then gives up. Without it a detector that stays busy
        // would hang the console.
        if (waited >= FLK_BOUND_MS) {
            log_printf_color(1, "flicker detection gave no answer in %d ms", FLK_BOUND_MS);
            return -1;
        }
        dly_tsk(FLK_POLL_MS);
        waited += FLK_POLL_MS;
        if (algo(IA2_FLK_RESULT, ptr(res)) < 0) return -1;
    }
    log_printf_color(1, "Time = %d ms", int(now_ms()));
    log_printf("------------flicker : %dHz------------", int(res[2]));
    return 0;
}

// Here argv[0] is the test command's own name, argv[1] the option and argv[2] the sub-command.
// Named sub-commands are tried first; only a word that matches none of them may be the first
// number of the four-switch form.
int test_ia2_aaa(zelqsh_env *env, int argc, char **argv)
{
    // Read before the arguments are checked because "info", "on", "off" and the numeric form all
    // work on this one record.
    aaa_enable e;
    aaa_get(e);
    if (argc < 3) {
        test_ia2_usage(env, "test_ia2_aaa", argv);
        return -1;
    }
    const char *sub = argv[2];
    if (!strcmp(sub, "--help")) {
        test_ia2_usage(env, "test_ia2_aaa", argv);
        return -1;
    }
    if (!strcmp(sub, "info")) {
        log_printf("ae :%s", k_on_off[e.b[0] ? 1 : 0]);
        log_printf("awb:%s", k_on_off[e.b[1] ? 1 : 0]);
        log_printf("af :%s", k_on_off[e.b[2] ? 1 : 0]);
        log_printf("adj:%s", k_on_off[e.b[3] ? 1 : 0]);
        return 0;
    }
    if (!strcmp(sub, "flk")) return aaa_flicker();
    if (!strcmp(sub, "on") || !strcmp(sub, "off")) {
        // The second letter tells the two words apart, 'n' for "on" and 'f' for "off". Only the
        // four switches change.
        memset(e.b, sub[1] == 'n' ? 1 : 0, 4);
        return aaa_set(e) < 0 ? -1 : 0;
    }
    if (!strcmp(sub, "3d_wb")) {
        log_printf("---- wb_3d_ sensor_multiview_set_cmd_t");
        const int ch = atoi(word(argc, argv, 3));
        // Missing words read as empty strings, which atoi turns into 0, so a short command sends
        // zero offsets.
        W r = atoi(word(argc, argv, 4)), b = atoi(word(argc, argv, 5));
        // The pair is accepted or dropped as a whole: with r = 1024 and b = 5 both become 0. Only
        // the upper end is limited, so a negative offset passes through.
        if (!(r < 1024 && b < 1024)) r = b = 0;
        multiview mv{3, {0, 0, 0, 0}};
        // Channel 0 is the left sensor and any other number the right one. The offsets of the
        // sensor not chosen are sent as 0, not left out.
        if (ch == 0) {
            log_printf("----Set gain offset for L sensor ");
            mv.gain[0] = r;
            mv.gain[1] = b;
        } else {
            mv.gain[2] = r;
            mv.gain[3] = b;
        }
        const int rc = sensor_cfg_set(0, IA2_SENSOR_MULTIVIEW, &mv);
        log_printf("----sensor_multiview_set_cmd_t finish!");
        return rc < 0 ? -1 : 0;
    }
    if (!strcmp(sub, "raw")) {
        // A toggle: the present state is read and its opposite sent. A negative answer has to stop
        // here, because it is not above 0 and would otherwise be taken for "off" and switch the
        // mode on.
        const int cur = algo(IA2_RAW_GET);
        if (cur < 0) return -1;
        const UW nv = cur > 0 ? 0 : 1;
        log_printf("aaa_raw:%s", k_on_off[nv]);
        return algo(IA2_RAW_SET, nv) < 0 ? -1 : 0;
    }
    if (!strcmp(sub, "exif")) {
        UW v = UW(atoi(word(argc, argv, 3)));
        // The service takes the address of the switch word, not its value, so v must live until
        // the call returns.
        return algo(IA2_EXIF_3A, ptr(&v)) < 0 ? -1 : 0;
    }
    if (!strcmp(sub, "halfframe")) {
        // Both channels start at 0 and are then read, so the listing below has defined values even
        // when a read fails.
        W hf[2] = {0, 0};
        algo(IA2_HALF_FRAME_GET, 0, ptr(&hf[0]));
        algo(IA2_HALF_FRAME_GET, 1, ptr(&hf[1]));
        if (!strcmp(word(argc, argv, 3), "set")) {
            const int ch = atoi(word(argc, argv, 4));
            // Must come before the value is stored, since ch indexes the two-entry array. Another
            // channel is ignored without a message and the result is 0.
            if (ch != 0 && ch != 1) return 0;
            hf[ch] = atoi(word(argc, argv, 5));
            const int rc = algo(IA2_HALF_FRAME_SET, UW(ch), ptr(&hf[ch]));
            log_printf("\n---- SET chan %d half_frame_shutter: %d ----", ch, int(hf[ch]));
            return rc < 0 ? -1 : 0;
        }
        log_printf("\n---- chan 0 half_frame_shutter: %d ----", int(hf[0]));
        log_printf("\n---- chan 1 half_frame_shutter: %d ----", int(hf[1]));
        log_printf("\n\nUsage: t ia2 -3a halfframe set [channel ID] [enable]       enable = 0/1");
        return 0;
    }
    // Only the first of the four words is checked for being a number; anything else that reaches
    // this point is an unknown sub-command.
    if (!is_decimal(sub)) {
        test_ia2_usage(env, "test_ia2_aaa", argv);
        return -1;
    }
    // Missing switches become 0, so "-3a 1 1" sends {1, 1, 0, 0} and turns af and adj off. Each
    // value is cut to a byte: 256 would be sent as 0.
    for (int i = 0; i < 4; i++) e.b[i] = UB(atoi(word(argc, argv, 2 + i)));
    return aaa_set(e) < 0 ? -1 : 0;
}

// The sensors of the statistics regression are told by the identifier of their device record;
// this camera carries none of them.
int test_ia2_aaa_test(zelqsh_env *env, int argc, char **argv)
{
    if (argc != 4) {
        test_ia2_usage(env, "test_ia2_aaa_test", argv);
        return -1;
    }
    log_printf("This command only supports sensor ar0330(mt9t002), ar0330_s3d, and imx122_s3d.");
    return -1;
}

// "debug" is the one sub-command answered, and it gives the same flag to both fixed-pattern-noise
// modules so that their messages go on and off together.
int test_ia2_fpn(zelqsh_env *env, int argc, char **argv)
{
    if (argc >= 4 && !strcmp(argv[2], "debug")) {
        const UW on = UW(atoi(argv[3]));
        img_fpn_set_debug(on);
        img_fpn_cmdext_set_debug(on);
        return 0;
    }
    test_ia2_usage(env, "test_ia2_fpn", argv);
    return -1;
}

// The position is the channel number that "chan_sel" accepts and the vignette module reports, so
// the order must follow that numbering.
const char *const k_vig_channel[5] = {"ALL", "RED", "GREEN", "BLUE", "AVG"};

// The vignette block of a path, as the sensor-image layer holds it.
int vignette_read(UW path, idsp_vignette *v)
{
    *v = idsp_vignette{};
    // The record was cleared above, so fields the service does not fill read as 0. The address is
    // passed as a command word and the caller's record is written in place.
    return simg(VIG_SIMG_GET_RECORD, path, ptr(v));
}

// Same order as the table addresses gathered in vignette_tables: red, green even, green odd, blue.
// The two lists share one index and must change together.
const char *const k_vig_colour[4] = {"RED", "GE", "GO", "BLUE"};

// "vhdr_ [chan] [enable]" switches a channel's video-HDR vignette; "vhdr_ [1|2]" reads the
// normal or the video-HDR block.
int vignette_vhdr(zelqsh_env *env, int argc, char **argv)
{
    idsp_vignette v;
    if (argc == 5) {
        log_printf("-----vhdr disable vignette-----");
        // The channel goes into the upper half of the path: channel 1 gives 0x10000 | 0x0b00 =
        // 0x10b00, the same block that "vhdr_ 2" reads.
        const UW path = UW(atoi(argv[3])) << 16 | 0x0b00u;
        if (vignette_read(path, &v) < 0) return -1;
        // The block was read first so that only its enable byte changes; the update then carries
        // the gain tables and the other fields back as they were. The apply follows only if the
        // update succeeded.
        v.enable = UB(atoi(argv[4]));
        if (simg(VIG_CMD_UPDATE, path, ptr(&v)) < 0) return -1;
        return simg(VIG_CMD_APPLY, path) < 0 ? -1 : 0;
    }
    if (argc == 4 && (!strcmp(argv[3], "1") || !strcmp(argv[3], "2"))) {
        const bool vhdr = argv[3][0] == '2';
        log_printf(vhdr ? "---Change vhdr mode----" : "---Change normal mode----");
        // The block's contents are not printed; the read serves only to report through the result
        // whether it could be done.
        return vignette_read(vhdr ? 0x10b00u : IA2_PATH_CH1, &v) < 0 ? -1 : 0;
    }
    test_ia2_usage(env, "test_ia2_vignette", argv);
    return -1;
}

// "[v|s] show|row_avg|col_avg|[enable] [1]": the gain tables printed under the vignette lock, or
// the video or still bit of the vignette enable mask.
int vignette_tables(int argc, char **argv)
{
    // The caller guarantees four or five words, so argv[2] and argv[3] can be used directly here.
    char mode = argv[2][0];
    // A mode is one letter with nothing after it. Any other word is reported and then handled as
    // 'v', so the command still runs.
    if ((mode != 'v' && mode != 's') || argv[2][1]) {
        log_printf("Error: Unknown mode");
        mode = 'v';
    }
    // A fifth word "1" selects the second sensor channel's path whatever the mode. Otherwise 'v'
    // reads path 0 and 's' reads path 1.
    const UW path = !strcmp(word(argc, argv, 4), "1") ? IA2_PATH_CH1 : mode == 'v' ? 0u : 1u;
    idsp_vignette v;
    // This read also comes before the enable form, which uses nothing from the record, so a path
    // that cannot be read stops that form too.
    if (vignette_read(path, &v) < 0) return -1;
    const char *what = argv[3];
    const bool show = !strcmp(what, "show"), rows = !strcmp(what, "row_avg"), cols = !strcmp(what, "col_avg");
    if (show || rows || cols) {
        const UW t[4] = {v.tile_gain_addr, v.tile_gain_addr_green_even, v.tile_gain_addr_green_odd,
                         v.tile_gain_addr_blue};
        // 0xfe takes the lock and 0xff below releases it. Nothing between them may return: a null
        // table is skipped with continue so that the release is always reached.
        algo(IA2_VIG_CMD, 0xfe);
        for (int c = 0; c < 4; c++) {
            const UH *g = reinterpret_cast<const UH *>(uintptr_t(t[c]));
            if (show) log_printf("----- %s -----", k_vig_colour[c]);
            else log_printf(rows ? "----- %s Row average -----" : "----- %s Column average -----", k_vig_colour[c]);
            // A colour without a table gets its heading and no values.
            if (!g) continue;
            for (int i = 0; i < VIG_OUT_N; i++) {
                // Eight characters are reserved for each value. A 16-bit gain prints as at most
                // five digits and a blank, six in all, so snprintf never truncates and n stays
                // inside the buffer.
                char line[VIG_OUT_N * 8 + 1];
                size_t n = 0;
                if (show) {
                    for (int k = 0; k < VIG_OUT_N; k++)
                        n += size_t(snprintf(line + n, sizeof line - n, "%4d ", g[i * VIG_OUT_N + k]));
                    log_printf("%s", line);
                    continue;
                }
                UW sum = 0;
                // The table is square and stored row by row. For rows, i is fixed as the row and k
                // runs along it; for columns, k steps down the rows at column i. The average
                // printed below is rounded down.
                for (int k = 0; k < VIG_OUT_N; k++) sum += rows ? g[i * VIG_OUT_N + k] : g[k * VIG_OUT_N + i];
                log_printf("%4d ", int(sum / VIG_OUT_N));
            }
        }
        algo(IA2_VIG_CMD, 0xff);
        return 0;
    }
    UB mask = 0;
    // Sub-command 2 reads the enable mask and 1 writes it. The mask is read first so that
    // switching video leaves the still bit alone, and the other way round.
    if (algo(IA2_VIG_CMD, 2, ptr(&mask)) < 0) return -1;
    const UB bit = mode == 'v' ? VIG_STATUS_VIDEO : VIG_STATUS_STILL;
    // A word that does not start with a non-zero number gives 0 in atoi and clears the bit, so
    // "on" switches off just as "0" does.
    mask = atoi(what) ? UB(mask | bit) : UB(mask & ~bit);
    return algo(IA2_VIG_CMD, 1, mask);
}

// "chan_sel" and "vhdr_" must be recognised before the general form, which takes any four or five
// words: "vhdr_" also starts with 'v' and would be reported as an unknown mode.
int test_ia2_vignette(zelqsh_env *env, int argc, char **argv)
{
    if (argc == 4 && !strcmp(argv[2], "chan_sel")) {
        if (!strcmp(argv[3], "show")) {
            const UB ch = img_vignette_get_color_channel();
            // The module's answer is checked against the name table, so a channel number of 5 or
            // more prints "?" instead of reading past it.
            log_printf("Current vignette color channel is %s", ch < 5 ? k_vig_channel[ch] : "?");
            return 0;
        }
        const int ch = atoi(argv[3]);
        // Tested on the full int before the cast to a byte, where 256 would turn into channel 0.
        // It also keeps the name lookup below in range.
        if (ch < 0 || ch > 4) {
            log_printf("Incorrect input value!");
            return -1;
        }
        if (img_vignette_cfg_color_channel(UB(ch)) < 0) return -1;
        // The channel must be configured before the map is updated, and the map updated before it
        // is applied to path 0. The still side is only marked pending here.
        img_vignette_update_vignette_map(0);
        simg(IA2_SI_VIG_APPLY, 0);
        img_vignette_set_still_pending(1);
        log_printf("Select color channel: %s", k_vig_channel[ch]);
        return 0;
    }
    if (!strcmp(word(argc, argv, 2), "vhdr_")) return vignette_vhdr(env, argc, argv);
    if (argc == 4 || argc == 5) {
        const int rc = vignette_tables(argc, argv);
        // Only -1 prints the usage; any other negative result from a service is passed on without
        // it.
        if (rc == -1) test_ia2_usage(env, "test_ia2_vignette", argv);
        return rc;
    }
    test_ia2_usage(env, "test_ia2_vignette", argv);
    return -1;
}

int test_ia2_exp(zelqsh_env *env, int argc, char **argv)
{
    const char *sub = word(argc, argv, 2);
    // More than six words means that mode, agc, shutter and iris were all typed.
    if (!strcmp(sub, "set") && argc > 6) {
        const int mode = atoi(word(argc, argv, 3));
        if (mode != 0 && mode != 1) {
            test_ia2_usage(env, "test_ia2_exp", argv);
            return -1;
        }
        exp_request r{};
        // Starts from the mode's current request so that a value given as -1 stays as it is: "set
        // 0 -1 1012 -1 -1" changes the shutter alone.
        img_exp_get_request(UW(mode), &r);
        const W agc = atoi(word(argc, argv, 4)), sh = atoi(word(argc, argv, 5));
        const W iris = atoi(word(argc, argv, 6)), dg = atoi(word(argc, argv, 7));
        if (agc != -1) r.agc = agc;
        if (sh != -1) r.shutter = sh;
        if (iris != -1) r.iris = iris;
        if (dg != -1) r.dgain = dg;
        return img_exp_send_cmd(EXP_CMD_DIRECT, &r) < 0 ? -1 : 0;
    }
    if (!strcmp(sub, "info")) {
        // The position of each name is the mode number accepted by "set", 0 or 1.
        static const char *const names[2] = {"Video", "Video initial setting"};
        for (UW m = 0; m < 2; m++) {
            exp_request r{};
            img_exp_get_request(m, &r);
            log_printf("%s", names[m]);
            log_printf("\tAGC=%d, Shutter=%d, IRIS=%d, dgain=%d", int(r.agc), int(r.shutter), int(r.iris),
                       int(r.dgain));
        }
        return 0;
    }
    if (!strcmp(sub, "lock") && argc >= 4) {
        img_exp_set_user_lock(atoi(argv[3]) != 0);
        return 0;
    }
    if (!strcmp(sub, "debug") && argc >= 4) {
        img_exp_set_debug(atoi(argv[3]) != 0);
        return 0;
    }
    if (!strcmp(sub, "ss_style") && argc >= 4) {
        img_exp_set_ss_style(atoi(argv[3]));
        return 0;
    }
    test_ia2_usage(env, "test_ia2_exp", argv);
    return -1;
}

int test_ia2_ssh(zelqsh_env *env, int argc, char **argv)
{
    if (argc != 3) {
        test_ia2_usage(env, "test_ia2_ssh", argv);
        return -1;
    }
    log_printf("test_ia2_ssh start");
    // All four 3A switches go off first, so that automatic exposure does not replace the fixed
    // request sent below. They are not turned back on when the command ends.
    aaa_all(0);
    aaa_frate fr{};
    simg(IA2_SI_FRATE, ptr(&fr));
    const UW fps = img_aaa_frate_to_fps(&fr);
    const UW upsmp = UW(atoi(argv[2]));
    // An upsampling rate of 0 gives target 0 and avoids the division. At 30 fps, "-ssh 2" gives
    // 15.
    const UW target = upsmp ? fps / upsmp : 0;
    log_printf_color(1, "sensor fps %d, target %d", int(fps), int(target));
    exp_request r{};
    // Only exactly 15 and 60 have their own shutter value. Every other target, 30 and 0 included,
    // uses 1012; since the division drops the remainder, 29 fps with "-ssh 2" gives 14 and also
    // lands there.
    r.shutter = target == 15 ? 884 : target == 60 ? 1140 : 1012;
    r.agc = W(fr.tick);
    r.iris = 0;
    r.dgain = 4096;
    img_exp_send_cmd(EXP_CMD_REQUEST, &r);
    return 0;
}

// A value in decimal, or after "0x" (and any blanks or tabs) in hexadecimal.
UW readout_value(const char *s)
{
    // Without the prefix the word is read as decimal, so "10" is 10 and "0x10" is 16.
    if (s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        s += 2;
        while (*s == ' ' || *s == '\t') s++;
        UW v = 0;
        // Ends at the first character that is not a hexadecimal digit, the terminator included, so
        // "0x" alone gives 0. "0x1F" goes 1, then 1 << 4 | 15 = 31. Beyond eight significant
        // digits the oldest ones are shifted out.
        for (;; s++) {
            int d;
            if (*s >= '0' && *s <= '9') d = *s - '0';
            else if (*s >= 'a' && *s <= 'f') d = *s - 'a' + 10;
            else if (*s >= 'A' && *s <= 'F') d = *s - 'A' + 10;
            else break;
            v = v << 4 | UW(d);
        }
        return v;
    }
    return UW(atoi(s));
}

int test_ia2_readout(zelqsh_env *, int argc, char **argv)
{
    // Exactly one value sets the mode; any other number of words prints the current one.
    if (argc == 3) {
        const UW v = readout_value(argv[2]);
        log_printf_color(2, "set sensor_readout_mode to 0x%05X", unsigned(v));
        aaa_frate fr{};
        simg(IA2_SI_FRATE, ptr(&fr));
        UW rec[4] = {0, 0, 0, v};
        // Word 2 carries the low bytes of the present frame rate, time scale in bits 0 to 7 and
        // tick in bits 8 to 15: a scale of 0x1234 with a tick of 0x56 gives 0x5634. The rate must
        // therefore be queried before the record is sent.
        rec[2] = (fr.time_scale & 0xff) | UW(fr.tick & 0xff) << 8;
        simg(IA2_SI_READOUT_SET, ptr(rec));
        return 0;
    }
    UW mode = 0;
    simg(IA2_SI_READOUT_GET, ptr(&mode));
    log_printf("Readout mode = 0x%x", unsigned(mode));
    return 0;
}

// Only "tone_curve alpha" and "tone_curve level" send a command, and they return its result. Other
// words are accepted silently with 0.
int test_ia2_hdr(zelqsh_env *, int argc, char **argv)
{
    if (!strcmp(word(argc, argv, 2), "tone_curve")) {
        const UW v = UW(atoi(word(argc, argv, 4)));
        if (!strcmp(word(argc, argv, 3), "alpha")) return algo(IA2_HDR_ALPHA, v);
        if (!strcmp(word(argc, argv, 3), "level")) return algo(IA2_HDR_LEVEL, v);
    }
    return 0;
}

int test_ia2_3d(zelqsh_env *, int argc, char **argv)
{
    // The two words are the red offsets of the left and right sensors; both blue offsets are sent
    // as 0.
    multiview mv{0, {W(atoi(word(argc, argv, 2))), 0, W(atoi(word(argc, argv, 3))), 0}};
    return sensor_cfg_set(0, IA2_SENSOR_MULTIVIEW, &mv) < 0 ? -1 : 0;
}

int test_ia2_sof(zelqsh_env *env, int argc, char **argv)
{
    const char *sub = word(argc, argv, 2);
    // Parsed before the sub-command is known, as three of them share it. A missing word gives 0,
    // which differs from the -1 that disables a distance.
    const int v = atoi(word(argc, argv, 3));
    if (!strcmp(sub, "debug")) return img_sof_set_debug_count(UW(v));
    if (!strcmp(sub, "distance")) return img_sof_set_distance(v);
    if (!strcmp(sub, "distance_s3d") || !strcmp(sub, "distance_3d")) return img_sof_set_distance2(v);
    // Accepted without any effect, and without the usage text that an unknown word prints.
    if (!strcmp(sub, "op_mode")) return 0;
    test_ia2_usage(env, "test_ia2_sof", argv);
    return 0;
}

// The priority at which the calling task sends the frame-rate change. In ITRON a smaller number is
// more urgent.
constexpr PRI FRC_PRI = 41;

int test_ia2_frc(zelqsh_env *env, int argc, char **argv)
{
    if (argc == 4 && !strcmp(argv[2], "dly")) {
        const int ms = atoi(argv[3]);
        // Refused before the cast to an unsigned word, where -1 would become a delay of 4294967295
        // ms.
        if (ms < 0) {
            test_ia2_usage(env, "test_ia2_frc", argv);
            return -1;
        }
        img_adj_set_frc_delay(UW(ms));
        log_printf("set dly to %d", ms);
        return 0;
    }
    if (argc == 3) {
        const int rate = atoi(argv[2]);
        // Every rate except -1 is preceded by a 33 ms sleep, taken while the task still has its
        // own priority.
        if (rate != -1) dly_tsk(33);
        PRI old = 0;
        // The old priority is put back only if it could be read, because old would otherwise still
        // hold the initial 0 and not the task's priority.
        const bool have = get_pri(TSK_SELF, &old) == E_OK;
        chg_pri(TSK_SELF, FRC_PRI);
        const int rc = algo(IA2_FRATE_CHANGE, UW(rate));
        if (have) chg_pri(TSK_SELF, old);
        // The priority is already restored here, so the usage text prints at the task's own level.
        if (rc == -1) test_ia2_usage(env, "test_ia2_frc", argv);
        return rc;
    }
    test_ia2_usage(env, "test_ia2_frc", argv);
    return -1;
}

// Accepts the option and reports success without doing anything.
int test_ia2_rsc(zelqsh_env *, int, char **) { return 0; }

// The AE, AWB and adjustment modules' own sub-commands; a -1 prints the option's usage.
int test_ia2_ae(zelqsh_env *env, int argc, char **argv)
{
    const int rc = ae_shell(argc, argv);
    if (rc == -1) test_ia2_usage(env, "test_ia2_ae", argv);
    return rc;
}

int test_ia2_awb(zelqsh_env *env, int argc, char **argv)
{
    // This module gets only the words after the option, so its argv[0] is the sub-command, while
    // ae_shell and adj_shell get the whole line. With no such word the module is not called and
    // the usage is printed.
    const int rc = argc > 2 ? awb_shell(argc - 2, argv + 2) : -1;
    if (rc == -1) test_ia2_usage(env, "test_ia2_awb", argv);
    return rc;
}

int test_ia2_adj(zelqsh_env *env, int argc, char **argv)
{
    // Answered here, so adj_shell does not see this word.
    if (!strcmp(word(argc, argv, 2), "version")) {
        adj_print_version();
        return 0;
    }
    const int rc = adj_shell(argc, argv);
    if (rc == -1) test_ia2_usage(env, "test_ia2_adj", argv);
    return rc;
}

// These two pass the module's result straight on and print no usage of their own on -1.
int test_ia2_sc(zelqsh_env *, int argc, char **argv) { return scene_shell(argc, argv); }
int test_ia2_de(zelqsh_env *, int argc, char **argv) { return de_shell(argc, argv); }

struct ia2_option {
    const char *name;
    // Called with the words exactly as test_ia2 received them: argv[1] is the option itself and
    // the arguments begin at argv[2].
    int (*handler)(zelqsh_env *env, int argc, char **argv);
};

// Names are compared whole, so "-3a" does not catch "-3a_test" and the order is free. The walk
// stops at the null handler: that entry must stay last, and a new option goes above it with a
// handler that is not null.
const ia2_option k_options[] = {
    {"-3a", test_ia2_aaa},
    {"-3a_test", test_ia2_aaa_test},
    {"-fpn", test_ia2_fpn},
    {"-vnc", test_ia2_vignette},
    {"-exp", test_ia2_exp},
    {"-dzoom", test_ia2_dzoom},
    {"-dzoom_2ch", test_ia2_dzoom_2ch},
    {"-warp", test_ia2_warp},
    {"-rsc", test_ia2_rsc},
    {"-frc", test_ia2_frc},
    {"-eis", test_ia2_eis},
    {"-sof", test_ia2_sof},
    {"-sc", test_ia2_sc},
    {"-de", test_ia2_de},
    {"-ae", test_ia2_ae},
    {"-awb", test_ia2_awb},
    {"-adj", test_ia2_adj},
    {"-af", test_ia2_af},
    {"-lens", test_ia2_lens},
    {"-readout", test_ia2_readout},
    {"-ssh", test_ia2_ssh},
    {"-3d", test_ia2_3d},
    {"-hdr", test_ia2_hdr},
    {"-ca", test_ia2_ca},
    {"-rotate", test_ia2_rotate},
    {"", nullptr},
};

// Keys may repeat: all texts under one key are printed in table order, which lets a long usage be
// split over several entries.
struct usage_text {
    const char *key;
    const char *text;
};

// The texts are not used as format strings. Only "%s" is replaced, by print_text, so another
// percent sign would appear as written.
const usage_text k_usage[] = {
    {"_test_ia2_usage",
     "Usage: t ia2 [OPTION] VALUE....\nSupported options:\n\t-3a: AAA function\n\t-3a_test: AAA function for "
     "regression test\n\t-fpn: FPN function\n\t-vnc: Vignette function\n\t-exp: exposure module\n\t-dzoom: digital "
     "zoom control\n\t-dzoom_2ch: digital zoom control for 2-vin\n\t-warp: warp control\n\t-rsc: rsc control\n\t-eis: "
     "DIS/EIS control\n\t-sof: SOF function\n\t-ae: AE function\n\t-awb: AWB function\n\t-adj: ADJ function\n\t-af: "
     "AF control\n\t-lens: lens control\n\t-ssh: slow shutter test\n\t-readout: Sensor phase correction\n\t-ca: ca "
     "control\n\t-rotate: simulate EIS rotation\n"},
    {"test_ia2_fpn",
     "t ia2 -fpn debug [0/1] : Set IA2 & CMD-ext FPN debug msg\nt ia2 -fpn error_handle [0/1] : Set CMD-ext FPN "
     "error handle\n"},
    {"test_ia2_vignette",
     "Usage: t ia2 -vnc [mode] [enable] : test vignette function\n\t[mode]: v: video, s: still\n"
     "Usage: t ia2 -vnc chan_sel [channel] : select the vignette color channel\n\t[channel]: 0: ALL, 1: RED, 2: "
     "GREEN (average of ge/go), 3: BLUE, 4: AVG (average of all channel), show: current channel\n"
     "Usage: t ia2 -vnc [mode] [enable] [gain_shift] [pattern]\n"},
    {"test_ia2_aaa",
     "Usage: t %s -3a [on|off]: turn on/off 3A\n       t %s -3a info: display 3A status\n       t %s -3a "
     "[ae][awb][af][adj]: each 0 or 1\n       t %s -3a exif [on|off]: still 3A information saved into EXIF\n"},
    {"test_ia2_aaa_test",
     "Usage: t ia2 -3a_test  [ae|awb] [test pattern id]:\t3A statistic regression\n                 [test pattern "
     "id] 1: black 2:color bar(ar0330) sequence pattern(imx122)\n"},
    {"test_ia2_exp",
     "t ia2 -exp set [mode][agc][shutter][iris][dgain] : Set specified parameter\n\tmode = [0|1], 0:VIDEO, "
     "1:Video_init\nt ia2 -exp debug [en] : Enable/Disable exposure module debug message\n\ten = [0|1], 0:disable, "
     "1:enable\nt ia2 -exp lock [en] : Enable/Disable exposure module lock\n\ten = [0|1], 0:disable, 1:enable\nt ia2 "
     "-exp info : Print exposure parameters\nt ia2 -exp ss_style [1|2] : 1080i60 SS cmd timing 1:TOP/2:BOTTOM "
     "field\n"},
    {"test_ia2_ae", "Usage: t %s -ae  [on|off]:\tturn on/off AE\n"},
    {"test_ia2_awb", "Usage: t %s -awb  [on|off]:\tturn on/off AWB\n"},
    {"test_ia2_adj", "Usage: t %s -adj  [on|off]:\tturn on/off ADJ\n"},
    {"test_ia2_frc",
     "Usage: t ia2 -frc [frate]:                   frame rate change \n                          frate:             "
     "       target frame rate \nUsage: t ia2 -frc dly [dly]:                set dly time in ms \n                   "
     "       dly:                      delay time in ms \n"},
    {"test_ia2_sof",
     "t ia2 -sof debug [msg_cnt] : Set # of SOF debug message to print\nt ia2 -sof distance [value] : SOF distance "
     "to Vin IRQ, -1 disable\nt ia2 -sof distance_3d [value] : S3D SOF distance to Vin IRQ, -1 disable\nt ia2 -sof "
     "op_mode [0|1] : Set sof operation mode; 0: Normal(2D) 1: S3D\n"},
    {"test_ia2_af",
     "Usage: t %s -af [cmd] .....\n\tSupported cmd:\n\ton|off\n\tcapinfo\n\tcap\n\tcst\n\tsst\n\ttune\n\tifc\n\tscore\n"
     "\ttile1\n\ttile2\n"},
    {"test_ia2_lens",
     "Usage: t %s -lens [cmd] ....... \t\n\t\tSupported cmd\t\t \t\t\n\tlinfo\n\tinit\n\tpark\n\tstdby\n\tzi\n\tzo\n"
     "\tzpi\n\tzst\n\tfn\n\tff\n\tfpi\n\tfst\n\tiris\n\tirisq\n\tirist\n\tsh\n\tshst\n\tshdly\n\tnd\n\tndst\n\tcal\n"
     "\tiot\n"},
    {"test_ia2_ssh", "t ia2 -ssh [upsmp] : Set slow shutter with upsampling rate upsmp.\n"},
    {"test_ia2_readout", "t ia2 -readout [value] : Set DSP phase correction with specified value\n"},
    {"test_ia2_rsc",
     "Usage: t ia2 -rsc [en]: enable test rsc effect \n                    en             : 1: enable. 0: disable "
     "\n\n"},
    {"test_ia2_ois",
     "t ia2 -ois mov [dir] [step] : move OIS module, dir:[0|1], step:[64~2048]\nt ia2 -ois pi : get OIS PI "
     "status\nt ia2 -ois reset : reset OIS module\n"},
    {"test_ia2_dzoom",
     "Usage: t ia2 -dzoom  info:                       get digital zoom information\n"
     "       t ia2 -dzoom  status:                     get digital zoom status\n"
     "       t ia2 -dzoom  adv_status:                 get advanced digital zoom status\n"
     "       t ia2 -dzoom  hrz_status:                 get HRZoom status\n"
     "       t ia2 -dzoom  hrz_en [en]:                enable HRZoom\n"
     "       t ia2 -dzoom  jump [step]:                jump to a step\n"
     "       t ia2 -dzoom  [dir] [speed] [dist]:       move; dir 0 in, 1 out, 2 stop\n"},
    {"test_ia2_dzoom",
     "                     speed: 1 fastest .. 5 slowest\n"
     "                     dist: steps to move\n"
     "       t ia2 -dzoom  [dir] [speed] [dist] [sft_x] [sft_y]: move with shift\n"
     "       t ia2 -dzoom  s3d_dist [dist]:            S3D distance\n"
     "       t ia2 -dzoom  s3d_dft [left] [right]:     S3D drift\n"},
    {"test_ia2_dzoom_2ch",
     "Usage: t ia2 -dzoom_2ch [chan_id][dz_factor][sft_x][sft_y]\n\tchan_id: 0: left channel, 1: right channel\n"
     "\tdz_factor: 1x = 65536\n\tsft_x, sft_y: one pixel = 65536\n"},
    {"test_ia2_warp", "Usage: t ia2 -warp [en]: enable test warp effect \n"},
    {"test_ia2_warp",
     "Usage: t ia2 -warp resmp [filename] [grid_w] [grid_h] [hor_exp] [ver_exp] : transfer warp table size to "
     "32*48. \n"},
    {"test_ia2_warp", "EX: t ia2 -warp resmp e:/ex1 36 28 3 3 \n"},
    {"test_ia2_warp",
     "Usage: t ia2 -warp gen [type] [filename] [raw_width] [raw_height] [zoom_step] [ISO] [hor_value] [ver_value]: "
     "generate warp test pattern to SD card. \n"},
    {"test_ia2_warp",
     "EX: t ia2 -warp gen 0 e:\\\\test 4416 3288 0 0\nEX: t ia2 -warp gen 0 e:\\\\test 4416 3288 0 1\n"
     "EX: t ia2 -warp gen 2 e:\\\\test 4416 3288 0 0 16 16\nEX: t ia2 -warp gen 6 e:\\\\test 4416 3288 0 0 16 16\n"},
    {"test_ia2_ca", "Usage: t ia2 -ca [en]\t: enable test ca effect \n"},
    {"test_ia2_eis_NOT_NO_IS", "t ia2 -eis status: DIS/EIS get status\n"},
    {"test_ia2_eis", "====================== DIS TEST FUNCTION ======================\n"},
    {"test_ia2_eis_ELSE", "Usage: t ia2 -eis status:\t\tDIS/EIS get status\n\n"},
    {"test_ia2_rotate",
     "t ia2 -rotate 1 [#rotation frames][dmy_range_left][dmy_range_right][dmy_range_top][dmy_range_bot]\nt ia2 "
     "-rotate 2 [theta][dmy_range_left][dmy_range_right][dmy_range_top][dmy_range_bot]\n\t[dmy_range]: the space "
     "between dummy and act window\n"},
};

// Prints a usage text with argv[0] in place of every "%s".
void print_text(zelqsh_env *env, const char *text, const char *name)
{
    // Prints the piece up to the next "%s", then the name, then goes on after it. With name "ia2",
    // "Usage: t %s -ae" comes out as "Usage: t ", "ia2" and " -ae".
    for (const char *p = text; *p;) {
        const char *s = strstr(p, "%s");
        const size_t n = s ? size_t(s - p) : strlen(p);
        // The length bounds the piece because it is not terminated at the "%s" that follows it.
        zelqsh_printf(env, "%.*s", int(n), p);
        if (!s) break;
        zelqsh_printf(env, "%s", name);
        p = s + 2;
    }
}

}  // namespace

// Shared with the option handlers in other files, which pass their own key. A key that is not in
// the table prints nothing.
void test_ia2_usage(zelqsh_env *env, const char *key, char **argv)
{
    // Falls back to the command's usual name when no words, or a null first word, are passed.
    const char *name = argv && argv[0] ? argv[0] : "ia2";
    // Does not stop at the first match: "test_ia2_dzoom" has two entries and "test_ia2_warp" five,
    // and each must be printed.
    for (const usage_text &u : k_usage)
        if (!strcmp(u.key, key)) print_text(env, u.text, name);
}

// The handler's result is the command's, so that a script sees an option fail.
int test_ia2(zelqsh_env *env, int argc, char **argv)
{
    if (argc < 2) {
        test_ia2_usage(env, "_test_ia2_usage", argv);
        return -1;
    }
    // The first matching entry ends the search, and its handler checks the remaining words itself.
    // An unknown option falls through to the general usage and -1.
    for (const ia2_option *o = k_options; o->handler; o++)
        if (!strcmp(argv[1], o->name)) return o->handler(env, argc, argv);
    test_ia2_usage(env, "_test_ia2_usage", argv);
    return -1;
}
