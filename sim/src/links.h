// The simulator's two instrument links: the RS-232 line on a pseudo-terminal
// (output paced at the baud rate, 10 bit times per character) and the IEEE-488
// bus served over a Unix socket to the project's GPIB library.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <poll.h>

namespace qmxsim {

double monotime();  // seconds, CLOCK_MONOTONIC

// One reply on its way out: bytes, the earliest start, the idle line before
// it and the time per character while it is sent.
struct Segment {
    std::string bytes;
    double notbefore = 0;
    double gap = 0;
    double chartime = 0;  // 0: the link's own rate
    bool eoi = true;      // GPIB: END with the last byte
    size_t pos = 0;
    double start = -1;  // serial: when its first character may go
};

class SerialLink {
  public:
    using Lines = std::function<void(const std::string& line, const std::string& raw)>;

    bool open(const std::string& symlinkpath, std::string& err);
    void close();  // hang-up: the pty disappears
    bool isopen() const { return master_ >= 0; }
    const std::string& slavepath() const { return slave_; }
    void setbaud(long baud) { chartime_ = 10.0 / static_cast<double>(baud); }

    void queue(Segment s, double now);
    void pollfds(std::vector<pollfd>& fds);
    void handle(const std::vector<pollfd>& fds, double now, const Lines& lines);
    void service(double now);
    double deadline() const;
    size_t openers() const { return openers_; }
    size_t queued() const;
    // The pty went dead under us (its slave hung up: our own slave fails, or
    // the master polls ready for ever), so the caller puts a new line in place.
    bool dead() const { return dead_; }

  private:
    int master_ = -1, slave_fd_ = -1, inotify_ = -1;
    bool dead_ = false;
    size_t pollindex_ = 0;
    std::string slave_, link_;
    std::string inbuf_;
    bool discarding_ = false;
    std::deque<Segment> out_;
    double chartime_ = 10.0 / 9600;
    double linefree_ = 0;
    bool blocked_ = false;
    size_t openers_ = 0;
};

class GpibServer {
  public:
    using Command = std::function<void(const std::string& line, const std::string& raw, double now)>;
    using Talk = std::function<bool(double now, std::string& line)>;

    bool open(const std::string& path, const std::string& name, int pad, std::string& err);
    void shutdown();
    void setoffline(bool off) { offline_ = off; }
    void queue(Segment s, double now);
    void pollfds(std::vector<pollfd>& fds);
    void handle(const std::vector<pollfd>& fds, double now, const Command& cmd, const Talk& talk);
    void service(double now, const Talk& talk);
    double deadline() const;
    void dropall();  // a hang-up of the bus: every client is disconnected

  private:
    struct Client {
        std::string in;
        bool reading = false;
        int pad = 0;
        size_t max = 0;
        int eos = 0;
        std::string got;
    };
    void request(int fd, Client& c, const std::string& header, const std::string& payload, double now,
                 const Command& cmd, const Talk& talk);
    void finish(int fd, Client& c, const char* flags);
    void send(int fd, const std::string& s);

    int listen_ = -1;
    std::string path_, name_;
    int pad_ = 1;
    bool offline_ = false;
    std::map<int, Client> clients_;
    std::deque<int> readers_;  // clients with a read waiting, oldest first
    std::deque<Segment> out_;
    std::string cmdbuf_;
    size_t pollbase_ = 0;
};

}  // namespace qmxsim
