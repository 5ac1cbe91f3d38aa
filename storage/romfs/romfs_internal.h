// What the ROMFS driver entries share with the reader, and the small regular-expression matcher
// behind wildcard searches.
#pragma once

#include <itron.h>

#include "storage/romfs.h"

namespace romfs_impl {

ID mutex();                // 0 before romfs_pre_init
void set_mutex(ID id);
romfs_node *root();        // initialises the reader; nullptr when that fails
UW block_size();
romfs_node *cwd();         // the driver's current directory (nullptr: the root)
void set_cwd(romfs_node *n);
UW total_blocks();         // 0 before initialisation

// POSIX extended regular expressions, newline-sensitive, without groups, alternation or
// intervals (compiling such an expression fails): anchors ^ $, the atoms . [set] [^set] \c and
// literals, each optionally followed by * + or ?. 1 when `re` matches somewhere in `text`, 0
// when not, -1 when `re` is not an expression this matcher takes.
int ere_match(const char *re, const char *text);

}  // namespace romfs_impl
