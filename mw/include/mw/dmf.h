// DMF command entry and the DCF start-up choices, as the application start-up calls them
// (dmf/dmf_entry.cpp). mw_index_register, the start-up's registration of the index stores with
// the index manager, is a stand-in that fails (placeholder.cpp).
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define MW_DMF_REGISTER 0xbc001001u
#define MW_DMF_CREATE 0xbc001002u

// Instance record of MW_DMF_CREATE: binds a drive letter and a root type to an implementation.
typedef struct dmf_instance_rec {
    char drive;
    uint8_t reserved[3];
    int32_t root_type;
    int32_t mode;
    const void *strings;
} dmf_instance_rec;

int mw_dmf_cmd(uint32_t cmd, const uint32_t *id_param, uint32_t *param);
// Registers the DCF engine for both DCF ids, and its answers about a movie's parts with the
// format manager (so a split movie's duration is the sum of its files).
int mw_dcf_select(void);
// The files of a movie's DCF object on the active card: how many (the main file and its split
// files), and the name of part `part` (0 the main file) into `out` of `size` bytes. -1 when the
// DCF layer cannot answer or the name does not fit.
int dmf_movie_part_count(const char *clip);
int dmf_movie_part_name(const char *clip, int part, char *out, uint32_t size);
int mw_index_register(void);

#ifdef __cplusplus
}
#endif
