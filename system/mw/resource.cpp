// The resource manager: one counting semaphore per resource, requested in sets per operation.
#include <string.h>

#include <core/print.h>
#include <mwsys/dsp_ops.h>
#include <mwsys/resource.h>

namespace {

// mutex guards the search and growth of res, while dsp_mutex is held over DSP boots and mode
// changes, so a long boot does not hold up look-ups. After initialisation records are only added,
// so a pointer from lookup_locked() stays valid once the mutex is released.
struct res_mgr {
    UH initialised;
    UH count;
    H mutex;
    H dsp_mutex;
    // Indexed by category, 1 to 12; entry 0 exists only to keep the index direct, as
    // mw_resource_add() refuses category 0.
    UW capacity[MW_RES_CATEGORIES];
    mw_resource res[MW_RESOURCES];
};
// Four halfwords, 13 capacities and 32 records of 16 bytes: 8 + 52 + 512 = 572 bytes.
static_assert(sizeof(res_mgr) == 8 + 4 * 13 + 16 * 32, "manager record");

struct op_point {
    // set1 and set2 come in through res_set() and steer mw_res_set_playback(): a nonzero set1 can
    // raise flag[2], a nonzero set2 overrides the requested mode.
    UH set1;
    UH set2;
    UB cfg[2][MW_RES_CFG_SIZE];   // [0] the other record, [1] the current one
    UW extra[12];
};

res_mgr mgr;
op_point opp;
// The duplex operation in force, 1 or 2, or 0 for none; mw_res_duplex(0) reads it to know what to
// undo.
UW duplex_variant;

// Each identifier packs a category and an instance: 0x404 is category 2, instance 4, and 0x10c is
// category 6, instance 1.
constexpr UW boot_ids[] = {0x2, 0x404, 0x104, 0x204, 0x6, 0x8, 0xa, 0x10,
                           0x12, 0xc, 0x10c, 0xe, 0x10e, 0x16, 0x18};
// Works out to 0x204, which is among boot_ids, so mw_resource_init() adds it.
constexpr UW hdmi_id = MW_RES_ID(2, 2);

UW category(UW id) { return (id >> 1) & 0x7f; }

// The caller must hold mgr.mutex. Code that already holds it uses this and not lookup_locked(),
// since one task cannot lock a µITRON mutex twice.
mw_resource *lookup(UW id)
{
    for (UW i = 0; i < mgr.count; i++)
        if (mgr.res[i].id == id)
            return &mgr.res[i];
    return nullptr;
}

mw_resource *lookup_locked(UW id)
{
    if (mgr.mutex > 0)
        loc_mtx(mgr.mutex);
    mw_resource *r = lookup(id);
    if (mgr.mutex > 0)
        unl_mtx(mgr.mutex);
    return r;
}

// A null descriptor becomes identifier 0, which no resource can have because its category is 0, so
// it ends up as an unknown resource.
UW id_of(const mw_res_desc *d) { return d ? d->id : 0; }

// Requests and liberations inside the operation sets.
int req(UW id, TMO tmo, UW owner)
{
    const mw_res_desc d = {id, 0, 0};
    return mw_resource_request(&d, tmo, owner);
}

int lib(UW id)
{
    const mw_res_desc d = {id, 0, 0};
    return mw_resource_liberate(&d);
}

// A set requested in order; on the first failure the resources already taken go back, so a
// partly failed set never holds anything.
int req_list(const UW *ids, UW n, TMO tmo, UW owner, UW *taken)
{
    // The time-out applies to each resource in turn, so five resources with a time-out of 100 can
    // wait up to 500 in all.
    for (UW i = 0; i < n; i++) {
        if (req(ids[i], tmo, owner) != 0) {
            // i is the index that failed and holds nothing; a failure at index 2 gives back
            // ids[1], then ids[0].
            while (i--)
                lib(ids[i]);
            return -1;
        }
        if (taken)
            *taken = i + 1;
    }
    return 0;
}

// A or B: B only when A fails; 1 when B was taken.
int req_alt(UW a, UW b, TMO tmo, UW owner)
{
    // With an endless time-out a busy A is simply waited for, so B is tried only when A is
    // disabled, unknown or its wait ends in an error.
    if (req(a, tmo, owner) == 0)
        return 0;
    return req(b, tmo, owner) == 0 ? 1 : -1;
}

// Goes through the whole list even if one release fails. *last gets the final result and is left
// as it was for an empty list.
void lib_list(const UW *ids, UW n, int *last)
{
    for (UW i = 0; i < n; i++)
        *last = lib(ids[i]);
}

// Owners are operation codes here, because request_set() passes its own op as the owner of what it
// takes.
bool owned_by(const UW *ids, UW n, UW owner)
{
    for (UW i = 0; i < n; i++) {
        const mw_resource *r = lookup_locked(ids[i]);
        if (!r || r->owner != owner)
            return false;
    }
    return true;
}

constexpr UW preview[] = {0x2, 0x404, 0x104, 0x204, 0xa};
// The preview list without 0x2, so duplex playback does not depend on who owns that one.
constexpr UW dplx_vout[] = {0x404, 0x104, 0x204, 0xa};
constexpr UW play_tail[] = {0x12, 0x10};
constexpr UW still[] = {0x404, 0x104, 0x204, 0xa, 0x12};

// Several resources then an alternative then more: gives back what it took when a later step
// fails.
int req_seq(const UW *head, UW nh, UW a, UW b, const UW *tail, UW nt, TMO tmo, UW owner)
{
    if (req_list(head, nh, tmo, owner, nullptr) != 0)
        return -1;
    const int alt = req_alt(a, b, tmo, owner);
    if (alt < 0) {
        int dummy;
        lib_list(head, nh, &dummy);
        return -1;
    }
    if (req_list(tail, nt, tmo, owner, nullptr) != 0) {
        int dummy;
        // alt is 1 when b was granted, so the one actually held goes back. The tail needs nothing
        // here, as req_list() has already undone its own part.
        lib(alt ? b : a);
        lib_list(head, nh, &dummy);
        return -1;
    }
    return alt;
}

// One operation's needs: all of head, then one of the two alternatives, then all of tail.
// MW_RESOURCE_AV_RECORD, for example, takes 0x6 and then 0xc or else 0x10c, but only while all
// five preview resources belong to MW_RESOURCE_PREVIEW. A set with a tail needs an alternative
// too, since only req_seq() requests the tail.
struct op_set {
    UW op;
    const UW *head;
    UW nh;
    UW alt_a, alt_b;     // 0: no alternative
    const UW *tail;
    UW nt;
    UW cond_owner;       // nonzero: requested only while cond is owned by this operation
    const UW *cond;
    UW nc;
    const char *req_text;
    const char *rel_text;
};

constexpr UW one_8[] = {0x8};
constexpr UW one_6[] = {0x6};
constexpr UW one_10[] = {0x10};
constexpr UW one_16[] = {0x16};
constexpr UW record_head[] = {0x404, 0x104, 0x204, 0x8, 0xa};

constexpr op_set op_sets[] = {
    {MW_RESOURCE_IDLE, one_16, 1, 0, 0, nullptr, 0, 0, nullptr, 0, nullptr, nullptr},
    {0xb800100cu, record_head, 5, 0xe, 0x10e, play_tail, 2, 0, nullptr, 0, nullptr, nullptr},
    {0xb800100du, still, 5, 0, 0, nullptr, 0, 0, nullptr, 0, nullptr, nullptr},
    {0xb800100eu, one_8, 1, 0xe, 0x10e, nullptr, 0, 0, nullptr, 0, nullptr, nullptr},
    {0xb800100fu, still, 5, 0, 0, nullptr, 0, 0, nullptr, 0, nullptr, nullptr},
    {MW_RESOURCE_PREVIEW, preview, 5, 0, 0, nullptr, 0, 0, nullptr, 0, nullptr, nullptr},
    {0xb8001011u, one_6, 1, 0xc, 0x10c, nullptr, 0, 0, nullptr, 0, nullptr, nullptr},
    {MW_RESOURCE_AV_RECORD, one_6, 1, 0xc, 0x10c, nullptr, 0, MW_RESOURCE_PREVIEW, preview, 5, nullptr, nullptr},
    {MW_RESOURCE_STILL, one_10, 1, 0, 0, nullptr, 0, MW_RESOURCE_PREVIEW, preview, 5, nullptr, nullptr},
    {MW_RESOURCE_DPLX_PREVIEW, preview, 5, 0, 0, nullptr, 0, 0, nullptr, 0, "Request MW_RESOURCE_DPLX_PREVIEW",
     "Release MW_RESOURCE_DPLX_PREVIEW"},
    {MW_RESOURCE_DPLX_AV_RECORD, one_6, 1, 0xc, 0x10c, nullptr, 0, MW_RESOURCE_DPLX_PREVIEW, preview, 5,
     "Request MW_RESOURCE_DPLX_AV_RECORD", "Release MW_RESOURCE_DPLX_AV_RECORD"},
    {MW_RESOURCE_DPLX_PLAYBACK_VIDEO, one_8, 1, 0xe, 0x10e, play_tail, 2, MW_RESOURCE_DPLX_PREVIEW, dplx_vout, 4,
     "Request MW_RESOURCE_DPLX_PLAYBACK_VIDEO", "Release MW_RESOURCE_DPLX_PLAYBACK_VIDEO"},
};

const op_set *find_set(UW op)
{
    for (const op_set &s : op_sets)
        if (s.op == op)
            return &s;
    return nullptr;
}

// Gives 0, or 1 when the second alternative was taken. The caller must keep that number and pass
// it as the channel to liberate_set(), which cannot find out by itself which one is held.
int request_set(UW op, TMO tmo)
{
    const op_set *s = find_set(op);
    if (!s) {
        log_printf("MWRES REQUEST: Unknown Operation");
        return -1;
    }
    if (s->req_text)
        log_printf("%s", s->req_text);
    // Checked once, before anything is taken, so a failure here leaves nothing to give back.
    if (s->cond_owner && !owned_by(s->cond, s->nc, s->cond_owner))
        return -1;
    if (!s->alt_a)
        return req_list(s->head, s->nh, tmo, op, nullptr);
    return req_seq(s->head, s->nh, s->alt_a, s->alt_b, s->tail, s->nt, tmo, op);
}

// Releases in the order of the request and returns the result of the last release. A channel above
// 1 is refused before anything is released, but only for sets with an alternative; others ignore
// it.
int liberate_set(UW op, UW channel)
{
    const op_set *s = find_set(op);
    if (!s) {
        log_printf("MWRES_LIBERATE: Unknown Operation");
        return -1;
    }
    if (s->rel_text)
        log_printf("%s", s->rel_text);
    if (s->alt_a && channel > 1) {
        log_printf("Unknown channel id %d", static_cast<int>(channel));
        return -1;
    }
    int last = 0;
    lib_list(s->head, s->nh, &last);
    if (s->alt_a)
        last = lib(channel ? s->alt_b : s->alt_a);
    lib_list(s->tail, s->nt, &last);
    return last;
}

// The default DSP configuration: sensor 0x1200 x 0xd80, output 1920 x 1080.
void cfg_default(UB *c)
{
    memset(c, 0, MW_RES_CFG_SIZE);
    // These five words fill bytes 0 to 19. The rest stays 0, including the halfword at offset 38
    // that mw_res_set_playback() reads.
    const UW words[] = {0x1200, 0xd80, 1920, 1080, 30};
    memcpy(c, words, sizeof words);
}

int res_init_op() { return mw_resource_init(); }
int res_zero() { return 0; }
// The first word is ignored, id picks the setting and only the low 16 bits of the value are kept.
// An unknown id changes nothing and still gives 0.
int res_set(UW, UW id, UW value)
{
    if (id == MW_RES_SET_1)
        opp.set1 = static_cast<UH>(value);
    else if (id == MW_RES_SET_2)
        opp.set2 = static_cast<UH>(value);
    return 0;
}
int res_get(UW, UW, UW) { return 0; }
int res_status(UW) { return 0; }

}  // namespace

// Registered for MW_ROLE_RESOURCE, this table makes VQP_resource_cmd() end in mw_resource_cmd().
const mw_component_ops mw_resource_ops = {
    .init = res_init_op,
    .lock = res_zero,
    .unlock = res_zero,
    .set = res_set,
    .get = res_get,
    .command = mw_resource_cmd,
    .status = res_status,
};

// Marks the manager as initialised only at the very end, so a call after a failure starts over,
// while one after a success changes nothing and gives 0.
extern "C" int mw_resource_init(void)
{
    if (mgr.initialised) {
        log_printf("mw_resource_init: Already initialized");
        return 0;
    }
    memset(&mgr, 0, sizeof mgr);
    const T_CMTX cm = {TA_TFIFO, 0};
    ER_ID m = acre_mtx(&cm);
    if (m <= 0) {
        log_printf("mw_resource_init: can't create mutex");
        return -1;
    }
    // Must be stored before the loop below, because mw_resource_add() locks it.
    mgr.mutex = static_cast<H>(m);
    m = acre_mtx(&cm);
    if (m <= 0) {
        log_printf("mw_resource_init: can't create dsp_op_mutex");
        return -1;
    }
    mgr.dsp_mutex = static_cast<H>(m);
    // A category 2 resource can be held twice at the same time, every other one once.
    for (UW c = 0; c < MW_RES_CATEGORIES; c++)
        mgr.capacity[c] = c == 2 ? 2 : 1;
    memset(&opp, 0, sizeof opp);
    cfg_default(opp.cfg[0]);
    memcpy(opp.cfg[1], opp.cfg[0], MW_RES_CFG_SIZE);
    memset(opp.extra, 0xff, sizeof opp.extra);
    duplex_variant = 0;
    for (UW id : boot_ids) {
        // Only the low byte of 0x101 is used, so each resource starts enabled.
        const mw_res_desc d = {id, 1, 0x101};
        mw_resource_add(&d);
    }
    mgr.initialised = 1;
    return 0;
}

extern "C" int mw_resource_add(const mw_res_desc *desc)
{
    if (!desc)
        return -1;
    loc_mtx(mgr.mutex);
    int r = -1;
    // Taken from the identifier before the tests below, which keep it within 1 to 12 before it
    // indexes capacity.
    const UW cat = category(desc->id);
    if (mgr.count >= MW_RESOURCES) {
        log_printf("mw_resource_add: Too many resources");
    } else if (lookup(desc->id)) {
        log_printf("mw_resource_add: %d already exist", static_cast<int>(desc->id));
    } else if (cat > 12 || cat == 0) {
        log_printf("mw_resource_add: No such resource category");
    } else {
        // Starting at its maximum means the resource begins free. The count grows only once the
        // semaphore exists, so a failed creation leaves no half-filled record.
        const T_CSEM cs = {TA_TFIFO, mgr.capacity[cat], mgr.capacity[cat]};
        const ER_ID sem = acre_sem(&cs);
        if (sem > 0) {
            mw_resource &r2 = mgr.res[mgr.count++];
            r2.id = desc->id;
            r2.type = desc->type;
            r2.enabled = static_cast<UB>(desc->third & 0xff);
            r2.sem = static_cast<H>(sem);
            r2.owner = 0;
            r = 0;
        }
    }
    unl_mtx(mgr.mutex);
    return r;
}

extern "C" int mw_resource_get_status(const mw_res_desc *desc, UW *out)
{
    const mw_resource *r = lookup_locked(id_of(desc));
    if (!r) {
        log_printf("mw_resource_get_status: No such resource %x", static_cast<unsigned>(id_of(desc)));
        return -1;
    }
    if (out)
        *out = r->enabled;
    return 0;
}

extern "C" int mw_res_get_type(const mw_res_desc *desc, UW *out)
{
    const mw_resource *r = lookup_locked(id_of(desc));
    if (!r)
        return -1;
    if (out)
        *out = r->type;
    return 0;
}

// A status can change only while the resource is entirely free. mw_resource_liberate() refuses a
// disabled resource, so disabling a held one would leave its unit stuck.
extern "C" int mw_resource_set_status(const mw_res_desc *desc, UW status)
{
    const UW id = id_of(desc);
    if (status > 1) {
        log_printf("mw_resource_set_status: status %x not allowed", static_cast<unsigned>(status));
        return -1;
    }
    loc_mtx(mgr.mutex);
    mw_resource *r = lookup(id);
    int er = 0;
    if (!r) {
        log_printf("mw_resource_set_status: No such resource %x", static_cast<unsigned>(id));
        er = -1;
    } else {
        T_RSEM rs{};
        if (ref_sem(r->sem, &rs) != E_OK) {
            log_printf("mw_resource_set_status: can't reference flag[%d].", static_cast<int>(r - mgr.res));
            er = -1;
        } else if (rs.semcnt < mgr.capacity[category(id)]) {
            log_printf("mw_resource_set_status: %d is occupied. Release it first.", static_cast<int>(id));
            er = -1;
        } else {
            r->enabled = static_cast<UB>(status);
        }
    }
    unl_mtx(mgr.mutex);
    if (er == 0)
        log_printf("mw_resource_set_status: status %s", status ? "ENABLED" : "DISABLED");
    return er;
}

// Gives 0 for a free resource. Operation codes such as 0xb8001010 come out as negative numbers, so
// test for -1 and not for a negative result.
extern "C" int mw_res_get_owner(const mw_res_desc *desc)
{
    const mw_resource *r = lookup_locked(id_of(desc));
    if (!r) {
        log_printf("mw_res_get_owner: No such resource %x", static_cast<unsigned>(id_of(desc)));
        return -1;
    }
    return static_cast<int>(r->owner);
}

extern "C" int mw_resource_request(const mw_res_desc *desc, TMO timeout, UW owner)
{
    mw_resource *r = lookup_locked(id_of(desc));
    if (!r) {
        log_printf("mw_resource_request: No such resource %x", static_cast<unsigned>(id_of(desc)));
        return -1;
    }
    if (!r->enabled) {
        log_printf("mw_resource_request: resource disabled");
        return -1;
    }
    // Waits without holding mgr.mutex: the holder needs that mutex to find the record in
    // mw_resource_liberate(), so a waiter keeping it would block the very release it waits for.
    // Any negative time-out waits forever, and 0 only polls.
    if (twai_sem(r->sem, timeout < 0 ? TMO_FEVR : timeout) != E_OK) {
        log_printf("mw_res_request: Request timeout");
        return -1;
    }
    // Where two units can be held, this names the latest taker only.
    r->owner = owner;
    return 0;
}

extern "C" int mw_resource_liberate(const mw_res_desc *desc)
{
    const UW id = id_of(desc);
    mw_resource *r = lookup_locked(id);
    if (!r) {
        log_printf("MW_RESOURCE_LIBERATE: No such resource %x", static_cast<unsigned>(id));
        return -1;
    }
    if (!r->enabled) {
        log_printf("MW_RESOURCE_LIBERATE: resource already disabled");
        return -1;
    }
    // The semaphore's maximum equals its capacity, so a release without a matching request fails
    // here. No owner is passed in, so callers must release only what they took themselves.
    if (sig_sem(r->sem) != E_OK) {   // already at its maximum
        log_printf("MW_RESOURCE_LIBERATE: %x Not occupied yet", static_cast<unsigned>(category(id)));
        return -1;
    }
    r->owner = 0;
    return 0;
}

// Boots the DSP when the driver reports its mode as unknown, otherwise switches the running one.
// The driver is fetched before the lock, so a missing one returns without anything to unlock.
extern "C" int mw_res_boot_dsp(UW mode)
{
    const mw_dsp_ops *dsp = mw_dsp_driver();
    if (!dsp)
        return -1;
    loc_mtx(mgr.dsp_mutex);
    int r;
    if (dsp->operation_mode() == MW_DSP_MODE_UNKNOWN) {
        if (mode == 0)
            log_printf("================ Booting DSP start to encode");
        else if (mode == 1)
            log_printf("================ Booting DSP start to decode");
        else if (mode == 2)
            log_printf("================ Booting DSP start to voutonly");
        else
            log_printf("================ Booting DSP start to %u", static_cast<unsigned>(mode));
        r = mode == 2 ? dsp->voutonly_boot() : dsp->boot(static_cast<int>(mode));
        log_printf("================ Booting DSP end");
    } else {
        r = dsp->change_mode(static_cast<int>(mode));
    }
    unl_mtx(mgr.dsp_mutex);
    return r;
}

// Rewrites the caller's record before passing it to the driver, so the caller sees the adjusted
// values afterwards, even when no driver is registered.
extern "C" int mw_res_set_playback(mw_playback_rec *rec)
{
    if (!rec || rec->mode > 7)
        return -1;
    // A nonzero set2 forces mode 3 with every flag raised, whatever valid mode was asked for.
    if (opp.set2) {
        rec->mode = 3;
        rec->flag[0] = rec->flag[1] = rec->flag[2] = 1;
        rec->flags = 1;
    } else {
        rec->flag[1] = 1;
        const mw_resource *h = lookup_locked(hdmi_id);
        rec->flag[2] = (opp.set1 || (h && h->enabled)) ? 1 : 0;
        // These modes take flag[2] from the current configuration instead of set1 and the HDMI
        // resource. Bits 4 to 6 of flags are replaced too: 0x75 becomes 0x15 when the halfword is
        // nonzero and 0x05 when it is 0, as in the default configuration.
        if (rec->mode == 1 || rec->mode == 2 || rec->mode == 7) {
            UH f;
            memcpy(&f, opp.cfg[1] + 38, sizeof f);
            rec->flag[2] = f ? 1 : 0;
            rec->flags = static_cast<UB>((rec->flags & ~0x70u) | (f ? 0x10u : 0u));
        }
    }
    const mw_dsp_ops *dsp = mw_dsp_driver();
    return dsp ? dsp->set_playback(rec) : -1;
}

extern "C" int mw_resource_cmd(UW cmd, UW p1, UW p2)
{
    const mw_res_desc *d = reinterpret_cast<const mw_res_desc *>(static_cast<uintptr_t>(p1));
    UW *out = reinterpret_cast<UW *>(static_cast<uintptr_t>(p2));
    // What p1 and p2 hold depends on the command: p1 is a descriptor's address for the status and
    // type commands but an operation code for request and liberate, and p2 is an address only
    // where a value is read back.
    switch (cmd) {
    case MW_RESOURCE_GET_STATUS: return mw_resource_get_status(d, out);
    case MW_RESOURCE_SET_STATUS: return mw_resource_set_status(d, p2);
    case MW_RESOURCE_GET_TYPE: return mw_res_get_type(d, out);
    case MW_RESOURCE_REQUEST: return request_set(p1, static_cast<TMO>(p2));
    case MW_RESOURCE_LIBERATE: return liberate_set(p1, p2);
    case MW_RESOURCE_BOOT_DSP: return mw_res_boot_dsp(p1);
    case MW_RESOURCE_CHK_DSP: {
        const mw_dsp_ops *dsp = mw_dsp_driver();
        return dsp ? dsp->check_hang() : -1;
    }
    case MW_RESOURCE_SET_PLAYBACK:
        return mw_res_set_playback(reinterpret_cast<mw_playback_rec *>(static_cast<uintptr_t>(p1)));
    case MW_RESOURCE_SET_VOUTF: {
        mw_resource *h = lookup_locked(hdmi_id);
        if (!h) {
            log_printf("mw_res_set_voutf_connect: can't find HDMI vout");
            return -1;
        }
        // This flag feeds flag[2] in the next mw_res_set_playback() for modes other than 1, 2 and
        // 7.
        h->enabled = static_cast<UB>(p1 & 0xff);
        return 0;
    }
    default:
        return -1;
    }
}

extern "C" int mw_res_duplex(UW op)
{
    mw_playback_rec rec{};
    const mw_dsp_ops *dsp = nullptr;
    // Only the paths that use the DSP ask for the driver, so op 0 with nothing to undo gives 0
    // even when none is registered.
    if ((op == 1 || op == 2 || (op == 0 && duplex_variant)) && !(dsp = mw_dsp_driver()))
        return -1;
    switch (op) {
    case 1:
    case 2:
        dly_tsk(100);
        if (op == 1)
            dsp->suspend();
        else if (dsp->operation_mode() == MW_DSP_MODE_ENCODE) {
            UB timer_rec[16] = {};
            dsp->set_video_timer(timer_rec);
        }
        // Sent straight to the driver, since mw_res_set_playback() refuses modes above 7.
        rec.mode = 8;
        rec.flag[1] = 1;
        dsp->set_playback(&rec);
        duplex_variant = op;
        break;
    case 0:
        if (!duplex_variant)
            break;
        dly_tsk(100);
        rec.mode = 2;
        rec.flag[0] = rec.flag[1] = rec.flag[2] = 1;
        rec.width = 1920;
        rec.height = 1088;
        rec.value = 170;
        dsp->set_playback(&rec);
        // Only operation 1 suspended the DSP, so only that one needs the reboot, with -1 for the
        // mode saved at suspend. The operating point is set first.
        if (duplex_variant == 1)
            dsp->reboot(-1);
        duplex_variant = 0;
        break;
    case 3:
        log_printf("Unsupported");
        break;
    default:
        break;
    }
    return 0;
}

// mw_res_set_playback() fills in the other flags, or switches to mode 3 if set2 is nonzero. Its
// result is dropped, so this gives 0 even without a driver.
extern "C" int mw_res_default_playback(void)
{
    mw_playback_rec rec{};
    rec.mode = 1;
    rec.flag[0] = 1;
    mw_res_set_playback(&rec);
    return 0;
}

// Replaces the current record only, leaving the default in cfg[0] as it was. The source must hold
// 172 bytes and must not be the current record itself, as memcpy() does not allow overlap.
extern "C" int mw_res_set_cfg(const void *cfg)
{
    if (!cfg)
        return -1;
    memcpy(opp.cfg[1], cfg, MW_RES_CFG_SIZE);
    return 0;
}

// Returns the manager's own storage and not a copy, so writing through the pointer changes the
// configuration directly.
extern "C" void *mw_res_get_cfg(int current)
{
    return opp.cfg[current ? 1 : 0];
}
