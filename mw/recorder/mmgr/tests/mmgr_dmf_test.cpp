// The file-manager requests of a mux stream with the real DCF engine on a FAT32 card image:
// names created in their classes, companion files, close and synchronise, and deletes that never
// empty a file they then fail to remove. The card is judged by fsck.fat and mtools afterwards.
#include <gtest/gtest.h>

#include "dcf_engine_fixture.h"
#include "recorder/mmgr.h"

using namespace dcfeng;

namespace {

class MmgrDmf : public Engine {};

std::string &small_name()
{
    static std::string s;
    return s;
}

size_t file_size(const char *name)
{
    ff_file *f = ff_fopen(name, "r");
    if (!f) return size_t(-1);
    char buf[512];
    size_t n = 0, k;
    while ((k = ff_fread(buf, 1, sizeof buf, f)) > 0) n += k;
    ff_fclose(f);
    return n;
}

void write_frames(const char *name, size_t bytes)
{
    ff_file *f = ff_fopen(name, "w");
    ASSERT_NE(f, nullptr) << name;
    std::string data(bytes, 'v');
    EXPECT_EQ(ff_fwrite(data.data(), 1, UW(bytes), f), bytes);
    ff_fclose(f);
}

TEST_F(MmgrDmf, NamesAreCreatedClosedSyncedAndDeletedWithoutLosingData)
{
    std::string img = card({});
    run_card(img, [] {
        start_engine();
        ASSERT_EQ(set_config(defaults()), 0);
        mmgr_names_clear();
        mmgr_stream s{};
        fmt_media_ctx ctx{};
        s.media_type = FMT_MEDIA_MOVIE;
        s.ctx = &ctx;
        s.src.stream_kind = 1;
        s.split_marker = 1;
        strcpy(s.ext, "MP4");
        strcpy(ctx.name, "MP4");
        char first[MMGR_NAME_LEN] = {}, second[MMGR_NAME_LEN] = {}, thumb[MMGR_NAME_LEN] = {}, fresh[MMGR_NAME_LEN] = {};

        // A DCF-class main file; its name becomes the class's last main file.
        mmgr_dmf_req r1{0x8801, first, 0, 0, 0};
        ASSERT_EQ(mmgr_dmf_request(MMGR_DMF_CREATE_OTHER, 1, 1, &s, &r1), 0);
        EXPECT_STREQ(first, "D:\\DCIM\\100ZELIV\\ZELI0001.MP4");
        EXPECT_STREQ(mmgr_last_name(0x8801), first);
        write_frames(first, 4000);
        s.created_written = 1;
        // The movie's small file beside it (class 0x8003, the marker byte 1).
        mmgr_dmf_req r2{0, second, 0, 0, 0};
        ASSERT_EQ(mmgr_dmf_request(MMGR_DMF_CREATE_MOVIE, 1, 1, &s, &r2), 0);
        EXPECT_NE(std::string(second), std::string(first));
        EXPECT_EQ(std::string(second).rfind("D:\\DCIM\\100ZELIV\\", 0), 0u) << second;
        EXPECT_STREQ(mmgr_last_name(0x8801), first);   // not a DCF class: the last main file stays
        write_frames(second, 3000);
        s.created_written = 1;
        // The companion thumbnail of the last main file.
        ASSERT_EQ(mmgr_dmf_create(0x8005, "", 0, thumb, 0), 0);
        EXPECT_STREQ(thumb, "D:\\DCIM\\100ZELIV\\ZELI0001.THM");
        write_frames(thumb, 500);
        // File complete and synchronise for the DCF class; other classes are not the engine's.
        mmgr_dmf_req done{0x8801, first, 0, 0, 0};
        EXPECT_EQ(mmgr_dmf_request(MMGR_DMF_COMPLETE, 1, 1, &s, &done), 0);
        EXPECT_EQ(mmgr_dmf_request(MMGR_DMF_SYNC, 1, 1, &s, &done), 0);
        mmgr_dmf_req other{0x4000, second, 0, 0, 0};
        EXPECT_EQ(mmgr_dmf_request(MMGR_DMF_COMPLETE, 1, 1, &s, &other), 0);
        // Unknown classes and request types.
        char junk[MMGR_NAME_LEN];
        EXPECT_EQ(mmgr_dmf_create(0x8123, "MP4", 0, junk, 0), -1);
        EXPECT_EQ(mmgr_dmf_create(0x0001, "MP4", 0, junk, 0), -1);
        EXPECT_EQ(mmgr_dmf_request(5, 1, 1, &s, &r1), 0);
        mmgr_dmf_req four{7, nullptr, 0, 0, 0};
        EXPECT_EQ(mmgr_dmf_request(MMGR_DMF_CLEAR, 1, 1, &s, &four), 0);
        EXPECT_EQ(four.flags, 0u);

        // A written, closed DCF file is deleted as it is.
        char third[MMGR_NAME_LEN] = {};
        mmgr_dmf_req r3{0x8801, third, 0, 0, 0};
        ASSERT_EQ(mmgr_dmf_request(MMGR_DMF_CREATE_OTHER, 1, 1, &s, &r3), 0);
        EXPECT_STREQ(third, "D:\\DCIM\\100ZELIV\\ZELI0002.MP4");
        write_frames(third, 3000);
        s.created_written = 1;
        mmgr_dmf_req del1{0x8801, third, 0, 0, 0};
        EXPECT_EQ(mmgr_dmf_request(MMGR_DMF_COMPLETE, 1, 1, &s, &del1), 0);
        EXPECT_EQ(mmgr_dmf_request(MMGR_DMF_DELETE, 1, 1, &s, &del1), 0);
        EXPECT_EQ(file_size(third), size_t(-1));
        // Deletes the file manager refuses leave the files whole: one outside the DCF tables, and
        // the stream's small file that it wrote frames into.
        static char outside[] = "D:\\KEEP.MP4";
        write_frames(outside, 2500);
        mmgr_dmf_req del2{0x8801, outside, 0, 0, 0};
        EXPECT_EQ(mmgr_dmf_request(MMGR_DMF_DELETE, 1, 1, &s, &del2), -1);
        EXPECT_EQ(file_size(outside), 2500u);
        mmgr_dmf_req del4{0x8801, second, 0, 0, 0};
        EXPECT_EQ(mmgr_dmf_request(MMGR_DMF_DELETE, 1, 1, &s, &del4), -1);
        EXPECT_EQ(file_size(second), 3000u);
        // The stream's fresh, never written file is emptied and deleted.
        mmgr_dmf_req r4{0x8801, fresh, 0, 0, 0};
        ASSERT_EQ(mmgr_dmf_request(MMGR_DMF_CREATE_OTHER, 1, 1, &s, &r4), 0);
        EXPECT_STREQ(fresh, "D:\\DCIM\\100ZELIV\\ZELI0002.MP4");   // the deleted number again
        mmgr_dmf_req del3{0x8801, fresh, 0, 0, 0};
        EXPECT_EQ(mmgr_dmf_request(MMGR_DMF_COMPLETE, 1, 1, &s, &del3), 0);
        EXPECT_EQ(mmgr_dmf_request(MMGR_DMF_DELETE, 1, 1, &s, &del3), 0);
        EXPECT_EQ(file_size(fresh), size_t(-1));
        EXPECT_EQ(file_size(first), 4000u);
        small_name() = second;
    });
    expect_clean(img);
    auto d = run("mdir -b " + m(img) + " ::/DCIM/100ZELIV");
    const std::string small = small_name().substr(small_name().rfind('\\') + 1);
    EXPECT_NE(d.text.find(small), std::string::npos) << d.text << small;
    EXPECT_EQ(d.text.find("ZELI0002"), std::string::npos) << d.text;
    EXPECT_EQ(d.text.find("ZELI0003"), std::string::npos) << d.text;
    EXPECT_NE(d.text.find("ZELI0001.MP4"), std::string::npos) << d.text;
    EXPECT_NE(d.text.find("ZELI0001.THM"), std::string::npos) << d.text;
    auto k = run("mdir " + m(img) + " ::/KEEP.MP4");
    EXPECT_NE(k.text.find("2500"), std::string::npos) << k.text;
}

// A still's name request (the image stream's, class 0x4806) made through the mux manager's own
// naming keeps its class: a DCF image on the active card, not a movie split file.
TEST_F(MmgrDmf, AStillIsNamedInTheImageClass)
{
    std::string img = card({});
    static std::string got;
    run_card(img, [] {
        start_engine();
        ASSERT_EQ(set_config(defaults()), 0);
        mmgr_names_clear();
        mmgr_stream s{};
        fmt_media_ctx ctx{};
        s.media_type = FMT_MEDIA_IMAGE;
        s.ctx = &ctx;
        s.src.stream_kind = 3;
        strcpy(s.ext, "JPG");
        char name[MMGR_NAME_LEN] = {};
        mmgr_dmf_req r{0x4806, name, MMGR_NAME_LEN, 0, 0};
        ASSERT_EQ(mmgr_dmf_request(MMGR_DMF_CREATE_MOVIE, 1, 3, &s, &r), 0);   // the name request (command 1)
        got = name;
        write_frames(name, 1000);
        mmgr_dmf_req done{0x4806, name, 0, 1, 0};
        EXPECT_EQ(mmgr_dmf_request(MMGR_DMF_COMPLETE, 1, 3, &s, &done), 0);
    });
    EXPECT_EQ(got.rfind("D:\\DCIM\\100ZELIV\\", 0), 0u) << got;
    EXPECT_EQ(got.substr(got.size() - 4), ".JPG") << got;
    expect_clean(img);
}

}  // namespace
