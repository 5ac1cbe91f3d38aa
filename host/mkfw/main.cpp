// mkfw: builds partition images, firmware files and the boot chain's images.
//   mkfw image OUT RAW --ver MAJOR.MINOR --date YYYY/MM/DD [--addr A] [--flag F] [--gzip] [--spare 512|2048]
//   mkfw fw OUT [--model NAME] [--cmdline TEXT] PART=IMAGE...
//   mkfw bst OUT [--build N]                         the 2048-byte bootstrap
//   mkfw payload OUT bld|hal|pri [--build N] [--size N]
//   mkfw prog OUT [--model NAME] [--cmdline TEXT] [--build N] PART=IMAGE...
// On any error nothing is written.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>

#include "zq4/image_id.h"
#include "boot_file.h"
#include "fw_file.h"

namespace {

// Returns exit status 2 for a malformed command line, while fail returns 1 for a request that was
// understood but could not be met.
int usage()
{
    std::cerr << "usage: mkfw image OUT RAW --ver MAJOR.MINOR --date YYYY/MM/DD [--addr A] [--flag F]\n"
                 "                       [--gzip] [--spare 512|2048]\n"
                 "       mkfw fw OUT [--model NAME] [--cmdline TEXT] PART=IMAGE...\n"
                 "       mkfw bst OUT [--build N]\n"
                 "       mkfw payload OUT bld|hal|pri [--build N] [--size N]\n"
                 "       mkfw prog OUT [--model NAME] [--cmdline TEXT] [--build N] PART=IMAGE...\n";
    return 2;
}

// An empty file counts as a success and gives an empty vector; make_image and check_parts refuse
// it later.
bool read_file(const std::string &path, mkfw::bytes &out)
{
    std::ifstream f(path, std::ios::binary);
    if (!f) return false;
    out.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    return !f.bad();
}

// Written to a temporary name first so that a failed write leaves no partial output.
bool write_file(const std::string &path, const mkfw::bytes &data)
{
    // The temporary name lies in the same folder as the target, so the rename stays within one
    // file system and replaces an older output in one step.
    const std::string tmp = path + ".tmp";
    {
        // The block closes the file before it is renamed.
        std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
        if (!f) return false;
        f.write(reinterpret_cast<const char *>(data.data()), std::streamsize(data.size()));
        // Buffered bytes may fail only when they are written out, so the result is known only
        // after this flush.
        if (!f.flush()) {
            std::remove(tmp.c_str());
            return false;
        }
    }
    if (std::rename(tmp.c_str(), path.c_str()) != 0) {
        std::remove(tmp.c_str());
        return false;
    }
    return true;
}

// Base 0 lets the prefix choose the base: 0x10 is 16, 010 is 8 and 10 is ten. Trailing characters,
// as in 12k, are refused, and v changes only on success.
bool parse_num(const std::string &s, uint32_t &v)
{
    char *end = nullptr;
    const unsigned long n = std::strtoul(s.c_str(), &end, 0);
    if (s.empty() || *end || n > 0xffffffffUL) return false;
    v = uint32_t(n);
    return true;
}

int fail(const std::string &why)
{
    std::cerr << "mkfw: " << why << "\n";
    return 1;
}

// The common end of all commands: a builder's error stops it before the output path is touched.
int write_result(const std::string &err, const std::string &out_path, const mkfw::bytes &out)
{
    if (!err.empty()) return fail(err);
    if (!write_file(out_path, out)) return fail("cannot write " + out_path);
    return 0;
}

// Options are only collected in the loop and applied after it, so their order on the command line
// does not matter.
int cmd_image(int argc, char **argv)
{
    if (argc < 4) return usage();
    const std::string out_path = argv[2], raw_path = argv[3];
    mkfw::image_spec spec;
    bool gzip = false;
    uint32_t spare_page = 0;
    for (int i = 4; i < argc; i++) {
        const std::string opt = argv[i];
        // The only option without a value, so it is handled before the test for a following
        // argument.
        if (opt == "--gzip") {
            gzip = true;
            continue;
        }
        if (i + 1 >= argc) return usage();
        const std::string val = argv[++i];
        unsigned a = 0, b = 0, c = 0;
        // Converted only when something follows the last number. 1.2 gives a count of 2, while
        // 1.2x gives 3 and is refused.
        char tail;
        if (opt == "--ver") {
            if (std::sscanf(val.c_str(), "%u.%u%c", &a, &b, &tail) != 2 || a > 0xffff || b > 0xffff)
                return fail("bad version '" + val + "'");
            // Each half was limited to 16 bits above, so 1.2 packs to 0x00010002 without the parts
            // overlapping.
            spec.ver_num = a << 16 | b;
        } else if (opt == "--date") {
            // Only the field widths are checked here. 2024/02/30 passes as 0x07e8021e and is
            // refused later by make_image, which knows the calendar.
            if (std::sscanf(val.c_str(), "%u/%u/%u%c", &a, &b, &c, &tail) != 3 || a > 0xffff || b > 255 || c > 255)
                return fail("bad date '" + val + "'");
            spec.ver_date = a << 16 | b << 8 | c;
        } else if (opt == "--addr") {
            if (!parse_num(val, spec.mem_addr)) return fail("bad address '" + val + "'");
        } else if (opt == "--flag") {
            if (!parse_num(val, spec.flag)) return fail("bad flag '" + val + "'");
        } else if (opt == "--spare") {
            // As other page sizes stop here, spare_page is 0 (no spare areas), 512 or 2048 from
            // now on.
            if (!parse_num(val, spare_page) || (spare_page != 512 && spare_page != 2048))
                return fail("bad page size '" + val + "' (512 or 2048)");
        } else {
            return usage();
        }
    }
    mkfw::bytes raw, img;
    if (!read_file(raw_path, raw)) return fail("cannot read " + raw_path);
    // Compressed first: the spare areas belong to the pages as they lie on the flash.
    if (gzip && !raw.empty()) {
        // Empty input skips this step: its compressed form would not be empty, and make_image
        // could no longer refuse it.
        mkfw::bytes z;
        const std::string err = mkfw::gzip_bytes(raw, z);
        if (!err.empty()) return fail(err);
        raw.swap(z);
        // Added to whatever bits --flag gave, so the header tells how the data are stored even if
        // the user did not say so.
        spec.flag |= mkfw::IMAGE_FLAG_GZIP;
    }
    if (spare_page && !raw.empty()) {
        mkfw::bytes s;
        // The result needs no test, because a wrong page size is the one thing this call refuses
        // and the option parsing has already excluded it.
        mkfw::interleave_spare(raw, spare_page, s);
        raw.swap(s);
        spec.flag |= mkfw::IMAGE_FLAG_SPARE;
    }
    // make_image has filled img before write_result runs, since arguments are evaluated before the
    // call and img is passed by reference.
    return write_result(mkfw::make_image(raw, spec, img), out_path, img);
}

// The firmware file (header first) or the programmer file (stub first, header last).
int cmd_fw(int argc, char **argv, bool programmer)
{
    if (argc < 3) return usage();
    const std::string out_path = argv[2];
    mkfw::fw_spec spec;
    uint32_t build_id = 0;
    std::vector<mkfw::part_input> parts;
    for (int i = 3; i < argc; i++) {
        const std::string a = argv[i];
        // For the plain firmware file this option is not recognised; it holds no equals sign and
        // so ends in the usage text below.
        if (programmer && a == "--build") {
            if (i + 1 >= argc || !parse_num(argv[++i], build_id)) return usage();
            continue;
        }
        if (a == "--model" || a == "--cmdline") {
            if (i + 1 >= argc) return usage();
            (a == "--model" ? spec.model_name : spec.cmdline) = argv[++i];
            continue;
        }
        // Splits at the first equals sign, so the path may contain more of them. The name is not
        // checked here but by check_parts, once all files have been read.
        const auto eq = a.find('=');
        if (eq == std::string::npos) return usage();
        mkfw::part_input p;
        p.name = a.substr(0, eq);
        if (!read_file(a.substr(eq + 1), p.image)) return fail("cannot read " + a.substr(eq + 1));
        parts.push_back(std::move(p));
    }
    // The builders would accept an empty list and produce a file with no images, so it is stopped
    // here.
    if (parts.empty()) return fail("no partition image given");
    mkfw::bytes out;
    const std::string err = programmer ? mkfw::build_programmer(parts, spec, build_id, out)
                                       : mkfw::build(parts, spec, out);
    return write_result(err, out_path, out);
}

// bst OUT [--build N] and payload OUT KIND [--build N] [--size N].
int cmd_boot_image(int argc, char **argv, bool bootstrap)
{
    // Index of the first option: a payload has its kind between the output path and the options.
    const int first = bootstrap ? 3 : 4;
    if (argc < first) return usage();
    uint32_t build_id = 0, size = 0, kind = 0;
    if (!bootstrap) {
        const std::string k = argv[3];
        // 0 stands for an unknown name, which the next line turns into an error.
        kind = k == "bld" ? IMAGE_KIND_BLD : k == "hal" ? IMAGE_KIND_HAL : k == "pri" ? IMAGE_KIND_PRI : 0;
        if (!kind) return fail("unknown payload kind '" + k + "'");
    }
    // Every option here takes a value, so arguments are read in pairs and a lone last one leads to
    // the usage text.
    for (int i = first; i < argc; i += 2) {
        const std::string opt = argv[i];
        if (i + 1 >= argc) return usage();
        // Picks the variable that the value goes to. --size is known only for payloads, so with a
        // bootstrap it gives null and is refused like any unknown option.
        uint32_t *v = opt == "--build" ? &build_id : (!bootstrap && opt == "--size") ? &size : nullptr;
        if (!v || !parse_num(argv[i + 1], *v)) return usage();
    }
    mkfw::bytes out;
    const std::string err = bootstrap ? mkfw::make_bootstrap(build_id, out)
                                      : mkfw::make_payload(kind, build_id, size, out);
    return write_result(err, argv[2], out);
}

}  // namespace

// fw and prog share one handler, as do bst and payload, with the flag choosing the variant. The
// exit status is 0 for success, 1 for a failed request and 2 for wrong usage.
int main(int argc, char **argv)
{
    if (argc < 2) return usage();
    const std::string cmd = argv[1];
    if (cmd == "image") return cmd_image(argc, argv);
    if (cmd == "fw") return cmd_fw(argc, argv, false);
    if (cmd == "prog") return cmd_fw(argc, argv, true);
    if (cmd == "bst") return cmd_boot_image(argc, argv, true);
    if (cmd == "payload") return cmd_boot_image(argc, argv, false);
    return usage();
}
