// The print command on a pipe. We keep the pipe's read end open ourselves,
// so a command that closes its input early can never raise SIGPIPE here:
// our writes just stop draining, and the command's end (seen on a pidfd)
// or the stall limit tells us. Every wait is a poll with a deadline that
// also lets the operator's keys through. The command leads a process group
// of its own, which the program ends when it ends during a listing.
#include "platform/printer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>

#include "platform/clock.h"
#include "platform/cp437.h"
#include "platform/keyboard.h"

extern char** environ;

namespace plat {

namespace {

// Longest stretch between two looks at the keyboard while the command does
// not read (a pipe's room cannot be waited for together with the keys).
constexpr int keyslicems = 50;
// What is kept of the command's standard error.
constexpr size_t errkeep = 512;
// How long a command ended with the program has to go after SIGTERM before
// its process group is killed.
constexpr int abortwaitms = 1000;

struct printjob {
    bool active = false;
    pid_t owner = -1;  // the process that started it: a forked copy of us has no job
    pid_t pid = -1;
    int infd = -1;    // our write end of the command's standard input
    int keepfd = -1;  // the read end, held so that writes never meet EPIPE
    int errfd = -1;   // the command's standard error
    int pidfd = -1;   // readable once the command has ended; -1 where the kernel has none
    bool utf8 = true;
    bool ended = false;  // reaped
    int status = 0;
    std::string pending;  // bytes not yet in the pipe
    size_t sent = 0;      // of pending
    double lastprogress = 0;
    int failure = 0;
    std::string name;  // argv[0], for the reasons
    std::string errtext;
};

printjob job;
std::string reason;

void closefd(int& fd)
{
    if (fd >= 0)
        close(fd);
    fd = -1;
}

void drainerr()
{
    if (job.errfd < 0)
        return;
    char buf[1024];
    for (;;) {
        const ssize_t n = read(job.errfd, buf, sizeof buf);
        if (n > 0) {
            if (job.errtext.size() < errkeep)
                job.errtext.append(buf, std::min(static_cast<size_t>(n), errkeep - job.errtext.size()));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0)
            closefd(job.errfd);  // the command and all it started have closed it
        return;
    }
}

// Reaps the command if it has ended; true when it has.
bool reaped()
{
    if (job.ended)
        return true;
    int st = 0;
    const pid_t r = waitpid(job.pid, &st, WNOHANG);
    if (r == job.pid) {
        job.ended = true;
        job.status = st;
    }
    return job.ended;
}

// The first failure is the one reported; `said` is the command's own words,
// anything else is ours and is said in the command's name.
void fail(int number, const std::string& why, bool said = false)
{
    if (job.failure == 0) {
        job.failure = number;
        reason = said ? why : job.name + ": " + why;
    }
}

// The first line the command wrote to its standard error, as screen text.
std::string firsterrline()
{
    std::string t = job.errtext;
    size_t start = t.find_first_not_of(" \t\r\n");
    if (start == std::string::npos)
        return {};
    t.erase(0, start);
    t = t.substr(0, t.find_first_of("\r\n"));
    return utf8tocp437(t);
}

// Waits up to ms for room in the pipe, the command's end or its messages.
void waitpipe(int ms)
{
    pollfd p[3] = {{job.infd, POLLOUT, 0}, {job.errfd, POLLIN, 0}, {job.pidfd, POLLIN, 0}};
    if (poll(p, 3, ms) > 0 && p[1].revents)
        drainerr();
}

}  // namespace

int prstart(const std::vector<std::string>& argv, bool utf8)
{
    if (job.active)
        prend(0);
    job = printjob{};
    reason.clear();
    if (argv.empty() || argv[0].empty()) {
        reason = "no print command";
        return 57;
    }
    int in[2], err[2];
    if (pipe2(in, O_CLOEXEC) != 0) {
        reason = std::strerror(errno);
        return 57;
    }
    if (pipe2(err, O_CLOEXEC) != 0) {
        reason = std::strerror(errno);
        close(in[0]);
        close(in[1]);
        return 57;
    }

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], STDIN_FILENO);
    posix_spawn_file_actions_addopen(&fa, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, err[1], STDERR_FILENO);
    posix_spawn_file_actions_addclosefrom_np(&fa, 3);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, deflt;
    sigemptyset(&none);
    sigemptyset(&deflt);
    for (int s : {SIGPIPE, SIGINT, SIGQUIT, SIGHUP, SIGTERM, SIGTSTP, SIGTTOU, SIGTTIN})
        sigaddset(&deflt, s);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &deflt);
    // A group of its own (its pid as the group's number), out of the
    // terminal's reach: a hang-up or ^C ends the program, and the program
    // ends the job; with lp dying first of the same signal or, worse,
    // reading the end of a pipe whose writer died, a cut listing could print.
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, args[0], &fa, &attr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    close(err[1]);
    if (rc != 0) {
        close(in[0]);
        close(in[1]);
        close(err[0]);
        reason = argv[0] + ": " + std::strerror(rc);
        return rc == ENOENT ? 53 : rc == EACCES || rc == EPERM ? 70 : 57;
    }
    job.active = true;
    job.owner = getpid();
    job.name = argv[0];
    job.pid = pid;
    job.infd = in[1];
    job.keepfd = in[0];
    job.errfd = err[0];
    job.utf8 = utf8;
    job.pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    fcntl(job.infd, F_SETFL, fcntl(job.infd, F_GETFL) | O_NONBLOCK);
    fcntl(job.errfd, F_SETFL, fcntl(job.errfd, F_GETFL) | O_NONBLOCK);
    job.lastprogress = monotime();
    return 0;
}

int prwrite(std::string_view bytes, int stallms)
{
    if (!job.active)
        return 57;
    if (job.failure)
        return job.failure;
    if (job.sent == job.pending.size()) {
        job.pending.clear();
        job.sent = 0;
        job.lastprogress = monotime();
    }
    if (job.utf8) {
        // CR and LF stay line ends; every other code is a character.
        for (char c : bytes) {
            if (c == '\r' || c == '\n')
                job.pending += c;
            else
                job.pending += cp437utf8(static_cast<uint8_t>(c));
        }
    } else
        job.pending.append(bytes);
    while (job.sent < job.pending.size()) {
        const ssize_t n = write(job.infd, job.pending.data() + job.sent, job.pending.size() - job.sent);
        if (n > 0) {
            job.sent += static_cast<size_t>(n);
            job.lastprogress = monotime();
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN) {
            fail(57, std::strerror(errno));
            return job.failure;
        }
        // The pipe is full.
        drainerr();
        if (reaped()) {
            fail(57, "closed its input early");
            return job.failure;
        }
        const double left = job.lastprogress + stallms / 1000.0 - monotime();
        if (left <= 0) {
            fail(24, "does not read its input");
            return job.failure;
        }
        if (keywait(0))
            return prkey;
        waitpipe(std::min(keyslicems, static_cast<int>(std::ceil(left * 1000.0))));
    }
    return 0;
}

int prend(int waitms)
{
    if (!job.active)
        return reason.empty() ? 0 : 57;
    closefd(job.infd);
    const double deadline = monotime() + waitms / 1000.0;
    while (!reaped()) {
        const double left = deadline - monotime();
        if (left <= 0) {
            kill(-job.pid, SIGKILL);  // not yet reaped: the group's number is still its own
            while (waitpid(job.pid, &job.status, 0) < 0 && errno == EINTR) {
            }
            job.ended = true;
            fail(24, "did not end");
            break;
        }
        // Without a pidfd the end is looked for every slice.
        const int ms =
            std::min(job.pidfd >= 0 ? 1000 : keyslicems, static_cast<int>(std::ceil(left * 1000.0)));
        pollfd p[2] = {{job.pidfd, POLLIN, 0}, {job.errfd, POLLIN, 0}};
        if (poll(p, 2, ms) > 0 && p[1].revents)
            drainerr();
    }
    drainerr();
    int unread = 0;
    if (ioctl(job.keepfd, FIONREAD, &unread) != 0)
        unread = 0;
    const std::string said = firsterrline();
    const int st = job.status;
    if (WIFEXITED(st) && WEXITSTATUS(st) != 0) {
        job.failure = 0;
        if (said.empty())
            fail(57, "exit status " + std::to_string(WEXITSTATUS(st)));
        else
            fail(57, said, true);
    } else if (WIFSIGNALED(st) && job.failure == 0) {
        fail(57, "ended by signal " + std::to_string(WTERMSIG(st)));
    } else if (unread > 0 || job.sent < job.pending.size()) {
        // Bytes left in the pipe, or never written because the operator
        // stopped: only the first is the command's fault.
        if (unread > 0)
            fail(57, "closed its input early");
    }
    closefd(job.keepfd);
    closefd(job.errfd);
    closefd(job.pidfd);
    job.active = false;
    return job.failure;
}

bool prabort()
{
    if (!job.active || job.owner != getpid())
        return false;
    if (!job.ended) {
        // Our end of the pipe stays open until the command is dead: it must
        // never read an end of input after a listing cut short.
        kill(-job.pid, SIGTERM);
        const double deadline = monotime() + abortwaitms / 1000.0;
        for (;;) {
            // Ended but not reaped (WNOWAIT): the group's number cannot be
            // taken by another process while the SIGKILL below is sent.
            siginfo_t si{};
            const int r = waitid(P_PID, static_cast<id_t>(job.pid), &si, WEXITED | WNOHANG | WNOWAIT);
            if (r == 0 && si.si_pid == job.pid)
                break;
            if (r != 0 && errno != EINTR)
                break;
            const double left = deadline - monotime();
            if (left <= 0)
                break;
            const int ms = std::min(job.pidfd >= 0 ? abortwaitms : keyslicems,
                                    static_cast<int>(std::ceil(left * 1000.0)));
            pollfd p{job.pidfd, POLLIN, 0};
            poll(&p, 1, ms);
        }
        // Whatever of the group is left (a child that ignored SIGTERM).
        kill(-job.pid, SIGKILL);
        while (waitpid(job.pid, &job.status, 0) < 0 && errno == EINTR) {
        }
        job.ended = true;
    }
    closefd(job.infd);
    closefd(job.keepfd);
    closefd(job.errfd);
    closefd(job.pidfd);
    job.active = false;
    reason = job.name + ": ended with the program";
    return true;
}

namespace {
// A program that exits (after its fault report) with a job still being sent
// ends it the same way.
struct jobender {
    ~jobender() { prabort(); }
} ender;
}  // namespace

const std::string& prreason()
{
    return reason;
}

}  // namespace plat
