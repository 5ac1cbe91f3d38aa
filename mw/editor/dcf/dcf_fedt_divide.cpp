// Dividing a clip at mark A, the sound divide, and the crop and the partial delete (two divides). A cut inside a segment
// is the ISO divide of that file; everything else is renaming: the side that stays keeps the
// clip's names from its first segment on, a new clip gets new DCF names, and the DCF tables are
// told what changed.
#include "core/print.h"
#include "dcf_fedt_int.h"
#include "mw/editor_api.h"
#include "storage/ff.h"

namespace dcfedt {
namespace {

struct side {
    int n = 0;
    char f[MAX_SEGMENTS + 1][NAME];
    void add(const char *name) { copy_name(f[n++], name); }
};

void remove_all(const side &s)
{
    for (int i = 0; i < s.n; i++)
        if (file_exists(s.f[i]) && ff_remove(s.f[i]) != 0) EDT_FAULT();
}

// The files of `s` moved onto the clip's names from segment 0 on; the names past them are freed.
int onto_clip(const side &s, const clip &cl)
{
    for (int k = 0; k < s.n; k++) {
        if (strcmp(s.f[k], cl.s[k].name) == 0) continue;
        say("edt_dcf_divide(): Rename %s to %s", s.f[k], cl.s[k].name);
        if (move_file(s.f[k], cl.s[k].name) < 0) return -1;
    }
    // The DCF management deletes a name with every part of its object; a freed segment name is
    // therefore only cleared on the card, and the clip's object is read again below.
    for (int k = s.n; k < cl.n; k++) {
        if (file_exists(cl.s[k].name) && ff_remove(cl.s[k].name) != 0) return EDT_FAULT();
        say("dmf_del_file %s", cl.s[k].name);
    }
    dcf_refresh_object(cl.s[0].name);
    return 0;
}

// The files of `s` as a new clip: a new main name, then new segment names.
int as_new_clip(const side &s, char *main_out)
{
    for (int k = 0; k < s.n; k++) {
        char to[NAME] = "";
        if (dcf_new_name(s.f[k], k == 0 ? 0 : 1, to) < 0) return -1;
        say("edt_dcf_divide(): Rename %s to %s", s.f[k], to);
        if (move_file(s.f[k], to) < 0) return -1;
        if (k == 0) {
            copy_name(main_out, to);
            dcf_close_new();
        }
    }
    dcf_refresh_object(main_out);
    return 0;
}

bool low_space(const char *who)
{
    const UW free_kb = edtmgr_get_free_space_kb();
    if (free_kb >= MIN_FREE_KB) return false;
    say("%s: Not enough space. Required: %d free: %d KB", who, int(MIN_FREE_KB), int(free_kb));
    return true;
}

// The edit list's first entry is edited; 0, or -1 for an empty list.
int first_entry(const dcf_edt_ctx &c, const char *who, const char *what)
{
    if (c.edit_count == 0) return EDT_FAULT();
    if (c.edit_count > 1) say("%s: Warning! Edit list entry = %d, only 1st entry will be %s!", who, int(c.edit_count), what);
    return 0;
}

// Companion files come from the DCF management's kind-9 answer; an editor that cannot carry a
// companion along refuses rather than leave it describing a clip that is gone.
int refuse_companion(const char *clipname, const char *who)
{
    char comp[NAME] = "";
    if (dcf_companion(clipname, comp) < 0) return 0;
    say("%s: the companion %s of %s cannot be edited", who, comp, clipname);
    return EDT_FAULT();
}

}  // namespace

int edt_dcf_divide(dcf_edt_ctx &c, const char *clipname, UB mode, int dcf_flag)
{
    constexpr char who[] = "edt_dcf_divide()";
    if (low_space(who)) return -2;
    if (first_entry(c, who, "divided") < 0) return -1;
    static clip cl;
    if (cl.open(clipname, who) < 0) return -1;
    say("edt_dcf_divide(): segments = %d", cl.n);
    if (refuse_companion(clipname, who) < 0) return -1;
    const uint64_t a = c.mark_a;
    const seg &last = cl.s[cl.n - 1];
    if (a < cl.s[0].first_idr()) {
        say("edt_dcf_divide(): Mark_A < 1st IDR %d %d", int(a), int(cl.s[0].first_idr()));
        return -3;
    }
    if (dcf_flag && a > last.last_idr_t() && a > last.last_frame()) {
        say("edt_dcf_divide(): Mark_A > last IDR %d %d", int(a), int(last.last_idr_t()));
        return -3;
    }
    const int d = cl.find(a);
    if (d < 0) return EDT_FAULT(-3);
    say("edt_dcf_divide(): found seg=%d %d mark_a=%d %d", d, int(cl.s[d].first_dts), int(a), int(a >> 32));
    static side left, right;
    left = side{}, right = side{};
    int cut = -1;   // a cut between segments cut - 1 and cut
    if (a < cl.s[d].first_idr()) {
        say("edt_dcf_divide(): Mark_A < 1st IDR of seg %d, %d %d", d, int(a), int(cl.s[d].first_idr()));
        cut = d;
    } else if (dcf_flag && a > cl.s[d].last_idr_t() && d + 1 < cl.n) {
        // In the last segment there is no next one to cut before: the file itself is divided.
        say("edt_dcf_divide(): Mark_A > last IDR of seg %d, %d %d", d, int(a), int(cl.s[d].last_idr_t()));
        cut = d + 1;
    }
    if (cut >= 0) {
        for (int i = 0; i < cl.n; i++) (i < cut ? left : right).add(cl.s[i].name);
    } else {
        char ta[NAME], tb[NAME];
        if (!temp_name(cl.s[d].name, 'A', ta) || !temp_name(cl.s[d].name, 'B', tb)) return EDT_FAULT();
        const int r = iso_divide_file(cl.s[d], a, cl.s[d].name, ta, tb);
        if (r != 0) return r;
        for (int i = 0; i < d; i++) left.add(cl.s[i].name);
        left.add(ta), right.add(tb);
        for (int i = d + 1; i < cl.n; i++) right.add(cl.s[i].name);
    }
    c.result_name1[0] = c.result_name2[0] = 0;
    switch (mode) {
    case 1:
        say("edt_dcf_divide(): delete left");
        remove_all(left);
        if (onto_clip(right, cl) < 0) return -1;
        copy_name(c.result_name2, clipname);
        return 0;
    case 2:
        remove_all(right);
        if (onto_clip(left, cl) < 0) return -1;
        copy_name(c.result_name1, clipname);
        return 0;
    default: {
        // The right side's files leave the clip's names first, so that the left side can take
        // segment d's name and the clip keeps no name past its new end.
        if (as_new_clip(right, c.result_name2) < 0) return -1;
        if (onto_clip(left, cl) < 0) return -1;
        copy_name(c.result_name1, clipname);
        return 0;
    }
    }
}

int edt_dcf_sound_divide(dcf_edt_ctx &c, const char *file, UB mode)
{
    constexpr char who[] = "edt_dcf_sound_divide()";
    if (low_space(who)) return -2;
    if (first_entry(c, who, "divided") < 0) return -1;
    movie_info m{};
    if (read_movie(file, c.stream_type, c.stream_type2, &m) < 0 || !m.a_rate) return EDT_FAULT();
    const uint64_t F = uint64_t(m.spf) * 90000 / m.a_rate, L = F * (m.a_frames ? m.a_frames - 1 : 0);
    if (c.mark_a < F) {
        say("edt_dcf_sound_divide(): Mark_A < 1st audio frame size %d %d", int(c.mark_a), int(F));
        return -3;
    }
    if (c.mark_a > L || c.mark_a >> 32) {
        say("edt_dcf_sound_divide(): Mark_A > last audio frame size %d %d", int(c.mark_a), int(L));
        return -3;
    }
    char ta[NAME], tb[NAME];
    if (!temp_name(file, 'A', ta) || !temp_name(file, 'B', tb)) return EDT_FAULT();
    // the ISO divide takes the mark in the track's own time scale: the sound's sample rate
    seg whole{};
    whole.v_rate = 90000, whole.timescale = m.a_rate;
    const int r = iso_divide_file(whole, c.mark_a, file, ta, tb);
    if (r != 0) return r;
    c.result_name1[0] = c.result_name2[0] = 0;
    switch (mode) {
    case 1:
        if (file_exists(file)) ff_remove(file);
        ff_remove(ta);
        if (move_file(tb, file) < 0) return -1;
        copy_name(c.result_name2, file);
        return 0;
    case 2:
        if (move_file(ta, file) < 0) return -1;
        ff_remove(tb);
        copy_name(c.result_name1, file);
        return 0;
    default: {
        char to[NAME] = "";
        // a sound recording's new name comes from the sound root
        if (move_file(ta, file) < 0 || dcf_new_name(file, 0, to, DCF_RTYPE_AUDIO) < 0 || move_file(tb, to) < 0) return -1;
        dcf_close_new(DCF_RTYPE_AUDIO);
        copy_name(c.result_name1, file), copy_name(c.result_name2, to);
        return 0;
    }
    }
}

// A crop keeps [mark A, mark B] and a partial delete removes it: both divide the clip at the
// marks, and the delete joins what is left on either side.
int section(dcf_edt_ctx &c, bool keep)
{
    const char *who = keep ? "edt_dcf_crop()" : "edt_dcf_partial_delete()";
    if (low_space(who)) return -2;
    if (first_entry(c, who, keep ? "cropped" : "partial deleted") < 0) return -1;
    char name[NAME];
    copy_name(name, c.edit_list[0]);
    static clip cl;
    if (cl.open(name, keep ? who : "edt_dcf_divide()") < 0) return -1;
    if (refuse_companion(name, who) < 0) return -1;
    const int o = order_marks(c, cl.s[0]);
    if (o < 0) return o;
    const seg &last = cl.s[cl.n - 1];
    if (c.mark_a < cl.s[0].first_idr()) {
        say(keep ? "edt_dcf_crop(): crop Mark_A < 1st IDR" : "edt_dcf_partial_delete():  Mark_A < 1st IDR");
        if (c.mark_b > last.last_idr_t()) {
            say(" && Mark_B > last IDR");
            return -3;   // nothing would be cut, or the whole clip would go
        }
        c.mark_a = c.mark_b;
        return edt_dcf_divide(c, name, keep ? 2 : 1, 1);
    }
    if (c.mark_b > last.last_idr_t()) {
        if (keep) say("edt_dcf_crop(): Mark_B > last IDR %d %d %d", int(c.mark_b), int(last.last_idr_t()), cl.n);
        return edt_dcf_divide(c, name, keep ? 1 : 2, 1);
    }
    const uint64_t a = c.mark_a;
    c.mark_a = c.mark_b;
    int r = edt_dcf_divide(c, name, keep ? 2 : 0, 1);
    c.mark_a = a;   // whole: a mark past 32 bits is no less a mark
    if (r != 0) return EDT_FAULT(r);
    char left[NAME], right[NAME];
    copy_name(left, c.result_name1), copy_name(right, c.result_name2);
    r = edt_dcf_divide(c, left, keep ? 1 : 2, 0);
    // A delete whose second cut failed removed nothing: joining the sides again is no success.
    if (r != 0 || keep) return r != 0 ? EDT_FAULT(r) : 0;
    r = edt_dcf_merge_two_files(c, left, right);
    return r != 0 ? EDT_FAULT(r) : 0;
}

int edt_dcf_crop(dcf_edt_ctx &c) { return section(c, true); }
int edt_dcf_partial_delete(dcf_edt_ctx &c) { return section(c, false); }

}  // namespace dcfedt
