// The application's DCF set-up with the real DCF engine on a FAT32 card image (mkfs.fat -F 32
// -s 64, sparse, mounted as D:): layout kind 4's roots, the first clip name in DCIM\100MEDIA, the
// commands the DCF implementation does not serve, and the directory copy; the card is judged by
// mtools and fsck.fat.
#include <fstream>
#include <iterator>
#include <regex>
#include <vector>

#include <dmf/dcf_util.h>
#include <dmf/dmf_dcf.h>
#include <peripheral/peripheral.h>

#include "app_card_fixture.h"
#include "app3/app_dmf.h"
#include "app3/app_photo_mem.h"
#include "app3/applib.h"

namespace {

using apptest::sh;

UW u(const void *p) { return static_cast<UW>(reinterpret_cast<uintptr_t>(p)); }

class AppDmfCard : public apptest::AppCard {
protected:
    // The engine registered and the roots of (1, 4) configured as the application's start does.
    static void start_dcf()
    {
        ASSERT_EQ(rtc_init(), 0);   // the names' date and time prefix
        mw_dmf_reset();
        mw_set_active_slot(3);
        app_sys_select_storage(3);
        ASSERT_EQ(mw_dcf_select(), 0);
        ASSERT_EQ(app_dmf_setup_roots(1, 4), 0);
        ASSERT_EQ(app_dmf_config_dcf_layout(), 0);
        ASSERT_GE(app_dmf_apply_numbering_mode(), 0);
        // The card's rescan, as the card manager asks for it once the DCF refresh task is idle.
        idle();
        ASSERT_EQ(app_dmf_refresh_drive("D:"), 0);
        idle();
        ASSERT_GE(G_dcf->act_slot, 0);
        ASSERT_EQ(G_dcf->drive_letter[G_dcf->act_slot], 'D');
    }
    static void idle()
    {
        dly_tsk(10);
        for (int i = 0; i < 1000 && G_dcf->refresh_busy; i++) dly_tsk(10);
        ASSERT_EQ(G_dcf->refresh_busy, 0);
    }
    // The next clip's name from the video root, the file written and closed as a recorder does.
    static std::string record_clip()
    {
        static char name[128];
        name[0] = 0;
        UW rec[6] = {2, 0, u("MP4"), u(name), 0, 0};
        const uint32_t id[2] = {3, 2};
        if (mw_dmf_cmd(MW_DMF_CREATE_FILE, id, rec) < 0) return "";
        ff_file *f = ff_fopen(name, "w");
        if (!f) return "";
        ff_fwrite("clip", 1, 4, f);
        ff_fclose(f);
        UW close[2] = {2, u(name)};
        mw_dmf_cmd(MW_DMF_CLOSE_OBJECT, id, close);
        return name;
    }
};

}  // namespace

TEST_F(AppDmfCard, LayoutFourNamesTheFirstClipInDcimMedia)
{
    card();
    static std::string first, second;
    static int copy = 0, fsize = 0;
    with_big_card([this] {
        start_dcf();
        first = record_clip();
        second = record_clip();
        copy = app_dmf_copy_file(2, first.c_str(), "D:\\X.MP4");
        fsize = app_dmf_update_fsize(2);
        EXPECT_TRUE(logged_has("dmf_dcf_update_fsize: [Warning] This command is not supported."));
    });
    // The template "MMDDHHMM_": month, day, hour and minute, then the file number.
    EXPECT_TRUE(std::regex_match(first, std::regex(R"(D:\\DCIM\\100MEDIA\\[01][0-9][0-3][0-9][0-2][0-9][0-5][0-9]_0001\.MP4)")))
        << first;
    EXPECT_NE(first, second);
    EXPECT_EQ(copy, -1);   // not served by the DCF implementation
    EXPECT_LT(fsize, 0);
    const std::string listing = mdir();
    const std::string base = first.substr(first.rfind('\\') + 1);
    EXPECT_NE(listing.find("Directory for ::/DCIM/100MEDIA"), std::string::npos) << listing;
    EXPECT_NE(listing.find(base), std::string::npos) << listing;
    int st = 0;
    const std::string fsck = sh("fsck.fat -n '" + img + "' 2>&1", &st);
    EXPECT_EQ(st, 0) << fsck;
}

TEST_F(AppDmfCard, DirectoryCopyToTheNextDirectoryNumber)
{
    card("mmd -i '" + img + "' ::/DCIM ::/DCIM/100MEDIA ::/SRC ::/SRC/SUB && printf one > '" + dir +
         "/a' && printf twotwo > '" + dir + "/b' && mcopy -i '" + img + "' '" + dir + "/a' ::/SRC/A.MP4 && mcopy -i '" +
         img + "' '" + dir + "/b' ::/SRC/LONGER_NAME.THM && mcopy -i '" + img + "' '" + dir +
         "/a' ::/DCIM/100MEDIA/01010000_0001.MP4");
    static int off = 9, on = 9, empty = 9, long_name = 9;
    with_big_card([this] {
        start_dcf();
        off = app_dmf_copy_dir_to_new_dir(3, "D:\\SRC");   // the flag is never set in the system
        app_dmf_set_dir_copy_flag(1);
        on = app_dmf_copy_dir_to_new_dir(3, "D:\\SRC");
        empty = app_dmf_copy_dir_to_new_dir(3, "D:\\SRC\\SUB");
        EXPECT_TRUE(logged_has("there is no file in src dir!!"));
        const std::string deep = "D:\\SRC\\" + std::string(60, 'S');
        long_name = app_dmf_copy_dir_to_new_dir(3, deep.c_str());
    });
    EXPECT_EQ(off, 0);
    EXPECT_EQ(on, 0);
    EXPECT_EQ(empty, 0);
    EXPECT_EQ(long_name, -1);
    EXPECT_EQ(mtype("DCIM/101MEDIA/A.MP4"), "one");
    EXPECT_EQ(mtype("DCIM/101MEDIA/LONGER_NAME.THM"), "twotwo");
    EXPECT_EQ(mdir().find("102MEDIA"), std::string::npos);
    int st = 0;
    const std::string fsck = sh("fsck.fat -n '" + img + "' 2>&1", &st);
    EXPECT_EQ(st, 0) << fsck;
}

TEST_F(AppDmfCard, DirectoryCopyStopsAtNineHundredNinetyNine)
{
    card("mmd -i '" + img + "' ::/DCIM ::/DCIM/999MEDIA ::/SRC && printf x > '" + dir + "/a' && mcopy -i '" + img +
         "' '" + dir + "/a' ::/SRC/A.MP4 && mcopy -i '" + img + "' '" + dir + "/a' ::/DCIM/999MEDIA/01010000_0001.MP4");
    static int r = 9;
    with_big_card([this] {
        start_dcf();
        app_dmf_set_dir_copy_flag(1);
        r = app_dmf_copy_dir_to_new_dir(3, "D:\\SRC");
        EXPECT_TRUE(logged_has("reach Max dir number"));
    });
    EXPECT_EQ(r, -1);
    const std::string listing = mdir();
    EXPECT_EQ(listing.find("1000MEDIA"), std::string::npos) << listing;
    EXPECT_EQ(listing.find("000MEDIA"), std::string::npos) << listing;
}

// The photo library's still dumps on the card: under the next DCF name of a still, the raw as .RAW,
// the Y and UV planes as .Y and .UV (the raw dump), and Y then UV in one .YUV (the YUV dump), each
// holding the buffers' bytes.
TEST_F(AppDmfCard, ThePhotoLibrarysStillDumpsHoldTheBuffersUnderTheNextStillName)
{
    card();
    static std::vector<UB> raw(64 * 10), y(32 * 8), uv(32 * 8);
    for (size_t i = 0; i < raw.size(); i++) raw[i] = UB(i * 7 + 1);
    for (size_t i = 0; i < y.size(); i++) y[i] = UB(i * 3 + 2), uv[i] = UB(255 - i);
    static int raw_r = 9, yuv_r = 9;
    with_big_card([this] {
        start_dcf();
        app_still_buf_info info{};
        info.raw_count = 1;
        info.raw_addr[0] = u(raw.data());
        info.raw_pitch = 64, info.raw_w = 32, info.raw_h = 10;
        info.y_addr = u(y.data()), info.uv_addr = u(uv.data());
        info.yuv_pitch = 32, info.yuv_w = 32, info.yuv_h = 8;
        raw_r = photo_dump_still_raw(&info);
        yuv_r = photo_dump_still_yuv(&info);
        EXPECT_TRUE(logged_has("photo_dump_still_raw[0] 0x"));
    });
    EXPECT_EQ(raw_r, 0);
    EXPECT_EQ(yuv_r, 0);
    const std::string listing = sh("mdir -b -/ -i '" + img + "' ::/ 2>&1");
    auto find = [&](const std::string &ext) {
        std::smatch m;
        const std::regex re("(::/DCIM/100MEDIA/[0-9]{8}_[0-9]{4}\\." + ext + ")\n");
        return std::regex_search(listing, m, re) ? m[1].str() : std::string();
    };
    auto bytes = [&](const std::string &path) {
        const std::string out = dir + "/got";
        sh("rm -f '" + out + "' && mcopy -n -i '" + img + "' '" + path + "' '" + out + "'");
        std::ifstream in(out, std::ios::binary);
        return std::vector<UB>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    std::vector<UB> both = y;
    both.insert(both.end(), uv.begin(), uv.end());
    const struct {
        const char *ext;
        const std::vector<UB> &want;
    } files[] = {{"RAW", raw}, {"Y", y}, {"UV", uv}, {"YUV", both}};
    for (const auto &f : files) {
        const std::string path = find(f.ext);
        ASSERT_FALSE(path.empty()) << f.ext << "\n" << listing;
        EXPECT_EQ(bytes(path), f.want) << path;
    }
    int st = 0;
    const std::string fsck = sh("fsck.fat -n '" + img + "' 2>&1", &st);
    EXPECT_EQ(st, 0) << fsck;
}

// A card that cannot take a dump: every free cluster but the few the DCF folders need is marked
// bad (the FAT's own way of taking space out of use), so the raw file runs out of room. The dump
// says so, answers -1 and removes what it had begun; the dumps that fit are written, and
// fsck.fat finds the card sound.
TEST_F(AppDmfCard, ADumpTheCardCannotTakeIsRemovedAndReported)
{
    // Clusters 3-18 stay free (the folders and the small files); the free count is left unknown.
    card("python3 -c '"
         "import struct,sys\n"
         "f=open(sys.argv[1],\"r+b\"); b=f.read(512)\n"
         "bps,spc=struct.unpack_from(\"<HB\",b,11); res,nf=struct.unpack_from(\"<HB\",b,14)\n"
         "tot=struct.unpack_from(\"<I\",b,32)[0]; fsz=struct.unpack_from(\"<I\",b,36)[0]\n"
         "n=(tot-res-nf*fsz)//spc+2\n"
         "for k in range(nf):\n"
         " f.seek((res+k*fsz)*bps); t=bytearray(f.read(n*4))\n"
         " for c in range(19,n):\n"
         "  if struct.unpack_from(\"<I\",t,4*c)[0]&0x0fffffff==0: struct.pack_into(\"<I\",t,4*c,0x0ffffff7)\n"
         " f.seek((res+k*fsz)*bps); f.write(t)\n"
         "f.seek(bps+488); f.write(struct.pack(\"<II\",0xffffffff,3))\n"
         "' '" + img + "'");
    constexpr UW PITCH = 2048, ROWS = 512;   // 1 MiB: more than the free clusters hold
    static std::vector<UB> raw(PITCH * ROWS, 0x5a), y(32 * 8, 1), uv(32 * 8, 2);
    static int raw_r = 9, yuv_r = 9;
    static bool said;
    with_big_card([this] {
        start_dcf();
        app_still_buf_info info{};
        info.raw_count = 1;
        info.raw_addr[0] = u(raw.data());
        info.raw_pitch = PITCH, info.raw_w = PITCH / 2, info.raw_h = ROWS;
        info.y_addr = u(y.data()), info.uv_addr = u(uv.data());
        info.yuv_pitch = 32, info.yuv_w = 32, info.yuv_h = 8;
        raw_r = photo_dump_still_raw(&info);
        said = logged_has(" of 1048576 bytes written, file removed");
        yuv_r = photo_dump_still_yuv(&info);
    });
    EXPECT_EQ(raw_r, -1);
    EXPECT_TRUE(said) << logged;
    EXPECT_EQ(yuv_r, 0);
    const std::string listing = sh("mdir -b -/ -i '" + img + "' ::/ 2>&1");
    EXPECT_EQ(listing.find(".RAW"), std::string::npos) << listing;
    for (const char *ext : {".Y\n", ".UV\n", ".YUV\n"}) EXPECT_NE(listing.find(ext), std::string::npos) << ext << listing;
    int st = 0;
    const std::string fsck = sh("fsck.fat -n '" + img + "' 2>&1", &st);
    EXPECT_EQ(st, 0) << fsck;
}
