// The records that tie the boot chain to the main firmware: partition ids and names, device
// codes, the 256-byte image header in front of every partition image, the 2048-byte firmware
// file header, and the partition table (PTB), meta table and programming log kept at the start
// of the ptb partition. On the medium every field is little-endian and byte-packed; the records
// below are the parsed forms, written and read field by field by the pack / parse functions.
#pragma once

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

// Partition ids: 0-14 firmware partitions (they carry images), 15-19 media partitions, 20 the
// whole device (erase only).
enum {
    PART_BST, PART_PTB, PART_BLD, PART_HAL, PART_PBA, PART_PRI, PART_SEC, PART_BAK, PART_RMD,
    PART_ROM, PART_DSP, PART_LNX, PART_SWP, PART_ADD, PART_ADC, PART_RAW, PART_STG2, PART_STG,
    PART_PRF, PART_CAL, PART_ALL
};
#define PART_MAX 20      // partitions with an entry in the meta table
#define PART_FW_MAX 15   // firmware partitions (ids 0-14)

// Device codes of the partition device table.
enum { PART_DEV_DEFAULT, PART_DEV_NAND, PART_DEV_NOR, PART_DEV_SM, PART_DEV_ONENAND, PART_DEV_SNOR };

extern const char *const g_part_str[PART_ALL + 1];   // "bst" ... "cal", "all"
extern const char *const g_part_dev_str[6];          // "DEFAULT" ... "SNOR"
extern const UW g_default_part_sizes[PART_MAX];      // bytes; 0: the partition is absent
// The id of a partition name (exact match, "all" gives 20), -1 for any other word.
int part_id_of(const char *name);

#define PART_IMAGE_MAGIC 0xa324eb90u
#define PTB_MAGIC 0x8732dfe6u
#define META_MAGIC 0x33219fbdu
#define PART_IMAGE_HEADER_SIZE 256
#define FW_HEADER_SIZE 2048
#define PTB_SIZE 4096
#define META_SIZE 2048
#define FW_PROG_LOG_SIZE 2048
#define PTB_ENTRY_SIZE 28
#define PTB_ENV_OFFSET 896
#define PTB_CMDLINE_MAX 1024
#define META_CRC_SPAN 548
#define FW_MAX_OFFSET 0x10000000u
#define DEFAULT_CMDLINE "osd=8bit osd=tv_full"

// Image flag bits.
#define PART_IMAGE_FLAG_SPARE 0x08u    // every page of data is followed by its spare area
#define PART_IMAGE_FLAG_ERASE_ADD 0x10u
#define PTB_ENTRY_FLAG_INVALID 0x02u

typedef struct part_image_header {
    UW crc32, ver_num, ver_date, img_len, mem_addr, flag, magic;
    UB extra[228];   // zero; a multi-variant bootstrap keeps its variant words at its start
} part_image_header;

typedef struct fw_header {
    UW begin[32], end[32];
    UW magic;
    UW size[32];
    UW zonet[10], rb_pzt[10], mrb_pz[10], trlb[10];
    char cmdline[PTB_CMDLINE_MAX];
    char model_name[128];
} fw_header;

typedef struct fw_part_entry {
    UW crc32, ver_num, ver_date, img_len, mem_addr, flag, magic;
} fw_part_entry;

typedef struct ptb_net {
    UB mac[6];
    UB pad[2];
    UW ip, mask, gw;   // the four bytes in written order, read as a little-endian word
} ptb_net;

typedef struct ptb_env {
    char sn[32];
    UB usbdl_mode, auto_boot;
    UB pad0[2];
    char cmdline[PTB_CMDLINE_MAX];
    UB reserved0[6];   // 1954: the RTC keeps its offset's low half here in flash mode
    UB pad1[2];
    ptb_net eth[2], wifi[2], usb_eth[2];
    UB auto_dl;
    UB pad2[3];
    UW tftpd, pri_addr;
    char pri_file[32];
    UB pri_comp;
    UB pad3[3];
    UW rmd_addr;
    char rmd_file[32];
    UB rmd_comp;
    UB pad4[3];
    UW dsp_addr;
    char dsp_file[32];
    UB dsp_comp;
    UB reserved1[2];   // 2184: the RTC's high half
    UB pad5;
    UW magic;
    UB reserved2[6];
    UB pad6[2];
} ptb_env;

typedef struct ptb_table {
    fw_part_entry part[32];
    ptb_env env;
} ptb_table;

typedef struct meta_part_entry {
    UW sblk, nblk;
    char name[8];
} meta_part_entry;

typedef struct meta_table {
    meta_part_entry part[PART_MAX];
    UW magic;
    UW part_dev[PART_MAX];
    char model_name[128];
    UW sm_stg[2][2];   // {sblk, nblk}
    UW crc32;
} meta_table;

typedef struct fw_prog_log_entry {
    UW last_prog;
    INT status;
    UW failed_count;
    char name[8];
} fw_prog_log_entry;

typedef struct fw_prog_log {
    UW pba_flag;
    char last_fw[128];
    char last_msg[128];
    fw_prog_log_entry entry[PART_MAX];
} fw_prog_log;

// Byte-wise little-endian access: fields of these records are not aligned to their width.
UW fwrec_get_u32(const UB *p);
void fwrec_put_u32(UB *p, UW v);

void part_image_header_pack(const part_image_header *h, UB *out);    // 256 bytes
void part_image_header_parse(const UB *in, part_image_header *h);
void fw_header_pack(const fw_header *h, UB *out);                    // 2048 bytes
// 0, or -1 when the command line is not terminated within 1023 characters or the model name
// within 127 (the texts are then cut there and terminated).
int fw_header_parse(const UB *in, fw_header *h);
void fw_part_entry_pack(const fw_part_entry *e, UB *out);            // 28 bytes
void fw_part_entry_parse(const UB *in, fw_part_entry *e);
void ptb_pack(const ptb_table *t, UB *out);                          // 4096 bytes
void ptb_parse(const UB *in, ptb_table *t);
void meta_pack(const meta_table *m, UB *out);                        // 2048 bytes, crc as given
void meta_parse(const UB *in, meta_table *m);
void fw_prog_log_pack(const fw_prog_log *l, UB *out);                // 2048 bytes
void fw_prog_log_parse(const UB *in, fw_prog_log *l);

// Meta table: store the CRC of bytes 0-547 into a packed table; valid when the magic matches
// (1/0); the CRC check of a packed table (1/0).
void meta_seal(UB *packed);
int meta_valid(const meta_table *m);
int meta_crc_ok(const UB *packed);

// The checks of an image header against the image bytes that follow it (avail of them are
// there): 0, -1 wrong magic, -4 version 0, -5 date 0, -2 length past the data, -3 CRC.
int part_image_check(const part_image_header *h, const UB *data, UW avail);
// A bootstrap packing several variants: when its variant words are set, the first variant's
// CRC and length replace the header's; 1 when they did, else 0.
int part_image_choose_bst(part_image_header *h);

// Rules a PTB writer applies before writing: an environment without its magic is rebuilt from
// defaults; each firmware entry without the magic is cleared and given it.
void ptb_sanitize(ptb_table *t);
// Recording a newly programmed image into partition id: an outdated table (a firmware entry
// without the magic) is cleared (the entries only when the environment is valid) and given the
// magic; the entry takes the header's fields; auto-boot and the default command line are set.
// Returns 1 when the table was outdated, else 0.
int ptb_record_image(ptb_table *t, int id, const part_image_header *h);
// An entry holds an image unless its CRC word is 0 or all ones.
int ptb_entry_has_image(const fw_part_entry *e);

// The programming result texts, index = -code (0 to -11).
extern const char *const flprog_err_text[12];

#ifdef __cplusplus
}
#endif
