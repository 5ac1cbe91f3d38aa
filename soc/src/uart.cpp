// The UART ports: a 16550 register file, a transmitter that takes one character time per
// character, and a receive FIFO that pulls from the back-end only when it has room.
#include "soc/uart.h"

#include <array>
#include <cstdio>

#include "soc/actions.h"
#include "soc/bus.h"
#include "soc/clk.h"
#include "soc/vic.h"
#include "zq4/regs/clock.h"
#include "zq4/regs/uart.h"
#include "zq4/uart_wait.h"

namespace soc {

class uart_port final : public device {
public:
    uart_port(unsigned index, uint32_t line) : index_(index), line_(line) {}

    const char *name() const override { return index_ ? "uart1" : "uart0"; }

    void reset() {
        cancel(tx_ev_);
        cancel(rx_ev_);
        tx_ev_ = rx_ev_ = 0;
        ier_ = fcr_ = lcr_ = mcr_ = scr_ = 0;
        dll_ = dlh_ = 0;
        checked_clock_ = checked_div_ = 0;
        rx_.clear();
        reader_waiting_ = false;
        tx_.clear();
        tx_busy_ = false;
        thre_irq_ = true;
        lsr_ = lsr();
        set_irq(false);
        rx_kick();
    }

    void shutdown() {
        cancel(tx_ev_);
        cancel(rx_ev_);
        tx_ev_ = rx_ev_ = 0;
        set_backend(nullptr);
    }

    void set_backend(std::shared_ptr<uart_backend> be) {
        if (be_) {
            std::lock_guard<std::mutex> lk(be_->mu_);
            be_->port_ = nullptr;
        }
        be_ = be ? std::move(be) : std::make_shared<uart_null_backend>();
        {
            std::lock_guard<std::mutex> lk(be_->mu_);
            be_->port_ = this;
        }
        rx_kick();
    }
    const std::shared_ptr<uart_backend> &backend() const { return be_; }

    uint32_t divisor() const { return uint32_t(dlh_) << 8 | dll_; }

    // Start bit, data bits, parity, stop bits, at clock / (16 x divisor); a divisor of 0 counts
    // as 1. Kept for the last clock, divisor and format: a 64-bit division per character otherwise.
    sim_time char_time() const {
        const uint32_t clock = rct_uart_clock_hz(), div = divisor();
        if (clock != ct_clock_ || div != ct_div_ || lcr_ != ct_lcr_ || !ct_valid_) {
            unsigned bits = 1 + 5 + (lcr_ & UART_LCR_WLEN) + (lcr_ & UART_LCR_PARITY ? 1 : 0) +
                            (lcr_ & UART_LCR_STOP2 ? 2 : 1);
            const uint64_t d = div ? div : 1;
            ct_time_ = (uint64_t(bits) * 16 * d * sec + uint64_t(clock) - 1) / clock;
            ct_clock_ = clock;
            ct_div_ = div;
            ct_lcr_ = lcr_;
            ct_valid_ = true;
        }
        return ct_time_;
    }

    // The line's speed from the RCT's UART clock and the divisor, told once per setting when a
    // terminal at the console's 115200 baud could not read it (more than 5 % off).
    void check_baud() {
        // A port never programmed (divisor 0) is not judged.
        const uint32_t clock = rct_uart_clock_hz(), div = divisor();
        if (div == 0 || (clock == checked_clock_ && div == checked_div_)) return;
        checked_clock_ = clock;
        checked_div_ = div;
        const uint64_t baud = clock / (16ull * div);
        if (baud * 100 >= 115200ull * 95 && baud * 100 <= 115200ull * 105) return;
        baud_mismatches_++;
        std::fprintf(stderr, "uart%u: the line runs at %llu baud (UART clock %u Hz from the RCT, divisor %u); "
                     "the console expects 115200\n", index_, static_cast<unsigned long long>(baud), clock, div);
    }
    uint64_t baud_mismatches() const { return baud_mismatches_; }

    sim_time last_tx() const { return last_tx_; }

    // A byte still in the FIFO is input the reader has not seen yet: it is not waiting for more.
    void reader_wait(bool waiting) {
        reader_waiting_ = waiting;
        if (be_ && (!waiting || rx_.empty())) be_->reader_waiting(waiting);
    }

    void escape_watch(bool waiting) {
        if (be_) be_->escape_watch(waiting);
    }

    // The reader waits for input that can no longer come.
    bool reader_at_end() const { return reader_waiting_ && be_ && rx_.empty() && be_->rx_eof(); }

    // The back-end has input again (or the FIFO got room): ask for the next byte after one
    // character time, unless already asking.
    void rx_kick() {
        if (rx_ev_ || !be_ || plugged() || rx_.size() >= rx_depth() || be_->rx_eof()) return;
        rx_ev_ = post_at(now() + char_time(), rx_event, this);
    }

    uint32_t read(uint32_t off, unsigned width) override {
        // The line status first: a polled transmitter reads it tens of times per character.
        if (off == UART_LSR) return lsr_;
        switch (off) {
        case UART_RBR:
            if (lcr_ & UART_LCR_DLAB) return dll_;
            return pop_rx();
        case UART_IER: return lcr_ & UART_LCR_DLAB ? dlh_ : ier_;
        case UART_IIR: {
            uint32_t id = iir();
            if (id == UART_IIR_THRI) {   // reading the identification acknowledges THR empty
                thre_irq_ = false;
                update_irq();
            }
            return id | (fcr_ & UART_FCR_ENABLE ? UART_IIR_FIFOS : 0);
        }
        case UART_LCR: return lcr_;
        case UART_MCR: return mcr_;
        case UART_MSR: return UART_MSR_CTS;   // the far end is always ready
        case UART_SCR: return scr_;
        default: bus_bad_register(*this, off, width, false, 0);
        }
    }

    void write(uint32_t off, uint32_t v, unsigned width) override {
        v &= 0xff;
        switch (off) {
        case UART_THR:
            if (lcr_ & UART_LCR_DLAB) {
                dll_ = uint8_t(v);
                line_changed();
            } else {
                put_tx(uint8_t(v));
            }
            return;
        case UART_IER:
            if (lcr_ & UART_LCR_DLAB) {
                dlh_ = uint8_t(v);
                line_changed();
            } else {
                if ((v & UART_IER_THRI) && !(ier_ & UART_IER_THRI) && tx_idle()) thre_irq_ = true;
                ier_ = uint8_t(v & 0x0f);
                update_irq();
            }
            return;
        case UART_FCR:
            fcr_ = uint8_t(v & (UART_FCR_ENABLE | 0xc0));
            if (v & UART_FCR_CLEAR_RX) rx_.clear();
            if (v & UART_FCR_CLEAR_TX) tx_.clear();
            while (rx_.size() > rx_depth()) rx_.pop_back();   // never happens with flow control
            update_irq();
            rx_kick();
            return;
        case UART_LCR:
            lcr_ = uint8_t(v);
            line_changed();
            return;
        case UART_MCR: mcr_ = uint8_t(v); return;
        case UART_LSR: return;   // read only; writes are ignored as on a 16550
        case UART_MSR: return;
        case UART_SCR: scr_ = uint8_t(v); return;
        default: bus_bad_register(*this, off, width, true, v);
        }
    }

private:
    size_t rx_depth() const { return fcr_ & UART_FCR_ENABLE ? UART_FIFO_DEPTH : 1; }
    bool tx_idle() const { return !tx_busy_ && tx_.empty(); }

    uint32_t lsr() const {
        uint32_t s = 0;
        if (!rx_.empty()) s |= UART_LSR_DR;
        if (tx_idle()) s |= UART_LSR_THRE | UART_LSR_TEMT;
        return s;
    }

    uint32_t iir() const {
        if ((ier_ & UART_IER_RDI) && !rx_.empty()) return UART_IIR_RDI;
        if ((ier_ & UART_IER_THRI) && thre_irq_ && tx_idle()) return UART_IIR_THRI;
        return UART_IIR_NO_INT;
    }

    uint8_t pop_rx() {
        if (rx_.empty()) return 0;
        uint8_t c = rx_.front();
        rx_.pop_front();
        update_irq();
        rx_kick();
        return c;
    }

    // A new line speed or format: the byte being received takes a character time at the new
    // programming from now (the one being sent finishes at the old one).
    void line_changed() {
        if (!rx_ev_) return;
        cancel(rx_ev_);
        rx_ev_ = 0;
        rx_kick();
    }

    void rx_step() {
        rx_ev_ = 0;
        if (plugged() || rx_.size() >= rx_depth()) return;   // the RBR read kicks again
        int c = be_->rx_next(wait_for_input);
        if (c < 0) return;   // input_ready() kicks again
        rx_.push_back(uint8_t(c));
        update_irq();
        rx_kick();
    }

    void put_tx(uint8_t c) {
        thre_irq_ = false;
        if (instant_tx) {
            deliver(c);
            thre_irq_ = true;
            update_irq();
            return;
        }
        if (tx_busy_) {
            if (tx_.size() < UART_FIFO_DEPTH) tx_.push_back(c);
        } else {
            start_tx(c);
        }
        update_irq();
    }

    // The character events as plain functions: one per character sent, no std::function built.
    static void rx_event(void *port) { static_cast<uart_port *>(port)->rx_step(); }
    static void tx_event(void *port) {
        uart_port *p = static_cast<uart_port *>(port);
        p->tx_done(p->tx_char_);
    }

    void start_tx(uint8_t c) {
        tx_busy_ = true;
        tx_char_ = c;
        tx_ev_ = post_at(now() + char_time(), tx_event, this);
    }

    void tx_done(uint8_t c) {
        tx_ev_ = 0;
        tx_busy_ = false;
        deliver(c);
        if (!tx_.empty()) {
            uint8_t next = tx_.front();
            tx_.pop_front();
            start_tx(next);
        } else {
            thre_irq_ = true;
        }
        update_irq();
    }

    void deliver(uint8_t c) {
        check_baud();
        last_tx_ = now();
        if (plugged()) {
            wire_in(c, divisor(), lcr_);
            return;
        }
        be_->tx(c);
        if (wired) wire_to_peer(c);
    }

    // A loop-back plug in UART 1's connector: its TX comes back on its own RX, and its
    // back-end is off the line (it neither sees what is sent nor brings input).
    bool plugged() const { return loopback && index_ == 1; }

    // Cross-wired ports: what one sends arrives in the other's receive FIFO beside its own
    // back-end's input. A receiver programmed for another speed or frame format samples
    // garbage, as a real line does; a full FIFO drops the byte (an overrun).
    void wire_to_peer(uint8_t c);

public:
    void wire_in(uint8_t c, uint32_t divisor, uint8_t lcr) {
        if (divisor != this->divisor() || (lcr & 0x3f) != (lcr_ & 0x3f)) c = uint8_t(c ^ 0xa5);
        if (rx_.size() >= rx_depth()) return;
        rx_.push_back(c);
        update_irq();
    }
    static inline bool wired = false;
    static inline bool loopback = false;

private:

    // Every change of the FIFOs or of the transmitter's state ends here (reset() sets lsr_ itself):
    // the line status is kept up to date with the interrupt line.
    void update_irq() {
        lsr_ = lsr();
        set_irq(iir() != UART_IIR_NO_INT);
    }

    void set_irq(bool on) {
        if (on == irq_) return;
        irq_ = on;
        vic_set_line(line_, on);
    }

public:
    static inline bool instant_tx = false;
    static inline bool wait_for_input = true;

private:
    unsigned index_;
    uint32_t line_;
    std::shared_ptr<uart_backend> be_;
    uint32_t checked_clock_ = 0, checked_div_ = 0;
    uint64_t baud_mismatches_ = 0;
    uint8_t ier_ = 0, fcr_ = 0, lcr_ = 0, mcr_ = 0, scr_ = 0, dll_ = 0, dlh_ = 0;
    uint8_t lsr_ = UART_LSR_THRE | UART_LSR_TEMT;   // lsr() as of the last change
    std::deque<uint8_t> rx_, tx_;
    bool tx_busy_ = false, thre_irq_ = true, irq_ = false, reader_waiting_ = false;
    event_id tx_ev_ = 0, rx_ev_ = 0;
    uint8_t tx_char_ = 0;   // the character on the line while tx_busy_
    mutable sim_time ct_time_ = 0;   // char_time() for ct_clock_, ct_div_ and ct_lcr_
    mutable uint32_t ct_clock_ = 0, ct_div_ = 0;
    mutable uint8_t ct_lcr_ = 0;
    mutable bool ct_valid_ = false;
    sim_time last_tx_ = 0;
};

namespace {

uart_port &port(unsigned i) {
    static uart_port p0(0, UART0_IRQ), p1(1, UART1_IRQ);
    return i ? p1 : p0;
}

constexpr uint32_t port_base[uart_ports] = {UART0_BASE, UART1_BASE};

// The wire between the two ports and the loop-back plug both sit in UART 1's connector: one at
// a time.
std::string wire_action(const std::vector<std::string> &args, std::string &) {
    if (args.size() != 2 || (args[0] != "wire" && args[0] != "loopback") || (args[1] != "on" && args[1] != "off"))
        return "usage: uart wire on|off | uart loopback on|off";
    const bool on = args[1] == "on";
    if (args[0] == "wire") {
        if (on && uart_loopback()) return "UART 1 has the loop-back plug in: take it off first";
        uart_set_wired(on);
    } else {
        if (on && uart_wired()) return "UART 1 is wired to UART 0: take the wires off first";
        uart_set_loopback(on);
    }
    return "";
}

}  // namespace

void uart_port::wire_to_peer(uint8_t c) { port(index_ ^ 1).wire_in(c, divisor(), lcr_); }

void uart_set_wired(bool on) { uart_port::wired = on; }
bool uart_wired() { return uart_port::wired; }

void uart_set_loopback(bool on) {
    uart_port::loopback = on;
    port(1).rx_kick();   // unplugged: the back-end's input comes again
}
bool uart_loopback() { return uart_port::loopback; }

uart_backend::~uart_backend() = default;

void uart_backend::input_ready() {
    std::lock_guard<std::mutex> lk(mu_);
    if (!port_) return;
    uart_port *p = port_;
    post_from_host([p] { p->rx_kick(); });
}

void uart_backend::input_ready_here() {
    uart_port *p;
    {
        std::lock_guard<std::mutex> lk(mu_);
        p = port_;
    }
    if (p) p->rx_kick();
}

void uart_queue_backend::push_input(std::string_view text) {
    in_.insert(in_.end(), text.begin(), text.end());
    input_ready_here();
}

void uart_queue_backend::end_input() { eof_ = true; }

std::string uart_queue_backend::take_output() {
    std::string s;
    s.swap(out_);
    return s;
}

int uart_queue_backend::rx_next(bool) {
    if (in_.empty()) return -1;
    uint8_t c = in_.front();
    in_.pop_front();
    return c;
}

void uart_set_backend(unsigned p, std::shared_ptr<uart_backend> be) {
    if (p < uart_ports) port(p).set_backend(std::move(be));
}

std::shared_ptr<uart_backend> uart_get_backend(unsigned p) {
    return p < uart_ports ? port(p).backend() : nullptr;
}

void uart_set_instant_tx(bool on) { uart_port::instant_tx = on; }
void uart_set_wait_for_input(bool on) { uart_port::wait_for_input = on; }
sim_time uart_last_tx_time(unsigned p) { return p < uart_ports ? port(p).last_tx() : 0; }
sim_time uart_char_time(unsigned p) { return p < uart_ports ? port(p).char_time() : 0; }
bool uart_reader_at_end(unsigned p) { return p < uart_ports && port(p).reader_at_end(); }

bool uart_input_from_outside() {
    for (unsigned i = 0; i < uart_ports; i++) {
        const std::shared_ptr<uart_backend> &be = port(i).backend();
        if (be && be->rx_from_outside()) return true;
    }
    return false;
}
void uart_board_idle() {
    for (unsigned i = 0; i < uart_ports; i++)
        if (const std::shared_ptr<uart_backend> &be = port(i).backend()) be->board_idle();
}
uint64_t uart_baud_mismatches(unsigned p) { return p < uart_ports ? port(p).baud_mismatches() : 0; }
uint32_t uart_divisor(unsigned p) { return p < uart_ports ? port(p).divisor() : 0; }

void uart_board_init(const board_config &cfg) {
    uart_port::instant_tx = cfg.uart_instant_tx;
    uart_port::wait_for_input = cfg.wait_for_input;
    for (unsigned i = 0; i < uart_ports; i++) {
        port(i).set_backend(cfg.uart[i]);
        port(i).reset();
        bus_map(port_base[i], UART_LAST_REG + 4, &port(i));
    }
    uart_port::wired = false;
    uart_port::loopback = false;
    action_register("uart", "uart wire on|off | uart loopback on|off",
                    "cross-wire UART 0 and 1 (each port's TX to the other's RX), or put a loop-back plug "
                    "in UART 1 (its TX to its own RX), or take either off",
                    wire_action);
}

void uart_board_reset() {
    for (unsigned i = 0; i < uart_ports; i++) port(i).reset();
}

void uart_board_shutdown() {
    action_unregister("uart");
    uart_port::wired = false;
    uart_port::loopback = false;
    for (unsigned i = 0; i < uart_ports; i++) {
        bus_unmap(&port(i));
        port(i).shutdown();
    }
}

}  // namespace soc

extern "C" void zq4_uart_reader_wait(unsigned p, int waiting) {
    if (p < soc::uart_ports) soc::port(p).reader_wait(waiting != 0);
}

extern "C" void zq4_uart_escape_watch(unsigned p, int waiting) {
    if (p < soc::uart_ports) soc::port(p).escape_watch(waiting != 0);
}
