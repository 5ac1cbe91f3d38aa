// Application framework services that the system and storage layers call: the button task, the
// host control manager, the card hooks and the DMF configuration helper.
#pragma once

#include <stdint.h>

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

struct mq_msg;

// Starts the button task and registers its entry (app_button_report) for the key reports.
void button_task_create(void);
void app_button_report(UW code, UW state);

#define HCM_STACK_SIZE 25344u
#define HCM_QUEUE_CAPACITY 128u

// The host control manager's record; its task's stack lies inside it.
typedef struct hcm_record {
    ID msgq;          // application message queue (app_msgq_send / app_msgq_rcv)
    ID mutex;
    ID flag;          // bit 0: run the pending function
    ID task;
    UW stack[HCM_STACK_SIZE / sizeof(UW)];
    void (*pending)(void);   // the function the task runs next
} hcm_record;

extern hcm_record hcm;

// Creates the application message queue and the "Host Control Manager" task, which runs the
// application's main function (first waiting for the microcode when it comes from storage).
int host_ctrl_mgr_init(void);
// The application's main function.
void app_main(void);
// Feeds the text and a line feed into console port 0, so that the command shell runs it as a
// typed line; 0, or -1 when the console does not take it.
int shell_type_command(const char *text);
// Syncs the drives of the storage slots 3, 4, 1, 2, 0 and 11 that are present, waits 100 ms
// and resets the chip (it returns only when the chip did not reset).
void sys_sync_and_reboot(void);
// The application message queue (the host control manager's queue). app_msgq_send is also the
// Message Manager's block callback: it hands a message to the application queue.
int app_msgq_send(struct mq_msg *blk);
int app_msgq_rcv(struct mq_msg **out);

// The card hooks the start-up registers with the storage layer (storage_set_app_hooks).
void app_card_slot_map_hook(const int *present_at_start, const int *slot_order, int *mount_delay);

#define APP_CARD_COUNT 7u
extern int card_init_freespace_flags[APP_CARD_COUNT];
void hook_fs_check_left_space_done(uint32_t data);

int app_config_dmf(int root_type, int naming_mode, char drive, const void *mode_strings);

#ifdef __cplusplus
}
#endif
