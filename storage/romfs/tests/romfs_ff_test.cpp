// Drive Z: through the file API: paths in either case and with ".", reads at the end, the seek
// error, wildcard searches, status, directories, and the writes a read-only drive refuses.
#include <cstring>
#include <string>
#include <vector>

#include "core_fixture.h"
#include "romfs_drive.h"
#include "romfs_image.h"
#include "storage/ff.h"
#include "storage/romfs.h"
#include "storage/scardmgr.h"

namespace {

// Multiplying by 31 alone would repeat every 256 bytes. Adding i >> 8 raises each 256-byte run by
// one, so byte 0 is 0 and byte 256 is 1, and data from the wrong page shows up.
std::vector<uint8_t> pattern(size_t n) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = uint8_t(i * 31 + (i >> 8));
    return v;
}

// Mounts a four-file image as drive Z: and runs a test body in the scenario task. The order of the
// files matters: the wildcard test expects the children of dir in reverse.
class RomfsDrive : public coretest::Core {
protected:
    void run(std::function<void()> body) {
        std::string err;
        std::vector<uint8_t> img;
        ASSERT_TRUE(mkromfs::build_image({{"logo.jpg", pattern(5000)},
                                          {"dir/file.bin", pattern(16384)},
                                          {"dir/notes.txt", {'h', 'i'}},
                                          {"dir/sub/deep.bin", pattern(3)}},
                                         img, err));
        romfstest::set_image(std::move(img));
        // The task lambda captures nothing, so the body reaches it through a static. The
        // assignment is a separate statement because an initialiser would run once and leave later
        // tests with the first body.
        static std::function<void()> b;
        b = std::move(body);
        start([] {
            ASSERT_EQ(romfstest::mount_image(), 0);
            b();
        });
        run_ms(1000);
    }
};

TEST_F(RomfsDrive, FilesReadThroughTheFileApi) {
    run([] {
        scardmgr_status st;
        ASSERT_EQ(scardmgr_get_status(ROMFS_SLOT, &st), 0);
        EXPECT_EQ(st.present, 1);   // the status asks the reader, which loads the image
        EXPECT_EQ(st.fs_type, 0x8C);
        EXPECT_EQ(st.write_protected, 1);
        EXPECT_STREQ(st.product, "ROMFS");
        ASSERT_EQ(ff_get_fs_type(ROMFS_SLOT), FF_FS_ROMFS);

        // The third path normalises to logo.jpg: dir is appended, ".." drops it again and "." is
        // skipped.
        for (const char *p : {"Z:\\logo.jpg", "z:/logo.jpg", "z:\\dir\\..\\.\\logo.jpg"}) {
            ff_file *f = ff_fopen(p, "r");
            ASSERT_NE(f, nullptr) << p;
            std::vector<uint8_t> got(6000);
            // The driver cuts the 6000 bytes asked for to the 5000 left, which also puts the
            // position at the end for the end-of-file check.
            EXPECT_EQ(ff_fread(got.data(), 1, 6000, f), 5000u) << p;
            got.resize(5000);
            EXPECT_EQ(got, pattern(5000)) << p;
            EXPECT_NE(ff_feof(f), 0);
            ff_fclose(f);
        }
        EXPECT_EQ(ff_fopen("z:\\LOGO.JPG", "r"), nullptr);   // names compare exactly
        EXPECT_EQ(ff_fopen("z:\\logo.jpg", "w"), nullptr);   // nothing is created or truncated
        EXPECT_EQ(ff_fopen("z:\\dir", "r"), nullptr);

        ff_file *f = ff_fopen("z:\\dir\\file.bin", "r");
        ASSERT_NE(f, nullptr);
        // Seeks to 16374, ten bytes before the end. The first read stops at the end, and the
        // second returns 0 without moving the position.
        ASSERT_EQ(ff_fseek(f, 16384 - 10, 0), 0);
        uint8_t buf[100];
        EXPECT_EQ(ff_fread(buf, 1, 100, f), 10u);
        EXPECT_EQ(0, std::memcmp(buf, &pattern(16384)[16374], 10));
        EXPECT_EQ(ff_fread(buf, 1, 100, f), 0u);
        EXPECT_EQ(ff_ftell(f), 16384);
        INT kind = 0, code = 0;
        ff_get_last_error(&kind, &code);
        // The target would be -1, so fs_seek records error 3, -6 and keeps the old position.
        EXPECT_EQ(ff_fseek(f, -1, 0), -1);
        ff_get_last_error(&kind, &code);
        EXPECT_EQ(kind, 3);
        EXPECT_EQ(code, -6);
        EXPECT_EQ(ff_fseek(f, -16, 2), 0);
        // 100 bytes are wanted but 16 are left, and 16 / 4 gives 4 items.
        EXPECT_EQ(ff_fread(buf, 4, 25, f), 4u);   // whole items only
        EXPECT_EQ(ff_fwrite(buf, 1, 10, f), 0u);
        ff_fclose(f);

        ff_stat s;
        ASSERT_EQ(ff_fstat("z:\\dir\\file.bin", &s), 0);
        EXPECT_EQ(s.size, 16384u);
        EXPECT_LT(ff_fstat("z:\\dir\\none.bin", &s), 0);
        EXPECT_EQ(ff_remove("z:\\logo.jpg"), -1);
        EXPECT_EQ(ff_mkdir("z:\\new"), -1);
        ff_devinfo dev;
        ASSERT_EQ(ff_getdev('z', &dev), 0);
        EXPECT_EQ(dev.total_clusters, romfstest::image().size() / 8192);
        EXPECT_EQ(dev.free_clusters, 0u);
        EXPECT_EQ(dev.bps, 8192u);
    });
}

TEST_F(RomfsDrive, WildcardSearchesAndDirectories) {
    run([] {
        struct { const char *pattern; std::vector<std::string> names; } cases[] = {
            {"z:\\dir\\*.bin", {"file.bin"}},
            {"z:\\dir\\*", {"sub", "notes.txt", "file.bin"}},
            {"z:\\dir\\*.*", {"sub", "notes.txt", "file.bin"}},
            {"z:\\dir\\f??e.b*", {"file.bin"}},
            {"z:\\dir\\notes.txt", {"notes.txt"}},
            {"z:\\*.jpg", {"logo.jpg"}},
            {"z:\\dir\\sub\\*.bin", {"deep.bin"}},
            {"z:\\dir\\*.jpg", {}},
            {"z:\\nodir\\*", {}},
        };
        for (const auto &c : cases) {
            static ff_find fd;
            std::memset(&fd, 0, sizeof fd);
            std::vector<std::string> got;
            for (int r = ff_fsfirst(c.pattern, 0x7f, &fd); r == 0; r = ff_fsnext(&fd)) {
                got.push_back(fd.long_name.s);
                EXPECT_STREQ(fd.short_name.s, fd.long_name.s);
                EXPECT_EQ(fd.date, 0x21);
                if (got.back() == "sub") { EXPECT_EQ(fd.attr, 0x11); }
                if (got.back() == "file.bin") {
                    EXPECT_EQ(fd.attr, 0x01);
                    EXPECT_EQ(fd.size, 16384u);
                }
            }
            EXPECT_EQ(got, c.names) << c.pattern;
            INT kind = 0, code = 0;
            ff_get_last_error(&kind, &code);
            // Each search must end with 2, -1, whether the listing ran out, nothing matched or the
            // directory is unknown. After file.bin, the last child, the saved node is 0 and
            // fs_fsnext sets the error itself.
            EXPECT_EQ(kind, 2) << c.pattern;
            EXPECT_EQ(code, -1) << c.pattern;
        }
        ASSERT_EQ(ff_chdir("z:\\dir\\sub"), 0);
        // The root holds no deep.bin, so this open can succeed only through the directory just
        // set.
        ff_file *f = ff_fopen("deep.bin", "r");
        EXPECT_NE(f, nullptr);
        if (f) ff_fclose(f);
        EXPECT_NE(ff_chdir("z:\\logo.jpg"), 0);   // a file is not a directory
        EXPECT_NE(ff_chdir("z:\\nodir"), 0);
    });
}

}  // namespace
