// zq4sim's console: UART 0's back-end on this terminal, on a pipe or on a pseudo-terminal, with
// the board-action monitor (Ctrl-A c on a terminal, "@sim " lines in typed input).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "soc/uart.h"

namespace zq4sim {

// What the console asks of the simulator: run a board action (on the board's side), quit.
struct console_events {
    // Runs a board action line on the board's side; returns what to show.
    std::function<std::string(const std::string &line)> action;
    // The person asked to quit (Ctrl-A x, Ctrl-\); called from the reader thread.
    std::function<void()> quit;
};

class console : public soc::uart_backend {
public:
    enum class kind { terminal, stream, pty };

    // Console on standard input and output (a terminal in raw mode, or typed input).
    static std::shared_ptr<console> open_stdio(console_events ev);
    // Console on a new pseudo-terminal; standard input then carries board actions only.
    static std::shared_ptr<console> open_pty(console_events ev, std::string *name);
    ~console() override;

    void tx(uint8_t c) override;
    int rx_next(bool wait) override;
    bool rx_eof() override;
    // A terminal or a pty always may bring more; typed input until its end was read.
    bool rx_from_outside() override;
    void board_idle() override { flush(); }
    // Typed input (a pipe or a file) is typed as a person would: the next line only when the
    // firmware's reader waits for input with nothing left to read, so that no line is eaten by a
    // command still running.
    void reader_waiting(bool waiting) override;
    // The boot loader's power-on wait for Enter or Esc: typed input that starts with one of them
    // is typed into it (a person stopping the boot); any other line is left for the reader
    // that asks after it.
    void escape_watch(bool watching) override;
    // The board was reset or powered on: whatever reader waited is gone.
    void board_restarted();
    // Typed input is left that a reader of the console has already asked for once: the firmware
    // will come back for it, so the run goes on.
    bool input_pending_for_reader();
    // A reader of the console (the shell's prompt) has waited for typed input in this run.
    bool reader_seen() const { return reader_seen_; }

    // True once typed input has ended and all of it was taken (every "@sim " line run).
    bool input_ended();
    // True once the end of typed input was read, whether or not the firmware took all of it.
    bool input_closed();
    // Virtual time at which the port last took an input byte or a board action ran.
    uint64_t last_input_time() const { return last_input_; }
    // Virtual time before which no further input is taken ("@sim wait").
    uint64_t hold_until() const { return hold_until_; }
    // "@sim wait": no further input is taken before virtual time `until`.
    void set_hold(uint64_t until);
    void flush();
    void restore_terminal();

    // Takes the next board-action line while the board is off (power cut): blocks for it.
    // Text lines for the console are dropped, as they would be by a board without power.
    bool next_action_while_off(std::string *line);

private:
    console(kind k, int in_fd, int out_fd, console_events ev);
    void reader_loop();
    void reader_terminal(uint8_t c);
    bool take_line_locked(std::string *line, bool wait, std::unique_lock<std::mutex> &lk);
    void show(const std::string &text);

    kind kind_;
    int in_fd_, out_fd_;
    int monitor_fd_ = -1;      // pty mode: standard input carries actions
    console_events ev_;

    std::mutex mu_;
    std::condition_variable cv_;
    std::deque<std::string> lines_;     // stream mode: complete input lines (with '\n')
    std::deque<uint8_t> bytes_;         // terminal and pty mode: raw input bytes
    bool eof_ = false;
    std::string partial_;

    // Board side (stream mode): the line being fed.
    std::string feeding_;
    size_t feed_pos_ = 0;
    uint64_t hold_until_ = 0;
    bool hold_event_posted_ = false;
    uint64_t last_input_ = 0;
    bool reader_waits_ = false;    // a reader waits, and nothing has been typed since
    bool reader_seen_ = false;     // a reader has waited on this console in this run
    bool escape_watch_ = false;    // the boot loader watches for a stop key

    // Terminal monitor state (reader thread).
    bool escape_ = false;
    bool monitor_ = false;
    std::string monitor_line_;

    bool raw_ = false;
    std::string out_buf_;
    std::thread reader_;
    std::thread monitor_reader_;
    std::atomic<bool> closing_{false};
};

}  // namespace zq4sim
