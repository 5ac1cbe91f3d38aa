// Benchmarks of the shell's file commands on the simulated card against the PC tools doing the
// same, every side a whole process, run alternately: a 1 GiB cp against mcopy between two card
// images, and md5 of a 256 MiB file against md5sum.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "testsupport/bench_proc.h"
#include "testsupport/temp_dir.h"

namespace zq4sim::bench {

using namespace testsupport::bench;

namespace {

std::string self_dir()
{
    std::vector<char> buf(4096);
    const ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
    std::string p(buf.data(), n > 0 ? size_t(n) : 0);
    const size_t slash = p.rfind('/');
    return slash == std::string::npos ? "." : p.substr(0, slash);
}

constexpr int pair_runs = 3;
// Virtual seconds the camera runs at the console before md5 is typed: the start-up's 3A has
// settled by then.
constexpr int settle_s = 15;

// Card images of 2.5 GiB (FAT32, 32 KiB clusters) in dir, the first holding big.bin: `bytes`
// varied bytes (kept beside them too).
bool make_cards(const std::string &dir, uint64_t bytes, const std::vector<std::string> &images)
{
    std::string setup = "cd '" + dir + "' && head -c " + std::to_string(bytes) + " /dev/urandom > big.bin";
    for (const std::string &img : images)
        setup += " && truncate -s 2560M " + img + " && mkfs.fat -F 32 -s 64 " + img + " >/dev/null";
    setup += " && MTOOLS_SKIP_CHECK=1 mcopy -i " + images.front() + " big.bin ::";
    return std::system(setup.c_str()) == 0;
}

struct console_runs {
    pair_result p;   // zq4sim with the script, the peer
    series base;     // zq4sim with the same boot and "ls d:\" alone
    double load0 = 0, load1 = 0;
    // The script's own time: the run less the boot and listing without it.
    double net() const { return p.a.wall().median - base.wall().median; }
};

// zq4sim --fast with a.img as its card and `script` at the console, alternately with `peer` (a
// shell command run in dir); then the same boot without the script's work. `before` comes first
// in both (a wait at the console, say), so that the difference is the script's work alone.
console_runs against_peer(const std::string &dir, const std::string &script, const std::string &peer,
                          const std::string &before = "")
{
    std::ofstream(dir + "/base.txt") << before << "ls d:\\\n";
    std::ofstream(dir + "/script.txt") << before << script;
    const std::string sim = "cd '" + dir + "' && '" + self_dir() + "/zq4sim' --fast --card a.img < ";
    console_runs r;
    r.load0 = load_now();
    r.p = alternate(sim + "script.txt > script.out 2>&1", "cd '" + dir + "' && " + peer, pair_runs);
    r.base = repeat(sim + "base.txt > base.out 2>&1", pair_runs);
    r.load1 = load_now();
    return r;
}

}  // namespace

// Returns 0 when both copies ran and their results compare equal with the source.
int card_copy()
{
    const testsupport::temp_dir tmp("zq4bench-cp-");
    const std::string &dir = tmp.path();
    const std::string q = "'" + dir + "'";
    if (!make_cards(dir, 1ull << 30, {"a.img", "b.img"})) {
        std::printf("card copy: setting up the images failed\n");
        return 1;
    }
    // The shell's cp (each run removes the copy the run before made first) against mtools from
    // one image to the other.
    std::ofstream(dir + "/mtoolsrc") << "drive a: file=\"" << dir << "/a.img\"\ndrive b: file=\"" << dir
                                      << "/b.img\"\nmtools_skip_check=1\n";
    const console_runs r = against_peer(dir, "cd d:\\\nrm copy.bin\ncp big.bin copy.bin\nls d:\\\n",
                                        "MTOOLSRC=mtoolsrc mcopy -o a:big.bin b:big.bin");
    const int same = std::system(("cd " + q + " && MTOOLSRC=mtoolsrc mcopy -n a:copy.bin shell.bin && "
                                  "MTOOLSRC=mtoolsrc mcopy -n b:big.bin mtools.bin && cmp -s big.bin shell.bin && "
                                  "cmp -s big.bin mtools.bin").c_str());
    // The card the camera wrote must be clean for a PC.
    const int clean = std::system(("cd " + q + " && fsck.fat -n a.img > fsck.out 2>&1").c_str());
    const pair_result &p = r.p;
    const double mib = 1024.0;
    std::printf("card copy of 1 GiB, whole processes, medians of %d alternating runs: zq4sim --fast with the "
                "shell's cp %s (%.2f s less the same boot and ls without the copy, %.0f MiB/s), mcopy between "
                "two images %s (%.0f MiB/s): %.2fx (pair by pair %.2f-%.2f), the copy alone %.2fx mcopy "
                "(load average %.1f, %.1f at the end)%s%s\n",
                pair_runs, seconds_text(p.a.wall()).c_str(), r.net(), mib / r.net(), seconds_text(p.b.wall()).c_str(),
                mib / p.b.wall().median, p.ratio.median, p.ratio.min, p.ratio.max, r.net() / p.b.wall().median,
                r.load0, r.load1, same == 0 && p.a.all_ok() && p.b.all_ok() ? "" : " -- COPIES DIFFER OR A RUN FAILED",
                clean == 0 ? "" : " -- FSCK.FAT FOUND ERRORS");
    return same == 0 && clean == 0 ? 0 : 1;
}

// Returns 0 when the console's digest is md5sum's.
int card_md5()
{
    const testsupport::temp_dir tmp("zq4bench-md5-");
    const std::string &dir = tmp.path();
    if (!make_cards(dir, 256ull << 20, {"a.img"})) {
        std::printf("md5: setting up the image failed\n");
        return 1;
    }
    // The command is typed once the camera has settled, as at a camera that has been on a while:
    // the first seconds' pictures (3A settling) are in both runs, the boot's and the listing's
    // whole-process time, and out of "md5 alone". The line after md5 keeps the console's input
    // waiting, so the camera runs until md5 is done.
    const console_runs r =
        against_peer(dir, "md5 d:\\big.bin\nls d:\\\n", "md5sum big.bin > md5sum.out", "sleep " + std::to_string(settle_s) + "\n");
    const int same = std::system(("cd '" + dir + "' && grep -q \"^$(cut -c1-32 md5sum.out)\" script.out").c_str());
    const pair_result &p = r.p;
    std::printf("md5 of a 256 MiB file, whole processes, medians of %d alternating runs: zq4sim --fast with "
                "\"sleep %d\" then the console's md5 (256-byte reads) %s (%.2f s less the same boot, sleep and ls "
                "without md5), md5sum %s: %.2fx (pair by pair %.2f-%.2f), md5 alone %.2fx md5sum (load average "
                "%.1f, %.1f at the end)%s\n",
                pair_runs, settle_s, seconds_text(p.a.wall()).c_str(), r.net(), seconds_text(p.b.wall()).c_str(), p.ratio.median,
                p.ratio.min, p.ratio.max, r.net() / p.b.wall().median, r.load0, r.load1,
                same == 0 && p.a.all_ok() && p.b.all_ok() ? "" : " -- DIGESTS DIFFER OR A RUN FAILED");
    return same == 0 ? 0 : 1;
}

}  // namespace zq4sim::bench
