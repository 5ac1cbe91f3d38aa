// Power cuts of the SD card through the camera's own card work: the whole firmware booted on the
// simulated board, a task playing the application and the recorder creates DCF recordings (the
// index database on), writes a pre-allocated CFS stream, deletes and moves recordings through
// the DCF engine. The card loses its power after N written blocks (every other cut tearing the
// block it programs), for N across the whole workload; then the board starts afresh on the same
// card: fsck.fat judges the volume, the firmware mounts it again and every file the workload had
// finished (closed, deleted or moved with success) must read back as it was left.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "dmf/dcf_itm.h"
#include "dmf/dmf_dcf.h"
#include "host/boot.h"
#include "board_card.h"
#include "kernel/sim.h"
#include "mw/dmf.h"
#include "soc/sd.h"
#include "storage/cfs.h"
#include "storage/ff.h"
#include "storage/mwfio.h"
#include "testsupport/temp_dir.h"

namespace {

using hosttools::sh;

uint32_t w(const void *p) { return (uint32_t)(uintptr_t)p; }

// What the workload finished: the files that must be on the card with their contents, and the
// paths an operation was busy with when the power went (either state is right for them).
struct ledger {
    std::map<std::string, std::string> files;
    std::map<std::string, std::string> moved_from;   // a moved file's old path, by its new one
    std::set<std::string> preallocated;              // streams whose size is their reserved end
    std::set<std::string> in_flight;
    bool card_seen = false, done = false;
    int failures = 0;   // steps that failed before any cut (the workload itself is wrong)
};
ledger g_led;
bool g_cutting = false;   // a cut is armed: failing steps are expected

int dmf(uint32_t code, int type, uint32_t *block)
{
    const uint32_t id[2] = {0, (uint32_t)type};
    return mw_dmf_cmd(code, id, block);
}

void failed() { g_led.failures += g_cutting ? 0 : 1; }

bool wait_card()
{
    ff_devinfo dev{};
    for (int i = 0; i < 500; i++) {
        if (ff_getdev('d', &dev) == 0)
            return true;
        dly_tsk(10);
    }
    return false;
}

// A new DCF recording written as the recorder writes it and closed.
void record(size_t bytes, char fill)
{
    static char name[128];
    name[0] = 0;
    uint32_t p[6] = {(uint32_t)DCF_RTYPE_VIDEO, 0, w("MP4"), w(name), 0, 0};
    if (dmf(MW_DMF_CREATE_FILE, DCF_RTYPE_VIDEO, p) < 0 || !name[0])
        return failed();
    const std::string path = name, data(bytes, fill);
    g_led.in_flight = {path};
    ff_file *f = ff_fopen(name, "w");
    if (!f)
        return failed();
    const bool ok = ff_fwrite(data.data(), 1, (UW)bytes, f) == bytes;
    if (ff_fclose(f) != 0 || !ok)
        return failed();
    uint32_t c[2] = {(uint32_t)DCF_RTYPE_VIDEO, 0};
    dmf(MW_DMF_CLOSE_OBJECT, DCF_RTYPE_VIDEO, c);
    g_led.files[path] = data;
    g_led.in_flight.clear();
}

// A media writer's stream: its clusters reserved ahead in 64 KB runs.
void cfs_stream(const char *path, size_t bytes)
{
    const std::string data(bytes, 's');
    g_led.in_flight = {path};
    const int s = cfs_fopen(path, "w");
    if (s < 0)
        return failed();
    bool ok = cfs_set_alignment(s, 64 * 1024) == 0;
    for (size_t at = 0; ok && at < bytes; at += 8192)
        ok = cfs_fwrite(data.data() + at, 1, 8192, s) == 8192;
    if (cfs_fclose(s) != 0 || !ok)
        return failed();
    g_led.files[path] = data;
    g_led.preallocated.insert(path);
    g_led.in_flight.clear();
}

void del(const std::string &path)
{
    g_led.in_flight = {path};
    uint32_t p[2] = {(uint32_t)DCF_RTYPE_VIDEO, w(path.c_str())};
    if (dmf(MW_DMF_DEL_FILE, DCF_RTYPE_VIDEO, p) != 0)
        return failed();
    g_led.files.erase(path);
    g_led.in_flight.clear();
}

void move(const std::string &from, const std::string &to)
{
    g_led.in_flight = {from, to};
    uint32_t p[3] = {(uint32_t)DCF_RTYPE_VIDEO, w(from.c_str()), w(to.c_str())};
    if (dmf(MW_DMF_MOVE_FILE, DCF_RTYPE_VIDEO, p) != 0)
        return failed();
    g_led.files[to] = g_led.files[from];
    g_led.files.erase(from);
    g_led.moved_from[to] = from;
    g_led.in_flight.clear();
}

// The application's DCF start-up with the index database, as the camera runs it.
bool start_dcf()
{
    mw_set_active_slot(3);
    if (mw_dcf_select() != 0)
        return false;
    static const dcf_mode_strings strings = {nullptr, nullptr, "ZELIV", "ZELI", nullptr};
    static dmf_instance_rec rec = {'d', {0, 0, 0}, DCF_RTYPE_ALL, 0, &strings};
    static int32_t out = -1;
    uint32_t cp[2] = {w(&rec), w(&out)};
    if (mw_dmf_cmd(MW_DMF_CREATE, nullptr, cp) != 0)
        return false;
    ff_mkdir("D:\\MISC");
    const uint32_t id[2] = {0, 3};
    if (mw_dmf_cmd(MW_DMF_ITM_CHECK, id, reinterpret_cast<uint32_t *>(const_cast<char *>("D:\\MISC\\itm.bin"))) != 0)
        return false;
    dcf_itm_set_file_threshold(1);
    static dmf_dcf_config cfg;
    if (dmf(MW_DMF_GET_CONFIG, 3, reinterpret_cast<uint32_t *>(&cfg)) != 0)
        return false;
    cfg.dupli_forbid = 3;
    cfg.config_flags |= DCF_CFG_ITM;
    return dmf(MW_DMF_SET_CONFIG, 3, reinterpret_cast<uint32_t *>(&cfg)) == 0;
}

int64_t g_cut_at = -1;
uint32_t g_torn = 0;
uint64_t g_writes = 0;            // blocks the workload wrote (a run without a cut)
std::vector<uint64_t> g_steps;    // ... and where each of its steps began

extern "C" void workload_task(VP_INT)
{
    g_led.card_seen = wait_card();
    if (!g_led.card_seen || !start_dcf()) {
        g_led.failures++;
        g_led.done = true;
        ext_tsk();
    }
    const uint64_t w0 = soc::sd_card_stats().blocks_written;
    soc::sd_card_faults().power_cut_after_writes = g_cut_at;
    soc::sd_card_faults().torn_bytes = g_torn;
    g_cutting = g_cut_at >= 0;
    g_steps.clear();
    auto step = [w0] { g_steps.push_back(soc::sd_card_stats().blocks_written - w0); };
    step();
    record(3000, 'a');
    step();
    record(20000, 'b');
    step();
    cfs_stream("D:\\CFS0001.BIN", 96 * 1024);
    step();
    record(700, 'c');
    step();
    del("D:\\DCIM\\100ZELIV\\ZELI0001.MP4");
    step();
    move("D:\\DCIM\\100ZELIV\\ZELI0002.MP4", "D:\\DCIM\\100ZELIV\\ZELI0009.MP4");
    step();
    record(5000, 'd');
    step();
    ff_sync('d', 0);
    fsi_sync(3);
    g_writes = soc::sd_card_stats().blocks_written - w0;
    g_steps.push_back(g_writes);
    g_led.done = true;
    ext_tsk();
}

// After the restart: the firmware's own view of every finished file.
std::map<std::string, std::string> g_read;
bool g_remounted = false;

extern "C" void verify_task(VP_INT)
{
    g_remounted = wait_card();
    std::set<std::string> paths;
    for (const auto &f : g_led.files)
        paths.insert(f.first);
    for (const auto &m : g_led.moved_from)
        paths.insert(m.second);
    for (const std::string &path : paths) {
        std::string got;
        if (ff_file *h = ff_fopen(path.c_str(), "r")) {
            char buf[4096];
            for (UW n; (n = ff_fread(buf, 1, sizeof buf, h)) > 0;)
                got.append(buf, n);
            ff_fclose(h);
        } else {
            got = "(missing)";
        }
        g_read[path] = got;
    }
    g_led.done = true;
    ext_tsk();
}

class SdPowerCut : public ::testing::Test {
protected:
    void SetUp() override
    {
        hosttools::require({"mkfs.fat", "fsck.fat"});
        img_ = dir_ + "/card.img";
        ASSERT_TRUE(boardcard::pc_card(img_, 40));
        int st;
        sh("cp --sparse=always '" + img_ + "' '" + dir_ + "/fresh.img'", &st);
        ASSERT_EQ(st, 0);
    }

    // Boots a fresh board on the card and runs `task` until it ends or the card loses power.
    void boot_and_run(void (*task)(VP_INT), const char *name)
    {
        host_boot::startup_options o;
        o.board.sd_card_image = img_;
        host_boot::startup_result r = host_boot::host_boot_run_startup(o);
        ASSERT_TRUE(r.main_task_ended);
        T_CTSK t = {TA_HLNG | TA_ACT, 0, reinterpret_cast<FP>(task), 40, 16384, nullptr};
        ASSERT_GT(kernel_sim::create_task(t, name), 0);
        for (int i = 0; i < 600 && !g_led.done && !soc::sd_card_power_lost(); i++)
            ASSERT_NE(kernel_sim::run_for(50 * soc::ms), kernel_sim::run_result::stopped) << kernel_sim::stop_text();
    }

    // fsck.fat's findings on the volume (it reads the partition, not the card), one per line;
    // none when it is clean.
    std::vector<std::string> fsck()
    {
        int st;
        const std::string out = boardcard::fsck_partition(img_, &st);
        std::vector<std::string> found;
        std::istringstream in(out);
        for (std::string line; std::getline(in, line);) {
            if (!line.empty() && line[0] == ' ' && !found.empty()) {
                found.back() += "\n" + line;   // the detail of the finding above
                continue;
            }
            if (line.empty() || line.rfind("fsck.fat ", 0) == 0 ||
                line.rfind("Leaving filesystem", 0) == 0 || line.find(".part: ") != std::string::npos)
                continue;
            found.push_back(line);
        }
        if (st != 0 && found.empty())
            found.push_back(out);
        return found;
    }

    testsupport::temp_dir tmp_{"sdcut"};
    std::string dir_ = tmp_.path(), img_;
};

TEST_F(SdPowerCut, NoFinishedFileIsLostAtAnyCutAndNoVolumeIsDamaged)
{
    // The workload once without a cut: it must succeed whole, and tells how many blocks it writes.
    g_led = ledger{};
    g_cut_at = -1;
    ASSERT_NO_FATAL_FAILURE(boot_and_run(workload_task, "workload"));
    ASSERT_TRUE(g_led.done && g_led.card_seen);
    ASSERT_EQ(g_led.failures, 0);
    ASSERT_EQ(g_led.files.size(), 4u);   // four recordings and the stream, less the deleted one
    const uint64_t total = g_writes;
    ASSERT_GT(total, 100u);
    EXPECT_EQ(fsck(), std::vector<std::string>{});

    // Cuts in every step of the workload (its first, middle and last block) and spread over
    // the whole, the first and last block included.
    std::set<int64_t> points;
    const std::vector<uint64_t> steps = g_steps;
    for (size_t i = 0; i + 1 < steps.size(); i++)
        if (steps[i + 1] > steps[i])
            points.insert({int64_t(steps[i]), int64_t(steps[i] + steps[i + 1]) / 2, int64_t(steps[i + 1]) - 1});
    // ZQ4_SD_CUTS=N spreads N cuts instead of 24 (a denser sweep by hand).
    const char *spread_env = std::getenv("ZQ4_SD_CUTS");
    const int spread = spread_env && std::atoi(spread_env) > 1 ? std::atoi(spread_env) : 24;
    for (int i = 0; i < spread; i++)
        points.insert(int64_t(total - 1) * i / (spread - 1));
    int tried = 0, torn = 0, lost = 0, damaged = 0, with_leftovers = 0, rolled_back = 0;
    for (const int64_t at : points) {
        SCOPED_TRACE("cut after " + std::to_string(at) + " written blocks");
        int st;
        sh("cp --sparse=always '" + dir_ + "/fresh.img' '" + img_ + "'", &st);
        ASSERT_EQ(st, 0);
        g_led = ledger{};
        g_cut_at = at;
        g_torn = tried % 2 ? 256 : 0;
        ASSERT_NO_FATAL_FAILURE(boot_and_run(workload_task, "workload"));
        ASSERT_TRUE(soc::sd_card_power_lost());
        tried++;
        torn += g_torn ? 1 : 0;
        const ledger finished = g_led;
        // What a cut may leave on FAT without losing anything: clusters allocated for a write
        // that never reached its directory entry or beyond a file's new size, the second FAT
        // not yet updated, and the FS-info free count (a hint) behind. Anything else (an entry
        // on free clusters, a chain shorter than its file, two files on one cluster) is damage.
        bool leftovers = false;
        for (const std::string &f : fsck()) {
            const bool benign = f.rfind("Free cluster summary wrong", 0) == 0 || f.rfind("Reclaimed ", 0) == 0 ||
                                f.rfind("FATs differ but appear to be intact", 0) == 0 ||
                                f.find("cluster chain length is > ") != std::string::npos;
            EXPECT_TRUE(benign) << f;
            leftovers = true;
            damaged += benign ? 0 : 1;
        }
        with_leftovers += leftovers ? 1 : 0;
        // A fresh board mounts the card and reads every finished file.
        g_read.clear();
        g_led.done = false;
        g_cut_at = -1;
        ASSERT_NO_FATAL_FAILURE(boot_and_run(verify_task, "verify"));
        ASSERT_TRUE(g_remounted);
        for (const auto &f : finished.files) {
            if (finished.in_flight.count(f.first))
                continue;
            const std::string &got = g_read[f.first];
            bool same = got == f.second;
            if (finished.preallocated.count(f.first))   // the stream ends at its reserved end
                same = got.size() == (f.second.size() + 65535) / 65536 * 65536 && got.compare(0, f.second.size(), f.second) == 0;
            auto old = finished.moved_from.find(f.first);
            if (!same && old != finished.moved_from.end() && g_read[old->second] == f.second) {
                rolled_back++;   // the move had not reached the card: the file is under its old name
                continue;
            }
            EXPECT_TRUE(same) << f.first << " after the cut: " << got.size() << " bytes (" << f.second.size()
                              << " written) " << got.substr(0, 20);
            lost += same ? 0 : 1;
        }
    }
    std::printf("sd power-cut sweep: %d cuts tried (%d torn blocks) over %llu written blocks: files lost: %d, "
                "volumes damaged: %d; cut leftovers fsck.fat reports (lost clusters, FAT copy, free count) after %d "
                "cuts; finished moves not yet on the card: %d\n",
                tried, torn, (unsigned long long)total, lost, damaged, with_leftovers, rolled_back);
    EXPECT_EQ(size_t(tried), points.size());
}

}  // namespace
