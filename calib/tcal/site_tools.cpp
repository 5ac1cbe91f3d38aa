// "t cal -vnc", "-warp" and "-ca": the status of the lens-correction sites, the selection and
// blend of their stored tables; "-fpn": the defect maps' buffers; "-ae" and "-me": the exposure
// read back and forced by hand.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "app3/app_pb_page.h"
#include "calib/calib.h"
#include "calib/calib_ae.h"
#include "calib/calib_ca.h"
#include "calib/calib_codes.h"
#include "calib/calib_vignette.h"
#include "calib/calib_warp.h"
#include "calib/tcal_cmd.h"
#include "calib/tcal_codes.h"
#include "core/print.h"
#include "mwsys/registry.h"
#include "shell/zelqsh.h"
#include "storage/ff.h"
#include "../sites/fpn_internal.h"
#include "aaa/sensor.h"
#include "zq4/byteorder.h"

namespace {

// The FPN commands of the console tool: the image-algorithm FPN operation that sends the FPN
// command of the path in its block's first word, the sensor-image service's defect-correction
// state and switch, and the sensor driver's flip command.
constexpr UW IMG_FPN_CMD = 0xc5001070u, FPN_OP_SEND = 8;
constexpr UW SIMG_DPC_GET = 0xb6001105u, SIMG_DPC_SET = 0xb6001104u;
constexpr UW SENSOR_CMD_FLIP = 0x00080006u;

zelqsh_env *shell_of(void *env) { return static_cast<zelqsh_env *>(env); }
UW addr(const void *p) { return static_cast<UW>(reinterpret_cast<uintptr_t>(p)); }

int print_usage(void *env, const char *text)
{
    zelqsh_printf(shell_of(env), "%s", text);
    return -1;
}

// The status word, the version word and the first five operation words of a site.
int site_status(int id)
{
    const UB *st = calib_get_status(id);
    if (!st) return 0;
    log_printf("\tstatus = 0x%04X, version=0x%04X", unsigned(rd_le32(st + CAL_ST_STATUS)),
               unsigned(rd_le32(st + CAL_ST_VERSION)));
    for (int i = 0; i < 5; i++) log_printf("\t\toperation #%d = 0x%04X", i, unsigned(rd_le32(st + CAL_ST_OPERATION + 4 * i)));
    return 0;
}

const char VNC_USAGE[] = "t cal -vnc status: Print Vignette site status\nt cal -vnc info: Print Vignette calibration info\n"
                         "t cal -vnc vig_rotate mode enable sel_side [mode:0:flip_180,1:up_down mirror,2:L/R mirror,Enable:1,0:"
                         "right 1:left]\n";

void vig_print_info()
{
    vig_info info{};
    vig_info_get(&info);
    log_printf("enable = %d s3d_enable = %d , gain_table_count = %d", info.enable, info.s3d_enable, info.gain_table_count);
    for (int i = 0; i < VIG_INFO_TABLES; i++) {
        log_printf("---------- storage #%d ----------", i);
        const UB *t = reinterpret_cast<const UB *>(static_cast<uintptr_t>(info.table[i]));
        if (!t) continue;
        log_printf("enable = %d, s3d_enable = %d, gain_shift = %d", t[VIG_T_ENABLE], t[VIG_T_3D], t[VIG_T_SHIFT]);
        log_printf("[swin_info] start_x = %u, start_y = %u, width = %u, height = %u, downsample = %u",
                   unsigned(rd_le32(t + VIG_T_X)), unsigned(rd_le32(t + VIG_T_Y)), unsigned(rd_le32(t + VIG_T_W)),
                   unsigned(rd_le32(t + VIG_T_H)), unsigned(rd_le32(t + VIG_T_SAMPLING)));
        log_printf("Addrees of gain tables (R, Ge, Go, B) = (0x%X, 0x%X, 0x%X, 0x%X)", unsigned(addr(t + VIG_T_PLANE(0))),
                   unsigned(addr(t + VIG_T_PLANE(1))), unsigned(addr(t + VIG_T_PLANE(2))), unsigned(addr(t + VIG_T_PLANE(3))));
    }
}

// The five values of a warp or CA selection, checked in their order; 0 when every one is in
// range, else the message and -1.
int selection_checked(char **argv, UW v[5])
{
    for (int i = 0; i < 5; i++) v[i] = UW(strtoul(argv[3 + i], nullptr, 0));
    const char *msg = v[4] > 65536 ? "decay_ratio must be within 0~65536"
                      : v[3] > 65536 ? "Wgt_0 must be within 0~65536"
                      : v[1] > 4     ? "id_0 must be within 0~4"
                      : v[2] > 4     ? "id_1 must be within 0~4"
                      : v[0] > 1     ? "enable must be 0 or 1"
                                     : nullptr;
    if (!msg) return 0;
    log_printf("%s", msg);
    return -1;
}

struct lens_site {
    int id;
    const char *usage;
    const char *no_data;
    UB (*enabled)(void);
    int (*apply)(UW, UW, UW, UW, UW);
};

const lens_site WARP = {
    CAL_SITE_WARP,
    "t cal -warp status: Print WARP site status\nt cal -warp select [enable] [id0] [id1] [wgt_0] [decay_ratio]: select "
    "warp table; wgt_0, decay_ratio must <= 0x10000\n",
    "There is no WARP calibration data", calib_warp_get_enable, calib_warp_apply};
const lens_site CA = {
    CAL_SITE_CA,
    "t cal -ca status: Print CA site status\nt cal -ca select [enable] [id0] [id1] [wgt_0] [decay_ratio]: select ca table; "
    "wgt_0, decay_ratio must <= 0x10000\n",
    "There is no CA calibration data", calib_ca_get_enable, calib_ca_apply};

// "select": the site's selection when its data is there and the values are in range; the
// selection's result, or -1 after the message and the usage.
int lens_select(void *env, int argc, char **argv, const lens_site &s)
{
    if (argc < 8) return print_usage(env, s.usage);
    if (!s.enabled()) {
        log_printf("%s", s.no_data);
        return print_usage(env, s.usage);
    }
    UW v[5];
    if (selection_checked(argv, v) < 0) return print_usage(env, s.usage);
    const int r = s.apply(v[0], v[1], v[2], v[3], v[4]);
    if (r == -1) return print_usage(env, s.usage);
    return r;
}

const char FPN_USAGE[] =
    "t cal -fpn init : re-init FPN to normal condition\nt cal -fpn reload : (the same as t cal -fpn init)\nt cal -fpn info : "
    "print FPN information\nt cal -fpn debug [0/1] : toggle APP-level FPN debug information\nt cal -fpn set [buf_idx] "
    "[byte_value] : Set FPN map to value\nt cal -fpn rd [buf_idx] [file_name] : Read FPN map from file\nt cal -fpn rdbmp "
    "[buf_idx] [file_name] : Read FPN map from bmp file\nt cal -fpn save [buf_idx] [file_name] : Save FPN map to file\nt cal "
    "-fpn savebmp [buf_idx] [file_name] : Save FPN map to bmp file\nt cal -fpn predict [buf_idx]: Predict packed size of FPN "
    "map to NAND\nt cal -fpn sensor_cal [type] [mode] : capture raw image for FPN/Vignette\nt cal -fpn dump [buf_idx] "
    "[method] [filename]: Dump badpixel location(0:terminal 1:coordination 2:bit file 3:bmp file)\nt cal -fpn rotation : FPN "
    "map rotation\nt cal -fpn enable [0/1]\n";

// The map buffer an argument names: its state, or false when the index lies outside the
// buffer table or nothing is allocated there.
bool fpn_buffer(const char *arg, fpn_buf_state *st)
{
    char *end = nullptr;
    const long b = strtol(arg, &end, 0);
    if (end == arg || *end != '\0' || b < 0 || b >= FPN_BUFFERS) return false;
    return fpn_buf_info(int(b), st) == 0 && st->allocated && st->size;
}

UB *buffer_bytes(const fpn_buf_state &st) { return reinterpret_cast<UB *>(static_cast<uintptr_t>(st.address)); }

int fpn_file(void *env, const char *sub, const fpn_buf_state &st, const char *path)
{
    const bool read = sub[0] == 'r';
    ff_file *f = ff_fopen(path, read ? "r" : "w");
    if (!f) {
        zelqsh_printf(shell_of(env), read ? "Can't read the file %s\n" : "Can't create the file %s\n", path);
        return -1;
    }
    const size_t n = read ? ff_fread(buffer_bytes(st), 1, st.size, f) : ff_fwrite(buffer_bytes(st), 1, st.size, f);
    ff_fclose(f);
    log_printf(read ? "Read %d byte Done" : "Write %d byte Done", int(n));
    return n == st.size ? 0 : -1;
}

}  // namespace

extern "C" int test_cal_fpn(void *env, int argc, char **argv)
{
    const char *sub = argc >= 3 ? argv[2] : "";
    if (!strcmp(sub, "info")) {
        fpn_print_info();
        return 0;
    }
    if (!strcmp(sub, "init")) return calib_init_site(CAL_SITE_FPN, 0, 99) < 0 || calib_init_site(CAL_SITE_FPN, 1, 99) < 0 ? -1 : 0;
    if (!strcmp(sub, "reload")) return fpn_reload() < 0 ? -1 : 0;
    const bool set = !strcmp(sub, "set"), rd = !strcmp(sub, "rd"), save = !strcmp(sub, "save");
    if (set || rd || save) {
        fpn_buf_state st{};
        if (argc < 5 || !fpn_buffer(argv[3], &st)) return print_usage(env, FPN_USAGE);
        if (!set) return fpn_file(env, sub, st, argv[4]);
        const UB value = UB(strtoul(argv[4], nullptr, 0));
        memset(buffer_bytes(st), value, st.size);
        log_printf("Set FPN buf #%d (address:0x%x) to 0x%X", atoi(argv[3]), unsigned(st.address), unsigned(value));
        return 0;
    }
    if (!strcmp(sub, "predict")) {
        fpn_buf_state st{};
        if (argc < 4 || !fpn_buffer(argv[3], &st)) return print_usage(env, FPN_USAGE);
        const int r = fpn_map_predict(atoi(argv[3]), 1);
        if (r == -1) log_printf_color(COLOR_RED, "Predict FPN MAP fail");
        return r < 0 ? -1 : 0;
    }
    if (!strcmp(sub, "debug")) {
        if (argc < 4) return print_usage(env, FPN_USAGE);
        fpn_set_debug(atoi(argv[3]));
        return 0;
    }
    if (!strcmp(sub, "cmd")) {
        if (argc < 4) return print_usage(env, FPN_USAGE);
        UW block[32] = {UW(strtoul(argv[3], nullptr, 0))};
        return VQP_img_algo_cmd(IMG_FPN_CMD, FPN_OP_SEND, addr(block)) == -1 ? -1 : 0;
    }
    const bool rdbmp = !strcmp(sub, "rdbmp"), savebmp = !strcmp(sub, "savebmp");
    if (rdbmp || savebmp) {
        fpn_buf_state st{};
        if (argc < 5 || !fpn_buffer(argv[3], &st)) return print_usage(env, FPN_USAGE);
        const int b = atoi(argv[3]);
        ff_file *f = ff_fopen(argv[4], rdbmp ? "r" : "w");
        if (!f) {
            zelqsh_printf(shell_of(env), rdbmp ? "Can't read the file %s\n" : "Can't create the file %s\n", argv[4]);
            return print_usage(env, FPN_USAGE);
        }
        ff_fclose(f);
        // The bitmap is always the 1-bit form of the map: savebmp's option changes nothing.
        const int r = rdbmp ? fpn_map_from_bmp(b, argv[4]) : fpn_map_to_bmp(b, argv[4]);
        return r == -1 ? print_usage(env, FPN_USAGE) : r;
    }
    if (!strcmp(sub, "sensor_cal")) {
        const char *type = argc >= 4 ? argv[3] : "";
        if (!strcmp(type, "fpn") && argc >= 5) {
            const int mode = atoi(argv[4]);
            log_printf("capture FPN Mode %d raw image", mode);
            return fpn_capture_mode_raw(mode) < 0 ? -1 : 0;
        }
        if (!strcmp(type, "vnc")) {
            const int r = calib_vig_capture_raw_file();
            if (r < 0) {
                log_printf("capture vignette raw image NG");
                return r;
            }
            log_printf("capture Vignette raw image");
            return 0;
        }
        zelqsh_printf(shell_of(env), "t cal -fpn sensor_cal [type] [mode] : capture raw image for FPN/Vignette\n");
        zelqsh_printf(shell_of(env), "type: [fpn] for FPN calibration, [vnc] for Vignette calibration\n");
        zelqsh_printf(shell_of(env), "mode: FPN mode,1/2/3..... \n");
        return -1;
    }
    if (!strcmp(sub, "dump")) {
        fpn_buf_state st{};
        if (argc < 6 || !fpn_buffer(argv[3], &st)) return print_usage(env, FPN_USAGE);
        const int r = fpn_dump_map(atoi(argv[3]), atoi(argv[4]), argv[5]);
        if (r >= 0) log_printf("FPN buf #%d: %d bad pixels", atoi(argv[3]), r);
        return r < 0 ? -1 : 0;
    }
    if (!strcmp(sub, "rotation")) return fpn_map_rotate() < 0 ? -1 : 0;
    if (!strcmp(sub, "flip")) {
        const UW words[2] = {0, 0};
        return sensor_reg_write(0, SENSOR_CMD_FLIP, words) < 0 ? -1 : 0;
    }
    if (!strcmp(sub, "enable")) {
        if (argc < 4) return print_usage(env, FPN_USAGE);
        UW dpc = 0;
        VQP_sensor_img_cmd(SIMG_DPC_GET, 0, addr(&dpc));
        if (atoi(argv[3]) != 0) {
            log_printf("enable dpc and reload FPN MAP");
            UB on[8] = {1, 1, 1, 1};
            VQP_img_algo_cmd(IMG_AAA_SWITCH_SET, addr(on), 0);
            return fpn_reload() < 0 ? -1 : 0;
        }
        fpn_buf_state st{};
        if (argc < 5 || !fpn_buffer(argv[4], &st)) return print_usage(env, FPN_USAGE);
        UB adj_off[8] = {1, 1, 1, 0};
        log_printf("disable adj");
        VQP_img_algo_cmd(IMG_AAA_SWITCH_SET, addr(adj_off), 0);
        log_printf("disable dpc");
        VQP_sensor_img_cmd(SIMG_DPC_SET, 0, 0);
        memset(buffer_bytes(st), 0, st.size);
        log_printf("Set FPN buf #%d (address:0x%x) to 0x%X", atoi(argv[4]), unsigned(st.address), 0u);
        return 0;
    }
    // The still exposure record "-fpn ae" would send has no field order given for its eight
    // numbers; the option says so and fails.
    if (!strcmp(sub, "ae")) {
        log_printf("t cal -fpn %s not built", sub);
        return -1;
    }
    return print_usage(env, FPN_USAGE);
}

extern "C" int test_cal_vnc(void *env, int argc, char **argv)
{
    if (argc >= 3 && !strcmp(argv[2], "status")) return site_status(CAL_SITE_VIGNETTE);
    if (argc >= 3 && !strcmp(argv[2], "info")) {
        vig_print_info();
        return 0;
    }
    if (argc == 6 && !strcmp(argv[2], "vig_rotate")) {
        const UW words[3] = {UW(atoi(argv[3])), UW(atoi(argv[4])), UW(atoi(argv[5]))};
        if (words[0] > 2) return -1;
        return VQP_img_algo_cmd(IMG_VIG_CTRL, VIG_OP_ROTATE, addr(words)) == -1 ? -1 : 0;
    }
    return print_usage(env, VNC_USAGE);
}

extern "C" int test_cal_warp(void *env, int argc, char **argv)
{
    if (argc >= 3 && !strcmp(argv[2], "status")) return site_status(WARP.id);
    if (argc >= 3 && !strcmp(argv[2], "select")) return lens_select(env, argc, argv, WARP);
    if (argc >= 3 && !strcmp(argv[2], "simple")) {
        const int r = calib_warp_chart_test();
        if (r == -1) return -1;
        return calib_save(CAL_SITE_WARP) < 0 ? -1 : 0;
    }
    return print_usage(env, WARP.usage);
}

// A valid selection is the command's success: it does not end with the usage.
extern "C" int test_cal_ca(void *env, int argc, char **argv)
{
    if (argc >= 3 && !strcmp(argv[2], "status")) return site_status(CA.id);
    if (argc >= 3 && !strcmp(argv[2], "select")) return lens_select(env, argc, argv, CA);
    return print_usage(env, CA.usage);
}

extern "C" int test_cal_ae(void *env, int argc, char **argv)
{
    if (argc >= 3 && !strcmp(argv[2], "info")) {
        static const char *const fmt[2] = {"video ae_info: ev:%4d sht:%4d agc:%4d iris:%4d dgain:%4d flash:%d",
                                           "still ae_info: ev:%4d sht:%4d agc:%4d iris:%4d dgain:%4d flash:%d"};
        for (UW still = 0; still < 2; still++) {
            ae_info ae{};
            calib_ae_read(still, &ae);
            log_printf(fmt[still], int(ae.ev), int(ae.sht), int(ae.agc), int(ae.iris), int(ae.dgain), int(ae.flash));
        }
        return 0;
    }
    return print_usage(env, "t cal -ae [info] : Display AE info\n");
}

extern "C" int test_cal_me(void *env, int argc, char **argv)
{
    if (argc != 7)
        return print_usage(env, "t cal -me [mode][agc][shutter][iris][dgain] : Set specified parameter\n\tmode = [0|1], "
                                "0:VIDEO, 1:STILL\n");
    ae_info ae{};
    ae.agc = H(atoi(argv[3])), ae.sht = H(atoi(argv[4])), ae.iris = H(atoi(argv[5])), ae.dgain = atoi(argv[6]);
    if (atoi(argv[2]) != 0) return calib_ae_set_still(&ae) == -1 ? -1 : 0;
    // The video exposure goes out as channel 0's record pair, the direct-set kind second.
    ae_exp_record exposure[2] = {};
    calib_ae_info_to_record(&ae, &exposure[0]);
    return VQP_img_algo_cmd(IMG_VIDEO_AE_SET, addr(exposure), 1) == -1 ? -1 : 0;
}
