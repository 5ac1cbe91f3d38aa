// The registry of software-module versions, shown at start-up and by the shell.
#include <string.h>

#include "core/print.h"
#include "core/util.h"

namespace {

ver_entry g_ver[VER_ENTRIES] = {
    {"zeziri", nullptr, 0, 0, "", ""},  {"prkv4", nullptr, 0, 0, "", ""},
    {"prfile", nullptr, 0, 0, "", ""},  {"prfile2", nullptr, 0, 0, "", ""},
    {"ruved", nullptr, 0, 0, "", ""},   {"saiudf", nullptr, 0, 0, "", ""},
    {"iozone", nullptr, 0, 0, "", ""},  {"lwip", nullptr, 0, 0, "", ""},
    {"bondopt", nullptr, 0, 0, "", ""}, {"tcldsp", nullptr, 0, 0, "", ""},
    {"middleware", nullptr, 0, 0, "", ""},
};

// The modules linked into this image and what they report of themselves.
struct ver_provider {
    const char *name;
    const char *build;
    UW date;
    UW time;
};
constexpr ver_provider g_provider[] = {
    {"prkv4", "kernel services 2011-03-03", 20110303, 1299146972},
    {"ruved", "media engine 2012-12-13", 20121213, 1355395652},
    {"bondopt", "bonding options 2010-07-24", 20100724, 1279959454},
    {"middleware", "middleware 2014-08-11", 20140811, 1407738794},
};

#ifndef ZQ4_BUILD_INFO
#define ZQ4_BUILD_INFO "zq4fw"
#endif
constexpr char g_build_info[] = ZQ4_BUILD_INFO " (gcc " __VERSION__ ")";

ver_entry *find(const char *name) {
    if (!name)
        return nullptr;
    for (ver_entry &e : g_ver)
        if (strcmp(e.name, name) == 0)
            return &e;
    return nullptr;
}

}  // namespace

extern "C" {

void ver_fill(void) {
    ver_entry *z = &g_ver[0];
    z->build = g_build_info;
    z->date = 20150530;
    z->time = 1432954820;
    z->revision = "";
    z->branch = "trunk";
    for (const ver_provider &p : g_provider) {
        ver_entry *e = find(p.name);
        if (e) {
            e->build = p.build;
            e->date = p.date;
            e->time = p.time;
        }
    }
}

const char *ver_get_build(const char *name) {
    ver_entry *e = find(name);
    return e ? e->build : nullptr;
}

UW ver_get_date(const char *name) {
    ver_entry *e = find(name);
    return e ? e->date : 0;
}

UW ver_get_time(const char *name) {
    ver_entry *e = find(name);
    return e ? e->time : 0;
}

const char *ver_get_revision(const char *name) {
    ver_entry *e = find(name);
    return e ? e->revision : nullptr;
}

const char *ver_get_branch(const char *name) {
    ver_entry *e = find(name);
    return e ? e->branch : nullptr;
}

int ver_count(void) { return VER_ENTRIES; }

const char *ver_get_name(int index) {
    return (index >= 0 && index < VER_ENTRIES) ? g_ver[index].name : nullptr;
}

}  // extern "C"
