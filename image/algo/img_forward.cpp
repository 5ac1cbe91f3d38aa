// The image-algorithm codes that forward their parameters to one operation of another service:
// code ranges (low 12 bits) and the group of operations each reaches, and the digital-zoom and
// stabilisation code maps.
#include "img_forward.h"

namespace imgalgo {

namespace {

struct span {
    UH lo, hi;
    img_target target;
};

// Ordered by target as the command table lists them.
constexpr span spans[] = {
    {0x010, 0x013, IMG_TGT_PARAM_TABLE}, {0x01b, 0x01d, IMG_TGT_PARAM_TABLE}, {0x0a8, 0x0a8, IMG_TGT_PARAM_TABLE},
    {0xd09, 0xd09, IMG_TGT_PARAM_TABLE},
    {0x070, 0x070, IMG_TGT_FPN},
    {0x071, 0x071, IMG_TGT_VIGNETTE},
    {0x072, 0x072, IMG_TGT_CAL}, {0x07f, 0x07f, IMG_TGT_CAL}, {0x07b, 0x07b, IMG_TGT_CAL},
    {0x0ac, 0x0ad, IMG_TGT_IA2},
    {0xd01, 0xd03, IMG_TGT_HDR}, {0xd06, 0xd08, IMG_TGT_HDR}, {0xd0a, 0xd0a, IMG_TGT_HDR},
    {0x0a5, 0x0a5, IMG_TGT_EXPOSURE}, {0x0f1, 0x0f1, IMG_TGT_EXPOSURE},
    {0x060, 0x068, IMG_TGT_ADJ_CTRL}, {0x06c, 0x06c, IMG_TGT_ADJ_CTRL}, {0x06e, 0x06e, IMG_TGT_ADJ_CTRL},
    {0x0f8, 0x0fc, IMG_TGT_ADJ_CTRL}, {0xdb0, 0xdb5, IMG_TGT_ADJ_CTRL}, {0xe04, 0xe04, IMG_TGT_ADJ_CTRL},
    {0xe30, 0xe31, IMG_TGT_ADJ_CTRL}, {0xe34, 0xe35, IMG_TGT_ADJ_CTRL}, {0xe38, 0xe3b, IMG_TGT_ADJ_CTRL},
    {0xe60, 0xe60, IMG_TGT_ADJ_CTRL},
    {0x040, 0x041, IMG_TGT_ADJ_TABLE}, {0x06f, 0x06f, IMG_TGT_ADJ_TABLE}, {0x0b2, 0x0b3, IMG_TGT_ADJ_TABLE},
    {0x0d2, 0x0d3, IMG_TGT_ADJ_TABLE}, {0xe01, 0xe01, IMG_TGT_ADJ_TABLE}, {0xe05, 0xe07, IMG_TGT_ADJ_TABLE},
    {0xe0e, 0xe0e, IMG_TGT_ADJ_TABLE}, {0xe1d, 0xe20, IMG_TGT_ADJ_TABLE}, {0xe25, 0xe25, IMG_TGT_ADJ_TABLE},
    {0xe28, 0xe28, IMG_TGT_ADJ_TABLE},
    {0x0c0, 0x0c4, IMG_TGT_AEB_EXIF},
    {0x0c5, 0x0c5, IMG_TGT_SCENE}, {0xe08, 0xe09, IMG_TGT_SCENE}, {0xe26, 0xe26, IMG_TGT_SCENE},
    {0xe43, 0xe43, IMG_TGT_SCENE}, {0xf0a, 0xf0a, IMG_TGT_SCENE},
    {0xe0a, 0xe0a, IMG_TGT_STILL_ADJ}, {0xe3c, 0xe3c, IMG_TGT_STILL_ADJ},
    {0x042, 0x048, IMG_TGT_AAA_CTRL}, {0x04a, 0x05a, IMG_TGT_AAA_CTRL}, {0x05c, 0x05c, IMG_TGT_AAA_CTRL},
    {0x05e, 0x05f, IMG_TGT_AAA_CTRL}, {0x074, 0x077, IMG_TGT_AAA_CTRL}, {0x07a, 0x07a, IMG_TGT_AAA_CTRL},
    {0x07c, 0x07d, IMG_TGT_AAA_CTRL}, {0x080, 0x080, IMG_TGT_AAA_CTRL}, {0x083, 0x083, IMG_TGT_AAA_CTRL},
    {0x086, 0x087, IMG_TGT_AAA_CTRL}, {0x08b, 0x08e, IMG_TGT_AAA_CTRL}, {0x0a2, 0x0a4, IMG_TGT_AAA_CTRL},
    {0x0a6, 0x0a7, IMG_TGT_AAA_CTRL}, {0x0ab, 0x0ab, IMG_TGT_AAA_CTRL}, {0x0b4, 0x0b8, IMG_TGT_AAA_CTRL},
    {0x0d4, 0x0d6, IMG_TGT_AAA_CTRL}, {0xda1, 0xdaf, IMG_TGT_AAA_CTRL}, {0xe02, 0xe03, IMG_TGT_AAA_CTRL},
    {0xe0c, 0xe0d, IMG_TGT_AAA_CTRL}, {0xe0f, 0xe10, IMG_TGT_AAA_CTRL}, {0xe12, 0xe23, IMG_TGT_AAA_CTRL},
    {0xe29, 0xe2f, IMG_TGT_AAA_CTRL}, {0xe32, 0xe33, IMG_TGT_AAA_CTRL}, {0xe36, 0xe37, IMG_TGT_AAA_CTRL},
    {0xe3d, 0xe3f, IMG_TGT_AAA_CTRL}, {0xe41, 0xe42, IMG_TGT_AAA_CTRL}, {0xe44, 0xe49, IMG_TGT_AAA_CTRL},
    {0xe50, 0xe51, IMG_TGT_AAA_CTRL}, {0xe90, 0xe93, IMG_TGT_AAA_CTRL}, {0xee1, 0xee3, IMG_TGT_AAA_CTRL},
    {0xef0, 0xef1, IMG_TGT_AAA_CTRL}, {0xf00, 0xf02, IMG_TGT_AAA_CTRL}, {0xf06, 0xf09, IMG_TGT_AAA_CTRL},
    {0xf0f, 0xf14, IMG_TGT_AAA_CTRL}, {0xf27, 0xf27, IMG_TGT_AAA_CTRL},
};

struct code_map {
    UH code;
    UW target_cmd;
};

constexpr code_map dzoom_map[] = {
    {0x030, 0x10002}, {0x031, 0x10003}, {0x03b, 0x10004}, {0x032, 0x10005}, {0x033, 0x10006},
    {0x03c, 0x10007}, {0x034, 0x10008}, {0x035, 0x1000b}, {0x039, 0x1000d}, {0x03a, 0x1000e},
    {0x036, 0x1000f}, {0x037, 0x10011}, {0x038, 0x10012}, {0x03d, 0x10013}, {0x03e, 0x10014},
    {0x03f, 0x10015}, {0x0e5, 0x10016},
};

// Stabilisation codes; `zero_p2` passes 0 as the second parameter, `zero_both` (0, 0).
struct eis_map {
    UH code;
    UW target_cmd;
    UB zero_p2, zero_both;
};
constexpr eis_map eis_codes[] = {
    {0xc01, 0x11001, 1, 0}, {0xc02, 0x11004, 1, 0}, {0xc03, 0x11009, 0, 0}, {0xc04, 0x11003, 1, 0},
    {0xc05, 0x1100b, 0, 0}, {0xc06, 0x1100c, 0, 0}, {0xc07, 0x1100d, 0, 0}, {0xc08, 0x11010, 0, 0},
    {0xc09, 0x11011, 0, 0}, {0xc0a, 0x11012, 1, 0}, {0xc0b, 0x11017, 0, 0}, {0xc0e, 0x11019, 1, 0},
    {0xc0f, 0x11021, 1, 0}, {0xc10, 0x11013, 1, 0}, {0xc11, 0x11022, 0, 0}, {0xc12, 0x11020, 0, 0},
    {0xc13, 0x11015, 1, 0}, {0xc15, 0x11025, 1, 0}, {0xc16, 0x11026, 0, 1}, {0xc17, 0x11027, 0, 0},
};

// The target of a code as a walk of the table in its order finds it (the first span that holds it).
constexpr int first_match(UW low)
{
    for (const span &s : spans)
        if (low >= s.lo && low <= s.hi) return s.target;
    return -1;
}
constexpr UW CODES = 0x1000;   // the codes are 12 bits

// The codes in runs of one answer each (-1 included), by first code, for a binary search:
// every command the 3A sends passes here.
struct run {
    UH lo;
    H target;
};
template <typename F>
constexpr unsigned each_run(F &&f)
{
    unsigned n = 0;
    int prev = -2;
    for (UW c = 0; c < CODES; c++) {
        const int t = first_match(c);
        if (t != prev) f(n++, run{UH(c), H(t)}), prev = t;
    }
    return n;
}
constexpr unsigned RUNS = each_run([](unsigned, run) {});
struct run_index {
    run r[RUNS];
};
constexpr run_index runs = [] {
    run_index x{};
    each_run([&x](unsigned i, run r) { x.r[i] = r; });
    return x;
}();

// The lowest and highest code of a map: a code outside needs no walk.
template <typename M, unsigned N>
constexpr UH least(const M (&m)[N])
{
    UH v = 0xffff;
    for (const M &e : m) v = e.code < v ? e.code : v;
    return v;
}
template <typename M, unsigned N>
constexpr UH most(const M (&m)[N])
{
    UH v = 0;
    for (const M &e : m) v = e.code > v ? e.code : v;
    return v;
}
constexpr UH DZOOM_LEAST = least(dzoom_map), DZOOM_MOST = most(dzoom_map);
constexpr UH EIS_LEAST = least(eis_codes), EIS_MOST = most(eis_codes);

}  // namespace

int forward_target(UW low)
{
    if (low >= CODES) return -1;
    // The last run that starts at or below the code (the first starts at 0).
    unsigned lo = 1, hi = RUNS;
    while (lo < hi) {
        const unsigned mid = (lo + hi) / 2;
        if (runs.r[mid].lo <= low) lo = mid + 1;
        else hi = mid;
    }
    return runs.r[lo - 1].target;
}

UW dzoom_cmd_of(UW low)
{
    if (low < DZOOM_LEAST || low > DZOOM_MOST) return 0;
    for (const code_map &m : dzoom_map)
        if (m.code == low) return m.target_cmd;
    return 0;
}

bool eis_forward(UW low, UW *cmd, UW *p1, UW *p2)
{
    if (low < EIS_LEAST || low > EIS_MOST) return false;
    for (const eis_map &m : eis_codes)
        if (m.code == low) {
            *cmd = m.target_cmd;
            if (m.zero_both) *p1 = 0;
            if (m.zero_p2 || m.zero_both) *p2 = 0;
            return true;
        }
    return false;
}

}  // namespace imgalgo
