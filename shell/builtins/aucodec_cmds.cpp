// "t aucodec": the external audio codec's registers read and written by hand, a burst of values
// from a text file, and the output and input modes of every installed codec.
#include <stdlib.h>
#include <string.h>

#include <audio/aucodec.h>
#include <core/print.h>
#include <storage/ff.h>

#include "dev_tests.h"
#include "drv_tests.h"

namespace {

constexpr int LINE_MAX_CHARS = 50;

const char k_rdau_usage[] =
    "Usage : t aucodec rdau [inst_idx] [reg_addr] [no]\n[inst_idx] : the instance of the audio CODEC\n"
    "[reg_addr] : audio CODEC internal register address\n[no] : how many following registers value will be read out\n";
const char k_wrau_usage[] =
    "Usage : t aucodec wrau [inst_idx] [reg_addr] [value]\n[inst_idx] : the instance of the audio CODEC\n"
    "[reg_addr] : audio codec internal register address\n[value] : the value want to re-program\n";
const char k_burst_usage[] =
    "Usage : t aucodec wrau [inst_idx] [reg_addr] [filename]\n[inst_idx] : the instance of the audio CODEC\n"
    "[reg_addr] : audio codec internal register address\n[filename] : the file that contains the data\n";
const char k_out_usage[] = "Usage : t aucodec setoutput [out_mode]\n[out_mode] : Output mode of the audio CODEC\n";
const char k_in_usage[] = "Usage : t aucodec setinput [in_mode]\n[in_mode] : Input mode of the audio CODEC\n";

int usage(zelqsh_env *env, const char *text)
{
    zelqsh_printf(env, "%s", text);
    return -1;
}

// The codec instance: decimal digits only.
bool parse_dec(const char *w, UW *out)
{
    if (!w || !*w) return false;
    char *end = nullptr;
    const unsigned long v = strtoul(w, &end, 10);
    if (*end || w[0] < '0' || w[0] > '9') return false;
    *out = UW(v);
    return true;
}

int rdau(zelqsh_env *env, int argc, char **argv)
{
    UW inst, reg, n;
    if (argc < 5 || !parse_dec(argv[2], &inst) || !zqdrv::parse_num(argv[3], &reg) || !parse_dec(argv[4], &n))
        return usage(env, k_rdau_usage);
    for (UW i = 0; i < n; i++) {
        UW v = 0;
        const aucodec_reg_req r{UB(inst), UH(reg + i), &v};
        if (aucodec_reg_read(&r) != 0) {
            log_printf("<AUCODEC> register 0x%X of codec %u cannot be read", unsigned(reg + i), unsigned(inst));
            return -1;
        }
        log_printf("[%X] = 0x%X", unsigned(reg + i), unsigned(v));
    }
    return 0;
}

int wrau(zelqsh_env *env, int argc, char **argv)
{
    UW inst, reg, v;
    if (argc < 5 || !parse_dec(argv[2], &inst) || !zqdrv::parse_num(argv[3], &reg) || !zqdrv::parse_num(argv[4], &v))
        return usage(env, k_wrau_usage);
    const aucodec_reg_req r{UB(inst), UH(reg), &v};
    return aucodec_reg_write(&r) == 0 ? 0 : -1;
}

// One line of the file into `line` (without its end); false at the end of the file.
bool read_line(ff_file *f, char *line, int cap)
{
    int n = 0, c;
    while ((c = ff_fgetc(f)) >= 0) {
        if (c == '\n') break;
        if (c != '\r' && n < cap - 1) line[n++] = char(c);
    }
    line[n] = 0;
    return c >= 0 || n > 0;
}

int wrau_burst(zelqsh_env *env, int argc, char **argv)
{
    UW inst, reg;
    if (argc < 5 || !parse_dec(argv[2], &inst) || !zqdrv::parse_num(argv[3], &reg))
        return usage(env, k_burst_usage);
    const char *file = argv[4];
    log_printf("audio_sim_path  %s", file);
    ff_file *f = ff_fopen(file, "rb");
    if (!f) {
        log_printf("Can not open audio source file %s", file);
        return -1;
    }
    const aucodec_reg_req req{UB(inst), 0, nullptr};
    UH buf[AUCODEC_BURST_MAX];
    UW held = 0, total = 0, at = reg;
    char line[LINE_MAX_CHARS + 1];
    int rc = 0;
    while (rc == 0 && read_line(f, line, sizeof line)) {
        if (!line[0]) continue;   // a blank line (the file's last line end) holds no value
        UW v;
        if (!zqdrv::parse_num(line, &v)) {
            zelqsh_printf(env, "%s", k_burst_usage);
            rc = -1;
            break;
        }
        buf[held++] = UH(v);
        total++;
        if (held == AUCODEC_BURST_MAX) {
            rc = aucodec_burst_write(&req, at, buf, held);
            at += held;
            held = 0;
        }
    }
    if (rc == 0 && held) rc = aucodec_burst_write(&req, at, buf, held);
    ff_fclose(f);
    if (rc != 0) return -1;
    log_printf("Burst write to audio codec %d data", int(total));
    return 0;
}

int set_mode(zelqsh_env *env, int argc, char **argv, bool output)
{
    UW mode;
    if (argc < 3 || !zqdrv::parse_num(argv[2], &mode)) return usage(env, output ? k_out_usage : k_in_usage);
    const int rc = output ? aucodec_set_outputs(mode) : aucodec_set_input_mode(mode);
    log_printf("<AUCODEC> Set audio CODEC %s mode as 0x%x", output ? "output" : "input", unsigned(mode));
    return rc == 0 ? 0 : -1;
}

}  // namespace

extern "C" int test_aucodec(zelqsh_env *env, int argc, char **argv)
{
    const char *w = argc > 1 ? argv[1] : "";
    if (strcmp(w, "rdau") == 0) return rdau(env, argc, argv);
    if (strcmp(w, "wrau") == 0) return wrau(env, argc, argv);
    if (strcmp(w, "wrau_burst") == 0) return wrau_burst(env, argc, argv);
    if (strcmp(w, "setoutput") == 0) return set_mode(env, argc, argv, true);
    if (strcmp(w, "setinput") == 0) return set_mode(env, argc, argv, false);
    zelqsh_printf(env, "Audio CODEC test command list:\n\trdau\n\twrau\n\twrau_burst\n\tsetoutput\n\tsetinput\n");
    return -1;
}
