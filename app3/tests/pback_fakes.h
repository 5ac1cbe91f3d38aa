// Fakes of the playback library's tests: a player that records every command (with copies of
// the records it is handed: open requests, motion-file requests, draw lists, decode batches)
// and answers from a script, and the format, DMF, stream, display and recorder entries the
// library calls (wrapped with -Wl,--wrap), answering from a table of files.
#pragma once

#include <stdint.h>
#include <string.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <mw/format.h>

#include "app3/app_format.h"
#include "app3/app_playback.h"
#include "app3/app_thumb.h"

namespace pbtest {

constexpr UW VIDEO = 11, PHOTO = 12, SOUND = 13, THUMB = 14;

struct player_call {
    UW cmd, pipe, arg;
    std::vector<UW> words;   // the first words the argument points at (for records)
    std::string name;        // the name an open or add request carries
};

struct drawn {
    UW cmd;
    pbthumb_draw_list list;
    std::vector<pbthumb_draw_item> items;
};

// A file the format fakes know.
struct file {
    UW media = 0;                 // APP_FILE_*
    UW demux = 0;
    bool opens = true;            // its context opens
    std::vector<uint8_t> ctx;     // the context body (FMT_IMAGE_SIZE bytes), filled by the test
};

struct fake {
    static fake &get()
    {
        static fake f;
        return f;
    }
    void reset();

    // player
    std::vector<player_call> calls;
    std::vector<drawn> draws;
    std::vector<th_motion_req> adds;
    std::vector<std::vector<UB>> decodes;
    std::map<UW, bool> active;              // by pipe
    bool paused = false;
    std::vector<uint64_t> stamps;           // index 1.. time stamps; a query past them fails
    std::map<UW, std::vector<int>> results; // by command (with bits): consumed front first
    int next_handle = 0;
    UB decoded[PBTHUMB_STATUS_BYTES]{};
    int status_result = 0;
    std::vector<std::unique_ptr<uint8_t[]>> blocks;
    char playing[64] = "";
    pb_capture_request snap{};              // what 0xc0001222 copies out
    int answer(UW cmd);

    // format, DMF, streams
    std::map<std::string, file> files;
    std::map<std::string, std::vector<std::string>> parts;   // a clip's further segments
    std::map<std::string, std::string> companions;
    int file_amount = 0;
    int ctx_open = 0;   // contexts open now
    UB info[APP_MEDIA_INFO_BYTES]{};
    int streams_out = 0;
    std::vector<std::unique_ptr<uint8_t[]>> ctxs;

    // display, recorder
    UB vout_state = 0;
    int rec_busy_polls = 0;                 // polls for which the capture pipe reports busy
    int rec_polls = 0;
    int exec_captures = 0;
    std::vector<std::pair<UW, UW>> gave;    // capture kind and type
    pb_capture_request given{};
    int give_result = 0;

    std::vector<UW> codes() const
    {
        std::vector<UW> v;
        for (const player_call &c : calls) v.push_back(c.cmd);
        return v;
    }
    std::vector<player_call> of(UW cmd) const
    {
        std::vector<player_call> v;
        for (const player_call &c : calls)
            if (c.cmd == cmd) v.push_back(c);
        return v;
    }
    // The calls that did something (not the activity and memory queries).
    std::vector<UW> sent() const
    {
        std::vector<UW> v;
        for (const player_call &c : calls)
            if (c.cmd != PB_CMD_ACTIVE && c.cmd != PB_CMD_POOL_BLOCK) v.push_back(c.cmd);
        return v;
    }
};

// Installs the fake player as the player role and the pipe handles of the four player pipes.
void install_player();

// An image context: main picture (and thumbnail, screennail when their sizes are not zero),
// EXIF orientation.
file image(UW main_w, UW main_h, UW th_w = 0, UW th_h = 0, UW scr_w = 0, UW scr_h = 0, UW orientation = 1);
// A movie (ISO demuxer) with an embedded thumbnail of th_w x th_h (none when 0), length in ms.
file movie(UW w, UW h, UW th_w, UW th_h, UW length_ms, UW ar_x = 16, UW ar_y = 9);
file sound();

constexpr UW DEMUX_ISO = 30, DEMUX_EXIF = 34, DEMUX_SOUND = 36;

}  // namespace pbtest
