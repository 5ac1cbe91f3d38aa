// The calibration manager: the 64-slot site table with its built-in sites, the status records
// kept in the STATUS site, whole and paged save and load through the calibration store (NVD
// store 1), the factory table files, and the start-up stages that hand every site to its module.
#pragma once

#include <itron.h>

#include "core/byteorder.h"

#ifdef __cplusplus
extern "C" {
#endif

#define CAL_SITE_MAX 64
#define CAL_BUILTIN_SITES 18
#define CAL_NVD_ID 1
#define CAL_STATUS_SIZE 128u
#define CAL_STATUS_OK 0x55ff55ffu
#define CAL_STATUS_PAGED 0xaaffaaffu
#define CAL_NAME_LEN 16
#define CAL_REPLY_LEN 256

// Site ids.
enum cal_site_id {
    CAL_SITE_STATUS, CAL_SITE_AF, CAL_SITE_GYRO, CAL_SITE_MSHUTTER, CAL_SITE_IRIS, CAL_SITE_VIGNETTE, CAL_SITE_WARP,
    CAL_SITE_FPN, CAL_SITE_SENSOR, CAL_SITE_WB, CAL_SITE_ISO, CAL_SITE_BLC, CAL_SITE_LENSTILT, CAL_SITE_FLASH,
    CAL_SITE_AUDIO, CAL_SITE_SENSOR_P, CAL_SITE_CA, CAL_SITE_LENSSHIFT,
};

// The status records of ids 0 to 31 fill the 4096-byte STATUS image.
#define CAL_STATUS_IDS 32

// Status record fields (byte offsets, little-endian).
#define CAL_ST_VERSION 0
#define CAL_ST_STATUS 4
#define CAL_ST_OPERATION 8     // eight words
#define CAL_ST_VIG_HEADER 40
#define CAL_ST_VIG_COUNT 41
#define CAL_ST_PAGE_VALID 42   // 16 bytes
// Check values of the page objects (the FPN header first) in the reserved bytes, 0 unchecked.
#define CAL_ST_PAGE_CRC 58
#define CAL_OPERATIONS 8

// Vignette image: header byte, table count, two reserved bytes, then the tables.
#define CAL_VIG_TABLE_SIZE 16104u
#define CAL_VIG_HEAD 4u
#define CAL_VIG_TABLES 10
#define CAL_VIG_FIRST_PAGE_OBJ 20
// Fixed-pattern-noise image: 16 page records of 16 bytes, then the page data.
#define CAL_FPN_SIZE 133120u
#define CAL_FPN_HEADER 256u
#define CAL_FPN_PAGES 16
#define CAL_FPN_FIRST_PAGE_OBJ 32
#define CAL_FPN_PAGE_VALID(i) ((i) * 16u)
#define CAL_FPN_PAGE_SIZE(i) ((i) * 16u + 4u)
#define CAL_FPN_NAND_PAGE_OFFSET(i) ((i) * 16u + 8u)
#define CAL_FPN_PAGE_TYPE(i) ((i) * 16u + 12u)
// Warp and CA table files.
#define CAL_WARP_TABLES 5
#define CAL_CA_TABLES 5

// Table file modes of calib_load_table_file.
#define CAL_TBL_MODE_REST 100
#define CAL_TBL_MODE_APPEND 200
// calib_init_site steps and the page selector of "all pages".
#define CAL_STEP_LOAD 0
#define CAL_STEP_POST_LOAD 100
#define CAL_SUB_ALL 99

typedef struct cal_site cal_site;
typedef int (*cal_init_fn)(cal_site *site);
typedef int (*cal_upgrade_fn)(cal_site *site, UB *status);
typedef int (*cal_calib_fn)(int argc, char **argv, char *reply, UB *status, cal_site *site);

struct cal_site {
    UW enable;
    UW id;
    UW size;
    UW version;
    char name[CAL_NAME_LEN];
    UB *dram_shadow;
    cal_init_fn init;
    cal_upgrade_fn upgrade;
    cal_calib_fn calibrate;
};

int calib_framework_init(void);
void calib_site_register_all(void);
int calib_site_register(const cal_site *site);
cal_site *calib_get_site(int id);
UB *calib_get_status(int id);
int calib_clear_status(int id);
int calib_clear_mem(int id);
int calib_save(int id);
int calib_save_status_site(void);
int calib_save_pages(int id);
int calib_load(int id, int sub);
int calib_load_pages(int id, int sub);
int calib_reset(int id);
int calib_reset_pages(int id);
int calib_load_table_file(cal_site *site, int id, int first, int count, int mode);
int calib_is_table_loaded(int id, int n);
int calib_init_site(int id, int step, int sub);
int calib_upgrade_site(int id);
int calib_apply_sites(UW stage);
int calib_init_all_sites(void);

// The site handlers.
int calib_site_upgrade(cal_site *site, UB *status);
// Marks a status record done: the site's version, CAL_STATUS_OK, operation word 0 done.
void calib_status_mark_done(UB *status, const cal_site *site);
// The built-in site records, in id order.
const cal_site *calib_builtin_sites(void);

// The gyro driver's initial parameters of set 1 or 0 from the GYRO image and the stabiliser's
// gyro mode, and whether a gyro is installed (its information record: axes count).
int gyro_drv_set_init_param(UW set, const void *image, UB mode);
int gyro_drv_get_axes(void);

#ifdef __cplusplus
}
#endif
