// The board's virtual clock and its event queue.
//
// Events live in a slot pool (their std::function is kept there, so a repeating device event that
// re-posts itself reuses its slot and allocates nothing once warm) and a queue ordered by (time,
// posting sequence): events due at the same time run in the order they were posted, which is what
// makes a run reproducible. The queue is a vector kept sorted with the next event at its back: a
// board has a handful of events in flight, most of them posted to run after the ones already due
// sooner, so an insertion walks a step or two and taking the next is a pop_back (a binary heap did a
// dozen 64-bit comparisons each way). cancel() only retires the slot; the stale entry is
// recognised by its sequence number and dropped when it reaches the back.
#include "soc/clock.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace soc {
namespace {

struct slot {
    std::function<void()> fn;
    void (*plain)(void *) = nullptr;   // set instead of fn by the plain-function post
    void *arg = nullptr;
    uint64_t seq = 0;   // 0: free
};

struct queue_entry {
    sim_time t;
    uint64_t seq;
    uint32_t slot;
};

// Slot index in the low 24 bits of an event id, posting sequence above.
constexpr unsigned slot_bits = 24;
constexpr uint64_t slot_mask = (uint64_t(1) << slot_bits) - 1;

struct clock_state {
    uint64_t seq = 0;
    std::vector<slot> slots;
    std::vector<uint32_t> free_slots;
    std::vector<queue_entry> queue;   // latest first: queue.back() runs next
    size_t retired = 0;                // entries of cancelled events still in the queue
};

// At namespace scope, constant-initialised: a function-local static with a destructor would test
// its guard on every call, and the clock is asked for on every register access.
constinit clock_state g_clock;
clock_state &cs() { return g_clock; }

bool live(const clock_state &s, const queue_entry &e) {
    return s.slots[e.slot].seq == e.seq;
}

// The next entry's time, live or retired, for the inline test in advance_to (a retired entry
// only sends it here, where prune drops it).
void note_first(const clock_state &s) {
    clock_detail::face.first_due = s.queue.empty() ? ~uint64_t(0) : s.queue.back().t;
}

// Drops retired entries from the front of the queue.
__attribute__((noinline)) void prune_slow(clock_state &s) {
    while (!s.queue.empty() && !live(s, s.queue.back())) {
        s.queue.pop_back();
        s.retired--;
    }
    note_first(s);
}

// Asked for the next event: inline for the usual case of a live event (or none) in front, whose
// time first_due already holds (every change of the queue sets it).
inline void prune(clock_state &s) {
    if (s.queue.empty() || live(s, s.queue.back())) return;
    prune_slow(s);
}

// Sorted insertion from the back: past the entries that run before it. e is the newest post, so
// every entry due at or before its time runs first: the walk compares times only.
void enqueue(clock_state &s, const queue_entry &e) {
    std::vector<queue_entry> &q = s.queue;
    // A model that cancels and re-posts a far event (a watchdog kicked again and again) would
    // leave its old entries in every insertion's way: past half the queue they go at once.
    if (s.retired > 16 && 2 * s.retired > q.size()) {
        std::erase_if(q, [&s](const queue_entry &x) { return !live(s, x); });
        s.retired = 0;
    }
    // Most posts run before everything queued (the next tick of a timer): then this is a
    // push_back; otherwise the walk and the move of the entries it passes are one pass.
    // By pointer: an index into 20-byte entries costs a division by 20 to start from.
    q.push_back(e);
    queue_entry *const front = q.data();
    queue_entry *at = &q.back();
    for (; at != front && at[-1].t <= e.t; at--) *at = at[-1];
    *at = e;
}

void free_slot(clock_state &s, uint32_t i) {
    s.slots[i].seq = 0;
    s.slots[i].fn = nullptr;
    s.slots[i].plain = nullptr;
    s.free_slots.push_back(i);
}

// A free slot for an event at t, queued under a new sequence number; the caller fills in what
// runs. Returns the slot.
uint32_t take_slot(clock_state &s, sim_time t) {
    if (t < now()) t = now();
    uint32_t i;
    if (!s.free_slots.empty()) {
        i = s.free_slots.back();
        s.free_slots.pop_back();
    } else {
        i = static_cast<uint32_t>(s.slots.size());
        s.slots.emplace_back();
    }
    uint64_t seq = ++s.seq;
    s.slots[i].seq = seq;
    enqueue(s, queue_entry{t, seq, i});
    clock_detail::face.first_due = s.queue.back().t;
    return i;
}

event_id id_of(const clock_state &s, uint32_t i) { return (s.slots[i].seq << slot_bits) | i; }

// Host posts: filled by any host thread, emptied on the board's side.
struct host_queue {
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::function<void()>> posts;
    bool pending = false;     // guarded by m; read without it as a hint through the atomic below
};
host_queue &hq() {
    static host_queue q;
    return q;
}

}  // namespace

namespace clock_detail {
constinit clock_face face;
std::atomic<bool> host_pending{false};
}  // namespace clock_detail
using clock_detail::host_pending;

event_id post_at(sim_time t, std::function<void()> fn) {
    clock_state &s = cs();
    uint32_t i = take_slot(s, t);
    s.slots[i].fn.swap(fn);   // a free slot's function is empty
    return id_of(s, i);
}

event_id post_at(sim_time t, void (*fn)(void *), void *arg) {
    clock_state &s = cs();
    uint32_t i = take_slot(s, t);
    s.slots[i].plain = fn;
    s.slots[i].arg = arg;
    return id_of(s, i);
}

void cancel(event_id id) {
    if (id == 0) return;
    clock_state &s = cs();
    uint64_t i = id & slot_mask;
    if (i >= s.slots.size() || s.slots[i].seq != (id >> slot_bits)) return;   // ran or cancelled
    free_slot(s, static_cast<uint32_t>(i));
    s.retired++;
}

bool next_event(sim_time *t) {
    clock_state &s = cs();
    prune(s);
    if (s.queue.empty()) return false;
    if (t) *t = s.queue.back().t;
    return true;
}

void clock_detail::run_due(sim_time t) {
    clock_state &s = cs();
    std::vector<queue_entry> &q = s.queue;
    while (!q.empty()) {
        const queue_entry &back = q.back();
        const uint32_t i = back.slot;
        slot &sl = s.slots[i];
        if (sl.seq != back.seq) {   // cancelled
            q.pop_back();
            s.retired--;
            continue;
        }
        const sim_time due = back.t;
        if (due > t) break;
        q.pop_back();
        // What an event's own register accesses compare with (advance_to).
        face.first_due = q.empty() ? ~uint64_t(0) : q.back().t;
        if (due > face.now) face.now = due;
        sl.seq = 0;
        s.free_slots.push_back(i);
        if (void (*plain)(void *) = sl.plain) {
            sl.plain = nullptr;
            plain(sl.arg);   // read before the call: the slot is free again from here
            continue;
        }
        // Take the function out before running it: it may post (and so reuse this slot) or
        // advance the clock itself (a model that touches the bus from an event).
        std::function<void()> fn;
        fn.swap(sl.fn);
        fn();
    }
    note_first(s);
    if (t > face.now) face.now = t;
}

namespace {
std::vector<void (*)()> &reset_hooks() {
    static std::vector<void (*)()> h;
    return h;
}
}  // namespace

void clock_add_reset_hook(void (*fn)()) { reset_hooks().push_back(fn); }

void clock_reset() {
    for (void (*fn)() : reset_hooks()) fn();
    clock_state &s = cs();
    s.queue.clear();
    s.retired = 0;
    s.slots.clear();
    s.free_slots.clear();
    note_first(s);
    clock_detail::face.now = 0;
    // seq keeps counting so that an id from before the reset never matches a new event.
    host_queue &q = hq();
    std::lock_guard<std::mutex> lk(q.m);
    q.posts.clear();
    q.pending = false;
    host_pending.store(false, std::memory_order_release);
}

void post_from_host(std::function<void()> fn) {
    host_queue &q = hq();
    {
        std::lock_guard<std::mutex> lk(q.m);
        q.posts.push_back(std::move(fn));
        q.pending = true;
        host_pending.store(true, std::memory_order_release);
    }
    q.cv.notify_all();
}

void take_host_posts() {
    if (!host_posts_pending()) return;
    std::vector<std::function<void()>> posts;
    {
        host_queue &q = hq();
        std::lock_guard<std::mutex> lk(q.m);
        posts.swap(q.posts);
        q.pending = false;
        host_pending.store(false, std::memory_order_release);
    }
    for (auto &fn : posts)
        if (fn) post_at(now(), std::move(fn));
}

void wait_host_posts(uint64_t wall_deadline_ns) {
    host_queue &q = hq();
    std::unique_lock<std::mutex> lk(q.m);
    auto deadline = std::chrono::steady_clock::time_point(std::chrono::nanoseconds(wall_deadline_ns));
    q.cv.wait_until(lk, deadline, [&] { return q.pending; });
}

}  // namespace soc
