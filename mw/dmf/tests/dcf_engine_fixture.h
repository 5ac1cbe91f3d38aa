// The DCF engine on a card image: registered and created as the application does it (a DCIM
// root of all types on D:, prefix "ZELI", postfix "ZELIV"), commands through the DMF entry.
#pragma once

#include <string>

#include "card_fixture.h"
#include "dmf/dcf_table.h"
#include "dmf/dcf_util.h"
#include "dmf/dmf_dcf.h"

namespace dcfeng {

using cardtest::run;

inline uint32_t w(const void *p) { return (uint32_t)(uintptr_t)p; }

// A DMF command for a root type; the parameter block is the given words.
inline int cmd(uint32_t code, int type, std::initializer_list<uint32_t> words)
{
    static uint32_t block[8];
    int i = 0;
    for (uint32_t v : words)
        block[i++] = v;
    const uint32_t id[2] = {0, (uint32_t)type};
    return mw_dmf_cmd(code, id, block);
}
inline int cmd_value(uint32_t code, int type, uint32_t value)
{
    const uint32_t id[2] = {0, (uint32_t)type};
    return mw_dmf_cmd(code, id, reinterpret_cast<uint32_t *>((uintptr_t)value));
}

// The application's DCF-mode names: directories "nnnZELIV", files "ZELInnnn".
inline const dcf_mode_strings zeli_names = {nullptr, nullptr, "ZELIV", "ZELI", nullptr};

// One more instance of a DCF-mode root of type `type` on a drive; its id in *id.
inline void add_root(int type, const dcf_mode_strings *s = &zeli_names, char drive = 'd', int32_t *id = nullptr)
{
    static dmf_instance_rec rec;
    rec = dmf_instance_rec{drive, {0, 0, 0}, type, 0, s};
    int32_t out = -1;
    uint32_t p[2] = {w(&rec), w(id ? id : &out)};
    ASSERT_EQ(mw_dmf_cmd(MW_DMF_CREATE, nullptr, p), 0);
}

// Registration and one instance of root type `type` on D: (card-manager slot 3).
inline void start_engine(int type = 3, char drive = 'd')
{
    G_dcf = nullptr;
    mw_dmf_reset();
    mw_set_active_slot(3);
    uint32_t reg[2] = {w(&dmf_dcf_ops[0]), w(&dmf_dcf_id[0])};
    ASSERT_EQ(mw_dmf_cmd(MW_DMF_REGISTER, nullptr, reg), 0);
    ASSERT_EQ(dmf_dcf_id[0], 0);
    int32_t id = 99;
    add_root(type, &zeli_names, drive, &id);
    ASSERT_EQ(id, 0);
}

inline dmf_dcf_config defaults()
{
    return dmf_dcf_config{DCF_CFG_DEFAULT, 9999, 900, 999, 100, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0};
}

inline int set_config(const dmf_dcf_config &c) { return cmd_value(MW_DMF_SET_CONFIG, 3, w(&c)); }

// Creates a main file; returns its path ("" on failure) and the result in *rv.
inline std::string create(const char *ext = "MP4", int type = 2, int *rv = nullptr)
{
    static char name[128];
    int r = cmd(MW_DMF_CREATE_FILE, type, {(uint32_t)type, 0, w(ext), w(name), 0, 0});
    if (rv)
        *rv = r;
    return name;
}

// Creates the file on the card too (a recorder writing it), closed.
inline std::string record(const char *ext = "MP4", int type = 2, size_t bytes = 100)
{
    std::string p = create(ext, type);
    if (p.empty())
        return p;
    ff_file *f = ff_fopen(p.c_str(), "w");
    EXPECT_NE(f, nullptr) << p;
    if (f) {
        std::string data(bytes, 'v');
        ff_fwrite(data.data(), 1, (UW)bytes, f);
        ff_fclose(f);
    }
    cmd(MW_DMF_CLOSE_OBJECT, type, {(uint32_t)type, 0});
    return p;
}

inline dcfr *root(int type) { return G_dcf->ctbl[G_dcf->act_slot].root[type]; }

class Engine : public cardtest::Card {
protected:
    // A fresh board (kernel, memory, firmware globals) for the next mount; the card is kept.
    void next_board()
    {
        for (int i = 0; i < 2; i++)
            if (cardtest::slot(i).fd >= 0) {
                close(cardtest::slot(i).fd);
                cardtest::slot(i).fd = -1;
            }
        coretest::Core::TearDown();
        fatkit::kit_reset();
        coretest::Core::SetUp();
    }

    // A card with DCIM and the given files ("100ZELIV/ZELI0001.MP4", "!" at the end: read-only).
    std::string card(std::initializer_list<std::pair<std::string, size_t>> files, UW mib = 64)
    {
        std::string img = pc_card("c.img", mib, "-F 32");
        auto r = run("mmd " + m(img) + " ::/DCIM");
        EXPECT_EQ(r.status, 0) << r.text;
        for (auto &f : files)
            put(img, f.first, f.second);
        return img;
    }
    void put(const std::string &img, std::string name, size_t size)
    {
        bool ro = name.back() == '!';
        if (ro)
            name.pop_back();
        std::string dir = name.substr(0, name.find('/'));
        run("mmd -D s " + m(img) + " ::/DCIM/" + dir + " 2>/dev/null");
        std::string local = path("f.bin");
        cardtest::write_file(local, std::string(size, 'x'));
        auto r = run("mcopy -o " + m(img) + " '" + local + "' ::/DCIM/" + name);
        EXPECT_EQ(r.status, 0) << r.text;
        if (ro)
            run("mattrib " + m(img) + " +r ::/DCIM/" + name);
    }
};

}  // namespace dcfeng
