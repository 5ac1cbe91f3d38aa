// The flash programmer: the records of the ptb partition (partition table, meta table with the
// media layout, programming log), the partition writer with its bad-block handling, and the
// programmer's main flow with its result record and console report. Polled, single-threaded; the
// module buffers make every operation non-reentrant. Results are 0 or the negative codes below.
#pragma once

#include <stdint.h>

#include "storage/fwrec.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
    FLPROG_OK = 0, FLPROG_ERR_MAGIC = -1, FLPROG_ERR_LENGTH = -2, FLPROG_ERR_CRC = -3, FLPROG_ERR_VER_NUM = -4,
    FLPROG_ERR_VER_DATE = -5, FLPROG_ERR_PROG_IMG = -6, FLPROG_ERR_PTB_GET = -7, FLPROG_ERR_PTB_SET = -8,
    FLPROG_ERR_META_SET = -19, FLPROG_ERR_META_GET = -20, FLPROG_ERR_LOG_SET = -21, FLPROG_ERR_LOG_GET = -22,
    FLPROG_ERR_NO_RAW = -23, FLPROG_ERR_NO_PRF = -25, FLPROG_ERR_NO_CAL = -26,
};

// Where the programmer runs and what it publishes.
#define FLPROG_LOAD_ADDR 0xc0100000u
#define FLPROG_RESULT_ADDR 0xc1a80000u
#define FLPROG_COMMAND_ADDR 0xc1a90000u
#define FLPROG_RESULT_WORDS 22
#define FLPROG_RESULT_MAGIC 0xb0329ac3u
#define FLPROG_BST_MAX 2048u
// The result word of a media partition the layout found no room for: code 11 and its size.
#define FLPROG_NO_ROOM_WORD(id) (0x0b000000u | (boot_part_sizes[id] & 0x00ffffffu))

// The in-memory programming log of this run and the result record (null in a program without
// one: the media layout then records its failures in the log only).
extern fw_prog_log g_fw_prog_log;
extern volatile uint32_t *g_flprog_result;

// ---- the ptb partition's records ----
int flprog_get_part_table(uint8_t ptb[PTB_SIZE]);
int flprog_set_part_table(uint8_t ptb[PTB_SIZE]);
int flprog_get_meta(uint8_t meta[META_SIZE]);
int flprog_set_meta(void);
// The meta table as the NAND holds it, without a console line when there is none: 0, or -1.
int flprog_peek_meta(uint8_t meta[META_SIZE]);
int flprog_update_part_info_from_meta(void);
int flprog_get_fw_prog_log(uint8_t log[FW_PROG_LOG_SIZE]);
int flprog_set_fw_prog_log(void);
void flprog_get_dev_param(uint8_t ptb[PTB_SIZE]);

// ---- writing partitions ----
typedef void (*flprog_progress_fn)(uint32_t percent, uint32_t unused);
int nand_mark_bad_block(uint32_t block);
void output_bad_block(uint32_t block, int cls);
void check_block_alloc(uint32_t first, uint32_t *count, int step);
int nand_prog_block_loop(const uint8_t *data, uint32_t len, uint32_t first, uint32_t count, flprog_progress_fn cb);
int nand_prog_block_loop_ns(const uint8_t *data, uint32_t len, uint32_t first, uint32_t count, flprog_progress_fn cb);
int sm_prog_sector_loop(const uint8_t *data, uint32_t len, uint32_t first, uint32_t count, flprog_progress_fn cb);

// The checks before a partition's write, with their console lines: the header's length against
// the `avail` image bytes that follow it, magic, version, date, the CRC (announced first with
// `verbose`), the serial-flash bootstrap (-1) and the length against the partition (the
// bootstrap against its 2048 bytes). 0 or the code.
int flprog_check_image(int id, const part_image_header *h, const uint8_t *data, uint32_t avail, int verbose);
// Programs the image (header and data, `length` bytes in the file) into partition id.
int flprog_prog(int id, const uint8_t *image, uint32_t length);
int flprog_erase_partition(int id);
// A firmware blob (begin/end words first, images at those offsets): 0, or minus the bad images.
int prog_firmware(const uint8_t *blob, uint32_t blob_len);

// ---- the programmer's console lines ----
void output_header(const uint8_t *image);
void output_failure(int code);
void output_progress(uint32_t percent, uint32_t unused);
const char *flprog_code_text(int code);
// "------ Report ------" and a line for each partition whose result word (words[2 + id]) names
// an image; then the first media partition the log has failed, and the closing line.
void flprog_report(const volatile uint32_t *words);
void flprog_report_end(void);

// The programmer's main flow over the file placed at `file` (the trailing fw_header ends it at
// file + file_len): checks the whole file first (its header, every carried image and the room
// for it, the model name) and, when all is well, erases the device and programs every image;
// leaves the result record and the report. 0, or the code of the first problem of a refused
// file (nothing on the device was then erased or written).
int flprog_main(const uint8_t *file, uint32_t file_len);

#ifdef __cplusplus
}
#endif
