// A small client of the simulator's own, for its tests: qmxsim started by the
// test harness, talked to over the real pseudo-terminal, its control socket
// and the GPIB library (loaded with dlopen, as the program does).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "simharness.h"

namespace simtest {

using Sim = simharness::instance;

// The harness's start, at --baud 115200 unless extra gives one.
Sim start(const std::vector<std::string>& extra = {});
using simharness::ctl;  // one control command, its reply line
using simharness::stop;
using simharness::waitpath;

// A raw serial line on the simulator's pty (or its symlink).
class Line {
  public:
    explicit Line(const std::string& path);
    ~Line();
    Line(const Line&) = delete;
    Line& operator=(const Line&) = delete;
    bool ok() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    void send(const std::string& command);  // adds CR LF
    // Reads until the text holds `until` or the deadline passes; returns all.
    std::string readuntil(const std::string& until, int timeout_ms = 2000);
    // Bytes as they come: one read() per element, until the deadline or `until`.
    std::vector<std::string> pieces(const std::string& until, int timeout_ms);
    std::string query(const std::string& command, int timeout_ms = 2000);  // the reply without CR LF
    // Nothing at all arrives within the time (for silence).
    bool quiet(int timeout_ms);

  private:
    int fd_ = -1;
    std::string pending_;
};

// Status word bit: position 1..8.
inline bool bit(const std::string& w, int pos)
{
    return w.size() >= static_cast<size_t>(pos) && w[pos - 1] == '1';
}

// Polls status word 1 over the line until `pos` has been seen set, latching
// everything seen into `seen` (positions 1..8); false at the deadline.
bool waitstatus1(Line& l, int pos, std::string& seen, int timeout_ms = 5000);

// Reads the whole block after ENQ, up to the end-of-data character.
std::vector<std::string> readblock(Line& l, int timeout_ms = 5000);
// Immediate read-back: ENQ per line while status word 1 reports data ready.
std::vector<std::string> readimmediate(Line& l, int timeout_ms = 5000);

// The GPIB library's calls, from dlopen.
struct Gpib {
    void* handle = nullptr;
    int (*ibfind)(const char*) = nullptr;
    int (*ibdev)(int, int, int, int, int, int) = nullptr;
    int (*ibonl)(int, int) = nullptr;
    int (*ibpad)(int, int) = nullptr;
    int (*ibeos)(int, int) = nullptr;
    int (*ibeot)(int, int) = nullptr;
    int (*ibtmo)(int, int) = nullptr;
    int (*ibconfig)(int, int, int) = nullptr;
    int (*ibwrt)(int, const void*, long) = nullptr;
    int (*ibrd)(int, void*, long) = nullptr;
    int (*ThreadIbsta)() = nullptr;
    int (*ThreadIberr)() = nullptr;
    int (*ThreadIbcnt)() = nullptr;
    volatile int* ibsta = nullptr;
    volatile int* iberr = nullptr;
    volatile int* ibcnt = nullptr;
    bool load();
    // Write then one read into a buffer of `size`; the text read (ibcnt bytes).
    std::string query(int ud, const std::string& command, long size = 60);
};

}  // namespace simtest
