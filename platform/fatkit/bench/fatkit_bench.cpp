// Sequential throughput: 1 GB written and read back through the kit (pf_fopen/pf_fwrite on the
// file-backed driver) into an image file, beside mcopy of the same data into a copy of the same
// image, and through the kit onto an exFAT volume, beside raw pwrite/pread of the same amount (the host's limit).
//   fatkit_bench [MiB] [work folder]
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fatkit/kit.h"
#include "prfile2.h"

namespace {

double now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void report(const char *what, double mib, double secs) {
    std::printf("%-28s %8.1f MiB/s  (%.2f s)\n", what, mib / secs, secs);
}

int sh(const std::string &cmd) { return std::system(cmd.c_str()); }

// Writes and reads back mib MiB through the kit on the image (no server task: the calls run in
// this thread, as before pf_init_prfile2).
bool kit_run(const std::string &img, std::vector<uint8_t> &buf, uint32_t mib, double *w, double *r) {
    const uint32_t chunk = static_cast<uint32_t>(buf.size());
    pdm_init_diskmanager();
    fatkit::file_disk d;
    if (fatkit::file_disk_open(&d, img, false, 'D') < 0) return false;
    PF_DRV_TBL *list[] = {&d.drv, nullptr};
    if (pf_attach(list) < 0) return false;
    double t0 = now();
    PF_FILE *f = pf_fopen("d:\\BENCH.BIN", "w");
    if (!f) return false;
    for (uint32_t i = 0; i < mib; i++)
        if (pf_fwrite(buf.data(), 1, chunk, f) != chunk) return false;
    pf_fclose(f);
    pf_unmount('D', 0);
    fsync(d.fd);
    *w = now() - t0;
    t0 = now();
    f = pf_fopen("d:\\BENCH.BIN", "r");
    if (!f) return false;
    for (uint32_t i = 0; i < mib; i++)
        if (pf_fread(buf.data(), 1, chunk, f) != chunk) return false;
    pf_fclose(f);
    *r = now() - t0;
    pf_unmount('D', 0);
    pf_detach('D');
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    uint32_t mib = argc > 1 ? static_cast<uint32_t>(std::atoi(argv[1])) : 1024;
    std::string dir = argc > 2 ? argv[2] : "/tmp";
    std::string img = dir + "/fatkit_bench.img", imgx = dir + "/fatkit_bench_exfat.img", img2 = dir + "/fatkit_bench_mcopy.img";
    std::string data = dir + "/fatkit_bench.dat", raw = dir + "/fatkit_bench.raw";
    const uint32_t chunk = 1 << 20;
    std::vector<uint8_t> buf(chunk);
    for (size_t i = 0; i < buf.size(); i++) buf[i] = static_cast<uint8_t>(i * 2654435761u >> 13);

    uint32_t img_mib = mib + mib / 8 + 64;
    sh("rm -f " + img + " " + imgx + " " + img2 + " " + data + " " + raw);
    if (sh("mkfs.fat -C -F 32 -s 8 " + img + " " + std::to_string(img_mib * 1024) + " >/dev/null") != 0) return 1;
    sh("cp --sparse=always " + img + " " + img2);

    // the data file for mcopy, and raw pwrite
    int fd = open(raw.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
    double t0 = now();
    for (uint32_t i = 0; i < mib; i++)
        if (pwrite(fd, buf.data(), chunk, static_cast<off_t>(i) * chunk) != static_cast<ssize_t>(chunk)) return 1;
    fsync(fd);
    double t_raw_w = now() - t0;
    close(fd);
    fd = open(raw.c_str(), O_RDONLY);
    t0 = now();
    for (uint32_t i = 0; i < mib; i++)
        if (pread(fd, buf.data(), chunk, static_cast<off_t>(i) * chunk) != static_cast<ssize_t>(chunk)) return 1;
    double t_raw_r = now() - t0;
    close(fd);

    // through the kit, on FAT32 and on an exFAT volume of the same size
    double t_kit_w = 0, t_kit_r = 0, t_ex_w = 0, t_ex_r = 0;
    if (!kit_run(img, buf, mib, &t_kit_w, &t_kit_r)) return 1;
    if (sh("truncate -s " + std::to_string(img_mib) + "M " + imgx + " && mkfs.exfat -c 4K " + imgx +
           " >/dev/null") != 0)
        return 1;
    if (!kit_run(imgx, buf, mib, &t_ex_w, &t_ex_r)) return 1;

    t0 = now();
    if (sh("mcopy -i " + img2 + " " + raw + " ::/BENCH.BIN && sync -f " + img2) != 0) return 1;
    double t_mcopy_w = now() - t0;
    t0 = now();
    if (sh("mtype -i " + img2 + " ::/BENCH.BIN > /dev/null") != 0) return 1;
    double t_mcopy_r = now() - t0;

    std::printf("sequential %u MiB in 1 MiB calls, FAT32 4 KiB clusters, image files in %s\n", mib, dir.c_str());
    report("kit write (pf_fwrite)", mib, t_kit_w);
    report("kit read (pf_fread)", mib, t_kit_r);
    report("kit write, exFAT 4 KiB", mib, t_ex_w);
    report("kit read, exFAT 4 KiB", mib, t_ex_r);
    report("mcopy write", mib, t_mcopy_w);
    report("mtype read", mib, t_mcopy_r);
    report("raw pwrite", mib, t_raw_w);
    report("raw pread", mib, t_raw_r);
    sh("rm -f " + img + " " + imgx + " " + img2 + " " + data + " " + raw);
    return 0;
}
