// Kernel command line: the copy out of the boot tags and the keyword list built from it.
#include "system/cmdline.h"

#include <string.h>

#include <boot/boot_tags.h>
#include <itron.h>

static_assert(sizeof(cmdline_value) == 8, "cmdline_value is two words");
static_assert(sizeof(cmdline_entry) == 16, "cmdline_entry is four words");

namespace {

// The boot registers are written by the reset entry before the zero-initialised area is
// cleared, so they must not live there: the initialisers put them among the initialised data.
uint32_t boot_machine_reg = 0xffffffffu;
uint32_t boot_tag_list_reg = 0xffffffffu;

char cmdline_buf[CMDLINE_MAX + 1];

struct cmdline_state {
    cmdline_entry *head;
    cmdline_entry *tail;
    uint32_t count;
    int parsed;
};
cmdline_state cmdline_st;

// The keyword list lives in memory pool 1, the system's cached heap.
constexpr ID CMDLINE_POOL = 1;

// A tag list the boot loader wrote carelessly must not keep the walk going for ever: a sane
// list has a handful of tags, so stop after this many.
constexpr uint32_t CMDLINE_MAX_TAGS = 64;

uint32_t dram_word(uint32_t addr)
{
    return *reinterpret_cast<const volatile uint32_t *>(static_cast<uintptr_t>(addr));
}

// True when [addr, addr + len) lies inside the range the tag list is accepted in.
bool tag_range_ok(uint32_t addr, uint32_t len)
{
    return addr >= BOOT_TAGS_LOW && addr < BOOT_TAGS_HIGH && len <= BOOT_TAGS_HIGH - addr;
}

void *pool_get(uint32_t size)
{
    VP blk = nullptr;
    if (pget_mpl(CMDLINE_POOL, size, &blk) != E_OK)
        return nullptr;
    return blk;
}

char *pool_strndup(const char *s, uint32_t n)
{
    char *p = static_cast<char *>(pool_get(n + 1));
    if (p == nullptr)
        return nullptr;
    memcpy(p, s, n);
    p[n] = '\0';
    return p;
}

// Appends an entry for the keyword; null when memory ran out (the list stays as it was).
cmdline_entry *entry_add(const char *kw, uint32_t kwlen)
{
    cmdline_entry *e = static_cast<cmdline_entry *>(pool_get(sizeof(cmdline_entry)));
    if (e == nullptr)
        return nullptr;
    e->keyword = pool_strndup(kw, kwlen);
    if (e->keyword == nullptr) {
        rel_mpl(CMDLINE_POOL, e);
        return nullptr;
    }
    e->count = 0;
    e->values = nullptr;
    e->next = nullptr;
    if (cmdline_st.tail != nullptr)
        cmdline_st.tail->next = e;
    else
        cmdline_st.head = e;
    cmdline_st.tail = e;
    return e;
}

// Appends a value to the entry; false when memory ran out (the entry stays as it was).
bool value_add(cmdline_entry *e, const char *v, uint32_t vlen)
{
    cmdline_value *node = static_cast<cmdline_value *>(pool_get(sizeof(cmdline_value)));
    if (node == nullptr)
        return false;
    node->value = pool_strndup(v, vlen);
    if (node->value == nullptr) {
        rel_mpl(CMDLINE_POOL, node);
        return false;
    }
    node->next = nullptr;
    cmdline_value **link = &e->values;
    while (*link != nullptr)
        link = &(*link)->next;
    *link = node;
    e->count++;
    return true;
}

// Builds the entry of one token; false when memory ran out.
bool token_parse(const char *tok, uint32_t len)
{
    uint32_t kwlen = 0;
    while (kwlen < len && tok[kwlen] != '=')
        kwlen++;
    cmdline_entry *e = entry_add(tok, kwlen);
    if (e == nullptr)
        return false;
    cmdline_st.count++;
    if (kwlen == len)
        return true;   // no "=": a keyword without values
    // After the "=", every "," ends a value; "key=" gives one empty value.
    const char *v = tok + kwlen + 1;
    const char *end = tok + len;
    for (;;) {
        const char *comma = v;
        while (comma < end && *comma != ',')
            comma++;
        if (!value_add(e, v, static_cast<uint32_t>(comma - v)))
            return false;
        if (comma == end)
            return true;
        v = comma + 1;
    }
}

const cmdline_entry *entry_find(const char *keyword, const cmdline_entry *from)
{
    for (const cmdline_entry *e = from; e != nullptr; e = e->next)
        if (strcmp(e->keyword, keyword) == 0)
            return e;
    return nullptr;
}

void ensure_parsed()
{
    if (!cmdline_st.parsed)
        cmdline_parse();
}

}  // namespace

extern "C" void boot_regs_save(uint32_t machine, uint32_t tag_list)
{
    boot_machine_reg = machine;
    boot_tag_list_reg = tag_list;
}

extern "C" uint32_t boot_get_machine(void) { return boot_machine_reg; }
extern "C" uint32_t boot_get_tag_list(void) { return boot_tag_list_reg; }

extern "C" int boot_tags_valid(void)
{
    const uint32_t addr = boot_tag_list_reg;
    if (!tag_range_ok(addr, 8))
        return 0;
    return dram_word(addr + 4) == BOOT_TAG_CORE ? 1 : 0;
}

extern "C" void cmdline_copy(void)
{
    // A reset that kept the zero-initialised area must not keep the previous command line.
    memset(cmdline_buf, 0, sizeof cmdline_buf);
    cmdline_st = cmdline_state{};

    uint32_t addr = boot_tag_list_reg;
    if (!tag_range_ok(addr, 8) || dram_word(addr + 4) != BOOT_TAG_CORE)
        return;

    for (uint32_t walked = 0; walked < CMDLINE_MAX_TAGS; walked++) {
        const uint32_t size = dram_word(addr);
        const uint32_t tag = dram_word(addr + 4);
        if (walked > 0 && (tag == BOOT_TAG_END || tag == BOOT_TAG_CORE))
            return;   // no command line in the list
        if (tag == BOOT_TAG_CMDLINE) {
            if (size <= BOOT_TAG_HEADER_WORDS || size > (BOOT_TAGS_HIGH - addr) / 4)
                return;   // no room for the text, or a size past DRAM
            // The text ends at its terminator inside the tag; a tag without one (or a line
            // longer than the limit) is not taken.
            const uint32_t room = boot_cmdline_room(size);
            const uint32_t scan = room < CMDLINE_MAX + 1 ? room : CMDLINE_MAX + 1;
            if (!tag_range_ok(addr + 8, scan))
                return;
            const char *text = reinterpret_cast<const char *>(static_cast<uintptr_t>(addr + 8));
            uint32_t len = 0;
            while (len < scan && text[len])
                len++;
            if (len == scan)
                return;
            for (uint32_t i = 0; i < len; i++) {
                const unsigned char c = static_cast<unsigned char>(text[i]);
                if (c < 0x20 || c > 0x7e)
                    return;
            }
            memcpy(cmdline_buf, text, len);
            cmdline_buf[len] = '\0';
            return;
        }
        // A tag shorter than its own header would leave the walk standing on the same tag.
        if (size < BOOT_TAG_HEADER_WORDS || size > (BOOT_TAGS_HIGH - addr) / 4)
            return;
        addr += size * 4;
        if (!tag_range_ok(addr, 8))
            return;
    }
}

extern "C" const char *cmdline_get_string(void) { return cmdline_buf; }

extern "C" void cmdline_parse(void)
{
    if (cmdline_st.parsed)
        return;
    cmdline_st.parsed = 1;

    const uint32_t len = static_cast<uint32_t>(strlen(cmdline_buf));
    char *copy = pool_strndup(cmdline_buf, len);
    if (copy == nullptr)
        return;
    uint32_t i = 0;
    while (i < len) {
        while (i < len && copy[i] == ' ')
            i++;
        const uint32_t start = i;
        while (i < len && copy[i] != ' ')
            i++;
        if (i > start && !token_parse(copy + start, i - start))
            break;   // out of memory: keep what was built
    }
    rel_mpl(CMDLINE_POOL, copy);
}

extern "C" int cmdline_get_count(const char *keyword)
{
    if (keyword == nullptr || keyword[0] == '\0')
        return -1;
    ensure_parsed();
    const cmdline_entry *e = entry_find(keyword, cmdline_st.head);
    return e != nullptr ? e->count : -1;
}

extern "C" const char *cmdline_get_value(const char *keyword, int n)
{
    if (keyword == nullptr || keyword[0] == '\0' || n < 1)
        return "";
    ensure_parsed();
    const cmdline_entry *e = entry_find(keyword, cmdline_st.head);
    if (e == nullptr || n > e->count)
        return "";
    const cmdline_value *v = e->values;
    for (int k = 1; k < n && v != nullptr; k++)
        v = v->next;
    return v != nullptr ? v->value : "";
}

extern "C" int cmdline_exists(const char *keyword, const char *value)
{
    if (keyword == nullptr || keyword[0] == '\0' || value == nullptr || value[0] == '\0')
        return 0;
    ensure_parsed();
    for (const cmdline_entry *e = entry_find(keyword, cmdline_st.head); e != nullptr;
         e = entry_find(keyword, e->next))
        for (const cmdline_value *v = e->values; v != nullptr; v = v->next)
            if (strcmp(v->value, value) == 0)
                return 1;
    return 0;
}

extern "C" const cmdline_entry *cmdline_list(void)
{
    ensure_parsed();
    return cmdline_st.head;
}

extern "C" uint32_t cmdline_entry_count(void) { return cmdline_st.count; }
