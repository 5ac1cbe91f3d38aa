// The two buffer pipes: the VOUT pipe (one instance per display output, drawing the output's OSD,
// double-buffered, with a buffer-switch task per output) and the UDF pipe (one instance drawing
// into a grid of frame buffers that other modules read, such as the recorder's stamp overlay).
#pragma once

#include <itron.h>

#include "g2/g2_draw.h"
#include "g2/g2_impl.h"

#ifdef __cplusplus
extern "C" {
#endif

extern const g2_pipe_desc g2_voutbuf_pipe;
extern const g2_pipe_desc g2_udfbuf_pipe;

#define G2_FLG_SWC_DBUF_COPY_DONE 0x100u
#define G2_PIPE_SLOTS 2
#define G2_SWC_RECTS 32

// Frame interrupt lines of the outputs (0 DCHAN, 1 FCHAN).
#define G2_SWC_LINE_DCHAN 44u
#define G2_SWC_LINE_FCHAN 1u

// What a VOUT instance is (for tests and the shell): its output, policy, rotation, areas.
typedef struct g2_vout_view {
    int used;
    int inst;
    UW output;
    UW policy;
    UW rotation;
    UW major;
    UW osd;
    UW switches;   // buffer switches done by the output's task
    UW copies;     // rectangles copied back after a switch
} g2_vout_view;
int g2_voutbuf_view(int slot, g2_vout_view *out);
// The handle the framework gave the VOUT instance of an output, -1 when none.
int g2_voutbuf_slot_of_output(UW output);

// The UDF mask's byte where a row's layer was drawn (the blend's alpha: the line covers the picture).
#define G2_UDF_MASK_ON 0xffu

// The UDF instance's area handle of (row, column), G2_GDA_NONE when none.
UW g2_udfbuf_area(UW row, UW col);

// Shared by both pipes: the object commands run against the current GUI context.
int g2_pipe_show(UW obj);
int g2_pipe_hide(UW obj);
// Hides the object when shown, writes the field (through the GUI field writer with the target),
// shows it again.
int g2_pipe_change(UW obj, UW target, UW offset, UW kind, UW v1, UW v2);
int g2_pipe_replace(UW obj, UW target, const void *rec);
// The object, layer and canvas commands both pipes serve alike: 0 or -1, or -2 when `cmd` is not
// one of them.
int g2_pipe_common(UW cmd, UW p1, UW p2, UW *rotation);
// Selects canvas c with the resource bitmap group and font of its header, every object of the
// instance hidden before and shown after.
int g2_pipe_select_canvas(UW c);
int g2_pipe_first_valid_canvas(void);

#ifdef __cplusplus
}
#endif
