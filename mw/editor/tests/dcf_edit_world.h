// The DCF file editor's world on a FAT card for tests that edit recordings: the services, the ISO
// demuxer, the DCF folders on D: and the editor as the start-up makes it, and the DCF engine over
// the files recorded so far (as after a boot).
#pragma once

#include "iso_fixture.h"

#include "dmf/dcf_types.h"
#include "dmf/dmf_dcf.h"
#include "mw/dcf_fedt.h"
#include "mw/dmf.h"
#include "mw/isodemux.h"
#include "mwsys/dsp_ops.h"
#include "mwsys/registry.h"
#include "storage/mwfio.h"

namespace isotest {

class DcfEditWorld : public IsoMux {
protected:
    // The DSP as while recording: encoding, its grade running the editor's cut (kind 11).
    static const mw_dsp_ops &recording_dsp()
    {
        static const mw_dsp_ops ops = {
            .operation_mode = [] { return MW_DSP_MODE_ENCODE; },
            .capacity_check = [](UW mode) { return mode == 11 ? 1 : 0; },
        };
        return ops;
    }
    // Inside with_card; the editor's id into *ed.
    void editor_world(int *ed)
    {
        services();
        mw_dsp_register(&recording_dsp());
        ASSERT_EQ(mw_fio_init(), 0);
        mw_registry_reset();
        UW id = 0;
        ASSERT_EQ(VQP_format_cmd(MW_FORMAT_REGISTER, u(&fmt_isodemux_ops), u(&id)), 0);
        ASSERT_EQ(VQP_format_cmd(MW_FORMAT_CACHE_INIT, 0, 0), 0);
        ff_mkdir("D:\\DCIM");
        ff_mkdir("D:\\DCIM\\100ZELIV");
        *ed = edt_dcf_setup(0);   // the index store services() registered first
        ASSERT_GE(*ed, 0);
    }
    static void start_dcf()
    {
        G_dcf = nullptr;
        mw_dmf_reset();
        ASSERT_EQ(mw_dcf_select(), 0);
        static const dcf_mode_strings names = {nullptr, nullptr, "ZELIV", "ZELI", nullptr};
        static dmf_instance_rec rec;
        rec = dmf_instance_rec{'d', {0, 0, 0}, 3, 0, &names};
        int32_t out = -1;
        uint32_t p[2] = {u(&rec), u(&out)};
        ASSERT_EQ(mw_dmf_cmd(MW_DMF_CREATE, nullptr, p), 0);
        static const dmf_dcf_config c{DCF_CFG_DEFAULT, 9999, 900, 999, 100, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0};
        const uint32_t idp[2] = {0, 3};
        ASSERT_EQ(mw_dmf_cmd(MW_DMF_SET_CONFIG, idp, reinterpret_cast<uint32_t *>(uintptr_t(u(&c)))), 0);
    }
};

}  // namespace isotest
