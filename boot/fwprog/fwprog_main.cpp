// The flash programmer's main flow: devices up, the whole device erased, every carried image
// programmed, the outcome of each in the result record at 0xc1a80000 and on the console.
#include <string.h>

#include "boot/fwprog.h"
#include "boot/nand.h"
#include "boot/nand_layout.h"
#include "boot/platform.h"
#include "boot/rct.h"
#include "boot/smedia.h"
#include "zq4/bare.h"
#include "boot/spi.h"
#include "core/util.h"

namespace {

const char *const code_text[9] = {"program ok",           "wrong magic number",     "invalid length",
                                  "invalid CRC32 code",   "invalid version number", "invalid version date",
                                  "program image failed", "get ptb failed",         "set ptb failed"};

void line(const char *label, uint32_t v, bool hex) {
    uart_putstr(label);
    if (hex) uart_puthex(v);
    else uart_putdec(v);
    uart_putstr("\r\n");
}

void banner() {
    static const char dashes[] = "------------------------------------------------------";
    uart_putstr("\r\n");
    uart_putstr(dashes);
    uart_putstr("\r\n");
    uart_putstr("In-memory Firmware Flash Programming Utility (ZQ4 boot chain)");
    uart_putstr("\r\n");
    uart_putstr("Zelq dash camera firmware");
    uart_putstr("\r\n");
    uart_putstr(dashes);
    uart_putstr("\r\n");
}

uint32_t outcome_word(int code, uint32_t len) {
    const uint32_t c = uint32_t(code < 0 ? -code : code) & 0xffu;
    return c << 24 | (len & 0xffffffu);
}

void store(int id, int code, uint32_t len) {
    g_flprog_result[2 + id] = outcome_word(code, len);
    if (code == FLPROG_ERR_PROG_IMG) g_flprog_result[1] = g_flprog_result[1] | 1u << id;
}

// The bootstrap's header print, with the first variant of a multi-variant bootstrap chosen.
void choose_bst(uint8_t *image, uint32_t len) {
    part_image_header h;
    part_image_header_parse(image, &h);
    if (h.img_len <= FLPROG_BST_MAX) return;
    if (part_image_choose_bst(&h)) {
        fwrec_put_u32(image + 0, h.crc32);
        fwrec_put_u32(image + 12, h.img_len);
    }
    uart_putstr("choose target bst image ");
    uart_putdec(0);
    uart_putstr(" in ");
    uart_putdec(fwrec_get_u32(image + 28));
    uart_putstr("\r\n");
    // Only over bytes the file holds: the programming's length check reports a longer one.
    if (h.img_len > len - PART_IMAGE_HEADER_SIZE) return;
    const uint32_t crc = crc32_calc(image + PART_IMAGE_HEADER_SIZE, h.img_len);
    line("\tcrc32:\t\t0x", crc, true);
    line("\timg_len:\t", h.img_len, false);
}

}  // namespace

extern "C" {

const char *flprog_code_text(int code) {
    const int i = code < 0 ? -code : code;
    return i < 9 ? code_text[i] : "unknown error";
}

void output_header(const uint8_t *image) {
    part_image_header h;
    part_image_header_parse(image, &h);
    line("\tcrc32:\t\t0x", h.crc32, true);
    uart_putstr("\tver_num:\t");
    uart_putdec(h.ver_num >> 16);
    uart_putstr(".");
    uart_putdec(h.ver_num & 0xffff);
    uart_putstr("\r\n");
    uart_putstr("\tver_date:\t");
    uart_putdec(h.ver_date >> 16);
    uart_putstr("/");
    uart_putdec((h.ver_date >> 8) & 0xff);
    uart_putstr("/");
    uart_putdec(h.ver_date & 0xff);
    uart_putstr("\r\n");
    line("\timg_len:\t", h.img_len, false);
    line("\tmem_addr:\t0x", h.mem_addr, true);
    line("\tflag:\t\t0x", h.flag, true);
    line("\tmagic:\t\t0x", h.magic, true);
}

void output_failure(int code) {
    if (code == 0) {
        uart_putstr("\r\n");
        uart_putstr(code_text[0]);
        uart_putstr("\r\n");
        return;
    }
    uart_putstr("\r\nfailed: (");
    uart_putstr(flprog_code_text(code));
    uart_putstr(")!\r\n");
}

void output_progress(uint32_t percent, uint32_t) {
    uart_putstr("progress: ");
    uart_putdec(percent);
    uart_putstr("%\r");
}

void flprog_report(const volatile uint32_t *words) {
    uart_putstr("\r\n------ Report ------\r\n");
    for (int id = 0; id < BOOT_PART_COUNT; id++) {
        if (id == FLPROG_ID_PTB || (words[2 + id] & 0xffffffu) == 0) continue;
        uart_putstr(g_part_str[id]);
        uart_putstr(":\t");
        uart_putstr(words[2 + id] >> 24 ? "*** FAILED! ***\r\n" : "success\r\n");
    }
}

void flprog_report_end(void) {
    for (int id = BOOT_PART_FW_COUNT; id < BOOT_PART_COUNT; id++)
        if (g_fw_prog_log.entry[id].status < 0) {
            uart_putstr("\r\n");
            uart_putstr(g_part_str[id]);
            uart_putstr(":\tfailed!!\n");
            break;
        }
    uart_putstr("\r\n\t- Program Terminated -\r\n");
}

int flprog_main(const uint8_t *file, uint32_t file_len) {
    const uint32_t mask = rct_boot_from();
    clock_source_select(0);
    rct_set_sd_clock_frequency(48000000);
    enable_fio_dma();
    rct_reset_fio();
    fio_exit_random_mode();
    uart_init();
    uart_putstr("\033[4l");
    uart_putstr("\r\n");
    banner();

    set_part_dev();
    if ((mask & 0x103f7u) == 0) {
        uart_putstr("no supported boot device\r\n");
        zq4_bare_halt("flash programmer stopped: no supported boot device");
    }
    if (mask & 4u) spi_init();
    sm_dev_init_flprog(sm_slot);
    nand_dev_init();

    g_flprog_result = reinterpret_cast<volatile uint32_t *>(uintptr_t(FLPROG_RESULT_ADDR));
    for (int i = 0; i < FLPROG_RESULT_WORDS; i++) g_flprog_result[i] = 0;
    memset(&g_fw_prog_log, 0, sizeof g_fw_prog_log);

    // The fw_header ends the file; an image lies inside the file before it.
    fw_header fh;
    memset(&fh, 0, sizeof fh);
    const bool has_header = file_len >= FW_HEADER_SIZE;
    if (has_header) fw_header_parse(file + file_len - FW_HEADER_SIZE, &fh);
    const uint32_t images_end = has_header ? file_len - FW_HEADER_SIZE : 0;
    uint32_t begin[BOOT_PART_FW_COUNT] = {}, len[BOOT_PART_FW_COUNT] = {};
    for (int id = 0; id < BOOT_PART_FW_COUNT; id++) {
        if (id == FLPROG_ID_PTB || fh.end[id] <= fh.begin[id]) continue;
        begin[id] = fh.begin[id];
        len[id] = fh.end[id] - fh.begin[id];
    }
    g_flprog_result[0] = FLPROG_RESULT_MAGIC;

    flprog_erase_partition(FLPROG_ID_ALL);

    for (int id = 0; id < BOOT_PART_FW_COUNT; id++) {
        if (id == FLPROG_ID_PTB || len[id] == 0) continue;
        if (id) uart_putstr("\r\n");
        uart_putstr(g_part_str[id]);
        uart_putstr(" code found in firmware!\r\n");
        uint8_t *image = const_cast<uint8_t *>(file) + begin[id];
        int code;
        if (fh.end[id] > images_end) {
            // An image the file cannot hold: nothing of it is read.
            uart_putstr(g_part_str[id]);
            uart_putstr(" code is not correct!\r\n");
            code = FLPROG_ERR_LENGTH;
        } else if (id == 0 && !(mask & 0x10307u)) {
            code = (mask & 0xf0u) ? 0 : FLPROG_ERR_MAGIC;
        } else {
            output_header(image);
            if (id == 0 && len[0] >= PART_IMAGE_HEADER_SIZE) choose_bst(image, len[id]);
            code = flprog_prog(id, image, len[id]);
        }
        store(id, code, len[id]);
        output_failure(code);
    }

    flprog_report(g_flprog_result);
    flprog_report_end();
    return 0;
}

}  // extern "C"
