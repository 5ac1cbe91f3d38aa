// The ISO edit module (a format module of the editor kind, FMT_KIND_EDITOR): process requests and
// func commands. Each process request is a block of 32-bit words; word 0 is the index module id
// and word 1 the stream type for the edit commands.
#pragma once

#include "mw/format.h"

// Process commands.
#define ISOEDIT_THUMBNAIL 2u          // {mode (2 from a JPEG file, 1 from the encoder), movie, stream type, -, JPEG}
#define ISOEDIT_THUMBNAIL_2 3u
#define ISOEDIT_DIVIDE 0x12u          // {index, stream, mark lo, mark hi, input, first output, second output}
#define ISOEDIT_CROP 0x13u            // {index, stream, alignment, -, A lo, A hi, B lo, B hi, input, output, stop flag}
#define ISOEDIT_PARTIAL_DELETE 0x14u  // {index, stream, -, -, A lo, A hi, B lo, B hi, input, output}
#define ISOEDIT_MERGE 0x15u           // {index, stream, first input, second input, output}
#define ISOEDIT_RECOVER 0x16u         // {index, stream, -, movie context read from the index entry}
#define ISOEDIT_MAKER_DATA 0x18u      // {index, stream, movie, text}
#define ISOEDIT_CROP_MODE 0x20u       // as ISOEDIT_CROP, the mode in the process call's last argument
#define ISOEDIT_MERGE_NEW 0x21u       // {sub-command 1 open, 2 close, 3 add a segment, ...}
#define ISOEDIT_IO_PROFILE 0x23u

// Func commands (NULL context).
#define ISOEDIT_FUNC_CROP_SIZE 0xb3001231u
#define ISOEDIT_FUNC_APPEND_UUID 0xb3001232u

#ifdef __cplusplus
extern "C" {
#endif

extern const fmt_module_ops fmt_isoedit_ops;

#ifdef __cplusplus
}
#endif
