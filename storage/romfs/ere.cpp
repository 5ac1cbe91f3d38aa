// A small matcher for the extended regular expressions that wildcard searches are turned into.
// The C library of the target has no <regex.h>, and a search only ever needs anchors, single
// atoms and their repetition, so this backtracking matcher covers it; an expression with parts
// it does not take (groups, alternation, intervals, character classes) fails to compile, as an
// invalid one would.
#include "romfs_internal.h"

namespace {

bool is_quant(char c) { return c == '*' || c == '+' || c == '?'; }

// Length of the atom at re, or -1 when there is none this matcher takes.
int atom_len(const char *re)
{
    switch (re[0]) {
    case 0: case '(': case ')': case '|': case '{': case '*': case '+': case '?': case '^': case '$':
        return -1;
    case '\\':
        return re[1] ? 2 : -1;
    case '[': {
        int j = 1;
        if (re[j] == '^') ++j;
        if (re[j] == ']') ++j;
        for (; re[j] && re[j] != ']'; ++j)
            if (re[j] == '[' && (re[j + 1] == ':' || re[j + 1] == '.' || re[j + 1] == '=')) return -1;
        return re[j] ? j + 1 : -1;
    }
    default:
        return 1;
    }
}

bool set_has(const char *set, int len, char c)
{
    // set: the characters between '[' (and an optional '^') and ']'
    for (int i = 0; i < len; ++i) {
        if (i + 2 < len && set[i + 1] == '-') {
            if (static_cast<unsigned char>(c) >= static_cast<unsigned char>(set[i]) &&
                static_cast<unsigned char>(c) <= static_cast<unsigned char>(set[i + 2]))
                return true;
            i += 2;
        } else if (set[i] == c) {
            return true;
        }
    }
    return false;
}

// Newline-sensitive: neither '.' nor a non-matching list matches a newline.
bool atom_matches(const char *re, int len, char c)
{
    if (c == 0) return false;
    switch (re[0]) {
    case '.': return c != '\n';
    case '\\': return re[1] == c;
    case '[':
        if (re[1] == '^') return c != '\n' && !set_has(re + 2, len - 3, c);
        return set_has(re + 1, len - 2, c);
    default: return re[0] == c;
    }
}

int check(const char *re)
{
    while (*re) {
        if (*re == '^' || *re == '$') { ++re; continue; }
        const int n = atom_len(re);
        if (n < 0) return -1;
        re += n;
        if (is_quant(*re)) {
            ++re;
            if (is_quant(*re)) return -1;
        }
    }
    return 0;
}

bool match_here(const char *re, const char *text, const char *start)
{
    for (;;) {
        if (*re == 0) return true;
        if (*re == '^') {
            if (text != start && text[-1] != '\n') return false;
            ++re;
            continue;
        }
        if (*re == '$') {
            if (*text && *text != '\n') return false;
            ++re;
            continue;
        }
        const int n = atom_len(re);
        const char q = re[n];
        if (is_quant(q)) {
            const int min = q == '+' ? 1 : 0, max = q == '?' ? 1 : 0x7fffffff;
            int k = 0;
            while (k < max && atom_matches(re, n, text[k])) ++k;
            for (int i = k; i >= min; --i)   // greedy, giving back one character at a time
                if (match_here(re + n + 1, text + i, start)) return true;
            return false;
        }
        if (!atom_matches(re, n, *text)) return false;
        ++text;
        re += n;
    }
}

}  // namespace

namespace romfs_impl {

int ere_match(const char *re, const char *text)
{
    if (!re || !text || check(re) < 0) return -1;
    const char *p = text;
    do {
        if (match_here(re, p, text)) return 1;
    } while (*p++);
    return 0;
}

}  // namespace romfs_impl
