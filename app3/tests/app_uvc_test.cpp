// The stream-out helpers: the status machine and the stream mode, the MJPEG and temporary file
// names, and the record library's file callback as the file manager sees it (the DMF fake).
#include <gtest/gtest.h>

#include "dmf_fake.h"
#include "log_text.h"
#include "rec_fixture.h"

#include "app3/app_uvc.h"

using namespace rectest;

namespace {

// Drives the stream-out helpers inside rec_run() and compares their return values, log lines,
// names and the requests that reach the file manager fake. Both tests run a table of rows from top
// to bottom and then look closely at single results. The helpers keep state between calls, so row
// order is part of the check, and app_uvc_reset() brackets both bodies. said() reads the recent
// log, and w() turns buffer addresses into the words that a request carries.
class Uvc : public Rec {};

// The cast cuts an address down to the width of UW, so a request word can be turned back into a
// pointer only while addresses fit that width.
UW w(const void *p) { return static_cast<UW>(reinterpret_cast<uintptr_t>(p)); }

// One of the last n lines holds the text.
bool said(const std::string &text, int n = 8)
{
    // A substring match, so a row need not spell out what surrounds its text. An equal line still
    // within the last n would match too, hence the small windows.
    for (const std::string &s : logtext::last(n))
        if (s.find(text) != std::string::npos)
            return true;
    return false;
}

TEST_F(Uvc, StatusModeAndNames)
{
    rec_run([] {
        // A failed ASSERT returns from this lambda at once and never reaches the closing reset, so
        // the test starts with its own.
        app_uvc_reset();
        struct row {
            const char *what;
            std::function<int()> call;
            int result;
            const char *line;
        };
        // Static, because the row lambdas below capture nothing and can name only locals of static
        // storage.
        static char name[APP_UVC_NAME_LEN], tmp[APP_UVC_TMP_NAME_LEN];
        // The order carries the meaning: the first three rows need the state straight after the
        // reset, "mode kept" needs the refused -1 right before it, and status 3 is what init,
        // enable and start leave behind.
        const row rows[] = {
            {"enable before init", [] { return app_uvc_enable(1); }, -1, "uvc_api is not inited"},
            {"start before enable", [] { return app_uvc_start(1); }, -1, "uvc_api is not enabled"},
            {"setup before init", [] { return app_uvc_setup_system(1); }, -1, "app_uvc_setup_system: uvc_api is not inited"},
            {"mode 1", [] { return app_uvc_set_stream_mode(1); }, 0, "==========> streaming_mode is set to 1 !!"},
            {"mode -1 refused", [] { return app_uvc_set_stream_mode(-1); }, -1, "app_uvc_set_stream_mode: invalid mode value (-1)"},
            {"mode kept", [] { return int(app_uvc_get_stream_mode()); }, 1, nullptr},
            {"init", [] { return app_uvc_init(); }, 0, nullptr},
            {"init again", [] { return app_uvc_init(); }, 0, "UVC Already inited!"},
            {"enable", [] { return app_uvc_enable(1); }, 0, nullptr},
            {"start", [] { return app_uvc_start(1); }, 0, nullptr},
            {"status", [] { return int(app_uvc_get_status()); }, 3, "app_uvc_get_status: 3"},
            {"stop", [] { return app_uvc_start(0); }, 0, nullptr},
            {"setup 2", [] { return app_uvc_setup_system(2); }, 0, nullptr},
            {"setup 3", [] { return app_uvc_setup_system(3); }, -1, "app_uvc_setup_system: Invalid SetUP mode 3!!"},
            {"ext of 6", [] { return app_uvc_get_tmp_file(tmp, "abcdef"); }, 0, nullptr},
            {"ext of 7", [] { return app_uvc_get_tmp_file(tmp, "abcdefg"); }, -1, "Extension too long. Maximal length is 6 chars"},
            {"no out name", [] { return app_uvc_get_tmp_file(nullptr, "m"); }, -1, "app_uvc_get_tmp_file: invalid filename (1)"},
            {"check without name", [] { return app_uvc_check_tmp_file(nullptr); }, -1, "app_uvc_check_tmp_file: invalid filename (1)"},
            {"name too long for buffer", [] { return app_uvc_create_mjpeg_file("x.jpg", name, 20); }, -1,
             "app_uvc_create_mjpeg_file: filename buffer is not long enough!"},
        };
        for (const row &r : rows) {
            EXPECT_EQ(r.call(), r.result) << r.what;
            // A row with a null line makes no claim about the log.
            if (r.line) {
                EXPECT_TRUE(said(r.line, 8)) << r.what;
            }
        }
        // Compared for equality, so the refused setup 3 must not have left a further bit behind.
        EXPECT_EQ(app_uvc_get_system_flags(), APP_UVC_FLAG_BIT0 | APP_UVC_FLAG_BIT17);
        EXPECT_STREQ(app_uvc_context()->container, "mp4");
        EXPECT_STREQ(app_uvc_context()->base_name, "zelv_uvc");
        EXPECT_STREQ(app_uvc_context()->playlist, "zelv.m3u8");
        // The temporary names, with and without an extension.
        ASSERT_EQ(app_uvc_get_tmp_file(tmp, "abcdef"), 0);
        // Six characters is the longest extension: the name is then 15 characters plus the
        // terminator.
        EXPECT_STREQ(tmp, "f:\\INDEX.abcdef");
        ASSERT_EQ(app_uvc_get_tmp_file(tmp, nullptr), 0);
        EXPECT_STREQ(tmp, "f:\\INDEX.IDX");
        // The check writes to its argument: on -1 the caller's name is emptied and must be built
        // again before further use.
        EXPECT_EQ(app_uvc_check_tmp_file(tmp), -1);
        EXPECT_STREQ(tmp, "");
        // After 30 pictures the numbering starts at 1 again; the newest one names the JPEG.
        for (int i = 1; i <= 31; i++) {
            // The refused call with a 20 byte buffer used up no number, since the first picture
            // here still gets 1. The extension comes from the source name, .thm in this case.
            ASSERT_EQ(app_uvc_create_mjpeg_file("d:\\x\\pic.thm", name, sizeof name), 0);
            // For example i = 30 expects zelv_uvc-30.thm, and i = 31 expects 31 - 30 = 1, so
            // zelv_uvc-1.thm again.
            const std::string want = "/tmp/mjpeg/zelv_uvc-" + std::to_string(i > 30 ? i - 30 : i) + ".thm";
            EXPECT_EQ(std::string(name), want);
        }
        char newest[APP_UVC_NAME_LEN];
        // The result is the length without the terminator, 14 here. The name has no directory and
        // ends in .jpg although the picture was created as .thm.
        EXPECT_EQ(app_uvc_get_mjpeg_filename(newest), int(strlen("zelv_uvc-1.jpg")));
        EXPECT_STREQ(newest, "zelv_uvc-1.jpg");
        app_uvc_set_stream_mode(0);
        EXPECT_EQ(app_uvc_get_mjpeg_filename(newest), -1);
        EXPECT_TRUE(said("FATAL ERROR: Not in MP4 stream out flow!!", 4));
        app_uvc_reset();
    });
}

TEST_F(Uvc, RecordLibraryCallbackAsksTheFileManager)
{
    rec_run([] {
        app_uvc_reset();
        apptest::dmf_fake &f = apptest::dmf_fake::get();
        f.install();
        // Six words for the create, because word[0] to word[5] of its record are compared further
        // down.
        f.record_words[MW_DMF_CREATE_FILE] = 6;
        f.record_words[MW_DMF_CLOSE_OBJECT] = 2;
        f.record_words[MW_DMF_SYNC_INFO] = 1;
        // The table needs this mode: in the MP4 flow a picture gets its name without the file
        // manager, as the end of this test shows, and the picture row would find no create.
        ASSERT_EQ(app_uvc_set_stream_mode(APP_UVC_MODE_TS), 0);
        ASSERT_EQ(app_uvc_init(), 0);
        static char name1[APP_UVC_NAME_LEN], name2[APP_UVC_NAME_LEN];
        app_rec_media media{};
        strcpy(media.name, "d:\\clip.MP4");
        struct row {
            const char *what;
            UW cmd, flags, count;
            int result;
            UW dmf_cmd;          // 0: the file manager is not asked
            const char *line;
        };
        // The close rows differ in the count alone: with 1 the object is closed, with 2 the
        // callback still returns 0 but sends nothing. Refused types must fail before a request
        // goes out, so their dmf_cmd is 0.
        const row rows[] = {
            {"a clip created on the name's drive", 1, 0x8402, 7, 0, MW_DMF_CREATE_FILE, nullptr},
            {"a picture on the current drive", 1, 0x4806 | 0x0800, 5, 0, MW_DMF_CREATE_FILE, nullptr},
            {"0x2809 refused", 1, 0x2809, 0, -1, 0, "Got error at app_uvc_create_file_new"},
            {"0x4007 refused", 1, 0x4007, 0, -1, 0, "mtype=4007"},
            {"0x8005 refused", 1, 0x8005, 0, -1, 0, "mtype=8005"},
            {"0x800b refused", 1, 0x800b, 0, -1, 0, "mtype=800b"},
            {"an unknown type", 1, 0x8777, 0, -1, 0, "unsupport mtype 00008777 at app_uvc_create_file_new"},
            {"no record type", 1, 0x0111, 0, -1, 0, "Got error at app_stream_mtype_to_rtype"},
            {"command 3", 3, 0x8402, 0, -1, 0, "unsupport command 3"},
            {"close a clip of count 1", 16, 0x8402, 1, 0, MW_DMF_CLOSE_OBJECT, nullptr},
            {"close a clip of count 2: kept open", 16, 0x8402, 2, 0, 0, nullptr},
            {"sync a DCF-drive file", 17, 0x4806 | 0x0800, 0, 0, MW_DMF_SYNC_INFO, nullptr},
            {"sync something else", 17, 0x8003, 0, 0, 0, nullptr},
            {"command 9", 9, 0x8402, 0, 0, 0, nullptr},
        };
        for (const row &r : rows) {
            // Cleared per row, so that "exactly one" and "empty" below speak of this row's call
            // and not of earlier ones.
            f.calls.clear();
            // Word 0 holds the flags, 1 and 2 the two name buffers, 3 the count. It is built anew
            // for each row because the callback may write into it, as command 4 does.
            UW req[5] = {r.flags, w(name1), w(name2), r.count, 0};
            EXPECT_EQ(app_uvc_rec_callback(r.cmd, 1, 0, &media, req), r.result) << r.what;
            if (r.dmf_cmd) {
                ASSERT_EQ(f.of(r.dmf_cmd).size(), 1u) << r.what;
            } else {
                EXPECT_TRUE(f.calls.empty()) << r.what;
            }
            if (r.line) {
                EXPECT_TRUE(said(r.line, 4)) << r.what;
            }
        }
        // The create's record: record type, second name, the record's name, the name buffer,
        // the count and the keep-open marker.
        f.calls.clear();
        UW req[5] = {0x8402, w(name1), w(name2), 7, 0};
        ASSERT_EQ(app_uvc_rec_callback(1, 1, 0, &media, req), 0);
        const apptest::dmf_call c = f.of(MW_DMF_CREATE_FILE).at(0);
        // Flags 0x8402 arrive as record type 2.
        EXPECT_EQ(c.word[0], 2u);
        EXPECT_EQ(c.word[1], w(name2));
        EXPECT_EQ(c.word[2], w(media.name));
        EXPECT_EQ(c.word[3], w(name1));
        EXPECT_EQ(c.word[4], 7u);
        EXPECT_EQ(c.word[5], DCF_KEEP_OPEN);
        // In the MP4 flow a picture takes its MJPEG name and the file manager is not asked.
        app_uvc_set_stream_mode(APP_UVC_MODE_MP4);
        f.calls.clear();
        UW pic[5] = {0x8003, w(name1), w(name2), 2, 0};
        ASSERT_EQ(app_uvc_rec_callback(1, 1, 0, &media, pic), 0);
        EXPECT_TRUE(f.calls.empty());
        // The extension is taken from media.name, d:\clip.MP4, so even a picture ends in .MP4
        // here. It is number 1 because no MJPEG name was made since the reset.
        EXPECT_STREQ(name1, "/tmp/mjpeg/zelv_uvc-1.MP4");
        // Command 2 clears the first name, command 4 sets the flags to 1.
        UW other[5] = {0x8402, w(name1), w(name2), 0, 0};
        // name1 still holds the MJPEG name from the step before, so an empty string proves that
        // the callback cleared it.
        EXPECT_EQ(app_uvc_rec_callback(2, 1, 0, &media, other), 0);
        EXPECT_STREQ(name1, "");
        EXPECT_EQ(app_uvc_rec_callback(4, 1, 0, &media, other), 0);
        // The word was 0x8402 before the call, so the callback answers through the request array
        // itself.
        EXPECT_EQ(other[0], 1u);
        app_uvc_reset();
    });
}

}  // namespace
