// A recording file-management implementation behind the real DMF entry: registered as
// implementation 0 with one instance of a root type on D: (the active slot 3), it records every
// command the entry routes to it (code and the first words of its parameter) and answers from a
// script. The application's DMF wrappers are tested through it, as the DCF engine would see them.
#pragma once

#include <stdint.h>

#include <string.h>

#include <map>
#include <string>
#include <vector>

#include "dmf/dmf_dcf.h"
#include "storage/ff.h"

namespace apptest {

struct dmf_call {
    uint32_t cmd;
    uint32_t word[6];   // the parameter's first words (0 when it is a value or null)
    uint32_t value;     // the parameter pointer itself
    std::string text;   // the parameter as a name, for the commands in text_cmds
};

class dmf_fake {
public:
    static dmf_fake &get()
    {
        static dmf_fake f;
        return f;
    }
    // Registers the fake as implementations 0 and 2 (the entry emptied first) with instances of
    // the given root types on D:.
    void install(std::initializer_list<int> roots = {3})
    {
        calls.clear();
        results.clear();
        record_words.clear();
        config = dmf_dcf_config{};
        mw_dmf_reset();
        mw_set_active_slot(3);
        for (uint8_t impl : {0, 2}) {
            static uint8_t id;
            id = impl;
            uint32_t reg[2] = {w(&ops), w(&id)};
            mw_dmf_cmd(MW_DMF_REGISTER, nullptr, reg);
        }
        for (int r : roots) {
            static dmf_instance_rec rec;
            rec = dmf_instance_rec{'d', {0, 0, 0}, r, 0, "fake"};
            int32_t out = -1;
            uint32_t p[2] = {w(&rec), w(&out)};
            mw_dmf_cmd(MW_DMF_CREATE, nullptr, p);
        }
        calls.clear();
        created.clear();
    }
    // The calls of one command, in order.
    std::vector<dmf_call> of(uint32_t cmd) const
    {
        std::vector<dmf_call> v;
        for (const dmf_call &c : calls)
            if (c.cmd == cmd)
                v.push_back(c);
        return v;
    }
    std::vector<dmf_call> calls;
    std::vector<dmf_instance_rec> created;   // the roots configured (MW_DMF_CREATE), in order
    dmf_dcf_config config{};                 // what MW_DMF_GET_CONFIG answers and SET_CONFIG keeps
    std::map<uint32_t, int> results;   // by command; 0 when none
    // How many words of a command's parameter are a record (others are values).
    std::map<uint32_t, int> record_words;
    // Commands whose parameter is a name (kept as text at the call).
    std::vector<uint32_t> text_cmds = {MW_DMF_REFRESH, MW_DMF_ITM_CHECK};

private:
    static uint32_t w(const void *p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }
    static int init(uint8_t *) { return 0; }
    static int create(const dmf_instance_rec *rec)
    {
        get().created.push_back(*rec);
        return 0;
    }
    static int release() { return 0; }
    static int set(uint32_t, uint32_t) { return 0; }
    static int getp(uint32_t, uint32_t *) { return 0; }
    static int func(uint32_t cmd, uint32_t *param)
    {
        dmf_fake &f = get();
        dmf_call c{cmd, {}, w(param)};
        const auto n = f.record_words.find(cmd);
        const int words = n == f.record_words.end() ? 0 : n->second;
        for (int i = 0; i < words && i < 6 && param; i++)
            c.word[i] = param[i];
        for (uint32_t t : f.text_cmds)
            if (t == cmd && param)
                c.text = reinterpret_cast<const char *>(param);
        f.calls.push_back(c);
        if (cmd == MW_DMF_GET_CONFIG && param)
            memcpy(param, &f.config, sizeof f.config);
        else if (cmd == MW_DMF_SET_CONFIG && param)
            memcpy(&f.config, param, sizeof f.config);
        const auto r = f.results.find(cmd);
        return r == f.results.end() ? 0 : r->second;
    }
    static constexpr dmf_ops ops = {.init = init, .create = create, .release = release, .set = set, .get = getp, .func = func};
};

}  // namespace apptest
