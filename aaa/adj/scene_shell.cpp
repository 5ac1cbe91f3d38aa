// The console's "-sc" option (see aaa/adj_shell.h): the scene list and the channels' scene
// modes, the scene print switch, the luma histogram and the current video scene.
#include "aaa/adj_shell.h"

#include <stdlib.h>
#include <string.h>

#include <core/print.h>

#include "aaa/aaa3a.h"
#include "aaa/scene.h"

namespace {

// Handles the words after -sc: scene_shell() takes the first one and prints the scene info, flips
// the print switch, sets a scene, or passes on to scene_shell_histo(), which reads the next three.
// Words are fetched through arg(), so a missing or null one reads as an empty string, which atoi()
// turns into 0. The scene and statistics state lives in the scene and 3A code; this code only
// reads and sets it through their calls.
const char *arg(int argc, char **argv, int i) { return i < argc && argv[i] ? argv[i] : ""; }

// One leading minus is accepted and at least one digit is required, so "-" and "" fail, as do "+5"
// and "5a".
bool is_number(const char *s)
{
    if (*s == '-') s++;
    if (!*s) return false;
    for (; *s; s++)
        if (*s < '0' || *s > '9') return false;
    return true;
}

// The entries the scene-mode lines print; the scene code keeps two channels, the others read 0.
constexpr UW SCENE_CHANNELS = 2;

UB video_mode(UW e) { return e < SCENE_CHANNELS ? scene_get_video_mode(e) : 0; }
UB video_index(UW e) { return e < SCENE_CHANNELS ? scene_get_video_index(e) : 0; }

}  // namespace

extern "C" {

void scene_print_list(void)
{
    constexpr UW PER_SET = 8;
    for (UW first = SCENE_OFF; first <= SCENE_CAR_DV; first += PER_SET) {
        log_printf("\n\t Set%02d", int(first / PER_SET + 1));
        // Entries go two to a line. PER_SET is even, so a pair stays within its set and only
        // SCENE_CAR_DV can be left without a partner.
        for (UW n = first; n < first + PER_SET && n <= SCENE_CAR_DV; n += 2) {
            if (n + 1 <= SCENE_CAR_DV && n + 1 < first + PER_SET)
                log_printf("\t   %-14s: %3d, %-14s: %3d", scene_get_name(n), int(n), scene_get_name(n + 1), int(n + 1));
            else
                log_printf("\t   %-14s: %3d", scene_get_name(n), int(n));
        }
    }
    log_printf("\t   %-20s: %3d", scene_get_name(SCENE_CAR_DV1), int(SCENE_CAR_DV1));
    log_printf("\n\t   %-13s: %3d", scene_get_name(SCENE_AUTO), int(SCENE_AUTO));
}

int scene_shell_histo(int argc, char **argv)
{
    const int vin = atoi(arg(argc, argv, 5));
    // Only 1 selects channel 1; a missing word or another number falls back to channel 0.
    const UW ch = vin == 1 ? 1 : 0;
    static UH hist[256];
    scene_luma_histogram(ch, hist);
    log_printf("%s", "\n");
    for (int i = 0; i < 256; i++) log_printf("%5d:%5d", i, int(hist[i]));
    scene_range r{H(atoi(arg(argc, argv, 3))), H(atoi(arg(argc, argv, 4)))};
    scene_range_limit(&r);
    // Bounds typed high first are swapped, so 200 100 sums the same span as 100 200.
    if (r.lo > r.hi) {
        const H t = r.lo;
        r.lo = r.hi, r.hi = t;
    }
    static UH norm[256];
    UH rows = 0, cols = 0;
    // The raw bins are already printed by now, so a failure here costs only the sum.
    if (aaa_luma_hist_norm(&rows, &cols, norm) != 0) {
        log_printf("vin_num : %5d, no luma statistics", int(ch));
        return -1;
    }
    log_printf("vin_num : %5d, sum : %5d", int(ch), int(scene_range_sum(&r, norm)));
    return 0;
}

int scene_shell(int argc, char **argv)
{
    const char *s = arg(argc, argv, 2);
    if (!*s) {
        scene_print_list();
        log_printf("\n\t   video scene_mode : %d,%d,%d,%d,%d,%d,%d,%d,", video_mode(0), video_mode(1), video_mode(2),
                   video_mode(3), video_mode(4), video_mode(5), video_mode(6), video_mode(7));
        log_printf("\t   video curr_scene_mode : %d,%d,%d,%d,%d,%d,%d,%d,", video_index(0), video_index(1),
                   video_index(2), video_index(3), video_index(4), video_index(5), video_index(6), video_index(7));
        log_printf("\t   still scene_mode : %d", int(scene_get_still_mode(0)));
        log_printf("\t   still curr_scene_mode : %d", int(scene_get_still_index(0)));
        log_printf("\t   t ia2 -sc [video]:\tshow scene mode info");
        log_printf("\t   t ia2 -sc histo[a:0~255][b:0~255][vin_num:0~1]:\tget a~b histogram of vin_num");
        log_printf("\t   t cal -sc [0|1|2|......]:\tset the scene mode.");
        return 0;
    }
    if (!strcmp(s, "video")) {
        scene_set_print(scene_get_print() ? 0 : 1);
        return 0;
    }
    if (!strcmp(s, "histo")) return scene_shell_histo(argc, argv);
    if (is_number(s)) {
        const int n = atoi(s);
        // SCENE_AUTO is tested by itself because it need not lie in the range up to SCENE_CAR_DV1.
        // Negative numbers pass is_number(), so -3 is answered with a message here.
        if (n < 0 || (n > SCENE_CAR_DV1 && n != SCENE_AUTO)) {
            log_printf("t ia2 -sc: no scene %d", n);
            return -1;
        }
        scene_set_video_index(0, UB(n));
        return 0;
    }
    return -1;
}

}  // extern "C"
