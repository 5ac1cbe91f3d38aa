// Fixture of the record, video and sensor library tests: the framework fixture with a recording
// fake of the recorder (each command with the bytes of its record copied at the call, the
// framework settings it was given, scripted answers), a sensor model answering the driver's mode
// records for the modes the OV4689 table names, and scripted entries for the services of other
// subsystems (pipes, streams, format slots, panel, card drive).
#pragma once

#include <string.h>

#include <array>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app_fixture.h"

#include "app3/app_lib_ext.h"
#include "app3/app_rec.h"
#include "app3/app_rec_codes.h"
#include "recorder/rec_mon.h"
#include "app3/app_sensor.h"
#include "app3/app_video.h"

namespace rectest {

// Capabilities the system's capacity query grants (the query is wrapped in the test binary).
inline std::set<UW> &granted()
{
    // A static inside an inline function is one object for the whole program, so the set a test
    // fills is the one the wrapped query in rec_fakes.cpp reads.
    static std::set<UW> g;
    return g;
}

// The system option bits the wrapped app_sys_opt_bit answers (0xfd at start).
UB &opt_bits();
// The recorder-muxer requests posted to the asynchronous operation manager.
std::vector<std::array<UW, 4>> &async_posts();
// While this is true the wrapper returns -1 and records nothing.
bool &async_full();

// One recorder command as it arrived. The record is kept as bytes because arg usually points at a
// caller's local, which is gone when the test checks it.
struct rec_call {
    UW cmd, pipe, arg;
    std::vector<UB> bytes;   // the record arg pointed to, for commands with a record
    template <typename T>
    T as() const
    {
        // Starting from zero makes a short capture read as zeros past its end, and a capture
        // longer than T is cut. T must be a plain record that may be filled with memcpy.
        T t{};
        memcpy(&t, bytes.data(), bytes.size() < sizeof t ? bytes.size() : sizeof t);
        return t;
    }
    UW word(size_t i) const
    {
        UW w = 0;
        // Only whole words are read: from an 11-byte record, words 0 and 1 come back and word 2
        // reads as 0. A command without a record gives 0 throughout, so 0 alone does not prove the
        // word was sent.
        if (bytes.size() >= (i + 1) * 4)
            memcpy(&w, &bytes[i * 4], 4);
        return w;
    }
};

class recorder_fake {
public:
    static recorder_fake &get()
    {
        static recorder_fake f;
        return f;
    }
    // Assigning a fresh object drops calls, settings and scripts of the previous test while the
    // address of the singleton stays the same.
    void install()
    {
        *this = recorder_fake{};
        int idx = -1;
        mw_role_register(MW_ROLE_RECORDER, &ops, &idx);
    }
    std::vector<rec_call> calls;
    std::vector<std::pair<UW, UW>> settings;
    std::map<UW, std::vector<int>> results;   // consumed front first; the last one stays
    // Keyed by the full command code. The caller's record must have room for all the bytes put
    // here, as nothing limits the copy.
    std::map<UW, std::vector<UB>> out;         // written to the record arg points to
    int setting_result = 0;
    std::map<UW, int> setting_results;

    // Replaces the whole queue by one result, which then stays for each later call of cmd.
    void answer(UW cmd, int r) { results[cmd] = {r}; }
    // Matches the full code, option bits included, and returns copies that remain good after calls
    // is cleared.
    std::vector<rec_call> of(UW cmd) const
    {
        std::vector<rec_call> v;
        for (const rec_call &c : calls)
            if (c.cmd == cmd)
                v.push_back(c);
        return v;
    }
    size_t count(UW cmd) const { return of(cmd).size(); }
    // The last value set wins. An id that was not set gives -1, as does one set to 0xffffffff.
    int setting(UW id) const
    {
        int v = -1;
        for (const auto &s : settings)
            if (s.first == id)
                v = static_cast<int>(s.second);
        return v;
    }

private:
    // Tells how many bytes to copy from a command's argument. A size larger than the caller's real
    // record would read past it; 0 means arg is kept as a plain number and not followed, so a new
    // command with a record needs a case here before as() or word() can see it.
    static size_t record_size(UW cmd)
    {
        // The option bits do not change the record, so they are masked off for the size only; the
        // logged call keeps them.
        switch (cmd & ~REC_CMD_OPTION_MASK) {
        case APP_RCMD_MUXER_CFG: return sizeof(app_muxer_cfg);
        case APP_RCMD_BS_BLOCK: case APP_RCMD_SLICES: case REC_CMD_VIN_SUMMARY: return 12;
        case REC_CMD_VIDEO_SET_GOP: return 8;
        case REC_CMD_VIDEO_SET_RATE_RANGE: case REC_CMD_VIDEO_SET_BITRATE: case APP_RCMD_THM_RECORD:
        case APP_RCMD_MUXER_CHANGE: case REC_CMD_SET_FILE_FORMAT: case REC_CMD_SET_STREAM: return 16;
        case APP_RCMD_RING: return 28;
        case APP_RCMD_LEVEL_RESET: case APP_RCMD_LEVEL: return 11;
        case APP_RCMD_PIV_WINDOW: return 32;
        case APP_RCMD_STILL_CAPTURE: return sizeof(app_still_info);
        case APP_RCMD_WINDOW: return sizeof(app_rec_window_rec);
        case REC_CMD_VIN_CHANGE: return sizeof(app_rec_stream_rec);
        case REC_CMD_SET_BRATE_RT: case APP_RCMD_111F: return 8;   // {stream, rate}
        case APP_RCMD_1091: return 16;                              // a blend list
        case APP_RCMD_HDR_DUMP: return 52;                          // the HDR dump's buffers
        case REC_CMD_AUDIO_SETTINGS: return 24;
        case APP_RCMD_GPS_TRACK: return 20;
        case APP_RCMD_THM_TRACK: return 36;
        default: return 0;
        }
    }
    static int command(UW cmd, UW pipe, UW arg)
    {
        recorder_fake &f = get();
        rec_call c{cmd, pipe, arg, {}};
        const size_t n = record_size(cmd);
        // Both conditions matter: a command without a size may carry a number that is no address,
        // and one with a size may come with a null argument.
        if (n && arg) {
            const UB *p = reinterpret_cast<const UB *>(static_cast<uintptr_t>(arg));
            c.bytes.assign(p, p + n);
        }
        // The call is logged before the scripted output is written over the record, so the bytes
        // show what the caller sent and not the answer.
        f.calls.push_back(c);
        const auto o = f.out.find(cmd);
        if (o != f.out.end() && arg)
            memcpy(reinterpret_cast<void *>(static_cast<uintptr_t>(arg)), o->second.data(), o->second.size());
        auto it = f.results.find(cmd);
        if (it == f.results.end() || it->second.empty())
            return 0;
        const int r = it->second.front();
        // The last result is not removed: {-1, 0} fails the first call and lets the later ones
        // pass.
        if (it->second.size() > 1)
            it->second.erase(it->second.begin());
        return r;
    }
    // The setting is logged even when the scripted answer is a failure. A result for the id takes
    // precedence over setting_result.
    static int set(UW id, UW value, UW)
    {
        recorder_fake &f = get();
        f.settings.push_back({id, value});
        const auto it = f.setting_results.find(id);
        return it == f.setting_results.end() ? f.setting_result : it->second;
    }
    static int zero() { return 0; }
    static int get3(UW, UW, UW) { return 0; }
    static int status(UW) { return 0; }
    static constexpr mw_component_ops ops = {
        .init = zero, .lock = zero, .unlock = zero, .set = set, .get = get3, .command = command, .status = status,
    };
};

// The sensor model: the driver's 96-byte mode records of the OV4689 modes.
struct sensor_model {
    static sensor_model &get()
    {
        static sensor_model m;
        return m;
    }
    std::map<UW, sensor_mode_rec> modes;
    std::vector<std::pair<UW, UW>> dev_sets;
    std::string selected;
    void reset()
    {
        *this = sensor_model{};
        struct row {
            UW mode, aspect;
            UH w, h;
            UW lines, active, offset, line_ns;
        };
        // Frame lines times line time give the frame time: mode 1 has 1125 x 14815 ns, about 16.67
        // ms or 60 frames a second, and mode 12 has 1350 x 14815 ns, 20 ms or 50. Modes 11 and 24
        // have 2160 active lines for a 1080-line picture; modes 3 and 13 have 1520 for 1512, the
        // difference being twice the offset of 4.
        const row rows[] = {
            {1, APP_ASPECT_16_9, 1920, 1080, 1125, 1080, 0, 14815},  {2, APP_ASPECT_16_9, 1920, 1080, 1500, 1080, 0, 14815},
            {3, APP_ASPECT_16_9, 2688, 1512, 1554, 1520, 4, 21450},  {6, APP_ASPECT_21_9, 2560, 1080, 1125, 1080, 0, 29630},
            {11, APP_ASPECT_16_9, 1920, 1080, 2250, 2160, 0, 14815}, {12, APP_ASPECT_16_9, 1920, 1080, 1350, 1080, 0, 14815},
            {13, APP_ASPECT_16_9, 2688, 1512, 1865, 1520, 4, 21450}, {15, APP_ASPECT_21_9, 2560, 1080, 1350, 1080, 0, 29630},
            {20, APP_ASPECT_16_9, 2304, 1296, 1350, 1296, 0, 24691}, {21, APP_ASPECT_16_9, 2304, 1296, 1620, 1296, 0, 24691},
            {24, APP_ASPECT_16_9, 1920, 1080, 2700, 2160, 0, 14815},
        };
        for (const row &r : rows) {
            // Fields the table does not name stay zero.
            sensor_mode_rec m{};
            m.aspect = r.aspect;
            m.active_w = r.w;
            m.active_h = r.h;
            m.frame_lines = r.lines;
            m.active_lines = r.active;
            m.offset = r.offset;
            m.line_time = r.line_ns;
            m.out_w = r.w;
            m.out_h = r.h;
            modes[r.mode] = m;
        }
    }
    // Replaces the whole entry, so a mode from the table loses its line counts and line time,
    // which become 0.
    void set_mode(UW mode, UW aspect, UH w, UH h)
    {
        sensor_mode_rec m{};
        m.aspect = aspect;
        m.active_w = m.out_w = w;
        m.active_h = m.out_h = h;
        modes[mode] = m;
    }
};

// Scripted services of the other subsystems.
struct ext_fake {
    static ext_fake &get()
    {
        static ext_fake e;
        return e;
    }
    std::map<UW, int> pipes;      // pipe bits -> handle
    std::map<UW, int> streams;    // stream type -> id
    std::map<UW, int> mux_ids;    // format slot -> module id
    UB dmf = 7, fmgr = 9;
    char card = 'D';
    int colour_range = 0;
    UW zoom = 0x10000;
    UW audio_job = 2048;
    UH panel_w = 960, panel_h = 240;
    int panel_aspect = APP_ASPECT_16_9;
    struct mw_cmd {
        UW target, cmd, p[3];
    };
    std::vector<mw_cmd> format_cmds, stream_cmds;

    void reset()
    {
        *this = ext_fake{};
        // The audio-video pipe and the current pipe share handle 1, so a recorded call with pipe 1
        // does not tell which of them was asked for.
        pipes = {{APP_PIPE_REC_AV, 1}, {APP_PIPE_REC_CURRENT, 1}, {APP_PIPE_REC_PHOTO, 2}, {APP_PIPE_REC_VOICE, 3}};
        streams = {{APP_STREAM_FILE, 100}, {APP_STREAM_ASYNC, 102}, {APP_STREAM_NULL, 112},
                   {APP_STREAM_USB_PCCAM, 104}, {APP_STREAM_USB_JPEG, 111}};
        // Slot 8 becomes module 0x48 and slot 17 becomes 0x51; slots not listed get -1 from
        // lookup.
        for (UW s : {0u, 8u, 9u, 10u, 11u, 12u, 17u, 21u})
            mux_ids[s] = 0x40 + static_cast<int>(s);
        // From here the library's calls to other subsystems reach this fake, until rec_run
        // registers null.
        app_lib_ext_register(&ops);
    }

    // The name is copied into a string, so it must not be null but need not outlive the call.
    static int select(UW, const char *n) { get_model().selected = n; return 0; }
    static sensor_model &get_model() { return sensor_model::get(); }
    // Two failures stay apart: -4 for a request other than the mode record, -1 for a mode the
    // model does not hold. Neither writes to out.
    static int cfg_get(UW, UW cmd, const void *in, void *out)
    {
        if (cmd != SENSOR_CFG_MODE_INFO)
            return -4;
        UW mode;
        memcpy(&mode, in, 4);
        const auto it = get_model().modes.find(mode);
        if (it == get_model().modes.end())
            return -1;
        // Writes a full record, so out must have room for a sensor_mode_rec.
        memcpy(out, &it->second, sizeof(sensor_mode_rec));
        return 0;
    }
    static int dev_set(UW, UW cmd, UW v)
    {
        get_model().dev_sets.push_back({cmd, v});
        return 0;
    }
    static int dev_get(UW, UW, const void *, void *out)
    {
        // Each device read gives the same two bytes whatever was asked.
        const UH v = 0x5a;
        memcpy(out, &v, 2);
        return 0;
    }
    static int panel_size(UW, UH *w, UH *h)
    {
        *w = get().panel_w;
        *h = get().panel_h;
        return 0;
    }
    static int panel_aspect_of(UW) { return get().panel_aspect; }
    // A missing key gives -1 and is not added to the map, so a test can take a service away by
    // erasing its entry, as the voice test does with its pipe.
    static int lookup(const std::map<UW, int> &m, UW k)
    {
        const auto it = m.find(k);
        return it == m.end() ? -1 : it->second;
    }
    static int rec_pipe(UW bits) { return lookup(get().pipes, bits); }
    static int stream_id(UW t) { return lookup(get().streams, t); }
    static int mux_id(UW s) { return lookup(get().mux_ids, s); }
    static int thm_option(UW, UW) { return 0; }
    static int handles(UB *d, UB *f)
    {
        *d = get().dmf;
        *f = get().fmgr;
        return 0;
    }
    static int card_drive() { return get().card; }
    static int colour() { return get().colour_range; }
    static UW zoom_of() { return get().zoom; }
    static int hdr_switch(UW) { return 0; }
    static int img_1060(UW) { return 0; }
    static UW audio_size(UW, UW, UW, UW) { return get().audio_job; }
    static UW naming_cb() { return 0; }
    // A null p is logged as three zeros; otherwise three words are read, so a shorter parameter
    // array would be overrun.
    static int format_cmd(UW module, UW cmd, const UW *p)
    {
        get().format_cmds.push_back({module, cmd, {p ? p[0] : 0, p ? p[1] : 0, p ? p[2] : 0}});
        return 0;
    }
    // Unlike format_cmd this reads p unconditionally: it must point at three words.
    static int stream_cmd(UW type, UW cmd, const UW *p)
    {
        get().stream_cmds.push_back({type, cmd, {p[0], p[1], p[2]}});
        return 0;
    }
    static constexpr app_lib_ext_ops ops = {
        .sensor_select_driver = select,
        .sensor_cfg_get = cfg_get,
        .sensor_dev_set = dev_set,
        .sensor_dev_get = dev_get,
        .lcd_panel_get_size = panel_size,
        .lcd_panel_aspect = panel_aspect_of,
        .rec_pipe = rec_pipe,
        .stream_id = stream_id,
        .format_mux_id = mux_id,
        .format_set_thm_option = thm_option,
        .mw_handles = handles,
        .card_drive = card_drive,
        .video_colour_range = colour,
        .zoom_magnification = zoom_of,
        .img_hdr_switch = hdr_switch,
        .img_cmd_1060 = img_1060,
        .audio_get_enc_needed_size = audio_size,
        .streaming_naming_cb = naming_cb,
        .format_cmd = format_cmd,
        .stream_cmd = stream_cmd,
    };
};

class Rec : public apptest::App {
protected:
    // Runs body as the application task with the fakes installed, the sensor registered and the
    // library records at their start-up values.
    void rec_run(std::function<void()> body, const char *cmdline = nullptr)
    {
        run(
            [body] {
                // The fakes are renewed before any library code runs, so the set-up steps below
                // meet fresh ones. What those steps send stays logged when body starts, so a test
                // that counts commands clears calls first.
                recorder_fake::get().install();
                sensor_model::get().reset();
                ext_fake::get().reset();
                granted().clear();
                // Restored ahead of the library's own set-up, because a test may have changed the
                // bits and they live as long as the program.
                opt_bits() = 0xfd;
                async_posts().clear();
                async_full() = false;
                app_sys_opts_init();
                app_set_vin_system(0);
                app_set_vin_mode(0);
                app_set_capture_mode(0);
                app_set_hdr_flag(0);
                app_set_sgop_flag(0);
                // These are globals of the library and keep their values from one test to the next
                // in the same process.
                memset(&app_video_settings, 0, sizeof app_video_settings);
                memset(&app_video_flags, 0, sizeof app_video_flags);
                memset(&app_video_sec_cfg, 0, sizeof app_video_sec_cfg);
                app_video_tuning_reset(0);
                app_video_stream_settings_reset();
                // These two fields start at values other than zero, so they are set one by one.
                app_video_enc_opts()->bs_mode = 0xff;
                app_video_enc_opts()->gps_track = -1;
                app_video_piv_reset();
                app_rec_lib_defaults();
                app_sensor_setup();   // the command line may name another sensor
                // A fatal check inside body returns from body alone, so the line after it still
                // runs.
                body();
                // Takes the fake services away again, so a later test that does not use this
                // fixture cannot reach them.
                app_lib_ext_register(nullptr);
            },
            cmdline);
    }
};

}  // namespace rectest
