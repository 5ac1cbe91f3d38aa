// The recorder's advanced continuous-snapshot buffers as the layers it cannot be linked from (the
// test shell) reach them: the recorder registers its entries at its start.
#pragma once

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct mw_adv_shot_ops {
    int (*init)(UB shots);                       // takes the buffers of that many shots: 0 or -1
    int (*release)(void);                        // gives them back: 0
    int (*get_iso_param)(UW index, UW *addr);    // the address of a shot's ISO parameters: 0 or -1
    int (*debug_dump)(UW index);                 // dumps a shot: 0 or -1
} mw_adv_shot_ops;

// Registers the recorder's table, every entry set; the table stays the caller's (NULL forgets it).
void mw_adv_shot_register(const mw_adv_shot_ops *ops);
// The registered table, or NULL.
const mw_adv_shot_ops *mw_adv_shot_entries(void);

#ifdef __cplusplus
}
#endif
