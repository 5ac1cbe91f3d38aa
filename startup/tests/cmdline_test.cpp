// Kernel command line: the copy out of the boot tags and every query, over well-formed and
// malformed tag lists. Each case boots the firmware (the first query parses in main_task) and
// then asks the queries; a malformed list must leave the line empty, never stop the start-up.
#include <gtest/gtest.h>

#include <boot/boot_tags.h>
#include <core/mem_map.h>
#include <system/cmdline.h>

#include "boot_fixture.h"

namespace {

// Runs a table of boot set-ups: each row gives the boot parameters, the line text and validity
// flag expected afterwards, and queries with their answers. The kind of a query selects the
// firmware call and which wanted field is compared; the small builders fill the other fields with
// null or zero. The tag list helpers start from a well-formed list and insert one tag or change
// one size word, so such a row tests a single fault. A separate test walks the parsed list itself,
// where duplicates remain visible.
struct query {
    enum kind { count, value, exists } k;
    const char *keyword;
    const char *arg;       // value: unused; exists: the value looked for
    int n;                 // value: which value
    int want_int;          // count, exists
    const char *want_text; // value
};

// A count of -1 means that the keyword is absent, 0 that it stands without an equals sign, and
// higher numbers count the comma-separated values, empty ones included: "b=,,x" has 3.
query count_of(const char *kw, int want) { return {query::count, kw, nullptr, 0, want, nullptr}; }
// Values are numbered from 1 and come from the first entry with the keyword. A number out of range
// gives an empty text, not null.
query value_of(const char *kw, int n, const char *want) { return {query::value, kw, nullptr, n, 0, want}; }
// Unlike the count and the value, this looks through repeated keywords too: "k=v k=w" has k with
// w. Case matters, and an empty value is never found.
query exists_of(const char *kw, const char *v, int want) { return {query::exists, kw, v, 0, want, nullptr}; }

std::vector<uint32_t> with_tag_before_line(uint32_t size, uint32_t tag, const std::string &line)
{
    auto w = host_boot::build_tag_list(line);
    // Insert the extra tag (padded to its size) after the core tag.
    std::vector<uint32_t> extra = {size, tag};
    // The size counts words and includes the two header words, so size 4 gives {4, tag, 0, 0}.
    // Size 0 still leaves both header words, a tag that a walk stepping by the size could never
    // get past.
    while (extra.size() < size)
        extra.push_back(0);
    w.insert(w.begin() + BOOT_TAG_CORE_WORDS, extra.begin(), extra.end());
    return w;
}

std::vector<uint32_t> with_line_size(uint32_t size_word, const std::string &line)
{
    auto w = host_boot::build_tag_list(line);
    // The word after the core tag is the line tag's size; the text stays as built. "osd=8bit"
    // needs 9 bytes with its terminator, so size 4 (two header words and 8 bytes) is one byte
    // short, while size 7 leaves room to spare and is accepted.
    w[BOOT_TAG_CORE_WORDS] = size_word;
    return w;
}

// The flag and the text are separate results: a line that is too long leaves the list valid but
// the text empty, while a list outside DRAM or without a leading core tag is itself invalid.
struct line_case {
    const char *name;
    host_boot::boot_params boot;
    std::string want_string;
    int want_valid;
    std::vector<query> queries;
};

// An empty text still sets the line, which differs from the NoLine row, where it is left unset.
host_boot::boot_params line(const std::string &text)
{
    host_boot::boot_params p;
    p.cmdline = text;
    return p;
}

host_boot::boot_params raw(std::vector<uint32_t> words)
{
    host_boot::boot_params p;
    p.raw_words = std::move(words);
    return p;
}

// The line itself is good, so the address alone must account for an empty result.
host_boot::boot_params at(uint32_t addr)
{
    host_boot::boot_params p = line("osd=8bit");
    p.tag_list = addr;
    return p;
}

// "k=" and 1022 letters make 1024 characters, the longest line accepted; one more and it is
// refused whole, not cut. These strings must stand before the table, which copies them during
// static initialisation and keeps a pointer into k1024.
const std::string k1024 = "k=" + std::string(1022, 'a');
const std::string k1025 = "k=" + std::string(1023, 'a');

// What every query answers when there is no line.
const std::vector<query> absent = {count_of("osd", -1), value_of("osd", 1, ""), exists_of("osd", "8bit", 0)};

// One bad character empties the whole line, so even the osd entry in front of a tab is gone. A
// value may contain an equals sign, since the entry is split at the first one.
const line_case line_cases[] = {
    {"Shipped", line("osd=8bit osd=tv_full"), "osd=8bit osd=tv_full", 1,
     {count_of("osd", 1), value_of("osd", 1, "8bit"), value_of("osd", 2, ""),
      exists_of("osd", "tv_full", 1), exists_of("osd", "8bit", 1), exists_of("osd", "TV_FULL", 0),
      exists_of("os", "8bit", 0)}},
    {"TwoValues", line("uhs=sdr50,ddr50"), "uhs=sdr50,ddr50", 1,
     {count_of("uhs", 2), value_of("uhs", 1, "sdr50"), value_of("uhs", 2, "ddr50"),
      value_of("uhs", 3, ""), value_of("uhs", 0, ""), value_of("uhs", -1, "")}},
    {"BareKeyword", line("dsp"), "dsp", 1,
     {count_of("dsp", 0), value_of("dsp", 1, ""), exists_of("dsp", "disable", 0)}},
    {"EmptyValues", line("a= b=,,x c=x,"), "a= b=,,x c=x,", 1,
     {count_of("a", 1), value_of("a", 1, ""), exists_of("a", "", 0), count_of("b", 3),
      value_of("b", 2, ""), value_of("b", 3, "x"), count_of("c", 2), value_of("c", 2, "")}},
    {"RunsOfSpaces", line("   k=v    k=w  z"), "   k=v    k=w  z", 1,
     {count_of("k", 1), value_of("k", 1, "v"), exists_of("k", "w", 1), count_of("z", 0)}},
    {"EqualsInValue", line("p=a=b"), "p=a=b", 1, {count_of("p", 1), value_of("p", 1, "a=b")}},
    {"BadArguments", line("osd=8bit"), "osd=8bit", 1,
     {count_of(nullptr, -1), count_of("", -1), value_of(nullptr, 1, ""), value_of("", 1, ""),
      exists_of(nullptr, "8bit", 0), exists_of("osd", nullptr, 0), exists_of("osd", "", 0)}},
    {"NoLine", host_boot::boot_params{}, "", 1, absent},
    {"EmptyLine", line(""), "", 1, absent},
    {"Longest", line(k1024), k1024, 1, {count_of("k", 1), value_of("k", 1, k1024.c_str() + 2)}},
    {"TooLong", line(k1025), "", 1, absent},
    {"ControlCharacter", line("osd=8bit\tx=1"), "", 1, absent},
    {"DeleteCharacter", line("osd=8bit\x7f"), "", 1, absent},
    {"HighCharacter", line("osd=8bit\xe9"), "", 1, absent},
    {"ListBelowDram", at(0xb0000000u), "", 0, absent},
    {"ListAboveDram", at(0xd0000000u), "", 0, absent},
    {"ListAtDramEnd", at(0xcffffffcu), "", 0, absent},
    {"NoCoreTag", raw({3, BOOT_TAG_CMDLINE, 0x0064736f, 0, BOOT_TAG_END}), "", 0, absent},
    {"CoreThenEnd", raw({BOOT_TAG_CORE_WORDS, BOOT_TAG_CORE, 0, 0, 0, 0, BOOT_TAG_END}), "", 1, absent},
    {"SecondCoreTag", raw(with_tag_before_line(BOOT_TAG_CORE_WORDS, BOOT_TAG_CORE, "osd=8bit")), "", 1, absent},
    {"OtherTagSkipped", raw(with_tag_before_line(4, 0x54410002u, "osd=8bit")), "osd=8bit", 1,
     {count_of("osd", 1)}},
    {"TagOfSizeZero", raw(with_tag_before_line(0, 0x54410002u, "osd=8bit")), "", 1, absent},
    {"CoreTagOfSizeZero", raw({0, BOOT_TAG_CORE, 0, 0}), "", 1, absent},
    {"LineTagOnlyHeader", raw(with_line_size(2, "osd=8bit")), "", 1, absent},
    {"LineTagTooShort", raw(with_line_size(3, "osd=8bit")), "", 1, absent},
    {"LineTagNoRoomForTerminator", raw(with_line_size(4, "osd=8bit")), "", 1, absent},
    {"LineTagLongerThanText", raw(with_line_size(7, "osd=8bit")), "osd=8bit", 1, {count_of("osd", 1)}},
    {"LineTagSizePastDram", raw(with_line_size(0x40000000u, "osd=8bit")), "", 1, absent},
};

class CommandLine : public ::testing::TestWithParam<line_case> {};

TEST_P(CommandLine, QueriesAnswerClearly)
{
    const line_case &c = GetParam();
    const auto r = zq4test::boot_params_run(c.boot);
    ASSERT_TRUE(r.main_task_ended);
    EXPECT_EQ(std::string(cmdline_get_string()), c.want_string);
    EXPECT_EQ(boot_tags_valid(), c.want_valid);
    for (const query &q : c.queries) {
        // A std::string must not be built from null, and some rows pass a null keyword on purpose.
        const std::string what = std::string(q.keyword ? q.keyword : "(null)");
        switch (q.k) {
        case query::count:
            EXPECT_EQ(cmdline_get_count(q.keyword), q.want_int) << "count " << what;
            break;
        case query::value: {
            const char *v = cmdline_get_value(q.keyword, q.n);
            // Fatal, because the comparison below builds a string from this pointer.
            ASSERT_NE(v, nullptr) << "value " << what << " " << q.n;
            EXPECT_EQ(std::string(v), q.want_text) << "value " << what << " " << q.n;
            break;
        }
        case query::exists:
            EXPECT_EQ(cmdline_exists(q.keyword, q.arg), q.want_int)
                << "exists " << what << " " << (q.arg ? q.arg : "(null)");
            break;
        }
    }
}

// The row names become test names, so they must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(Boot, CommandLine, ::testing::ValuesIn(line_cases),
                         [](const auto &info) { return std::string(info.param.name); });

extern "C" mem_map_t mem_map_virtual;   // the start-up's memory map

TEST(CommandLineList, KeepsOrderAndDuplicateKeywords)
{
    ASSERT_TRUE(zq4test::boot_line("osd=8bit sensor osd=tv_full").main_task_ended);
    std::vector<std::string> keys;
    for (const cmdline_entry *e = cmdline_list(); e != nullptr; e = e->next)
        keys.push_back(e->keyword);
    // The second osd is an entry of its own, in the order of the line, although the count and
    // value queries answer from the first.
    EXPECT_EQ(keys, (std::vector<std::string>{"osd", "sensor", "osd"}));
    EXPECT_EQ(cmdline_entry_count(), 3u);
    // The list lives in memory pool 1, inside the cached heap.
    const uint32_t a = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(cmdline_list()));
    const mem_region &heap = mem_map_virtual.cached_heap;   // where it is depends on the image's size
    EXPECT_TRUE(a >= heap.start && a <= heap.end) << std::hex << a;
}

}  // namespace
