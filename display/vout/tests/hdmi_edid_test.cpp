// The HDMI sink description: E-EDIDs from the test-side writer, each first judged by
// edid-decode, read over the DDC from the E-EDID slave model on bus 1 and parsed; the facts the
// parse keeps are checked against edid-decode's own reading. Also the damaged and faulty sinks,
// the timing table and the capability mask.
#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <set>

#include <peripheral/gpio.h>
#include <peripheral/idc.h>
#include <peripheral/irq.h>
#include <peripheral/peripheral.h>

#include "dsp_fixture.h"
#include "soc/edid_writer.h"
#include "soc/idc.h"
#include "testsupport/tool_judge.h"
#include "vout/hdmi_dev.h"
#include "vout/hdmi_edid.h"
#include "vout/hdmi_tx.h"

using namespace dsptest;

namespace {

// What edid-decode reads in an E-EDID.
struct decoded {
    int rc = -1;
    std::string text;
    std::vector<int> vics;        // the Video Data Blocks' VICs, in order
    std::vector<int> hdmi_vics;
    std::string phys;             // "a.b.c.d"
    bool basic_audio = false, ycc444 = false, ycc422 = false;
};

decoded edid_decode(const edidw::bytes &e)
{
    decoded d;
    std::tie(d.rc, d.text) = testsupport::judge_bytes("edid-decode --check", e);
    bool in_vdb = false;
    std::istringstream in(d.text);
    std::string line;
    std::smatch m;
    static const std::regex vic_line(R"(^    VIC +(\d+):)"), hvic(R"(HDMI VIC (\d+):)"), phys(R"(Source physical address: (\S+))");
    while (std::getline(in, line)) {
        if (line.rfind("  ", 0) == 0 && line[2] != ' ') in_vdb = line.find("Video Data Block") != std::string::npos;
        if (in_vdb && std::regex_search(line, m, vic_line)) d.vics.push_back(std::stoi(m[1]));
        if (std::regex_search(line, m, hvic)) d.hdmi_vics.push_back(std::stoi(m[1]));
        if (std::regex_search(line, m, phys)) d.phys = m[1];
        if (line.find("Basic audio support") != std::string::npos) d.basic_audio = true;
        if (line.find("Supports YCbCr 4:4:4") != std::string::npos) d.ycc444 = true;
        if (line.find("Supports YCbCr 4:2:2") != std::string::npos) d.ycc422 = true;
    }
    return d;
}

std::string phys_text(UH p)
{
    return std::to_string(p >> 12) + "." + std::to_string(p >> 8 & 15) + "." + std::to_string(p >> 4 & 15) + "." +
           std::to_string(p & 15);
}

std::set<int> timing_vics(const edid_sink &s)
{
    std::set<int> v;
    for (const auto &t : s.timing)
        if (t.h_active) v.insert(t.vic);
    return v;
}

class HdmiEdid : public Dsp {
protected:
    std::shared_ptr<soc::i2c_edid_device> sink;
    edid_sink desc;
    int read_rc = 0, parse_rc = 0;
    UW mask = 0;

    void plug(const edidw::bytes &e)
    {
        sink = std::make_shared<soc::i2c_edid_device>(e);
        soc::idc_attach(1, 0x30, false, sink);
        soc::idc_attach(1, 0x50, false, sink);
    }

    // The driver's read and parse as its sequence runs them (the result cleared before the read).
    void read_and_parse()
    {
        go([this] {
            irq_table_reset();
            gpio_init();
            ASSERT_EQ(idc_init(), 0);
            ASSERT_EQ(hdmitx_ddc_init(), 0);
            edid_sink_clear(&desc);
            desc.result = EDID_OK;
            read_rc = edid_read(&desc);
            parse_rc = read_rc == 0 ? edid_parse(&desc) : desc.result;
            mask = edid_add_sd_fallback(&desc, edid_build_capabilities(&desc, nullptr));
        });
    }
};

edidw::sink sink_50hz()
{
    edidw::sink s;
    s.base_dtds = {edidw::dtd_1080p50};
    edidw::cea c;
    c.vics = {31, 19, 20, 17, 18, 16, 4};
    c.dtds = {edidw::dtd_720p50};
    s.exts = {c};
    return s;
}

edidw::sink sink_4k_3d(int multi)
{
    edidw::sink s = edidw::hdmi_1080p_sink();
    auto &c = s.exts[0];
    c.vics = {16, 4, 3, 2, 31, 19, 32, 95, 94, 93, 98};
    auto &v = c.v;
    v.phys[0] = 0x21, v.phys[1] = 0x30;
    v.max_tmds_5mhz = 60;
    v.latency = true;
    v.hdmi_video = true;
    v.hdmi_vics = {1, 2, 3, 4};
    v.present_3d = true;
    v.multi = multi;
    v.structure_all = 0x0141;   // frame packing, top-and-bottom, side-by-side (half)
    v.mask = 0x0003;
    v.entries = {{0x18, 1}, {0x26, -1}, {0x30, -1}};
    return s;
}

edidw::sink four_blocks()
{
    edidw::sink s = edidw::hdmi_1080p_sink();
    edidw::cea second;
    second.vics = {31, 19};
    second.has_vsdb = second.has_vcdb = second.has_sad = false;
    s.exts.push_back(second);
    return s;
}

// Each fixture is well formed; edid-decode's facts and ours agree.
TEST_F(HdmiEdid, WellFormedSinksParseToWhatEdidDecodeReads)
{
    struct row {
        const char *name;
        edidw::sink sink;
        UW mask;   // output modes
    };
    const std::vector<row> rows = {
        // 1080p60 (VIC 16 and the base DTD), 720p60, 480p, 1080i60, and 480i added: no VIC 6 or 7.
        {"1080p", edidw::hdmi_1080p_sink(), 1u << 0 | 1u << 1 | 1u << 2 | 1u << 3 | 1u << 5},
        // 50 Hz VICs: 576i joins as well; the 720p50 DTD is VIC 19.
        {"50Hz", sink_50hz(), 1u << 0 | 1u << 1 | 1u << 4 | 1u << 5 | 1u << 6 | 1u << 7 | 1u << 8 | 1u << 9},
        {"4K3D-1", sink_4k_3d(1), 0xf0000000u | 1u << 0 | 1u << 1 | 1u << 2 | 1u << 5 | 1u << 6 | 1u << 7 | 1u << 9 | 1u << 10},
        {"4K3D-2", sink_4k_3d(2), 0xf0000000u | 1u << 0 | 1u << 1 | 1u << 2 | 1u << 5 | 1u << 6 | 1u << 7 | 1u << 9 | 1u << 10},
        {"4K3D-0", sink_4k_3d(0), 0xf0000000u | 1u << 0 | 1u << 1 | 1u << 2 | 1u << 5 | 1u << 6 | 1u << 7 | 1u << 9 | 1u << 10},
        // Four blocks: a block map, the HDMI extension in block 2 and a 50 Hz one in block 3.
        {"4 blocks", four_blocks(), 1u << 0 | 1u << 1 | 1u << 2 | 1u << 3 | 1u << 5 | 1u << 6 | 1u << 7 | 1u << 9},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        const edidw::bytes e = edidw::build(r.sink);
        const decoded d = edid_decode(e);
        ASSERT_EQ(d.rc, 0) << d.text;
        plug(e);
        read_and_parse();
        ASSERT_EQ(read_rc, 0);
        EXPECT_EQ(parse_rc, EDID_OK);
        EXPECT_EQ(desc.signal, EDID_SIGNAL_HDMI);
        EXPECT_EQ(phys_text(edid_phys_addr(&desc)), d.phys);
        std::vector<int> hv;
        for (UB h : desc.vsdb.hdmi_vic)
            if (h) hv.push_back(h);
        EXPECT_EQ(hv, d.hdmi_vics);
        // Every listed VIC with a CEA format is in the timing list.
        std::set<int> have = timing_vics(desc);
        for (int v : d.vics)
            if (v <= 62) {
                EXPECT_TRUE(have.count(v)) << "VIC " << v;
            }
        for (size_t j = 0; j < d.vics.size() && j < 16 && r.sink.exts.size() == 1; j++)
            EXPECT_EQ(desc.preset[j].vic, d.vics[j]) << j;
        EXPECT_EQ((desc.audio & 0x0d) == 0x0d, d.basic_audio);
        EXPECT_EQ(desc.colour, 1 | (d.ycc444 ? 2 : 0) | (d.ycc422 ? 4 : 0));
        EXPECT_EQ(mask, r.mask) << std::hex << mask;
        soc::idc_detach_all();
    }
}

// The three forms of the 3D presets and the 2D_VIC_order entries, as edid-decode lists them.
TEST_F(HdmiEdid, ThreeDPresetsByMultiPresentAndEntries)
{
    struct row {
        int multi;
        std::vector<UH> structures;   // presets 0-3
    };
    // Entries: preset 1 side-by-side (half) detail 1, preset 2 top-and-bottom, preset 3 frame packing.
    const std::vector<row> rows = {
        {0, {0, 0x0100, 0x0040, 0x0001}},
        {1, {0x0141, 0x0141, 0x0141 | 0x0040, 0x0141}},
        {2, {0x0141, 0x0141, 0x0040, 0x0001}},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.multi);
        const edidw::bytes e = edidw::build(sink_4k_3d(r.multi));
        const decoded d = edid_decode(e);
        ASSERT_EQ(d.rc, 0) << d.text;
        EXPECT_NE(d.text.find("3D present"), std::string::npos);
        plug(e);
        read_and_parse();
        for (int n = 0; n < 4; n++) EXPECT_EQ(desc.preset[n].structures, r.structures[n]) << n;
        EXPECT_EQ(desc.preset[1].details, 0x000f);   // detail 1: bits 0-3
        EXPECT_EQ(desc.preset[4].structures, r.multi == 1 ? 0x0141 : 0);
        soc::idc_detach_all();
    }
    EXPECT_NE(log_tail(200).find("Side-by-Side(Half)"), std::string::npos);
}

// Result codes of the damaged and old E-EDIDs; the SD fallback where the driver gives it.
TEST_F(HdmiEdid, DamagedAndOldSinksGiveTheirResultCodes)
{
    struct row {
        const char *name;
        edidw::sink sink;
        std::function<void(edidw::bytes &)> damage;
        int read_rc, result, signal;
        UW mask;
    };
    auto sum = [](edidw::bytes &e, int blk) { edidw::fix_sum(e.data() + 128 * blk); };
    edidw::sink v12 = edidw::hdmi_1080p_sink();
    v12.revision = 2;
    v12.exts[0].has_vsdb = false;   // (HDMI asks for 1.3)
    edidw::sink dvi = edidw::hdmi_1080p_sink();
    dvi.exts[0].has_vsdb = false;
    edidw::sink base_only;
    base_only.base_dtds = {edidw::dtd_1080p60, edidw::dtd_720p60};
    edidw::sink broken = edidw::hdmi_1080p_sink();
    broken.exts[0].bad_block_length = 31;
    edidw::sink short_vsdb = edidw::hdmi_1080p_sink();
    short_vsdb.exts[0].v.hdmi_video = true;
    short_vsdb.exts[0].v.hdmi_vics = {1};
    short_vsdb.exts[0].v.short_length = 8;
    edidw::sink long_3d = sink_4k_3d(0);
    long_3d.exts[0].v.hdmi_3d_len_extra = 20;
    const UW sd = 1u << 2 | 1u << 4;
    const std::vector<row> rows = {
        {"bad header", edidw::hdmi_1080p_sink(), [&](edidw::bytes &e) { e[3] = 0x7f, sum(e, 0); }, 0, EDID_BAD_HEADER, 0, 0},
        {"version 1.2", v12, nullptr, 0, EDID_BAD_VERSION, 0, sd},
        {"no extension", base_only, nullptr, 0, EDID_NO_EXTENSION, 0, sd | 1u << 0 | 1u << 1},
        {"no HDMI OUI", dvi, nullptr, 0, EDID_NO_HDMI, 0, 1u << 0 | 1u << 1 | 1u << 2 | 1u << 3},
        {"no block map", four_blocks(), [&](edidw::bytes &e) { e[128] = 0x02, sum(e, 1); }, 0, EDID_BAD_BLOCK_MAP, 0,
         1u << 0 | 1u << 5},
        {"checksum", edidw::hdmi_1080p_sink(), [](edidw::bytes &e) { e[200] ^= 0x10; }, -1, EDID_READ_FAILED, 0, sd},
        {"block runs past", broken, nullptr, 0, EDID_NO_EXTENSION, 0, sd | 1u << 0 | 1u << 1 | 1u << 2 | 1u << 3},
        {"3D length past", long_3d, nullptr, 0, EDID_NO_EXTENSION, 0, 0},
        {"VSDB of 8", short_vsdb, nullptr, 0, EDID_OK, EDID_SIGNAL_HDMI, 1u << 0 | 1u << 1 | 1u << 2 | 1u << 3 | 1u << 5},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        edidw::bytes e = edidw::build(r.sink);
        if (std::string(r.name) != "block runs past" && std::string(r.name) != "3D length past") {
            const decoded d = edid_decode(e);
            EXPECT_EQ(d.rc, 0) << d.text;   // the undamaged form is well formed
        }
        if (r.damage) r.damage(e);
        plug(e);
        read_and_parse();
        EXPECT_EQ(read_rc, r.read_rc);
        EXPECT_EQ(parse_rc, r.result);
        EXPECT_EQ(desc.signal, r.signal);
        if (r.mask) {
            EXPECT_EQ(mask & ~0xf0000000u, r.mask) << std::hex << mask;
        }
        if (r.read_rc) {
            EXPECT_EQ(desc.cable, HDMI_CABLE_UNPLUGGED);
        }
        soc::idc_detach_all();
    }
    const std::string log = log_tail(400);
    EXPECT_NE(log.find("3 bytes of extension fields in VSDB"), std::string::npos);
    EXPECT_NE(log.find("E-EDID chksum error at"), std::string::npos);
    EXPECT_NE(log.find("Monitor range limits"), std::string::npos);
}

// Sinks that answer badly on the DDC.
TEST_F(HdmiEdid, DdcFaultsFailTheReadAndTheSegmentOneSinkIsRead)
{
    const edidw::bytes e = edidw::build(edidw::hdmi_1080p_sink());
    plug(e);
    sink->set_only_segment(1);
    read_and_parse();
    EXPECT_EQ(read_rc, 0);
    EXPECT_EQ(parse_rc, EDID_OK);
    EXPECT_EQ(desc.signal, EDID_SIGNAL_HDMI);
    soc::idc_detach_all();

    plug(e);
    sink->set_corrupt(300, 0x01);   // past the two blocks read: no harm
    read_and_parse();
    EXPECT_EQ(parse_rc, EDID_OK);
    sink->set_corrupt(77, 0x01);
    read_and_parse();
    EXPECT_EQ(parse_rc, EDID_READ_FAILED);
    sink->set_corrupt(-1, 0);
    sink->set_nack(true);
    read_and_parse();
    EXPECT_EQ(read_rc, -1);
    EXPECT_EQ(parse_rc, EDID_READ_FAILED);
    soc::idc_detach_all();
    read_and_parse();   // nothing on the bus
    EXPECT_EQ(parse_rc, EDID_READ_FAILED);
}

// A read that fails leaves nothing of the previous sink: its E-EDID is not taken for the new one.
TEST_F(HdmiEdid, AFailedReadLeavesTheDestinationAsItWas)
{
    static UB buf[128];
    static int rc_ok, rc_fail;
    plug(edidw::build(edidw::hdmi_1080p_sink()));
    go([] {
        irq_table_reset();
        gpio_init();
        ASSERT_EQ(idc_init(), 0);
        rc_ok = hdmitx_read_edid(0, 0, buf, 128);
        memset(buf, 0x5a, sizeof buf);
        soc::idc_detach_all();
        rc_fail = hdmi_edid_read(0, 0, buf, 128);
    });
    EXPECT_EQ(rc_ok, 0);
    EXPECT_EQ(rc_fail, -1);
    for (UB b : buf) ASSERT_EQ(b, 0x5a);
}

// The timing table against CEA-861 and the lookups by index, VIC and timing.
TEST(HdmiTimingTable, FormatsLookupsAndTheVicOfATiming)
{
    struct row {
        int index, vic, ha, va, htot, vtot, hf, hs, vf, vs, interlaced;
    };
    const std::vector<row> rows = {
        {0, 1, 640, 480, 800, 525, 16, 96, 10, 2, 0},       {1, 2, 720, 480, 858, 525, 16, 62, 9, 6, 0},
        {2, 4, 1280, 720, 1650, 750, 110, 40, 5, 5, 0},     {3, 5, 1920, 1080, 2200, 1125, 88, 44, 2, 5, 1},
        {4, 6, 1440, 480, 1716, 525, 38, 124, 4, 3, 1},     {11, 16, 1920, 1080, 2200, 1125, 88, 44, 4, 5, 0},
        {12, 17, 720, 576, 864, 625, 12, 64, 5, 5, 0},      {13, 19, 1280, 720, 1980, 750, 440, 40, 5, 5, 0},
        {14, 20, 1920, 1080, 2640, 1125, 528, 44, 2, 5, 1}, {15, 21, 1440, 576, 1728, 625, 24, 126, 2, 3, 1},
        {24, 31, 1920, 1080, 2640, 1125, 528, 44, 4, 5, 0}, {25, 32, 1920, 1080, 2750, 1125, 638, 44, 4, 5, 0},
        {26, 33, 1920, 1080, 2640, 1125, 528, 44, 4, 5, 0}, {27, 34, 1920, 1080, 2200, 1125, 88, 44, 4, 5, 0},
        {43, 60, 1280, 720, 3300, 750, 1760, 40, 5, 5, 0},  {44, 61, 1280, 720, 3960, 750, 2420, 40, 5, 5, 0},
        {45, 62, 1280, 720, 3300, 750, 1760, 40, 5, 5, 0},  {97, 98, 3840, 2160, 4400, 2250, 176, 88, 8, 10, 0},
        {98, 99, 3840, 2160, 5280, 2250, 1056, 88, 8, 10, 0}, {99, 100, 3840, 2160, 5500, 2250, 1276, 88, 8, 10, 0},
        {100, 101, 4096, 2160, 5500, 2250, 1020, 88, 8, 10, 0},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.index);
        edid_format f;
        ASSERT_EQ(edid_timing_by_index(r.index, &f), 0);
        EXPECT_EQ(f.vic, r.vic);
        EXPECT_EQ(f.h_active, r.ha);
        EXPECT_EQ(f.v_active, r.va);
        EXPECT_EQ(f.h_total, r.htot);
        EXPECT_EQ(f.v_total, r.vtot);
        EXPECT_EQ(f.h_front, r.hf);
        EXPECT_EQ(f.h_sync, r.hs);
        EXPECT_EQ(f.v_front, r.vf);
        EXPECT_EQ(f.v_sync, r.vs);
        EXPECT_EQ((f.flags & EDID_FMT_INTERLACED) != 0, r.interlaced != 0);
        EXPECT_EQ(f.h_total, f.h_active + f.h_front + f.h_sync_bp);
    }
    edid_format f;
    EXPECT_EQ(edid_timing_by_index(101, &f), -1);
    EXPECT_EQ(edid_timing_by_index(-1, &f), -1);
    edid_timing_by_index(97, &f);
    EXPECT_EQ(f.rate_x100, 2997);
    edid_timing_by_index(4, &f);
    EXPECT_EQ(f.repetition, 1);

    // 1280 x 720 at 74.25 MHz: VIC 4 with a front porch of 110, VIC 19 with 440, VIC 1 otherwise.
    edid_timing t = {};
    t.pclk_10khz = 7425, t.h_active = 1280, t.v_active = 720, t.h_front = 110;
    EXPECT_EQ(edid_vic_of_timing(&t), 4);
    t.h_front = 440;
    EXPECT_EQ(edid_vic_of_timing(&t), 19);
    t.h_front = 300;
    EXPECT_EQ(edid_vic_of_timing(&t), 1);
    t = {};
    t.pclk_10khz = 7425, t.h_active = 1920, t.v_active = 540, t.h_front = 88, t.interlaced = 1;
    EXPECT_EQ(edid_vic_of_timing(&t), 5);

    // Modes by VIC, and the presets' bounds.
    EXPECT_EQ(edid_mode_of_vic(16), 0);
    EXPECT_EQ(edid_mode_of_vic(39), 8);
    EXPECT_EQ(edid_mode_of_vic(40), -1);
    EXPECT_EQ(edid_mode_of_vic(95), -1);
    edid_sink s;
    edid_sink_clear(&s);
    edid_preset_set_vic(&s, 16, 5);
    edid_preset_add(&s, 16, 8, 0);
    edid_preset_add(&s, 3, 8, 6);
    edid_preset_add(&s, 4, 8, 9);
    for (int n = 0; n < EDID_PRESETS; n++) EXPECT_EQ(s.preset[n].vic, 0);
    EXPECT_EQ(s.preset[3].details, 0x00f0);
    EXPECT_EQ(s.preset[4].details, 0x0040);
    // A VIC past the CEA formats adds nothing; a full list drops further formats.
    edid_add_cea_format(&s, 95);
    EXPECT_EQ(s.timing[0].h_active, 0);
    for (int i = 0; i < EDID_TIMINGS + 3; i++) edid_add_cea_format(&s, 16);
    EXPECT_EQ(edid_find_timing(&s, 1920, 1080, 88, 0), 0);
    EXPECT_EQ(edid_find_timing(&s, 1920, 1080, 88, 1), -1);
}

// The registry's physical address comes from the sink description of the slot.
TEST(HdmiRegistry, PhysicalAddressFromTheSinkDescription)
{
    static edid_sink s;
    edid_sink_clear(&s);
    s.vsdb.phys[0] = 0x21, s.vsdb.phys[1] = 0x30;
    hdmi_dev d = {};
    d.id = 1;
    ASSERT_EQ(hdmi_dev_register(1, &d), 0);
    EXPECT_EQ(hdmi_dev_get_phys_addr(1), 0xffff);
    d.sink = &s;
    ASSERT_EQ(hdmi_dev_register(1, &d), 0);
    EXPECT_EQ(hdmi_dev_get_phys_addr(1), 0x2130);
    EXPECT_EQ(hdmi_dev_get_phys_addr(5), 0xffff);
    hdmi_dev_clear(1);
}

}  // namespace
