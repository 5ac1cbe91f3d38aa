// Benchmark: a 1 GiB file copied by the shell's cp on the simulated card, against mtools copying
// the same file between two card images, both in the same run on the same disk.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "testsupport/temp_dir.h"

namespace zq4sim {

namespace {

using wall = std::chrono::steady_clock;

double run_timed(const std::string &cmd, int *status)
{
    const auto t0 = wall::now();
    const int st = std::system(cmd.c_str());
    *status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return std::chrono::duration<double>(wall::now() - t0).count();
}

std::string self_dir()
{
    std::vector<char> buf(4096);
    const ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
    std::string p(buf.data(), n > 0 ? size_t(n) : 0);
    const size_t slash = p.rfind('/');
    return slash == std::string::npos ? "." : p.substr(0, slash);
}

}  // namespace

// Returns 0 when both copies ran and their results compare equal with the source.
int bench_card_copy()
{
    const std::string zq4sim = self_dir() + "/zq4sim";
    const testsupport::temp_dir tmp("zq4bench-cp-");
    const std::string &dir = tmp.path();
    const std::string q = "'" + dir + "'";
    // Two cards of 2.5 GiB (FAT32, 32 KiB clusters) and a source file of 1 GiB of varied bytes.
    std::string setup = "cd " + q + " && head -c 1073741824 /dev/urandom > big.bin"
                        " && truncate -s 2560M a.img && truncate -s 2560M b.img"
                        " && mkfs.fat -F 32 -s 64 a.img >/dev/null && mkfs.fat -F 32 -s 64 b.img >/dev/null"
                        " && MTOOLS_SKIP_CHECK=1 mcopy -i a.img big.bin ::";
    int st;
    if (std::system(setup.c_str()) != 0) {
        std::printf("card copy: setting up the images failed\n");
        return 1;
    }
    // The shell's cp, less the same boot and listing without it.
    std::ofstream(dir + "/base.txt") << "ls d:\\\n";
    std::ofstream(dir + "/cp.txt") << "cd d:\\\ncp big.bin copy.bin\nls d:\\\n";
    const std::string sim = "cd " + q + " && '" + zq4sim + "' --fast --card a.img < ";
    const double base = run_timed(sim + "base.txt > base.out 2>&1", &st);
    const double shell = run_timed(sim + "cp.txt > cp.out 2>&1", &st) - base;
    // mtools from one image to the other.
    std::ofstream(dir + "/mtoolsrc") << "drive a: file=\"" << dir << "/a.img\"\ndrive b: file=\"" << dir
                                      << "/b.img\"\nmtools_skip_check=1\n";
    const double mtools =
        run_timed("cd " + q + " && MTOOLSRC=mtoolsrc mcopy a:big.bin b:big.bin", &st);
    const int same = std::system(("cd " + q + " && MTOOLSRC=mtoolsrc mcopy -n a:copy.bin shell.bin && "
                                  "MTOOLSRC=mtoolsrc mcopy -n b:big.bin mtools.bin && cmp -s big.bin shell.bin && "
                                  "cmp -s big.bin mtools.bin").c_str());
    // The card the camera wrote must be clean for a PC.
    const int clean = std::system(("cd " + q + " && fsck.fat -n a.img > fsck.out 2>&1").c_str());
    const double mib = 1024.0;
    double load[3] = {0, 0, 0};
    if (getloadavg(load, 3) < 0) load[0] = -1;
    std::printf("card copy of 1 GiB: shell cp at the zq4sim --fast console %.2f s (%.0f MiB/s), "
                "mcopy between two images %.2f s (%.0f MiB/s): cp takes %.2fx mcopy's time "
                "(load average %.1f)%s%s\n",
                shell, mib / shell, mtools, mib / mtools, shell / mtools, load[0],
                same == 0 ? "" : " -- COPIES DIFFER", clean == 0 ? "" : " -- FSCK.FAT FOUND ERRORS");
    return same == 0 && clean == 0 ? 0 : 1;
}

}  // namespace zq4sim
