// The board's virtual clock and its event queue.
//
// Events live in a slot pool (their std::function is kept there, so a repeating device event that
// re-posts itself reuses its slot and allocates nothing once warm) and a binary min-heap orders
// them by (time, posting sequence): events due at the same time run in the order they were posted,
// which is what makes a run reproducible. cancel() only retires the slot; the stale heap entry is
// recognised by its sequence number and dropped when it reaches the top.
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
    uint64_t seq = 0;   // 0: free
};

struct heap_entry {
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
    std::vector<heap_entry> heap;
};

// At namespace scope, constant-initialised: a function-local static with a destructor would test
// its guard on every call, and the clock is asked for on every register access.
constinit clock_state g_clock;
clock_state &cs() { return g_clock; }

// Min-heap on (t, seq): std::push_heap builds a max-heap, so the comparison is reversed. A
// function object, so that the heap operations inline it.
struct later_t {
    bool operator()(const heap_entry &a, const heap_entry &b) const {
        return a.t != b.t ? a.t > b.t : a.seq > b.seq;
    }
};
constexpr later_t later;

bool live(const clock_state &s, const heap_entry &e) {
    return s.slots[e.slot].seq == e.seq;
}

// The earliest entry's time, live or retired, for the inline test in advance_to (a retired entry
// only sends it here, where prune drops it).
void note_first(const clock_state &s) {
    clock_detail::face.first_due = s.heap.empty() ? ~uint64_t(0) : s.heap.front().t;
}

// Drops retired entries from the top of the heap.
void prune(clock_state &s) {
    while (!s.heap.empty() && !live(s, s.heap.front())) {
        std::pop_heap(s.heap.begin(), s.heap.end(), later);
        s.heap.pop_back();
    }
    note_first(s);
}

void free_slot(clock_state &s, uint32_t i) {
    s.slots[i].seq = 0;
    s.slots[i].fn = nullptr;
    s.free_slots.push_back(i);
}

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
    s.slots[i].fn.swap(fn);   // a free slot's function is empty
    s.slots[i].seq = seq;
    s.heap.push_back(heap_entry{t, seq, i});
    std::push_heap(s.heap.begin(), s.heap.end(), later);
    note_first(s);
    return (seq << slot_bits) | i;
}

void cancel(event_id id) {
    if (id == 0) return;
    clock_state &s = cs();
    uint64_t i = id & slot_mask;
    if (i >= s.slots.size() || s.slots[i].seq != (id >> slot_bits)) return;   // ran or cancelled
    free_slot(s, static_cast<uint32_t>(i));
}

bool next_event(sim_time *t) {
    clock_state &s = cs();
    prune(s);
    if (s.heap.empty()) return false;
    if (t) *t = s.heap.front().t;
    return true;
}

void clock_detail::run_due(sim_time t) {
    clock_state &s = cs();
    sim_time &clock = face.now;
    for (;;) {
        prune(s);
        if (s.heap.empty() || s.heap.front().t > t) break;
        heap_entry e = s.heap.front();
        std::pop_heap(s.heap.begin(), s.heap.end(), later);
        s.heap.pop_back();
        note_first(s);
        if (e.t > clock) clock = e.t;
        // Take the function out before running it: it may post (and so reuse this slot) or
        // advance the clock itself (a model that touches the bus from an event).
        std::function<void()> fn;
        fn.swap(s.slots[e.slot].fn);
        s.slots[e.slot].seq = 0;
        s.free_slots.push_back(e.slot);
        fn();
    }
    if (t > clock) clock = t;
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
    s.heap.clear();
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
