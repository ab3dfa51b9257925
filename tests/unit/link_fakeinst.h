// A scripted instrument on a real pseudo-terminal for the link tests: the
// test holds the master side, the program opens the slave as its serial
// port, and a thread answers each command line with what the script says.
// Used where a test needs one exact reply, fragment or silence. It is a peer
// of the test clock: a wait skips only while it has nothing left to do, and
// its pauses run on that clock.
#pragma once
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"

namespace fakeinst {

// What the instrument does with one command: the pieces it writes, in
// order, each after a pause of `pausems` (0 for the first piece: at once).
struct answer {
    std::vector<std::string> pieces;
    int pausems = 0;
};

class instrument {
  public:
    // reply(command, n): the answer to the n-th receipt (from 1) of command;
    // no pieces for silence.
    using script = std::function<answer(const std::string& command, int n)>;

    explicit instrument(script s) : script_(std::move(s))
    {
        master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        grantpt(master_);
        unlockpt(master_);
        slave_ = ptsname(master_);
        termios t{};
        tcgetattr(master_, &t);
        cfmakeraw(&t);
        tcsetattr(master_, TCSANOW, &t);
        fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
        // Our own hold on the slave keeps the master from seeing a hang-up
        // while the program has its port closed.
        holder_ = open(slave_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        pipe2(stop_, O_CLOEXEC);
        peer_ = plat::testpeerjoin(master_);
        thread_ = std::thread([this] { serve(); });
    }

    ~instrument() { hangup(); }

    const std::string& path() const { return slave_; }

    // Closes the master side: the program's line hangs up.
    void hangup()
    {
        if (thread_.joinable()) {
            char c = 0;
            (void)!write(stop_[1], &c, 1);
            thread_.join();
        }
        if (peer_ > 0)
            plat::testpeerleave(peer_);
        peer_ = 0;
        if (master_ >= 0)
            close(master_);
        master_ = -1;
        if (holder_ >= 0)
            close(holder_);
        holder_ = -1;
        for (int& fd : stop_) {
            if (fd >= 0)
                close(fd);
            fd = -1;
        }
    }

    // Writes bytes to the program now (unasked characters, a late reply).
    // When the program stops reading, the write waits for room only until
    // the instrument is hung up.
    void send(const std::string& bytes)
    {
        {
            std::lock_guard<std::mutex> lock(writing_);
            size_t done = 0;
            while (done < bytes.size()) {
                const ssize_t n = write(master_, bytes.data() + done, bytes.size() - done);
                if (n > 0) {
                    done += static_cast<size_t>(n);
                    continue;
                }
                if (n < 0 && errno != EAGAIN && errno != EINTR)
                    break;
                pollfd p[2] = {{master_, POLLOUT, 0}, {stop_[0], POLLIN, 0}};
                if (poll(p, 2, -1) < 0 || p[1].revents)
                    break;
            }
        }
        {
            std::lock_guard<std::mutex> lock(m_);
            ++sent_;
        }
        seen_.notify_all();
    }

    // Waits at most ms until `count` pieces were written to the program.
    bool waitsent(size_t count, int ms = 5000)
    {
        std::unique_lock<std::mutex> lock(m_);
        return seen_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return sent_ >= count; });
    }

    // Every byte the program wrote so far, and its command lines.
    std::string rawreceived()
    {
        std::lock_guard<std::mutex> lock(m_);
        return raw_;
    }
    std::vector<std::string> commands()
    {
        std::lock_guard<std::mutex> lock(m_);
        return lines_;
    }

    // Waits at most ms for `count` command lines; true when they came.
    bool waitcommands(size_t count, int ms = 5000)
    {
        std::unique_lock<std::mutex> lock(m_);
        return seen_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return lines_.size() >= count; });
    }

  private:
    void serve()
    {
        std::string pending;
        for (;;) {
            pollfd p[2] = {{master_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
            if (poll(p, 2, -1) < 0)
                continue;
            if (p[1].revents)
                return;
            if (p[0].revents & POLLIN) {
                // Busy before the read: the test clock sees either what
                // waits here or that we are at it, never neither.
                plat::testpeerbusy(peer_, true);
                char buf[512];
                ssize_t n = read(master_, buf, sizeof buf);
                if (n <= 0) {
                    plat::testpeerbusy(peer_, false);
                    continue;
                }
                pending.append(buf, static_cast<size_t>(n));
                {
                    std::lock_guard<std::mutex> lock(m_);
                    raw_.append(buf, static_cast<size_t>(n));
                }
                size_t end;
                while ((end = pending.find("\r\n")) != std::string::npos) {
                    std::string line = pending.substr(0, end);
                    pending.erase(0, end + 2);
                    int count = ++counts_[line];
                    {
                        std::lock_guard<std::mutex> lock(m_);
                        lines_.push_back(line);
                    }
                    seen_.notify_all();
                    answer a = script_(line, count);
                    for (size_t i = 0; i < a.pieces.size(); ++i) {
                        // The instrument's own pause between two pieces of
                        // one reply; the stop pipe cuts it short.
                        if (i > 0 && a.pausems > 0 && !plat::testpeerpause(peer_, a.pausems, stop_[0]))
                            return;
                        send(a.pieces[i]);
                    }
                }
                plat::testpeerbusy(peer_, false);
            }
        }
    }

    script script_;
    int master_ = -1;
    int holder_ = -1;
    int stop_[2] = {-1, -1};
    int peer_ = 0;  // its handle with the test clock
    std::string slave_;
    std::thread thread_;
    std::mutex m_, writing_;
    std::condition_variable seen_;
    std::string raw_;
    std::vector<std::string> lines_;
    std::map<std::string, int> counts_;
    size_t sent_ = 0;
};

// The usual script: a fixed reply line (with CR LF) per command, silence for
// anything else.
inline instrument::script replies(std::map<std::string, std::string> table)
{
    return [table](const std::string& command, int) {
        auto it = table.find(command);
        if (it == table.end())
            return answer{};
        return answer{{it->second + "\r\n"}};
    };
}

}  // namespace fakeinst
