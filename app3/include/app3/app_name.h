// Names the library keeps in fixed fields: whether one ends within its field (the target's C
// library has no strnlen).
#pragma once

#include <string.h>

// True when s is a string of fewer than size characters (its NUL lies within size bytes).
static inline bool app_name_fits(const char *s, size_t size) { return s && memchr(s, 0, size) != nullptr; }
