// The pf_/pdm_ API through the server task "prfile2", with tasks on the kernel stand-in.
#include <functional>
#include <memory>

#include "fat_fixture.h"
#include "fatkit/kit.h"
#include "itron.h"
#include "itron_ext.h"
#include "kernel/sim.h"
#include "kernel/test_tick.h"
#include "soc/board.h"
#include "soc/clock.h"
#include "soc/vic.h"

using namespace fattest;

namespace {

// Holds the body of the current test. The kernel starts a task through a plain function pointer,
// which cannot carry a lambda's captures, so scenario_entry fetches the body from here.
std::function<void()> &scenario() {
    static std::function<void()> f;
    return f;
}
void scenario_entry(VP_INT) { scenario()(); }

// Fixture for tests that call the kit from a simulated task. Kernel, clock, board and kit keep
// their state outside the fixture object, so they are reset both before and after a test and
// nothing passes from one test to the next.
class Kit : public TempDir {
protected:
    void SetUp() override {
        TempDir::SetUp();
        kernel_sim::reset();
        soc::clock_reset();
        soc::vic_board_shutdown();
        soc::vic_board_init(soc::board_config{});
        kernel_sim::set_realtime(false);
        fatkit::kit_reset();
    }
    void TearDown() override {
        kernel_sim::reset();
        soc::vic_board_shutdown();
        soc::clock_reset();
        fatkit::kit_reset();
        TempDir::TearDown();
    }
    // Runs body as task 1 (priority 20) until every task waits.
    void run_task(std::function<void()> body) {
        // Must be set before kernel_start, because scenario_entry calls whatever is stored here.
        scenario() = std::move(body);
        // The kernel is handed pointers to the stack and the configuration, so they live in static
        // storage. Statics keep their values between tests, which is why t and cfg are assigned
        // afresh below.
        static uint32_t stack[1024];
        static T_KCFG_TSK t;
        static T_KCFG cfg;
        // TA_ACT makes the task ready as soon as it is created. In ITRON a smaller number is a
        // higher priority, so tasks a test spawns at 15 or 16 run ahead of this one at 20.
        t = T_KCFG_TSK{1, T_CTSK{TA_ACT, 0, reinterpret_cast<FP>(scenario_entry), 20, sizeof stack, stack}, "main"};
        cfg = T_KCFG{};
        cfg.tasks = &t;
        cfg.ntasks = 1;
        kernel_start(&cfg);
        // Runs the simulation for up to 10 ms of its own time. The bodies capture locals of the
        // test by reference and the tests check them after this returns.
        kernel_sim::run_for(10 * soc::ms);
    }
    // Disk manager, kit, one file disk on D:.
    void bring_up(fatkit::file_disk *d, const std::string &img, bool ro = false) {
        // The order matters: the disk manager and the kit must be up before a disk is opened and
        // attached. An ASSERT that fails here leaves bring_up alone; the body that called it goes
        // on with the failure recorded.
        ASSERT_EQ(pdm_init_diskmanager(), 0);
        ASSERT_EQ(pf_init_prfile2(), 0);
        ASSERT_EQ(fatkit::file_disk_open(d, img, ro, 'D'), 0);
        // The list ends with a null pointer. Attaching does not need a mountable volume: the first
        // access mounts it, which the gate and null driver tests rely on.
        PF_DRV_TBL *list[] = {&d->drv, nullptr};
        ASSERT_EQ(pf_attach(list), 0);
    }
};

TEST_F(Kit, FilesThroughTheServerTask) {
    std::string img = make_image("k.img", 16384, "-F 16");
    fatkit::file_disk d;
    // Results are pushed in call order and compared as one list after the task has run. A call
    // added to the body needs its value at the same position in want.
    std::vector<int> r;
    std::string back;
    ID server_seen = 0;
    run_task([&] {
        bring_up(&d, img);
        EXPECT_EQ(d.drv.drive, 'D');
        r.push_back(pf_mkdir("d:\\DCIM"));
        r.push_back(pf_chdir("d:\\DCIM"));
        // The name has no drive or folder, so it resolves against the directory set by pf_chdir
        // just above.
        PF_FILE *f = pf_fopen("21090_id_0000.DBX", "w");
        r.push_back(f != nullptr);
        r.push_back(static_cast<int>(pf_fwrite("0123456789", 1, 10, f)));
        // Seeks 10 bytes past the end of a 10-byte file. The single byte written at 20 makes the
        // size 21, and bytes 10 to 19 must read back as zeroes.
        r.push_back(pf_fseek(f, 20, PF_SEEK_SET));
        r.push_back(static_cast<int>(pf_fwrite("x", 1, 1, f)));
        r.push_back(pf_ftell(f));
        r.push_back(static_cast<int>(f->position));
        r.push_back(pf_fclose(f));
        r.push_back(static_cast<int>(f->open_mode));   // still readable after close
        // Opened with different letter case than it was created with, so the lookup must ignore
        // case. The read asks for 64 bytes, gets the 21 there are and sets the end-of-file state.
        f = pf_fopen("d:\\dcim\\21090_ID_0000.dbx", "r");
        char buf[64] = {};
        r.push_back(static_cast<int>(pf_fread(buf, 1, sizeof buf, f)));
        back.assign(buf, 21);
        r.push_back(pf_feof(f));
        r.push_back(pf_fclose(f));
        PF_STAT st;
        r.push_back(pf_fstat("d:\\DCIM\\21090_id_0000.DBX", &st));
        r.push_back(static_cast<int>(st.size));
        r.push_back(pf_fopen("d:\\missing", "r") == nullptr);
        r.push_back(pf_errnum());
        T_RTSK rt;
        // Id 1 is the test's own task, so the search for the server starts at 2. ref_tsk fails for
        // ids without a task, and those are passed over.
        for (ID id = 2; id < 10; id++)
            if (ref_tsk(id, &rt) == E_OK && std::string(kernel_sim::task_name(id)) == "prfile2") server_seen = id;
        r.push_back(pf_unmount('D', 0));
    });
    std::vector<int> want{0, 0, 1, 10, 0, 1, 21, 21, 0, PF_OPEN_WRITE, 21, 1, 0, 0, 21, 1, PF_ERR_NOENT, 0};
    EXPECT_EQ(r, want);
    // The zero bytes need the counted string constructor; a literal with them inside would end at
    // the first one.
    EXPECT_EQ(back, std::string("0123456789") + std::string(10, '\0') + "x");
    EXPECT_GT(server_seen, 0);
    auto f = run("fsck.fat -n '" + img + "'");
    EXPECT_EQ(f.status, 0) << f.text;
    EXPECT_NE(run("mdir " + mimg(img) + " -/ -b ::/").text.find("::/DCIM/21090_id_0000.DBX"), std::string::npos);
}

// A task with dispatching disabled cannot wait for the server: its call fails at once, nothing
// of it is left for the server, and the kit serves the task again once it can wait.
TEST_F(Kit, ACallerThatCannotWaitIsRefused) {
    std::string img = make_image("w.img", 16384, "-F 16");
    fatkit::file_disk d;
    std::vector<int> r;
    run_task([&] {
        bring_up(&d, img);
        PF_FILE *f = pf_fopen("d:\\a.txt", "w");
        r.push_back(static_cast<int>(pf_fwrite("abc", 1, 3, f)));
        r.push_back(pf_fclose(f));
        PF_STAT st{};
        // While dispatching is disabled the kernel refuses calls that would wait, and a kit call
        // has to wait for the server's answer.
        dis_dsp();
        r.push_back(pf_fstat("d:\\a.txt", &st) < 0);
        r.push_back(pf_mkdir("d:\\LATE") < 0);
        ena_dsp();
        r.push_back(pf_fstat("d:\\a.txt", &st));
        r.push_back(static_cast<int>(st.size));
        // LATE must not exist. Had the refused pf_mkdir been left with the server, it could have
        // been carried out once dispatching was enabled again and served along with the pf_fstat
        // calls above.
        r.push_back(pf_fstat("d:\\LATE", &st) < 0);
    });
    EXPECT_EQ(r, (std::vector<int>{3, 0, 1, 1, 0, 3, 1}));
    auto f = run("fsck.fat -n '" + img + "'");
    EXPECT_EQ(f.status, 0) << f.text;
}

// A written file that was closed (or flushed) leaves a FAT32 volume whole without an unmount:
// the card may be pulled next, and the FSInfo free count must be right then.
TEST_F(Kit, ClosedFileLeavesTheFreeCountRightWithoutUnmount) {
    std::string img = make_image("f.img", 65536, "-F 32");
    fatkit::file_disk d;
    std::vector<int> r;
    run_task([&] {
        bring_up(&d, img);
        for (const char *name : {"d:\\f1.txt", "d:\\f2.txt"}) {
            PF_FILE *f = pf_fopen(name, "w");
            r.push_back(static_cast<int>(pf_fwrite("one\n", 1, 4, f)));
            r.push_back(pf_fclose(f));
        }
        PF_FILE *f = pf_fopen("d:\\open.bin", "w");
        // This third file stays open and is just flushed, so the test covers pf_fflush as well as
        // pf_fclose as the point where the volume must be whole.
        std::string big(5000, 'b');
        r.push_back(static_cast<int>(pf_fwrite(big.data(), 1, static_cast<PF_U32>(big.size()), f)));
        r.push_back(pf_fflush(f));
        // no close, no unmount: the medium goes as it is
    });
    EXPECT_EQ(r, (std::vector<int>{4, 0, 4, 0, 5000, 0}));
    auto f = run("fsck.fat -n '" + img + "'");
    EXPECT_EQ(f.status, 0) << f.text;
    // fsck.fat begins its messages about a wrong or unset FSInfo free count with this phrase, so
    // the text is searched in addition to the exit status.
    EXPECT_EQ(f.text.find("Free cluster summary"), std::string::npos) << f.text;
}

// Each task has its own last error and its own current directory; calls are serialised.
TEST_F(Kit, PerTaskErrnumAndDirectory) {
    std::string img = make_image("t.img", 8192, "-F 12");
    fatkit::file_disk d;
    // Owns the spawned tasks. It is declared outside the body so that they outlive run_task.
    std::vector<std::unique_ptr<ktick::task_fn_t<256>>> keep;
    int e_a = -1, e_b = -1, open_b = -1;
    run_task([&] {
        bring_up(&d, img);
        pf_mkdir("d:\\A");
        pf_mkdir("d:\\B");
        ktick::spawn_task(keep, 15, [&] {
            pf_chdir("d:\\A");
            pf_mkdir("d:\\A");          // exists
            // Gives the other task time to fail with its own error between this task's failure and
            // its pf_errnum. With one shared error value, e_a would come out as PF_ERR_NOENT. The
            // delay cannot end before start_tick, which runs after both tasks are spawned.
            dly_tsk(1);
            e_a = pf_errnum();
        }, TA_ACT);
        ktick::spawn_task(keep, 16, [&] {
            pf_chdir("d:\\B");
            pf_rmdir("d:\\nothing");    // not found
            // A relative name again: it must land in B although the other task has chosen A. The
            // mdir check at the end looks for it there.
            PF_FILE *f = pf_fopen("in_b.txt", "w");
            open_b = f != nullptr;
            pf_fclose(f);
            // The open and close after the failed pf_rmdir succeed, yet PF_ERR_NOENT is expected
            // here: a successful call does not clear the last error.
            e_b = pf_errnum();
        }, TA_ACT);
        ktick::start_tick();
        // Keeps the main task waiting for five ticks, longer than the one-tick delay of the first
        // task, so that both can finish within the scenario.
        dly_tsk(5);
    });
    EXPECT_EQ(e_a, PF_ERR_EXIST);
    EXPECT_EQ(e_b, PF_ERR_NOENT);
    EXPECT_EQ(open_b, 1);
    EXPECT_NE(run("mdir " + mimg(img) + " -/ -b ::/").text.find("::/B/in_b.txt"), std::string::npos);
}

// After an eject every access fails with not-mounted or bad-handle, and nothing is written;
// after an insert the drive mounts again.
TEST_F(Kit, EjectAndInsert) {
    std::string img = make_image("e.img", 16384, "-F 16");
    fatkit::file_disk d;
    std::vector<int> r;
    // Starts at 1 so that the check for 0 fails if the body stops before it measures.
    uint64_t written_after_eject = 1;
    run_task([&] {
        bring_up(&d, img);
        PF_FILE *f = pf_fopen("d:\\keep.txt", "w");
        pf_fwrite("data", 1, 4, f);
        pf_fflush(f);
        r.push_back(d.drv.stat & PF_DRV_STAT_MOUNTED);
        pf_fwrite("more", 1, 4, f);   // held in the kit, lost with the medium
        // Sampled after "more" has been handed to the kit, so that if those held bytes reached the
        // disk later they would show in the difference.
        uint64_t before = d.sectors_written;
        r.push_back(pdm_disk_notify_media_eject(d.disk));
        r.push_back(d.drv.stat & PF_DRV_STAT_MOUNTED);
        // The old handle and the drive fail differently: a write through the handle gives
        // PF_ERR_BADF, while a new open gives PF_ERR_NOTMOUNT.
        r.push_back(static_cast<int>(pf_fwrite("x", 1, 1, f)));
        r.push_back(pf_errnum());
        r.push_back(pf_fopen("d:\\keep.txt", "r") == nullptr);
        r.push_back(pf_errnum());
        r.push_back(pf_mkdir("d:\\X"));
        PF_DEVINFO di;
        r.push_back(pf_getdev('D', &di));
        // Closing is refused as well and must not bring out the held "more". The write count is
        // taken right after it, before the insert, so it covers just the time without a medium.
        r.push_back(pf_fclose(f));
        written_after_eject = d.sectors_written - before;
        r.push_back(pdm_disk_notify_media_insert(d.disk));
        // The first access after the insert, which mounts the drive again. It also selects the
        // directory in which the plain name keep.txt is looked up; the expected size 4 shows that
        // the flushed "data" is there and "more" is not.
        r.push_back(pf_chdir("d:"));
        r.push_back(d.drv.stat & PF_DRV_STAT_MOUNTED);
        PF_STAT st;
        r.push_back(pf_fstat("keep.txt", &st));
        r.push_back(static_cast<int>(st.size));
    });
    std::vector<int> want{1, 0, 0, 0, PF_ERR_BADF, 1, PF_ERR_NOTMOUNT, -1, -1, -1, 0, 0, 1, 0, 4};
    EXPECT_EQ(r, want);
    EXPECT_EQ(written_after_eject, 0u);
    EXPECT_EQ(run("fsck.fat -n '" + img + "'").status, 0);
}

// A mount gate keeps a volume out while it says no, on demand and by pf_mount alike, and asks
// for the drive by its letter.
char gate_closed_for = 0;
// Returning 0 refuses the mount and 1 allows it. The letter is compared as the kit passes it, so
// the test also fails if the drive came in another form, such as a number or lower case.
int gate(char drive) { return drive == gate_closed_for ? 0 : 1; }

TEST_F(Kit, MountGateKeepsAVolumeOut) {
    std::string img = make_image("g.img", 16384, "-F 16");
    fatkit::file_disk d;
    std::vector<int> r;
    run_task([&] {
        bring_up(&d, img);
        // With the gate closed for D, both ways to mount must fail with PF_ERR_NOTMOUNT: on demand
        // through pf_fopen, and directly through pf_mount.
        gate_closed_for = 'D';
        r.push_back(pf_set_mount_gate(gate));
        r.push_back(pf_fopen("d:\\a.txt", "w") == nullptr);
        r.push_back(pf_errnum());
        r.push_back(pf_mount('D'));
        r.push_back(pf_errnum());
        r.push_back(d.drv.stat & PF_DRV_STAT_MOUNTED);
        // Closing the gate for another drive opens it for D. The next open must ask again, so an
        // earlier refusal may not be remembered.
        gate_closed_for = 'E';
        PF_FILE *f = pf_fopen("d:\\a.txt", "w");
        r.push_back(f != nullptr);
        r.push_back(pf_fclose(f));
        r.push_back(pf_set_mount_gate(nullptr));
    });
    std::vector<int> want{0, 1, PF_ERR_NOTMOUNT, -1, PF_ERR_NOTMOUNT, 0, 1, 0, 0};
    EXPECT_EQ(r, want);
    EXPECT_EQ(run("fsck.fat -n '" + img + "'").status, 0);
}

// Slots as the null driver fills them: init closes the disk, reads fail; nothing mounts.
int null_close(PDM_DISK *d) { return d ? pdm_close_disk(d) : -1; }
// The result comes from the pointer itself, less one and cut to int: a null pointer gives -1.
int null_minus1(PDM_DISK *d) { return static_cast<int>(reinterpret_cast<intptr_t>(d) - 1); }
int null_zero(PDM_DISK *) { return 0; }
int null_format(PDM_DISK *, const char *) { return -1; }
int null_rw(PDM_DISK *, PF_U8 *, PF_U32, PF_U32, PF_U32 *) { return -1; }
int null_w(PDM_DISK *, const PF_U8 *, PF_U32, PF_U32, PF_U32 *) { return -1; }
int null_info(PDM_DISK *, PDM_DISK_INFO *) { return 0; }
// The functions are matched to the table's slots by position, so their order must follow the
// members of PDM_FUNCTBL.
const PDM_FUNCTBL null_ops = {null_close, null_minus1, null_zero, null_zero, null_format, null_rw, null_w, null_info};
// Fills in the table and reports success, so that opening the disk and the partition works and the
// failures come later, from mount and format.
int null_init(PDM_DISK_TBL *t, PF_U32 ext) {
    t->p_func = &null_ops;
    t->ui_ext = ext;
    return 0;
}

TEST_F(Kit, NullDriverDrivesFailCleanly) {
    std::vector<int> r;
    run_task([&] {
        pdm_init_diskmanager();
        pf_init_prfile2();
        PDM_DISK *disk;
        PDM_PARTITION *part;
        r.push_back(pdm_open_disk(null_init, 5, &disk));
        r.push_back(pdm_open_partition(disk, 0, &part));
        // Static, so the drive table outlives the task body, and therefore assigned anew on each
        // run.
        static PF_DRV_TBL tbl;
        tbl = PF_DRV_TBL{part, nullptr, 'F', 0, {0, 0}};
        PF_DRV_TBL *list[] = {&tbl, nullptr};
        r.push_back(pf_attach(list));
        r.push_back(pf_fopen("f:\\x", "w") == nullptr);
        r.push_back(pf_mount('F'));
        r.push_back(pf_errnum());
        r.push_back(pf_format('F', ""));
        r.push_back(pf_detach('F'));
        // The second detach must fail, because the first one already removed the drive.
        r.push_back(pf_detach('F'));
    });
    std::vector<int> want{0, 0, 0, 1, -1, PF_ERR_NOTMOUNT, -1, 0, -1};
    EXPECT_EQ(r, want);
}

// Search masks as the callers use them, chmod of the found entry and of matches, cleandir.
TEST_F(Kit, SearchMasksChmodAndClean) {
    std::string img = make_image("s.img", 16384, "-F 16");
    fatkit::file_disk d;
    std::map<uint32_t, std::set<std::string>> found;
    std::vector<int> r;
    run_task([&] {
        bring_up(&d, img);
        pf_mkdir("d:\\DIR");
        pf_mkdir("d:\\HIDDIR");
        pf_chdmod("d:\\HIDDIR", PF_ATTR_HIDDEN);
        // Opening for write and closing at once leaves an empty file; names and attributes are
        // what this test needs.
        for (const char *n : {"d:\\PLAIN.MP4", "d:\\LOCKED.MP4", "d:\\hidden file.mp4"}) pf_fclose(pf_fopen(n, "w"));
        pf_chmod("d:\\LOCKED.MP4", PF_ATTR_RDONLY | PF_ATTR_ARCH);
        pf_chmod("d:\\hidden file.mp4", PF_ATTR_HIDDEN);
        // The masks differ in which attributes they let through. Going from 0x61 to 0x60 drops bit
        // 0x01 and with it the read-only LOCKED.MP4. 0x10 finds DIR but not the hidden HIDDIR,
        // which turns up when 0x02 is set too, as in 0x73.
        for (uint32_t mask : {0x7fu, 0x73u, 0x61u, 0x60u, 0x10u, 0x2007fu, 0x21020u}) {
            PF_DTA dta;
            // A result of 0 means dta holds a match; the loop ends at the first other value. The
            // long name is empty for some entries, and the short name is then used.
            for (int x = pf_fsfirst("d:\\*", mask, &dta); x == 0; x = pf_fsnext(&dta))
                found[mask].insert(dta.long_name[0] ? dta.long_name : dta.short_name);
        }
        PF_DTA dta;
        r.push_back(pf_fsfirst("d:\\LOCK??.*", 0x61, &dta));
        // Works on the entry that the search left in dta and updates dta.attr too: read-only plus
        // archive becomes archive alone.
        r.push_back(pf_fchmod_found(&dta, PF_CHMOD_CLEAR, PF_ATTR_RDONLY));
        r.push_back(dta.attr);
        r.push_back(pf_fsnext(&dta));
        r.push_back(pf_errnum());
        PF_U32 n = 0;
        // Sets read-only on the matches and counts them in n. The count of 3 includes "hidden
        // file.mp4", so the mask admits hidden files and the pattern ignores case.
        r.push_back(pf_chmod_matching("d:\\", "*.MP4", 0x2007f, PF_CHMOD_SET | PF_ATTR_RDONLY, &n));
        r.push_back(static_cast<int>(n));
        r.push_back(pf_remove("d:\\PLAIN.MP4"));
        r.push_back(pf_errnum());
        // The three files are read-only by now and this mask does not select such files. Finding
        // nothing to delete is still a success, with a count of 0.
        r.push_back(pf_cleandir("d:\\", "*", 0x21020, &n));    // without read-only: nothing
        r.push_back(static_cast<int>(n));
        r.push_back(pf_cleandir("d:\\", "*.mp4", 0x2007f, &n));   // including read-only
        r.push_back(static_cast<int>(n));
        pf_fclose(pf_fopen("d:\\DIR\\inner.txt", "w"));
        // DIR holds inner.txt, so pf_rmdir refuses with PF_ERR_NOTEMPTY, while pf_deletedir
        // removes the directory together with its content.
        r.push_back(pf_rmdir("d:\\DIR"));
        r.push_back(pf_errnum());
        r.push_back(pf_deletedir("d:\\DIR"));
        // pf_rename takes a bare new name and pf_move a full path. The pair leaves HIDDIR under
        // its first name, which is the one entry the mdir listing at the end expects.
        r.push_back(pf_rename("d:\\HIDDIR", "Dbx Folder"));
        r.push_back(pf_move("d:\\Dbx Folder", "d:\\HIDDIR"));
        r.push_back(pf_unmount('D', 1));
    });
    using S = std::set<std::string>;
    EXPECT_EQ(found[0x7f], (S{"DIR", "HIDDIR", "PLAIN.MP4", "LOCKED.MP4", "hidden file.mp4"}));
    EXPECT_EQ(found[0x73], (S{"DIR", "HIDDIR", "PLAIN.MP4", "LOCKED.MP4", "hidden file.mp4"}));
    EXPECT_EQ(found[0x61], (S{"PLAIN.MP4", "LOCKED.MP4"}));
    EXPECT_EQ(found[0x60], (S{"PLAIN.MP4"}));
    EXPECT_EQ(found[0x10], (S{"DIR"}));
    EXPECT_EQ(found[0x2007f], found[0x7f]);
    EXPECT_EQ(found[0x21020], (S{"PLAIN.MP4"}));
    std::vector<int> want{0, 0, PF_ATTR_ARCH, -1, PF_ERR_NOENT, 0, 3, -1, PF_ERR_ACCES, 0, 0, 0, 3,
                          -1, PF_ERR_NOTEMPTY, 0, 0, 0, 0};
    EXPECT_EQ(r, want);
    auto f = run("fsck.fat -n '" + img + "'");
    EXPECT_EQ(f.status, 0) << f.text;
    EXPECT_EQ(run("mdir " + mimg(img) + " -a -/ -b ::/").text, "::/HIDDIR/\n");
}

// Volume services: label, getdev with and without the hook, FSInfo through the driver, the
// write-protected medium, format through the driver's slot.
int32_t hook_calls = 0;
// The hook gets the drive as a number, with D as 3, counting from A as 0. For that drive it
// answers with the value arg points to, otherwise with -1. hook_calls lets the test see when the
// kit asks.
PF_S32 fixed_hook(PF_S32 drive, void *arg) {
    hook_calls++;
    return drive == 3 ? *static_cast<PF_S32 *>(arg) : -1;
}

TEST_F(Kit, VolumeServices) {
    std::string img = make_image("v.img", 65536, "-F 32 -s 1");
    fatkit::file_disk d;
    std::vector<int> r;
    PF_DEVINFO a{}, b{};
    // A FAT label has 11 characters at most, plus the terminator. The label is set in lower case
    // and must come back as CARCAM.
    char label[12] = {};
    run_task([&] {
        bring_up(&d, img);
        r.push_back(pf_setvol('D', "carcam"));
        r.push_back(pf_getvol('D', label));
        // Taken before f.bin is written, so the root directory's cluster is the one in use and the
        // free count is the total less one.
        r.push_back(pf_getdev('D', &a));
        PF_FILE *f = pf_fopen("d:\\f.bin", "w");
        static char buf[5000];
        pf_fwrite(buf, 1, sizeof buf, f);
        pf_fclose(f);
        r.push_back(pf_setupfsi('D', PF_FSI_WRITE));
        // The kit is given the address of this value, so it must stay alive while the hook is
        // installed.
        static PF_S32 answer = 1234;
        pf_set_free_cluster_hook(fixed_hook, &answer);
        r.push_back(pf_setupfsi('D', PF_FSI_RECOUNT));
        r.push_back(pf_getdev('D', &b));
        // Not an operation the kit accepts: the call gives PF_ERR_INVAL. It must not reach the
        // hook either, since hook_calls is expected to stay at 1.
        r.push_back(pf_setupfsi('D', 7));
        r.push_back(pf_errnum());
        pf_set_free_cluster_hook(nullptr, nullptr);
        // With the hook removed the recount must succeed without it; the expected single hook call
        // belongs to the recount above.
        r.push_back(pf_setupfsi('D', PF_FSI_RECOUNT));
        r.push_back(pf_unmount('D', 0));
        // Formats the unmounted drive from FAT32 to FAT16. The pf_getdev that follows mounts it
        // again, and fat_type 16 shows that nothing of the former volume's data was reused.
        r.push_back(pf_format('D', "-F 16"));
        r.push_back(pf_getdev('D', &b));
    });
    EXPECT_STREQ(label, "CARCAM");
    EXPECT_EQ(a.bps, 512u);
    EXPECT_EQ(a.spc, 1u);
    EXPECT_EQ(a.fat_type, 32u);
    EXPECT_EQ(a.ecl, a.cls - 1) << "the root directory's cluster";
    EXPECT_EQ(hook_calls, 1);
    std::vector<int> want{0, 0, 0, 0, 0, 0, -1, PF_ERR_INVAL, 0, 0, 0, 0};
    EXPECT_EQ(r, want);
    EXPECT_EQ(b.fat_type, 16u);
}

TEST_F(Kit, WriteProtectedMediumRefusesWrites) {
    std::string img = make_image("p.img", 16384, "-F 16");
    std::string before = read_file(img);
    fatkit::file_disk d;
    std::vector<int> r;
    run_task([&] {
        bring_up(&d, img, true);
        r.push_back(pf_fopen("d:\\x", "w") == nullptr);
        r.push_back(pf_errnum());
        r.push_back(pf_mkdir("d:\\x"));
        r.push_back(pf_unmount('D', 0));
    });
    std::vector<int> want{1, PF_ERR_ACCES, -1, 0};
    EXPECT_EQ(r, want);
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both 16 MiB images on a failure.
    EXPECT_TRUE(read_file(img) == before);
}

// A medium that refuses writes once mounted (a card whose protection came on, a failing card):
// every write fails with -1, and what the volume shows afterwards is what the medium holds.
TEST_F(Kit, RefusedWritesFailAndLeaveNothingInMemory) {
    std::string img = make_image("w.img", 65536, "-F 32");
    // mtools puts the file in place before the kit starts, so its content "old" and a newline does
    // not depend on the code under test.
    auto put = run("printf 'old\\n' > '" + dir + "/a.txt' && MTOOLS_SKIP_CHECK=1 mcopy " + mimg(img) + " '" + dir +
                   "/a.txt' ::a.txt");
    ASSERT_EQ(put.status, 0) << put.text;
    fatkit::file_disk d;
    std::vector<int> r;
    std::string listing, content;
    std::string before;
    run_task([&] {
        bring_up(&d, img);
        PF_DTA t;
        r.push_back(pf_fsfirst("d:\\*.*", PF_ATTR_ARCH, &t));   // mounted, nothing written
        // The reference copy is taken after the mount, so that the final comparison covers the
        // refused operations alone.
        before = read_file(img);
        // Sets the limit to the number of sectors written so far, so that the next write is
        // already refused.
        d.fail_after_writes = static_cast<uint32_t>(d.sectors_written);
        r.push_back(pf_fopen("d:\\new.txt", "w") == nullptr);
        PF_FILE *f = pf_fopen("d:\\a.txt", "a");
        r.push_back(f != nullptr);
        if (f) {
            // This write goes to memory, so its result proves nothing and is not recorded. The
            // refusal has to surface in pf_fclose, which must return -1.
            pf_fwrite("more\n", 1, 5, f);   // held in memory so far
            r.push_back(pf_fclose(f));
        }
        r.push_back(pf_mkdir("d:\\dir"));
        r.push_back(pf_rename("d:\\a.txt", "b.txt"));
        r.push_back(pf_chmod("d:\\a.txt", PF_ATTR_RDONLY));
        r.push_back(pf_remove("d:\\a.txt"));
        // The mask takes in directories and read-only files, so a half-made new.txt, dir or b.txt
        // would appear in the listing. The expected result is a.txt alone.
        for (int x = pf_fsfirst("d:\\*.*", PF_ATTR_ARCH | PF_ATTR_DIR | PF_ATTR_RDONLY, &t); x == 0;
             x = pf_fsnext(&t))
            listing += std::string(t.long_name[0] ? t.long_name : t.short_name) + ";";
        f = pf_fopen("d:\\a.txt", "r");
        char buf[32] = {};
        if (f) {
            // pf_fread has filled buf by the time assign copies from it, since arguments are
            // evaluated before the call.
            content.assign(buf, pf_fread(buf, 1, sizeof buf, f));
            pf_fclose(f);
        }
    });
    EXPECT_EQ(r, (std::vector<int>{0, 1, 1, -1, -1, -1, -1, -1}));
    EXPECT_EQ(listing, "a.txt;");
    EXPECT_EQ(content, "old\n");
    EXPECT_TRUE(read_file(img) == before);
}

// The memory block driver (the RAM disk's interface) carries a volume mkfs.fat made.
TEST_F(Kit, MemoryDisk) {
    std::string img = make_image("m.img", 2048, "-F 12");
    std::string bytes = read_file(img);
    std::vector<int> r;
    run_task([&] {
        pdm_init_diskmanager();
        pf_init_prfile2();
        fatkit::mem_disk m;
        // The disk works directly in the buffer of bytes, so the string must not be resized or
        // moved while the drive is in use. The drive letter is computed: 'R' - 5 is 82 - 5 = 77,
        // which is 'M'.
        fatkit::mem_disk_open(&m, reinterpret_cast<uint8_t *>(bytes.data()), static_cast<uint32_t>(bytes.size() / 512), 'R' - 5);
        PF_DRV_TBL *list[] = {&m.drv, nullptr};
        r.push_back(pf_attach(list));
        PF_FILE *f = pf_fopen("m:\\ram.txt", "w");
        r.push_back(static_cast<int>(pf_fwrite("ram", 1, 3, f)));
        r.push_back(pf_fclose(f));
        r.push_back(pf_unmount('M', 0));
    });
    std::vector<int> want{0, 3, 0, 0};
    EXPECT_EQ(r, want);
    // The kit changed the copy in memory and not the image file. It is written back after the
    // unmount so that fsck.fat and mtype can examine the result.
    write_file(img, bytes);
    EXPECT_EQ(run("fsck.fat -n '" + img + "'").status, 0);
    EXPECT_EQ(run("mtype " + mimg(img) + " ::/ram.txt").text, "ram");
}

}  // namespace

namespace {

// Copies up to the terminating zero, which is not included. The pointer must not be null, as it is
// read at once.
std::u16string w(const PF_WCHAR *s) {
    std::u16string r;
    for (; *s; s++) r.push_back(*s);
    return r;
}

// UTF-16 names outside Latin-1 round-trip through the w calls and are what mtools shows; the
// cluster operations run through the server task on such names.
TEST_F(Kit, Utf16NamesAndClusterOperations) {
    std::string img = make_image("u.img", 16384, "-F 16 -s 4");
    fatkit::file_disk d;
    const std::u16string dir = u"d:\\Видео 日本";
    const std::u16string name = dir + u"\\clip Ω-1.mp4";
    const std::u16string tail = dir + u"\\clip Ω-2.mp4";
    std::vector<int> r;
    std::u16string found_w;
    std::string found_8;
    std::mt19937 rng(9);
    // With 4 sectors per cluster a cluster is 2048 bytes, so the data fills exactly four. Random
    // bytes make a misplaced cluster show up in the final comparison.
    const std::string data = rand_data(rng, 4 * 2048);
    // The pointer is good as long as the string it came from. A temporary passed straight into a
    // call, as in the search below, lives until that statement ends.
    auto wp = [](const std::u16string &s) { return reinterpret_cast<const PF_WCHAR *>(s.c_str()); };
    run_task([&] {
        bring_up(&d, img);
        r.push_back(pf_wmkdir(wp(dir)));
        PF_FILE *f = pf_wfopen(wp(name), "w");
        r.push_back(f != nullptr);
        r.push_back(static_cast<int>(pf_fwrite(data.data(), 1, data.size(), f)));
        // inserted into the open file: its size follows at once
        r.push_back(pf_wcinsert(wp(name), 2, 1));
        PF_STAT st;
        r.push_back(pf_fstat_handle(f, &st));
        r.push_back(static_cast<int>(st.size));
        r.push_back(pf_fclose(f));
        r.push_back(pf_wcdelete(wp(name), 2, 1));
        // Cuts the file at byte 2048: the first cluster stays under the old name and the other
        // three, 6144 bytes, become the "-2" file.
        r.push_back(pf_wdivide(wp(name), wp(tail), 2048));
        PF_DTA dta;
        r.push_back(pf_wfsfirst(wp(dir + u"\\*-2.mp4"), 0x7f, &dta));
        found_w = w(dta.long_name_w);
        found_8 = dta.long_name;
        // Appends the first part to the "-2" file and removes its old name. The same call repeated
        // therefore fails with PF_ERR_NOENT.
        r.push_back(pf_wcombine(wp(tail), wp(name)));
        r.push_back(pf_wcombine(wp(tail), wp(name)));
        r.push_back(pf_errnum());
        r.push_back(pf_cinsert("d:\\nothing", 0, 1));
        r.push_back(pf_errnum());
        r.push_back(pf_unmount('D', 0));
    });
    std::vector<int> want{0, 1, 4 * 2048, 1, 0, 5 * 2048, 0, 1, 0, 0, 0, -1, PF_ERR_NOENT, -1, PF_ERR_NOENT, 0};
    EXPECT_EQ(r, want);
    EXPECT_TRUE(found_w == u"clip Ω-2.mp4");
    EXPECT_EQ(found_8, "clip \xce\xa9-2.mp4");   // 8-bit calls see UTF-8
    auto f = run("fsck.fat -n '" + img + "'");
    EXPECT_EQ(f.status, 0) << f.text;
    // mtools in a UTF-8 locale prints the names as UTF-8
    auto l = run("LC_ALL=C.UTF-8 mdir " + mimg(img) + " -/ -b ::/");
    EXPECT_NE(l.text.find("::/Видео 日本/clip Ω-2.mp4"), std::string::npos) << l.text;
    EXPECT_EQ(l.text.find("clip Ω-1.mp4"), std::string::npos) << l.text;
    auto c = run("LC_ALL=C.UTF-8 mtype " + mimg(img) + " '::/Видео 日本/clip Ω-2.mp4'");
    // Dividing and then combining in reverse order rotates the data: clusters 1 to 3 come first
    // and cluster 0 last.
    EXPECT_TRUE(c.text == data.substr(2048) + data.substr(0, 2048));
}

// exFAT through the server task: files past 4 GB (pre-allocated, so the sparse image stays
// small), 64-bit seeks in one call, 64-bit sizes in the status and search records.
TEST_F(Kit, ExFatLargeFilesThroughTheServerTask) {
    for (const char *t : {"mkfs.exfat", "fsck.exfat", "istat", "fls"}) need_tool(t);
    std::string img = path("big.img");
    ASSERT_EQ(run("truncate -s 6G '" + img + "'").status, 0);
    auto mk = run("mkfs.exfat -c 131072 '" + img + "'");
    ASSERT_EQ(mk.status, 0) << mk.text;
    // A position past 32 bits: 4 GiB + 12345 must appear in the handle as position_high 1 and
    // position 12345.
    const uint64_t gib = 1ull << 30, at = 4 * gib + 12345;
    fatkit::file_disk d;
    std::vector<int> r;
    PF_DEVINFO info{};
    PF_STAT st{};
    PF_DTA dta{};
    uint32_t pos_high = 0, pos_low = 0;
    char back[5] = {};
    run_task([&] {
        bring_up(&d, img);
        r.push_back(pf_getdev('D', &info));
        r.push_back(pf_mkdir("d:\\DCIM"));
        PF_FILE *f = pf_fopen("d:\\DCIM\\Big Clip.MP4", "w+");
        r.push_back(f != nullptr);
        // Five steps of 1 GiB, because one call takes a 32-bit count and returns a signed 32-bit
        // one. The total of 5 GiB is reported as size_high 1 and size 1 GiB.
        for (int i = 0; i < 5; i++) r.push_back(pf_fappend(f, static_cast<PF_U32>(gib)) == static_cast<PF_S32>(gib));
        r.push_back(pf_fseek64(f, static_cast<PF_S64>(at), PF_SEEK_SET));
        pos_high = f->position_high;
        pos_low = f->position;
        r.push_back(static_cast<int>(pf_fwrite("tail", 1, 4, f)));
        // The position is at + 4 after the write; going back 4 reads the same bytes again and ends
        // at at + 4.
        r.push_back(pf_fseek64(f, -4, PF_SEEK_CUR));
        r.push_back(static_cast<int>(pf_fread(back, 1, 4, f)));
        // before the start, and past what the heap could hold: refused, the position stays
        r.push_back(pf_fseek64(f, -static_cast<PF_S64>(at) - 5, PF_SEEK_CUR));
        r.push_back(pf_errnum());
        r.push_back(pf_fseek64(f, static_cast<PF_S64>(8 * gib), PF_SEEK_SET));
        r.push_back(f->position_high == 1 && f->position == static_cast<PF_U32>(at + 4));
        // The 32-bit call also works on a large file when the offset itself is small: the end is
        // at 5 GiB, that is high 1 and low 1 GiB.
        r.push_back(pf_fseek(f, 0, PF_SEEK_END));
        r.push_back(f->position_high == 1 && f->position == static_cast<PF_U32>(gib));
        r.push_back(pf_fclose(f));
        // names match without regard to case through the volume's up-case table
        r.push_back(pf_fstat("d:\\dcim\\big clip.mp4", &st));
        r.push_back(pf_fsfirst("d:\\DCIM\\BIG*.mp4", 0x7f, &dta));
        r.push_back(pf_unmount('D', 0));
    });
    std::vector<int> want{0, 0, 1, 1, 1, 1, 1, 1, 0, 4, 0, 4, -1, PF_ERR_INVAL, -1, 1, 0, 1, 0, 0, 0, 0};
    EXPECT_EQ(r, want);
    EXPECT_EQ(info.fat_type, 64u);
    EXPECT_EQ(pos_high, 1u);
    EXPECT_EQ(pos_low, 12345u);
    EXPECT_STREQ(back, "tail");
    EXPECT_EQ(st.size_high, 1u);
    EXPECT_EQ(st.size, static_cast<PF_U32>(gib));
    EXPECT_EQ(dta.size_high, 1u);
    EXPECT_STREQ(dta.long_name, "Big Clip.MP4");
    auto f = run("fsck.exfat -n '" + img + "'");
    EXPECT_EQ(f.status, 0) << f.text;
    // sleuthkit sees the 5 GB size
    auto l = run("fls -r -p -f exfat '" + img + "'");
    size_t at_name = l.text.find("DCIM/Big Clip.MP4");
    ASSERT_NE(at_name, std::string::npos) << l.text;
    // Finds the start of the fls line holding the name. Such a line looks like "r/r 39:" followed
    // by the path, so 4 characters are skipped, or 5 when counting from the newline before it.
    // Cutting at the colon leaves the inode number, here "39".
    size_t line = l.text.rfind('\n', at_name);
    std::string inode = l.text.substr(line == std::string::npos ? 4 : line + 5);
    inode = inode.substr(0, inode.find(':'));
    auto is = run("istat -f exfat '" + img + "' " + inode + " | head -5");
    EXPECT_NE(is.text.find("Size: 5368709120"), std::string::npos) << is.text;
    // the bytes sit where the 64-bit position said: read back by the engine after a remount
    fatkit::image_device dev(img);
    fatkit::volume v;
    ASSERT_EQ(v.mount(&dev), 0);
    fatkit::file fl;
    ASSERT_EQ(v.open(u"DCIM\\Big Clip.MP4", PF_OPEN_READ, false, false, &fl), 0);
    // The engine's position is one 64-bit value and is set directly, without the kit's high and
    // low halves. Finding "tail" there shows that both layers place the bytes alike.
    fl.pos = at;
    uint8_t got[4] = {};
    EXPECT_EQ(v.read(fl, got, 4), 4);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(got), 4), "tail");
    v.close(fl);
}

}  // namespace
