// The IEEE-488 bus as a Unix socket served to the project's GPIB library:
// its frames, device reads that wait for their end, and replies paced to the
// readers. Nothing blocks: the main loop waits in ppoll() until a descriptor is
// ready or until deadline().
#include "links.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace qmxsim {

namespace {
constexpr double never = 1e300;
}  // namespace

// GPIB server. Frames from the library (one header line, maybe a payload):
//   FIND name            -> FOUND pad | NOTFOUND
//   WRT pad len eoi      -> OK | NOLISTENER          (len bytes follow)
//   RD pad max eosmode   -> DATA n flags | NOLISTENER (n bytes follow; flags E end, T time-out)
//   CANCEL               -> [DATA n T] ACK
//   CLR pad              -> OK | NOLISTENER
// A device read waits here until it ends (line feed, END, or buffer full).

bool GpibServer::open(const std::string& path, const std::string& name, int pad, std::string& err)
{
    path_ = path;
    name_ = name;
    pad_ = pad;
    listen_ = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    if (path.size() >= sizeof a.sun_path) {
        err = path + ": path too long";
        return false;
    }
    std::strcpy(a.sun_path, path.c_str());
    // A socket file left by a simulator that is gone is replaced; a live one is not.
    int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe >= 0 && connect(probe, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        ::close(probe);
        err = path + ": another simulator serves it";
        return false;
    }
    if (probe >= 0)
        ::close(probe);
    ::unlink(path.c_str());
    if (bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listen_, 16) != 0) {
        err = path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

void GpibServer::shutdown()
{
    dropall();
    if (listen_ >= 0) {
        ::close(listen_);
        listen_ = -1;
        ::unlink(path_.c_str());
    }
}

void GpibServer::dropall()
{
    for (auto& [fd, c] : clients_)
        ::close(fd);
    clients_.clear();
    readers_.clear();
    out_.clear();
}

void GpibServer::send(int fd, const std::string& s)
{
    size_t done = 0;
    while (done < s.size()) {
        ssize_t w = ::send(fd, s.data() + done, s.size() - done, MSG_NOSIGNAL);
        if (w > 0) {
            done += static_cast<size_t>(w);
            continue;
        }
        if (w < 0 && (errno == EAGAIN || errno == EINTR)) {
            pollfd p{fd, POLLOUT, 0};
            if (poll(&p, 1, 1000) > 0)
                continue;
        }
        return;  // the library went away; its descriptor closes on the next read
    }
}

void GpibServer::queue(Segment s, double now)
{
    s.notbefore = std::max(s.notbefore, now) + s.gap;
    out_.push_back(std::move(s));
}

void GpibServer::pollfds(std::vector<pollfd>& fds)
{
    pollbase_ = fds.size();
    if (listen_ < 0)
        return;
    fds.push_back({listen_, POLLIN, 0});
    for (auto& [fd, c] : clients_)
        fds.push_back({fd, POLLIN, 0});
}

void GpibServer::finish(int fd, Client& c, const char* flags)
{
    send(fd, "DATA " + std::to_string(c.got.size()) + " " + flags + "\n" + c.got);
    c.got.clear();
    c.reading = false;
    readers_.erase(std::remove(readers_.begin(), readers_.end(), fd), readers_.end());
}

void GpibServer::request(int fd, Client& c, const std::string& header, const std::string& payload, double now,
                         const Command& cmd, const Talk& talk)
{
    char word[16] = {0};
    std::sscanf(header.c_str(), "%15s", word);
    std::string w = word;
    if (w == "FIND") {
        std::string n = header.size() > 5 ? header.substr(5) : "";
        bool same = !offline_ && n.size() == name_.size() &&
                    std::equal(n.begin(), n.end(), name_.begin(),
                               [](char a, char b) { return std::tolower(a) == std::tolower(b); });
        send(fd, same ? "FOUND " + std::to_string(pad_) + "\n" : std::string("NOTFOUND\n"));
        return;
    }
    if (w == "CANCEL") {
        if (c.reading)
            finish(fd, c, "T");
        send(fd, "ACK\n");
        return;
    }
    int pad = -1;
    long a1 = 0, a2 = 0;
    int fields = std::sscanf(header.c_str(), "%*s %d %ld %ld", &pad, &a1, &a2);
    bool here = !offline_ && fields >= 1 && pad == pad_;
    if (w == "WRT") {
        if (!here) {
            send(fd, "NOLISTENER\n");
            return;
        }
        send(fd, "OK\n");
        // A new message from the controller discards output nobody read.
        out_.clear();
        cmdbuf_ += payload;
        for (;;) {
            size_t lf = cmdbuf_.find('\n');
            if (lf == std::string::npos)
                break;
            std::string raw = cmdbuf_.substr(0, lf + 1);
            std::string line = cmdbuf_.substr(0, lf);
            cmdbuf_.erase(0, lf + 1);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            cmd(line, raw, now);
        }
        if (a2 != 0 && !cmdbuf_.empty()) {
            // END with the last byte closes the message without a line end.
            std::string line = cmdbuf_;
            cmdbuf_.clear();
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            cmd(line, line, now);
        } else if (a2 != 0 && payload.empty()) {
            cmd("", "", now);
        }
        return;
    }
    if (w == "RD") {
        if (!here) {
            send(fd, "NOLISTENER\n");
            return;
        }
        c.reading = true;
        c.pad = pad;
        c.max = static_cast<size_t>(std::max(0L, a1));
        c.eos = static_cast<int>(a2);
        c.got.clear();
        readers_.push_back(fd);
        service(now, talk);
        return;
    }
    if (w == "CLR") {
        if (!here) {
            send(fd, "NOLISTENER\n");
            return;
        }
        out_.clear();
        cmdbuf_.clear();
        send(fd, "OK\n");
        return;
    }
    send(fd, "ERROR\n");
}

void GpibServer::handle(const std::vector<pollfd>& fds, double now, const Command& cmd, const Talk& talk)
{
    if (listen_ < 0 || pollbase_ >= fds.size())
        return;
    std::vector<int> gone;
    for (size_t i = pollbase_ + 1; i < fds.size(); ++i) {
        int fd = fds[i].fd;
        auto it = clients_.find(fd);
        if (it == clients_.end() || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
            continue;
        Client& c = it->second;
        char buf[8192];
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) {
            // At its end, failed, or hung up with nothing left: it would
            // poll ready on every turn.
            if (n == 0 || (errno != EAGAIN && errno != EINTR) || (fds[i].revents & (POLLHUP | POLLERR)))
                gone.push_back(fd);
            continue;
        }
        c.in.append(buf, static_cast<size_t>(n));
        for (;;) {
            size_t nl = c.in.find('\n');
            if (nl == std::string::npos)
                break;
            std::string header = c.in.substr(0, nl);
            size_t need = 0;
            if (header.rfind("WRT ", 0) == 0) {
                long pad = 0, len = 0;
                std::sscanf(header.c_str(), "WRT %ld %ld", &pad, &len);
                need = static_cast<size_t>(std::max(0L, len));
            }
            if (c.in.size() < nl + 1 + need)
                break;
            std::string payload = c.in.substr(nl + 1, need);
            c.in.erase(0, nl + 1 + need);
            request(fd, c, header, payload, now, cmd, talk);
            if (clients_.find(fd) == clients_.end())
                break;
        }
    }
    for (int fd : gone) {
        ::close(fd);
        clients_.erase(fd);
        readers_.erase(std::remove(readers_.begin(), readers_.end(), fd), readers_.end());
    }
    if (fds[pollbase_].revents & POLLIN) {
        int fd;
        while ((fd = accept4(listen_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC)) >= 0)
            clients_[fd] = Client{};
    }
}

void GpibServer::service(double now, const Talk& talk)
{
    while (!readers_.empty()) {
        int fd = readers_.front();
        Client& c = clients_[fd];
        bool done = false;
        const char* flags = "-";
        while (!done) {
            if (c.got.size() >= c.max) {
                done = true;
                break;
            }
            if (out_.empty()) {
                std::string line;
                if (c.got.empty() && talk(now, line)) {
                    Segment s;
                    s.bytes = line;
                    s.notbefore = now;
                    out_.push_back(s);
                    continue;
                }
                break;
            }
            Segment& s = out_.front();
            if (s.notbefore > now)
                break;
            unsigned char b = static_cast<unsigned char>(s.bytes[s.pos++]);
            c.got += static_cast<char>(b);
            bool last = s.pos == s.bytes.size();
            bool end = last && s.eoi;
            if (last)
                out_.pop_front();  // s is gone from here on
            // End-of-string: 0x400 ends reads on the character in the low byte,
            // 0x1000 compares all 8 bits instead of 7.
            bool eos =
                (c.eos & 0x400) && ((c.eos & 0x1000) ? b == (c.eos & 0xff) : (b & 0x7f) == (c.eos & 0x7f));
            if (end || eos) {
                flags = "E";
                done = true;
            }
        }
        if (!done)
            return;
        finish(fd, c, flags);
    }
}

double GpibServer::deadline() const
{
    if (readers_.empty() || out_.empty())
        return never;
    return out_.front().notbefore;
}

}  // namespace qmxsim
