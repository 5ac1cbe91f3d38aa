// The chains' dumps on a FAT32 card image, read back with mtools and compared with the bins in
// DRAM; the volume checked by fsck.fat. The high-ISO restore reads a "rst_bins" set that one run's
// dump wrote, in a fresh board, and refuses a file of the wrong size. Night portrait's dump.
#include <arch/cache.h>
#include <arch/mmu.h>

#include <algorithm>

#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "core/heap.h"
#include "host_tools.h"
#include "imgstill/iso_chain.h"
#include "imgstill/np_iso.h"
#include "imgstill/still_mode.h"
#include "log_text.h"
#include "sd_card.h"
#include "soc/cache.h"
#include "soc/dsp_model.h"
#include "zq4/byteorder.h"
#include "zq4/dsp_cmd_fields.h"
#include "zq4/dsp_still_proc.h"
#include "zq4/dsp_ucode.h"

namespace {

namespace ds = dsp_still;

using bytes = std::vector<UB>;
UW addr(const void *p) { return UW(uintptr_t(p)); }
UB *at(UW a) { return reinterpret_cast<UB *>(uintptr_t(a)); }

const img_iso_size size_1080{2688, 1512, 1920, 1080, {640, 320}, {480, 240}, 640, 360};

// What the body saw in DRAM, by card path ("bins/L00.bin").
std::map<std::string, bytes> &seen()
{
    static std::map<std::string, bytes> m;
    return m;
}
void keep(const std::string &path, const void *p, size_t n)
{
    seen()[path] = bytes(static_cast<const UB *>(p), static_cast<const UB *>(p) + n);
}

soc::dsp_still_proc_read capture(UW block, UB mode)
{
    alignas(4) static UB cmd[128];
    std::memset(cmd, 0, sizeof cmd);
    namespace SC = dsp_wire::still_capture;
    dsp_wr32(cmd, SC::code);
    dsp_field_put(cmd, dsp_wire::dsp_field_named(SC::fields, "still_process_mode"), mode);
    dsp_field_put(cmd, dsp_wire::dsp_field_named(SC::fields, "still_process_data_dram_addr"), block);
    soc::dsp_model_read_still_capture(addr(cmd));
    return soc::dsp_model_still_proc_reads().back();
}

bool said_line(const std::string &text)
{
    for (const std::string &l : logtext::last(400))
        if (l == text) return true;
    return false;
}

class IsoCard : public sdcard::OnSd {
protected:
    void SetUp() override
    {
        sdcard::OnSd::SetUp();
        ASSERT_NO_FATAL_FAILURE(hosttools::require({"mdir", "mtype", "mcopy", "mmd"}));
        seen().clear();
    }
    // The body on a board whose file system's current drive is the card (D:).
    void on_card(std::function<void()> body)
    {
        boot([body] {
            mmu_init();
            ff_set_cur_drive(3);
            img_still_mode_reset();
            body();
        });
    }
    // The same card in a fresh board.
    void again(std::function<void()> body)
    {
        power_cycle();
        fatkit::kit_reset();
        ASSERT_EQ(soc::sd_card_insert(img), "");
        start([body] {
            periphtest::board_init();
            ASSERT_EQ(scardmgr_init(), 0);
            ASSERT_EQ(storage_init(), 0);
            ASSERT_GE(fs_init(), 0);
            dly_tsk(2000);
            mmu_init();
            ff_set_cur_drive(3);
            img_still_mode_reset();
            body();
        });
        for (int t = 0; t < 600 && !coretest::body_done(); t++) run_ms(1000);
    }
    std::string sh(const std::string &cmd)
    {
        int st = 0;
        return hosttools::sh(cmd, &st);
    }
    bytes file(const std::string &card_path)
    {
        const std::string out = dir + "/x.bin";
        std::remove(out.c_str());
        sh("mcopy -n -i '" + img + "' '::/" + card_path + "' '" + out + "' 2>&1");
        std::ifstream f(out, std::ios::binary);
        return bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    }
    // The names in a card directory (their long names).
    std::vector<std::string> names(const std::string &card_dir)
    {
        std::vector<std::string> v;
        const std::string o = sh("mdir -b -i '" + img + "' '::/" + card_dir + "' 2>/dev/null");
        size_t p = 0;
        while (p < o.size()) {
            size_t e = o.find('\n', p);
            if (e == std::string::npos) e = o.size();
            std::string l = o.substr(p, e - p);
            const size_t s = l.rfind('/');
            if (s != std::string::npos) l = l.substr(s + 1);
            if (!l.empty()) v.push_back(l);
            p = e + 1;
        }
        return v;
    }
    void fsck()
    {
        int st = 0;
        const std::string o = hosttools::sh("fsck.fat -n '" + img + "' 2>&1", &st);
        EXPECT_EQ(st, 0) << o;
    }
    // Every kept file against the card.
    void compare()
    {
        for (const auto &[path, want] : seen()) {
            const bytes got = file(path);
            EXPECT_EQ(got.size(), want.size()) << path;
            EXPECT_TRUE(got == want) << path;
        }
    }
};

// The chain's steps for one capture, quick view first; its full-view block.
UW run_chain(UW fv, bool high)
{
    img_set_qv_src_size(size_1080.qv_w, size_1080.qv_h);
    EXPECT_EQ(set_fullview_mode_paired(fv), 0);
    UW a = 0;
    if (fv == IMG_MODE_LISO) {
        img_low_iso_qv_update_size_info(&size_1080);
        EXPECT_EQ(img_low_iso_qv_execute(), 0);
        img_low_iso_update_size_info(&size_1080);
        EXPECT_EQ(img_low_iso_execute(), 0);
        EXPECT_EQ(img_low_iso_get_regs_addr(&a), 0);
    } else if (fv == IMG_MODE_MISO) {
        img_mid_iso_qv_update_size_info(&size_1080);
        EXPECT_EQ(img_mid_iso_qv_execute(), 0);
        img_mid_iso_update_size_info(&size_1080);
        EXPECT_EQ(img_mid_iso_execute(), 0);
        EXPECT_EQ(img_mid_iso_get_regs_addr(&a), 0);
    } else {
        img_high_iso_qv_update_size_info(&size_1080);
        EXPECT_EQ(img_high_iso_qv_execute(), 0);
        EXPECT_EQ(img_high_iso_qv_execute_post_wb(), 0);
        img_high_iso_update_size_info(&size_1080);
        EXPECT_EQ(high_iso_execute(), 0);
        EXPECT_EQ(img_high_iso_execute_post_wb(), 0);
        EXPECT_EQ(img_high_iso_get_regs_addr(&a), 0);
    }
    (void)high;
    return a;
}

void keep_bins(UW chain, UW view, const std::string &dir, const std::string &stem)
{
    UW n = 0;
    const img_iso_bin *t = img_iso_bin_table(chain, view, &n);
    for (UW i = 0; i < n; i++) {
        char nm[32];
        snprintf(nm, sizeof nm, "%s%02u.bin", stem.c_str(), unsigned(i));
        keep(dir + "/" + nm, at(t[i].addr), t[i].size);
    }
}

}  // namespace

// Low and mid ISO, both views, the low one with the model's debug output: every bin in its file.
TEST_F(IsoCard, LowAndMidDumpsHoldTheBinsOfEachView)
{
    on_card([] {
        // The model leaves a debug output address in the blocks it reads.
        void *dbg = nullptr, *raw = nullptr;
        ASSERT_EQ(get_mpl_align_buf(&dbg, &raw, ds::debug_size[0], 32, mpl_get_id(MPL_IDX_CACHED)), 0);
        for (UW i = 0; i < ds::debug_size[0]; i++) static_cast<UB *>(dbg)[i] = UB(i * 7 + 3);
        keep("bins/L_idsp_0.bin", dbg, ds::debug_size[0]);
        soc::dsp_model_set_still_debug_addr(addr(dbg));
        UW low = run_chain(IMG_MODE_LISO, false);
        ASSERT_TRUE(capture(low, ds::PROC_LOW).ok);
        EXPECT_EQ(rd_le32(at(low) + ds::tail(ds::LOW) + ds::TAIL_DEBUG), addr(dbg));
        // No "qv_bins" yet: the low quick view makes none and says so.
        EXPECT_EQ(img_low_iso_qv_debug_dump(), -1);
        EXPECT_TRUE(said_line("No qv bins directory. Skip dumpping debug data"));
        EXPECT_EQ(img_low_iso_debug_dump(), 0);
        keep_bins(0, 0, "bins", "L");
        soc::dsp_model_set_still_debug_addr(0);

        UW mid = run_chain(IMG_MODE_MISO, false);
        ASSERT_TRUE(capture(mid, ds::PROC_MID).ok);
        EXPECT_EQ(img_mid_iso_qv_debug_dump(), 0);
        EXPECT_EQ(img_mid_iso_debug_dump(), 0);
        EXPECT_TRUE(said_line("Ucode debug data not exist"));
        // The listing prints the block's images through the IDSP printers.
        EXPECT_TRUE(said_line("chroma_noise.cmd_code = 0x93004"));
        EXPECT_TRUE(said_line("cfa_noise.cmd_code = 0x93002"));
        EXPECT_TRUE(said_line("---- Dump level control: level_1 ----"));
        keep_bins(1, 0, "bins", "M");
        keep_bins(1, 1, "qv_bins", "M");
    });
    ASSERT_TRUE(coretest::body_done());
    fsck();
    std::vector<std::string> want;
    for (int i = 0; i < 23; i++) want.push_back("L" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".bin");
    want.push_back("L_idsp_0.bin");
    for (int i = 0; i < 26; i++) want.push_back("M" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".bin");
    std::vector<std::string> got = names("bins");
    std::sort(got.begin(), got.end()), std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want);
    EXPECT_EQ(names("qv_bins"), std::vector<std::string>({"M00.bin"}));
    compare();
}

// High ISO: 64 files for the full view, the quick view's own four, the 1464-byte block each; then
// the dump copied to "rst_bins" restores in a fresh board, and a short file is refused.
TEST_F(IsoCard, HighDumpAndItsRestoreInAFreshBoard)
{
    on_card([] {
        void *dbg = nullptr, *raw = nullptr;
        ASSERT_EQ(get_mpl_align_buf(&dbg, &raw, ds::debug_size[2], 32, mpl_get_id(MPL_IDX_CACHED)), 0);
        std::memset(dbg, 0x6b, ds::debug_size[2]);
        keep("bins/H_idsp_0.bin", dbg, ds::debug_size[2]);
        soc::dsp_model_set_still_debug_addr(addr(dbg));
        const UW high = run_chain(IMG_MODE_HISO, true);
        ASSERT_TRUE(capture(high, ds::PROC_HIGH).ok);
        soc::dsp_model_set_still_debug_addr(0);
        EXPECT_EQ(img_high_iso_qv_dump_hiso_bins(), 0);
        EXPECT_EQ(img_high_iso_dump_hiso_bins(), 0);
        EXPECT_TRUE(said_line("========> dump hiso config done"));
        EXPECT_TRUE(said_line("-----   Dump HighISO Params Begin   ------"));
        EXPECT_TRUE(said_line("rgb_to_yuv = 306 601 117 -173 -339 512 512 -429 -83"));
        EXPECT_TRUE(said_line("-----   Dump HighISO Params End   ------"));
        EXPECT_TRUE(said_line("---- Dump level control: level ----"));
        keep_bins(2, 0, "bins", "dump");
        keep_bins(2, 1, "qv_bins", "dump");
        keep("bins/hisocfg.bin", at(high), 1464);
        keep("qv_bins/hisocfg.bin", img_iso_block(2, 1), 1464);
    });
    ASSERT_TRUE(coretest::body_done());
    fsck();
    EXPECT_EQ(names("bins").size(), 64u + 2u);
    std::vector<std::string> qv = names("qv_bins");
    std::sort(qv.begin(), qv.end());
    EXPECT_EQ(qv, std::vector<std::string>({"H_idsp_0.bin", "dump00.bin", "dump01.bin", "dump02.bin", "dump03.bin", "hisocfg.bin"}));
    compare();
    const bytes cfg = file("bins/hisocfg.bin");
    ASSERT_EQ(cfg.size(), 1464u);

    // The dump as a restore set.
    sh("mmd -i '" + img + "' ::/rst_bins 2>&1");
    for (int i = 0; i < 64; i++) {
        char nm[16];
        snprintf(nm, sizeof nm, "dump%02d.bin", i);
        sh("mcopy -i '" + img + "' '::/bins/" + nm + "' '::/rst_bins/" + nm + "' 2>&1");
    }
    sh("mcopy -i '" + img + "' ::/bins/hisocfg.bin ::/rst_bins/hisocfg.bin 2>&1");
    seen().clear();
    again([] {
        UW a = 0;
        ASSERT_EQ(img_high_iso_restore_bins(&a), 0);
        ASSERT_NE(a, 0u);
        const UB *b = at(a);
        EXPECT_EQ(rd_le32(b + ds::tail(ds::HIGH) + ds::TAIL_SELF), a);
        EXPECT_EQ(rd_le32(b + ds::tail(ds::HIGH) + ds::TAIL_QV), 0u);
        EXPECT_EQ(rd_le32(b + ds::tail(ds::HIGH) + ds::TAIL_DEBUG), 0u);
        const ds::bin_list bl = ds::bins(ds::HIGH, 0);
        for (UW i = 0; i < bl.count; i++) {
            char nm[32];
            snprintf(nm, sizeof nm, "rst_bins/dump%02u.bin", unsigned(i));
            keep(nm, at(rd_le32(b + ds::bins_offset(ds::HIGH) + 4 * i)), bl.size[i]);
        }
        keep("restored-block", b, 1464);
        const soc::dsp_still_proc_read r = capture(a, ds::PROC_HIGH);
        EXPECT_TRUE(r.ok) << r.why;
        EXPECT_EQ(r.qv_addr, 0u);
        // A second restore uses the areas it has.
        UW again_addr = 0;
        ASSERT_EQ(img_high_iso_restore_bins(&again_addr), 0);
        EXPECT_EQ(again_addr, a);
    });
    ASSERT_TRUE(coretest::body_done());
    const bytes restored = seen()["restored-block"];
    seen().erase("restored-block");
    compare();
    // Apart from the addresses the restore rewrote, the block is the dumped one.
    ASSERT_EQ(restored.size(), cfg.size());
    for (UW off = 0; off < 1464; off++) {
        const bool rewritten = (off >= ds::bins_offset(ds::HIGH) && off < ds::bins_offset(ds::HIGH) + 256) ||
                               (off >= ds::tail(ds::HIGH) + 4 && off < ds::tail(ds::HIGH) + 12) ||
                               off >= ds::tail(ds::HIGH) + 16;
        if (!rewritten) {
            EXPECT_EQ(restored[off], cfg[off]) << off;
        }
    }
    // A bin file of the wrong size.
    {
        std::ofstream f(dir + "/short.bin", std::ios::binary);
        f << "short";
    }
    sh("mcopy -o -i '" + img + "' '" + dir + "/short.bin' ::/rst_bins/dump05.bin 2>&1");
    again([] {
        UW a = 0;
        EXPECT_EQ(img_high_iso_restore_bins(&a), -1);
        EXPECT_EQ(a, 0u);
        EXPECT_TRUE(said_line("D:\\rst_bins\\dump05.bin: not 2304 bytes. Skip restoring hiso data"));
    });
    ASSERT_TRUE(coretest::body_done());
    fsck();
}

// No card: the dumps and the restore say so and write nothing.
TEST_F(IsoCard, WithoutACardNothingIsWritten)
{
    on_card([] {
        ff_set_cur_drive(2);   // a drive with no card
        run_chain(IMG_MODE_LISO, false);
        EXPECT_EQ(img_low_iso_debug_dump(), -1);
        EXPECT_TRUE(said_line("No SD card present. Skip dumpping debug data"));
        UW a = 0;
        EXPECT_EQ(img_high_iso_restore_bins(&a), -1);
        ASSERT_EQ(img_np_iso_init(), 0);
        EXPECT_EQ(img_np_iso_debug_dump(), -1);
        EXPECT_EQ(img_util_get_card_drive(), 'z');
    });
    ASSERT_TRUE(coretest::body_done());
    int st = 0;
    hosttools::sh("mdir -b -i '" + img + "' ::/bins 2>&1", &st);
    EXPECT_NE(st, 0) << "no bins directory";
    EXPECT_TRUE(names("").empty()) << names("")[0];
    fsck();
}

// Night portrait: NP01 and NP02 into an existing "bins", and the DSP's debug pictures.
TEST_F(IsoCard, NightPortraitDump)
{
    on_card([] {
        ASSERT_EQ(ff_mkdir("d:\\bins"), 0);
        ASSERT_EQ(img_np_iso_init(), 0);
        ASSERT_EQ(img_np_iso_execute(), 0);
        UB *cfg = img_np_iso_config();
        keep("bins/NP01.bin", at(rd_le32(cfg + ds::NP_CURVES)), ds::NP_CURVE_SIZE);
        keep("bins/NP02.bin", at(rd_le32(cfg + ds::NP_CUBE)), ds::NP_CUBE_SIZE);
        EXPECT_EQ(img_np_iso_debug_dump(), 0);
        EXPECT_TRUE(said_line("Ucode debug data not exist"));
        EXPECT_TRUE(said_line("radius: 4"));
        // The DSP's debug output: the configuration dump and the two pictures.
        void *dbg = nullptr, *raw = nullptr;
        ASSERT_EQ(get_mpl_align_buf(&dbg, &raw, ds::NP_DEBUG_SIZE + 2 * 4096, 32, mpl_get_id(MPL_IDX_CACHED)), 0);
        UB *d = static_cast<UB *>(dbg);
        for (UW i = 0; i < ds::NP_DEBUG_SIZE + 8192; i++) d[i] = UB(i % 251);
        soc::dsp_model_set_still_debug_addr(addr(d));
        UW a = 0;
        ASSERT_EQ(img_np_iso_get_regs_addr(&a), 0);
        const soc::dsp_still_proc_read r = capture(a, ds::PROC_NP);
        ASSERT_TRUE(r.ok) << r.why;
        soc::dsp_model_set_still_debug_addr(0);
        // The pictures' places, as the DSP writes them.
        wr_le32(cfg + 24, addr(d + ds::NP_DEBUG_SIZE)), wr_le16(cfg + 32, 64), wr_le16(cfg + 40, 32);
        wr_le32(cfg + 28, addr(d + ds::NP_DEBUG_SIZE + 4096)), wr_le16(cfg + 34, 64), wr_le16(cfg + 42, 16);
        soc::cache_device_writes(addr(cfg), 44);
        keep("bins/NP_idsp_0.bin", d, ds::NP_DEBUG_SIZE);
        keep("bins/NP_dbg.y", d + ds::NP_DEBUG_SIZE, 64 * 32);
        keep("bins/NP_dbg.uv", d + ds::NP_DEBUG_SIZE + 4096, 64 * 16);
        EXPECT_EQ(img_np_iso_debug_dump(), 0);
    });
    ASSERT_TRUE(coretest::body_done());
    fsck();
    compare();
}
