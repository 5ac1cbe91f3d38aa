// The muxer file callback on a card image with the real DCF engine: normal clips take their DCF
// names, event and emergency clips their composed names, a marked clip moves into the event
// folder at its close (and stays whole where the move cannot be made), unused clips are deleted;
// the card is judged by mtools and fsck.fat afterwards.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "dcf_engine_fixture.h"
#include "rec_fixture.h"

using namespace rectest;
using cardtest::run;

extern "C" int __wrap_app_sys_get_storage(void) { return 3; }   // D:

namespace {

// The camera's card: directories DCIM\nnnMEDIA, files "ABCDnnnn" (DCF names).
const dcf_mode_strings media_names = {nullptr, nullptr, "MEDIA", "ABCD", nullptr};

class RecDcf : public dcfeng::Engine {
protected:
    std::string log;
    bool logged_has(const std::string &s)
    {
        log_flush();
        log += console->take_output();
        return log.find(s) != std::string::npos;
    }

    // A card with DCIM\100MEDIA\ABCD0041.MP4 (so the next clip is ABCD0042) and the given folders.
    std::string camera_card(std::initializer_list<const char *> dirs)
    {
        std::string img = card({});
        run("mmd " + m(img) + " ::/DCIM/100MEDIA");
        put(img, "100MEDIA/ABCD0041.MP4", 4096);
        for (const char *d : dirs) {
            auto r = run("mmd " + m(img) + " ::/" + d);
            EXPECT_EQ(r.status, 0) << r.text;
        }
        return img;
    }

    // The scenario with the engine on D: and the library's fakes.
    void scenario(const std::string &img, std::function<void()> body)
    {
        run_card(img, [body] {
            G_dcf = nullptr;
            mw_dmf_reset();
            mw_set_active_slot(3);
            uint32_t reg[2] = {dcfeng::w(&dmf_dcf_ops[0]), dcfeng::w(&dmf_dcf_id[0])};
            ASSERT_EQ(mw_dmf_cmd(MW_DMF_REGISTER, nullptr, reg), 0);
            dcfeng::add_root(3, &media_names);
            ASSERT_EQ(dcfeng::set_config(dcfeng::defaults()), 0);
            mw_registry_reset();
            recorder_fake::get().install();
            ext_fake::get().reset();
            app_rec_lib_defaults();
            body();
            app_lib_ext_register(nullptr);
        });
    }

    // A file of the card as mcopy reads it ("<missing>" when it is not there).
    std::string card_file(const std::string &img, const std::string &file)
    {
        const std::string local = path("out.bin");
        unlink(local.c_str());
        auto r = run("mcopy -n " + m(img) + " '::" + file + "' '" + local + "'");
        return r.status == 0 ? cardtest::read_file(local) : std::string("<missing>");
    }
    static std::string listing(const std::string &img, const std::string &dir)
    {
        return run("mdir -b " + m(img) + " '::" + dir + "' 2>&1").text;
    }
};

// The muxer's side: a naming record and its name buffer.
struct naming {
    char name[APP_REC_NAME_LEN] = {};
    UW rec[4] = {};
    naming(UW code, UW fourth = 0) { rec[0] = code, rec[1] = static_cast<UW>(reinterpret_cast<uintptr_t>(name)), rec[3] = fourth; }
};

constexpr UW CLIP = 0x8801;   // a clip code with the DCF-drive bit

int create(naming &n, UW muxer = 1)
{
    app_rec_media media{};
    strcpy(media.name, "MP4");
    return app_rec_muxer_dcf_callback(APP_MUX_EV_CREATE, 1, muxer, &media, n.rec);
}
int closed(naming &n, UW muxer = 1) { return app_rec_muxer_dcf_callback(APP_MUX_EV_CLOSED, 1, muxer, nullptr, n.rec); }

// The muxer writing a clip.
void write_clip(const char *path, const std::string &data)
{
    ff_file *f = ff_fopen(path, "w");
    ASSERT_NE(f, nullptr) << path;
    ff_fwrite(data.data(), 1, static_cast<UW>(data.size()), f);
    ff_fclose(f);
}

std::string clip_bytes(size_t n, unsigned seed)
{
    std::string s(n, 0);
    for (size_t i = 0; i < n; i++)
        s[i] = static_cast<char>((i * 131 + seed * 7 + (i >> 9)) & 0xff);
    return s;
}

TEST_F(RecDcf, NormalClipTakesItsDcfName)
{
    const std::string img = camera_card({});
    const std::string data = clip_bytes(70000, 1);
    scenario(img, [&] {
        naming n(CLIP);
        ASSERT_EQ(create(n), 0);
        EXPECT_STREQ(n.name, "D:\\DCIM\\100MEDIA\\ABCD0042.MP4");
        EXPECT_STREQ(app_rec_state.last_clip_name[0], n.name);
        EXPECT_STREQ(app_rec_state.last_name[0], n.name);
        EXPECT_EQ(app_rec_state.clip_count, 1u);
        EXPECT_EQ(app_rec_is_normal_file_open(), 1);
        write_clip(n.name, data);
        EXPECT_EQ(closed(n), 0);
        EXPECT_TRUE(logged_has("The clip filename is D:\\DCIM\\100MEDIA\\ABCD0042.MP4"));
        EXPECT_TRUE(logged_has("[RiviZoz - record] DMF close object passed."));
        // A secondary-stream clip and a code without the DCF-drive bit.
        naming s(CLIP);
        ASSERT_EQ(create(s, 2), 0);
        EXPECT_STREQ(app_rec_state.last_clip_name[1], "D:\\DCIM\\100MEDIA\\ABCD0043.MP4");
        write_clip(s.name, "x");
        closed(s, 2);
        naming other(0x8402);
        EXPECT_EQ(closed(other), 0);   // no DCF-drive bit, fourth word 0: nothing done
        naming unknown(0x0402);
        EXPECT_EQ(create(unknown), -1);
        EXPECT_TRUE(logged_has("Got error at app_stream_mtype_to_rtype"));
    });
    EXPECT_TRUE(card_file(img, "/DCIM/100MEDIA/ABCD0042.MP4") == data) << "the card\'s " << "/DCIM/100MEDIA/ABCD0042.MP4" << " differs";
    expect_clean(img);
}

// The car recorder's current-file-closed flag: clear while the primary stream's clip is open,
// set when the muxer closes it; the secondary stream's clips and other files leave it alone.
TEST_F(RecDcf, ThePrimaryStreamsClipCloseSetsTheCurrentFileClosedFlag)
{
    const std::string img = camera_card({});
    scenario(img, [&] {
        app_status.cur_file_closed = 1;
        naming n(CLIP);
        ASSERT_EQ(create(n), 0);
        EXPECT_EQ(app_status.cur_file_closed, 0u);
        write_clip(n.name, "clip");
        naming s(CLIP);
        ASSERT_EQ(create(s, 2), 0);
        write_clip(s.name, "second");
        closed(s, 2);
        EXPECT_EQ(app_status.cur_file_closed, 0u) << "the secondary stream's close";
        naming other(0x0402);
        closed(other);
        EXPECT_EQ(app_status.cur_file_closed, 0u) << "a file that is no clip";
        EXPECT_EQ(closed(n), 0);
        EXPECT_EQ(app_status.cur_file_closed, 1u);
        naming next(CLIP);
        ASSERT_EQ(create(next), 0);
        EXPECT_EQ(app_status.cur_file_closed, 0u) << "the next clip is open";
        write_clip(next.name, "next");
        EXPECT_EQ(closed(next), 0);
    });
    expect_clean(img);
}

TEST_F(RecDcf, MarkedClipMovesIntoTheEventFolderWhole)
{
    const std::string img = camera_card({"EVENT"});
    const std::string data = clip_bytes(200000, 2);
    scenario(img, [&] {
        naming n(CLIP);
        ASSERT_EQ(create(n), 0);
        write_clip(n.name, data);
        app_rec_state.event_count = 6;
        app_rec_set_event_state(APP_REC_EVENT_MOVE, 0);
        EXPECT_EQ(closed(n), 0);
        EXPECT_TRUE(logged_has("The event clip filename is D:\\EVENT\\ABCD0042_E0007.MP4"));
        EXPECT_EQ(app_rec_event_state.pri_event, APP_REC_EVENT_NONE);
        EXPECT_EQ(app_rec_state.event_count, 7u);
        ff_stat st;
        EXPECT_NE(ff_fstat("D:\\DCIM\\100MEDIA\\ABCD0042.MP4", &st), 0);   // the DCF object went with its stand-in
        // Recording goes on with the next DCF name.
        naming next(CLIP);
        ASSERT_EQ(create(next), 0);
        EXPECT_EQ(std::string(next.name).rfind("D:\\DCIM\\100MEDIA\\ABCD", 0), 0u) << next.name;
        write_clip(next.name, "next");
        closed(next);
    });
    EXPECT_TRUE(card_file(img, "/EVENT/ABCD0042_E0007.MP4") == data) << "the moved clip differs";
    expect_clean(img);
}

TEST_F(RecDcf, FailedMoveKeepsTheClipAtItsDcfName)
{
    // No EVENT folder on the card: the move cannot be made.
    const std::string img = camera_card({});
    const std::string data = clip_bytes(150000, 3);
    scenario(img, [&] {
        naming n(CLIP);
        ASSERT_EQ(create(n), 0);
        write_clip(n.name, data);
        app_rec_set_event_state(APP_REC_EVENT_MOVE, 0);
        EXPECT_EQ(closed(n), 0);
        EXPECT_TRUE(logged_has("failed: the clip stays"));
        EXPECT_EQ(app_rec_event_state.pri_event, APP_REC_EVENT_NONE);
        // The clip keeps its DCF object: the next clip takes the next number.
        naming next(CLIP);
        ASSERT_EQ(create(next), 0);
        EXPECT_STREQ(next.name, "D:\\DCIM\\100MEDIA\\ABCD0043.MP4");
        write_clip(next.name, "z");
        closed(next);
    });
    EXPECT_TRUE(card_file(img, "/DCIM/100MEDIA/ABCD0042.MP4") == data) << "the card\'s " << "/DCIM/100MEDIA/ABCD0042.MP4" << " differs";
    expect_clean(img);
}

TEST_F(RecDcf, MoveNeverOverwritesAnEventClip)
{
    const std::string img = camera_card({"EVENT"});
    run("echo old > '" + path("old.bin") + "' && mcopy " + m(img) + " '" + path("old.bin") + "' ::/EVENT/ABCD0042_E0007.MP4");
    const std::string data = clip_bytes(50000, 4);
    scenario(img, [&] {
        naming n(CLIP);
        ASSERT_EQ(create(n), 0);
        write_clip(n.name, data);
        app_rec_state.event_count = 6;
        app_rec_set_event_state(APP_REC_EVENT_MOVE, 0);
        closed(n);
        EXPECT_TRUE(logged_has("The event clip filename is D:\\EVENT\\ABCD0042_E0008.MP4"));
    });
    EXPECT_EQ(card_file(img, "/EVENT/ABCD0042_E0007.MP4"), "old\n");
    EXPECT_TRUE(card_file(img, "/EVENT/ABCD0042_E0008.MP4") == data) << "the card\'s " << "/EVENT/ABCD0042_E0008.MP4" << " differs";
    expect_clean(img);
}

TEST_F(RecDcf, EventAndEmergencyClipNames)
{
    const std::string img = camera_card({"EVENT", "EMERGENCY_EVENT"});
    scenario(img, [&] {
        // Before the stream has a last clip name the composed name is refused: a DCF name instead.
        app_rec_set_event_state(APP_REC_EVENT_CLIP, 0);
        naming first(CLIP);
        ASSERT_EQ(create(first), 0);
        EXPECT_STREQ(first.name, "D:\\DCIM\\100MEDIA\\ABCD0042.MP4");
        EXPECT_EQ(app_rec_state.event_count, 0u);
        write_clip(first.name, "a");
        app_rec_set_event_state(0, 0);
        closed(first);
        // An event clip: no DCF object; its close clears the state and lowers the clip count.
        app_rec_set_event_state(APP_REC_EVENT_CLIP, 0);
        naming e(CLIP);
        ASSERT_EQ(create(e), 0);
        EXPECT_STREQ(e.name, "D:\\EVENT\\ABCD0042_E0001.MP4");
        EXPECT_EQ(app_rec_state.clip_count, 1u);
        write_clip(e.name, "event");
        EXPECT_EQ(closed(e), 0);
        EXPECT_EQ(app_rec_event_state.pri_event, APP_REC_EVENT_NONE);
        EXPECT_EQ(app_rec_state.clip_count, 0u);
        // With keep_event_state 1 the state survives the close.
        app_rec_set_keep_event_state(1);
        app_rec_set_event_state(APP_REC_EVENT_CLIP, 0);
        naming e2(CLIP);
        create(e2);
        EXPECT_STREQ(e2.name, "D:\\EVENT\\ABCD0042_E0002.MP4");
        write_clip(e2.name, "event2");
        closed(e2);
        EXPECT_EQ(app_rec_event_state.pri_event, APP_REC_EVENT_CLIP);
        // An emergency clip.
        app_rec_set_keep_event_state(0);
        app_rec_set_event_state(APP_REC_EVENT_EMERGENCY, 0);
        naming em(CLIP);
        create(em);
        EXPECT_STREQ(em.name, "D:\\EMERGENCY_EVENT\\ABCD0042_E0001.MP4");
        EXPECT_TRUE(logged_has("The emergency event clip filename is D:\\EMERGENCY_EVENT\\ABCD0042_E0001.MP4"));
        write_clip(em.name, "emergency");
        closed(em);
    });
    EXPECT_EQ(card_file(img, "/EVENT/ABCD0042_E0001.MP4"), "event");
    EXPECT_EQ(card_file(img, "/EMERGENCY_EVENT/ABCD0042_E0001.MP4"), "emergency");
    expect_clean(img);
}

TEST_F(RecDcf, ComposedNamesAreBounded)
{
    const std::string img = camera_card({});
    scenario(img, [&] {
        char out[APP_REC_NAME_LEN];
        EXPECT_EQ(app_rec_compose_event_name("D:\\DCIM\\100MEDIA\\ABC0042.MP4", 0, 7, out, sizeof out), 0);
        EXPECT_STREQ(out, "D:\\EVENT\\ABC0042_E0007.MP4");
        EXPECT_EQ(app_rec_compose_event_name("D:\\DCIM\\100MEDIA\\ABC0042.MP4", 1, 10007, out, sizeof out), 0);
        EXPECT_STREQ(out, "D:\\EMERGENCY_EVENT\\ABC0042_E0007.MP4");
        const std::string long_base = "D:\\DCIM\\" + std::string(50, 'L') + ".MP4";
        EXPECT_EQ(app_rec_compose_event_name(long_base.c_str(), 1, 1, out, sizeof out), -1);
        EXPECT_STREQ(out, "");
        EXPECT_EQ(app_rec_compose_event_name("", 0, 1, out, sizeof out), -1);
        EXPECT_EQ(app_rec_compose_event_name("ABC0042", 0, 1, out, sizeof out), -1);
        // An over-long last clip name: the emergency clip keeps its plain DCF name.
        strcpy(app_rec_state.last_clip_name[0], long_base.c_str());
        app_rec_set_event_state(APP_REC_EVENT_EMERGENCY, 0);
        naming n(CLIP);
        ASSERT_EQ(create(n), 0);
        EXPECT_STREQ(n.name, "D:\\DCIM\\100MEDIA\\ABCD0042.MP4");
        EXPECT_EQ(app_rec_state.emergency_count, 0u);
        EXPECT_TRUE(logged_has("Cannot compose the emergency clip name"));
        write_clip(n.name, "n");
        app_rec_set_event_state(0, 0);
        closed(n);
    });
    expect_clean(img);
}

TEST_F(RecDcf, UnusedClipIsDeleted)
{
    const std::string img = camera_card({});
    scenario(img, [&] {
        naming n(CLIP);
        ASSERT_EQ(create(n), 0);
        write_clip(n.name, clip_bytes(30000, 5));
        closed(n);
        EXPECT_EQ(app_rec_muxer_dcf_callback(APP_MUX_EV_DELETE, 1, 1, nullptr, n.rec), 0);
        ff_stat st;
        EXPECT_NE(ff_fstat(n.name, &st), 0);
        EXPECT_EQ(app_rec_muxer_dcf_callback(APP_MUX_EV_DELETE, 1, 1, nullptr, n.rec), -1);
        EXPECT_TRUE(logged_has("[RiviZoz - record] DMF del file failed."));
        // Forgetting the type and syncing.
        naming f(CLIP);
        EXPECT_EQ(app_rec_muxer_dcf_callback(APP_MUX_EV_FORGET, 1, 1, nullptr, f.rec), 0);
        EXPECT_EQ(f.rec[0], 0u);
        naming s(CLIP);
        strcpy(s.name, "D:\\DCIM\\100MEDIA\\ABCD0041.MP4");
        EXPECT_EQ(app_rec_muxer_dcf_callback(APP_MUX_EV_SYNC, 1, 1, nullptr, s.rec), 0);
        EXPECT_EQ(app_rec_muxer_dcf_callback(99, 1, 1, nullptr, s.rec), 0);
    });
    EXPECT_EQ(listing(img, "/DCIM/100MEDIA").find("ABCD0042"), std::string::npos);
    expect_clean(img);
}

}  // namespace

namespace {

TEST_F(RecDcf, MovieContextAsksTheRecorderForItsCount)
{
    const std::string img = camera_card({});
    scenario(img, [&] {
        recorder_fake::get().answer(APP_RCMD_CLIP_COUNT, 3);
        app_rec_media movie{};
        movie.type = APP_MEDIA_MOVIE;
        strcpy(movie.name, "MP4");
        naming n(CLIP);
        ASSERT_EQ(app_rec_muxer_dcf_callback(APP_MUX_EV_CREATE, 5, 1, &movie, n.rec), 0);
        const auto c = recorder_fake::get().of(APP_RCMD_CLIP_COUNT);
        ASSERT_EQ(c.size(), 1u);
        EXPECT_EQ(c[0].pipe, 5u);   // the recorder handle
        EXPECT_STREQ(n.name, "D:\\DCIM\\100MEDIA\\ABCD0042.MP4");
        write_clip(n.name, "m");
        closed(n);
        // A movie description with its first field set makes the clip code 0x8404 (no DCF-drive
        // bit): still a clip, named on the drive of the last movie.
        movie.desc_first = 1;
        naming m(0x4806);
        ASSERT_EQ(app_rec_muxer_dcf_callback(APP_MUX_EV_CREATE, 5, 1, &movie, m.rec), 0);
        EXPECT_STREQ(m.name, "D:\\DCIM\\100MEDIA\\ABCD0043.MP4");
        EXPECT_EQ(app_rec_state.clip_count, 2u);
        write_clip(m.name, "m2");
        naming mc(0x8404);
        strcpy(mc.name, m.name);
        app_rec_muxer_dcf_callback(APP_MUX_EV_SYNC, 5, 1, nullptr, mc.rec);
        EXPECT_EQ(app_rec_muxer_dcf_callback(APP_MUX_EV_CLOSED, 5, 1, nullptr, mc.rec), 0);
    });
    expect_clean(img);
}

}  // namespace
