// The recording fixture: the DSP model in ENCODE, a recording through the IAV video encode API
// taken from the descriptors as a consumer takes them; and the way back: the recording fed to the
// decode API the way a player feeds it.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "dsp/cmd_preview.h"
#include "dsp/cmd_sys.h"
#include "dsp/dsp_state.h"
#include "dsp/iav_dec.h"
#include "dsp/iav_enc.h"
#include "dsp/iav_msg.h"
#include "dsp/iav_status.h"
#include "dsp/iavobj.h"
#include "soc/dsp_model.h"
#include "testsupport/temp_dir.h"
#include "vdsp_fixture.h"

namespace dsptest {

constexpr UW ENC_W = 320, ENC_H = 240, FRAMES = 300;

// What the consumer took.
struct recording {
    std::vector<UB> bytes;          // the first coded pictures (Record::keep_)
    std::vector<UB> types;          // every picture's descriptor type, in coded order
    std::vector<UW> pts;
    std::vector<UW> sizes;          // of the pictures in `bytes`
    UW consumed = 0, eos = 0, pauses = 0, bad_num = 0;
    int start = -1, stop = -1, pause = -2, resume = -2;
};

// The consumer's bytes as a file in `dir`; its path ("" when it cannot be written).
inline std::string write_clip(const testsupport::temp_dir &dir, const std::string &name, const std::vector<UB> &bytes)
{
    const std::string f = dir.path() + "/" + name;
    std::FILE *fp = std::fopen(f.c_str(), "wb");
    if (!fp) return "";
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), fp) == bytes.size();
    return std::fclose(fp) == 0 && ok ? f : "";
}

class Record : public Vdsp {
protected:
    UW id_ = 0, streams_ = 1, keep_ = FRAMES;   // keep_: coded pictures kept per stream
    iav_obj o_{};
    recording *r_ = nullptr;   // one per stream

    // The DSP booted into ENCODE with its input on (as the sensor's video-input layer turns it
    // on: the moving scene) and the IAV layer started.
    void encode_ready()
    {
        boot();
        ASSERT_TRUE(to_encode());
        writel(VIN_S_CONTROL, VIN_S_CONTROL_ENABLE);
        dly_tsk(100);
        ASSERT_EQ(iav_init(), 0);
    }

    // The DSP in ENCODE and a recording of `streams` streams (M 3, N 15, 1 Mbit/s and 30/1 unless given) started;
    // stream 0 at ENC_W x ENC_H, the others at the input's size; with `interval`, in interval capture.
    void begin(recording *r, UW streams = 1, UW bitrate = 1000000, UW fps = 30, bool interval = false)
    {
        r_ = r;
        streams_ = streams;
        ASSERT_NO_FATAL_FAILURE(encode_ready());
        const int id = iavobj_create(32 * 16384, 256 * BITS_INFO_SIZE);
        ASSERT_GT(id, 0);
        id_ = UW(id);
        r->start = start_h264_encode(id_, ENC_W, ENC_H, streams, bitrate, fps, interval);
        iavobj_get(id_, &o_);
    }

    UB unit_byte(UW a, UW i) const
    {
        a += i;
        if (a > o_.bits_limit) a = o_.bits_base + (a - o_.bits_limit - 1);
        return *reinterpret_cast<const UB *>(uintptr_t(a));
    }

    // Every descriptor there is, taken as a consumer takes it.
    void consume()
    {
        for (;;) {
            bits_info_t d{};
            iavobj_peek_frame_desc(id_, 1, &d);
            if (d.pic_size == 0) return;
            const UW s = (d.stream_word >> 6) & 3;
            if (s >= streams_) {
                ADD_FAILURE() << "a descriptor of stream " << s;
                iavobj_remove_frame(id_);
                continue;
            }
            recording &rec = r_[s];
            if (d.frame_num == BI_FRAME_NUM_EOS) {
                rec.eos++;
            } else if (d.pic_size == BI_SIZE_PAUSE) {
                rec.pauses++;
            } else {
                rec.consumed++;
                rec.bad_num += d.frame_num != rec.consumed;
                rec.types.push_back(d.pic_type);
                rec.pts.push_back(d.pts);
                if (rec.consumed <= keep_) rec.sizes.push_back(d.pic_size);
                if (rec.consumed <= keep_)
                    for (UW i = 0; i < d.pic_size; i++) rec.bytes.push_back(unit_byte(d.start_addr, i));
            }
            iavobj_remove_frame(id_);
        }
    }

    // Frames taken until `until` holds (or about a minute of virtual time).
    void take_until(const std::function<bool()> &until)
    {
        for (int i = 0; i < 2000 && !until(); i++) {
            dly_tsk(33);
            consume();
        }
    }

    // Every stream stopped in one call; frames taken until each stream's EOS.
    void end()
    {
        UB stop[3][8] = {};
        for (UW i = 0; i < streams_; i++) {
            put32(stop[i], 1);
            stop[i][5] = UB(i);
        }
        stop[0][6] = UB(streams_);
        r_->stop = stop_video_encode(stop);
        take_until([&] {
            for (UW i = 0; i < streams_; i++)
                if (r_[i].eos == 0) return false;
            return true;
        });
    }

    // The scenario as the board's only task, with more virtual time than the usual bound.
    void run(std::function<void()> body) { run_encoding(std::move(body), 60000); }
};

// The private time-stamp NAL of a key picture at 90 kHz time t (frame duration 3000 of 90000, M 3, N 15).
inline void put_pts_nal(std::vector<UB> &b, UW t)
{
    const UW d = 3000, s = 90000;
    const UB n[22] = {0, 0, 0, 1, 0x7a, 1, 1, UB(d >> 26 & 0x3f), UB(d >> 18), UB((d >> 16 & 3) << 6 | 0x20 | (d >> 11 & 0x1f)),
                      UB(d >> 3), UB((d & 7) << 5 | 0x10 | (s >> 28 & 0xf)), UB(s >> 20), UB((s >> 16 & 0xf) << 4 | 8 | (s >> 13 & 7)),
                      UB(s >> 5), UB((s & 0x1f) << 3 | 4 | (t >> 30 & 1)), UB(t >> 22), UB((t >> 16 & 0x3f) << 2 | 2 | (t >> 15 & 1)),
                      UB(t >> 7), UB((t & 0x7f) << 1 | 1), 3, 15 << 4};
    b.insert(b.end(), n, n + sizeof n);
}


}  // namespace dsptest
