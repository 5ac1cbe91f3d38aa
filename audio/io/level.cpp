// The input's level meter (mean power and peak of the left and right channel per frame) and the
// noise gate that closes a channel step by step while its level stays below a threshold and
// opens it again when the level returns, changing the gain only at a quiet sample.
#include <string.h>

#include <core/print.h>

#include "audio/ain.h"
#include "audio/au_effect.h"
#include "audio/au_init.h"

// 2^31 x 10^(-i/10): index i is -i dBFS of power, or a gain of -2i dB of amplitude.
const UW audio_db_table[90] = {
    2147483647u, 1705806894u, 1354970580u, 1076291389u, 854928639u, 679093957u,
    539423504u,  428479319u,  340353221u,  270352174u,  214748365u, 170580690u,
    135497058u,  107629139u,  85492864u,   67909396u,   53942350u,  42847932u,
    34035322u,   27035217u,   21474836u,   17058069u,   13549706u,  10762914u,
    8549286u,    6790940u,    5394235u,    4284793u,    3403532u,   2703522u,
    2147484u,    1705807u,    1354971u,    1076291u,    854929u,    679094u,
    539424u,     428479u,     340353u,     270352u,     214748u,    170581u,
    135497u,     107629u,     85493u,      67909u,      53942u,     42848u,
    34035u,      27035u,      21475u,      17058u,      13550u,     10763u,
    8549u,       6791u,       5394u,       4285u,       3404u,      2704u,
    2147u,       1706u,       1355u,       1076u,       855u,       679u,
    539u,        428u,        340u,        270u,        215u,       171u,
    135u,        108u,        85u,         68u,         54u,        43u,
    34u,         27u,         21u,         17u,         14u,        11u,
    9u,          7u,          5u,          4u,          3u,         3u,
};

namespace {

constexpr UH meter_scale[8] = {32767, 16384, 10922, 8192, 6553, 5461, 4681, 4096};
constexpr W minus_1db_q31 = 0x72148343;   // 10^(-1/20)

const noise_gate_params gate_defaults = {-69, -10, 60, 2, 1, 1, 4, 8, 0, 0};

void *heap_zalloc(UW size) { return audio_zalloc(size); }

}  // namespace

extern "C" int effect_pwr_meter(audio_effect *e)
{
    pwr_meter_cfg *c = static_cast<pwr_meter_cfg *>(e->cfg);
    const UW n = e->in_samples;
    c->blocks = n >> 8;
    UW power[2] = {0, 0}, peak[2] = {0, 0};
    if (c->blocks) {
        const UW s = c->blocks <= 8 ? meter_scale[c->blocks - 1] : 32768u / c->blocks;
        const UW chans = e->in_channels < 2 ? e->in_channels : 2;
        for (UW ch = 0; ch < chans; ch++) {
            const W *x = e->in_buffer + ch * n;
            for (UW b = 0; b < c->blocks; b++) {
                int64_t sum = 0;
                for (UW i = 0; i < 256; i++) {
                    const int64_t top = x[b * 256 + i] >> 16;
                    const UW p = UW(au_sat(2 * top * top));
                    if (p > peak[ch])
                        peak[ch] = p;
                    sum += p >> 8;
                }
                const int64_t add = au_sat(2 * ((sum * int64_t(s)) >> 16));
                const int64_t tot = int64_t(power[ch]) + add;
                power[ch] = UW(tot > 0x7fffffff ? 0x7fffffff : tot);
            }
        }
        if (chans == 1) {
            power[1] = power[0];
            peak[1] = peak[0];
        }
    }
    c->left_power = power[0];
    c->right_power = power[1];
    c->left_peak = peak[0];
    c->right_peak = peak[1];
    return 0;
}

extern "C" UW audio_db_search(UW low, UW high, UW value)
{
    int lo = int(low), hi = int(high);
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        if (audio_db_table[mid] == value)
            return UW(mid);
        if (audio_db_table[mid] > value)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return UW(hi < 0 ? 0 : hi);
}

extern "C" UW audio_dbfs_index(UW ch, UW left, UW right)
{
    const UW v = ch ? right : left;
    if (v == audio_db_table[44])
        return 44;
    return v > audio_db_table[44] ? audio_db_search(0, 43, v) : audio_db_search(45, 89, v);
}

extern "C" void audio_get_dbfs(UW left, UW right, W *out, UW n)
{
    for (UW c = 0; c < n && c < 2; c++)
        out[c] = -W(audio_dbfs_index(c, left, right));
}

namespace {

void meter_report(audio_effect *e)
{
    pwr_meter_cfg *c = static_cast<pwr_meter_cfg *>(e->cfg);
    ain_set_levels(c->left_power, c->right_power, c->left_peak, c->right_peak);
    audio_chain *chain = c->owner ? c->owner->chain : nullptr;
    if (!chain || !chain_slot_enabled(chain, AIN_SLOT_GATE))
        return;
    noise_gate_cfg *gates[2] = {static_cast<noise_gate_cfg *>(chain->slots[AIN_SLOT_GATE]->cfg),
                                chain->staging[AIN_SLOT_GATE]
                                    ? static_cast<noise_gate_cfg *>(chain->staging[AIN_SLOT_GATE]->cfg)
                                    : nullptr};
    noise_gate_cfg *live = gates[0];
    const bool by_power = live->level_type == 1;
    for (noise_gate_cfg *g : gates) {
        if (!g)
            continue;
        g->level[0] = by_power ? c->left_power : c->left_peak;
        g->level[1] = by_power ? c->right_power : c->right_peak;
    }
    if (live->report) {
        if (++live->report_count % 50 == 0) {
            live->report_count = 1;
            log_printf("Left Channel Singal = [%d]dBFS, level_type=%d",
                       -int(audio_dbfs_index(0, live->level[0], live->level[1])), int(live->level_type));
            if (e->in_channels > 1)
                log_printf("Right Channel Singal = [%d]dBFS, level_type=%d",
                           -int(audio_dbfs_index(1, live->level[0], live->level[1])), int(live->level_type));
        }
    }
}

}  // namespace

extern "C" int effect_pwr_meter_install(au_task *t, audio_chain *c, UW slot, void (*report)(audio_effect *))
{
    audio_effect *e = static_cast<audio_effect *>(heap_zalloc(sizeof(audio_effect)));
    pwr_meter_cfg *cfg = static_cast<pwr_meter_cfg *>(heap_zalloc(sizeof(pwr_meter_cfg)));
    if (!e || !cfg)
        return -1;
    cfg->owner = t;
    e->process = effect_pwr_meter;
    e->report = report ? report : meter_report;
    e->cfg = cfg;
    e->cfg_size = sizeof *cfg;
    chain_set_slot(t, c, slot, e);
    return 0;
}

extern "C" void ain_effect_pwr_meter_report(audio_effect *e) { meter_report(e); }

extern "C" int effect_pwr_meter_enable(au_task *t, audio_chain *c, UW slot)
{
    if (slot >= AU_CHAIN_SLOTS || !c->slots[slot]) {
        log_printf("please install AIN_Effect_Pwr_Meter");
        return -1;
    }
    audio_effect *e = c->slots[slot];
    e->same_buffer = e->same_channels = e->same_samples = 1;
    return chain_enable_slot(t, slot);
}

extern "C" int effect_pwr_meter_disable(au_task *t, audio_chain *, UW slot) { return chain_disable_slot(t, slot); }

// ---- noise gate ----

extern "C" W audio_gate_amplitude(W g)
{
    const UW idx = UW(-g) / 2;
    W a = W(audio_db_table[idx < 90 ? idx : 89]);
    if (UW(-g) & 1u)
        a = au_q31_mul(a, minus_1db_q31);
    return a;
}

extern "C" int audio_effect_noise_gate(audio_effect *e)
{
    noise_gate_cfg *g = static_cast<noise_gate_cfg *>(e->cfg);
    const UW n = e->in_samples, chans = e->in_channels < 2 ? e->in_channels : 2;
    for (UW c = 0; c < chans; c++) {
        W *x = e->in_buffer + c * n;
        W *y = e->out_buffer + c * n;
        const W old_gain = g->gain[c];
        const UW idx = audio_db_search(0, 89, g->level[c]);
        const bool below = -W(idx) < g->threshold_db;
        bool changed = false;
        if (below) {
            g->below_count[c]++;
            if (g->below_count[c] >= g->close_frames) {
                g->above_count[c] = 0;
                if ((g->below_count[c] - g->close_frames) % g->close_interval == 0) {
                    g->active[c] = 1;
                    g->gain_db[c] -= g->close_step_db;
                    if (g->gain_db[c] < g->floor_db) {
                        g->gain_db[c] = g->floor_db;
                        g->below_count[c] = g->close_frames;
                    }
                    changed = true;
                }
            }
        } else {
            g->below_count[c] = 0;
            if (g->active[c]) {
                g->above_count[c]++;
                if (g->above_count[c] >= g->open_frames &&
                    (g->above_count[c] - g->open_frames) % g->open_interval == 0) {
                    g->gain_db[c] += g->open_step_db;
                    if (g->gain_db[c] >= 0) {
                        g->gain_db[c] = 0;
                        g->active[c] = 0;
                        g->above_count[c] = 0;
                    }
                    changed = true;
                }
            }
        }
        if (changed)
            g->gain[c] = g->gain_db[c] >= 0 ? W(0x7fffffff) : audio_gate_amplitude(g->gain_db[c]);
        if (!g->active[c] && !changed) {
            if (y != x)
                memmove(y, x, n * sizeof(W));
            continue;
        }
        // The old gain holds until the first quiet, non-negative sample.
        UW i = 0;
        if (changed && old_gain != g->gain[c])
            for (; i < n && UW(x[i]) >= (1u << 24); i++)
                y[i] = au_q31_mul(x[i], old_gain);
        for (; i < n; i++)
            y[i] = au_q31_mul(x[i], g->gain[c]);
    }
    return 0;
}

extern "C" void ain_noise_gate_report(audio_effect *e)
{
    noise_gate_cfg *g = static_cast<noise_gate_cfg *>(e->cfg);
    audio_chain *chain = ain_chain();
    if (!chain)
        return;
    if (!chain_slot_enabled(chain, AIN_SLOT_METER))
        log_printf("Don't Disable Power Monitor When Enable Noise Gate!!");
    if (audio_effect *s = chain->staging[AIN_SLOT_GATE]) {
        noise_gate_cfg *st = static_cast<noise_gate_cfg *>(s->cfg);
        for (UW c = 0; c < 2; c++) {
            st->below_count[c] = g->below_count[c];
            st->above_count[c] = g->above_count[c];
            st->gain_db[c] = g->gain_db[c];
            st->active[c] = g->active[c];
            st->gain[c] = g->gain[c];
            st->level[c] = g->level[c];
        }
    }
    if (g->report) {
        static const char *const on[2] = {"left channel noise_gate active ....", "Right channel noise_gate active ...."};
        static const char *const off[2] = {"left channel noise_gate non-active ....",
                                           "Right channel noise_gate non-active ...."};
        for (UW c = 0; c < (e->in_channels > 1 ? 2u : 1u); c++) {
            if (g->active[c] != g->prev_active[c])
                log_printf_color(COLOR_RED, "%s", g->active[c] ? on[c] : off[c]);
            g->prev_active[c] = g->active[c];
        }
    }
}

extern "C" int audio_effect_noise_gate_install(au_task *t, audio_chain *c, UW slot)
{
    audio_effect *e = static_cast<audio_effect *>(heap_zalloc(sizeof(audio_effect)));
    audio_effect *s = static_cast<audio_effect *>(heap_zalloc(sizeof(audio_effect)));
    noise_gate_cfg *live = static_cast<noise_gate_cfg *>(heap_zalloc(sizeof(noise_gate_cfg)));
    noise_gate_cfg *st = static_cast<noise_gate_cfg *>(heap_zalloc(sizeof(noise_gate_cfg)));
    if (!e || !s || !live || !st)
        return -1;
    e->process = audio_effect_noise_gate;
    e->report = ain_noise_gate_report;
    e->cfg = live;
    e->cfg_size = sizeof *live;
    *s = *e;
    s->cfg = st;
    chain_set_slot(t, c, slot, e);
    chain_set_staging(t, c, slot, s);
    return 0;
}

extern "C" int audio_noise_gate_params_valid(const noise_gate_params *p)
{
    return p && p->threshold_db >= -96 && p->threshold_db <= 0 && p->floor_db >= -20 && p->floor_db <= 0 &&
           p->close_frames != 0 && p->open_frames != 0 && p->close_interval >= 1 && p->close_interval <= 10 &&
           p->open_interval >= 1 && p->open_interval <= 10 && p->close_step_db >= 1 && p->close_step_db <= 8 &&
           p->open_step_db >= 1 && p->open_step_db <= 8 && p->level_type <= 1 && p->report <= 1;
}

namespace {

void gate_reset_state(noise_gate_cfg *g)
{
    for (UW c = 0; c < 2; c++) {
        g->below_count[c] = g->above_count[c] = 0;
        g->gain_db[c] = 0;
        g->active[c] = 0;
        g->level[c] = 0;
        g->gain[c] = W(0x7fffffff);
        g->prev_active[c] = 0;
    }
    g->report_count = 0;
}

void gate_take(noise_gate_cfg *g, const noise_gate_params *p)
{
    g->threshold_db = p->threshold_db;
    g->floor_db = p->floor_db;
    g->close_frames = p->close_frames;
    g->open_frames = p->open_frames;
    g->close_interval = p->close_interval;
    g->open_interval = p->open_interval;
    g->close_step_db = p->close_step_db;
    g->open_step_db = p->open_step_db;
    g->level_type = p->level_type;
    g->report = p->report;
}

}  // namespace

extern "C" int audio_effect_noise_gate_enable(au_task *t, audio_chain *c, UW slot, const noise_gate_params *p,
                                              int use_defaults)
{
    effect_pwr_meter_enable(t, c, AIN_SLOT_METER);
    if (slot >= AU_CHAIN_SLOTS || !c->slots[slot] || !c->staging[slot]) {
        log_printf("please install AIN_Effect_Noise_Gate");
        return -1;
    }
    noise_gate_cfg *st = static_cast<noise_gate_cfg *>(c->staging[slot]->cfg);
    const noise_gate_params *use = use_defaults ? &gate_defaults : p;
    if (!audio_noise_gate_params_valid(use)) {
        log_printf_color(COLOR_RED, "some audio noise gate parameter is invaild!!!");
        return -1;
    }
    gate_reset_state(st);
    gate_take(st, use);
    audio_effect *e = c->slots[slot];
    e->same_buffer = e->same_channels = e->same_samples = 1;
    chain_update_slot(t, slot, c->staging[slot]);
    chain_enable_slot(t, slot);
    log_printf("Enable audio noise gate!!");
    return 0;
}

extern "C" int audio_effect_noise_gate_update(au_task *t, audio_chain *c, UW slot, const noise_gate_params *p)
{
    if (!chain_slot_enabled(c, slot) || !c->staging[slot]) {
        log_printf("Please enable audio noise gate!!");
        return -1;
    }
    if (!audio_noise_gate_params_valid(p)) {
        log_printf_color(COLOR_RED, "some audio noise gate parameter is invaild!!");
        return -1;
    }
    noise_gate_cfg *st = static_cast<noise_gate_cfg *>(c->staging[slot]->cfg);
    gate_reset_state(st);
    gate_take(st, p);
    chain_update_slot(t, slot, c->staging[slot]);
    log_printf("Update audio noise gate parameter successfully!!");
    return 0;
}

extern "C" int audio_effect_noise_gate_disable(au_task *t, UW slot)
{
    chain_disable_slot(t, slot);
    log_printf("Disable audio noise gate!!");
    return 0;
}
