// Fixture of the calibration manager: the calibration store on a sector medium in host memory
// (NVD store 1 in its partition), a ROMFS drive Z: with the factory table files, the
// image-algorithm and recorder services replaced by recording fakes, and the lens and gyro
// drivers by recording stand-ins. Every site's init and upgrade is wrapped so that the order of
// the site operations, the driver calls and the service calls can be compared as one table.
#pragma once

#include <stdint.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "calib/calib.h"
#include "calib/calib_capture.h"
#include "calib/calib_codes.h"
#include "romfs_drive.h"
#include "romfs_image.h"
#include "sm_fixture.h"
#include "testsupport/mw_fakes.h"

namespace caltest {

using testsupport::img_algo_fake;
using testsupport::sensor_img_fake;
using rec_fake = testsupport::mw_fake<MW_ROLE_RECORDER>;

inline std::vector<std::string> &trace()
{
    static std::vector<std::string> t;
    return t;
}
inline int &gyro_axes()
{
    static int n = 2;
    return n;
}

inline std::vector<UB> host_file(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// What the GUI fake was asked, with the virtual time in ms.
struct gui_call {
    std::string op;
    int channel;
    UW a, b;
    std::string text;
    uint64_t ms;
};
inline std::vector<gui_call> &gui()
{
    static std::vector<gui_call> g;
    return g;
}
// The screen size the GUI fake's canvas reports (width, height).
inline int *gui_screen()
{
    static int s[2] = {960, 480};
    return s;
}
inline uint64_t now_ms()
{
    SYSTIM t{};
    get_tim(&t);
    return uint64_t(t.utime) << 32 | t.ltime;
}

// The recorder fake: registered hooks by id, the enabled ones, the preview state it reports, and
// a still pipeline that calls the enabled raw and YUV hooks with the frames of `raw` and `yuv`
// from a task of its own (each call blocks until the calibration releases the frame).
struct recorder_model {
    std::vector<UW> fns;           // by id
    std::vector<UW> kind;          // enabled kind by id (0 off)
    std::vector<std::string> calls;
    int triggers = 0;
    bool calls_hooks = true;
    int preview_after = 0;          // preview queries answered 0 before it reports preview again
    int preview_left = 0;
    calib_pic_info raw{}, yuv{};
    int hook_results[2] = {99, 99};
    bool still_done = false;

    void install()
    {
        *this = recorder_model{};
        rec_fake &r = rec_fake::get();
        r.install();
        r.on(REC_POSTPROC_REGISTER, [this](UW, UW p2) {
            const UW *reg = reinterpret_cast<const UW *>(static_cast<uintptr_t>(p2));
            fns.push_back(reg[0]);
            kind.push_back(0);
            return int(fns.size() - 1);
        });
        r.on(REC_POSTPROC_ENABLE, [this](UW pipe, UW p2) {
            const UW *e = reinterpret_cast<const UW *>(static_cast<uintptr_t>(p2));
            if (e[0] >= kind.size()) return -1;
            kind[e[0]] = e[1];
            calls.push_back("enable " + std::to_string(pipe) + " " + std::to_string(e[0]) + " " + std::to_string(e[1]));
            return 0;
        });
        r.on(REC_IS_PREVIEW, [this](UW, UW) {
            if (preview_left > 0) {
                preview_left--;
                return 0;
            }
            return 1;
        });
    }
    static void still_task(VP_INT)
    {
        recorder_model &m = get();
        for (size_t id = 0; id < m.fns.size(); id++) {
            if (!m.kind[id]) continue;
            auto fn = reinterpret_cast<int (*)(UW, UW)>(static_cast<uintptr_t>(m.fns[id]));
            calib_pic_info *info = m.kind[id] == POSTPROC_KIND_RAW ? &m.raw : &m.yuv;
            const int r = fn(UW(reinterpret_cast<uintptr_t>(info)), 0);
            m.hook_results[m.kind[id] == POSTPROC_KIND_RAW ? 0 : 1] = r;
        }
        m.preview_left = m.preview_after;
        m.still_done = true;
        ext_tsk();
    }
    void start_still()
    {
        if (!calls_hooks) return;
        static UW stack[1024];
        const T_CTSK ct = {TA_HLNG | TA_ACT, 0, reinterpret_cast<FP>(still_task), 20, sizeof stack, stack};
        acre_tsk(&ct);
    }
    static recorder_model &get()
    {
        static recorder_model m;
        return m;
    }
};
inline recorder_model &recorder() { return recorder_model::get(); }

// The original operations of the sites, called by the recording wrappers.
inline cal_init_fn &orig_init(int id)
{
    static cal_init_fn f[CAL_SITE_MAX];
    return f[id];
}
inline cal_upgrade_fn &orig_upgrade(int id)
{
    static cal_upgrade_fn f[CAL_SITE_MAX];
    return f[id];
}
inline int rec_init(cal_site *s)
{
    trace().push_back("init " + std::to_string(s->id));
    return orig_init(int(s->id)) ? orig_init(int(s->id))(s) : 0;
}
inline int rec_upgrade(cal_site *s, UB *st)
{
    trace().push_back("upgrade " + std::to_string(s->id));
    return orig_upgrade(int(s->id)) ? orig_upgrade(int(s->id))(s, st) : 0;
}
inline void wrap_sites()
{
    for (int id = 1; id < CAL_BUILTIN_SITES; id++) {
        cal_site *s = calib_get_site(id);
        orig_init(id) = s->init, orig_upgrade(id) = s->upgrade;
        s->init = rec_init, s->upgrade = rec_upgrade;
    }
}

// Sector counts: the calibration partition large enough for every site and its pages.
inline std::vector<UW> cal_layout()
{
    std::vector<UW> s = smtest::small_layout();
    s[PART_CAL] = 3072;
    return s;
}

// A site image's bytes.
inline std::vector<UB> image(int id)
{
    const cal_site *s = calib_get_site(id);
    return {s->dram_shadow, s->dram_shadow + s->size};
}
inline std::vector<UB> pattern(UW n, UW seed)
{
    std::vector<UB> v(n);
    for (UW i = 0; i < n; i++) v[i] = UB((i * 7 + seed * 31 + (i >> 9)) & 0xff);
    return v;
}
inline bool zero(const std::vector<UB> &v)
{
    for (UB b : v)
        if (b) return false;
    return true;
}

class CalStore : public smtest::SmTest {
protected:
    std::vector<mkromfs::file> rom;
    bool ran = false;

    void SetUp() override
    {
        smtest::SmTest::SetUp();
        smtest::format(8192, cal_layout());
        const std::string src = std::string(TCAL_TEST_DIR) + "/../../host/zq4sim/default_rom/calib6.bin";
        rom = {{"calib6.bin", host_file(src)}};
        ASSERT_EQ(rom[0].data.size(), 65536u);
    }

    // Runs body on a freshly started board (a cold restart when an earlier run of this test used
    // one): ROMFS and the store up, the fakes installed, the calibration framework initialised.
    void boot(std::function<void()> body, bool init = true)
    {
        if (ran) power_cycle();
        ran = true;
        std::vector<uint8_t> img;
        std::string err;
        ASSERT_TRUE(mkromfs::build_image(rom, img, err)) << err;
        romfstest::set_image(std::move(img));
        static std::function<void()> b;
        static bool do_init;
        b = std::move(body), do_init = init;
        logged.clear();
        console->take_output();
        start([] {
            ASSERT_EQ(romfstest::mount_image(), 0);
            ASSERT_EQ(smtest::attach(), 0);
            mw_registry_reset();
            img_algo_fake::get().install();
            sensor_img_fake::get().install();
            rec_fake::get().install();
            trace().clear();
            img_algo_fake::get().on(IMG_EIS_GYRO_MODE, [](UW p1, UW) {
                trace().push_back("gyro mode");
                *reinterpret_cast<UB *>(static_cast<uintptr_t>(p1)) = 1;
                return 0;
            });
            if (do_init) {
                ASSERT_EQ(calib_framework_init(), 0);
                wrap_sites();
            }
            b();
        });
        for (int i = 0; i < 3000 && !coretest::body_done(); i++) run_ms(100);
        ASSERT_TRUE(coretest::body_done());
    }
    int count(const std::string &s)
    {
        const std::string &t = log_text();
        int n = 0;
        for (size_t at = t.find(s); at != std::string::npos; at = t.find(s, at + 1)) n++;
        return n;
    }
    void all_stages()
    {
        for (UW st : {0u, 1u, 2u}) calib_apply_sites(st);
    }
};

// The DCF engine as the application registers it: one root of all types on D: (slot 3), names
// ZELInnnn in nnnZELIV folders; the dumps and captures name their files through it.
void start_dcf();

// The capture world of the calibration command tests, on a started card: the store, message
// queues and Message Manager up, the image-algorithm, sensor-image and recorder fakes installed, the
// application queue and timers, active slot 3 and the AV, photo and second AV pipes (11, 12, 13).
void capture_world_up();

}  // namespace caltest

