// The framework: path resolution, descriptors, the root and the device file system, the devices.
#include <errno.h>

#include <string>
#include <vector>

#include "dev_fixture.h"

using namespace devtest;

namespace {

// What the console agent was handed, request by request.
struct console_call {
    // Compared with VTTY_REQ_READ by the test; the data beside it holds the bytes of a write and
    // stays empty for a read.
    UW kind;
    std::string data;
};
// The log is a function-local static, so it outlives a test body. A test that counts entries has
// to clear it first.
std::vector<console_call> &calls() {
    static std::vector<console_call> c;
    return c;
}

// Resolves the path and hands back the framework's error code. On success both results are given
// back here, the string to dev_mem_free and the mount to dev_mount_put; on failure norm is left
// untouched and nothing is released.
int resolve(const std::string &path, std::string &norm) {
    UW m = 0;
    char *n = nullptr;
    int e = dev_path_resolve(path.c_str(), &m, &n);
    if (e == 0) {
        norm = n;
        dev_mem_free(n);
        dev_mount_put(m);
    }
    return e;
}

// The console agent's part, played by the test: it takes every line.
int console_stand_in(vtty_request *r, UB *buf) {
    // For a write, *r->length is the number of bytes in buf, which carries no terminator.
    if (r->kind == VTTY_REQ_WRITE) {
        calls().push_back({r->kind, std::string(reinterpret_cast<char *>(buf), static_cast<size_t>(*r->length))});
        return VTTY_RESULT_OK;
    }
    calls().push_back({r->kind, ""});
    // A read is answered with three bytes and the length set to 3, which is the count dev_read is
    // expected to return.
    memcpy(buf, "hi\n", 3);
    *r->length = 3;
    return VTTY_RESULT_OK;
}

}  // namespace

TEST_F(Dev, PathResolution) {
    run([] {
        // 255 bytes: "/dev" then "/." repeated, then "/null".
        std::string p255 = "/dev";
        // The length grows by 2 from 4 and stops at 250, so the five bytes of "/null" bring it to
        // exactly 255.
        while (p255.size() < 255 - 5)
            p255 += "/.";
        if (p255.size() == 249)
            p255 += "/";
        p255 += "/null";
        ASSERT_EQ(p255.size(), 255u);
        std::string p256 = p255;
        // The extra slash after "/dev" adds one byte without changing the place named, so the
        // length alone separates this case from the one that resolves.
        p256.insert(4, "/");
        // A null norm means the call fails and there is no path to compare. Resolving checks the
        // form of a path and not that the device exists: a 14-letter name nobody registered still
        // gives 0.
        struct {
            std::string path;
            int err;
            const char *norm;
        } cases[] = {
            {p255, 0, "/dev/null"},
            {p256, DEV_ENAMETOOLONG, nullptr},
            {"/dev/../dev/./null", 0, "/dev/null"},
            {"/dev/abcdefghijklmn", 0, "/dev/abcdefghijklmn"},   // 14 bytes
            {"/dev/abcdefghijklmno", DEV_ENAMETOOLONG, nullptr},
            {"", DEV_ENOENT, nullptr},
            {"/nowhere/x", DEV_ENOENT, nullptr},
            {"/../..//dev/", 0, "/dev"},
            {"dev/vtty", 0, "/dev/vtty"},   // relative to the root: no current directory
            {"/", 0, "/"},
        };
        for (auto &c : cases) {
            std::string norm;
            EXPECT_EQ(resolve(c.path, norm), c.err) << c.path;
            if (c.norm) {
                EXPECT_EQ(norm, c.norm) << c.path;
            }
        }
    });
}

// Fills the descriptor table, then checks that every refused call reports its own error and that a
// freed slot is found again.
TEST_F(Dev, DescriptorsRunOutAt64) {
    run([] {
        std::vector<int> fds;
        // The numbers must come out as 0, 1, 2 and so on, because an open takes the lowest free
        // slot and none is in use yet.
        for (int i = 0; i < DEV_FD_MAX; i++) {
            int fd = dev_open("/dev/null", DEV_O_RDWR, 0);
            ASSERT_EQ(fd, i);
            fds.push_back(fd);
        }
        // Cleared so that a value left by an earlier call cannot satisfy the check below.
        errno = 0;
        EXPECT_EQ(dev_open("/dev/null", DEV_O_RDONLY, 0), -1);
        EXPECT_EQ(errno, DEV_EMFILE);
        // Command 0 duplicates a descriptor at or above the third argument. A minimum of 65 is an
        // invalid argument, whereas 64 below is accepted as a number and fails for want of a slot.
        EXPECT_EQ(dev_fcntl(0, 0, 65), -1);
        EXPECT_EQ(errno, DEV_EINVAL);
        ASSERT_EQ(dev_close(3), 0);
        EXPECT_EQ(dev_fcntl(0, 0, 64), -1);   // there is no slot 64, even with slot 3 free
        EXPECT_EQ(errno, DEV_EMFILE);
        EXPECT_EQ(dev_fcntl(0, 0, 0), 3);     // the lowest free at or above 0
        EXPECT_EQ(dev_fcntl(3, 1, 0), 0);     // the copy has close-on-exec clear
        EXPECT_EQ(dev_close(3), 0);
        EXPECT_EQ(dev_write(0, "x", 1), 1);   // the original still works
        EXPECT_EQ(dev_close(99), -1);
        EXPECT_EQ(errno, DEV_EBADF);
        EXPECT_EQ(dev_fcntl(0, 8, 0), -1);
        EXPECT_EQ(errno, DEV_EINVAL);
    });
}

TEST_F(Dev, ReadOnlyMountsAndRegistration) {
    run([] {
        // Flags of 0 are refused even for "/dev/null", while DEV_O_RDONLY opens it elsewhere in
        // these tests, so an access mode has to be named.
        struct {
            const char *path;
            int flags;
            int err;
        } cases[] = {{"/", DEV_O_WRONLY, DEV_EROFS}, {"/dev", DEV_O_RDWR, DEV_EROFS},
                     {"/", DEV_O_RDONLY | DEV_O_CREAT, DEV_EROFS}, {"/dev/null", 0, DEV_EINVAL},
                     {"/dev/none", DEV_O_RDONLY, DEV_ENOENT}};
        for (auto &c : cases) {
            errno = 0;
            EXPECT_EQ(dev_open(c.path, c.flags, 0), -1) << c.path;
            EXPECT_EQ(errno, c.err) << c.path;
        }
        int fd = dev_open("/dev", DEV_O_RDONLY, 0);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(dev_read(fd, nullptr, 0), -1);   // no data on the directory itself
        EXPECT_EQ(errno, DEV_ENOTSUP);
        dev_close(fd);

        // The handler is never meant to run: each registration and mount below must fail with a
        // handle of 0 and the reason in errno.
        auto h = [](dev_req *) { return 0; };
        errno = 0;
        EXPECT_EQ(dev_register("/dev/null", DEV_ATTR_CHAR, h), 0u);
        EXPECT_EQ(errno, DEV_EEXIST);
        // A device has to sit directly under "/dev": another directory and a deeper path are both
        // bad paths.
        EXPECT_EQ(dev_register("/tmp/x", DEV_ATTR_CHAR, h), 0u);
        EXPECT_EQ(errno, DEV_EBADPATH);
        EXPECT_EQ(dev_register("/dev/a/b", DEV_ATTR_CHAR, h), 0u);
        EXPECT_EQ(errno, DEV_EBADPATH);
        EXPECT_EQ(dev_mount("/dev", 0, h), 0u);
        EXPECT_EQ(errno, DEV_EEXIST);
        EXPECT_EQ(dev_mount("x", 0, h), 0u);
        EXPECT_EQ(errno, DEV_EBADPATH);
        // With its slash this mount path has 15 bytes and is too long, although the same 14
        // letters are accepted as a device name.
        EXPECT_EQ(dev_mount("/abcdefghijklmn", 0, h), 0u);
        EXPECT_EQ(errno, DEV_ENAMETOOLONG);
        EXPECT_EQ(dev_unlink("/dev"), -1);
        EXPECT_EQ(errno, DEV_EBADPATH);
    });
}

TEST_F(Dev, DirectoriesListDevicesAndMounts) {
    run([] {
        ASSERT_EQ(dev_serial_register(), 0);
        std::vector<std::string> names;
        dev_dir *d = dev_opendir("/dev");
        ASSERT_NE(d, nullptr);
        while (dev_dirent *e = dev_readdir(d))
            names.push_back(e->name);
        // The list follows the order of registration: the fixture's devices come first, then the
        // serial ports added above.
        EXPECT_EQ(names, (std::vector<std::string>{"null", "vtty", "srl0", "srl1"}));
        dev_rewinddir(d);
        dev_dirent *e = dev_readdir(d);
        ASSERT_NE(e, nullptr);
        EXPECT_STREQ(e->name, "null");
        EXPECT_EQ(dev_closedir(d), 0);

        d = dev_opendir("/");
        ASSERT_NE(d, nullptr);
        e = dev_readdir(d);
        ASSERT_NE(e, nullptr);
        EXPECT_STREQ(e->name, "dev");
        EXPECT_EQ(dev_readdir(d), nullptr);
        dev_closedir(d);
        EXPECT_EQ(dev_opendir("/dev/null"), nullptr);
        EXPECT_EQ(errno, DEV_ENOTDIR);

        dev_stat_t st;
        ASSERT_EQ(dev_stat("/dev", &st), 0);
        EXPECT_EQ(st.w[DEV_ST_MODE], 0x416du);
        // A directory's size is 24 bytes for each entry: four devices give 96, the root's single
        // mount gives 24, and 72 remain once srl0 is unlinked.
        EXPECT_EQ(st.w[DEV_ST_SIZE], 4u * 24u);
        ASSERT_EQ(dev_stat("/", &st), 0);
        EXPECT_EQ(st.w[DEV_ST_SIZE], 24u);
        EXPECT_EQ(dev_access("/dev", 2), -1);
        EXPECT_EQ(errno, DEV_EACCES);
        EXPECT_EQ(dev_access("/dev/srl1", 2), 0);

        // A removed device is gone from the list and from lookups.
        EXPECT_EQ(dev_unlink("/dev/srl0"), 0);
        EXPECT_EQ(dev_stat("/dev/srl0", &st), -1);
        EXPECT_EQ(errno, DEV_ENOENT);
        ASSERT_EQ(dev_stat("/dev", &st), 0);
        EXPECT_EQ(st.w[DEV_ST_SIZE], 3u * 24u);
    });
}

TEST_F(Dev, VttyBuffersLinesPerTask) {
    calls().clear();
    run([] {
        dev_vtty_set_console(console_stand_in);
        ASSERT_EQ(dev_stdio_open(), 0);   // descriptors 0, 1, 2
        // The write reports all 3 bytes as taken although the console has not seen them yet; they
        // wait for a line end.
        EXPECT_EQ(dev_write(1, "abc", 3), 3);
        EXPECT_TRUE(calls().empty());
        EXPECT_EQ(dev_write(1, "\n", 1), 1);
        ASSERT_EQ(calls().size(), 1u);
        EXPECT_EQ(calls()[0].data, "abc\n");

        calls().clear();
        EXPECT_EQ(dev_write(2, "abc", 3), 3);
        char buf[16] = {};
        EXPECT_EQ(dev_read(0, buf, sizeof buf), 3);
        ASSERT_EQ(calls().size(), 2u);
        EXPECT_EQ(calls()[0].data, "abc");        // the unfinished line goes out first
        EXPECT_EQ(calls()[1].kind, static_cast<UW>(VTTY_REQ_READ));
        EXPECT_EQ(std::string(buf, 3), "hi\n");

        calls().clear();
        std::string big(200, 'x');
        // Without a line end the text goes out in pieces of 80: two pieces make 160, and the other
        // 40 stay buffered.
        EXPECT_EQ(dev_write(1, big.data(), 200), 200);
        ASSERT_EQ(calls().size(), 2u);
        EXPECT_EQ(calls()[0].data.size(), 80u);
        EXPECT_EQ(calls()[1].data.size(), 80u);
        EXPECT_EQ(dev_write(1, "\r", 1), 1);      // the 40 kept, then the line end
        ASSERT_EQ(calls().size(), 3u);
        EXPECT_EQ(calls()[2].data, std::string(40, 'x') + "\r");
    });
}

TEST_F(Dev, DeviceStatusTtyAndSeek) {
    run([] {
        ASSERT_EQ(dev_serial_register(), 0);
        dev_stat_t st;
        ASSERT_EQ(dev_stat("/dev/vtty", &st), 0);
        EXPECT_EQ(st.w[DEV_ST_MODE], 0x21b6u);
        int tty = dev_open("/dev/vtty", DEV_O_RDWR, 0);
        int null = dev_open("/dev/null", DEV_O_RDWR, 0);
        int srl = dev_open("/dev/srl0", DEV_O_RDWR, 0);
        ASSERT_GE(srl, 0);
        EXPECT_EQ(dev_isatty(tty), 1);
        EXPECT_EQ(dev_isatty(null), 0);
        EXPECT_EQ(dev_isatty(srl), 0);
        // Descriptor 40 is not open; the answer is a plain 0, the same as for a device that is no
        // terminal.
        EXPECT_EQ(dev_isatty(40), 0);

        char b[4];
        // The null device reads as end of data and accepts whatever is written.
        EXPECT_EQ(dev_read(null, b, 4), 0);
        EXPECT_EQ(dev_write(null, "abcd", 4), 4);
        // The serial ports are bound to nothing: no byte moves.
        EXPECT_EQ(dev_write(srl, "a", 1), -1);
        EXPECT_EQ(dev_read(srl, b, 1), -1);

        // One step back from position 0 would be negative, so the seek is refused. The next call
        // shows that neither this failure nor the four bytes written above moved the position.
        EXPECT_EQ(dev_lseek(null, -1, 1), -1);
        EXPECT_EQ(errno, DEV_EINVAL);
        EXPECT_EQ(dev_lseek(null, 0, 1), 0);   // unchanged
        EXPECT_EQ(dev_lseek(null, 10, 0), 10);
        EXPECT_EQ(dev_lseek(null, 5, 1), 15);
        // The third argument selects the starting point: 0 and 1 are used above, and 3 is refused.
        EXPECT_EQ(dev_lseek(null, 0, 3), -1);

        int ro = dev_open("/dev/null", DEV_O_RDONLY, 0);
        EXPECT_EQ(dev_write(ro, "a", 1), -1);
        EXPECT_EQ(errno, DEV_EACCES);
        EXPECT_EQ(dev_fcntl(ro, 3, 0), DEV_O_RDONLY);
        // Command 4 returns the flags as they were before the change, and command 3 reads them
        // back.
        EXPECT_EQ(dev_fcntl(ro, 4, 0x1004 | DEV_O_WRONLY), DEV_O_RDONLY);
        EXPECT_EQ(dev_fcntl(ro, 3, 0), 0x1004 | DEV_O_RDONLY);   // the access mode stays

        // The dev_k calls work on a handle instead of a descriptor, and a failed open gives 0
        // where dev_open gives -1.
        UW k = dev_kopen("/dev/null");
        ASSERT_NE(k, 0u);
        EXPECT_EQ(dev_kwrite(k, "ab", 2), 2);
        EXPECT_EQ(dev_kread(k, b, 2), 0);
        EXPECT_EQ(dev_kclose(k), 0);
        EXPECT_EQ(dev_kopen("/dev/none"), 0u);
    });
}
