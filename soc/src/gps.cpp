// The GPS receiver model on UART 1 (see soc/gps.h).
#include "soc/gps.h"

#include <cstdio>
#include <deque>
#include <fstream>
#include <memory>
#include <sstream>

#include "soc/actions.h"
#include "soc/uart.h"

namespace soc {
namespace {

// Plays text into a serial port as timed bytes. gps_feed_text() turns each line into bytes stamped
// with a virtual time and pushes them to the receiver's queue; the UART then pulls them through
// rx_next(), which hands out a byte once its time has come or arranges a wake-up for later. The
// one receiver lives behind rx(), which is empty before init, after shutdown and when the port is
// configured for something else, so the public functions test it first.
constexpr unsigned GPS_PORT = 1;

// All bytes of a line carry the same time. Only the front of the queue is looked at, so a line
// stamped earlier than the one before it still waits its turn: after a line at 2 s, one marked 1 s
// goes out no sooner than 2 s.
struct queued {
    sim_time at;   // not before this time
    uint8_t c;
};

class gps_receiver : public uart_backend {
public:
    void tx(uint8_t) override {}   // the receiver takes no commands
    // Returns -1 when nothing is due. At most one wake-up is outstanding, however often the port
    // asks, and wake_ is zeroed before input_ready_here() so that a call to rx_next() from there
    // can post the next one.
    int rx_next(bool) override {
        if (q_.empty()) return -1;
        if (q_.front().at > now()) {
            if (!wake_) wake_ = post_at(q_.front().at, [this] {
                    wake_ = 0;
                    input_ready_here();
                });
            return -1;
        }
        const uint8_t c = q_.front().c;
        q_.pop_front();
        sent_++;
        last_ = now();
        return c;
    }
    // New bytes go to the back, so the front, and with it a wake-up already posted for it, stays
    // valid.
    void push(std::deque<queued> &&lines) {
        for (queued &x : lines) q_.push_back(x);
        input_ready_here();
    }
    // Unsent bytes are dropped, but sent_ and last_ keep their values.
    void stop() {
        q_.clear();
        forget_wake();
    }
    void forget_wake() {
        if (wake_) cancel(wake_);
        wake_ = 0;
    }
    void clock_was_reset() {
        wake_ = 0;   // the clock dropped the event; the queue's times are of the old run
        q_.clear();
    }
    uint64_t sent() const { return sent_; }
    uint64_t pending() const { return q_.size(); }
    sim_time last() const { return last_; }

private:
    std::deque<queued> q_;
    event_id wake_ = 0;
    uint64_t sent_ = 0;
    sim_time last_ = 0;
};

std::shared_ptr<gps_receiver> &rx() {
    static std::shared_ptr<gps_receiver> r;
    return r;
}

int hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// One line's bytes, escapes undone; false with the reason on a bad escape.
bool unescape(const std::string &text, std::string &out, bool &terminate, std::string &why) {
    out.clear();
    terminate = true;
    for (size_t i = 0; i < text.size(); i++) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        // A lone backslash at the end of a line suppresses the CR LF, which lets a sentence be
        // sent in pieces. A doubled one is an escaped backslash and the line still ends normally.
        if (i + 1 == text.size()) {
            terminate = false;
            break;
        }
        const char e = text[++i];
        if (e == 'r') out += '\r';
        else if (e == 'n') out += '\n';
        else if (e == '\\') out += '\\';
        else if (e == 'x' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
            // \x41 gives 4 * 16 + 1 = 65, the letter A. Exactly two digits are taken, so further
            // ones are plain text.
            out += char(hex(text[i + 1]) * 16 + hex(text[i + 2]));
            i += 2;
        } else {
            why = "bad escape \\" + std::string(1, e) + " in \"" + text + "\"";
            return false;
        }
    }
    return true;
}

std::string gps_action(const std::vector<std::string> &args, std::string &out) {
    if (args.size() == 2 && args[0] == "feed") {
        std::string why = gps_feed_file(args[1]);
        // The count is read after the push and includes what is left of earlier feeds.
        if (why.empty()) out = "gps: " + std::to_string(gps_pending()) + " characters queued\n";
        return why;
    }
    if (args.size() == 1 && args[0] == "stop") {
        gps_stop();
        return "";
    }
    return "usage: gps feed FILE | gps stop";
}

}  // namespace

std::string gps_feed_text(const std::string &text) {
    if (!rx()) return "the GPS receiver is not on UART 1";
    std::deque<queued> q;
    // Read once, so every @TIME in the text counts from the same moment and not from the line
    // before.
    const sim_time start = now();
    sim_time at = start;
    std::istringstream in(text);
    std::string line, bytes;
    unsigned number = 0;
    while (std::getline(in, line)) {
        number++;
        // Text with CR LF line ends would otherwise send the CR twice.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        if (line[0] == '@') {
            const size_t sp = line.find(' ');
            uint64_t ns = 0;
            if (sp == std::string::npos || !parse_duration(line.substr(1, sp - 1), &ns))
                return "line " + std::to_string(number) + ": a time is \"@TIME TEXT\"";
            // at keeps its value for the following lines, so a line without @TIME goes out at the
            // time of the line above it. In "@2s TEXT" the space is at index 3 and the time is the
            // two characters before it.
            at = start + ns;
            line.erase(0, sp + 1);
        }
        bool terminate = true;
        std::string why;
        if (!unescape(line, bytes, terminate, why)) return "line " + std::to_string(number) + ": " + why;
        if (terminate) bytes += "\r\n";
        for (char c : bytes) q.push_back({at, uint8_t(c)});
    }
    // Pushed only after the whole text has parsed, so an error in a late line leaves nothing
    // queued.
    rx()->push(std::move(q));
    return "";
}

std::string gps_feed_file(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return "cannot read " + path;
    std::ostringstream s;
    s << f.rdbuf();
    return gps_feed_text(s.str());
}

void gps_stop() {
    if (rx()) rx()->stop();
}

uint64_t gps_sent() { return rx() ? rx()->sent() : 0; }
uint64_t gps_pending() { return rx() ? rx()->pending() : 0; }
sim_time gps_last_sent_time() { return rx() ? rx()->last() : 0; }

void gps_board_init(const board_config &cfg) {
    static bool hooked = false;
    if (!hooked) {
        hooked = true;
        // Registered once per process, because init can run again. The hook looks up rx() when it
        // fires, so it serves whichever receiver exists then.
        clock_add_reset_hook([] {
            if (rx()) rx()->clock_was_reset();
        });
    }
    rx().reset();
    if (cfg.uart[GPS_PORT]) return;   // the port carries something else
    rx() = std::make_shared<gps_receiver>();
    uart_set_backend(GPS_PORT, rx());
    action_register("gps", "gps feed FILE | gps stop",
                    "play an NMEA file into the GPS receiver on UART 1 (lines \"[@TIME ]TEXT\", "
                    "each sent with CR LF at its time), or drop what it has not sent yet",
                    gps_action);
}

// The receiver has its own supply: it goes on sending across a reset of the camera.
void gps_board_reset() {}

void gps_board_shutdown() {
    action_unregister("gps");
    // The wake-up's callback holds a plain this pointer, so it must be cancelled before the
    // receiver is released.
    if (rx()) rx()->forget_wake();
    // Detaches only its own backend; one installed on the port since then is left in place.
    if (rx() && uart_get_backend(GPS_PORT) == rx()) uart_set_backend(GPS_PORT, nullptr);
    rx().reset();
}

}  // namespace soc
