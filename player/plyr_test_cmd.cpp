// "t plyr": hand tests of the video and thumbnail players from the console: time search and
// step of the playing movie, the thumbnail preload, the settings of the decoded-picture effect
// tests with the m3d filter's tables read from files, and a slot buffer shown over the whole
// output, and a blend of two slot buffers run as a stage chain of the thumbnail player (run).
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "arch/cache.h"
#include "core/heap.h"
#include "core/os.h"

#include "core/print.h"
#include "core/util.h"
#include "idsp/idsp.h"
#include "mwsys/registry.h"
#include "player/plyr_api.h"
#include "player/plyr_core.h"
#include "player/plyr_test_cmd.h"
#include "player/plyr_thumb.h"
#include "player/plyr_video.h"
#include "shell/zelqsh.h"
#include "storage/ff.h"

plyr_test_state G_plyr_test;

namespace {

constexpr const char *APP_TEST = "please set USE_APP_TEST 1\n";
constexpr UW HOLD = PLYR_CODE_WAIT | PLYR_CODE_HOLD;
constexpr UW ALPHA_BYTES = sizeof G_plyr_test.alpha;
constexpr ID CMD_POOL = 2;   // the pool "de run" takes its command buffer from
constexpr UW CHAIN_BYTES = 1280, CHAIN_ALIGN = 32;
constexpr UW FMT_420 = 3, FMT_422 = 2;   // a stage picture's format, inverted
constexpr UW M3D_BYTES = 16384;          // what "de m3d_param" reads of the 3-D matrix's file

const char *const usage_main[] = {
    "\t info                   \t[ch]\n",  "\t de(digital_effect)     \t- param\n", "\t thm_cap                \t- Not yet\n",
    "\t thmop(thumb_operation) \t- param\n", "\t vidop(video_operation) \t- param\n", "\t dbg_par                \t [level]\n",
};
const char *const usage_thmop[] = {"\t- add_f    [thm_id]\n", "\t- preload\t\t\n"};
const char *const usage_vidop[] = {"\t- ts    [time(ms)]\n", "\t- step  [dir](0: forward, 1: backward)\n"};
const char *const usage_de[] = {
    "\t- filter [filter_index]\n\t          (1.y2y\n\t           2.m3d\n\t           3.tone_curve\n\t           4.chroma scale\n"
    "\t           5.sharp\n\t           )\n",
    "\t- m3d_param         [m3d] [lut]\n",
    "\t- tc_param          [out_y] [out_u] [out_v]\n",
    "\t- y2y_param         [matrix:9] [offset:3]\n",
    "\t- show_buf          [type] [id] (crop x) (crop y) (crop w) (crop h) \n",
    "\t- blend_param       [blend_In1] [blend_In2] [blend_Out] [alpha] \n",
    "\t- run(easy_sample)  [input id] [output id] [input:is_420] [output:is_420]\n",
};

template <size_t N>
int usage(zelqsh_env *env, const char *name, const char *const (&lines)[N])
{
    zelqsh_printf(env, "Usage: %s [op] \n", name);
    for (const char *l : lines) zelqsh_printf(env, "%s", l);
    return -1;
}

W num(const char *s) { return W(std::strtol(s, nullptr, 0)); }

// The pipe id of the first pipe of a type, or -1.
int pipe_of(const plyr_pipe_ops *ops)
{
    for (int i = 0; i < PLYR_PIPE_SLOTS; i++) {
        const W t = G_player.pipe_types[i];
        if (t >= 0 && t < PLYR_PIPE_SLOTS && G_player.mw_plyr_pipe[t] == ops) return i;
    }
    return -1;
}

int vidop(zelqsh_env *env, int argc, char **argv)
{
    if (argc < 3) return usage(env, argv[0], usage_vidop);
    const bool ts = std::strcmp(argv[1], "ts") == 0, step = std::strcmp(argv[1], "step") == 0;
    if (!ts && !step) return usage(env, argv[0], usage_vidop);
    zelqsh_printf(env, "%s", APP_TEST);
    const UW value = UW(num(argv[2]));
    const int pipe = pipe_of(&plyr_video_pipe_ops);
    if (pipe >= 0 && VQP_player_cmd(PLYR_FUNC_PIPE_STATE, UW(pipe), 0) != 0) {
        VQP_player_cmd((ts ? PLYR_VIDEO_OP_SEEK : PLYR_VIDEO_OP_STEP) | HOLD, UW(pipe), value);
        VQP_player_cmd(PLYR_FUNC_COLLECT, UW(pipe), 0);
    }
    if (ts) log_printf("time search to 0x%X", unsigned(value));
    return 0;
}

int thmop(zelqsh_env *env, int argc, char **argv)
{
    if (argc < 2) return usage(env, argv[0], usage_thmop);
    if (std::strcmp(argv[1], "add_f") == 0) {
        zelqsh_printf(env, "%s", APP_TEST);
        return 0;
    }
    if (std::strcmp(argv[1], "preload") != 0) return usage(env, argv[0], usage_thmop);
    zelqsh_printf(env, "%s", APP_TEST);
    return plyr_test_preload();
}

// Up to `size` bytes of a file into a table; false when the file does not open.
bool read_into(const char *path, UB *table, UW size)
{
    ff_file *f = ff_fopen(path, "rb");
    if (f == nullptr) return false;
    ff_fread(table, 1, size, f);
    ff_fclose(f);
    return true;
}

// The m3d filter's two tables from their files: the matrix's first 16384 bytes, the input table
// cleared and then its file's first 2304 bytes. The tables are the test state's own (no fixed
// board addresses).
int m3d_param(const char *m3d, const char *lut)
{
    plyr_test_state &s = G_plyr_test;
    log_printf("3d matrix 0x%x  in lut 0x%x", unsigned(uintptr_t(s.m3d_matrix)), unsigned(uintptr_t(s.m3d_lut)));
    std::memset(s.m3d_matrix, 0, sizeof s.m3d_matrix);
    if (!read_into(m3d, s.m3d_matrix, M3D_BYTES)) {
        log_printf("open failed 3d");
        return -1;
    }
    std::memset(s.m3d_lut, 0, sizeof s.m3d_lut);
    if (!read_into(lut, s.m3d_lut, sizeof s.m3d_lut)) {
        log_printf("open failed in");
        return -1;
    }
    return 0;
}

// "de show_buf": slot 0 of type 0 copied into the given slot (a type-2 slot keeps its own), then
// a one-entry motion page that shows the slot over the whole output with its crop. A slot
// outside its type's count is refused by the copy and prints the usage.
int show_buf(zelqsh_env *env, int argc, char **argv)
{
    if (argc < 4) return usage(env, argv[0], usage_de);
    const UW type = UW(num(argv[2])), id = UW(num(argv[3]));
    if (type > 2) return usage(env, argv[0], usage_de);
    zelqsh_printf(env, "%s", APP_TEST);
    const int pipe = pipe_of(&plyr_thumb_pipe_ops);
    if (pipe < 0) {
        log_printf("t plyr de show_buf: no thumbnail pipe");
        return -1;
    }
    if (type != 2) {
        const UW copy[4] = {type, id, 0, 0};
        if (VQP_player_cmd(PLYR_THM_COPY_SLOT, UW(pipe), UW(uintptr_t(copy))) < 0) return usage(env, argv[0], usage_de);
    }
    static plyr_thumb_entry e;
    std::memset(&e, 0, sizeof e);
    e.type = UB(type), e.slot_id = id;
    plyr_thumb_key &k = e.key[0];
    const W whole[4] = {0, 0, 10000, 10000};
    std::memcpy(k.win[0], whole, sizeof whole);
    k.alpha = 128;
    for (int i = 0; i < 4; i++) k.crop[i] = argc > 4 + i ? UH(num(argv[4 + i])) : 0;
    plyr_thumb_page_hdr h = {};
    h.type = 2, h.entries = 1, h.keys = 1, h.entries_addr = UW(uintptr_t(&e));
    return VQP_player_cmd(PLYR_THM_QUEUE_PAGE_1, UW(pipe), UW(uintptr_t(&h)));
}

// "de run": the input slot blended over the output slot (both type 0) through the alpha table
// of "de blend_param" (255 takes all of the input), the whole slot buffer, as a one-stage chain
// of the thumbnail pipe; the stage callback logs the filter. The slots and the blend's size come
// from the slot table (the buffers the DSP keeps), the is_420 words give each picture's format.
const UB *de_chain;   // the chain being run (its callback tells a stage by its place)

int run(zelqsh_env *env, int argc, char **argv)
{
    if (argc < 6) return usage(env, argv[0], usage_de);
    plyr_test_state &s = G_plyr_test;
    const UW in = UW(num(argv[2])), out = UW(num(argv[3]));
    const bool in420 = num(argv[4]) != 0, out420 = num(argv[5]) != 0;
    const int pipe = pipe_of(&plyr_thumb_pipe_ops);
    if (pipe < 0) {
        log_printf("t plyr de run: no thumbnail pipe");
        return -1;
    }
    UW count = 0, w = 0, h = 0;
    plyr_thumb_slot_geometry(0, &count, &w, &h);
    if (in >= count || out >= count) {
        log_printf("t plyr de run: slot %u or %u outside the %u type-0 slots", unsigned(in), unsigned(out), unsigned(count));
        return -1;
    }
    if (w * h > ALPHA_BYTES) {
        log_printf("t plyr de run: a %ux%u blend needs more than the %u-byte alpha table", unsigned(w), unsigned(h),
                   unsigned(ALPHA_BYTES));
        return -1;
    }
    T_RMPL rm = {};
    ref_mpl(mpl_get_id(CMD_POOL), &rm);
    log_printf_color(COLOR_RED, "Current HEAP free size %d B before get cmd buffer", int(rm.fmplsz));
    void *buf = nullptr, *raw = nullptr;
    if (get_mpl_align_buf(&buf, &raw, CHAIN_BYTES, CHAIN_ALIGN, mpl_get_id(CMD_POOL)) != 0 || buf == nullptr) {
        log_printf("t plyr de run: no command buffer");
        return -1;
    }
    const UW a_in = t_plyr_slot_addr(0, in), a_out = t_plyr_slot_addr(0, out), pitch = s.slot_pitch[0];
    if (a_in == 0 || a_out == 0) {
        log_printf("t plyr de run: the slot buffers are not known");
        rel_mpl(mpl_get_id(CMD_POOL), raw);
        return -1;
    }
    std::memset(buf, 0, CHAIN_BYTES);
    auto *st = static_cast<plyr_thumb_blend_stage *>(buf);
    st->code = PLYR_THM_STAGE_BLEND, st->one_a = st->one_b = 1;
    auto pic = [&](plyr_thumb_stage_pic &q, UW luma, bool plane, bool is420) {
        q.flags = is420 ? FMT_420 : FMT_422;
        q.luma = luma, q.chroma = plane ? 0 : luma + pitch * h;
        q.pitch = plane ? w : pitch;
        q.w = UH(w), q.h = UH(h);
    };
    pic(st->pic[0], UW(uintptr_t(s.alpha)), true, true);
    pic(st->pic[1], a_in, false, in420);
    pic(st->pic[2], a_out, false, out420);
    pic(st->pic[3], a_out, false, out420);
    st->filter = s.filter, st->last = 1;
    cache_clean_d_range(s.alpha, ALPHA_BYTES);
    zelqsh_printf(env, "%s", APP_TEST);
    static plyr_thumb_de_req rq;
    rq = {0, 0, 1, t_plyr_de_callback, nullptr, static_cast<const UB *>(buf)};
    de_chain = static_cast<const UB *>(buf);
    const int r = VQP_player_cmd(PLYR_THM_STAGES, UW(pipe), UW(uintptr_t(&rq)));
    de_chain = nullptr;
    rel_mpl(mpl_get_id(CMD_POOL), raw);
    return r;
}

int de(zelqsh_env *env, int argc, char **argv)
{
    if (argc < 3) return usage(env, argv[0], usage_de);
    const char *op = argv[1];
    plyr_test_state &s = G_plyr_test;
    if (std::strcmp(op, "filter") == 0) {
        s.filter = UB(num(argv[2]));
        return 0;
    }
    if (std::strcmp(op, "tc_param") == 0 && argc >= 5) {
        for (int c = 0; c < 3; c++)
            for (UH &v : s.tone[c]) v = UH(num(argv[2 + c]));
        return 0;
    }
    if (std::strcmp(op, "y2y_param") == 0 && argc >= 14) {
        for (int i = 0; i < 9; i++) s.y2y_matrix[i] = H(num(argv[2 + i]));
        for (int i = 0; i < 3; i++) s.y2y_offset[i] = H(num(argv[11 + i]));
        return 0;
    }
    if (std::strcmp(op, "blend_param") == 0 && argc >= 6) {
        s.blend_in[0] = UB(num(argv[2])), s.blend_in[1] = UB(num(argv[3])), s.blend_out = UB(num(argv[4]));
        s.blend_alpha = UB(num(argv[5]));
        std::memset(s.alpha, s.blend_alpha, ALPHA_BYTES);
        return 0;
    }
    if (std::strcmp(op, "shp_param") == 0) {
        s.sharp = UW(num(argv[2]));
        return 0;
    }
    if (std::strcmp(op, "m3d_param") == 0 && argc >= 4) return m3d_param(argv[2], argv[3]);
    if (std::strcmp(op, "show_buf") == 0) return show_buf(env, argc, argv);
    if (std::strcmp(op, "run") == 0) return run(env, argc, argv);
    return usage(env, argv[0], usage_de);
}

}  // namespace

UW t_plyr_slot_addr(UW type, UW n)
{
    plyr_test_state &s = G_plyr_test;
    if (type > 1) return 0;
    if (s.slot_pitch[0] == 0) {
        log_printf("%s", APP_TEST);
        const int pipe = pipe_of(&plyr_thumb_pipe_ops);
        static plyr_thumb_buf_info info[PLYR_THM_BUF_TYPES];
        std::memset(info, 0, sizeof info);
        if (pipe < 0 || VQP_player_cmd(PLYR_THM_BUF_INFO, UW(pipe), UW(uintptr_t(info))) != 0) return 0;
        for (int t = 0; t < 2; t++) s.slot_base[t] = info[t].base, s.slot_pitch[t] = info[t].pitch, s.slot_height[t] = info[t].height;
    }
    if (s.slot_base[type] == 0) return 0;
    // A buffer holds pitch x height x 2 bytes (room for a 4:2:2 picture).
    return s.slot_base[type] + n * s.slot_pitch[type] * s.slot_height[type] * 2;
}

// The settings of "de filter" for the decoded pictures, through the sensor-image service: the
// stage's IDSP batch group first (0xb6001081, as a digital-effect stage callback does), then the
// filter's record for the decoding image mode.
namespace {

constexpr UW SIMG_DE_BATCH = 0xb6001081u, SIMG_COLOR_MATRIX = 0xb6001114u, SIMG_TONE_CURVE = 0xb6001116u;
constexpr UW SIMG_Y2Y = 0xb6001118u, SIMG_CHROMA_SCALE = 0xb600111au, SIMG_SHARP = 0xb6001065u;
constexpr UW IMG_ID_DECODE = 9;   // the image mode of decoded pictures

int simg(UW cmd, const void *rec) { return VQP_sensor_img_cmd(cmd, IMG_ID_DECODE, UW(uintptr_t(rec))); }

int set_y2y(const plyr_test_state &s)
{
    static idsp_rgb2yuv m;
    std::memcpy(m.matrix_values, s.y2y_matrix, sizeof m.matrix_values);
    m.y_offset = s.y2y_offset[0], m.u_offset = s.y2y_offset[1], m.v_offset = s.y2y_offset[2];
    return simg(SIMG_Y2Y, &m);
}

int set_filter(plyr_test_state &s)
{
    switch (s.filter) {
    case 1: return set_y2y(s);
    case 2: {
        static idsp_cc_request cc;
        cc = {s.m3d_matrix, UW(uintptr_t(s.m3d_lut))};
        return simg(SIMG_COLOR_MATRIX, &cc);
    }
    case 3: {
        static idsp_tone_curve tc;
        std::memcpy(tc.red, s.tone[0], sizeof tc.red);
        std::memcpy(tc.green, s.tone[1], sizeof tc.green);
        std::memcpy(tc.blue, s.tone[2], sizeof tc.blue);
        return simg(SIMG_TONE_CURVE, &tc);
    }
    case 4: {
        static idsp_chroma_scale cs;
        cs.enable = 1;
        std::memcpy(cs.gain_curve, s.chroma_scale, sizeof cs.gain_curve);
        return simg(SIMG_CHROMA_SCALE, &cs);
    }
    case 5: return simg(SIMG_SHARP, &s.sharp);
    default: return 0;
    }
}

}  // namespace

int t_plyr_de_callback(const void *stage)
{
    const auto *at = static_cast<const UB *>(stage);
    const int id = de_chain && at >= de_chain ? int((at - de_chain) / PLYR_THM_BLEND_STAGE_LEN) : 0;
    log_printf_color(COLOR_BLUE, "CallBack function => stage_id = %d", id);
    plyr_test_state &s = G_plyr_test;
    static UB batch[4];
    batch[0] = 0, batch[1] = 0, batch[2] = UB(id), batch[3] = 0;   // theme, path, stage, flag
    VQP_sensor_img_cmd(SIMG_DE_BATCH, IMG_ID_DECODE, UW(uintptr_t(batch)));
    if (id > 6) return set_y2y(s);
    if (id == 6) return 0;
    static const char *const lines[] = {
        "pb de test: filter set to BLEND", nullptr, "pb de test: filter set to MW_IMG_SET_R2Y_MTX",
        "pb de test: filter set to MW_IMG_SET_TONE_CURVE", "pb de test: filter set to MW_IMG_SET_CRMA_SCL",
        "pb de test: filter set to MW_IMG_SET_SHRP",
    };
    if (s.filter >= sizeof lines / sizeof lines[0]) {
        log_printf_color(COLOR_RED, "Filter is not support.");
        return -1;
    }
    if (lines[s.filter]) log_printf("%s", lines[s.filter]);
    return set_filter(s);
}

int plyr_test_preload(void)
{
    const int pipe = pipe_of(&plyr_thumb_pipe_ops);
    if (pipe < 0) {
        log_printf("t plyr thmop preload: no thumbnail pipe");
        return -1;
    }
    // The request and its two tables, each a block of the player pool: slots 0 and 1, type 0.
    UW *req = nullptr, *ids = nullptr, *types = nullptr;
    VQP_player_cmd(PLYR_CMD_POOL_BLOCK, 3 * sizeof(UW), UW(uintptr_t(&req)));
    VQP_player_cmd(PLYR_CMD_POOL_BLOCK, 2 * sizeof(UW), UW(uintptr_t(&ids)));
    VQP_player_cmd(PLYR_CMD_POOL_BLOCK, 2 * sizeof(UW), UW(uintptr_t(&types)));
    if (req == nullptr || ids == nullptr || types == nullptr) {
        for (UW *b : {req, ids, types})
            if (b) rel_mpl(G_player.mpl_id, b);
        log_printf("t plyr thmop preload: no player pool block");
        return -1;
    }
    ids[0] = 0, ids[1] = 1;
    types[0] = types[1] = 0;
    req[0] = 2, req[1] = UW(uintptr_t(ids)), req[2] = UW(uintptr_t(types));
    return VQP_player_cmd(PLYR_THM_PRELOAD, UW(pipe), UW(uintptr_t(req)));
}

extern "C" int plyr_test_cmd(void *e, int argc, char **argv)
{
    zelqsh_env *env = static_cast<zelqsh_env *>(e);
    const char *name = argc > 0 ? argv[0] : "plyr";
    if (argc < 2) return usage(env, name, usage_main);
    const char *op = argv[1];
    if (std::strcmp(op, "info") == 0) return 0;
    if (std::strcmp(op, "de") == 0) return de(env, argc - 1, argv + 1);
    if (std::strcmp(op, "thm_cap") == 0 || std::strcmp(op, "test") == 0) {
        zelqsh_printf(env, "%s", APP_TEST);
        return 0;
    }
    if (std::strcmp(op, "thmop") == 0) return thmop(env, argc - 1, argv + 1);
    if (std::strcmp(op, "vidop") == 0) return vidop(env, argc - 1, argv + 1);
    if (std::strcmp(op, "dbg_par") == 0 && argc >= 3) {
        G_plyr_test.dbg_level = UW(num(argv[2]));
        log_printf("t_plyr_dbg_par");
        return 0;
    }
    return usage(env, name, usage_main);
}

void plyr_test_cmd_register(void) { test_cmd_register("plyr", plyr_test_cmd); }
