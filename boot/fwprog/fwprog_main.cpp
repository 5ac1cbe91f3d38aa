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

void problem(int id, const char *what) {
    uart_putstr(g_part_str[id]);
    uart_putstr(what);
}

// Whether the partition's good blocks on the NAND take `bytes` of image (pages with their spare
// bytes for a spare-data image); a late-developed block is erased and tried again, so it counts.
bool nand_room(int id, uint32_t bytes, bool spare) {
    const uint32_t per_page = g_flnand.page_size + (spare ? g_flnand.spare_size : 0u);
    const uint64_t per_block = uint64_t(per_page) * g_flnand.pages_per_block;
    uint64_t room = 0;
    for (uint32_t b = g_flnand.sblk[id]; b < g_flnand.sblk[id] + g_flnand.nblk[id] && room < bytes; b++)
        if ((nand_is_bad_block(b) & 5) == 0) room += per_block;
    return room >= bytes;
}

// One carried image, checked as its programming will (with its lines): its header, its CRC, its
// length against the partition and the good blocks it will go to. 0 or the code.
int check_image(int id, const uint8_t *image, uint32_t len, uint32_t mask) {
    if (len <= 255) return problem(id, " code is not correct!\r\n"), FLPROG_ERR_LENGTH;
    part_image_header h;
    part_image_header_parse(image, &h);
    if (id == 0 && h.img_len > FLPROG_BST_MAX) part_image_choose_bst(&h);
    if (const int c = flprog_check_image(id, &h, image + PART_IMAGE_HEADER_SIZE, len - PART_IMAGE_HEADER_SIZE, 0))
        return c;
    const bool nand = (mask & 1u) && !(mask & 0x100f0u) && get_part_dev(id) != 3u;
    const uint32_t bytes = (id == 0 ? PART_IMAGE_HEADER_SIZE : 0u) + h.img_len;
    if (nand && !nand_room(id, bytes, id != 0 && (h.flag & PART_IMAGE_FLAG_SPARE)))
        return problem(id, ": not enough good blocks in the partition for this image\r\n"), FLPROG_ERR_LENGTH;
    return 0;
}

// The whole file, before anything is erased: the trailing header, the model name against the
// chip's, every carried image. 0, or the first problem's code (each problem is printed, and each
// refused image's outcome goes into the result record).
int check_file(const uint8_t *file, uint32_t file_len, const fw_header &fh, bool has_header, uint32_t mask) {
    if (!has_header || fh.magic != META_MAGIC) {
        uart_putstr("firmware header is illegal!\r\n");
        return FLPROG_ERR_MAGIC;
    }
    int first = 0;
    static uint8_t meta_raw[META_SIZE];
    meta_table m;
    if (flprog_peek_meta(meta_raw) == 0 && meta_crc_ok(meta_raw)) {
        meta_parse(meta_raw, &m);
        m.model_name[sizeof m.model_name - 1] = 0;
        if (strcmp(m.model_name, fh.model_name) != 0) {
            uart_putstr("firmware model name doesn't match!\r\n");
            first = FLPROG_ERR_MAGIC;
        }
    }
    const uint32_t images_end = file_len - FW_HEADER_SIZE;
    for (int id = 0; id < BOOT_PART_FW_COUNT; id++) {
        if (id == FLPROG_ID_PTB || fh.end[id] <= fh.begin[id]) continue;
        const uint32_t len = fh.end[id] - fh.begin[id];
        int code;
        if (fh.end[id] > images_end) code = (problem(id, " code is not correct!\r\n"), FLPROG_ERR_LENGTH);
        // The bootstrap on sector-media or serial-flash boot is not written (the programming
        // reports the latter)
        else if (id == 0 && (!(mask & 0x10307u) || (mask & 4u))) code = 0;
        else code = check_image(id, file + fh.begin[id], len, mask);
        if (code == 0) continue;
        store(id, code, len);
        if (first == 0) first = code;
    }
    return first;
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

    // A file that cannot be programmed whole costs nothing: the device keeps what it holds.
    if (const int refused = check_file(file, file_len, fh, has_header, mask); refused != 0) {
        uart_putstr("firmware file refused: nothing was erased or written\r\n");
        flprog_report(g_flprog_result);
        uart_putstr("\r\n\t- Program Terminated -\r\n");
        return refused;
    }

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
