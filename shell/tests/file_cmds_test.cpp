// Runs the shell's file and volume commands against a FAT32 image held in a host file, then has PC
// tools judge what they left there. The fixture builds a fresh image for every test, with_card
// mounts it inside a started task and runs the test's body, and run looks up one command and
// returns its status and captured text. State passes through globals and statics, because the
// lambdas handed to the task capture nothing. Card contents are checked with the host tools before
// the mount or after with_card has unmounted the volume.
#define _FILE_OFFSET_BITS 64
// The file and volume commands on a card image a PC prepared (mkfs.fat, mcopy): what they print
// and return, and afterwards what fsck.fat and mtools see on the image.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core_fixture.h"
#include "host_tools.h"
#include "fatkit/kit.h"
#include <prfile2.h>
#include <storage/ff.h>
#include <storage/scardmgr.h>

#include "shell/zelqsh.h"
#include "shell/shell.h"
#include "testsupport/temp_dir.h"
#include <core/util.h>

namespace {

using hosttools::sh;

// The card in slot 3 (D:): the kit reaches the image through its file driver, the card manager
// through pread/pwrite of the same file.
int g_fd = -1;
// Cleared by eject and set again in SetUp, so a test that pulls the card does not leave the next
// one without a medium.
UB g_present = 1;
// The size comes from the image file itself: 64 MiB gives 131072 sectors. Moving the file offset
// with lseek disturbs nothing, as pread and pwrite carry their own offsets.
int card_status(scardmgr_status *s) {
    *s = scardmgr_status{};
    s->present = g_present;
    s->fs_type = 0x0c;
    s->sector_size = 512;
    s->total_sectors = static_cast<UW>(lseek(g_fd, 0, SEEK_END) / 512);
    return 0;
}
// A short transfer counts as a failure, not as a partial success. The ull and ll factors keep the
// products in 64 bits; a 32-bit byte offset would wrap at sector 8388608, which is 4 GiB.
int card_read(void *buf, UW start, UW count) {
    return pread(g_fd, buf, count * 512ull, start * 512ll) == ssize_t(count * 512ull) ? 0 : -1;
}
int card_write(const void *buf, UW start, UW count) {
    return pwrite(g_fd, buf, count * 512ull, start * 512ll) == ssize_t(count * 512ull) ? 0 : -1;
}

// Holds the text of the latest command only: run clears it before each call and out_putc appends
// to it.
std::string g_out;
// Carriage returns are dropped, so the expected strings in the tests end their lines with a plain
// \n.
int out_putc(void *, char c, int) {
    if (c != '\r') g_out += c;
    return 0;
}

// One environment serves all commands of a test, so a cd in one run call decides how relative
// names resolve in the next. SetUp puts it back to the root of D:.
zelqsh_env g_env;

struct result {
    int status;
    std::string out;
};

// Runs one command line (words split at blanks) in the calling task.
result run(const std::string &line) {
    // Words are not cut to the console's length here, so the commands' own limits are reached.
    static std::vector<std::string> words;
    // The entries point into the strings of words, so they hold only until the next run call. They
    // are filled after the vector has stopped growing, since a reallocation would move short
    // strings and leave the pointers dangling.
    static char *argv[ZELQSH_ARGS];
    words.clear();
    std::istringstream ss(line);
    // Words beyond ZELQSH_ARGS are dropped, which keeps argv within its bounds.
    for (std::string w; ss >> w && words.size() < ZELQSH_ARGS;) words.push_back(w);
    const int argc = int(words.size());
    for (int i = 0; i < argc; i++) argv[i] = words[i].data();
    g_out.clear();
    zelqsh_cmd_fn fn = zelqsh_find_cmd(argv[0]);
    // No test expects -12345 from a command, so a mistyped or unregistered name shows up as a
    // failed status check with the line in its text.
    if (fn == nullptr) return {-12345, "no such command " + line};
    const int st = fn(&g_env, argc, argv);
    return {st, g_out};
}

// An empty string in out is still a check: it demands that the command prints nothing. Only
// nullptr leaves the text open.
struct step {
    const char *line;
    int status;
    const char *out;   // exact output, or nullptr when only the status counts
};

// Global so that the bodies can reach it: eject announces the removal through it, and the failure
// test sets its sector limits while the volume is mounted.
fatkit::file_disk disk;

// The card leaves the socket: the card manager says no medium, the kit drops the volume.
void eject() {
    // The flag falls before the notification, so a status query made while the removal is being
    // handled already finds no card.
    g_present = 0;
    pdm_disk_notify_media_eject(disk.disk);
}

class FileCmds : public coretest::Core {
protected:
    // Must stay declared before dir, whose initialiser calls tmp.path(); members are initialised
    // in the order of declaration.
    testsupport::temp_dir tmp{"shfile"};
    std::string dir = tmp.path(), img;

    void SetUp() override {
        coretest::Core::SetUp();
        ASSERT_NO_FATAL_FAILURE(hosttools::require({"mkfs.fat", "fsck.fat", "mcopy", "mdir", "mtype"}));
        img = dir + "/card.img";
        int st;
        // The size is in blocks of 1 KiB, so 65536 makes a 64 MiB image; -C creates the file.
        std::string o = sh("mkfs.fat -C -F 32 -n CARD '" + img + "' 65536", &st);
        ASSERT_EQ(st, 0) << o;
        std::ofstream(dir + "/a.txt") << "alpha\n";
        std::ofstream(dir + "/b.txt") << "bravo bravo\n";
        std::string big;
        // The shift by (i >> 12) % 3 changes every 4096 bytes, so a block copied to the wrong
        // place tends to show in a comparison. At i = 4096 the letter is 'a' + 14 + 1 = 'p', where
        // the plain alphabet would give 'o'. The length, 300000, is two pieces of 131072 bytes
        // plus 37856, and it ends inside a sector.
        for (int i = 0; i < 300000; i++) big += char('a' + i % 26 + (i >> 12) % 3);
        std::ofstream(dir + "/big.bin", std::ios::binary) << big;
        o = sh("cd '" + dir + "' && mmd -i card.img ::SUB && mcopy -i card.img a.txt b.txt big.bin :: && "
               "mcopy -i card.img b.txt ::SUB/inner.txt", &st);
        ASSERT_EQ(st, 0) << o;
        g_fd = open(img.c_str(), O_RDWR);
        ASSERT_GE(g_fd, 0);
        g_present = 1;
        g_env = zelqsh_env{};
        g_env.io.out_flags = ZELQSH_IO_CONSOLE;
        g_env.io.putc = out_putc;
        // The current folder is kept with its closing backslash, and pwd prints it in that form.
        // The length limits tested below count that character too.
        snprintf(g_env.cwd, sizeof g_env.cwd, "d:\\");
        fatkit::kit_reset();
    }
    void TearDown() override {
        // The base fixture goes down first, so the descriptor that the card callbacks use stays
        // open until the system under test has ended.
        coretest::Core::TearDown();
        close(g_fd);
    }

    // Runs body with the card mounted as D: and the command list linked; unmounts after it.
    void with_card(std::function<void()> body) {
        // The driver table, the body and the path are statics because the lambda given to start
        // has no captures. They are filled anew on each call, so nothing of an earlier test's card
        // remains in them.
        static scardmgr_drv drv;
        static std::function<void()> b;
        static std::string path;
        b = std::move(body);
        path = img;
        disk = fatkit::file_disk{};
        drv = scardmgr_drv{};
        drv.status = card_status;
        drv.read_sectors = card_read;
        drv.write_sectors = card_write;
        start([] {
            // A failing ASSERT returns from this lambda only, so the body is skipped and the test
            // goes on to its checks with whatever its result variables held. Each layer is brought
            // up before the one that uses it: card manager and slot, disk manager, file system,
            // then the volume.
            ASSERT_EQ(scardmgr_init(), 0);
            ASSERT_EQ(scardmgr_register_slot(3, &drv), 0);
            ASSERT_EQ(pdm_init_diskmanager(), 0);
            ASSERT_EQ(pf_init_prfile2(), 0);
            ASSERT_EQ(fatkit::file_disk_open(&disk, path, false, 'D'), 0);
            // The table of drivers ends with a null pointer, and the disk has to be open before
            // its drv entry is attached.
            PF_DRV_TBL *list[] = {&disk.drv, nullptr};
            ASSERT_EQ(pf_attach(list), 0);
            ASSERT_EQ(ff_init(), 0);
            util_startup_done_set();
            zelqsh_cmd_list_init();
            test_register_storage_cmds();
            b();
            // The volume is unmounted while the disk is still open, and only then is the image
            // file closed. The host tools read the image after this point. The result is not
            // checked, as a body may have ejected the card already.
            pf_unmount('D', 1);
            fatkit::file_disk_close(&disk);
        });
        // The callers read their results as soon as this returns, so a body has to finish within
        // these 600000 ms, ten minutes.
        run_ms(600000);
    }

    // Runs the steps' lines in turn on the card, checking each status and, where given, the
    // exact output; what each printed.
    template <size_t N> std::vector<result> run_steps(const step (&steps)[N]) {
        // These are statics of a template, so each table length N has its own pair; got is cleared
        // because two tests with equally long tables would share it.
        static const step *list;
        static std::vector<result> got;
        list = steps;
        got.clear();
        with_card([] {
            for (size_t i = 0; i < N; i++) got.push_back(run(list[i].line));
        });
        // Loops over the results obtained, not over the table, so a run that stopped early
        // compares only what it has. Callers that need every step assert the size of the returned
        // vector.
        for (size_t i = 0; i < got.size(); i++) {
            SCOPED_TRACE(steps[i].line);
            EXPECT_EQ(got[i].status, steps[i].status) << got[i].out;
            if (steps[i].out) { EXPECT_EQ(got[i].out, steps[i].out); }
        }
        return got;
    }

    // With -n the checker changes nothing on the image, so calling it before the other checks does
    // not alter what they see.
    std::string fsck() {
        int st;
        std::string o = sh("fsck.fat -n '" + img + "'", &st);
        EXPECT_EQ(st, 0) << o;
        return o;
    }
    std::string mtype(const std::string &name) { return sh("mtype -i '" + img + "' '::" + name + "'"); }
    // With -b each entry is a full path on its own line, such as ::/AGAIN.BIN, and folders end in
    // a slash.
    std::string mdir(const std::string &d) { return sh("mdir -b -i '" + img + "' '::" + d + "'"); }
};

TEST_F(FileCmds, CommandsChangeTheCardAsAPcSeesIt) {
    // The steps build on one another, so their order matters. With a wildcard source the last part
    // of the target only stands for the folder: "cp *.txt sub\x" makes SUB/a.txt and SUB/b.txt,
    // not a file x. A cd .. at the root succeeds and stays there, and cp and mv return 0 with
    // their usage text where cat returns -1.
    static const step steps[] = {
        {"pwd", 0, "d:\\\n"},
        {"cd sub", 0, ""},
        {"pwd", 0, "d:\\sub\\\n"},
        {"cat inner.txt", 0, "bravo bravo\n"},
        {"cd ..", 0, ""},
        {"cd ..", 0, ""},
        {"pwd", 0, "d:\\\n"},
        {"cat *.txt", 0, "alpha\nbravo bravo\n"},
        {"cat nothing*.x", -3, "cat: nothing*.x not found!\n"},
        {"cat sub", -3, "cat: sub not found!\n"},
        {"cat", -1, "Usage: cat [file]\n"},
        {"md5 d:\\nosuch", -3, "md5: d:\\nosuch not found!\n"},
        {"md5 sub", -3, "md5: sub not found!\n"},
        {"cp a.txt c.txt", 0, ""},
        {"cp *.txt sub\\x", 0, ""},
        {"cp big.bin d:\\sub\\big2.bin", 0, ""},
        {"cp nothing.txt x.txt", -3, "cp: nothing.txt not found!\n"},
        {"cp a.txt", 0, "Usage: cp [from] [to]\n"},
        {"cd sub", 0, ""},
        {"cp inner.txt ..", 0, ""},
        {"cd ..", 0, ""},
        {"mv b.txt sub\\b2.txt", 0, ""},
        {"mv zz.txt y.txt", -3, "mv: zz.txt not found!\n"},
        {"mv a.txt", 0, "Usage: mv [from] [to]\n"},
        {"rm c.txt", 0, ""},
        {"rm zz*", -3, "rm: zz* not found!\n"},
        {"mkdir new", 0, ""},
        {"mkdir d:\\new2", 0, ""},
        {"mkdir new", -2, "mkdir: 'd:\\new': cannot create directory!\n"},
        {"touch t.txt", 0, ""},
        {"touch a.txt", 0, ""},
        {"rmdir new2", 0, ""},
        {"rmdir sub", -2, nullptr},
        {"chmod +R +h a.txt", 0, ""},
        {"chmod +X a.txt", -2, "Usage1: chmod [+-R|+-A|+-S|+-H] [file]\nUsage2: chmod -d [+-R|+-A|+-S|+-H] [dir] [file]\n"},
        {"chmod -d +S d:\\sub *.txt", 0, ""},
        {"rm a.txt", -2, nullptr},   // read-only now
        {"mkdir bak", 0, ""},
        {"mkdir bak2", 0, ""},
        {"cp *.txt bak\\x", 0, ""},
        {"mv bak\\*.txt bak2\\x", 0, ""},
        {"vol d NEWLABEL", 0, "volume on d drive changed\n"},
        {"vol", -1, "Usage: vol [drive] [name]\n"},
        {"vol q", -2, "drive q volume is not ready!\n"},
    };
    const std::vector<result> got = run_steps(steps);
    ASSERT_EQ(got.size(), std::size(steps));
    fsck();
    EXPECT_EQ(mtype("a.txt"), "alpha\n");
    EXPECT_EQ(mtype("inner.txt"), "bravo bravo\n");
    EXPECT_EQ(mtype("SUB/b2.txt"), "bravo bravo\n");
    EXPECT_EQ(mtype("SUB/a.txt"), "alpha\n");
    EXPECT_EQ(mtype("SUB/b.txt"), "bravo bravo\n");
    EXPECT_EQ(sh("mcopy -n -i '" + img + "' ::SUB/big2.bin '" + dir + "/out.bin' && cmp '" + dir +
                 "/big.bin' '" + dir + "/out.bin' && echo same"),
              "same\n");
    // The searches below match substrings of the whole listing, so a new file whose name merely
    // ends in b.txt or c.txt would break the checks for absence.
    const std::string root = mdir(""), sub = mdir("SUB");
    EXPECT_EQ(root.find("b.txt"), std::string::npos) << root;
    EXPECT_EQ(root.find("c.txt"), std::string::npos) << root;
    EXPECT_NE(root.find("t.txt"), std::string::npos) << root;
    EXPECT_NE(root.find("new/"), std::string::npos) << root;
    EXPECT_EQ(root.find("new2"), std::string::npos) << root;
    // By the time of the copy the root holds a.txt, inner.txt and t.txt. All three pass through
    // bak into bak2, which also shows that the wildcard finds a.txt although it is hidden and
    // read-only by then.
    const std::string bak = mdir("bak"), bak2 = mdir("bak2");
    EXPECT_EQ(bak.find(".txt"), std::string::npos) << bak;
    for (const char *n : {"a.txt", "inner.txt", "t.txt"}) EXPECT_NE(bak2.find(n), std::string::npos) << bak2;
    EXPECT_EQ(mtype("bak2/inner.txt"), "bravo bravo\n");
    EXPECT_NE(sh("mattrib -i '" + img + "' ::a.txt").find("R"), std::string::npos);
    EXPECT_NE(sh("mattrib -i '" + img + "' ::SUB/inner.txt").find("S"), std::string::npos);
    EXPECT_NE(sh("mlabel -s -i '" + img + "' ::").find("NEWLABEL"), std::string::npos);
}

TEST_F(FileCmds, LsListsEntriesAndMd5MatchesTheHost) {
    static result ls, lsr, md5, lsp, lsnone;
    with_card([] {
        ls = run("ls");
        lsr = run("ls -R *.txt");
        lsp = run("ls -p");
        lsnone = run("ls *.none");
        md5 = run("md5 *.*");
    });
    EXPECT_EQ(ls.status, 0);
    EXPECT_NE(ls.out.find(" [SUB]\n"), std::string::npos) << ls.out;
    EXPECT_NE(ls.out.find("      300000 big.bin\n"), std::string::npos) << ls.out;
    EXPECT_NE(ls.out.find("f-a-- "), std::string::npos) << ls.out;
    EXPECT_EQ(lsr.out.find("big.bin"), std::string::npos) << lsr.out;
    // The pattern filters the files listed, not the folders entered: SUB does not match *.txt, yet
    // it gets its heading and its inner.txt is shown.
    EXPECT_NE(lsr.out.find("\nd:\\:\n"), std::string::npos) << lsr.out;
    EXPECT_NE(lsr.out.find("\nd:\\SUB\\:\n"), std::string::npos) << lsr.out;
    EXPECT_NE(lsr.out.find("inner.txt"), std::string::npos) << lsr.out;
    EXPECT_NE(lsp.out.find("4 files, total takes"), std::string::npos) << lsp.out;
    // A pattern without a match is no error for ls, whereas cat, cp and rm answer -3.
    EXPECT_EQ(lsnone.status, 0);
    EXPECT_EQ(lsnone.out, "");
    // md5sum separates digest and name by two blanks and the shell command by a tab, so sed adapts
    // the expected text. The exact comparison also fixes the order of the files and shows that *.*
    // gives no line for the folder SUB.
    const std::string want = sh("cd '" + dir + "' && md5sum a.txt b.txt big.bin | sed 's/  /\\t/'");
    EXPECT_EQ(md5.status, 0);
    EXPECT_EQ(md5.out, want);
}

TEST_F(FileCmds, CwdOfARemovedCardIsOffline) {
    static result before, after, cd_after;
    with_card([] {
        before = run("cd sub");
        eject();
        after = run("ls");
        cd_after = run("cd x");
    });
    EXPECT_EQ(before.status, 0);
    EXPECT_EQ(after.status, -9999);
    EXPECT_EQ(after.out, "cwd 'd:\\sub\\' is offline!\n");
    EXPECT_EQ(cd_after.status, -9999);
}

TEST_F(FileCmds, PathsTooLongAreRefusedAndNothingChanges) {
    static result cd_drive, mkdir_long, cp_long, mv_long, cp_fail;
    static std::string cwd_after;
    // Taken before the card is mounted and compared at the end, so a stray file or folder left by
    // any refused command would show.
    const std::string before = mdir("");
    with_card([] {
        std::string name(253, 'n');   // "d:\\" and 253: 256, no room for the closing backslash
        cd_drive = run("cd d:\\" + name);
        cwd_after = g_env.cwd;
        mkdir_long = run("mkdir " + name);
        const std::string far(530, 'x');
        cp_long = run("cp a.txt " + far);
        mv_long = run("mv a.txt " + far);
        // the destination folder does not exist: the open fails and the status says so
        cp_fail = run("cp a.txt nodir\\a.txt");
    });
    EXPECT_EQ(cd_drive.status, -1);
    EXPECT_EQ(cwd_after, "d:\\");
    EXPECT_EQ(mkdir_long.status, -1);
    EXPECT_EQ(mkdir_long.out, "mkdir " + std::string(253, 'n') + " failed");
    EXPECT_EQ(cp_long.status, -1);
    EXPECT_EQ(mv_long.status, -2);
    EXPECT_LT(cp_fail.status, 0);
    // Searching backwards from position 0 can match only at the start, so this checks a prefix and
    // leaves the rest of the message open.
    EXPECT_EQ(cp_fail.out.rfind("cp: 'nodir\\a.txt' ", 0), 0u) << cp_fail.out;
    fsck();
    EXPECT_EQ(mdir(""), before);
    EXPECT_EQ(mtype("a.txt"), "alpha\n");
}

// A copy whose read or write fails half way (a sector the card cannot read, a write the card
// refuses once) says so and fails, and leaves no part of the file under the target's name; the
// card stays clean and a copy after it is whole. md5 of a file whose read fails says so and
// fails too (no digest of a part passes for the file's).
TEST_F(FileCmds, CpCutShortByAFailedReadOrWriteFailsAndLeavesNoPartOfTheFile) {
    static result rd, wr, again, md5;
    // a file of big.bin's bytes, read for the first time by md5
    ASSERT_EQ(sh("cd '" + dir + "' && cp big.bin c2.bin && mcopy -i card.img c2.bin :: && echo ok"), "ok\n");
    const std::string before = mdir("");
    with_card([] {
        // Without this the first limit would be used up by the FAT: about 131000 clusters at 4
        // bytes each fill some 1000 sectors, more than the 400 allowed, and no file data would be
        // reached.
        run("ls");   // the volume's first access reads its whole FAT
        // The limit is an absolute count, so it is set relative to the sectors read so far. 400
        // sectors are 204800 bytes, which is beyond the first 131072-byte piece and short of the
        // 300000 bytes of the file.
        disk.fail_after_reads = disk.sectors_read + 400;
        md5 = run("md5 c2.bin");
        // past the first 128 KB piece, inside the second
        disk.fail_after_reads = disk.sectors_read + 400;
        rd = run("cp big.bin rd.bin");
        disk.fail_after_writes = static_cast<uint32_t>(disk.sectors_written + 400);
        disk.cut_user = &disk;
        // Lifts the write limit as soon as it strikes, so just one write is refused and the
        // command can still clean up on the card. The callback has no captures and gets the disk
        // through cut_user.
        disk.on_cut = [](void *u) { static_cast<fatkit::file_disk *>(u)->fail_after_writes = UINT32_MAX; };
        wr = run("cp big.bin wr.bin");
        again = run("cp big.bin again.bin");
    });
    for (const result *r : {&rd, &wr}) {
        SCOPED_TRACE(r == &rd ? "read" : "write");
        EXPECT_EQ(r->status, -3);
        EXPECT_EQ(r->out, "cp: I/O error\n");
    }
    EXPECT_EQ(again.status, 0) << again.out;
    EXPECT_EQ(md5.status, -3);
    EXPECT_EQ(md5.out, "md5: I/O error\n");
    fsck();
    const std::string listed = mdir("");
    EXPECT_EQ(listed.find("RD.BIN"), std::string::npos) << listed;
    EXPECT_EQ(listed.find("WR.BIN"), std::string::npos) << listed;
    EXPECT_EQ(sh("mtype -i '" + img + "' ::again.bin | cmp - '" + dir + "/big.bin' && echo same"), "same\n");
    // The listing may grow by exactly one line, the 13 characters of ::/AGAIN.BIN and its line
    // end. That also catches a remnant left under some other name.
    EXPECT_EQ(before.size() + std::string("::/AGAIN.BIN\n").size(), listed.size()) << listed;
}

// The current folder names the folder itself: "." and ".." are folded away, so ".." works even
// in a folder at the length limit and the prompt never shows a "..".
TEST_F(FileCmds, CdFoldsDotsAndWorksAtTheLengthLimit) {
    static std::vector<std::pair<int, std::string>> got;
    got.clear();
    with_card([] {
        // The deepest folder takes 3 + 125 + 1 + 125 + 1 = 255 characters with its closing
        // backslash. One more level named x would need 257, which is why the last cd is refused.
        const std::string a(125, 'a'), b(125, 'b');
        for (const std::string &line : {"mkdir " + a, "cd " + a, "mkdir " + b, "cd " + b, std::string("cd .."),
                                        std::string("cd d:\\..\\.."), std::string("cd sub\\..\\sub\\.\\"),
                                        std::string("cd \\sub\\..\\.."), std::string("cd " + a + "\\" + b + "\\x")}) {
            // The folder is recorded after every command, the mkdir ones too, so got[3] belongs to
            // the second cd and got[4] to the first "..".
            const int st = run(line).status;
            got.emplace_back(st, g_env.cwd);
        }
    });
    ASSERT_EQ(got.size(), 9u);
    const std::string a(125, 'a'), b(125, 'b');
    EXPECT_EQ(got[3], std::make_pair(0, "d:\\" + a + "\\" + b + "\\"));   // 255 characters
    EXPECT_EQ(got[4], std::make_pair(0, "d:\\" + a + "\\"));
    // The path climbs above the root twice; the surplus ".." parts are ignored instead of being an
    // error.
    EXPECT_EQ(got[5], std::make_pair(0, std::string("d:\\")));
    EXPECT_EQ(got[6], std::make_pair(0, std::string("d:\\sub\\")));
    EXPECT_EQ(got[7], std::make_pair(0, std::string("d:\\")));
    EXPECT_EQ(got[8], std::make_pair(-1, std::string("d:\\")));   // past the limit: refused, nothing changes
}

TEST_F(FileCmds, SavebinWritesTheRangeItIsGiven) {
    static result to, len, nodrive, syntax;
    static std::vector<uint8_t> mem(256);
    with_card([] {
        uint8_t *p = reinterpret_cast<uint8_t *>(uintptr_t(coretest::test_cached_start));
        // As 3 and 256 have no common factor, the 256 bytes are all different, zero included (i =
        // 85 gives 256, stored as 0). A shifted, shortened or text-converted file therefore cannot
        // match.
        for (int i = 0; i < 256; i++) p[i] = uint8_t(i * 3 + 1);
        // The expected bytes are copied before any savebin runs, so the comparison does not depend
        // on what the memory holds later.
        std::memcpy(mem.data(), p, 256);
        char a[32], b[32];
        snprintf(a, sizeof a, "0x%x", unsigned(coretest::test_cached_start));
        // The end address after "to" is inclusive: start to start + 255 is 256 bytes, the same
        // range as "l 0x100" below, so both files must be equal.
        snprintf(b, sizeof b, "0x%x", unsigned(coretest::test_cached_start + 255));
        to = run(std::string("savebin d:\\to.bin ") + a + " to " + b);
        len = run(std::string("savebin d:\\len.bin ") + a + " l 0x100");
        // A name without a drive is refused even though the current folder is on D:.
        nodrive = run(std::string("savebin x.bin ") + a + " l 1");
        syntax = run(std::string("savebin d:\\s.bin ") + a + " by 1");
    });
    EXPECT_EQ(to.status, 0) << to.out;
    EXPECT_EQ(len.status, 0) << len.out;
    EXPECT_EQ(nodrive.status, -2);
    EXPECT_EQ(nodrive.out, "no drive assigned\n");
    EXPECT_EQ(syntax.status, -4);
    EXPECT_EQ(syntax.out, "unknown syntax!\n");
    const std::string want(mem.begin(), mem.end());
    EXPECT_EQ(mtype("to.bin"), want);
    EXPECT_EQ(mtype("len.bin"), want);
    fsck();
}

// ---- the file I/O test commands ----

TEST_F(FileCmds, TestCommandsRefuseBadArgumentsAndAbsentSlots) {
    // The differing statuses tell which check refused the line. Only slot 3 is registered, so d
    // passes the slot check while e fails it with -3.
    static const step steps[] = {
        {"t fioprf_thruput", -1, nullptr},
        {"t fioprf_thruput q", -2, nullptr},
        {"t fioprf_thruput e", -3, ""},
        {"t fioprf_thruput d 4096 x 32", -4, nullptr},
        {"t fioprf_thruput d multi 6 1 2 3 4 5 6", -5, "bs_num bigger then 5\n"},
        {"t fioprf_thruput d 4096 8192 1 2 3", -6, nullptr},
        {"t fioffs_uc", -1, "Usage: fioffs_uc [slot]\n"},
        {"t fioffs_uc e", -3, ""},
        {"t fioffs_randvrfy d 1 2 3 4", -1, nullptr},
        {"t chk_frgmt d do_loop_test 20 101", -1, nullptr},
        {"t chk_frgmt c do_fat_chk", -2, "sd drive error !! \n"},
        {"t chk_frgmt d nothing", -1, nullptr},
        {"t paccess_time d 512", -1, "Usage: paccess_time [slot] [bs] [areas]\n"},
        {"t fast_ecn on off x y z w", -1, nullptr},
    };
    const std::vector<result> got = run_steps(steps);
    ASSERT_EQ(got.size(), std::size(steps));
    // Index 9 is the do_loop_test line with 101 files; inserting a step above it in the table
    // means changing this number.
    EXPECT_EQ(got[9].out.rfind("file_num(101) error !!\nUsage: chk_frgmt <drive> op\n", 0), 0u) << got[9].out;
}

TEST_F(FileCmds, RandomPatternFilesVerifyAndStayWhenKept) {
    static result plain, kept;
    with_card([] {
        plain = run("t fioffs_randvrfy d 2");
        kept = run("t fioffs_randvrfy d 3 0 keep");
    });
    EXPECT_EQ(plain.status, 0);
    EXPECT_NE(plain.out.find("2 files with random pattern to be tested\n"), std::string::npos) << plain.out;
    EXPECT_NE(plain.out.find("write 524288 bytes random pattern and verify---d:\\test\\1\\test1_pat.bin\n"
                             "write random pattern and verify ok\n"), std::string::npos) << plain.out;
    EXPECT_NE(plain.out.find("test_fioffs_randvrfy is successful\ntest_fioffs_randvrfy completed!\n"),
              std::string::npos) << plain.out;
    EXPECT_NE(kept.out.find("test_fioffs_randvrfy is successful\n"), std::string::npos) << kept.out;
    fsck();
    const std::string files = mdir("test/1");
    // Files are numbered from 0, so a run with 3 files ends at test2_pat.bin. The first run, with
    // 2 files, stops at test1_pat.bin, so this one can come only from the kept run.
    EXPECT_NE(files.find("test2_pat.bin"), std::string::npos) << files;
    EXPECT_EQ(files.find("test3_pat.bin"), std::string::npos) << files;
    // neighbouring files hold the pattern shifted by one byte
    const std::string a = mtype("test/1/test0_pat.bin"), b = mtype("test/1/test1_pat.bin");
    ASSERT_EQ(a.size(), 524288u);
    ASSERT_EQ(b.size(), 524288u);
    // Byte i of file 1 equals byte i + 1 of file 0, so the comparison drops the first byte of one
    // and the last byte of the other.
    EXPECT_EQ(a.substr(1), b.substr(0, b.size() - 1));
}

TEST_F(FileCmds, UnicodeNamesAndPreallocatedFiles) {
    static result uc, again, loop, region, lgf;
    static int mode_after;
    with_card([] {
        uc = run("t fioffs_uc d");
        // The same command again meets the folder made by the first run and has to fail. The code
        // mode is read after this failure, so the error path too must leave it at 0.
        again = run("t fioffs_uc d");
        mode_after = ff_get_code_mode();
        // Puts the file system's own current folder at the root, whatever the runs before left it
        // at.
        ff_chdir("d:\\");
        loop = run("t chk_frgmt d do_loop_test 2 3 0 1");
        region = run("t fioffs_thruput d one 2");
        lgf = run("t fioprf_lgfvrfy d 4096 1000");
    });
    EXPECT_EQ(uc.status, 0) << uc.out;
    EXPECT_NE(uc.out.find("LongName: 0x41 0x00 0x8e 0x7f 0x42 0x00 0x0b 0x57 "), std::string::npos) << uc.out;
    EXPECT_EQ(again.status, -1);
    EXPECT_EQ(again.out, "ffs unicode testing:\nff_mkdir failed!\n");
    EXPECT_EQ(mode_after, 0);
    EXPECT_EQ(loop.status, 0) << loop.out;
    EXPECT_NE(loop.out.find("do_loop_test(): ff_fappend(d:\\test_2.bin, 2097152) success, r = 2097152 \n"),
              std::string::npos) << loop.out;
    EXPECT_NE(region.out.find("Start to write data to 16 clusters to one file...\n"), std::string::npos)
        << region.out;
    EXPECT_NE(lgf.out.find("bs: 0x3e8    fs: 0x3e8\n"), std::string::npos) << lgf.out;
    EXPECT_NE(lgf.out.find("test_fioprf_lgfvrfy succeed\n"), std::string::npos) << lgf.out;
    fsck();
    const std::string t = mtype("test_1.bin");
    ASSERT_EQ(t.size(), 2097152u);
    EXPECT_EQ(t.front(), '0');
    EXPECT_EQ(t.back(), '1');
    EXPECT_EQ(mtype("UNICODE/NEWFILE.TXT").size(), 72u);
    EXPECT_NE(sh("mdir -i '" + img + "' ::UNICODE").find("A"), std::string::npos);
    // The throughput test must have removed its work file from the root.
    EXPECT_EQ(mdir("").find("throughput_one"), std::string::npos);
}

// Console paths are UTF-8: the card holds the characters typed (as a PC shows them), `ls` shows
// them back, and case folds through the whole up-case table (Greek omega is one name in both
// cases).
TEST_F(FileCmds, Utf8NamesAreTheCharactersTyped) {
    // The second omega line names the file that the first one made, so it succeeds without adding
    // an entry, and only the lower-case spelling may appear in the listings.
    static const step steps[] = {
        {"touch caf\xc3\xa9.txt", 0, ""},
        {"touch \xcf\x89.txt", 0, ""},
        {"touch \xce\xa9.TXT", 0, ""},
        {"mkdir \xe6\x97\xa5\xe6\x9c\xac", 0, ""},
        {"cp a.txt \xe6\x97\xa5\xe6\x9c\xac\\\xe5\x86\x99.txt", 0, nullptr},
        {"ls", 0, nullptr},
    };
    const std::vector<result> got = run_steps(steps);
    const std::string &ls = got.back().out;
    EXPECT_NE(ls.find("caf\xc3\xa9.txt"), std::string::npos) << ls;
    EXPECT_NE(ls.find("\xcf\x89.txt"), std::string::npos) << ls;
    EXPECT_EQ(ls.find("\xce\xa9.TXT"), std::string::npos) << ls;
    fsck();
    // The UTF-8 locale makes mtools print long names as UTF-8, so they can be compared with the
    // bytes typed; -/ descends into folders.
    const std::string pc = sh("LC_ALL=C.UTF-8 mdir -/ -b -i '" + img + "' ::/");
    EXPECT_NE(pc.find("::/caf\xc3\xa9.txt"), std::string::npos) << pc;
    EXPECT_NE(pc.find("::/\xcf\x89.txt"), std::string::npos) << pc;
    EXPECT_EQ(pc.find("\xce\xa9"), std::string::npos) << pc;
    EXPECT_NE(pc.find("::/\xe6\x97\xa5\xe6\x9c\xac/\xe5\x86\x99.txt"), std::string::npos) << pc;
    EXPECT_EQ(sh("LC_ALL=C.UTF-8 mtype -i '" + img + "' '::/\xe6\x97\xa5\xe6\x9c\xac/\xe5\x86\x99.txt'"), "alpha\n");
}

TEST_F(FileCmds, FormatLeavesAnEmptyVolumeAPcAccepts) {
    static result fmt, ls, usage, absent;
    with_card([] {
        fmt = run("format d FAT32");
        ls = run("ls d:\\*.*");
        usage = run("format");
        // The successful format needs the card in place, so the removal comes last and only the
        // final format meets an empty slot.
        eject();
        absent = run("format d");
    });
    EXPECT_EQ(fmt.status, 0) << fmt.out;
    EXPECT_EQ(fmt.out, "format successful!\n");
    EXPECT_EQ(ls.out, "");
    EXPECT_EQ(usage.status, -1);
    EXPECT_EQ(usage.out.rfind("usage: format [drive] [param]\n\t[param]: FAT12|", 0), 0u) << usage.out;
    EXPECT_EQ(absent.status, -2);
    EXPECT_EQ(absent.out, "media unavailable!\n");
    // the formatter lays the volume into a partition, as the camera's cards come
    uint8_t mbr[512];
    ASSERT_EQ(pread(g_fd, mbr, 512, 0), 512);
    // The first partition entry of an MBR starts at byte 446 and holds its first sector at offset
    // 8, hence bytes 454 to 457, lowest first. The top byte is widened to unsigned before the
    // shift, since a value of 128 or more shifted by 24 does not fit a signed int.
    const uint32_t start = mbr[454] | mbr[455] << 8 | mbr[456] << 16 | uint32_t(mbr[457]) << 24;
    ASSERT_GT(start, 0u);
    int st;
    // fsck.fat expects the boot sector at the start of its file, so the volume is copied out from
    // its first sector on.
    std::string o = sh("dd if='" + img + "' of='" + dir + "/vol.img' bs=512 skip=" + std::to_string(start) +
                       " status=none && fsck.fat -n '" + dir + "/vol.img'", &st);
    EXPECT_EQ(st, 0) << o;
    EXPECT_EQ(sh("mdir -b -i '" + dir + "/vol.img' ::"), "");
}

TEST_F(FileCmds, ZeroClusterScanCountsOnlyAllZeroClusters) {
    // sectors 10-14 lie in the volume's reserved area (one sector per cluster here): all zero
    // but the one given a byte
    const uint8_t one = 1;
    // Byte 300 of sector 12 is set, at offset 6444, away from the sector's edges, so a scan that
    // looks only at the first bytes would miss it.
    ASSERT_EQ(pwrite(g_fd, &one, 1, 12 * 512 + 300), 1);
    static result r;
    // The arguments are a first cluster and a count: 10 and 5 cover clusters 10 to 14. With 12 in
    // use the free ones are 10, 11, 13 and 14, so the running total printed at 14 is 4.
    with_card([] { r = run("t chk_frgmt d do_fat_chk local 10 5"); });
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("\nStart checking fat from cluster 10 to cluster 14\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\tNo     14 cluster is free, total free cluster num :      4\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("No     12 cluster"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\n\tFind 4 free cluster from cluster 10 to cluster 14!!!\n"), std::string::npos) << r.out;
}

}  // namespace
