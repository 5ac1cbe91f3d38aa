// DSP commands: the 128-byte record, the command table that names every command, the command
// log switches and flags, and the description of a command's layout from which its builder, its
// DSP_LOG printer and its layout test all come.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <itron.h>
#include <zq4/dsp_ucode.h>
#ifdef __cplusplus
#include <zq4/dsp_cmd_fields.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

// One command as the DSP reads it: little-endian, word 0 the command word, bytes that no field
// covers 0. Builders fill it byte by byte; it is never a host struct of fields.
typedef struct dsp_cmd {
    UB b[DSP_CMD_SIZE];
} dsp_cmd;

// A row of the command table; the log-flag index equals the row number.
typedef struct dsp_cmd_info {
    const char *name;
    UW cmd_code;
    UW log_flag_index;
} dsp_cmd_info;

#define DSP_CMD_INFO_ROWS 210

// The command layer's globals.
typedef struct dsp_cmd_globals {
    UB enc_mode_stream0;      // mode of the last H264_ENCODING_SETUP posted for stream 0
    UB idsp_api_single_buf;
    H idsp_mtx;
    UW dsp_cmd_log_all;       // trace every command of the 0x1xxx-0xfxxx families
    UW idsp_cmd_log_all;      // trace every IDSP image command
    UW setup_bitrate[4];      // average bit rate of the last H264_ENCODING_SETUP per stream id
    UW jpeg_bs_fifo_ctrl;
    UW def_cfg;               // nonzero: builders post to the default command list
    UW dec_bits_update_cnt;   // H264_DECODE_BITS_FIFO_UPDATE commands posted
} dsp_cmd_globals;

dsp_cmd_globals *dsp_cmd_globals_get(void);
// The default-configuration switch (set while a boot or mode switch builds the start-up list).
void dsp_def_cfg_set(int on);
int dsp_def_cfg_get(void);

// The table, ended by {0, 0, 0xffffffff}; lookups answer the terminating row when nothing matches.
const dsp_cmd_info *dsp_cmd_info_table(void);
const dsp_cmd_info *dsp_cmd_info_by_code(UW code);
const dsp_cmd_info *dsp_cmd_info_by_name(const char *name);

// Command log control.
void dsp_cmd_log_all_set(int on);
void idsp_cmd_log_all_set(int on);
int dsp_cmd_log_any_all(void);
int dsp_cmd_log_set_by_name(const char *name, UW value);
int dsp_cmd_log_set_by_code(UW code, UW value);
void dsp_cmd_log_show(int which);
// The flag byte of a table row (0 for a row outside the table); all flags cleared at DSP start.
UB dsp_cmd_log_flag(UW row);
void dsp_cmd_log_flags_clear(void);

#ifdef __cplusplus
}

// --- layout descriptions ------------------------------------------------------------------------

// The road a command takes to the DSP.
enum class dsp_road : uint8_t {
    def_group,    // default list while the default-configuration switch is on, else the general post
    group_only,   // always the general post
    idsp_batch,   // the IDSP batch dispatcher, by the batch address the request carries
};

// One command: its code, table row, road, trace switch, title, body length (bytes copied from
// the request to byte 4) and fields in record order.
struct dsp_cmd_layout {
    UW code;
    uint8_t row;
    dsp_road road;
    bool idsp_log;        // traced by idsp_cmd_log_all rather than dsp_cmd_log_all
    uint8_t body;
    const char *title;    // "%s ..." takes the "[default_cmd]:" / "#" prefix
    const dsp_field *fields;
    uint8_t nfields;
    void (*extra)(void);  // a line the printer adds after the title, or null
    // The fields from addr_first up to (not including) addr_end hold every DSP address of the
    // record: the builder masks no field outside them (a layout written out whole keeps all).
    uint8_t addr_first = 0, addr_end = 0xff;
};

// The span of a field list that holds its DSP-address fields ({0, 0} when there are none).
struct dsp_addr_span {
    uint8_t first, end;
};
constexpr dsp_addr_span dsp_addr_span_of(const dsp_field *f, size_t n)
{
    size_t first = n, end = 0;
    for (size_t i = 0; i < n; i++)
        if (f[i].flags & DSP_F_ADDR) {
            if (first == n) first = i;
            end = i + 1;
        }
    return first == n ? dsp_addr_span{0, 0} : dsp_addr_span{uint8_t(first), uint8_t(end)};
}

template <size_t N>
constexpr dsp_cmd_layout dsp_layout(UW code, uint8_t row, dsp_road road, uint8_t body, const char *title,
                                    const dsp_field (&f)[N], void (*extra)(void) = nullptr)
{
    const dsp_addr_span a = dsp_addr_span_of(f, N);
    return {code, row, road, false, body, title, f, uint8_t(N), extra, a.first, a.end};
}
// A layout traced by the IDSP command log.
template <size_t N>
constexpr dsp_cmd_layout dsp_idsp_layout(UW code, uint8_t row, dsp_road road, uint8_t body, const char *title,
                                         const dsp_field (&f)[N])
{
    const dsp_addr_span a = dsp_addr_span_of(f, N);
    return {code, row, road, true, body, title, f, uint8_t(N), nullptr, a.first, a.end};
}
// A command without fields beside its command word.
constexpr dsp_cmd_layout dsp_layout0(UW code, uint8_t row, dsp_road road, const char *title)
{
    return {code, row, road, false, 0, title, nullptr, 0, nullptr, 0, 0};
}

// The common steps of every builder: clear the record, copy l.body bytes of the request to
// byte 4, write the command word, mask the DSP-address fields.
void dsp_cmd_build(const dsp_cmd_layout &l, const void *req, UW word0, dsp_cmd *c);
// Posts by the command's road (mode_switch only for RESET_OPERATION), without a trace.
int dsp_cmd_post(const dsp_cmd_layout &l, const dsp_cmd *c, int mode_switch = 0);
// Posts by the command's road (mode_switch only for RESET_OPERATION) and traces on success.
int dsp_cmd_send(const dsp_cmd_layout &l, const dsp_cmd *c, int mode_switch = 0);
// The IDSP batch road: the record goes to the batch dispatcher (idsp_batch.h) with its batch
// address (theme << 24 | path << 16 | stage << 8 | type). Theme 0 names no batch group and takes
// the default/group road.
int dsp_cmd_send_batch(const dsp_cmd_layout &l, const dsp_cmd *c, UW batch_addr);
// Builds and sends: the whole builder of a command without fix-ups.
int dsp_cmd_build_send(const dsp_cmd_layout &l, const void *req, UW word0);
// The same for a per-stream command whose request carries the channel and stream-id bytes right
// after its body.
int dsp_cmd_build_send_stream(const dsp_cmd_layout &l, const void *req);
// The DSP_LOG trace of a posted command.
void dsp_cmd_print(const dsp_cmd_layout &l, const dsp_cmd *c);
// Only its field lines (no title, no cmd_code line).
void dsp_cmd_print_fields(const dsp_cmd_layout &l, const dsp_cmd *c);
// 1 when a posted command of this layout is traced.
int dsp_cmd_traced(const dsp_cmd_layout &l);
#endif
