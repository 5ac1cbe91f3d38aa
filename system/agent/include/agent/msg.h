// Message ports of the host link: numbered, named ports of this firmware, calls to a port here or
// on the host with their answers, the receiver task that delivers what the link brings in, and
// the registry of reset handlers through which the agent services drop their state.
#pragma once

#include <stdint.h>

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

#define MSG_FRAGMENT_LIMIT 1400u
#define MSG_ROOT_MAGIC 0x11223344u
#define MSG_SELF 0x7f000001u      // sender address of this firmware's own messages
#define MSG_PORT_MAX 32767u

// Results and last-error values.
#define MSG_ENOPORT (-1)
#define MSG_EARG (-2)
#define MSG_EGONE (-3)
#define MSG_EDELIVER (-6)
#define MSG_ENOMEM (-7)
#define MSG_EOS (-100)
#define MSG_EGROUP (-101)
#define MSG_ENOANSWER (-103)

// Kinds.
#define MSG_CALL 1
#define MSG_ANSWER 2
#define MSG_ANSWER2 4
#define MSG_NOPORT 8

// Destination groups of msg_call: (group << 16) | port.
#define MSG_GROUP_HOST 0
#define MSG_GROUP_LOCAL 1
#define MSG_DEST(group, port) ((static_cast<UW>(group) << 16) | (port))

// The message header, first on the wire and in front of every queued message.
typedef struct msg_hdr {
    UH kind;
    UH dst;
    UH src;
    UH size;        // bytes of this fragment
    UH seq;
    UH call;        // the call counter of the sending call
    UW sender;
    UW remaining;   // fragments still to come after this one
    UW total;       // bytes of the whole message
} msg_hdr;
static_assert(sizeof(msg_hdr) == 24, "message header is 24 bytes");

int msg_service_init(void);
int msg_port_create(UW number, const char *name);
int msg_port_delete(UW number);
UW msg_port_find(UW number, const char *name);
UW msg_port_number(const char *name);
int msg_port_name(UW number, char *buf);
int msg_last_error(void);
UW msg_fragment_limit(void);
int msg_call(UW dest, const void *request, UW size, void *answer, UW answer_size);
// The same with a given number of attempts (msg_call makes two); -103 after the last.
int msg_call_tries(UW dest, const void *request, UW size, void *answer, UW answer_size, int tries);
int msg_reply(const msg_hdr *call, const void *data, UW size);
int msg_reply_2(const msg_hdr *call, const void *data, UW size);
int msg_receive(UW port, UW size, void *buf, msg_hdr *hdr, UW *length);
// Times a task waiting on the port was woken with a whole message.
UW msg_port_wakeups(UW port);

typedef int (*msg_reset_fn)(void *arg);
#define MSG_RESET_TASK_EXIT 1
#define MSG_RESET_TRACE 2
#define MSG_RESET_MOUNTS 3
#define MSG_RESET_CONSOLE 4
#define MSG_RESET_DEBUG 5
int msg_reset_register(UW kind, msg_reset_fn fn);
msg_reset_fn msg_reset_find(UW kind);

void msg_receiver_task(VP_INT arg);

#ifdef __cplusplus
}
#endif
