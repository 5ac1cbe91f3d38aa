// Objects between creation and close: the per-root ring of eight pending slots, and the pending
// lists of objects whose sizes accumulate while they are written.

#include <string.h>

#include "core/heap.h"
#include "dcf_internal.h"
#include "dmf/dcf_ele.h"

extern "C" {

void dcf_pending_queue_init(dcf_pending_queue *q)
{
    if (q)
        memset(q, 0, sizeof *q);
}

int add_to_pending_queue(dcf_pending_queue *q, uint32_t index)
{
    if (!q || index == 0)
        return -1;
    const uint32_t head = q->head % DCF_PENDING_SLOTS;
    for (uint32_t i = 0; i < DCF_PENDING_SLOTS; i++) {
        const uint32_t s = (head + i) % DCF_PENDING_SLOTS;
        if (q->index[s] != 0)
            continue;
        q->index[s] = index;
        q->ready[s] = 0;
        // The head moves on to the next free slot, when there is one.
        for (uint32_t j = 1; j < DCF_PENDING_SLOTS; j++) {
            const uint32_t n = (s + j) % DCF_PENDING_SLOTS;
            if (q->index[n] == 0) {
                q->head = n;
                break;
            }
        }
        return 0;
    }
    DCF_MSG("add_to_pending_queue: Queue is full.");
    return -1;
}

// The slot holding index, searched backwards from head - 1; -1 when absent.
static int find_slot(const dcf_pending_queue *q, uint32_t index)
{
    const uint32_t head = q->head % DCF_PENDING_SLOTS;
    for (uint32_t i = 1; i <= DCF_PENDING_SLOTS; i++) {
        const uint32_t s = (head + DCF_PENDING_SLOTS - i) % DCF_PENDING_SLOTS;
        if (q->index[s] == index)
            return (int)s;
    }
    return -1;
}

int remove_from_pending_queue(dcf_pending_queue *q, uint32_t index)
{
    if (!q || index == 0)
        return -1;
    const int s = find_slot(q, index);
    if (s < 0)
        return -1;
    q->index[s] = 0;
    q->ready[s] = 0;
    q->head = (uint32_t)s;
    return 0;
}

int pending_queue_is_full(const dcf_pending_queue *q)
{
    if (!q)
        return -1;
    for (uint32_t v : q->index)
        if (v == 0)
            return 0;
    return 1;
}

int check_object_closed(const dcf_pending_queue *q, uint32_t index)
{
    if (!q) {
        DCF_MSG("check_object_closed: pending queue is null.");
        return -1;
    }
    const int s = index ? find_slot(q, index) : -1;
    if (s < 0)
        return 1;   // never queued, or already accounted
    return q->ready[s] ? 1 : 0;
}

int set_ready_to_pending_queue(dcf_pending_queue *q, uint32_t index, int all)
{
    if (!q) {
        log_printf_module(dcf::print_module, 0, COLOR_NONE, "set_ready_to_pending_queue: queue is invalid.");
        return -1;
    }
    if (all == 1) {
        for (int s = 0; s < DCF_PENDING_SLOTS; s++)
            if (q->index[s] != 0)
                q->ready[s] = 1;
        return 0;
    }
    if (index == 0) {
        log_printf_module(dcf::print_module, 0, COLOR_NONE, "set_ready_to_pending_queue: index is invalid.");
        return -1;
    }
    const int s = find_slot(q, index);
    if (s < 0) {
        log_printf_module(dcf::print_module, 0, COLOR_RED,
                          "set_ready_to_pending_queue: Can't find the file index.");
        return -1;
    }
    q->ready[s] = 1;
    return 0;
}

// ---- pending lists ----------------------------------------------------------------------------------

int add_pending_dcf_ele(dcf_pending_node **list, uint32_t index, uint64_t size)
{
    if (!list)
        return -1;
    dcf_pending_node *last = nullptr;
    for (dcf_pending_node *n = *list; n; n = n->next) {
        if (n->index == index) {
            n->size += size;
            return 0;
        }
        last = n;
    }
    void *p = nullptr;
    if (pget_mpl(MPL_ID_NCACHED, sizeof(dcf_pending_node), &p) != E_OK || !p) {
        DCF_MSG("Fail to get mpl, size %x", (unsigned)sizeof(dcf_pending_node));
        return -1;
    }
    dcf_pending_node *node = static_cast<dcf_pending_node *>(p);
    node->prev = last;
    node->index = index;
    node->size = size;
    node->next = nullptr;
    if (last)
        last->next = node;
    else
        *list = node;
    return 0;
}

uint64_t check_pending_dcf_ele(dcf_pending_node **list, uint32_t index)
{
    if (!list)
        return 0;
    for (dcf_pending_node *n = *list; n; n = n->next) {
        if (n->index != index)
            continue;
        const uint64_t size = n->size;
        if (n->prev)
            n->prev->next = n->next;
        else
            *list = n->next;
        if (n->next)
            n->next->prev = n->prev;
        if (rel_mpl(MPL_ID_NCACHED, n) != E_OK)
            DCF_MSG("check_pending_dcf_ele: Cannot remove Node");
        return size;
    }
    return 0;
}

int release_pending_list(dcf_pending_node **list)
{
    if (!list)
        return -1;
    int rval = 0;
    for (dcf_pending_node *n = *list; n;) {
        dcf_pending_node *next = n->next;
        if (rel_mpl(MPL_ID_NCACHED, n) != E_OK) {
            DCF_MSG("release_pending_list: Cannot remove Node");
            rval = -1;
        }
        n = next;
    }
    *list = nullptr;
    return rval;
}

}  // extern "C"
