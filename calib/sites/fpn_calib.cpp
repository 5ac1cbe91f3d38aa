// The FPN site's calibrate operation: the "FPN" sub-commands of the calibration command line.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "aaa/lens.h"
#include "aaa/ov4689.h"
#include "calib/calib_mshutter.h"
#include "calib/calib_sites.h"
#include "core/byteorder.h"
#include "core/print.h"
#include "fpn_internal.h"
#include "imgvig/fpn.h"

namespace {

// A decimal argument; false when it is missing or not a number.
bool number(int argc, char **argv, int i, long *v)
{
    // An empty argument is refused here because strtol converts nothing from it and leaves end on
    // the terminator, so the last test would accept it as 0.
    if (i >= argc || !argv[i][0]) return false;
    char *end;
    *v = strtol(argv[i], &end, 10);
    // strtol stops at the first character it can't use, so "12x" is refused while "-5" passes.
    // Callers check the range themselves.
    return *end == '\0';
}

// Returns -1 so that a caller can fill the reply and leave in one statement.
int usage(char *reply, const char *what)
{
    snprintf(reply, CAL_REPLY_LEN, "[NG]FPN %s", what);
    return -1;
}

// The mechanical shutter of the lens: moved to a position and, when asked, waited for in 1 ms
// polls until it reports the state (a shutter that never gets there fails after a second rather
// than holding the calibration for ever).
constexpr int SHUTTER_POLLS = 1000;
bool has_shutter()
{
    UB info[LENS_INFO_BYTES] = {};
    // The capability word is looked at only after lens_get_info succeeds, so a lens that can't be
    // queried counts as having no shutter.
    return lens_get_info(info) == 0 && (info[LENS_INFO_CAPS] & LENS_CAP_MSHUTTER) != 0;
}
// Fills reply only on failure; on success the caller writes its own message. A negative wait_state
// returns as soon as the move is accepted.
bool shutter_to(UW position, int wait_state, char *reply)
{
    if (lens_mshutter_move(position) < 0) {
        snprintf(reply, CAL_REPLY_LEN, "ERROR !!! m_shutter move to %u failed", unsigned(position));
        return false;
    }
    if (wait_state < 0) return true;
    for (int i = 0; i < SHUTTER_POLLS; i++) {
        lens_msh_status st{};
        // A failed status read counts as "not there yet" and uses up one poll, so a passing read
        // error does not abort the move.
        if (lens_get_mshutter_status(&st) == 0 && st.state == UH(wait_state)) return true;
        dly_tsk(1);
    }
    snprintf(reply, CAL_REPLY_LEN, "ERROR !!! m_shutter did not reach state %d", wait_state);
    return false;
}

// Opening is a single move that is not waited for; closing runs a sequence and then holds for the
// delay. Only closing reads argv[2].
int m_shutter(bool close, int argc, char **argv, char *reply)
{
    long delay = 0;
    // The delay is parsed before the lens is touched, so a malformed command moves nothing.
    if (close && !number(argc, argv, 2, &delay)) return usage(reply, "m_shutter_close needs a delay");
    if (!has_shutter()) {
        log_printf("ERROR !!! Badpixel detection error not support m_shutter");
        snprintf(reply, CAL_REPLY_LEN, "ERROR !!! Badpixel detection error not support m_shutter");
        return -1;
    }
    if (!close) {
        if (!shutter_to(0, -1, reply)) return -1;
        snprintf(reply, CAL_REPLY_LEN, "m_shutter open");
        return 0;
    }
    // The order matters: positions 2 and 1 must each report state 3 before the next move, and the
    // final move to 3 is not waited for. The first step that fails ends the chain, and its message
    // stays in reply.
    if (!shutter_to(2, 3, reply) || !shutter_to(1, 3, reply) || !shutter_to(3, -1, reply)) return -1;
    // Zero and negative delays skip the wait, which also keeps a negative value from being
    // converted to TMO.
    if (delay > 0) dly_tsk(TMO(delay));
    snprintf(reply, CAL_REPLY_LEN, "m_shutter close, delay=%ld", delay);
    return 0;
}

constexpr UW FPN_SITE_VERSION = 0x20110216u;   // the FPN site's version, stamped on success

// A failed calibration: the error code in the reply, the reply framed in the log, the status off.
int calibration_failed(int r, char *reply, UB *status)
{
    // The code is appended to the message already in reply, so each caller must write its text
    // first: "ERROR !!! Argument number error" becomes "ERROR !!! Argument number error. ERR =
    // -2".
    const size_t n = strlen(reply);
    snprintf(reply + n, CAL_REPLY_LEN - n, ". ERR = %d", r);
    static const char stars[] = "************************************************************";
    log_printf("%s", stars);
    log_printf("%s", reply);
    log_printf("%s", stars);
    // Only the status word is cleared; the version and operation words keep what an earlier run
    // stored.
    wr_le32(status + CAL_ST_STATUS, 0);
    return r;
}

// "badpixel", "badpixel_flip", "badpixel_from_raw": page buffer mode type frames threshold agc_db
// shutter_index block_w block_h new_map dump max_bad name [3D mode].
int badpixel(const char *sub, int argc, char **argv, char *reply, UB *status)
{
    // Sixteen is the command, the sub-command, 13 numbers in argv[2] to argv[14] and the name in
    // argv[15].
    if (argc < 16) {
        snprintf(reply, CAL_REPLY_LEN, "ERROR !!! Argument number error");
        return calibration_failed(-2, reply, status);
    }
    fpn_badpixel_req q{};
    // The pointers stand in command-line order, so moving one silently assigns an argument to
    // another field.
    W *words[13] = {&q.page, &q.buffer, &q.mode, &q.type, &q.frames, &q.threshold, &q.agc_db, &q.shutter_index,
                    &q.block_w, &q.block_h, &q.new_map, &q.dump, &q.max_bad};
    for (int i = 0; i < 13; i++) {
        long v = 0;
        if (!number(argc, argv, 2 + i, &v)) {
            snprintf(reply, CAL_REPLY_LEN, "ERROR !!! Argument number error");
            return calibration_failed(-2, reply, status);
        }
        *words[i] = W(v);
    }
    // Names longer than 31 characters are cut to fit, and the result is terminated.
    snprintf(q.name, sizeof q.name, "%s", argv[15]);
    q.from_raw = strcmp(sub, "badpixel_from_raw") == 0 ? 1 : 0;
    // For type 1 the kernel's lower limit is mean - mean x T / 200. With mean 800, T = 50 gives
    // 600, but T = 200 gives 0, and no pixel lies below that, so the run would find nothing.
    if (q.type == 1 && q.threshold >= 200) {
        snprintf(reply, CAL_REPLY_LEN, "ERROR !!! Dark Badpixel Calibration Threshold Need to <200");
        return calibration_failed(-2, reply, status);
    }
    if (strcmp(sub, "badpixel_flip") == 0) {
        log_printf("app_set_encode_flip_mirror............");
        ov4689_set_orientation(1);
    }
    // One argument after the name selects the 3D mode, which ends as a failed calibration before
    // detection starts.
    if (argc > 16) {
        // The 3D calibration switches between the two sensors of a stereo pair; this camera has one.
        log_printf("FPN 3D calibration mode not built");
        snprintf(reply, CAL_REPLY_LEN, "[NG]FPN 3D calibration mode not built");
        return calibration_failed(-1, reply, status);
    }
    // The 1 selects the buffer's first map. A negative result comes with its own message in reply,
    // which calibration_failed extends.
    const int n = fpn_badpixel_detect(&q, 1, reply);
    if (n < 0) return calibration_failed(n, reply, status);
    // A count equal to max_bad still passes.
    if (n > q.max_bad) {
        snprintf(reply, CAL_REPLY_LEN, "ERROR !!! num_badpixel=%d exceeds threshold=%d", n, int(q.max_bad));
        return calibration_failed(-16, reply, status);
    }
    snprintf(reply, CAL_REPLY_LEN, "%s%d badpixel, num_badpixel=%d", "FPN Mode", int(q.mode), n);
    wr_le32(status + CAL_ST_VERSION, FPN_SITE_VERSION);
    wr_le32(status + CAL_ST_STATUS, CAL_STATUS_OK);
    // Each type has its own result word: type 0 uses the one at CAL_ST_OPERATION, type 1 the one 4
    // bytes further on. A bright and a dark run are thus recorded separately.
    wr_le32(status + CAL_ST_OPERATION + 4u * UW(q.type), CAL_STATUS_OK);
    return 0;
}

// "badcolumn": page mode frames clip threshold agc_db shutter_index reset max_count.
int badcolumn(int argc, char **argv, char *reply)
{
    fpn_badcolumn_req q{};
    W *words[8] = {&q.page, &q.mode, &q.frames, &q.clip, &q.threshold, &q.agc_db, &q.shutter_index, &q.reset};
    long v = 0, max = 0;
    // The eight request words come from argv[2] to argv[9]. The limit in argv[10] is read
    // separately because it is not part of the request and is compared only after detection.
    for (int i = 0; i < 8; i++) {
        if (!number(argc, argv, 2 + i, &v)) return usage(reply, "badcolumn needs page mode frames clip threshold agc_db shutter_index reset max");
        *words[i] = W(v);
    }
    if (!number(argc, argv, 10, &max)) return usage(reply, "badcolumn needs page mode frames clip threshold agc_db shutter_index reset max");
    const int n = fpn_badcolumn_detect(&q);
    if (n < 0) {
        snprintf(reply, CAL_REPLY_LEN, "ERROR !!! Badcolumn detection error");
        return -1;
    }
    if (n > max) {
        snprintf(reply, CAL_REPLY_LEN, "ERROR !!! num_badcolumn=%d exceeds threshold=%ld", n, max);
        return -1;
    }
    snprintf(reply, CAL_REPLY_LEN, "%s%d badcolumn, num_badcolumn=%d", "FPN Mode", int(q.mode), n);
    return 0;
}

}  // namespace

extern "C" int fpn_calib_cmd(int argc, char **argv, char *reply, UB *status, cal_site *site)
{
    // Without a sub-command the empty string matches no branch and ends in the "unknown
    // sub-command" reply.
    const char *sub = argc > 1 ? argv[1] : "";
    long page, size, offset;
    if (strcmp(sub, "page_create") == 0) {
        if (!number(argc, argv, 2, &page) || !number(argc, argv, 3, &size) || !number(argc, argv, 4, &offset) || argc < 6)
            return usage(reply, "page_create needs page size offset type");
        // Pages out of range become -1 before the value is narrowed to int, so a huge number can't
        // wrap round to a valid page. fpn_page_create then refuses -1 with its range message.
        return fpn_page_create(site->dram_shadow, page < 0 || page > FPN_PAGE_MAX ? -1 : int(page), size, offset, argv[5], reply);
    }
    if (strcmp(sub, "page_reset") == 0) {
        if (!number(argc, argv, 2, &page)) return usage(reply, "page_reset needs a page");
        return fpn_page_reset(site->dram_shadow, page < 0 || page > FPN_PAGE_MAX ? -1 : int(page), reply);
    }
    if (strcmp(sub, "status_reset") == 0) {
        memset(status, 0, CAL_STATUS_SIZE);
        snprintf(reply, CAL_REPLY_LEN, "Reset FPN calibration site status");
        return 0;
    }
    if (strcmp(sub, "status") == 0) {
        int n = snprintf(reply, CAL_REPLY_LEN, "FPN correction result:");
        // snprintf returns the length it wanted to write, so n can pass CAL_REPLY_LEN. The loop
        // condition stops then, before the remaining size is computed from it.
        for (int m = 0; m < FPN_MODES && n >= 0 && n < int(CAL_REPLY_LEN); m++)
            n += snprintf(reply + n, CAL_REPLY_LEN - size_t(n), " %s%d:%d  ", "FPN Mode", m, fpn_page_bad_pixels(site->dram_shadow, m));
        return 0;
    }
    if (strcmp(sub, "reload") == 0) {
        fpn_reload();
        snprintf(reply, CAL_REPLY_LEN, "Reload FPN map");
        return 0;
    }
    if (strcmp(sub, "badpixel_cluster_chk") == 0) {
        long buf, phase, reload, threshold;
        if (!number(argc, argv, 2, &page) || !number(argc, argv, 3, &buf) || !number(argc, argv, 4, &phase) ||
            !number(argc, argv, 5, &reload) || !number(argc, argv, 6, &threshold))
            return usage(reply, "badpixel_cluster_chk needs page buffer phase reload threshold");
        // Only the lowest bit of phase counts, so 3 is taken as 1.
        const int n = fpn_cluster_check(int(page), int(buf), int(phase & 1), int(reload));
        if (n < 0) {
            snprintf(reply, CAL_REPLY_LEN, "[NG]FPN badpixel_cluster_chk: page %ld holds no bad pixel map for buffer %ld", page, buf);
            return -1;
        }
        if (n > threshold) {
            snprintf(reply, CAL_REPLY_LEN, "un-correctable %d badpixel exceed threshold %ld", n, threshold);
            return -1;
        }
        snprintf(reply, CAL_REPLY_LEN, "NO un-correctable badpixel cluster found");
        return 0;
    }
    if (strcmp(sub, "m_shutter_close") == 0 || strcmp(sub, "m_shutter_open") == 0)
        return m_shutter(strcmp(sub, "m_shutter_close") == 0, argc, argv, reply);
    if (strcmp(sub, "badpixel") == 0 || strcmp(sub, "badpixel_flip") == 0 || strcmp(sub, "badpixel_from_raw") == 0)
        return badpixel(sub, argc, argv, reply, status);
    if (strcmp(sub, "badcolumn") == 0) return badcolumn(argc, argv, reply);
    snprintf(reply, CAL_REPLY_LEN, "[NG]FPN unknown sub-command %s", sub);
    return -1;
}

namespace {
// Holds the caller's pointer, not a copy, so the image must stay in place while the correction can
// ask for maps.
const UB *g_fpn_image;   // the FPN site's image, whose bad-pixel pages the FPN correction unpacks
int fpn_cal_map(UW mode, const UB **packed, UW *packed_size, UW *map_size)
{
    return g_fpn_image ? fpn_page_packed_map(g_fpn_image, mode, packed, packed_size, map_size) : -1;
}
}  // namespace

extern "C" void calib_fpn_register_maps(const UB *image)
{
    // The image is set before the callback is registered, so a request made during registration
    // already finds it.
    g_fpn_image = image;
    img_fpn_set_cal_source(fpn_cal_map);
}
