// What the media drivers hand up to the card task, and what the storage start-up learns about
// the media before the card task runs. The drivers sit below the card task: their insert and
// eject requests go through the senders the card task registers when it starts
// (stk_set_requests); until then a request fails with -1, as one does while the task has no
// queue. The drives found present at start and the drive the system booted from are kept here,
// for the drivers to set and the start-up to read.
#include "storage/scardmgr.h"

#include <string.h>

namespace {

constexpr int DRIVES = 13;

const stk_requests *g_requests;
UB present_at_start[DRIVES];
INT boot_device = -1;   // -1: not booted from a card medium

int send(int drive, UW code) { return g_requests ? g_requests->send(drive, code) : -1; }
int isend(int drive, UW code) { return g_requests ? g_requests->isend(drive, code) : -1; }

}  // namespace

extern "C" {

void stk_set_requests(const stk_requests *requests) { g_requests = requests; }

int stk_send_insert(int drive) { return send(drive, STK_REQ_INSERT); }
int stk_send_eject(int drive) { return send(drive, STK_REQ_EJECT); }
int stk_isend_insert(int drive) { return isend(drive, STK_REQ_INSERT); }
int stk_isend_eject(int drive) { return isend(drive, STK_REQ_EJECT); }
int stk_send_insert_any(int drive) { return sns_ctx() ? isend(drive, STK_REQ_INSERT) : send(drive, STK_REQ_INSERT); }

void stk_mark_present(int drive)
{
    if (drive >= 0 && drive < DRIVES) present_at_start[drive] = 1;
}

void stk_clear_present(void) { memset(present_at_start, 0, sizeof present_at_start); }

int stk_present_at_start(int drive) { return drive >= 0 && drive < DRIVES ? present_at_start[drive] : 0; }

int fio_boot_device(void) { return boot_device; }

void fio_set_boot_device(int drive) { boot_device = drive; }

}  // extern "C"
