// The console agent "vtty_agent_server" (port 4), which carries "/dev/vtty" to the host's console
// service (host port 0x4002), the remote file system that mounts host directories through the host
// file service (host port 0x4001), and the host file-command executor.
#pragma once

#include <dev/dev.h>
#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VTTY_AGENT_PORT 4
#define VTTY_HOST_PORT 0x4002
#define RFS_HOST_PORT 0x4001
#define VTTY_TERMINALS 9

// Messages to the agent (first word) and answers (first word of 16 bytes).
#define VTTY_MSG_OPEN 3
#define VTTY_MSG_CLOSE 4
#define VTTY_MSG_ATTACH 5
#define VTTY_MSG_DETACH 8
#define VTTY_MSG_INPUT 10
#define VTTY_ANS_DONE 1
#define VTTY_ANS_REFUSED 2
// Messages to the host console.
#define VTTY_HOST_WRITE 6
#define VTTY_HOST_READ 7
#define VTTY_HOST_CLOSE 9

void vtty_agent_task(VP_INT arg);
int vtty_console_init(void);
int vtty_console_request(vtty_request *request, UB *buffer);
int vtty_console_connected(void);

// Remote mounts.
typedef struct remote_mount_entry {
    const char *path;
    UW flags;
    UW spare;
} remote_mount_entry;
int remote_mount(const remote_mount_entry *list);
int remote_fs_request(dev_req *req);
#define RFS_MSG_MAX 1280u
#define RFS_OP_MOUNT 0x10000u
// Host operations of the file service.
enum {
    RFS_OP_OPEN = 2,
    RFS_OP_CLOSE = 3,
    RFS_OP_READ = 4,
    RFS_OP_WRITE = 5,
    RFS_OP_STAT = 6,
    RFS_OP_ACCESS = 7,
    RFS_OP_FSTAT = 8,
    RFS_OP_READDIR = 9,
    RFS_OP_ISDIR = 10,
    RFS_OP_UNLINK = 14,
    RFS_OP_RENAME = 15,
    RFS_OP_UTIME = 19,
    RFS_OP_MKDIR = 20,
    RFS_OP_RMDIR = 21,
};

int host_file_command(int command, const char *path1, const char *path2, UW value1, UW value2);

#ifdef __cplusplus
}
#endif
