// The sound media manager through the AV recorder's glue on a FAT32 card: the first notice opens
// the file, parts split by size (continue and new file), the part limit, the final notice, the
// pause mark, and a stream to an output that is not a file. The sound muxer is a test module
// that writes the frames it takes and answers the file limit.
#include "mw/rawmux.h"
#include "recorder/sound_stream.h"
#include "streams_fixture.h"

namespace streamtest {
namespace {

// ---- a sound muxer: every frame's bytes into the stream; -3 once the size limit is reached ----
int sm_nothing() { return 0; }
int sm_set(fmt_ctx *, uint32_t, uint32_t) { return 0; }
int sm_open(fmt_ctx *c) { return c && c->media ? (fmt_mc_set_u32(c->media, FMT_SD_FRAMES, 0), 0) : -1; }
int sm_close(fmt_ctx *) { return 0; }
UW sm_bytes(fmt_media_ctx *m) { return fmt_mc_u32(m, FMT_SD_AUDIO_PARAM); }
int sm_process(fmt_ctx *c, uint32_t, uint32_t count, uint32_t)
{
    fmt_media_ctx *m = c->media;
    const stream_io_ops *io = reinterpret_cast<const stream_io_ops *>(uintptr_t(fmt_mc_u32(m, FMT_SD_STREAM0)));
    stream_handle *h = reinterpret_cast<stream_handle *>(uintptr_t(fmt_mc_u32(m, FMT_SD_STREAM0 + 4)));
    if (fmt_mc_u32(m, FMT_SD_FRAMES) == 0) fmt_mc_set_u32(m, FMT_SD_AUDIO_PARAM, 0);
    for (UW n = 0; n < (count == 0xffff ? 8u : count + 8); n++) {
        mmgr_desc d{};
        const int r = mw_mmgr_peek_audio(m, 0, &d);
        if (r == MMGR_NO_DATA) return 0;
        if (r == MMGR_END || r == MMGR_PAUSE) {
            mw_mmgr_release_audio(m);
            return FMT_RES_EOS;
        }
        if (r != MMGR_OK) return -1;
        const UW limit = fmt_mc_u32(m, FMT_SD_SIZE_LIMIT);
        if (limit && sm_bytes(m) + d.d.pic_size > limit) return FMT_RES_SIZE_LIMIT;
        const UB *p = reinterpret_cast<const UB *>(uintptr_t(d.d.start_addr | DSP_ARM_ALIAS));
        if (io->write(h, d.d.pic_size, p) != int(d.d.pic_size)) return -1;
        mw_mmgr_release_audio(m);
        fmt_mc_set_u32(m, FMT_SD_AUDIO_PARAM, sm_bytes(m) + d.d.pic_size);
        fmt_mc_set_u32(m, FMT_SD_FRAMES, fmt_mc_u32(m, FMT_SD_FRAMES) + 1);
    }
    return 0;
}
const fmt_module_ops sound_mux = {.init = sm_nothing, .lock = sm_nothing, .unlock = sm_nothing, .set = sm_set,
                                  .get = nullptr, .func = nullptr, .info = nullptr, .open = sm_open,
                                  .close = sm_close, .process = sm_process};

// ---- an output stream that is not a file (info bit 0 clear): bytes kept in memory ----
std::vector<UB> &sink()
{
    static std::vector<UB> v;
    return v;
}
int ns_zero() { return 0; }
int ns_set(stream_handle *, UW, UW) { return 0; }
int ns_get(stream_handle *, UW id, UW *out) { return *out = 0, id == MW_STREAM_GET_INFO ? 0 : -1; }
int ns_func(UW, UW, UW) { return 0; }
int ns_info(stream_handle *) { return 0; }
int ns_open(stream_handle *, const char *, const char *) { return 0; }
int ns_close(stream_handle *) { return 0; }
int ns_read(stream_handle *, UW, void *) { return -1; }
int ns_write(stream_handle *, UW n, const void *b)
{
    sink().insert(sink().end(), static_cast<const UB *>(b), static_cast<const UB *>(b) + n);
    return int(n);
}
int ns_seek(stream_handle *, int64_t, int) { return 0; }
int ns_eos(stream_handle *) { return 0; }
int64_t ns_tell(stream_handle *) { return int64_t(sink().size()); }
const stream_io_ops memory_stream = {ns_zero, ns_zero, ns_zero, ns_set, ns_get, ns_func, ns_info, ns_open, ns_close,
                                     ns_read, ns_write, ns_seek, ns_eos, ns_tell, ns_tell};

// The DCF engine names split parts of movie objects only: a further part of a sound object (class
// 0x240a) is named here as a new sound file, the class asked for recorded.
std::vector<UW> &asked()
{
    static std::vector<UW> v;
    return v;
}
int part_names(UW type, UW pipe, UW stream_no, mmgr_stream *s, mmgr_dmf_req *req)
{
    mmgr_dmf_req r = *req;
    if (type == MMGR_DMF_CREATE_OTHER) asked().push_back(req->flags);
    else if (r.flags == MMGR_SOUND_CLASS_PART) r.flags = MMGR_SOUND_CLASS_FIRST;   // completed as the file it is
    if (type != MMGR_DMF_CREATE_OTHER) return mmgr_dmf_request(type, pipe, stream_no, s, &r);
    if (r.flags == MMGR_SOUND_CLASS_PART) r.flags = MMGR_SOUND_CLASS_FIRST, r.value = 0;
    return mmgr_dmf_request(type, pipe, stream_no, s, &r);
}

class SoundStream : public Streams {
protected:
    static inline UW sound_id = 0, memory_id = 0;
    static void sound_services()
    {
        services();
        ASSERT_EQ(VQP_format_cmd(MW_FORMAT_REGISTER, u(&sound_mux), u(&sound_id)), 0);
        ASSERT_EQ(VQP_stream_cmd(MW_STREAM_REGISTER, u(&memory_stream), u(&memory_id)), 0);
        av_mux_settings &st = *av_mux_settings_of(0);
        memcpy(st.sound_ext, "WAV", 4);
        st.monitor_id[0] = -1;
    }
    static mmgr_sound_cfg cfg(UW iav) { return mmgr_sound_cfg{0x20, 2, 48000, 1024, 0, 0, 0, iav}; }
    // Writes n AAC frames with an audio notice after each.
    static void feed(ring &a, const media &md, UW from, UW n)
    {
        for (UW i = from; i < from + n; i++) {
            const auto &f = md.audio[i % md.audio.size()];
            ASSERT_EQ(a.put(f.data(), UW(f.size()), 0, UW(i * 1920)), 0);
            notice(MMGR_AUDIO_DATA_READY, 1);
            dly_tsk(21);
        }
    }
    static size_t sound_files(const std::string &img, std::vector<std::string> *names = nullptr);
};

size_t SoundStream::sound_files(const std::string &img, std::vector<std::string> *names)
{
    const std::string out = sh("mdir -b -i '" + img + "@@1M' ::/DCIM/100ZELIV 2>/dev/null | grep -i WAV | sort");
    size_t n = 0;
    for (size_t at = 0; at < out.size();) {
        const size_t nl = out.find('\n', at);
        if (names) names->push_back(out.substr(at, nl - at));
        at = nl == std::string::npos ? out.size() : nl + 1;
        n++;
    }
    return n;
}

// The first notice opens the first file (class 0x2809, 0xba000027); continue splits open the next
// parts (class 0x240a, 0xba000017); the part number goes up by two a split, so the 32nd split
// fails and ends the recording; every byte fed is in one of the parts.
TEST_F(SoundStream, ContinueSplitsUpToThePartLimit)
{
    std::string img = card({}, 64);
    media &md = encoded(dir, 30, 10);
    static std::vector<UW> classes;
    classes.clear();
    run_card(img, [&md] {
        sound_services();
        ring a = make_ring(AUDIO_ENCODE_ID, 256, 128 << 10);
        const mmgr_sound_cfg c = cfg(a.id);
        mmgr_stream *s = av_mux_open_sound(&c, sound_id, 0, 0, 4, MMGR_SOUND_CONTINUE);
        ASSERT_NE(s, nullptr);
        asked().clear();
        s->sound->file_request = part_names;
        EXPECT_EQ(s->state, MMGR_ST_START_REQ);
        EXPECT_EQ(s->sound->sample_rate, 48000u);
        feed(a, md, 0, 1);
        EXPECT_EQ(s->state, MMGR_ST_RUNNING);
        EXPECT_EQ(msgs().count(HMSG_SOUND_OPENED), 1u);
        classes.push_back(s->sound->file_class);
        UW i = 1;
        for (; i < 2000 && s->in_use; i++) {
            feed(a, md, i, 1);
            if (s->in_use && (classes.empty() || classes.back() != s->sound->file_class))
                classes.push_back(s->sound->file_class);
        }
        EXPECT_FALSE(s->in_use);   // ended at the 32nd split and released
        EXPECT_EQ(msgs().count(HMSG_SOUND_NEXT_PART), 31u);
    });
    expect_clean(img);
    ASSERT_EQ(classes.size(), 2u);
    EXPECT_EQ(classes[0], MMGR_SOUND_CLASS_FIRST);
    EXPECT_EQ(classes[1], MMGR_SOUND_CLASS_PART);
    ASSERT_EQ(asked().size(), 32u);
    EXPECT_EQ(asked()[0], MMGR_SOUND_CLASS_FIRST);
    EXPECT_EQ(std::count(asked().begin(), asked().end(), MMGR_SOUND_CLASS_PART), 31);
    std::vector<std::string> names;
    EXPECT_EQ(sound_files(img, &names), 32u);
}

// A new-file split starts part 1 of a new file; the final notice (0xffff) keeps the stream called
// in the same round until the muxer answers its end mark.
TEST_F(SoundStream, NewFileSplitAndTheFinalNotice)
{
    std::string img = card({}, 64);
    media &md = encoded(dir, 30, 10);
    run_card(img, [&md] {
        sound_services();
        ring a = make_ring(AUDIO_ENCODE_ID, 256, 128 << 10);
        const mmgr_sound_cfg c = cfg(a.id);
        mmgr_stream *s = av_mux_open_sound(&c, sound_id, 0, 0, 8, MMGR_SOUND_NEW_FILE);
        ASSERT_NE(s, nullptr);
        feed(a, md, 0, 40);
        EXPECT_EQ(s->sound->part_no, 1u);
        EXPECT_EQ(s->sound->file_class, MMGR_SOUND_CLASS_FIRST);
        EXPECT_GE(msgs().count(HMSG_SOUND_NEXT_PART), 1u);
        // 60 frames and the end mark, then one final notice.
        for (UW i = 0; i < 60; i++) ASSERT_EQ(a.put(md.audio[i].data(), UW(md.audio[i].size()), 0, 0), 0);
        ASSERT_EQ(a.mark(BI_SIZE_EOS), 0);
        notice(MMGR_AUDIO_DATA_READY, 0xffff);
        dly_tsk(50);
        EXPECT_FALSE(s->in_use);
    });
    expect_clean(img);
    EXPECT_GE(sound_files(img), 3u);
}

// A pause mark stores the total duration in the owner's word and marks the stream idle.
TEST_F(SoundStream, PauseMarkStoresTheDuration)
{
    std::string img = card({}, 64);
    media &md = encoded(dir, 30, 10);
    run_card(img, [&md] {
        sound_services();
        static uint64_t paused = 0;
        av_mux_settings_of(0)->pause_duration = &paused;
        ring a = make_ring(AUDIO_ENCODE_ID, 256, 128 << 10);
        const mmgr_sound_cfg c = cfg(a.id);
        mmgr_stream *s = av_mux_open_sound(&c, sound_id, 0, 0, 0, MMGR_SOUND_CONTINUE);
        ASSERT_NE(s, nullptr);
        feed(a, md, 0, 30);
        s->state = MMGR_ST_PAUSE_REQ;
        recorder_mmgr_clear_flags(1, s->mark_id);
        ASSERT_EQ(a.mark(BI_SIZE_PAUSE), 0);
        notice(MMGR_AUDIO_DATA_READY, 1);
        dly_tsk(20);
        EXPECT_EQ(s->state, MMGR_ST_PAUSED);
        // 30 frames of 1024 samples at 48 kHz in 90 kHz ticks
        EXPECT_EQ(paused, mmgr_sound_file_duration(30, 1024, 48000));
        EXPECT_EQ(paused, 57600u);   // 1920 ticks a frame
        EXPECT_EQ(recorder_mmgr_poll_flags(1, s->mark_id), 0);
        s->state = MMGR_ST_RESUME_REQ;
        feed(a, md, 30, 5);
        EXPECT_EQ(s->state, MMGR_ST_RUNNING);
        ASSERT_EQ(a.mark(BI_SIZE_EOS), 0);
        notice(MMGR_AUDIO_DATA_READY, 0xffff);
        dly_tsk(50);
        EXPECT_FALSE(s->in_use);
    });
    expect_clean(img);
}

// A sound stream to an output that is not a file: an empty name, no monitor (its monitor id would
// be refused), the bytes in the output.
TEST_F(SoundStream, NonFileOutputHasNoNameNorMonitor)
{
    std::string img = card({}, 64);
    media &md = encoded(dir, 30, 10);
    static size_t want;
    run_card(img, [&md] {
        sound_services();
        sink().clear();
        av_mux_settings_of(0)->monitor_id[0] = 5;
        ring a = make_ring(AUDIO_ENCODE_ID, 256, 128 << 10);
        const mmgr_sound_cfg c = cfg(a.id);
        mmgr_stream *s = av_mux_open_sound(&c, sound_id, memory_id, 0, 0, MMGR_SOUND_CONTINUE);
        ASSERT_NE(s, nullptr);
        feed(a, md, 0, 10);
        EXPECT_EQ(s->state, MMGR_ST_RUNNING);
        EXPECT_STREQ(s->ctx->name, "");
        EXPECT_EQ(s->sound->monitored, 0);
        ASSERT_EQ(a.mark(BI_SIZE_EOS), 0);
        notice(MMGR_AUDIO_DATA_READY, 0xffff);
        dly_tsk(50);
        EXPECT_FALSE(s->in_use);
        want = 0;
        for (UW i = 0; i < 10; i++) want += md.audio[i].size();
        EXPECT_EQ(sink().size(), want);
    });
    EXPECT_EQ(sound_files(img), 0u);
}

}  // namespace
// The sound muxer of the camera on the same road: AAC frames as an ADTS file, PCM as a WAVE file
// whose sizes are written at the close; ffprobe reads the configured rate and channels, every
// frame, and ffmpeg decodes the file without a complaint.
class SoundFile : public SoundStream {
protected:
    struct row {
        const char *ext;
        UW codec;
        const std::vector<std::vector<UB>> *frames;
        UW count;
        UW per_frame;       // samples of a frame (WAVE)
        const char *want;   // codec_name,sample_rate,channels
    };
    void record(const row &c)
    {
        hosttools::require({"ffprobe", "ffmpeg"});
        std::string img = card({}, 64);
        static UW real_id;
        run_card(img, [&c] {
            sound_services();
            ASSERT_EQ(VQP_format_cmd(MW_FORMAT_REGISTER, u(&fmt_soundmux_ops), u(&real_id)), 0);
            memcpy(av_mux_settings_of(0)->sound_ext, c.ext, 4);
            ring a = make_ring(AUDIO_ENCODE_ID, 256, 128 << 10);
            mmgr_sound_cfg k = cfg(a.id);
            k.codec_id = c.codec;
            k.frame_size = UW((*c.frames)[0].size());
            mmgr_stream *s = av_mux_open_sound(&k, real_id, 0, 0, 0, MMGR_SOUND_CONTINUE);
            ASSERT_NE(s, nullptr);
            for (UW i = 0; i < c.count; i++) {
                const auto &f = (*c.frames)[i % c.frames->size()];
                ASSERT_EQ(a.put(f.data(), UW(f.size()), 0, i * 1920), 0);
                notice(MMGR_AUDIO_DATA_READY, 1);
                dly_tsk(21);
            }
            ASSERT_EQ(a.mark(BI_SIZE_EOS), 0);
            notice(MMGR_AUDIO_DATA_READY, 0xffff);
            dly_tsk(50);
            EXPECT_FALSE(s->in_use);
        });
        expect_clean(img);
        const std::string list = sh("mdir -b " + m(img) + " ::/DCIM/100ZELIV 2>/dev/null | grep -i '" + c.ext + "'");
        ASSERT_FALSE(list.empty());
        const std::string name = list.substr(list.rfind('/') + 1, list.find('\n') - list.rfind('/') - 1);
        const std::string f = take(img, name);
        EXPECT_EQ(sh("ffprobe -v error -show_entries stream=codec_name,sample_rate,channels -of csv=p=0 '" + f + "'"),
                  std::string(c.want) + "\n");
        // Every frame fed is in the file: AAC frames of 1024 samples, or the PCM samples.
        if (c.codec == 0x20) {
            EXPECT_EQ(sh("ffprobe -v error -count_frames -show_entries stream=nb_read_frames -of csv=p=0 '" + f + "'"),
                      std::to_string(c.count) + "\n");
        } else {
            // The decoded samples, two channels of 16 bits.
            EXPECT_EQ(sh("ffmpeg -v error -i '" + f + "' -f s16le - | wc -c"), std::to_string(c.count * c.per_frame * 4) + "\n");
        }
        EXPECT_EQ(sh("ffmpeg -v error -xerror -i '" + f + "' -f null - 2>&1"), "");
    }
};

TEST_F(SoundFile, AacFramesBecomeAnAdtsFile)
{
    media &md = encoded(dir, 30, 10);
    record({"AAC", 0x20, &md.audio, 150, 1, "aac,48000,2"});
}

TEST_F(SoundFile, PcmBecomesAWaveFileWithItsSizesWrittenAtTheClose)
{
    // 1024 stereo samples a frame of a 16-bit ramp.
    std::vector<std::vector<UB>> pcm(40, std::vector<UB>(1024 * 4));
    for (size_t f = 0; f < pcm.size(); f++)
        for (UW i = 0; i < 2048; i++) {
            const UH v = UH((f * 2048 + i) * 7);
            pcm[f][2 * i] = UB(v), pcm[f][2 * i + 1] = UB(v >> 8);
        }
    record({"WAV", 0, &pcm, 40, 1024, "pcm_s16le,48000,2"});
}

TEST_F(SoundFile, ImaAdpcmBecomesAWaveFileOfWholeBlocks)
{
    // Blocks of 2048 bytes, two channels: 2041 samples each; every channel header valid
    // (predictor, a step index below 89, the reserved byte).
    std::vector<std::vector<UB>> blocks(20, std::vector<UB>(2048, 0x11));
    for (auto &b : blocks)
        for (UW ch = 0; ch < 2; ch++) b[4 * ch + 2] = 20, b[4 * ch + 3] = 0;
    record({"WAV", 0x60, &blocks, 20, 2041, "adpcm_ima_wav,48000,2"});
}

}  // namespace streamtest
