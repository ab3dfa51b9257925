// The window front end: the program's screen in an SDL2 window on X11 or
// Wayland. The text screen is drawn with 8 x 16 glyphs (640 x 400 pixels), the
// graphics screen from its framebuffer (640 x 480 or 640 x 350), at the
// largest integer scale that fits the window, centred on black. Keys become
// the terminal's key codes. Waits sleep in SDL's event wait; a helper thread
// turns a readable serial or GPIB descriptor into an event that ends it.
#include <SDL.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/cp437.h"
#include "platform/frontend_impl.h"
#include "platform/graphics_impl.h"
#include "platform/keyboard.h"
#include "platform/screen.h"

extern char** environ;

namespace plat::detail {

namespace {

// The PC's 16 text colours as 0xRRGGBB.
constexpr uint32_t textrgb[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                                  0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                                  0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

constexpr int fbw = 640, fbh = 480;  // the texture holds the largest mode
constexpr int textheight = screenrows * 16;

// Watches one descriptor while the main thread sleeps in SDL's event wait and
// pushes one event of `evtype` (code: the wait's number) when it is readable.
// A serial line cannot join SDL's own wait, so this thread does it for it. It
// also wakes the wait when SIGHUP or SIGTERM came (code -1).
int wakefd = -1;  // the eventfd, for the signal handler

void onend(int sig)
{
    if (endsignal == 0)
        endsignal = sig;
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = write(wakefd, &one, sizeof one);
}

class fdwatch {
public:
    bool start(uint32_t type)
    {
        evtype = type;
        efd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (efd < 0)
            return false;
        wakefd = efd;
        th = std::thread([this] { run(); });
        return true;
    }
    void arm(int f, int waitid)
    {
        {
            std::lock_guard<std::mutex> lk(m);
            fd = f;
            id = waitid;
            armed = true;
        }
        kick();
    }
    void disarm()
    {
        {
            std::lock_guard<std::mutex> lk(m);
            armed = false;
        }
        kick();
    }
    void stop()
    {
        if (!th.joinable())
            return;
        {
            std::lock_guard<std::mutex> lk(m);
            quit = true;
            armed = false;
        }
        kick();
        th.join();
        wakefd = -1;
        close(efd);
        efd = -1;
    }

private:
    std::thread th;
    std::mutex m;
    int fd = -1, id = 0, efd = -1;
    bool armed = false, quit = false;
    uint32_t evtype = 0;

    void kick()
    {
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t n = write(efd, &one, sizeof one);
    }
    void push(int code)
    {
        SDL_Event e{};
        e.type = evtype;
        e.user.code = code;
        SDL_PushEvent(&e);
    }
    void run()
    {
        bool told = false;  // the end signal was passed on
        for (;;) {
            int f = -1, myid = 0;
            {
                std::lock_guard<std::mutex> lk(m);
                if (quit)
                    return;
                if (armed) {
                    f = fd;
                    myid = id;
                }
            }
            // A negative descriptor is left out by poll: then only the
            // eventfd (a new state, or a signal) ends the wait.
            pollfd p[2] = {{efd, POLLIN, 0}, {f, POLLIN, 0}};
            const int n = poll(p, 2, -1);
            if (p[0].revents & POLLIN) {
                uint64_t v;
                [[maybe_unused]] ssize_t r = read(efd, &v, sizeof v);
            }
            if (endsignal != 0 && !told) {
                told = true;
                push(-1);
            }
            std::lock_guard<std::mutex> lk(m);
            if (n > 0 && f >= 0 && p[1].revents != 0 && armed && id == myid) {
                armed = false;
                push(myid);
            }
        }
    }
};

// The key code of a key press, or -1 when the character comes with the text
// event that follows it (letters, digits, punctuation, the space bar).
int windowkey(SDL_Keycode sym, uint16_t mod)
{
    const bool shift = (mod & KMOD_SHIFT) != 0;
    const bool ctrl = (mod & KMOD_CTRL) != 0;
    const bool numlock = (mod & KMOD_NUM) != 0;
    switch (sym) {
    case SDLK_UP: return 1072;
    case SDLK_DOWN: return 1080;
    case SDLK_LEFT: return 1075;
    case SDLK_RIGHT: return 1077;
    case SDLK_HOME: return 1071;
    case SDLK_END: return 1079;
    case SDLK_PAGEUP: return 1073;
    case SDLK_PAGEDOWN: return 1081;
    case SDLK_INSERT: return 1082;
    case SDLK_DELETE: return 1083;
    case SDLK_TAB: return shift ? 1015 : 9;
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return 13;
    case SDLK_ESCAPE: return 27;
    case SDLK_BACKSPACE: return 8;
    case SDLK_F11: return 1133;
    case SDLK_F12: return 1134;
    default: break;
    }
    if (sym >= SDLK_F1 && sym <= SDLK_F10)
        return 1059 + (sym - SDLK_F1);
    if (!numlock) {
        // The keypad's second meaning, as the PC keyboard had it.
        switch (sym) {
        case SDLK_KP_8: return 1072;
        case SDLK_KP_2: return 1080;
        case SDLK_KP_4: return 1075;
        case SDLK_KP_6: return 1077;
        case SDLK_KP_7: return 1071;
        case SDLK_KP_1: return 1079;
        case SDLK_KP_9: return 1073;
        case SDLK_KP_3: return 1081;
        case SDLK_KP_0: return 1082;
        case SDLK_KP_PERIOD: return 1083;
        default: break;
        }
    }
    // Control and a letter give no text event: the control character.
    if (ctrl && sym >= SDLK_a && sym <= SDLK_z)
        return sym - SDLK_a + 1;
    return -1;
}

// F12: the screen as a PNG in the data folder, named by the date and time;
// the window's title says where it went.
void snapshot(SDL_Window* win)
{
    const std::string title = "QMXDESK - " + grsnapkey();
    SDL_SetWindowTitle(win, title.c_str());
}

std::string shellpath()
{
    const char* sh = std::getenv("SHELL");
    return sh && *sh ? sh : "/bin/sh";
}

struct window final : frontend {
    SDL_Window* win = nullptr;
    SDL_Renderer* ren = nullptr;
    SDL_Texture* tex = nullptr;
    std::vector<uint32_t> px = std::vector<uint32_t>(fbw * fbh, 0);
    page shown{};                    // the text page as last drawn into px
    std::array<uint8_t, 16> shownpal{};
    int shownmode = -1;              // graphics mode drawn into px; -1 nothing yet
    unsigned shownepoch = 0;
    bool redraw = true;              // the window must be drawn again (exposed, resized)
    uint32_t fdevent = 0;
    int waitid = 0;
    fdwatch watch;

    frontendkind kind() const override { return fe_window; }

    bool open(std::string& reason)
    {
        const char* x = std::getenv("DISPLAY");
        const char* wl = std::getenv("WAYLAND_DISPLAY");
        if (!(x && *x) && !(wl && *wl)) {
            reason = "no display to open a window on (DISPLAY and WAYLAND_DISPLAY are not set)";
            return false;
        }
        if (!glyph(16, 'A')) {
            reason = grfontreason();
            return false;
        }
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        // A close of the window is its window event alone: with a quit event
        // after it, the second request of the one close would answer the
        // Exit question that the first one asked.
        SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
        // A 640 x 480 picture scaled by whole numbers needs no graphics
        // driver: the software renderer on the display's own framebuffer
        // keeps a hundred megabytes of GL libraries out of the process.
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        if (SDL_Init(SDL_INIT_VIDEO) != 0) {
            reason = std::string("cannot open a window: ") + SDL_GetError();
            return false;
        }
        int scale = 2;
        SDL_Rect usable{};
        if (SDL_GetDisplayUsableBounds(0, &usable) == 0)
            scale = std::clamp(std::min(usable.w / fbw, usable.h / fbh), 1, 2);
        // Room for the tallest screen (the 480-line graph) at that scale, so
        // that the text screen and the graph show at the same size.
        win = SDL_CreateWindow("QMXDESK", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, fbw * scale,
                               fbh * scale, SDL_WINDOW_RESIZABLE);
        if (win)
            ren = SDL_CreateRenderer(win, -1, SDL_RENDERER_SOFTWARE);
        if (ren)
            tex = SDL_CreateTexture(ren, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, fbw, fbh);
        fdevent = SDL_RegisterEvents(1);
        if (!tex || fdevent == static_cast<uint32_t>(-1) || !watch.start(fdevent)) {
            reason = std::string("cannot open a window: ") + SDL_GetError();
            teardown();
            return false;
        }
        SDL_SetWindowMinimumSize(win, fbw / 2, textheight / 2);
        // A logout or a kill ends the program its own way, settings written.
        struct sigaction sa {};
        sa.sa_handler = onend;
        sigemptyset(&sa.sa_mask);
        sigaction(SIGHUP, &sa, nullptr);
        sigaction(SIGTERM, &sa, nullptr);
        SDL_StartTextInput();
        return true;
    }

    void teardown()
    {
        watch.stop();
        if (tex)
            SDL_DestroyTexture(tex);
        if (ren)
            SDL_DestroyRenderer(ren);
        if (win)
            SDL_DestroyWindow(win);
        tex = nullptr;
        ren = nullptr;
        win = nullptr;
        SDL_Quit();
    }

    void stop() override { teardown(); }

    // Text screen: the cells that changed since the last draw, into px.
    // Returns the pixel rows touched as [top, bottom), empty when none.
    std::pair<int, int> drawtext(bool all)
    {
        const auto& s = screen();
        int top = textheight, bottom = 0;
        for (int i = 0; i < screencells; ++i) {
            cell c = s.pages[0][i];
            c.fg = s.palette[c.fg & 15];
            c.bg = s.palette[c.bg & 15];
            if (!all && c == shown[i])
                continue;
            shown[i] = c;
            const uint8_t* g = glyph(16, c.ch);
            const int x0 = (i % screencols) * 8, y0 = (i / screencols) * 16;
            const uint32_t fg = textrgb[c.fg], bg = textrgb[c.bg];
            for (int y = 0; y < 16; ++y) {
                const uint8_t bits = g ? g[y] : 0;
                uint32_t* row = &px[(y0 + y) * fbw + x0];
                for (int x = 0; x < 8; ++x)
                    row[x] = (bits & (0x80 >> x)) ? fg : bg;
            }
            top = std::min(top, y0);
            bottom = std::max(bottom, y0 + 16);
        }
        return {top, bottom};
    }

    // Graphics screen: the changed rectangles of the framebuffer, into px.
    std::pair<int, int> drawgraphics(bool all)
    {
        auto& g = graph();
        std::array<uint32_t, 16> rgb{};
        for (int i = 0; i < 16; ++i) {
            uint8_t r, gr, b;
            grrgb(i, r, gr, b);
            rgb[i] = (uint32_t{r} << 16) | (uint32_t{gr} << 8) | b;
        }
        std::vector<grrect> rects = grtakechanged();
        if (all || g.epoch != shownepoch) {
            rects.assign(1, grrect{0, 0, g.w - 1, g.h - 1});
            shownepoch = g.epoch;
        }
        int top = g.h, bottom = 0;
        for (const grrect& r : rects) {
            if (r.empty())
                continue;
            for (int y = std::max(0, r.y0); y <= std::min(g.h - 1, r.y1); ++y)
                for (int x = std::max(0, r.x0); x <= std::min(g.w - 1, r.x1); ++x)
                    px[y * fbw + x] = rgb[g.fb[y * g.w + x] & 15];
            top = std::min(top, std::max(0, r.y0));
            bottom = std::max(bottom, std::min(g.h, r.y1 + 1));
        }
        return {top, bottom};
    }

    void present() override
    {
        auto& s = screen();
        s.bell = false;  // the window has no bell of its own
        const auto& g = graph();
        const int mode = g.mode;
        const bool all = mode != shownmode || (mode == grtextmode && s.palette != shownpal);
        std::pair<int, int> rows =
            mode == grtextmode ? drawtext(all) : drawgraphics(all);
        shownmode = mode;
        shownpal = s.palette;
        if (rows.first >= rows.second && !redraw)
            return;
        const int height = mode == grtextmode ? textheight : g.h;
        if (rows.first < rows.second) {
            SDL_Rect band{0, rows.first, fbw, rows.second - rows.first};
            SDL_UpdateTexture(tex, &band, &px[rows.first * fbw], fbw * 4);
        }
        int ww = fbw, wh = height;
        SDL_GetRendererOutputSize(ren, &ww, &wh);
        const double fit = std::min(double(ww) / fbw, double(wh) / height);
        const double scale = fit >= 1 ? std::floor(fit) : fit;
        const int dw = static_cast<int>(fbw * scale), dh = static_cast<int>(height * scale);
        SDL_Rect src{0, 0, fbw, height};
        SDL_Rect dst{(ww - dw) / 2, (wh - dh) / 2, dw, dh};
        SDL_SetRenderDrawColor(ren, 0, 0, 0, 255);
        SDL_RenderClear(ren);
        SDL_RenderCopy(ren, tex, &src, &dst);
        SDL_RenderPresent(ren);
        redraw = false;
    }

    // One event; 2 when it says the watched descriptor of this wait is readable.
    int handle(const SDL_Event& e, int myid)
    {
        if (e.type == fdevent)
            return e.user.code == myid || e.user.code == -1 ? 2 : 0;
        switch (e.type) {
        // SDL_QUIT is not taken: it can follow the window's own close event
        // and would then answer the Exit question that close asked. A
        // logout reaches the program as SIGHUP or SIGTERM.
        case SDL_WINDOWEVENT:
            if (e.window.event == SDL_WINDOWEVENT_CLOSE)
                requestclose();
            else if (e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
                     e.window.event == SDL_WINDOWEVENT_RESTORED)
                redraw = true;
            break;
        case SDL_KEYDOWN: {
            const int k = windowkey(e.key.keysym.sym, e.key.keysym.mod);
            if (k == 1134)
                snapshot(win);
            else if (k >= 0)
                keybuffer().push_back(k);
            break;
        }
        case SDL_TEXTINPUT: {
            std::string_view t = e.text.text;
            for (unsigned char c : utf8tocp437(t))
                keybuffer().push_back(c);
            break;
        }
        default: break;
        }
        return 0;
    }

    void pump() override
    {
        SDL_Event e;
        while (SDL_PollEvent(&e))
            handle(e, -1);
        if (redraw)
            present();
    }

    int wait(int fd, int timeout_ms) override
    {
        pump();
        if (!keybuffer().empty())
            return 1;
        if (endsignal != 0)
            return 0;  // the waits' caller ends the program now
        const int myid = ++waitid;
        if (fd >= 0)
            watch.arm(fd, myid);
        const double deadline = monotime() + timeout_ms / 1000.0;
        int result = 0;
        for (;;) {
            int ms = -1;
            if (timeout_ms >= 0) {
                ms = static_cast<int>(std::ceil((deadline - monotime()) * 1000.0));
                if (ms <= 0)
                    break;
            }
            SDL_Event e;
            if (!SDL_WaitEventTimeout(&e, ms)) {
                if (ms < 0)
                    break;  // an endless wait that failed: never spin on it
                continue;   // the deadline is checked above
            }
            result = handle(e, myid);
            while (result != 2 && SDL_PollEvent(&e))
                result = std::max(result, handle(e, myid));
            if (redraw)
                present();
            if (result == 2)
                break;
            if (!keybuffer().empty()) {
                result = 1;
                break;
            }
        }
        if (fd >= 0)
            watch.disarm();
        return result;
    }

    // There is no terminal to give the shell: the user's terminal emulator
    // runs it, and the program waits for that window to close.
    int shell(const std::string& banner) override
    {
        present();
        const std::string sh = shellpath();
        std::vector<std::string> terms{"x-terminal-emulator"};
        if (const char* t = std::getenv("TERMINAL"); t && *t)
            terms.push_back(t);
        terms.push_back("xterm");
        pid_t pid = -1;
        for (const std::string& t : terms) {
            const char* argv[] = {t.c_str(), "-e", sh.c_str(), nullptr};
            if (posix_spawnp(&pid, t.c_str(), nullptr, nullptr, const_cast<char**>(argv), environ) == 0)
                break;
            pid = -1;
        }
        if (pid < 0)
            return -1;
        const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
        if (pidfd >= 0) {
            // Keys typed into this window meanwhile mean nothing. A SIGTERM
            // or SIGHUP ends the wait: the program ends, the user's terminal
            // window stays theirs.
            while (wait(pidfd, -1) != 2 && endsignal == 0)
                keybuffer().clear();
            close(pidfd);
            if (endsignal != 0)
                return -1;
        }
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        keybuffer().clear();
        redraw = true;
        if (WIFSIGNALED(status))
            return 128 + WTERMSIG(status);
        return WEXITSTATUS(status);
    }

    void alert(const std::string& title, const std::string& text) override
    {
        SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title.c_str(), text.c_str(), win);
    }
};

}  // namespace

frontend* makewindow(std::string& reason)
{
    auto* w = new window;
    if (!w->open(reason)) {
        delete w;
        return nullptr;
    }
    return w;
}

}  // namespace plat::detail
