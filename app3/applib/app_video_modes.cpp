// The system's table of video resolutions: 54 identifiers, each with its name and its record of
// size, aspect and frame rate, for the 60 Hz and the 50 Hz video system. The names are kept as
// the menus show them, including the 480-line names of ids 19 and 20 whose 50 Hz records have
// 576 lines and the 16:9 name and aspect of id 48 in the 50 Hz system.
#include <array>

#include "app3/app_sensor.h"

namespace {

// Builds the resolution tables from one list of rows while compiling and hands out pointers into
// them. A row holds the values of both video systems; small helpers fill it for the usual rate
// patterns, and make_modes and make_names each draw out one system's half. A row's position is its
// resolution id, which other code compares with fixed numbers, so rows cannot be moved or inserted
// without changing those tests. Both accessors take system 1 as 50 Hz and any other number as 60
// Hz.
struct row {
    const char *n60, *n50;
    UH w, h60, h50;
    UW asp60, asp50;
    UW ts60, tk60, ts50, tk50;
    UH scan;
    UH rc60, rc50;
};

constexpr UH PRG = APP_SCAN_PROGRESSIVE;
constexpr UW A169 = APP_ASPECT_16_9, A43 = APP_ASPECT_4_3, A219 = APP_ASPECT_21_9;

// Rates of the two systems: 30/25, 60/50, interlaced 60/50, a fixed rate, and the high speeds.
constexpr row p30(const char *a, const char *b, UH w, UH h, UW asp, UH h50 = 0)
{
    // An h50 of 0 means the same height in both systems; the 720x480 rows pass 576 and the 352x240
    // rows 288. The rate is time scale over tick, 30000 / 1001 or about 29.97. The 1 near the end
    // is a code and not a rate, while the 25 beside it is both.
    return {a, b, w, h, h50 ? h50 : h, asp, asp, 30000, 1001, 25000, 1000, PRG, 1, 25};
}
constexpr row p60(const char *a, const char *b, UH w, UH h, UW asp, UH h50 = 0)
{
    // Code 3 marks 59.94 frames a second in the 60 Hz system. Codes 0, 1 and 3 are the ones that
    // do not equal their rate, so comparisons such as fr_code > 60 work on codes.
    return {a, b, w, h, h50 ? h50 : h, asp, asp, 60000, 1001, 50000, 1000, PRG, 3, 50};
}
constexpr row i60(const char *a, const char *b, UH w, UH h, UW asp)
{
    // Time scale and tick give the frame rate, not the field rate: 29.97 for a 60I mode.
    // app_video_level_number doubles it because of the interlaced scan value.
    return {a, b, w, h, h, asp, asp, 30000, 1001, 25000, 1000, APP_SCAN_INTERLACED, 0, 25};
}
constexpr row fix(const char *a, UH w, UH h, UW asp, UW ts, UW tk, UH rc)
{
    // Name, rate and code are the same in both systems.
    return {a, a, w, h, h, asp, asp, ts, tk, ts, tk, PRG, rc, rc};
}
constexpr row hs(const char *a, const char *b, UH w, UH h, UW asp60, UW asp50, UW ts60, UW ts50, UH rc60, UH rc50)
{
    // The two aspects are separate because the 320x240 row is 4:3 at 60 Hz and 16:9 at 50 Hz. The
    // tick is 1001 for the first system and 1000 for the second, so 120000 gives about 119.88 and
    // 100000 exactly 100.
    return {a, b, w, h, h, asp60, asp50, ts60, 1001, ts50, 1000, PRG, rc60, rc50};
}

// Ids 0x2e to 0x35 are the high-speed rows at the end, and set-up code tests for that range. If
// the count grew without a new row, the empty row's null name would stop the build in make_names.
constexpr row rows[APP_VIDEO_RES_COUNT] = {
    p30("2560x1440 30P 16:9", "2560x1440 25P 16:9", 2560, 1440, A169),
    p30("2560x1080 30P 21:9", "2560x1080 25P 21:9", 2560, 1080, A219),
    p30("2304x1296 30P 16:9", "2304x1296 25P 16:9", 2304, 1296, A169),
    p60("1920x1080 60P 16:9", "1920x1080 50P 16:9", 1920, 1080, A169),
    fix("1920x1080 45P 16:9", 1920, 1080, A169, 45000, 1000, 45),
    fix("1920x1080 40P 16:9", 1920, 1080, A169, 40000, 1000, 40),
    p30("1920x1080 30P 16:9", "1920x1080 25P 16:9", 1920, 1080, A169),
    p30("HDR 1920x1080 30P 16:9", "HDR 1920x1080 25P 16:9", 1920, 1080, A169),
    i60("1920x1080 60I 16:9", "1920x1080 50I 16:9", 1920, 1080, A169),
    p60("1440x1080 60P 16:9", "1440x1080 50P 16:9", 1440, 1080, A169),
    p30("1440x1080 30P 16:9", "1440x1080 25P 16:9", 1440, 1080, A169),
    i60("1440x1080 60I 16:9", "1440x1080 50I 16:9", 1440, 1080, A169),
    p60("1600x1200 60P 4:3", "1600x1200 50P 4:3", 1600, 1200, A43),
    p30("1600x1200 30P 4:3", "1600x1200 25P 4:3", 1600, 1200, A43),
    p30("1600x900 30P 16:9", "1600x900 25P 16:9", 1600, 900, A169),
    p60("1280x720 60P 16:9", "1280x720 50P 16:9", 1280, 720, A169),
    p30("1280x720 30P 16:9", "1280x720 25P 16:9", 1280, 720, A169),
    p60("848x480 60P 16:9", "848x480 50P 16:9", 848, 480, A169),
    p30("848x480 30P 16:9", "848x480 25P 16:9", 848, 480, A169),
    p60("720x480 60P 16:9", "720x480 50P 16:9", 720, 480, A169, 576),
    p30("720x480 30P 4:3", "720x480 25P 4:3", 720, 480, A43, 576),
    p60("1280x960 60P 4:3", "1280x960 50P 4:3", 1280, 960, A43),
    p30("1280x960 30P 4:3", "1280x960 25P 4:3", 1280, 960, A43),
    p30("960x540 30P 16:9", "960x540 25P 16:9", 960, 540, A169),
    p30("640x360 30P 16:9", "640x360 25P 16:9", 640, 360, A169),
    p60("640x480 60P 4:3", "640x480 50P 4:3", 640, 480, A43),
    p30("640x480 30P 4:3", "640x480 25P 4:3", 640, 480, A43),
    p30("432x240 30P 16:9", "432x240 25P 16:9", 432, 240, A169),
    p30("320x240 30P 4:3", "320x240 25P 4:3", 320, 240, A43),
    p30("352x240 30P 4:3", "352x240 25P 4:3", 352, 240, A43, 288),
    fix("1920x1080 48P 16:9", 1920, 1080, A169, 48000, 1000, 48),
    fix("1920x1080 24P 16:9", 1920, 1080, A169, 24000, 1000, 24),
    fix("1920x1080 15P 16:9", 1920, 1080, A169, 15000, 1001, 15),
    fix("1600x1200 48P 4:3", 1600, 1200, A43, 48000, 1000, 48),
    fix("1600x1200 24P 4:3", 1600, 1200, A43, 24000, 1000, 24),
    fix("1280x960 48P 4:3", 1280, 960, A43, 48000, 1000, 48),
    fix("1280x960 24P 4:3", 1280, 960, A43, 24000, 1000, 24),
    fix("1280x720 48P 16:9", 1280, 720, A169, 48000, 1000, 48),
    fix("1280x720 24P 16:9", 1280, 720, A169, 24000, 1000, 24),
    fix("848x480 48P 16:9", 848, 480, A169, 48000, 1000, 48),
    fix("848x480 24P 16:9", 848, 480, A169, 24000, 1000, 24),
    fix("640x480 48P 4:3", 640, 480, A43, 48000, 1000, 48),
    fix("640x480 24P 4:3", 640, 480, A43, 24000, 1000, 24),
    p30("Photo Preview1", "Photo Preview1", 352, 240, A43, 288),
    p30("Photo Preview2", "Photo Preview2", 352, 240, A43, 288),
    p30("Photo Preview3", "Photo Preview3", 352, 240, A43, 288),
    hs("432x240 120P 16:9", "432x240 100P 16:9", 432, 240, A169, A169, 120000, 100000, 120, 100),
    hs("432x240 240P 16:9", "432x240 200P 16:9", 432, 240, A169, A169, 240000, 200000, 240, 200),
    hs("320x240 120P 4:3", "320x240 100P 16:9", 320, 240, A43, A169, 120000, 100000, 120, 100),
    hs("1280x720 120P 16:9", "1280x720 100P 16:9", 1280, 720, A169, A169, 120000, 100000, 120, 100),
    hs("640x480 120P 4:3", "640x480 100P 4:3", 640, 480, A43, A43, 120000, 100000, 120, 100),
    hs("640x480 240P 4:3", "640x480 200P 4:3", 640, 480, A43, A43, 240000, 200000, 240, 200),
    hs("848x480 240P 16:9", "848x480 200P 16:9", 848, 480, A169, A169, 240000, 200000, 240, 200),
    hs("848x480 120P 16:9", "848x480 100P 16:9", 848, 480, A169, A169, 120000, 100000, 120, 100),
};

using mode_table = std::array<app_video_mode_info, APP_VIDEO_RES_COUNT>;
using name_table = std::array<std::array<uint16_t, APP_VIDEO_RES_NAME_LEN>, APP_VIDEO_RES_COUNT>;

// Picks one system's column of each row; id i of the result is row i.
constexpr mode_table make_modes(bool pal)
{
    mode_table t{};
    for (int i = 0; i < APP_VIDEO_RES_COUNT; i++) {
        const row &r = rows[i];
        // The values are matched by position, and here the tick comes before the time scale, the
        // reverse of their order in row.
        t[i] = app_video_mode_info{r.w,
                                   pal ? r.h50 : r.h60,
                                   pal ? r.asp50 : r.asp60,
                                   pal ? r.tk50 : r.tk60,
                                   pal ? r.ts50 : r.ts60,
                                   r.scan,
                                   pal ? r.rc50 : r.rc60};
    }
    return t;
}

// Widens each name to 16-bit characters. The names are plain ASCII, so the codes stay the same.
constexpr name_table make_names(bool pal)
{
    name_table t{};
    for (int i = 0; i < APP_VIDEO_RES_COUNT; i++) {
        const char *s = pal ? rows[i].n50 : rows[i].n60;
        // The array starts as zeros and the loop stops one short of its length, so a terminating
        // zero remains even for a name that has to be cut.
        for (int j = 0; s[j] && j < APP_VIDEO_RES_NAME_LEN - 1; j++)
            t[i][j] = static_cast<uint16_t>(s[j]);
    }
    return t;
}

// Index 0 is the 60 Hz system and index 1 the 50 Hz one, as the accessors choose. Being constexpr,
// the tables exist before any start-up code runs.
constexpr mode_table modes[2] = {make_modes(false), make_modes(true)};
constexpr name_table names[2] = {make_names(false), make_names(true)};

}  // namespace

extern "C" const app_video_mode_info *app_video_mode_table(int system)
{
    // Gives the first record; the caller adds the resolution id and must keep it within
    // APP_VIDEO_RES_COUNT.
    return modes[system == 1 ? 1 : 0].data();
}

extern "C" const uint16_t *app_video_res_name_of(int system, int res_id)
{
    // Ids run from 0 to 53, and anything else gives a null pointer. The name returned is constant
    // storage that the caller does not free.
    if (res_id < 0 || res_id >= APP_VIDEO_RES_COUNT)
        return nullptr;
    return names[system == 1 ? 1 : 0][res_id].data();
}
