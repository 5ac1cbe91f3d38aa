// Face and smile detection control: one of three modes (0 off, 1 face, 2 smile), the two
// detectors never at once, the four result buffers the image algorithm fills and a 100 ms poll
// (timer group 4) that hands buffers 1 and 2 to the registered result hooks while a detector
// runs. The detectors are preview-frame consumers registered with the recorder by the
// initialiser; without it (the car recorder runs mode 0 only) both client ids stay -1 and every
// request to switch one on is refused.
#include <string.h>

#include <core/print.h>
#include <itron.h>

#include "app3/app_face.h"
#include "app3/applib.h"
#include "cardv/cardv.h"
#include "mwsys/registry.h"
#include "recorder/rec_codes.h"
#include "recorder/rec_preview_proc.h"

namespace {

constexpr UW RESULT_BYTES = CARDV_FACESMILE_RESULT_BYTES;
constexpr UW WORK_BYTES = 368640;
constexpr UW RESULT_COUNT_AT = 6;   // the 16-bit field cleared when a detector starts
constexpr UB F_RUNNING = 0x01, F_HOOK1 = 0x02, F_HOOK2 = 0x04;

struct client_rec {
    INT id;
    UB flags;
    cardv_facesmile_hook hook1, hook2;
};

struct facesmile_state {
    UB applied;
    ID mutex;
    void *work;
    cardv_facesmile_hook notify;
    UB request[2];
    client_rec face, smile;
} fs = {0, 0, nullptr, nullptr, {0, 0}, {-1, 0, nullptr, nullptr}, {-1, 0, nullptr, nullptr}};

alignas(4) UB buffers[4][RESULT_BYTES];

UB *buf(int n) { return buffers[n - 1]; }
UW addr(const void *p) { return static_cast<UW>(reinterpret_cast<uintptr_t>(p)); }

struct hold {
    hold() { if (fs.mutex > 0) loc_mtx(fs.mutex); }
    ~hold() { if (fs.mutex > 0) unl_mtx(fs.mutex); }
};

// The preview-frame consumers: the frame's main preview and encode pictures (the second stream)
// handed to the face front end's handlers.
app_face_frame frame_of(const preview_proc_info *i)
{
    const auto image = [](const preview_proc_pic &p) {
        return app_face_image{0, static_cast<UH>(p.width), static_cast<UH>(p.height), static_cast<UH>(p.pitch), p.y, p.uv};
    };
    return {image(i->preview_a), image(i->encode)};
}
int face_frame(const preview_proc_info *i)
{
    const app_face_frame f = frame_of(i);
    return app_face_frame_handler(&f);
}
int smile_frame(const preview_proc_info *i)
{
    const app_face_frame f = frame_of(i);
    return app_facesmile_frame_handler(&f);
}
const preview_proc_impl face_impl = {face_frame};
const preview_proc_impl smile_impl = {smile_frame};

int enable_client(INT id, UW on)
{
    const UW req[2] = {static_cast<UW>(id), on};
    return VQP_recorder_cmd(REC_CMD_ENABLE_PREVIEW_PROC, 0, addr(req));
}

int switch_on(client_rec &me, const client_rec &other, UW cmd)
{
    if ((me.flags & F_RUNNING) || (other.flags & F_RUNNING) || me.id < 0) return 0;
    const int r = VQP_img_algo_cmd(cmd, 1, 0);
    fs.work = app_sys_get_common_mem(0, WORK_BYTES);
    const T_CMTX c = {TA_TFIFO, 0};
    const ER_ID m = acre_mtx(&c);
    fs.mutex = m > 0 ? static_cast<ID>(m) : 0;
    app_face_frontend_setup(fs.mutex, static_cast<UB *>(fs.work), 0);
    memset(buf(1) + RESULT_COUNT_AT, 0, 2);
    memset(buf(2) + RESULT_COUNT_AT, 0, 2);
    enable_client(me.id, 1);
    me.flags |= F_RUNNING;
    app_timer_register(4, app_facesmile_timer);
    return r;
}

// The client is disabled first and a callback still running drained (it holds the mutex), so
// the mutex is deleted with nobody on it.
int switch_off(client_rec &me, UW cmd, UW result_cmd, bool both)
{
    if (!(me.flags & F_RUNNING)) return 0;
    VQP_img_algo_cmd(cmd, 0, 0);
    const int r = enable_client(me.id, 0);
    if (fs.mutex > 0) loc_mtx(fs.mutex);
    memset(buf(1), 0, RESULT_BYTES);
    if (both) memset(buf(2), 0, RESULT_BYTES);
    VQP_img_algo_cmd(result_cmd, addr(buf(1)), both ? addr(buf(2)) : 0);
    app_face_frontend_setup(0, nullptr, 0);
    if (fs.mutex > 0) {
        unl_mtx(fs.mutex);
        del_mtx(fs.mutex);
    }
    fs.mutex = 0;
    me.flags &= static_cast<UB>(~F_RUNNING);
    app_timer_unregister(4, app_facesmile_timer);
    return r;
}

int face_off() { return switch_off(fs.face, CARDV_IMG_FACE_ENABLE, CARDV_IMG_FACE_RESULT, false); }
int smile_off() { return switch_off(fs.smile, CARDV_IMG_SMILE_ENABLE, CARDV_IMG_SMILE_RESULT, true); }

void call(cardv_facesmile_hook h) { if (h) h(buf(1), buf(2)); }

}  // namespace

extern "C" int app_facesmile_init(void)
{
    for (auto &b : buffers) memset(b, 0, RESULT_BYTES);
    const int f = VQP_recorder_cmd(REC_CMD_PREVIEW_PROC_REGISTER, 0, addr(&face_impl));
    const int s = VQP_recorder_cmd(REC_CMD_PREVIEW_PROC_REGISTER, 0, addr(&smile_impl));
    fs.face.id = f >= 0 ? f : -1;
    fs.smile.id = s >= 0 ? s : -1;
    if (fs.face.id >= 0 || fs.smile.id >= 0) fs.work = app_sys_get_common_mem(0, WORK_BYTES);
    return 0;
}

extern "C" int app_facesmile_set_mode(UB mode) { fs.request[0] = mode; return 0; }
extern "C" int app_facesmile_set_aux(UB v) { fs.request[1] = v; return 0; }
extern "C" int app_facesmile_get_request(UB *dst)
{
    if (dst) memcpy(dst, fs.request, 2);
    return 0;
}
extern "C" int app_facesmile_get_mode_request(void) { return fs.request[0]; }
extern "C" int app_facesmile_get_aux(void) { return fs.request[1]; }
extern "C" int app_facesmile_get_mode(void) { return fs.applied; }

extern "C" int app_facesmile_apply(void)
{
    fs.applied = fs.request[0];
    if (fs.applied == 1) {
        smile_off();
        app_face_enable(1);
    } else if (fs.applied == 2) {
        face_off();
        app_smile_enable(1);
    } else {
        face_off();
        smile_off();
    }
    return 0;
}

extern "C" int app_face_enable(int on)
{
    return on ? switch_on(fs.face, fs.smile, CARDV_IMG_FACE_ENABLE) : face_off();
}
extern "C" int app_smile_enable(int on)
{
    return on ? switch_on(fs.smile, fs.face, CARDV_IMG_SMILE_ENABLE) : smile_off();
}

extern "C" int app_face_notify_enable(int on)
{
    if (on) fs.face.flags |= F_HOOK1;
    else {
        fs.face.flags &= static_cast<UB>(~F_HOOK1);
        call(fs.notify);
    }
    return 0;
}
extern "C" int app_smile_notify_enable(int on)
{
    if (on) fs.smile.flags |= F_HOOK1;
    else {
        fs.smile.flags &= static_cast<UB>(~F_HOOK1);
        call(fs.notify);
    }
    return 0;
}
extern "C" int app_smile_hook2_enable(int on)
{
    if (on) fs.smile.flags |= F_HOOK2;
    else fs.smile.flags &= static_cast<UB>(~F_HOOK2);
    return 0;
}
extern "C" int app_face_set_hook(cardv_facesmile_hook h) { fs.face.hook1 = h; return 0; }
extern "C" int app_smile_set_hook(cardv_facesmile_hook h) { fs.smile.hook1 = h; return 0; }
extern "C" int app_smile_set_hook2(cardv_facesmile_hook h) { fs.smile.hook2 = h; return 0; }
extern "C" int app_facesmile_set_notify(cardv_facesmile_hook h) { fs.notify = h; return 0; }

extern "C" void app_facesmile_timer(int arg)
{
    if (arg == APP_TIMER_REMOVED) return;
    if (fs.smile.flags & F_RUNNING) {
        hold h;
        if (fs.smile.flags & F_HOOK1) call(fs.smile.hook1);
        if (fs.smile.flags & F_HOOK2) call(fs.smile.hook2);
    } else if (fs.face.flags & F_RUNNING) {
        hold h;
        if (fs.face.flags & F_HOOK1) call(fs.face.hook1);
    } else {
        app_timer_unregister(4, app_facesmile_timer);
    }
}

extern "C" UB *app_facesmile_buffer(int n) { return n >= 1 && n <= 4 ? buf(n) : nullptr; }

extern "C" void app_facesmile_reset(void)
{
    face_off();
    smile_off();
    fs = facesmile_state{0, 0, nullptr, nullptr, {0, 0}, {-1, 0, nullptr, nullptr}, {-1, 0, nullptr, nullptr}};
}
