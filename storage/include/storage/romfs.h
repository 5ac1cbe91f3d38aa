// The read-only ROMFS image of drive Z: (GUI resources, sounds, logos, tuning tables): its reader,
// which loads the entry table from the "rom" partition and reads file data page by page, and the
// small file-system driver the file API calls for Z:.
//
// Image layout (little-endian): u32 file count N at 0, u32 magic 0x66FC328A at 4, 0xFF fill up
// to 0x800, then N entries of 128 bytes {name[116] NUL-terminated, u32 data offset, u32 size,
// u32 magic 0x2387AB76}, then the file data, each file on a 2048-byte boundary.
#pragma once

#include <stdint.h>

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ROMFS_MAGIC 0x66FC328Au
#define ROMFS_ENTRY_MAGIC 0x2387AB76u
#define ROMFS_TABLE_OFFSET 0x800u
#define ROMFS_ENTRY_SIZE 128u
#define ROMFS_NAME_SIZE 116u
#define ROMFS_DATA_ALIGN 2048u
#define ROMFS_SLOT 25
#define ROMFS_PART_TYPE 0x8C

// The medium that holds the rom partition: pages of page_size bytes, pages_per_block pages to a
// block, `blocks` blocks from (start_block, start_page). read_pages reads `pages` consecutive
// pages of the partition (bad blocks already passed over by the medium) into buf: 0 or negative.
// is_bad_block (NULL: the medium has none) tells whether a partition block is to be skipped.
enum { ROMFS_MEDIA_NAND = 0, ROMFS_MEDIA_SM = 2 };
typedef struct romfs_media {
    UW kind;
    UW page_size;
    UW pages_per_block;
    UW start_block, start_page;
    UW blocks;
    int (*read_pages)(UW block, UW page, UW pages, void *buf);
    int (*is_bad_block)(UW block);
} romfs_media;

// Gives the reader its medium (copied). The storage start-up hands over the NAND or sector-media
// partition; the simulator hands over the image of its state folder. A reader that was already
// initialised keeps its tables until romfs_reset.
int romfs_set_media(const romfs_media *m);
// Gives the reader the rom partition of the boot medium (NAND or sector media) when its
// partition-table entry holds a valid image; -1 (the reader left as it was) otherwise.
int romfs_attach_rom_partition(void);

int romfs_pre_init(void);
int romfs_init(void);
int romfs_is_initialized(void);
int romfs_get_file_count(void);
int romfs_get_file_name(int index, char *buf, UW size);
int romfs_file_exists(const char *name);
int romfs_lookup(const char *name);
int romfs_get_file_size(const char *name);
int romfs_get_size_by_index(int index);
int romfs_read_file(const char *name, void *buf, UW size, UW offset);
int romfs_read_by_index(int index, void *buf, UW size, UW offset);

typedef struct romfs_volinfo {
    char label[32];     // "zelq_romfs\n"
    UW total_blocks;
    UW free_blocks;
    UW block_size;
    UW one;
} romfs_volinfo;
int romfs_get_volume_info(int unused, romfs_volinfo *out);

// Registers drive slot 25 (Z:) with the card manager under the name "ROMFS".
int romfs_register_slot(void);

// Directory tree node: the root is its own parent and has no name.
enum { ROMFS_NODE_DIR = 0, ROMFS_NODE_FILE = 1 };
typedef struct romfs_node {
    struct romfs_node *parent, *child, *sibling;
    INT type;
    const char *name;
    INT index;   // file index, -1 for directories
} romfs_node;
const romfs_node *romfs_get_root(void);

// Frees the tables and tree and forgets the medium (tests and a medium change); the mutex stays.
void romfs_reset(void);

#ifdef __cplusplus
}
static_assert(sizeof(romfs_node) == 24, "romfs_node is 24 bytes");
static_assert(sizeof(romfs_volinfo) == 48, "romfs_volinfo is 48 bytes");
#endif
