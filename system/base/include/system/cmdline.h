// The kernel command line: copied out of the boot tag list at kernel start, parsed into a
// keyword list by the first query, then read-only.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define CMDLINE_MAX 1024u

// One value of a keyword, and one keyword with its values; both from memory pool 1.
typedef struct cmdline_value {
    char *value;
    struct cmdline_value *next;
} cmdline_value;

typedef struct cmdline_entry {
    char *keyword;
    int32_t count;
    cmdline_value *values;
    struct cmdline_entry *next;
} cmdline_entry;

// The two boot registers the boot loader passes: saved by the reset entry before anything else.
void boot_regs_save(uint32_t machine, uint32_t tag_list);
uint32_t boot_get_machine(void);
uint32_t boot_get_tag_list(void);

void cmdline_copy(void);
const char *cmdline_get_string(void);
int cmdline_get_count(const char *keyword);
const char *cmdline_get_value(const char *keyword, int n);
int cmdline_exists(const char *keyword, const char *value);
int boot_tags_valid(void);
void cmdline_parse(void);

// The parsed list, for listings: its head and the number of entries.
const cmdline_entry *cmdline_list(void);
uint32_t cmdline_entry_count(void);

#ifdef __cplusplus
}
#endif
