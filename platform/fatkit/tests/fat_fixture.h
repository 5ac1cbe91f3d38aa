// Shared helpers of the kit's tests: a fresh temporary folder per test, the FAT tools run as
// black boxes (a missing tool fails the test), image building, and the engine's own listing.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "fatkit/engine.h"
#include "testsupport/temp_dir.h"

namespace fattest {

namespace fs = std::filesystem;

// The exit code of a shell command and what it printed, stdout and stderr together. A status of -1
// means the command could not be started or did not end by a normal exit, so a comparison with 0
// catches those cases too.
struct run_out {
    int status;
    std::string text;
};

inline run_out run(const std::string &cmd) {
    // popen captures stdout alone, hence the redirection. It binds to the last simple command of
    // cmd: in "a && b" the error output of b is captured, that of a is not.
    std::string full = cmd + " 2>&1";
    FILE *p = popen(full.c_str(), "r");
    run_out r{-1, ""};
    if (!p) return r;
    std::array<char, 4096> buf;
    size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) r.text.append(buf.data(), n);
    int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

// ASSERT_EQ returns from this helper, not from its caller. When it fails during SetUp, googletest
// sees the fatal failure and skips the test body.
inline void need_tool(const char *tool) {
    ASSERT_EQ(run(std::string("command -v ") + tool).status, 0)
        << tool << " is missing: run tools/setup.sh";
}

// Binary mode keeps the bytes as they are. A file that cannot be opened gives an empty string, the
// same as an empty file, so callers that must tell the two apart need another check.
inline std::string read_file(const std::string &p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

inline void write_file(const std::string &p, const std::string &data) {
    std::ofstream f(p, std::ios::binary);
    f << data;
}

class TempDir : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char *t : {"mkfs.fat", "fsck.fat", "mcopy", "mdir", "mmd"}) need_tool(t);
        // The variables go into the environment of this process and are inherited by the tools
        // that run() starts. The last argument replaces a value already set by the user's shell.
        setenv("MTOOLS_SKIP_CHECK", "1", 1);
        setenv("MTOOLS_NO_VFAT", "0", 1);
    }
    std::string path(const std::string &name) const { return dir + "/" + name; }

    // mkfs.fat image of `kib` KiB with the given options. With `part_start` the volume sits in
    // partition 1 of an MBR at that sector.
    std::string make_image(const std::string &name, uint32_t kib, const std::string &opts,
                           uint32_t part_start = 0) {
        std::string img = path(name);
        if (part_start == 0) {
            // The checks in this method are EXPECT because ASSERT cannot be used in a function
            // that returns a value. A failed mkfs.fat is recorded and the path still comes back.
            auto r = run("mkfs.fat -C " + opts + " '" + img + "' " + std::to_string(kib));
            EXPECT_EQ(r.status, 0) << r.text;
            return img;
        }
        std::string vol = img + ".vol";
        // The volume is made in its own file first. The -h option writes part_start into the boot
        // sector as the hidden sector count, so that it agrees with the partition entry built
        // below.
        auto r = run("mkfs.fat -C -h " + std::to_string(part_start) + " " + opts + " '" + vol + "' " +
                     std::to_string(kib));
        EXPECT_EQ(r.status, 0) << r.text;
        std::string v = read_file(vol);
        // Zeroes for the sectors in front of the volume, with the MBR in the first of them. For
        // part_start 63 that is 63 * 512 = 32256 bytes, and the volume follows directly.
        std::string mbr(static_cast<size_t>(part_start) * 512, '\0');
        // Partition entry 1 starts at byte 446: the type is at offset 4, the start sector at 8 and
        // the sector count at 12, both little-endian. A start of 2048 (0x800) is stored as 00 08
        // 00 00.
        uint8_t *pe = reinterpret_cast<uint8_t *>(&mbr[446]);
        pe[4] = 0x0c;
        uint32_t secs = static_cast<uint32_t>(v.size() / 512);
        for (int i = 0; i < 4; i++) {
            pe[8 + i] = static_cast<uint8_t>(part_start >> (8 * i));
            pe[12 + i] = static_cast<uint8_t>(secs >> (8 * i));
        }
        mbr[510] = '\x55';
        mbr[511] = '\xaa';
        write_file(img, mbr + v);
        fs::remove(vol);
        return img;
    }

    // "-i image@@offset" for mtools
    static std::string mimg(const std::string &img, uint32_t part_start = 0) {
        // mtools wants the offset in bytes: part_start 2048 gives "@@1048576". The quotes let the
        // shell take a path with spaces as one word.
        return "-i '" + img + (part_start ? "@@" + std::to_string(part_start * 512) : std::string()) + "'";
    }

    // tmp must stay declared above dir: members are initialised in declaration order, and dir
    // takes its value from tmp.
    testsupport::temp_dir tmp{"fatkit-"};
    std::string dir = tmp.path();
};

inline std::string u8(const std::u16string &s) { return fatkit::narrow(s); }

// path -> content ("/" suffix for directories), as the engine sees the volume.
inline int engine_tree(fatkit::volume &v, std::map<std::string, std::string> *out, const std::string &base = "",
                       uint32_t cl = UINT32_MAX, int depth = 0) {
    // A damaged volume can hold a directory that leads back to itself. The limit turns that into a
    // format error instead of endless recursion; the root is depth 0.
    if (depth > 32) return -PF_ERR_FORMAT;
    // UINT32_MAX stands for "begin at the root", which is looked up by the empty path. Recursive
    // calls pass the real first cluster.
    if (cl == UINT32_MAX) {
        int r = v.dir_of(u"", &cl);
        if (r < 0) return r;
    }
    // Entries are collected first, so files are opened and subdirectories walked after the listing
    // has ended, not from inside its callback.
    std::vector<fatkit::entry> es;
    int r = v.list(cl, [&](const fatkit::entry &e) {
        // Following "." or ".." would walk the same directories again, and a volume label is
        // neither a file nor a directory.
        if (e.short_name != u"." && e.short_name != u".." && !(e.attr & PF_ATTR_VOLUME)) es.push_back(e);
        return true;
    });
    if (r < 0) return r;
    for (auto &e : es) {
        std::string p = base + "/" + u8(e.name());
        if (e.is_dir()) {
            (*out)[p + "/"] = "";
            if (e.first_cluster == 0) return -PF_ERR_FORMAT;
            if ((r = engine_tree(v, out, p, e.first_cluster, depth + 1)) < 0) return r;
        } else {
            fatkit::file f;
            std::u16string wp = fatkit::widen(p.c_str());
            if ((r = v.open(wp, PF_OPEN_READ, false, false, &f)) < 0) return r;
            std::string data(e.size, '\0');
            // An empty file skips the read and counts as 0 bytes, which passes the size check
            // below. The file is closed before r is examined, so an error does not leave it open.
            r = e.size ? v.read(f, reinterpret_cast<uint8_t *>(data.data()), e.size) : 0;
            v.close(f);
            if (r < 0) return r;
            if (static_cast<uint32_t>(r) != e.size) return -PF_ERR_FORMAT;
            (*out)[p] = data;
        }
    }
    return 0;
}

// The same through mtools: mdir -/ -b for the names, mcopy -s for the contents.
inline std::map<std::string, std::string> mtools_tree(const std::string &mi, const std::string &scratch) {
    std::map<std::string, std::string> out;
    auto l = run("mdir " + mi + " -a -/ -b ::/");
    std::istringstream in(l.text);
    std::string line;
    // The scratch folder is emptied first, otherwise a file left by an earlier call could pass for
    // content of this image.
    std::filesystem::remove_all(scratch);
    std::filesystem::create_directories(scratch);
    run("mcopy -s -n " + mi + " '::/*' '" + scratch + "/'");
    while (std::getline(in, line)) {
        // Drops messages that run() merged in from stderr. A kept line such as "::/DCIM/a.txt"
        // becomes "/DCIM/a.txt", the same key engine_tree builds, so the two maps can be compared
        // directly.
        if (line.rfind("::", 0) != 0) continue;
        std::string p = line.substr(2);
        if (!p.empty() && p.back() == '/') out[p] = "";
        else out[p] = read_file(scratch + p);
    }
    return out;
}

inline std::string rand_data(std::mt19937 &rng, size_t n) {
    std::string s(n, '\0');
    for (auto &c : s) c = static_cast<char>(rng());
    return s;
}

// A seeded random workload on a mounted volume: create, write at random offsets (past the end
// too), truncate by reopening, remove, mkdir, rmdir, rename and move, long and short names.
// *out is what the volume must hold afterwards (path -> data, "/" suffix for directories).
inline void random_workload(fatkit::volume &v, fatkit::block_device &dev, uint32_t seed, int steps,
                            std::map<std::string, std::string> *out) {
    std::mt19937 rng(seed);
    std::map<std::string, std::string> &model = *out;
    // Directories are held here without the trailing slash, with "" for the root, so that dir +
    // "/" + name forms a path. The model holds them with the slash. Both lists must change
    // together, and *out must come in without directories, since those would be missing here.
    std::vector<std::string> dirs{""};
    auto pick_name = [&](void) {
        // Seven stems, twenty numbers and three endings give 420 names per directory, few enough
        // that clashes occur in a long run.
        static const char *stems[] = {"a", "B", "clip", "Long File Name", "DSC", "x.y", "day 21090"};
        std::string s = stems[rng() % 7];
        s += std::to_string(rng() % 20);
        if (rng() % 2) s += rng() % 2 ? ".MP4" : ".txt";
        return s;
    };
    auto pick = [&](bool want_dir) -> std::string {
        std::vector<std::string> c;
        for (auto &[p, d] : model)
            if ((p.back() == '/') == want_dir) c.push_back(p);
        return c.empty() ? "" : c[rng() % c.size()];
    };
    auto w = [](const std::string &p) {
        std::string q = p;
        if (!q.empty() && q.back() == '/') q.pop_back();
        return fatkit::widen(q.c_str());
    };
    // Uses the engine's name_equal on the whole path instead of ==, so the model sees a clash
    // where the engine sees one.
    auto exists = [&](const std::string &p) {
        for (auto &[k, d] : model) {
            std::string kk = k.back() == '/' ? k.substr(0, k.size() - 1) : k;
            if (fatkit::name_equal(fatkit::widen(kk.c_str()), fatkit::widen(p.c_str()))) return true;
        }
        return false;
    };
    for (int step = 0; step < steps; step++) {
        int op = rng() % 10;
        if (op <= 3) {   // write at a random offset (maybe past the end), or truncate with "w"
            std::string p = rng() % 3 ? pick(false) : "";
            if (p.empty()) {
                p = dirs[rng() % dirs.size()] + "/" + pick_name();
                if (exists(p)) continue;
            }
            bool trunc = rng() % 5 == 0;
            fatkit::file f;
            ASSERT_EQ(v.open(w(p), PF_OPEN_READ | PF_OPEN_WRITE, true, trunc, &f), 0) << p;
            // Creates an empty model entry for a new file. The reference stays valid while the map
            // changes elsewhere, but not after this entry is erased, which is why the no-space
            // branch ends in continue without touching d.
            std::string &d = model[p];
            if (trunc) d.clear();
            // The offset runs from 0 to size + 2999, so a write can start beyond the end and leave
            // a gap.
            uint32_t off = rng() % (d.size() + 3000);
            std::string data = rand_data(rng, rng() % (rng() % 4 ? 3000 : 40000));
            f.pos = off;
            int r = v.write(f, reinterpret_cast<const uint8_t *>(data.data()), data.size());
            v.close(f);
            if (r == -PF_ERR_NOSPC) {
                // With the volume full, the model cannot tell how much of the data went in. The
                // entry is dropped, the volume is mounted anew, and whatever the file now holds
                // becomes the expected content.
                model.erase(p);
                ASSERT_EQ(v.unmount(), 0);
                ASSERT_EQ(v.mount(&dev), 0);
                // the file may exist with what fit: re-read it into the model
                fatkit::entry e;
                if (v.lookup(w(p), &e) == 0) {
                    fatkit::file g;
                    ASSERT_EQ(v.open(w(p), PF_OPEN_READ, false, false, &g), 0);
                    std::string back(e.size, '\0');
                    v.read(g, reinterpret_cast<uint8_t *>(back.data()), e.size);
                    v.close(g);
                    model[p] = back;
                }
                continue;
            }
            ASSERT_GE(r, 0) << p;
            // A gap reads as zeroes, and just the r bytes the engine accepted count. With 100
            // bytes in the file, off 250 and r 50, bytes 100 to 249 become zero and the size
            // becomes 300.
            if (d.size() < off) d.resize(off, '\0');
            if (d.size() < off + static_cast<size_t>(r)) d.resize(off + r);
            d.replace(off, r, data.substr(0, r));
        } else if (op == 4) {   // remove
            std::string p = pick(false);
            if (p.empty()) continue;
            ASSERT_EQ(v.remove(w(p)), 0) << p;
            model.erase(p);
        } else if (op == 5) {   // mkdir
            std::string p = dirs[rng() % dirs.size()] + "/" + pick_name();
            if (exists(p) || p.size() > 200) continue;
            int r = v.mkdir(w(p));
            if (r == -PF_ERR_NOSPC) continue;
            ASSERT_EQ(r, 0) << p;
            model[p + "/"] = "";
            dirs.push_back(p);
        } else if (op == 6) {   // rmdir of an empty directory
            std::string p = pick(true);
            if (p.empty()) continue;
            bool empty = true;
            // p ends in "/", so "/a1/" is no prefix of "/a10/x" and a neighbour with a similar
            // name does not make the directory look full.
            for (auto &[k, d] : model)
                if (k != p && k.rfind(p, 0) == 0) empty = false;
            int r = v.rmdir(w(p));
            ASSERT_EQ(r, empty ? 0 : -PF_ERR_NOTEMPTY) << p;
            if (empty) {
                model.erase(p);
                dirs.erase(std::find(dirs.begin(), dirs.end(), p.substr(0, p.size() - 1)));
            }
        } else {   // rename or move a file
            std::string p = pick(false);
            if (p.empty()) continue;
            std::string q = dirs[rng() % dirs.size()] + "/" + pick_name();
            int r = v.rename(w(p), w(q));
            // The model still shows the state before the rename, so exists(q) tells whether the
            // target was taken. When q names p itself the result is left unchecked; in both cases
            // the model stays as it is.
            if (exists(q)) {
                if (!fatkit::name_equal(w(p), w(q))) { ASSERT_EQ(r, -PF_ERR_EXIST) << p << " " << q; }
                continue;
            }
            if (r == -PF_ERR_NOSPC) continue;
            ASSERT_EQ(r, 0) << p << " -> " << q;
            model[q] = model[p];
            model.erase(p);
        }
    }
}

}  // namespace fattest
