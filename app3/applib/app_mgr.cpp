// The application manager: a fixed table of application descriptors, the chain from the root
// application to the current one, and the switching between them. Only the application task
// calls it, so there is no lock.
#include <core/print.h>

#include "app3/applib.h"

app_mgr_rec app_mgr;

namespace {

UB tv_thumb_mode;

bool valid(int id) { return id >= 0 && id < app_mgr.count; }
app_descriptor *app(int id) { return app_mgr.table[id]; }

int invalid(int id)
{
    log_printf_color(1, "Fatal Error! Invalid app id: app_id = %d / app_num = %d", id, app_mgr.count);
    return -1;
}

void make_current(int id)
{
    app_mgr.current = id;
    if (app(id)->tier == 1)
        app_mgr.main = id;
}

int call(int (*op)(void)) { return op ? op() : 0; }

// The first application in the chain below the root with `flag` set, else 0.
int find_in_chain(UW flag)
{
    if (app_mgr.count <= 0)
        return 0;
    int id = app(0)->child;
    for (int n = 0; id > 0 && valid(id) && n < app_mgr.count; n++, id = app(id)->child)
        if (app(id)->gflags & flag)
            return id;
    return 0;
}

}  // namespace

extern "C" int app_mgr_init(app_descriptor **table, int capacity)
{
    app_mgr.table = table;
    app_mgr.capacity = capacity;
    app_mgr.count = 0;
    app_mgr.current = 0;
    app_mgr.main = 0;
    return 0;
}

extern "C" int app_mgr_register(app_descriptor *d)
{
    if (!d || app_mgr.count >= app_mgr.capacity) {
        log_printf_color(1, "Fatal Error! No space for more apps");
        return -1;
    }
    d->id = app_mgr.count;
    app_mgr.table[app_mgr.count++] = d;
    return d->id;
}

extern "C" int app_mgr_get_app(int id, app_descriptor **out)
{
    if (!valid(id)) {
        if (out) *out = nullptr;
        return -1;
    }
    if (out) *out = app(id);
    return 0;
}

extern "C" int app_mgr_get_current(app_descriptor **out) { return app_mgr_get_app(app_mgr.current, out); }
extern "C" int app_mgr_get_main(app_descriptor **out) { return app_mgr_get_app(app_mgr.main, out); }
extern "C" int app_mgr_find_busy(void) { return find_in_chain(APP_GF_BUSY); }
extern "C" int app_mgr_find_hold(void) { return find_in_chain(APP_GF_HOLD); }

extern "C" int app_mgr_is_idle(void)
{
    if (!valid(app_mgr.current) || !(app(app_mgr.current)->gflags & APP_GF_READY))
        return 0;
    return find_in_chain(APP_GF_BUSY | APP_GF_HOLD) == 0 ? 1 : 0;
}

extern "C" int app_mgr_pop_to(int target)
{
    if (!valid(target))
        return invalid(target);
    int popped_exclusive = 0;
    while (app(target)->tier < app(app_mgr.current)->tier) {
        app_descriptor *cur = app(app_mgr.current);
        cur->gflags &= ~(APP_GF_ON | APP_GF_READY);
        const int parent = cur->parent;
        make_current(parent);
        app(parent)->child = 0;
        cur->parent = 0;
        cur->previous = 0;
        call(cur->stop);
        if (cur->gflags & APP_GF_EXCLUSIVE)
            popped_exclusive = 1;
    }
    return popped_exclusive;
}

extern "C" int app_mgr_swap(int target)
{
    if (!valid(target))
        return invalid(target);
    app_descriptor *old = app(app_mgr.current);
    app_descriptor *t = app(target);
    if (t->tier != old->tier)
        return 0;
    old->gflags &= ~(APP_GF_ON | APP_GF_READY);
    const int parent = old->parent;
    make_current(target);
    app(parent)->child = target;
    t->parent = parent;
    t->previous = old->id;
    old->parent = 0;
    old->previous = 0;
    call(old->stop);
    const bool old_ex = old->gflags & APP_GF_EXCLUSIVE, new_ex = t->gflags & APP_GF_EXCLUSIVE;
    if (old_ex && !new_ex)
        call(app(parent)->start);
    else if (!old_ex && new_ex)
        call(app(parent)->stop);
    call(t->start);
    return 0;
}

extern "C" int app_mgr_switch(int target)
{
    if (!valid(target))
        return invalid(target);
    if (target == app_mgr.current)
        return 0;
    app_descriptor *old = app(app_mgr.current);
    app_descriptor *t = app(target);
    if (t->tier > old->tier) {
        make_current(target);
        old->child = target;
        t->parent = old->id;
        if (t->gflags & APP_GF_EXCLUSIVE)
            call(old->stop);
        call(t->start);
    } else if (!(t->gflags & APP_GF_ON)) {
        if (!app_mgr_is_idle()) {
            log_printf("Stop running application first!");
            return -1;
        }
        if (t->tier < old->tier)
            app_mgr_pop_to(target);
        app_mgr_swap(target);
    } else if (app_mgr_pop_to(target) == 1) {
        call(app(app_mgr.current)->start);
    }
    if (app_mgr.current != target) {
        log_printf_color(1, "Fatal Error! App switching flow error");
        return -1;
    }
    return 0;
}

extern "C" void app_set_tv_thumb_mode(UB mode) { tv_thumb_mode = mode; }
extern "C" UB app_get_tv_thumb_mode(void) { return tv_thumb_mode; }
