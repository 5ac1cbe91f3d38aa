// Not a test: loading and saving a tuning file of every register (the main file and its six-picture
// extension file) on a card, in lines per wall second, beside Python's configparser reading the
// same assignments as an INI file. Run by `make bench`.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

#include "calib/tunivo.h"
#include "tcal_fixture.h"

namespace {

using namespace tcaltest;

long count_lines(const std::string &s)
{
    long n = 0;
    for (char c : s) n += c == '\n';
    return n;
}

class TunivoBench : public Tcal {};

TEST_F(TunivoBench, LoadAndSaveAgainstConfigparser)
{
    int st = 0;
    cardtest::sh("/usr/bin/python3 " TCAL_TEST_DIR "/tunivo_gen.py " + dir + " lf", &st);
    ASSERT_EQ(st, 0);
    const std::string main = read_host(dir + "/main.txt"), ext = read_host(dir + "/ext.txt");
    put("main.txt", main);
    put("ext.txt", ext);
    const long lines = count_lines(main) + count_lines(ext);
    constexpr int rounds = 40;
    static double load_s, save_s;
    static int bad;
    on_card([] {
        bench_services();
        tunivo_init();
        bad = 0;
        auto t = std::chrono::steady_clock::now();
        for (int i = 0; i < rounds; i++) bad += tunivo_load("d:\\main.txt") != 0;
        load_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
        t = std::chrono::steady_clock::now();
        for (int i = 0; i < rounds; i++) bad += tunivo_save("d:\\out.txt", "d:\\outx.txt") != 0;
        save_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
    });
    ASSERT_EQ(bad, 0);
    const std::string o =
        cardtest::sh("/usr/bin/python3 " TCAL_TEST_DIR "/tunivo_gen.py configparser " + dir + "/main.txt 200", &st);
    ASSERT_EQ(st, 0) << o;
    double py_lines = 0, py_s = 1;
    ASSERT_EQ(sscanf(o.c_str(), "%lf %lf", &py_lines, &py_s), 2) << o;
    const double load_rate = double(lines) * rounds / load_s, save_rate = double(lines) * rounds / save_s;
    const double py_rate = py_lines / py_s;
    printf("tuning file of every register (%ld lines, main and extension, on the card):\n", lines);
    printf("  load %.0f lines/s, save %.0f lines/s; Python configparser %.0f lines/s\n", load_rate, save_rate, py_rate);
    printf("  ratio to configparser: load %.2f, save %.2f\n", load_rate / py_rate, save_rate / py_rate);
}

}  // namespace
