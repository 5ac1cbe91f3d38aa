// The UART ports (16550 layout, zq4/regs/uart.h) and the back-ends that carry their characters to
// and from the outside world.
//
// Transmit: a character written to THR takes one character time on the line (start bit, data
// bits, parity and stop bits at the programmed baud rate); LSR.THRE and LSR.TEMT are clear during
// that time and the character reaches the back-end's tx() when it has left. Characters written
// while one is on the line wait in a 16-byte transmit FIFO (more are dropped, as the hardware
// does). With instant transmit (tests) a character reaches tx() at the THR write and TEMT never
// clears.
//
// Receive: the port asks its back-end for the next byte only when its receive FIFO (16 bytes with
// FCR bit 0 set, else 1) has room, and at most one byte per character time, so no input is ever
// lost in the model however slowly the firmware reads. The interrupt line is a level: high while
// an enabled condition holds (received data, transmitter empty, modem status change).
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "soc/board.h"
#include "soc/clock.h"

namespace soc {

class uart_port;

// What a port talks to: a terminal, a pty, a pipe, a test script.
//
// tx() and rx_next() are called on the board's side (at a preemption point or in a clock event).
// A back-end whose input arrives on another host thread (a terminal reader) keeps it in its own
// buffer and calls input_ready() from that thread: the port then asks rx_next() again. A back-end
// fed on the board's side calls input_ready_here() instead.
class uart_backend {
public:
    virtual ~uart_backend();
    // A character the port finished sending, at virtual time soc::now().
    virtual void tx(uint8_t c) = 0;
    // The next input byte, or -1 when there is none now. `wait` is true in an as-fast-as-possible
    // run: a back-end whose input is a stream (a pipe, a file) may then block until its next byte
    // or the end of its input, so that bytes arrive at the same virtual time in every run.
    virtual int rx_next(bool wait) = 0;
    // True once the input has ended for good: the port stops asking.
    virtual bool rx_eof() { return false; }
    // The firmware's reader of this port blocked with its receive ring and the port's receive
    // FIFO both empty (true), or woke (false): it waits for input right now. A scripted console
    // types its next line only then (zq4_uart_reader_wait, zq4/uart_wait.h).
    virtual void reader_waiting(bool) {}
    // The firmware's reader watches the port for a stop key (CR, LF or ESC) from now (true)
    // until the watch ends (false); whatever else it reads there it drops
    // (zq4_uart_escape_watch, zq4/uart_wait.h). A scripted console then types a line only
    // when it starts with a stop key.
    virtual void escape_watch(bool) {}
    // True while input can still come from another host thread (a person at a terminal or a
    // pty, a pipe not yet at its end): a wait with nothing on the virtual clock then waits for
    // it, however long that takes, instead of being taken for a stuck run.
    virtual bool rx_from_outside() { return false; }
    // The program on the board waits (for a device or for input): what was sent is shown now (a
    // back-end that buffers its output flushes it). Called often: cheap when nothing is buffered.
    virtual void board_idle() {}

    // Input arrived: safe from any host thread (goes through soc::post_from_host).
    void input_ready();
    // Input arrived, called on the board's side: the port asks at once.
    void input_ready_here();

private:
    friend class uart_port;
    std::mutex mu_;
    uart_port *port_ = nullptr;   // guarded by mu_
};

// A back-end with an input queue and an output string, for tests (board side only).
class uart_queue_backend : public uart_backend {
public:
    void push_input(std::string_view text);
    void end_input();                     // no input after what was pushed
    std::string take_output();            // returns and clears what the port sent
    const std::string &output() const { return out_; }
    size_t input_left() const { return in_.size(); }

    void tx(uint8_t c) override { out_.push_back(static_cast<char>(c)); }
    int rx_next(bool wait) override;
    bool rx_eof() override { return eof_ && in_.empty(); }

private:
    std::deque<uint8_t> in_;
    std::string out_;
    bool eof_ = false;
};

// A back-end that discards output and has no input.
class uart_null_backend : public uart_backend {
public:
    void tx(uint8_t) override {}
    int rx_next(bool) override { return -1; }
    bool rx_eof() override { return true; }
};

constexpr unsigned uart_ports = 2;

// Replaces the back-end of a port (nullptr: a null back-end). The old one is detached.
void uart_set_backend(unsigned port, std::shared_ptr<uart_backend> be);
std::shared_ptr<uart_backend> uart_get_backend(unsigned port);
// Instant transmit (for tests): characters reach the back-end at the THR write.
void uart_set_instant_tx(bool on);
// Whether the ports pass wait = true to rx_next (as-fast-as-possible runs). Default true.
void uart_set_wait_for_input(bool on);
// Virtual time at which port's last character reached its back-end (0: none yet).
sim_time uart_last_tx_time(unsigned port);
// Time one character takes on port's line with its current programming.
sim_time uart_char_time(unsigned port);
// Ports 0 and 1 cross-wired (a loop-back cable): each port's sent bytes also arrive at the
// other's receiver, garbled when the two are programmed for different speeds or formats. The
// board action "uart wire on|off" switches it; a new board starts unwired.
void uart_set_wired(bool on);
bool uart_wired();
// A loop-back plug in UART 1 (the board action "uart loopback on|off"): its sent bytes arrive at
// its own receiver and its back-end is off the line. Not together with the wire; a new board
// starts without it.
void uart_set_loopback(bool on);
bool uart_loopback();
// Whether any port's back-end can still bring input from outside (uart_backend::rx_from_outside).
bool uart_input_from_outside();
// Port p's reader waits for input, and its back-end's input has ended with nothing left.
bool uart_reader_at_end(unsigned p);
// Tells every back-end that the program on the board waits (uart_backend::board_idle).
void uart_board_idle();
// Settings of a port's line (the RCT's UART clock and the divisor) more than 5 % away from the
// console's 115200 baud, each told on standard error when its first character left.
uint64_t uart_baud_mismatches(unsigned port);
// Current divisor (DLH:DLL) of a port.
uint32_t uart_divisor(unsigned port);

void uart_board_init(const board_config &cfg);
void uart_board_reset();
void uart_board_shutdown();

}  // namespace soc
