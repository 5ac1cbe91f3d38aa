// "t dspinfo": the DSP command trace switches (the whole set, the IDSP set, one command by name
// or code), the DSP debug check switches that the message processing reads, the driver message
// log (modes, VCAP waits, the ring written to a file), the DSP's initialisation data, microcode
// version, default command list, message ring, video preprocessing, video planes and IAV objects,
// the bit-rate monitor, and one raw command.
#include <stdlib.h>
#include <string.h>

#include <core/print.h>
#include <core/util.h>
#include <dsp/brate_mon.h>
#include <dsp/cmdq.h>
#include <dsp/drvmsg.h>
#include <dsp/dsp_cmd.h>
#include <dsp/dsp_print.h>
#include <dsp/iavobj.h>
#include <dsp/mem_budget.h>
#include <dsp/sync.h>
#include <zq4/dsp_ucode.h>

#include <shell/shell.h>

#include "drv_tests.h"

namespace {

// Show mode of dsp_cmd_log_show.
constexpr int SHOW_DISABLED = 0, SHOW_ENABLED = 1, SHOW_ALL = 2;
// Debug check switch bytes.
constexpr int SW_MRGN = 0, SW_TCCHK = 1, SW_PAUSECHK = 2, SW_DESCCHK = 3;
// Driver log categories 1 and 4 (category n is bit n - 1) follow pause checks.
constexpr UW PAUSECHK_LOG_BITS = 0x9;
// Driver message mode selectors.
constexpr int DRVMSG_ON_OFF = 0, DRVMSG_LOG = 1, DRVMSG_SHOW = 2;
constexpr TMO VCAP_WAIT_MS = 100;

int usage(zelqsh_env *env)
{
    zelqsh_printf(env,
                  "Usage: t dspinfo\n"
                  " DSP Information ----------------------------------------------------\n"
                  "   dsp_info                       : DSP initialisation data\n"
                  "   dsp_ver                        : microcode version\n"
                  "   dsp_msg                        : DSP returned messages\n"
                  "   def_cmd                        : default command list\n"
                  "   pcdump                         : DSP debug registers\n"
                  " Show DSP Command ---------------------------------------------------\n"
                  "   show_cmd help                  : detailed help\n"
                  "   show_cmd list_ena|list_dis     : commands shown or not shown\n"
                  "   show_cmd on|off                : show all DSP commands or none\n"
                  "   show_cmd NAME|0xCODE [1|0]     : show one command or not\n"
                  " DSP Command utility------------------------------------------------\n"
                  "   dsp_cmd on|off                 : show all DSP commands or none\n"
                  "   idsp_cmd on|off                : show the IDSP commands or not\n"
                  "   waitvdsp IRQ TIMEOUT           : wait IRQ VCAP events (TIMEOUT ms each)\n"
                  "   drvmsg on|off                  : DSP driver debug messages\n"
                  "   drvmsg show|log [IRQ] [VAL]    : show or log mode (for IRQ VCAP events)\n"
                  "   drvmsg dump FILE | drvdump FILE: driver message ring to a file\n"
                  "   cmd W0 [W1 ... W31]            : one raw DSP command\n"
                  "   brate all|0|1|2 [on|off|reset|show] : bit-rate monitor\n"
                  "   dsp_mrgn|tcchk|pausechk|bschk on|off, descchk vid_enc|aud_enc|off\n"
                  "   vdsp|dbg on|off                : show the VDSP service's or the debug traces\n"
                  " IAV Information ----------------------------------------------------\n"
                  "   vid_enc|vid_dec|aud_enc|aud_dec|pic_enc|pic_dec|raw_enc : IAV object\n"
                  "   vout0_info|vout1_info          : video output 0 (LCD) or 1 (TV)\n"
                  "   vid_proc                       : video preprocessing\n");
    return -1;
}

// "on" 1, "off" 0, anything else -1.
int on_off(const char *w)
{
    if (w && strcmp(w, "on") == 0) return 1;
    if (w && strcmp(w, "off") == 0) return 0;
    return -1;
}

int show_cmd(zelqsh_env *env, int argc, char **argv)
{
    if (argc < 3) return usage(env);
    const char *w = argv[2];
    if (strcmp(w, "help") == 0) return dsp_cmd_log_show(SHOW_ALL), 0;
    if (strcmp(w, "list_ena") == 0) return dsp_cmd_log_show(SHOW_ENABLED), 0;
    if (strcmp(w, "list_dis") == 0) return dsp_cmd_log_show(SHOW_DISABLED), 0;
    const int sw = on_off(w);
    if (sw >= 0) return dsp_cmd_log_all_set(sw), 0;
    UW flag = 1;
    if (argc > 3 && !zqdrv::parse_num(argv[3], &flag)) return usage(env);
    int r;
    if ((w[0] == '0') && (w[1] == 'x' || w[1] == 'X')) {
        char *end = nullptr;
        const unsigned long code = strtoul(w + 2, &end, 16);
        r = end && *end == 0 && end != w + 2 ? dsp_cmd_log_set_by_code(UW(code), flag) : -1;
    } else {
        r = dsp_cmd_log_set_by_name(w, flag);
    }
    if (r == -1) {
        dsp_cmd_log_show(SHOW_ALL);
        zelqsh_printf(env, "Error: unknown command name\n");
        return -1;
    }
    return 0;
}

int check_switch(zelqsh_env *env, int which, const char *w)
{
    int v = on_off(w);
    if (which == SW_DESCCHK && w) {
        if (strcmp(w, "vid_enc") == 0) v = 1;
        else if (strcmp(w, "aud_enc") == 0) v = 2;
    }
    if (v < 0) return usage(env);
    dsp_syscfg_set(which, UB(v));
    if (which == SW_PAUSECHK && v) set_dsp_drvmsg_mode(DRVMSG_LOG, get_dsp_drvmsg_mode(DRVMSG_LOG) | PAUSECHK_LOG_BITS);
    if (which == SW_TCCHK) zelqsh_printf(env, "timecode check %s\n", v ? "on" : "off");
    return 0;
}


// The DSP's initialisation data, field by field.
int dsp_info()
{
    UB d[DSP_INIT_DATA_SIZE];
    if (sync_dsp_init_data(d) < 0) return -1;
    static const struct { const char *name; UW off; } fields[] = {
        {"default_binary_data_ptr", DSP_INIT_DEFAULT_BINARY_DATA_PTR}, {"cmd_data_ptr", DSP_INIT_CMD_DATA_PTR},
        {"cmd_data_size", DSP_INIT_CMD_DATA_SIZE}, {"result_queue_ptr", DSP_INIT_RESULT_QUEUE_PTR},
        {"result_queue_size", DSP_INIT_RESULT_QUEUE_SIZE}, {"message_mechanism", DSP_INIT_MESSAGE_MECHANISM},
        {"seamless_lcd_mode", DSP_INIT_SEAMLESS_LCD_MODE}, {"operation_mode", DSP_INIT_OPERATION_MODE},
        {"default_config_ptr", DSP_INIT_DEFAULT_CONFIG_PTR}, {"default_config_size", DSP_INIT_DEFAULT_CONFIG_SIZE},
        {"dsp_buf_ptr", DSP_INIT_DSP_BUF_PTR}, {"dsp_buf_size", DSP_INIT_DSP_BUF_SIZE},
        {"vdsp_info_ptr", DSP_INIT_VDSP_INFO_PTR}, {"pjpeg_buf_ptr", DSP_INIT_PJPEG_BUF_PTR},
        {"pjpeg_buf_size", DSP_INIT_PJPEG_BUF_SIZE}, {"boot_mode", DSP_INIT_BOOT_MODE},
    };
    log_printf("DSP init data:");
    for (const auto &f : fields) log_printf("  %-24s = 0x%08x", f.name, unsigned(dsp_rd32(d + f.off)));
    return 0;
}

// drvmsg show|log [irq] [val]: with both numbers the mode for irq VCAP events (then the previous
// one back), else the current mode.
int drvmsg_mode(zelqsh_env *env, int argc, char **argv, int selector, const char *name)
{
    UW irq = 0, val = 0;
    if (argc < 5) {
        log_printf("current drvmsg %s_mode:%d", name, int(get_dsp_drvmsg_mode(selector)));
        return 0;
    }
    if (!zqdrv::parse_num(argv[3], &irq) || !zqdrv::parse_num(argv[4], &val)) return usage(env);
    const UW prev = get_dsp_drvmsg_mode(selector);
    set_dsp_drvmsg_mode(selector, val);
    if (irq == 0) return 0;
    const int rc = iav_wait_vcap_2(int(irq), VCAP_WAIT_MS);
    set_dsp_drvmsg_mode(selector, prev);
    return rc < 0 ? -1 : 0;
}

int drvmsg(zelqsh_env *env, int argc, char **argv)
{
    const char *w = argc > 2 ? argv[2] : "";
    const int v = on_off(w);
    if (v >= 0) {
        set_dsp_drvmsg_mode(DRVMSG_ON_OFF, UW(v));
        return 0;
    }
    if (strcmp(w, "show") == 0) return drvmsg_mode(env, argc, argv, DRVMSG_SHOW, "show");
    if (strcmp(w, "log") == 0) return drvmsg_mode(env, argc, argv, DRVMSG_LOG, "log");
    if (strcmp(w, "dump") == 0) {
        if (argc < 4) {
            zelqsh_printf(env, "no path_file_name\n");
            return -1;
        }
        return iav_drvmsg_dump(argv[3]) < 0 ? -1 : 0;
    }
    return usage(env);
}

int brate(zelqsh_env *env, int argc, char **argv)
{
    if (argc < 3) return usage(env);
    UW type;
    if (strcmp(argv[2], "all") == 0) type = BRATE_MON_ALL;
    else if (!zqdrv::parse_num(argv[2], &type) || type >= BRATE_MON_STREAMS) {
        zelqsh_printf(env, "stream_type not support\n");
        return -1;
    }
    const char *w = argc > 3 ? argv[3] : nullptr;
    if (w && strcmp(w, "on") == 0) return brate_mon_set(type, 1, 0), 0;
    if (w && (strcmp(w, "off") == 0 || strcmp(w, "reset") == 0)) return brate_mon_set(type, 0, 0), 0;
    for (UW t = type == BRATE_MON_ALL ? 0 : type; t < (type == BRATE_MON_ALL ? BRATE_MON_STREAMS : type + 1); t++) {
        UW frames = 0;
        uint64_t bytes = 0;
        brate_mon_get(t, &frames, &bytes);
        if (w && strcmp(w, "show") == 0) log_printf("stream:%d frames:%d size:%d", int(t), int(frames), int(bytes));
    }
    if (!w) brate_mon_show(type);
    else if (strcmp(w, "show") != 0) return usage(env);
    return 0;
}

// Up to 32 words as one raw command; the words not given are 0.
int raw_cmd(zelqsh_env *env, int argc, char **argv)
{
    if (argc < 3 || argc - 2 > int(DSP_CMD_SIZE / 4)) return usage(env);
    dsp_cmd c{};
    for (int i = 0; i < int(DSP_CMD_SIZE / 4); i++) {
        UW w = 0;
        if (i + 2 < argc && !zqdrv::parse_num(argv[i + 2], &w)) return usage(env);
        dsp_wr32(c.b + 4 * i, w);
        zelqsh_printf(env, "cmd_u32_param[%d] = 0x%x\n", i, unsigned(w));
    }
    return dsp_post_cmd(0, &c, 0) < 0 ? -1 : 0;
}

int iav_object(const char *w)
{
    static const struct { const char *word; UW purpose; } objs[] = {
        {"vid_enc", VIDEO_ENCODE_ID}, {"vid_dec", VIDEO_DECODE_ID}, {"aud_enc", AUDIO_ENCODE_ID}, {"aud_dec", AUDIO_DECODE_ID},
        {"pic_enc", PIC_ENCODE_ID},   {"pic_dec", PIC_DECODE_ID},   {"raw_enc", RAW_ENCODE_ID},
    };
    for (const auto &o : objs)
        if (strcmp(w, o.word) == 0) return iavobj_show(o.purpose), 0;
    return -1;
}

// Words whose printers or switches the DSP layer does not have yet.
int not_built(const char *w)
{
    log_printf("t dspinfo %s: not built in the DSP layer", w);
    return -1;
}

}  // namespace

extern "C" int test_dspinfo(zelqsh_env *env, int argc, char **argv)
{
    if (argc < 2) return usage(env);
    const char *w = argv[1];
    if (strcmp(w, "show_cmd") == 0) return show_cmd(env, argc, argv);
    if (strcmp(w, "dsp_cmd") == 0 || strcmp(w, "idsp_cmd") == 0) {
        const int v = on_off(argc > 2 ? argv[2] : nullptr);
        if (v < 0) return usage(env);
        if (w[0] == 'd') dsp_cmd_log_all_set(v);
        else idsp_cmd_log_all_set(v);
        return 0;
    }
    static const struct { const char *name; int which; } switches[] = {
        {"dsp_mrgn", SW_MRGN}, {"tcchk", SW_TCCHK}, {"pausechk", SW_PAUSECHK}, {"descchk", SW_DESCCHK}};
    for (const auto &s : switches)
        if (strcmp(w, s.name) == 0) return check_switch(env, s.which, argc > 2 ? argv[2] : nullptr);
    if (strcmp(w, "drvdump") == 0) {
        if (argc < 3) {
            zelqsh_printf(env, "no path_file_name\n");
            return -1;
        }
        return iav_drvmsg_dump(argv[2]) < 0 ? -1 : 0;
    }
    if (strcmp(w, "pcdump") == 0) {
        // This chip's DSP cores have no debug registers the ARM can read.
        zelqsh_printf(env, "ERR: dump_dsp_debug_info() do not support this chip yet\n");
        return -1;
    }
    if (strcmp(w, "dsp_info") == 0) return dsp_info();
    if (strcmp(w, "dsp_ver") == 0) {
        ucode_version_info v{};
        return get_ucode_version(&v) < 0 ? -1 : 0;
    }
    if (strcmp(w, "def_cmd") == 0) return dsp_def_cmd_list_dump() < 0 ? -1 : 0;
    if (strcmp(w, "dsp_msg") == 0) return dsp_print_messages();
    if (strcmp(w, "vdsp") == 0 || strcmp(w, "dbg") == 0) {
        const int v = on_off(argc > 2 ? argv[2] : nullptr);
        if (v < 0) return usage(env);
        if (w[0] == 'v') dsp_vdsp_debug(v);
        else dsp_debug_switch(v);
        return 0;
    }
    if (strcmp(w, "vid_proc") == 0) return dsp_print_vid_proc();
    if (strcmp(w, "vout0_info") == 0 || strcmp(w, "vout1_info") == 0) return dsp_print_vout_info(w[4] - '0');
    if (strcmp(w, "drvmsg") == 0) return drvmsg(env, argc, argv);
    if (strcmp(w, "waitvdsp") == 0) {
        UW irq, tmo;
        if (argc < 4 || !zqdrv::parse_num(argv[2], &irq) || !zqdrv::parse_num(argv[3], &tmo)) return usage(env);
        return iav_wait_vcap_2(int(irq), TMO(tmo)) < 0 ? -1 : 0;
    }
    if (strcmp(w, "brate") == 0) return brate(env, argc, argv);
    if (strcmp(w, "cmd") == 0) return raw_cmd(env, argc, argv);
    if (iav_object(w) == 0) return 0;
    for (const char *nb : {"bschk"})
        if (strcmp(w, nb) == 0) return not_built(w);
    return usage(env);
}

extern "C" void test_dspinfo_register(void)
{
    test_cmd_register("dspinfo", [](void *env, int argc, char **argv) {
        return test_dspinfo(static_cast<zelqsh_env *>(env), argc, argv);
    });
}
