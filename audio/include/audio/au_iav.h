// The audio layer's side of the IAV bit-stream objects: an encode job puts each encoded frame
// into its audio-encode object, the bytes into the next fixed-size chunk of the bits ring and a
// frame descriptor into the next slot, and commits it; the mux managers take the frames from
// there. The IAV layer sits above the audio layer, so it registers its ring operations here at
// its start-up; before that every put fails with a message. A decode job reads its frames from
// its audio-decode object the other way round: the next filled descriptor, then its release.
#pragma once

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct au_iav_ops {
    int (*next_chunk)(UW id);    // the next chunk of the bits ring (its address), or -1
    int (*next_desc)(UW id);     // the next free descriptor slot (its address), or -1 when full
    int (*commit_desc)(UW id);   // takes the slot just written in; 0 or -1
    int (*read_desc)(UW id);     // the next filled descriptor (its address), or -1 when none
    int (*release_desc)(UW id);  // gives the descriptor just read back; 0 or -1
} au_iav_ops;

// One frame of a decode object: its bytes, 90 kHz time stamp, size and end flags (the low three
// bits of the descriptor's type; bit 0 also set for the last frame a demuxer feeds, bit 0 of the
// reserved word, and for a descriptor with the end-of-stream frame number).
typedef struct au_iav_frame {
    const void *data;
    UW pts;
    UW size;
    UW end;
    UW trim;   // samples its decoded output drops from the front (a track's encoder delay)
} au_iav_frame;

// ops null: unregistered again.
void au_iav_register(const au_iav_ops *ops);
// One encoded frame of size bytes (at most the chunk size) with its 90 kHz time stamp; `last`
// marks the job's last frame. 0, or -1 (nothing written) when the ring is full or the frame
// does not fit.
int au_iav_put_frame(UW id, const void *data, UW size, UW chunk, UW pts, int last);
// The end of the job's stream (a pause marker when the object's pause flag is set); 0 or -1.
int au_iav_put_eos(UW id, UW pts);
// The next frame of a decode object, left in the object until it is released: 0, or -1 when the
// object holds none (or nothing is registered).
int au_iav_get_frame(UW id, au_iav_frame *out);
int au_iav_release_frame(UW id);
// Starts the receiving side of the audio input interface (the DSP message processing calls it
// once the armed countdown runs out); see audio/ain.h.
int ain_dai_rx_enable(void);

#ifdef __cplusplus
}
#endif
