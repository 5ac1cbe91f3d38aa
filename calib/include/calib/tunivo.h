// The text tuning-file engine: reads the tuning tool's text files into the image pipeline's
// parameter records and writes the records back as text.
//
// A file holds one assignment a line: "register.parameter value", or "register[i].parameter value"
// for a register with several instances. The engine knows registers and parameters only through
// its two tables (main and extension) of static register records; the records themselves are in
// calib/tunivo_regs.h.
#pragma once

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

// Value types of a parameter.
typedef enum tunivo_type {
    TUNIVO_STR = 0,   // the rest of the line, copied whole
    TUNIVO_U8 = 1,
    TUNIVO_S8 = 2,
    TUNIVO_U16 = 3,
    TUNIVO_S16 = 4,
    TUNIVO_U32 = 5,   // written signed
    TUNIVO_S32 = 6,
} tunivo_type;

#define TUNIVO_NAME_LEN 64       // register and parameter names, terminator included
#define TUNIVO_MAX_REGS 80       // registers a table holds
#define TUNIVO_LINE_MAX 3000     // bytes of a line, line end excluded
#define TUNIVO_PATH_MAX 63       // characters of a file path
#define TUNIVO_VERSION_MAJOR 1
#define TUNIVO_VERSION_MINOR 0

// One parameter of a register (static tables, shared by registers with the same parameters).
typedef struct tunivo_param {
    UW id;                        // index within the register: field and received-mask bit
    char name[TUNIVO_NAME_LEN];
    UW type;                      // tunivo_type
    UW count;                     // elements (1 for a scalar and for a string)
    char *value;                  // the value text of the line at hand (one handler call)
    UW size;                      // bytes of the field
} tunivo_param;

// Maps parameter `id` to its field in `instance` and moves the value (tunivo_value_dispatch).
typedef int (*tunivo_handler)(UW id, tunivo_param *param, void *instance);

// One register (static records, in table order).
typedef struct tunivo_reg {
    W id;                         // index in its table, set at registration; -1 ends a static table
    char name[TUNIVO_NAME_LEN];
    UW instances;                 // 1, or 10 for the per-picture registers of the extension table
    UW stride;                    // bytes between two instances
    UW count;                     // parameters
    UW received;                  // bit n: parameter n (n < 32) was read by the last load
    tunivo_param *params;
    void *data;                   // instance 0; instance i at data + stride * i
    tunivo_handler handler;
} tunivo_reg;

// Tuning modes (the system register's tuning_mode_ext) and user modes (its tuning_mode).
#define TUNIVO_TUNING_MODES 12
#define TUNIVO_USER_MODES 7
#define TUNIVO_MODE_NAME_LEN 32
enum {
    TUNIVO_SINGLE_SHOT = 0,
    TUNIVO_MULTI_SHOT_HDR = 1,
    TUNIVO_MULTI_SHOT_MF_HISO = 2,
    TUNIVO_MULTI_SHOT_FULL_MFHISO = 3,
    TUNIVO_MULTI_SHOT_MA_HDR = 4,
    TUNIVO_RSVD1 = 5,
    TUNIVO_SINGLE_STAGE_R2Y = 6,
    TUNIVO_SINGLE_STAGE_ALGO_R2Y = 7,
    TUNIVO_SINGLE_STAGE_Y2Y = 8,
    TUNIVO_SINGLE_STAGE_BLENDING = 9,
    TUNIVO_SINGLE_STAGE_RAW_SUBTRACTION = 10,
    TUNIVO_SINGLE_STAGE_R2R = 11,
};
extern const char tunivo_tuning_mode_names[TUNIVO_TUNING_MODES][TUNIVO_MODE_NAME_LEN];
extern const char tunivo_user_mode_names[TUNIVO_USER_MODES][TUNIVO_MODE_NAME_LEN];
// The index of a name in its table, -1 when unknown.
int tunivo_user_mode_index(const char *name);
int tunivo_tuning_mode_index(const char *name);

// Sets up the context and registers both static tables; clears the register data area. 0.
int tunivo_init(void);
// Resets the context for a new run (the first call also clears the system and internal records). 0.
int tunivo_reset(void);
// Appends a register to the main or the extension table: 0, or -1 when the table is full.
int tunivo_register_reg(tunivo_reg *reg);
int tunivo_register_ext_reg(tunivo_reg *reg);
// The register of that name, or none ("[Tunivo]Unknown REG:%s").
tunivo_reg *tunivo_find_reg(const char *name);
tunivo_reg *tunivo_find_ext_reg(const char *name);
// Loads a tuning file (and its extension file in the multi-shot modes): 0 or -1.
int tunivo_load(const char *path);
// Saves the received registers to path and, by the tuning mode, the extension registers to
// ext_path: 0 or -1.
int tunivo_save(const char *path, const char *ext_path);
// Parses one line (modified in place) against the main (ext 0) or extension (1) table: 1 when the
// line was taken or is not an assignment, 0 for a comment, an unknown name or a refused value.
int tunivo_parse_line(char *line, int ext);
// Moves one parameter's value between its text and its field, by the current direction.
int tunivo_value_dispatch(tunivo_param *param, void *field);
// The caller's user mode, process flag and tuning mode (-1 keeps the tuning mode).
int tunivo_set_modes(int user_mode, int process, int tuning_mode);
int tunivo_get_user_mode(void);
int tunivo_get_tuning_mode(void);
int tunivo_get_process_flag(void);
// Non-zero: load and save print every line.
int tunivo_set_echo(int flag);
// 1 while loading, 0 while saving (the value of the last load or save).
int tunivo_get_direction(void);
// Copies of the system (682 bytes) and internal (3284 bytes) records.
void tunivo_get_system(void *dest);
void tunivo_get_internal(void *dest);
// Binds a path (64-byte buffer) to the current card's drive: 0, or -1 without a card or when the
// bound path would not fit.
int tunivo_fix_drive(char *path);
// Main size defaults to the raw size when the file gave neither.
void tunivo_default_main_size(void);

#ifdef __cplusplus
}
#endif
