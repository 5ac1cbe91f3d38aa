// Test streams for the recorder mux manager, in place of the movie, sound and image streams:
// a recorder implementation whose slot-5 handler peeks and consumes a scripted number of frames
// of its stream per notice, answers scripted results, and records what it saw.
#pragma once

#include <deque>
#include <vector>

#include "recorder/mmgr.h"
#include "recorder/recorder.h"

namespace testsupport {

struct mmgr_seen {
    UW id, p1, p2;
    std::vector<UW> frames;   // frame numbers consumed in this call
    int peek;                 // the last peek's result
    int result;               // what the handler answered
};

struct test_stream {
    mmgr_stream s{};          // first: the mark's stream pointer is this record
    fmt_media_ctx ctx{};
    UW per_notice = 0;        // frames consumed per call (video, image or sound as the type says)
    std::deque<int> results;  // answered in turn; 0 once they run out
    UB state_after = 0;       // when non-zero, the state the stream takes after its scripted results
    std::vector<mmgr_seen> seen;
    int closes = 0;
    int close_result = 0;
    int slot = -1;

    // Every test stream set up since the last clear (the handler finds its own by record).
    static std::vector<test_stream *> &all()
    {
        static std::vector<test_stream *> v;
        return v;
    }
    static test_stream *of(mmgr_stream *p)
    {
        for (test_stream *t : all())
            if (&t->s == p) return t;
        return nullptr;
    }

    static int close(mmgr_stream *p)
    {
        test_stream *t = of(p);
        mw_mmgr_unmark(p->mark_id);
        p->in_use = 0;
        if (!t) return -1;
        t->closes++;
        return t->close_result;
    }

    int consume_one(mmgr_desc *d)
    {
        switch (s.media_type) {
        case FMT_MEDIA_MOVIE: {
            const int r = mmgr_peek_video_impl(&s, 1, d);
            if (r == MMGR_OK) mmgr_release_video_impl(&s, d);
            return r;
        }
        case FMT_MEDIA_IMAGE: {
            const int r = mmgr_peek_image_impl(&s, 1, d);
            if (r == MMGR_OK) mmgr_release_image_impl(&s);
            return r;
        }
        default: {
            const int r = mmgr_peek_audio_impl(&s, 0, d);
            if (r == MMGR_OK) mmgr_release_audio_impl(&s);
            return r;
        }
        }
    }

    int handle(UW id, UW p1, UW p2)
    {
        mmgr_seen v{id, p1, p2, {}, MMGR_OK, 0};
        for (UW i = 0; i < per_notice; i++) {
            mmgr_desc d{};
            v.peek = consume_one(&d);
            if (v.peek != MMGR_OK) break;
            v.frames.push_back(d.d.frame_num);
        }
        if (!results.empty()) {
            v.result = results.front();
            results.pop_front();
            if (results.empty() && state_after) s.state = state_after;
        }
        seen.push_back(v);
        return v.result;
    }

    static int mux_message(UW id, UW p1, UW slot, UW p2)
    {
        mmgr_mark *m = mmgr_mark_entry(slot);
        test_stream *t = m && m->stream ? of(m->stream) : nullptr;
        return t ? t->handle(id, p1, p2) : MMGR_ERR_TYPE;
    }

    // Fills the record for a stream of `media_type` consuming `kind` frames of ring `iav`.
    void setup(UW media_type, UW iav, UW kind = 0, UB no = 1)
    {
        all().push_back(this);
        s.in_use = 1;
        s.state = MMGR_ST_RUNNING;
        s.stream_no = no;
        s.media_type = media_type;
        s.ctx = &ctx;
        ctx.type = media_type;
        s.stream_class = media_type == FMT_MEDIA_MOVIE ? MMGR_CLASS_MOVIE
                         : media_type == FMT_MEDIA_IMAGE ? MMGR_CLASS_IMAGE : MMGR_CLASS_SOUND;
        s.src.stream_kind = kind;
        if (media_type == FMT_MEDIA_MOVIE) {
            s.src.video_enabled = 1;
            s.src.video.iav = static_cast<UH>(iav);
        } else {
            s.src.main.iav = static_cast<UH>(iav);
        }
        s.close = close;
    }

    // Marks the stream under implementation `kind`.
    int mark(UB impl)
    {
        slot = mw_mmgr_mark(impl, 0, &s);
        if (slot >= 0) s.mark_id = static_cast<UW>(slot);
        s.kind = impl;
        return slot;
    }
};

inline const rec_impl_ops test_stream_ops = {.mux_message = test_stream::mux_message};

}  // namespace testsupport
