// The SD/MMC/SDIO card stack: the host controller driver ("sdzelq"), the command layer and
// request engine, card initialisation and bus speed, and the slot drivers of the card manager.
#pragma once

#include <stdint.h>

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

// Error codes of the stack (texts from sdmmc_err_text).
#define SDMMC_ERR_TIMEOUT (-1)
#define SDMMC_ERR_CRC (-2)
#define SDMMC_ERR_END_BIT (-3)
#define SDMMC_ERR_OTHER (-4)
#define SDMMC_ERR_UNUSABLE (-5)
#define SDMMC_ERR_WAIT (-10)
#define SDMMC_ERR_DAT_BUSY (-11)
#define SDMMC_ERR_CMD_BUSY (-12)
#define SDMMC_ERR_NO_CARD (-13)
#define SDMMC_ERR_TUNING (-14)
#define SDMMC_ERR_STATUS_BASE (-200)   // -200 (bit 31) .. -218 (bit 13)
#define SDMMC_ERR_UPDATE_STATUS (-300)
#define SDMMC_ERR_NO_MEMORY (-301)

// Response types.
enum { SDMMC_RSP_NONE, SDMMC_RSP_R1, SDMMC_RSP_R1B, SDMMC_RSP_R2, SDMMC_RSP_R3, SDMMC_RSP_R4,
       SDMMC_RSP_R5, SDMMC_RSP_R5B, SDMMC_RSP_R6, SDMMC_RSP_R7 };

// Data flags.
#define SDMMC_DATA_WRITE 0x02u
// With neither width flag set the data phase is meant for the 1-bit bus; make_data sets at most
// one of the two, from the card's bus_width.
#define SDMMC_DATA_4BIT 0x08u
#define SDMMC_DATA_8BIT 0x10u
#define SDMMC_DATA_HS 0x20u

// One command and its answer. The request engine counts retries down in place and overwrites
// error, so a struct that is sent a second time needs retries set afresh.
typedef struct sdmmc_cmd {
    UW opcode;
    UW arg;
    UW resp[4];      // the 128-bit response shifted left by 8, word 3 holding bits 0-31
    UW resp_type;
    // Total attempts, not extra ones: 1 sends the command once, and 0 is raised to 1 before the
    // first attempt.
    UW retries;
    UW timeout;      // ms
    INT error;
} sdmmc_cmd;

// The data phase of a request. buf stays the caller's and must remain valid until
// sdmmc_wait_for_req returns, because retries and recovery send the same pointer again.
typedef struct sdmmc_data {
    void *buf;
    UW taac_ns;
    UW nsac_clk;
    UW blksz;
    // Zero for an SDIO byte-mode transfer, where blksz alone is filled in.
    UW blocks;
    INT error;
    UW flags;
    UW bytes_xfered;
} sdmmc_data;

// stop and data may be null. Without data there is also no card recovery, since that starts from a
// data error only.
typedef struct sdmmc_req {
    sdmmc_cmd *cmd;
    sdmmc_cmd *stop;
    sdmmc_data *data;
} sdmmc_req;

typedef struct sdmmc_cid {
    UB mid;
    UB pad0;
    UH oid;
    // Five characters with no terminating zero, so print it with a length limit.
    char pnm[5];
    UB prv;
    UB year;
    UB month;
    UW psn;
} sdmmc_cid;

// Raw CSD fields, not yet scaled. For an SD card whose structure is 1, the current limits and
// c_size_mult are not written and keep what they held before.
typedef struct sdmmc_csd {
    UB structure, spec_vers, taac, nsac, tran_speed, read_bl_len, read_bl_partial, write_blk_misalign;
    UB read_blk_misalign, dsr_imp, vdd_r_curr_min, vdd_r_curr_max, vdd_w_curr_min, vdd_w_curr_max;
    UB c_size_mult, erase_blk_en, sector_size, wp_grp_size, wp_grp_enable, r2w_factor, write_bl_len;
    UB write_bl_partial, file_format_grp, copy, perm_write_protect, tmp_write_protect, file_format, pad;
    UH ccc;
    UH pad1;
    UW c_size;
} sdmmc_csd;

// Times are in ms and cover one opcode on one slot. The arg_ and blk_ members keep the argument
// and block count of the quickest and the slowest request so far.
typedef struct sdmmc_profile {
    UW enabled, opcode, count, arg_slowest, arg_fastest, blk_fastest, blk_slowest, t_min, t_max, t_total;
} sdmmc_profile;

struct sd_host;
struct sdmmc_card;
typedef void (*sdmmc_hook)(struct sdmmc_card *card, sdmmc_req *req);

typedef struct sdmmc_card {
    UB slot;
    UB pad0[3];
    UW ocr;
    sdmmc_cid cid;
    sdmmc_csd csd;
    UB ext_csd[512];
    UH rca;
    UB scr_structure, scr_sd_spec, scr_erase_state, scr_security, scr_bus_widths, scr_sd_spec3,
        scr_cmd_support;
    UB pad1;
    // In bytes; 64 bits wide because a card of 4 GB or more would overflow a UW.
    uint64_t capacity;
    UW taac_ns, nsac_clk, max_dtr;
    UW bus_test_fail;
    UW cur_clock, start_clock, src_clock;
    // bus_width and high_speed decide the flags of each data phase built afterwards, so keep them
    // in step with the mode the card is really in.
    UW req_clock, bus_width, high_speed;
    UH vdd;
    UH pad2;
    // A value above zero lets sdmmc_wait_for_req re-initialise the card after a data error;
    // otherwise the error goes straight back to the caller.
    INT fs_type;
    // While block_addr is non-zero, read and write addresses count 512-byte sectors, otherwise
    // bytes: sector 8 is addressed as 8 or as 4096.
    UW sd2, high_capacity, s18a, ddr, uhs_mode, drv_strength, block_addr;
    UW sector_mode, init_loop;
    UB soft_eject, last_cd, wp, suspended, initialised, mmc, sd, sdio;
    // Status from the last command that stored one, and the input of sdmmc_check_status. Commands
    // that store none leave it alone, so it can describe an earlier command.
    UW last_status;
    UB busy;
    UB raw_scr[8];
    UB pad3[3];
    UB raw_sd_status[64];
    sdmmc_hook pre_hook, post_hook;
} sdmmc_card;

typedef struct sd_ios {
    UW clock;          // kHz requested, 0 = off
    UW actual_clock;   // Hz
    UH vdd;            // OCR bit number: 23 = 3.2-3.4 V, 5 = 1.8 V
    UB bus_mode;
    UB power_mode;     // 0 off, 2 on
} sd_ios;

typedef struct sd_host_ops {
    int (*get_cd)(struct sd_host *h, sdmmc_card *c);
    int (*get_ro)(struct sd_host *h, sdmmc_card *c);
    // Must not return before the request has finished or failed: the engine reads cmd->error and
    // data->error straight after the call.
    void (*request)(struct sd_host *h, sdmmc_card *c, sdmmc_req *r);
    void (*reset_cmd_dat)(struct sd_host *h);
    void (*set_ios)(struct sd_host *h, sd_ios *ios, sdmmc_card *c);
    void (*power_off)(struct sd_host *h, sdmmc_card *c);
    void (*power_on)(struct sd_host *h, sdmmc_card *c);
    UW (*get_present_state)(struct sd_host *h, sdmmc_card *c);
    void (*select_33v)(struct sd_host *h);
    void (*select_18v)(struct sd_host *h);
    void (*enable_sdio_irq)(struct sd_host *h, int on);
    int (*add_sdio_irq)(struct sd_host *h, void (*fn)(struct sd_host *, void *), void *arg);
    int (*remove_sdio_irq)(struct sd_host *h, void (*fn)(struct sd_host *, void *));
} sd_host_ops;

typedef struct sd_sdio_handler {
    void (*fn)(struct sd_host *h, void *arg);
    void *arg;
} sd_sdio_handler;

typedef struct sd_host {
    UW min_clock, max_clock_33, max_clock_18, prog_source, volt_switch;
    INT forced_cd[2];
    UW id;
    sd_ios ios;
    // The cards live inside the host, so a card pointer is valid as long as its host is;
    // sdmmc_slot_index tells the two apart by their slot member.
    sdmmc_card card[2];
    UW slots;
    UH selected_rca;
    UH pad;
    sdmmc_req *req;
    ID flag;
    UW base;
    UW irq;
    sd_host_ops ops;
    sd_sdio_handler sdio[4];
} sd_host;

// Host driver.
int sdzelq_init(UW id);
sd_host *sdzelq_host(UW id);

// Command layer.
int sdmmc_wait_for_req(sd_host *h, sdmmc_card *c, sdmmc_req *r);
int sdmmc_wait_for_cmd(sd_host *h, sdmmc_card *c, sdmmc_cmd *cmd);
// first is the lowest wanted bit and count is 1 to 32. Bit numbers are those of the card's
// response including its lowest byte, so an R1 status starts at bit 8.
UW sdmmc_get_bits(const UW *resp, UW first, UW count);
UW sdmmc_get_bits_be(const void *buf, UW first, UW count);
// kind 1 is the command time-out and kind 2 the data time-out; another kind or a slot above 2
// gives -1 and changes nothing.
int sdmmc_set_timeout(UW slot_index, UW kind, UW ms);
int sdmmc_get_timeout(UW slot_index, UW kind, UW *ms);
int sdmmc_profile_set(UW slot_index, UW on, UW opcode);
int sdmmc_profile_get(UW slot_index, sdmmc_profile *out);
const char *sdmmc_err_text(int code);
int sdmmc_slot_id(UW slot_index);
UW sdmmc_slot_index(sd_host *h, sdmmc_card *c);
sd_host *sdmmc_get_slot(UW host);
// Passes a negative result through, otherwise turns the card's stored status bits into an error;
// both are logged.
int sdmmc_check_status(sd_host *h, sdmmc_card *c, int result);
void sdmmc_sdio_print_interface(UW code);
void sdmmc_sdio_print_caps(UW caps);

int sdmmc_go_idle(sd_host *h, sdmmc_card *c);
int sdmmc_go_pre_idle(sd_host *h, sdmmc_card *c);
int sdmmc_send_op_cond(sd_host *h, sdmmc_card *c, UW ocr, UW *out);
int sdmmc_all_send_cid(sd_host *h, sdmmc_card *c);
int sdmmc_send_rca(sd_host *h, sdmmc_card *c, UH rca);
int sdmmc_set_dsr(sd_host *h, sdmmc_card *c, UW dsr);
int sdmmc_io_send_op_cond(sd_host *h, sdmmc_card *c, UW ocr, UW *ready, UW *nfunc, UW *mem, UW *out_ocr);
int sdmmc_switch_func(sd_host *h, sdmmc_card *c, UW mode, const UB groups[6], UB *status64);
int sdmmc_mmc_switch(sd_host *h, sdmmc_card *c, UW access, UW index, UW value, UW cmdset);
int sdmmc_select_card(sd_host *h, sdmmc_card *c);
int sdmmc_send_if_cond(sd_host *h, sdmmc_card *c);
int sdmmc_send_ext_csd(sd_host *h, sdmmc_card *c);
int sdmmc_send_csd(sd_host *h, sdmmc_card *c);
int sdmmc_send_cid(sd_host *h, sdmmc_card *c, sdmmc_cid *out);
int sdmmc_voltage_switch_cmd(sd_host *h, sdmmc_card *c);
int sdmmc_stop_transmission(sd_host *h, sdmmc_card *c);
int sdmmc_send_status(sd_host *h, sdmmc_card *c, UW *status);
int sdmmc_bustest_r(sd_host *h, sdmmc_card *c, void *buf, UW len);
int sdmmc_bustest_w(sd_host *h, sdmmc_card *c, const void *buf, UW len);
int sdmmc_go_inactive(sd_host *h, sdmmc_card *c);
int sdmmc_set_blocklen(sd_host *h, sdmmc_card *c, UW len);
// addr is sent as given, so the caller must already have chosen bytes or sectors according to
// block_addr.
int sdmmc_read_single(sd_host *h, sdmmc_card *c, UW addr, void *buf);
int sdmmc_read_multi(sd_host *h, sdmmc_card *c, UW addr, void *buf, UW blocks);
int sdmmc_send_tuning(sd_host *h, sdmmc_card *c);
int sdmmc_speed_class_ctrl(sd_host *h, sdmmc_card *c, UW code);
int sdmmc_set_block_count(sd_host *h, sdmmc_card *c, UW count);
int sdmmc_write_single(sd_host *h, sdmmc_card *c, UW addr, const void *buf);
int sdmmc_write_multi(sd_host *h, sdmmc_card *c, UW addr, const void *buf, UW blocks);
int sdmmc_program_csd(sd_host *h, sdmmc_card *c);
int sdmmc_set_write_prot(sd_host *h, sdmmc_card *c, UW addr);
int sdmmc_clr_write_prot(sd_host *h, sdmmc_card *c, UW addr);
int sdmmc_send_write_prot(sd_host *h, sdmmc_card *c, UW addr, void *buf4);
int sdmmc_erase_start(sd_host *h, sdmmc_card *c, UW addr);
int sdmmc_erase_end(sd_host *h, sdmmc_card *c, UW addr);
int sdmmc_erase_group_start(sd_host *h, sdmmc_card *c, UW addr);
int sdmmc_erase_group_end(sd_host *h, sdmmc_card *c, UW addr);
int sdmmc_erase(sd_host *h, sdmmc_card *c);
int sdmmc_lock_unlock(sd_host *h, sdmmc_card *c, const void *block);
// mode 0 reads, 1 writes, and 2 writes and reads the register back in the same command; out is
// filled for 0 and 2.
int sdmmc_io_rw_direct(sd_host *h, sdmmc_card *c, UW mode, UW fn, UW reg, UB in, UB *out);
int sdmmc_io_rw_extended(sd_host *h, sdmmc_card *c, UW write, UW fn, UW block_mode, UW incr, UW reg,
                         void *buf, UW count, UW blksz);
int sdmmc_set_bus_width(sd_host *h, sdmmc_card *c, UW code);
int sdmmc_sd_status(sd_host *h, sdmmc_card *c);
int sdmmc_send_num_wr_blocks(sd_host *h, sdmmc_card *c, UW arg);
int sdmmc_set_wr_blk_erase_count(sd_host *h, sdmmc_card *c, UW arg);
int sdmmc_sd_send_op_cond(sd_host *h, sdmmc_card *c, UW ocr, UW *out);
int sdmmc_set_clr_card_detect(sd_host *h, sdmmc_card *c, UW connect);
int sdmmc_send_scr(sd_host *h, sdmmc_card *c);

// Card initialisation.
int sdmmc_init_card(sd_host *h, sdmmc_card *c, INT retries, UW clock_khz);
int sdmmc_sd_setup(sd_host *h, sdmmc_card *c);
int sdmmc_voltage_switch(sd_host *h, sdmmc_card *c);
int sdmmc_set_uhs_mode(sd_host *h, sdmmc_card *c, UB groups[6], UW *clock_khz);
void sdmmc_set_uhs_enable(UW slot_index, UW value);
void sdmmc_set_power_off_delay(UW ms);
extern UW sdmmc_probe_table[3];   // next MMC RCA, SDIO probing, memory probing

// Slot drivers.
int sdmmc_register_host(sd_host *h);
int sdmmc_card_reset(sd_host *h, sdmmc_card *c);
void sdmmc_enable_second_slot(void);

#ifdef __cplusplus
}
// These sizes hold only with 4-byte pointers: sdmmc_data is one pointer and seven words, 32 bytes
// in all. A changed member or a 64-bit build stops here at compile time.
static_assert(sizeof(sdmmc_cmd) == 40, "sdmmc_cmd is 40 bytes");
static_assert(sizeof(sdmmc_data) == 32, "sdmmc_data is 32 bytes");
static_assert(sizeof(sdmmc_cid) == 16, "sdmmc_cid is 16 bytes");
static_assert(sizeof(sd_ios) == 12, "sd_ios is 12 bytes");
static_assert(sizeof(sdmmc_profile) == 40, "sdmmc_profile is 40 bytes");
#endif
