// mkromfs: builds the camera's ROMFS image (drive Z:) from a folder.
//   mkromfs [--size BYTES] FOLDER IMAGE
// --size pads the image with 0xFF to the partition's size and refuses an image that does not fit.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "romfs_image.h"

int main(int argc, char **argv) {
    unsigned long long size = 0;
    int i = 1;
    if (i + 1 < argc && std::string(argv[i]) == "--size") {
        char *end = nullptr;
        size = std::strtoull(argv[i + 1], &end, 0);
        if (!end || *end || size == 0) {
            std::fprintf(stderr, "mkromfs: bad size %s\n", argv[i + 1]);
            return 2;
        }
        i += 2;
    }
    if (argc - i != 2) {
        std::fprintf(stderr, "usage: mkromfs [--size BYTES] FOLDER IMAGE\n");
        return 2;
    }
    std::vector<mkromfs::file> files;
    std::vector<uint8_t> image;
    std::string err;
    if (!mkromfs::collect_folder(argv[i], files, err) || !mkromfs::build_image(files, image, err)) {
        std::fprintf(stderr, "mkromfs: %s\n", err.c_str());
        return 1;
    }
    if (size) {
        if (image.size() > size) {
            std::fprintf(stderr, "mkromfs: the image (%zu bytes) does not fit in %llu bytes\n",
                         image.size(), size);
            return 1;
        }
        image.resize(size, 0xff);
    }
    std::ofstream out(argv[i + 1], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(image.data()), static_cast<std::streamsize>(image.size()));
    if (!out) {
        std::fprintf(stderr, "mkromfs: cannot write %s\n", argv[i + 1]);
        return 1;
    }
    std::printf("%zu files, %zu bytes\n", files.size(), image.size());
    return 0;
}
