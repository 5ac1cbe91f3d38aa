// Recording stand-ins for the middleware managers that are not built yet (image algorithm,
// sensor image, YUV image, display, external tracks, and any other role of the registry), and a
// Message Manager listener that records what was posted. Each fake records every (command, p1, p2)
// it receives, in order, and answers from a script: a result per command and, optionally, bytes
// written to the record that p1 or p2 points to. A fake is registered for its role in the
// middleware registry (mw_role_register), as the real manager will be.
//
// Header-only; the test links fw_mwsys (and fw_mqueue for the listener).
#pragma once

#include <stdint.h>
#include <string.h>

#include <functional>
#include <map>
#include <vector>

#include "mwsys/msgmgr.h"
#include "mwsys/registry.h"

#include "dispmw/d1.h"

namespace testsupport {

struct mw_call {
    UW cmd, p1, p2;
    bool operator==(const mw_call &o) const { return cmd == o.cmd && p1 == o.p1 && p2 == o.p2; }
};

// What a fake answers to one command.
struct mw_answer {
    int result = 0;
    std::vector<UB> out;   // written to the record p1 or p2 points to (when non-empty and non-null)
    int out_arg = 2;       // 1 or 2
};

// The fake of one registry role. Roles are distinct types so that each has its own plain
// function table for the registry.
template <int Role>
class mw_fake {
public:
    static mw_fake &get()
    {
        static mw_fake f;
        return f;
    }
    // Registers the fake for its role, forgetting earlier calls and scripts.
    void install()
    {
        calls.clear();
        script.clear();
        hooks.clear();
        default_result = 0;
        int idx = -1;
        mw_role_register(Role, &ops, &idx);
    }
    void answer(UW cmd, int result) { script[cmd].result = result; }
    void answer(UW cmd, int result, const void *out, size_t n, int out_arg = 2)
    {
        mw_answer &a = script[cmd];
        a.result = result;
        a.out.assign(static_cast<const UB *>(out), static_cast<const UB *>(out) + n);
        a.out_arg = out_arg;
    }
    // A command answered by a function of the test (for records reached through a pointer in the
    // argument record); it takes the place of a scripted answer.
    void on(UW cmd, std::function<int(UW p1, UW p2)> fn) { hooks[cmd] = std::move(fn); }
    // The calls of one command, in order.
    std::vector<mw_call> calls_of(UW cmd) const
    {
        std::vector<mw_call> v;
        for (const mw_call &c : calls)
            if (c.cmd == cmd)
                v.push_back(c);
        return v;
    }
    size_t count(UW cmd) const { return calls_of(cmd).size(); }

    std::vector<mw_call> calls;
    std::map<UW, mw_answer> script;
    std::map<UW, std::function<int(UW, UW)>> hooks;
    int default_result = 0;

private:
    static int init() { return 0; }
    static int zero() { return 0; }
    static int three(UW, UW, UW) { return 0; }
    static int status(UW) { return 0; }
    static int command(UW cmd, UW p1, UW p2)
    {
        mw_fake &f = get();
        f.calls.push_back({cmd, p1, p2});
        const auto hook = f.hooks.find(cmd);
        if (hook != f.hooks.end())
            return hook->second(p1, p2);
        const auto it = f.script.find(cmd);
        if (it == f.script.end())
            return f.default_result;
        const mw_answer &a = it->second;
        const UW dst = a.out_arg == 1 ? p1 : p2;
        if (!a.out.empty() && dst)
            memcpy(reinterpret_cast<void *>(static_cast<uintptr_t>(dst)), a.out.data(), a.out.size());
        return a.result;
    }
    static constexpr mw_component_ops ops = {
        .init = init, .lock = zero, .unlock = zero, .set = three, .get = three, .command = command, .status = status,
    };
};

using img_algo_fake = mw_fake<MW_ROLE_IMG_ALGO>;       // 0xc500xxxx
using sensor_img_fake = mw_fake<MW_ROLE_SENSOR_IMG>;   // 0xb600xxxx (VIN information 0xb6001010)
using yuv_img_fake = mw_fake<MW_ROLE_YUV_IMG>;         // 0xb6001fxx
using display_fake = mw_fake<MW_ROLE_DISPLAY>;         // 0xb700xxxx (device record 0xb700101d)
using ext_track_fake = mw_fake<MW_ROLE_EXT>;           // 0xc6001xxx
using resource_fake = mw_fake<MW_ROLE_RESOURCE>;       // 0xb800xxxx

// Every manager fake the recorder calls registered (image algorithm, sensor image, YUV image,
// display, external tracks, resources).
inline void recorder_fakes_install()
{
    img_algo_fake::get().install();
    sensor_img_fake::get().install();
    yuv_img_fake::get().install();
    display_fake::get().install();
    ext_track_fake::get().install();
    resource_fake::get().install();
}

// Image-algorithm answers the recorder reads.
constexpr UW IMG_3A_STATE = 0xc5001032u;      // out: 4 bytes, byte 1 non-zero while 3A is busy
constexpr UW IMG_ZOOM_FACTOR = 0xc5001033u;   // result: the digital zoom factor
constexpr UW IMG_AE_INFO = 0xc500105bu;       // out (p2): the still AE information of a capture index
constexpr UW IMG_PIV_READY = 0xc5001039u;     // result: 1 ready
constexpr UW IMG_LUMINANCE = 0xc50010d6u;     // out (p2): 16-bit scene luminance
constexpr UW DISP_DEVICE = 0xb700101du;       // out (p2): the display device record of a channel
constexpr UW DISP_VIDEO_LAYER = 0xb7001008u;  // result: 1 when the video layer shows
constexpr UW SIMG_VIN_INFO = 0xb6001010u;     // out (p2): the VIN information record

inline void answer_3a_busy(bool busy)
{
    const UB b[4] = {0, static_cast<UB>(busy ? 1 : 0), 0, 0};
    img_algo_fake::get().answer(IMG_3A_STATE, 0, b, sizeof b, 1);
}
inline void answer_luminance(UH lum)
{
    img_algo_fake::get().answer(IMG_LUMINANCE, 0, &lum, sizeof lum, 2);
}

// A Message Manager listener that records (id, p1, p2) in arrival order.
class msg_recorder {
public:
    static msg_recorder &get()
    {
        static msg_recorder r;
        return r;
    }
    // Adds the listener (the Message Manager must be initialised); forgets earlier messages.
    int install()
    {
        seen.clear();
        listener = mw_msgmgr_listener{1, 0xff, 0xffff, on_message, nullptr};
        return mw_msgmgr_add_listener(&listener);
    }
    std::vector<UW> ids() const
    {
        std::vector<UW> v;
        for (const mw_call &m : seen)
            v.push_back(m.cmd);
        return v;
    }
    size_t count(UW id) const
    {
        size_t n = 0;
        for (const mw_call &m : seen)
            n += m.cmd == id;
        return n;
    }
    void clear() { seen.clear(); }
    std::vector<mw_call> seen;   // {id, p1, p2}

private:
    static void on_message(UW id, UW p1, UW p2) { get().seen.push_back({id, p1, p2}); }
    mw_msgmgr_listener listener{};
};

}  // namespace testsupport

namespace testsupport {

// A display channel record (0xb700101d) as the display middleware answers it, with the fields
// the recorder reads: the device type, the aspect code (width part << 8 | height part), the
// video window's size, the pixel aspect (a pixel's width over its height), the scan type and
// the DSP format.
struct disp_device_record {
    UW aspect;
    UW width, height;   // width 0: no device
    float pixel_aspect;
    UB pass[2];         // scan type, DSP format
};
inline d1_chan disp_chan_record(const disp_device_record &r)
{
    d1_chan c{};
    c.dev.type = r.width ? D1_DEV_LCD : D1_DEV_NONE;
    c.dev.ar = static_cast<W>(r.aspect);
    c.dev_w = static_cast<UH>(r.width);
    c.dev_h = static_cast<UH>(r.height);
    c.scene[D1_WIN_VIDEO] = {0, 0, static_cast<W>(r.width), static_cast<W>(r.height)};
    c.vout_w = c.dev_w, c.vout_h = c.dev_h;
    c.pixel_ar = r.pixel_aspect;
    c.vout_fmt = r.pass[0];
    c.dsp_fmt = r.pass[1];
    return c;
}

inline void answer_display_device(const disp_device_record &r)
{
    const d1_chan c = disp_chan_record(r);
    display_fake::get().answer(DISP_DEVICE, 0, &c, sizeof c);
}
// Whether the video layer shows on the display channels (0xb7001008 with 0x10).
inline void answer_video_layer(bool on) { display_fake::get().answer(DISP_VIDEO_LAYER, on ? 1 : 0); }

}  // namespace testsupport
