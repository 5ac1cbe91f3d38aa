// Start-up of movie editing. No other start-up registers the editors or the format modules they
// call, so the one who starts editing does it here, in the order the framework needs: the
// framework becomes the middleware's editor, learns the index module, the ISO edit module joins
// the format manager, and the DCF editor registers with the framework.
#include "core/print.h"
#include "dcf_fedt_int.h"
#include "mw/editor.h"
#include "mw/editor2.h"
#include "mw/isoedit.h"
#include "mwsys/syscmd.h"

extern "C" int edt_dcf_setup(UW index_module_id)
{
    using dcfedt::word;
    int idx = -1;
    if (VQP_system_cmd(MW_SYS_REG_EDITOR, word(&zelv_editor_ops), word(&idx)) < 0) return EDT_FAULT();
    if (mw_editor_cmd(E2_CMD_RANGE | E2_FN_SET_INDEX_MODULE, 0, index_module_id) < 0) return EDT_FAULT();
    UW id = 0;
    if (VQP_format_cmd(MW_FORMAT_REGISTER, word(&fmt_isoedit_ops), word(&id)) < 0) return EDT_FAULT();
    const int editor = mw_editor_cmd(E2_CMD_RANGE | E2_FN_REGISTER, word(&edt_dcf_ops), 0);
    return editor < 0 ? EDT_FAULT() : editor;
}
