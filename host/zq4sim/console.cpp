#include "console.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include "soc/clock.h"

namespace zq4sim {
namespace {

constexpr uint8_t ctrl_a = 0x01;
constexpr uint8_t ctrl_backslash = 0x1c;

// The keys that stop the boot loader's automatic boot: Enter (CR or LF) and Esc.
bool starts_with_stop_key(const std::string &line) {
    return !line.empty() && (line[0] == '\r' || line[0] == '\n' || line[0] == '\x1b');
}

struct termios saved_termios;
bool termios_saved = false;

void write_all(int fd, const char *p, size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return;
        }
        p += w;
        n -= static_cast<size_t>(w);
    }
}

// Raw mode restored at exit, whatever the way out.
void restore_saved_termios() {
    if (termios_saved) {
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_termios);
        termios_saved = false;
    }
}

}  // namespace

console::console(kind k, int in_fd, int out_fd, console_events ev)
    : kind_(k), in_fd_(in_fd), out_fd_(out_fd), ev_(std::move(ev)) {}

std::shared_ptr<console> console::open_stdio(console_events ev) {
    const bool tty = isatty(STDIN_FILENO);
    std::shared_ptr<console> c(new console(tty ? kind::terminal : kind::stream, STDIN_FILENO,
                                           STDOUT_FILENO, std::move(ev)));
    if (tty) {
        struct termios t;
        if (tcgetattr(STDIN_FILENO, &t) == 0) {
            saved_termios = t;
            termios_saved = true;
            std::atexit(restore_saved_termios);
            cfmakeraw(&t);   // the console's bytes pass unchanged both ways
            tcsetattr(STDIN_FILENO, TCSAFLUSH, &t);
            c->raw_ = true;
        }
    }
    c->reader_ = std::thread([c = c.get()] { c->reader_loop(); });
    return c;
}

std::shared_ptr<console> console::open_pty(console_events ev, std::string *name) {
    int master = -1, slave = -1;
    char path[128] = {0};
    if (openpty(&master, &slave, path, nullptr, nullptr) != 0) return nullptr;
    struct termios t;
    if (tcgetattr(slave, &t) == 0) {
        cfmakeraw(&t);
        tcsetattr(slave, TCSANOW, &t);
    }
    // The slave stays open so that the console survives a terminal program closing it.
    if (name) *name = path;
    std::shared_ptr<console> c(new console(kind::pty, master, master, std::move(ev)));
    c->monitor_fd_ = STDIN_FILENO;
    c->reader_ = std::thread([c = c.get()] { c->reader_loop(); });
    c->monitor_reader_ = std::thread([c = c.get()] {
        std::string line;
        char buf[256];
        for (;;) {
            ssize_t n = ::read(c->monitor_fd_, buf, sizeof buf);
            if (n <= 0) {
                if (n < 0 && errno == EINTR) continue;
                return;
            }
            for (ssize_t i = 0; i < n; i++) {
                if (buf[i] != '\n') {
                    line += buf[i];
                    continue;
                }
                std::string l = line.rfind("@sim ", 0) == 0 ? line.substr(5) : line;
                line.clear();
                soc::post_from_host([c, l] { c->show(c->ev_.action(l)); });
            }
        }
    });
    (void)slave;
    return c;
}

console::~console() {
    closing_ = true;
    flush();
    restore_terminal();
    // The reader threads block in read(); the process is about to exit, so they are left.
    if (reader_.joinable()) reader_.detach();
    if (monitor_reader_.joinable()) monitor_reader_.detach();
}

void console::restore_terminal() {
    if (raw_) {
        restore_saved_termios();
        raw_ = false;
    }
}

void console::show(const std::string &text) {
    if (text.empty()) return;
    flush();
    // In typed input the console output is the program's standard output; what the monitor says
    // goes to standard error so that the two stay apart.
    const int fd = kind_ == kind::stream ? STDERR_FILENO : STDOUT_FILENO;
    if (!raw_) {
        write_all(fd, text.data(), text.size());
        return;
    }
    // A terminal in raw mode moves to the next line only with CR LF.
    std::string crlf;
    for (char c : text) {
        if (c == '\n') crlf += '\r';
        crlf += c;
    }
    write_all(fd, crlf.data(), crlf.size());
}

void console::tx(uint8_t c) {
    out_buf_.push_back(static_cast<char>(c));
    if (c == '\n' || out_buf_.size() >= 4096) flush();
}

void console::flush() {
    if (out_buf_.empty()) return;
    write_all(out_fd_, out_buf_.data(), out_buf_.size());
    out_buf_.clear();
}

void console::reader_loop() {
    char buf[4096];
    for (;;) {
        ssize_t n = ::read(in_fd_, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            std::lock_guard<std::mutex> lk(mu_);
            if (kind_ == kind::stream && !partial_.empty()) {
                lines_.push_back(partial_);
                partial_.clear();
            }
            if (kind_ != kind::pty) eof_ = true;   // a pty has no end: the terminal may come back
            cv_.notify_all();
            input_ready();
            if (kind_ == kind::pty && !closing_) {
                // The terminal program closed the pty; wait for the next one to open it.
                ::poll(nullptr, 0, 100);
                continue;
            }
            return;
        }
        if (kind_ == kind::stream) {
            std::lock_guard<std::mutex> lk(mu_);
            for (ssize_t i = 0; i < n; i++) {
                partial_ += buf[i];
                if (buf[i] == '\n') {
                    lines_.push_back(std::move(partial_));
                    partial_.clear();
                }
            }
            cv_.notify_all();
        } else if (kind_ == kind::terminal) {
            for (ssize_t i = 0; i < n; i++) reader_terminal(static_cast<uint8_t>(buf[i]));
        } else {
            std::lock_guard<std::mutex> lk(mu_);
            bytes_.insert(bytes_.end(), buf, buf + n);
        }
        input_ready();
    }
}

// Terminal input: console bytes, with Ctrl-A as the escape to the monitor.
void console::reader_terminal(uint8_t c) {
    if (escape_) {
        escape_ = false;
        if (c == 'c') {
            monitor_ = !monitor_;
            monitor_line_.clear();
            show(monitor_ ? "\n(zq4) " : "\n");
        } else if (c == 'x') {
            if (ev_.quit) ev_.quit();
        } else if (c == ctrl_a) {
            std::lock_guard<std::mutex> lk(mu_);
            bytes_.push_back(c);
        }
        return;
    }
    if (c == ctrl_a) {
        escape_ = true;
        return;
    }
    if (c == ctrl_backslash) {
        if (ev_.quit) ev_.quit();
        return;
    }
    if (!monitor_) {
        std::lock_guard<std::mutex> lk(mu_);
        bytes_.push_back(c);
        return;
    }
    if (c == '\r' || c == '\n') {
        std::string line = monitor_line_;
        monitor_line_.clear();
        show("\n");
        if (line.empty()) {
            monitor_ = false;
            return;
        }
        soc::post_from_host([this, line] {
            std::string out = ev_.action(line);
            show(out + (monitor_ ? "(zq4) " : ""));
        });
    } else if (c == 0x7f || c == 0x08) {
        if (!monitor_line_.empty()) {
            monitor_line_.pop_back();
            show("\b \b");
        }
    } else if (c >= 0x20 && c < 0x7f) {
        monitor_line_ += static_cast<char>(c);
        show(std::string(1, static_cast<char>(c)));
    }
}

bool console::take_line_locked(std::string *line, bool wait, std::unique_lock<std::mutex> &lk) {
    if (lines_.empty() && !eof_ && wait) cv_.wait(lk, [&] { return !lines_.empty() || eof_; });
    if (lines_.empty()) return false;
    *line = std::move(lines_.front());
    lines_.pop_front();
    return true;
}

int console::rx_next(bool wait) {
    if (kind_ != kind::stream) {
        std::lock_guard<std::mutex> lk(mu_);
        if (bytes_.empty()) return -1;
        uint8_t c = bytes_.front();
        bytes_.pop_front();
        last_input_ = soc::now();
        return c;
    }
    for (;;) {
        if (soc::now() < hold_until_) {
            if (!hold_event_posted_) {
                hold_event_posted_ = true;
                soc::post_at(hold_until_, [this] {
                    hold_event_posted_ = false;
                    input_ready_here();
                });
            }
            return -1;
        }
        if (feed_pos_ < feeding_.size()) {
            last_input_ = soc::now();
            return static_cast<uint8_t>(feeding_[feed_pos_++]);
        }
        // The line typed before has gone in whole; the next waits until the firmware asks.
        if (!reader_waits_ && !escape_watch_) return -1;
        std::string line;
        {
            std::unique_lock<std::mutex> lk(mu_);
            if (!reader_waits_) {
                // A stop key is typed into the watch; anything else, board actions too, waits
                // for the reader after it.
                if (lines_.empty() && !eof_ && wait) cv_.wait(lk, [&] { return !lines_.empty() || eof_; });
                if (lines_.empty() || !starts_with_stop_key(lines_.front())) return -1;
                escape_watch_ = false;
            }
            if (!take_line_locked(&line, wait, lk)) return -1;
        }
        if (line.rfind("@sim ", 0) == 0) {
            std::string action = line.substr(5);
            while (!action.empty() && (action.back() == '\n' || action.back() == '\r'))
                action.pop_back();
            last_input_ = soc::now();
            show(ev_.action(action));
            continue;
        }
        feeding_ = std::move(line);
        feed_pos_ = 0;
        reader_waits_ = false;
    }
}

void console::reader_waiting(bool waiting) {
    if (kind_ != kind::stream) return;
    if (!waiting) return;   // woken by input: it asks again when it has read all of it
    reader_seen_ = true;
    // A reader between two bytes of the line being typed waits for the rest of that line.
    if (feed_pos_ < feeding_.size()) return;
    if (reader_waits_) return;
    reader_waits_ = true;
    input_ready_here();
}

void console::escape_watch(bool watching) {
    if (kind_ != kind::stream) return;
    escape_watch_ = watching;
    if (watching && feed_pos_ >= feeding_.size()) input_ready_here();
}

// A reader seen before the restart stays seen: the same firmware comes back to its console.
void console::board_restarted() {
    reader_waits_ = false;
    escape_watch_ = false;
}

bool console::input_pending_for_reader() { return reader_seen_ && !rx_eof(); }

bool console::rx_eof() {
    if (kind_ != kind::stream) return false;
    std::lock_guard<std::mutex> lk(mu_);
    return eof_ && lines_.empty() && feed_pos_ >= feeding_.size();
}

bool console::rx_from_outside() {
    if (kind_ != kind::stream) return true;
    std::lock_guard<std::mutex> lk(mu_);
    return !eof_;
}

bool console::input_ended() { return rx_eof(); }

bool console::input_closed() {
    if (kind_ != kind::stream) return false;
    std::lock_guard<std::mutex> lk(mu_);
    return eof_;
}

void console::set_hold(uint64_t until) { hold_until_ = until; }

bool console::next_action_while_off(std::string *line) {
    for (;;) {
        std::string l;
        {
            std::unique_lock<std::mutex> lk(mu_);
            if (kind_ != kind::stream) return false;
            if (!take_line_locked(&l, true, lk)) return false;
        }
        if (l.rfind("@sim ", 0) != 0) continue;
        l = l.substr(5);
        while (!l.empty() && (l.back() == '\n' || l.back() == '\r')) l.pop_back();
        *line = l;
        return true;
    }
}

}  // namespace zq4sim
