// Shared pieces of the still-format tests: JPEG pictures made by cjpeg in the layout of the DSP's
// still encoder (baseline, standard tables, one table per DQT and DHT segment), a stand-in for the
// recorder's still context over a bit-stream ring, an in-memory file system behind a stream
// back-end, and the host's validators.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "core_fixture.h"
#include "host_tools.h"
#include "mw/exif.h"
#include "mw/format.h"
#include "mw/stream.h"
#include "mwsys/msgmgr.h"
#include "peripheral/peripheral.h"
#include "peripheral/rtc.h"
#include "testsupport/temp_dir.h"

namespace exiftest {

using bytes = std::vector<uint8_t>;

// One folder for the test program, removed when it exits.
inline const std::string &tmpdir() {
    static const testsupport::temp_dir d("exif_test_");
    return d.path();
}

// A file that cannot be opened gives an empty vector, not an error, so callers check for
// emptiness.
inline bytes read_file(const std::string &p) {
    std::ifstream f(p, std::ios::binary);
    return bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}
inline void write_file(const std::string &p, const bytes &b) {
    std::ofstream f(p, std::ios::binary);
    f.write(reinterpret_cast<const char *>(b.data()), std::streamsize(b.size()));
}

// A w x h picture with some structure (gradients and blocks), coded by cjpeg with `args`.
inline bytes make_jpeg(int w, int h, const std::string &args = "", int seed = 0) {
    std::string ppm = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            // Red is a left-to-right ramp: at w = 641, x = 320 gives 320 * 255 / 640 = 127, and
            // seed 1 makes it 167. The inner test keeps a one-pixel-wide picture from dividing by
            // zero.
            ppm.push_back(char((x * 255 / (w > 1 ? w - 1 : 1) + seed * 40) & 255));
            // Green climbs 3 a row, with 90 added on alternate 8 x 8 squares; the mask wraps the
            // sum into a byte.
            ppm.push_back(char((y * 3 + ((x / 8 + y / 8) & 1) * 90 + seed) & 255));
            ppm.push_back(char(((x ^ y) * 7 + seed * 13) & 255));
        }
    // The names are fixed, so each call overwrites the files of the one before; the result is read
    // back before returning.
    const std::string in = tmpdir() + "/in.ppm", out = tmpdir() + "/cj.jpg";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before cjpeg reads it.
    std::ofstream(in, std::ios::binary) << ppm;
    int st = 0;
    const std::string msg = hosttools::sh("cjpeg -quality 85 " + args + " -outfile " + out + " " + in, &st);
    EXPECT_EQ(st, 0) << "cjpeg: " << msg << " (run tools/setup.sh)";
    return read_file(out);
}

// Message ids in the order the listener in Still::go received them; a posted message shows up here
// only once it has been delivered.
inline std::vector<UW> &posted() {
    static std::vector<UW> v;
    return v;
}
inline int posts(UW id) {
    int n = 0;
    for (UW m : posted()) n += m == id;
    return n;
}

inline std::string sh(const std::string &c, int *st = nullptr) { return hosttools::sh(c, st); }

// The decoded pixels of a JPEG (djpeg, PPM).
inline bytes djpeg(const bytes &j) {
    const std::string in = tmpdir() + "/dj.jpg", out = tmpdir() + "/dj.ppm";
    write_file(in, j);
    int st = 0;
    sh("djpeg -outfile " + out + " " + in, &st);
    // Two failed decodes compare equal, so a test comparing pixels must also check that one side
    // is not empty.
    if (st != 0) return {};
    return read_file(out);
}

// ---- an in-memory file system behind a stream back-end ------------------------------------------
struct vfs_file {
    std::string name;
    size_t pos = 0;
};
// Contents by exact name, drive prefix and case included. Tests also read and set entries
// directly, without a stream; Still::go empties the map.
inline std::map<std::string, bytes> &files() {
    static std::map<std::string, bytes> f;
    return f;
}
// Reads left before they start to fail; -1 means they do not fail. With 2, two reads on open
// handles succeed and later ones return -1 until the value is set again.
inline int &fail_reads_after() {
    static int n = -1;
    return n;
}
// The back-end keeps its per-stream state in the handle's ctx: open allocates a vfs_file there,
// close frees it, and the calls between find the contents by name in files().
struct vfs {
    static int zero() { return 0; }
    static int set(stream_handle *, UW, UW) { return 0; }
    static int get(stream_handle *, UW, UW *) { return 0; }
    static int func(UW, UW, UW) { return 0; }
    static int info(stream_handle *) { return 0; }
    static vfs_file *f(stream_handle *h) { return h ? static_cast<vfs_file *>(h->ctx) : nullptr; }
    static int open(stream_handle *h, const char *name, const char *mode) {
        // A handle with a ctx is already open; opening it again would lose the first vfs_file.
        if (!h || !name || h->ctx) return -1;
        auto it = files().find(name);
        // Only the first letter of the mode counts: 'w' creates or empties the file, and other
        // modes need it to exist.
        if (mode[0] == 'w') files()[name].clear();
        else if (it == files().end()) return -1;
        h->ctx = new vfs_file{name, 0};
        return 0;
    }
    static int close(stream_handle *h) {
        delete f(h);
        // Clearing ctx lets the same handle be opened again, and makes a second close harmless.
        if (h) h->ctx = nullptr;
        return 0;
    }
    static int read(stream_handle *h, UW n, void *b) {
        vfs_file *v = f(h);
        if (!v) return -1;
        if (fail_reads_after() == 0) return -1;
        if (fail_reads_after() > 0) fail_reads_after()--;
        bytes &d = files()[v->name];
        // Near the end the count is short: 4 bytes asked at position 8 of a 10-byte file give 2.
        // At or past the end it is 0, not an error.
        const size_t k = v->pos >= d.size() ? 0 : std::min<size_t>(n, d.size() - v->pos);
        memcpy(b, d.data() + v->pos, k);
        v->pos += k;
        return int(k);
    }
    static int write(stream_handle *h, UW n, const void *b) {
        vfs_file *v = f(h);
        if (!v) return -1;
        bytes &d = files()[v->name];
        // Writing inside the file keeps its size; 8 bytes at position 96 of 100 grow it to 104. A
        // gap left by a seek past the end is filled with zeros.
        if (v->pos + n > d.size()) d.resize(v->pos + n);
        memcpy(d.data() + v->pos, b, n);
        v->pos += n;
        return int(n);
    }
    static int seek(stream_handle *h, int64_t o, int origin) {
        vfs_file *v = f(h);
        if (!v) return -1;
        // Origin 1 counts from the current position, 2 from the end, and other values from the
        // start. Only a target before byte 0 is refused.
        const int64_t base = origin == 1 ? int64_t(v->pos) : origin == 2 ? int64_t(files()[v->name].size()) : 0;
        if (base + o < 0) return -1;
        v->pos = size_t(base + o);
        return 0;
    }
    static int eos(stream_handle *h) { return f(h) && f(h)->pos >= files()[f(h)->name].size(); }
    static int64_t tell(stream_handle *h) { return f(h) ? int64_t(f(h)->pos) : -1; }
    static int64_t getlen(stream_handle *h) { return f(h) ? int64_t(files()[f(h)->name].size()) : -1; }
};
inline const stream_io_ops *vfs_ops() {
    static const stream_io_ops o = {
        .init = vfs::zero,
        .lock = vfs::zero,
        .unlock = vfs::zero,
        .set = vfs::set,
        .get = vfs::get,
        .func = vfs::func,
        .info = vfs::info,
        .open = vfs::open,
        .close = vfs::close,
        .read = vfs::read,
        .write = vfs::write,
        .seek = vfs::seek,
        .eos = vfs::eos,
        .tell = vfs::tell,
        .getlen = vfs::getlen,
    };
    return &o;
}

// ---- the recorder's still context ------------------------------------------------------------------
struct still_double {
    // Must stay the first member: the callbacks get a pointer to it and cast that back to the
    // still_double.
    exif_still_ctx s{};
    // Must not be resized after construction, since s and the entries of pics point into it.
    bytes ring;
    std::vector<exif_picture> pics;
    // Sum of the counts handed to release; the pictures themselves stay in pics.
    int released = 0;
    stream_handle h{};

    explicit still_double(size_t ring_size = 4u << 20) : ring(ring_size) {
        s.ring_start = ring.data();
        s.ring_end = ring.data() + ring.size();
        // Picture numbers start at 1, so n = 1 gives pics[0]; a number outside the list returns 2.
        // The lambda captures nothing, as it has to convert to a plain function pointer.
        s.peek = [](exif_still_ctx *c, int n, exif_picture *out) {
            auto *d = reinterpret_cast<still_double *>(c);
            if (n < 1 || n > int(d->pics.size())) return 2;
            *out = d->pics[size_t(n - 1)];
            return 0;
        };
        s.release = [](exif_still_ctx *c, int count) {
            reinterpret_cast<still_double *>(c)->released += count;
            return 0;
        };
        s.io = vfs_ops();
        s.h = &h;
        s.info_valid = 1;
        // Fractions are numerator then denominator, here 1/60 s. The values agree with each other:
        // shutter speed 5.907 is log2(60), and aperture 2.97 is 2 * log2(2.8).
        s.info.exposure_time[0] = 1; s.info.exposure_time[1] = 60;
        s.info.f_number[0] = 28; s.info.f_number[1] = 10;
        s.info.exposure_program = 2;
        s.info.focal_length[0] = 35; s.info.focal_length[1] = 10;
        s.info.subject_distance[0] = 0; s.info.subject_distance[1] = 1;
        s.info.shutter_speed[0] = 5907; s.info.shutter_speed[1] = 1000;
        s.info.aperture[0] = 297; s.info.aperture[1] = 100;
        s.info.exposure_bias[0] = -1; s.info.exposure_bias[1] = 3;
        s.info.max_aperture[0] = 297; s.info.max_aperture[1] = 100;
        s.info.digital_zoom[0] = 1; s.info.digital_zoom[1] = 1;
        s.info.metering_mode = 2;
        s.info.light_source = 0;
        memcpy(s.info.flashpix_version, "0100", 4);
        s.info.colour_space = 1;
        s.info.sensing_method = 2;
        s.info.exposure_index[0] = 100; s.info.exposure_index[1] = 1;
        s.info.file_source = 3;
        s.info.scene_type = 1;
        s.info.iso = 100;
        s.info.focal_length_35mm = 28;
        // The bytes all differ, so a swapped byte or word shows when the words are read back.
        s.maker_words[0] = 0x11223344; s.maker_words[1] = 0x55667788; s.maker_words[2] = 0x99aabbcc;
        static_assert(offsetof(still_double, s) == 0, "the context leads");
    }
    // A picture placed at `at` in the ring (wrapping at its end).
    void add(const bytes &j, int type, size_t at) {
        // Bytes past the ring's end continue at its start, but the recorded address is not
        // wrapped, so `at` must be below the ring size.
        for (size_t i = 0; i < j.size(); i++) ring[(at + i) % ring.size()] = j[i];
        // The size sits above an 8-bit type, so it must fit 24 bits: 1000 bytes of type 1 give
        // 0x3E801.
        pics.push_back(exif_picture{ring.data() + at, uint32_t(j.size()) << 8 | uint32_t(type)});
        s.pictures = int(pics.size());
    }
    // Longer names are cut; the last byte stays the zero it was initialised to and ends the
    // string.
    void name(const char *n) { strncpy(s.name, n, sizeof s.name - 1); }
};

// A capture written as the recorder writes it on a card: through the file stream back-end on a
// handle of its own, opened on the capture's name; the process result (-9 when a step before it
// failed, -8 when a close failed after it).
inline int mux_through_file_stream(still_double &d, uint32_t kind) {
    stream_handle *h = nullptr;
    if (VQP_stream_cmd(MW_STREAM_ALLOC_HANDLE, 0, UW(reinterpret_cast<uintptr_t>(&h))) != 0 || !h) return -9;
    d.s.io = &str_fio_ops;
    d.s.h = h;
    fmt_ctx c{};
    c.instance = &d.s;
    int r = -9;
    if (fmt_exifmux_ops.open(&c) == 0) {
        if (str_fio_ops.open(h, d.s.name, "w") == 0) {
            r = fmt_exifmux_ops.process(&c, kind, 0, 0);
            // The stream closes before the muxer, and the handle is freed last. A failed close
            // only replaces a success, so an error from process is kept.
            if (str_fio_ops.close(h) != 0 && r == 0) r = -8;
        }
        if (fmt_exifmux_ops.close(&c) != 0 && r == 0) r = -8;
    }
    VQP_stream_cmd(MW_STREAM_FREE_HANDLE, 0, UW(reinterpret_cast<uintptr_t>(h)));
    return r;
}

// The board with the format manager's neighbours a still file needs: pools, messages, the clock.
class Still : public coretest::Core {
protected:
    // Runs the body in a task on the simulated board after resetting the shared state. A failed
    // ASSERT in the body only leaves the body, so the checks after go() still run.
    void go(std::function<void()> body) {
        files().clear();
        fail_reads_after() = -1;
        posted().clear();
        start([body] {
            mw_msgmgr_init();
            // Static, so the pointer given to the Message Manager stays valid after this task
            // function returns.
            static mw_msgmgr_listener l = {1, 0xff, 0xffff, [](UW id, UW, UW) { posted().push_back(id); }, nullptr};
            mw_msgmgr_add_listener(&l);
            rtc_init();
            rtc_tm t{};
            // Months count from 0, so 11 is December: files carry 2026:12:24 17:30:05, which the
            // demuxer test expects.
            t.year = 2026; t.mon = 11; t.mday = 24; t.hour = 17; t.min = 30; t.sec = 5;
            rtc_set_tm(&t);
            body();
            dly_tsk(20);   // the Message Manager hands over what was posted
        });
        run_ms(20000);
        if (getenv("EXIF_LOG")) fprintf(stderr, "%s\n", coretest::kernel_console().c_str());
    }
    // Puts a file from memory on the host's disk for the external validators. An unknown name
    // gives an empty file, as the map lookup creates the entry.
    static std::string host_copy(const std::string &vname, const std::string &file) {
        const std::string p = tmpdir() + "/" + file;
        write_file(p, files()[vname]);
        return p;
    }
};

}  // namespace exiftest
