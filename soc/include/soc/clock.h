// The simulated board's one virtual clock and its event queue. Time is in nanoseconds since the
// board was powered. Events at the same time run in the order they were posted, so a run is
// reproducible from its inputs.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

namespace soc {

using sim_time = uint64_t;   // nanoseconds
constexpr sim_time ns = 1;
constexpr sim_time us = 1000;
constexpr sim_time ms = 1000 * us;
constexpr sim_time sec = 1000 * ms;

using event_id = uint64_t;   // 0 is never a valid id

namespace clock_detail {
// What every register access reads: the time, and the time of the earliest queued event (or the
// end of time), so that a step that runs nothing needs no call.
struct clock_face {
    uint64_t now = 0;
    uint64_t first_due = ~uint64_t(0);
};
extern constinit clock_face face;
extern std::atomic<bool> host_pending;
void run_due(uint64_t t);
}  // namespace clock_detail

inline sim_time now() { return clock_detail::face.now; }
// Posts fn to run at time t (not before now). Returns an id for cancel().
event_id post_at(sim_time t, std::function<void()> fn);
inline event_id post_after(sim_time dt, std::function<void()> fn) { return post_at(now() + dt, std::move(fn)); }
// The same for a plain function and its argument: no std::function is built, moved or destroyed,
// for a device event that runs every millisecond (the tick's timer).
event_id post_at(sim_time t, void (*fn)(void *), void *arg);
void cancel(event_id id);
// Time of the earliest pending event; false when there is none.
bool next_event(sim_time *t);
// Moves the clock to t (never backwards), running every event due on the way, in order.
inline void advance_to(sim_time t) {
    clock_detail::clock_face &f = clock_detail::face;
    if (t < f.first_due) {
        if (t > f.now) f.now = t;
        return;
    }
    clock_detail::run_due(t);
}
// The same, forward by dt: the step never goes backwards, so only the event test remains.
inline void advance(sim_time dt) {
    clock_detail::clock_face &f = clock_detail::face;
    const sim_time t = f.now + dt;
    if (t < f.first_due) {
        f.now = t;
        return;
    }
    clock_detail::run_due(t);
}
// Drops every event and sets the clock back to 0 (a new power-on).
void clock_reset();
// fn runs at the start of every clock_reset(), while now() still tells when the board stopped:
// a model with work in flight settles what it had done by then.
void clock_add_reset_hook(void (*fn)());

// From another host thread (terminal input, a signal): fn runs on the board's side at the next
// preemption point or idle step, at the virtual time then current. Returns at once.
void post_from_host(std::function<void()> fn);
// True when post_from_host queued something; take_host_posts() turns those into events at now().
inline bool host_posts_pending() { return clock_detail::host_pending.load(std::memory_order_acquire); }
void take_host_posts();
// Blocks the calling (board) thread until post_from_host is called or the wall-clock deadline
// (steady-clock nanoseconds) passes. Used by an idle realtime run.
void wait_host_posts(uint64_t wall_deadline_ns);

// Every register access advances the clock by this step.
constexpr sim_time reg_access_step = 20 * ns;

}  // namespace soc
