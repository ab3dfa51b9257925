// The window front end: the program's screen in an SDL2 window on X11 or
// Wayland. The text screen is drawn with 8 x 16 glyphs (640 x 400 pixels), the
// graphics screen from its framebuffer (640 x 480 or 640 x 350), at the
// largest integer scale that fits the window, centred on black. Keys become
// the terminal's key codes. A wait polls the display's connection, the
// wait's own descriptor and the signals' eventfd together, on the one thread
// that calls SDL. The display going away or the window destroyed under the
// program ends it as SIGHUP does. Built as the module qmxwindow.so, which
// the program loads only when the window is chosen; it calls the program's
// plat:: procedures, which the executable exports to it.
#include <SDL.h>
#include <SDL_syswm.h>
#include <dlfcn.h>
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
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/cp437.h"
#include "platform/frontend_impl.h"
#include "platform/graphics_impl.h"
#include "platform/keyboard.h"
#include "platform/keycodes.h"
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

// The wait's wake-up for SIGHUP, SIGTERM, SIGINT and SIGQUIT: the handler
// notes the signal and makes this eventfd readable; the wait returns and the
// program ends its own way, settings written, outside the handler.
volatile int wakefd = -1;

void onend(int sig)
{
    if (endsignal == 0)
        endsignal = sig;
    const int fd = wakefd;
    if (fd >= 0) {
        const int saved = errno;
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t n = write(fd, &one, sizeof one);
        errno = saved;
    }
}

// A write to a pipe nobody reads (a dead X server's socket, the print
// command gone) fails with EPIPE and is handled where it is made. A handler
// rather than SIG_IGN: programs the window starts get the default back.
void onpipe(int) {}

// The window's X connection, for the error handlers (none on Wayland).
Display* xdisplay = nullptr;
::Window xwindow = 0;
XErrorHandler othererror = nullptr;      // the handler found (SDL's), for errors not about the window
XIOErrorHandler otherioerror = nullptr;  // the one found, for connections other than the window's
// The window or its display is gone: no SDL video call may be made any more
// (each would fail again, and closing SDL would talk to a dead server).
bool gone = false;

void lose(const char* why)
{
    if (gone)
        return;
    gone = true;
    endlostwith(why);
}

// A protocol error is not fatal to Xlib: this one returns. BadWindow or
// BadDrawable on the window itself means another client destroyed it; once
// gone, SDL's requests on it fail the same way and are nothing more.
int onxerror(Display* d, XErrorEvent* e)
{
    if (d == xdisplay && (gone || (e->resourceid == xwindow &&
                                   (e->error_code == BadWindow || e->error_code == BadDrawable)))) {
        lose("the window was destroyed");
        return 0;
    }
    return othererror ? othererror(d, e) : 0;
}

// The connection broke: the server ended, or the client was killed
// (xkill). The loss is noted and the handler returns, and so does the exit
// handler below in place of Xlib's exit(1): every later call on the display
// returns at once, the wait sees the loss, and the program ends through
// main() with its settings written.
int onxioerror(Display* d)
{
    if (d == xdisplay) {
        lose("the window's display went away");
        return 0;
    }
    return otherioerror ? otherioerror(d) : 0;
}

void onxioexit(Display* d, void*)
{
    // Xlib takes the display's user lock before the handlers; a returning
    // exit handler gives it back.
    XUnlockDisplay(d);
}

// The descriptor of a Wayland connection, from the client library SDL has
// loaded already (the program does not link it); -1 when it cannot be had.
int waylandfd(wl_display* d)
{
    void* lib = dlopen("libwayland-client.so.0", RTLD_LAZY | RTLD_NOLOAD);
    if (!lib)
        return -1;
    auto getfd = reinterpret_cast<int (*)(wl_display*)>(dlsym(lib, "wl_display_get_fd"));
    const int fd = getfd ? getfd(d) : -1;
    dlclose(lib);
    return fd;
}

// The key code of a key press, or -1 when the character comes with the text
// event that follows it (letters, digits, punctuation, the space bar).
int windowkey(SDL_Keycode sym, uint16_t mod)
{
    const bool shift = (mod & KMOD_SHIFT) != 0;
    const bool ctrl = (mod & KMOD_CTRL) != 0;
    const bool numlock = (mod & KMOD_NUM) != 0;
    switch (sym) {
    case SDLK_UP: return keyup;
    case SDLK_DOWN: return keydown;
    case SDLK_LEFT: return keyleft;
    case SDLK_RIGHT: return keyright;
    case SDLK_HOME: return keyhome;
    case SDLK_END: return keyend;
    case SDLK_PAGEUP: return keypgup;
    case SDLK_PAGEDOWN: return keypgdn;
    case SDLK_INSERT: return keyinsert;
    case SDLK_DELETE: return keydelete;
    case SDLK_TAB: return shift ? keyshifttab : keytab;
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return keyenter;
    case SDLK_ESCAPE: return keyesc;
    case SDLK_BACKSPACE: return keybackspace;
    case SDLK_F11: return keyf11;
    case SDLK_F12: return keyf12;
    default: break;
    }
    if (sym >= SDLK_F1 && sym <= SDLK_F10)
        return keyf1 + (sym - SDLK_F1);
    if (!numlock) {
        // The keypad's second meaning, as the PC keyboard had it.
        switch (sym) {
        case SDLK_KP_8: return keyup;
        case SDLK_KP_2: return keydown;
        case SDLK_KP_4: return keyleft;
        case SDLK_KP_6: return keyright;
        case SDLK_KP_7: return keyhome;
        case SDLK_KP_1: return keyend;
        case SDLK_KP_9: return keypgup;
        case SDLK_KP_3: return keypgdn;
        case SDLK_KP_0: return keyinsert;
        case SDLK_KP_PERIOD: return keydelete;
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

// Where the picture is drawn: rows of 4-byte pixels, each pixel of the
// picture a square of `scale` of them a side, the picture's corner at (ox, oy).
struct canvas {
    uint32_t* px = nullptr;
    int pitch = 0;  // pixels a row
    int scale = 1, ox = 0, oy = 0;

    bool operator==(const canvas&) const = default;

    // Pixels x .. x + n - 1 of the picture's row y, in the colours given.
    void span(int x, int y, const uint32_t* c, int n) const
    {
        uint32_t* d = px + static_cast<ptrdiff_t>(oy + y * scale) * pitch + ox + x * scale;
        if (scale == 1) {
            std::memcpy(d, c, sizeof *c * n);
            return;
        }
        for (int i = 0; i < n; ++i)
            std::fill_n(d + i * scale, scale, c[i]);
        for (int r = 1; r < scale; ++r)
            std::memcpy(d + static_cast<ptrdiff_t>(r) * pitch, d, sizeof *c * n * scale);
    }
};

struct window final : frontend {
    SDL_Window* win = nullptr;
    // The window's own surface as last drawn on; the picture is drawn into
    // it at its whole scale, the one copy of it in the program besides the
    // text page and the graphics framebuffer it comes from.
    SDL_Surface* target = nullptr;
    // The picture at 1:1 when the window is too small for it or its pixels
    // are not of 4 bytes, scaled into the window by SDL; none otherwise.
    SDL_Surface* stage = nullptr;
    canvas drawn{};  // where the last picture went
    page shown{};    // the text page as last drawn
    std::array<uint8_t, 16> shownpal{};
    int shownmode = -1;  // graphics mode drawn; -1 nothing yet
    unsigned shownepoch = 0;
    bool redraw = true;       // the window must be shown again (exposed, resized)
    int displayfd = -1;       // the display connection's descriptor, polled by the waits
    bool softrepeat = false;  // SDL repeats held keys itself (Wayland): a wait must wake for it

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
        // driver: the window's surface is the display's own framebuffer,
        // not a texture of a GL renderer (a hundred megabytes of libraries).
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        if (SDL_Init(SDL_INIT_VIDEO) != 0) {
            reason = std::string("cannot open a window: ") + SDL_GetError();
            return false;
        }
        // When the display named cannot be reached SDL falls back to one of
        // its own (offscreen, dummy), where no window would ever show.
        const char* driver = SDL_GetCurrentVideoDriver();
        if (!driver || (std::strcmp(driver, "x11") != 0 && std::strcmp(driver, "wayland") != 0)) {
            reason =
                std::string("cannot open a window: the display ") + (x && *x ? x : wl) + " cannot be reached";
            SDL_Quit();
            return false;
        }
        gone = false;
        int scale = 2;
        SDL_Rect usable{};
        if (SDL_GetDisplayUsableBounds(0, &usable) == 0)
            scale = std::clamp(std::min(usable.w / fbw, usable.h / fbh), 1, 2);
        // Room for the tallest screen (the 480-line graph) at that scale, so
        // that the text screen and the graph show at the same size.
        win = SDL_CreateWindow("QMXDESK", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, fbw * scale,
                               fbh * scale, SDL_WINDOW_RESIZABLE);
        // No renderer: the picture goes straight into the window's surface,
        // with no texture and no 640 x 480 copy of it in between.
        if (!win || !SDL_GetWindowSurface(win)) {
            reason = std::string("cannot open a window: ") + SDL_GetError();
            teardown();
            return false;
        }
        if (!watchdisplay()) {
            reason = std::string("cannot open a window: no way to wait for the events of the ") +
                     SDL_GetCurrentVideoDriver() + " display";
            teardown();
            return false;
        }
        const int efd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (efd < 0) {
            reason = std::string("cannot open a window: ") + std::strerror(errno);
            teardown();
            return false;
        }
        wakefd = efd;
        SDL_SetWindowMinimumSize(win, fbw / 2, textheight / 2);
        // A logout, a kill or the terminal's Ctrl-C ends the program its own
        // way, settings written.
        struct sigaction sa {};
        sa.sa_handler = onend;
        sigemptyset(&sa.sa_mask);
        for (int sig : {SIGHUP, SIGTERM, SIGINT, SIGQUIT})
            sigaction(sig, &sa, nullptr);
        sa.sa_handler = onpipe;
        sa.sa_flags = SA_RESTART;
        sigaction(SIGPIPE, &sa, nullptr);
        SDL_StartTextInput();
        return true;
    }

    // Finds the display connection's descriptor for the waits, and on X
    // puts the error handlers over those found (SDL's keep the errors that
    // are not about the window). False when the driver gives no descriptor.
    bool watchdisplay()
    {
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        if (!SDL_GetWindowWMInfo(win, &info))
            return false;
        if (info.subsystem == SDL_SYSWM_X11) {
            xdisplay = info.info.x11.display;
            xwindow = info.info.x11.window;
            displayfd = ConnectionNumber(xdisplay);
            othererror = XSetErrorHandler(onxerror);
            otherioerror = XSetIOErrorHandler(onxioerror);
            XSetIOErrorExitHandler(xdisplay, onxioexit, nullptr);
            // The X events reach handle() too, for the window's DestroyNotify.
            SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
        } else if (info.subsystem == SDL_SYSWM_WAYLAND) {
            displayfd = waylandfd(info.info.wl.display);
            softrepeat = true;
        }
        return displayfd >= 0;
    }

    void teardown()
    {
        if (wakefd >= 0) {
            const int efd = wakefd;
            wakefd = -1;  // first, so that a signal now writes nowhere
            close(efd);
        }
        if (stage)
            SDL_FreeSurface(stage);
        stage = nullptr;
        target = nullptr;
        if (gone) {
            // SDL's windows, its second connection and the display are left
            // as they are, the handlers too: the program ends now, and a
            // call on the dead connection must not reach Xlib's exit().
            win = nullptr;
            return;
        }
        if (win)
            SDL_DestroyWindow(win);
        win = nullptr;
        SDL_Quit();
        if (xdisplay) {
            XSetIOErrorHandler(otherioerror);  // SDL_Quit gave the error handler back itself
            xdisplay = nullptr;
            xwindow = 0;
        }
    }

    void stop() override { teardown(); }

    // The 16 colours as the canvas's pixels, from 0xRRGGBB.
    static std::array<uint32_t, 16> pixels(const SDL_PixelFormat* f, const uint32_t* rgb)
    {
        std::array<uint32_t, 16> p{};
        for (int i = 0; i < 16; ++i)
            p[i] = SDL_MapRGB(f, rgb[i] >> 16 & 255, rgb[i] >> 8 & 255, rgb[i] & 255);
        return p;
    }

    // Text screen: the cells that changed since the last draw (all of them
    // with `all`). Returns the pixel rows touched as [top, bottom), empty
    // when none.
    std::pair<int, int> drawtext(const canvas& cv, const SDL_PixelFormat* f, bool all)
    {
        const auto& s = screen();
        const std::array<uint32_t, 16> colour = pixels(f, textrgb);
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
            const uint32_t fg = colour[c.fg], bg = colour[c.bg];
            for (int y = 0; y < 16; ++y) {
                const uint8_t bits = g ? g[y] : 0;
                uint32_t row[8];
                for (int x = 0; x < 8; ++x)
                    row[x] = (bits & (0x80 >> x)) ? fg : bg;
                cv.span(x0, y0 + y, row, 8);
            }
            top = std::min(top, y0);
            bottom = std::max(bottom, y0 + 16);
        }
        return {top, bottom};
    }

    // Graphics screen: the changed rectangles of the framebuffer (all of it
    // with `all`, or when its picture changed as a whole).
    std::pair<int, int> drawgraphics(const canvas& cv, const SDL_PixelFormat* f, bool all)
    {
        auto& g = graph();
        std::array<uint32_t, 16> rgb{};
        for (int i = 0; i < 16; ++i) {
            uint8_t r, gr, b;
            grrgb(i, r, gr, b);
            rgb[i] = (uint32_t{r} << 16) | (uint32_t{gr} << 8) | b;
        }
        const std::array<uint32_t, 16> colour = pixels(f, rgb.data());
        std::vector<grrect> rects = grtakechanged();
        if (all || g.epoch != shownepoch) {
            rects.assign(1, grrect{0, 0, g.w - 1, g.h - 1});
            shownepoch = g.epoch;
        }
        std::array<uint32_t, fbw> row{};
        int top = g.h, bottom = 0;
        for (const grrect& r : rects) {
            if (r.empty())
                continue;
            const int x0 = std::max(0, r.x0), x1 = std::min(g.w - 1, r.x1);
            if (x0 > x1)
                continue;
            for (int y = std::max(0, r.y0); y <= std::min(g.h - 1, r.y1); ++y) {
                for (int x = x0; x <= x1; ++x)
                    row[x - x0] = colour[g.fb[y * g.w + x] & 15];
                cv.span(x0, y, row.data(), x1 - x0 + 1);
            }
            top = std::min(top, std::max(0, r.y0));
            bottom = std::max(bottom, std::min(g.h, r.y1 + 1));
        }
        return {top, bottom};
    }

    void present() override
    {
        auto& s = screen();
        s.bell = false;  // the window has no bell of its own
        if (gone)
            return;
        SDL_Surface* surf = SDL_GetWindowSurface(win);
        if (!surf)
            return;
        const auto& g = graph();
        const int mode = g.mode;
        const int height = mode == grtextmode ? textheight : g.h;
        // The largest whole scale that fits, centred; a window smaller than
        // the picture has it scaled down by SDL from the stage.
        const double fit = std::min(double(surf->w) / fbw, double(surf->h) / height);
        const double scale = fit >= 1 ? std::floor(fit) : fit;
        const bool direct = fit >= 1 && surf->format->BytesPerPixel == 4;
        canvas cv{};
        SDL_Surface* onto = surf;
        if (direct) {
            if (stage)
                SDL_FreeSurface(stage);
            stage = nullptr;
            cv.scale = static_cast<int>(scale);
            cv.px = static_cast<uint32_t*>(surf->pixels);
            cv.pitch = surf->pitch / 4;
            cv.ox = (surf->w - fbw * cv.scale) / 2;
            cv.oy = (surf->h - height * cv.scale) / 2;
        } else {
            if (!stage) {
                stage = SDL_CreateRGBSurfaceWithFormat(0, fbw, fbh, 32, SDL_PIXELFORMAT_ARGB8888);
                if (!stage)
                    return;
                SDL_SetSurfaceBlendMode(stage, SDL_BLENDMODE_NONE);
            }
            onto = stage;
            cv.px = static_cast<uint32_t*>(stage->pixels);
            cv.pitch = stage->pitch / 4;
        }
        // A new surface (the window resized), a new place or scale, a mode
        // or text palette changed: the whole picture.
        const bool all = surf != target || !(cv == drawn) || mode != shownmode ||
                         (mode == grtextmode && s.palette != shownpal);
        if (all && direct)
            SDL_FillRect(surf, nullptr, SDL_MapRGB(surf->format, 0, 0, 0));
        const std::pair<int, int> rows =
            mode == grtextmode ? drawtext(cv, onto->format, all) : drawgraphics(cv, onto->format, all);
        target = surf;
        drawn = cv;
        shownmode = mode;
        shownpal = s.palette;
        const bool changed = rows.first < rows.second;
        if (!changed && !redraw && !all)
            return;
        if (!direct) {
            const int dw = static_cast<int>(fbw * scale), dh = static_cast<int>(height * scale);
            SDL_Rect src{0, 0, fbw, height};
            SDL_Rect dst{(surf->w - dw) / 2, (surf->h - dh) / 2, dw, dh};
            SDL_FillRect(surf, nullptr, SDL_MapRGB(surf->format, 0, 0, 0));
            SDL_BlitScaled(stage, &src, surf, &dst);
            SDL_UpdateWindowSurface(win);
        } else if (all || redraw) {
            SDL_UpdateWindowSurface(win);
        } else {
            // Only the band that changed goes to the display.
            SDL_Rect band{cv.ox, cv.oy + rows.first * cv.scale, fbw * cv.scale,
                          (rows.second - rows.first) * cv.scale};
            SDL_UpdateWindowSurfaceRects(win, &band, 1);
        }
        redraw = false;
    }

    // One event: keys into the key buffer, a close request, a redraw due.
    void handle(const SDL_Event& e)
    {
        switch (e.type) {
        // SDL_QUIT is not taken: it can follow the window's own close event
        // and would then answer the Exit question that close asked. A
        // logout reaches the program as SIGHUP or SIGTERM.
        case SDL_WINDOWEVENT:
            if (e.window.event == SDL_WINDOWEVENT_CLOSE)
                requestclose();
            else if (e.window.event == SDL_WINDOWEVENT_EXPOSED ||
                     e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
                     e.window.event == SDL_WINDOWEVENT_RESTORED)
                redraw = true;
            // A resized window has a new surface, to be drawn whole (it may
            // come at the old one's address).
            if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
                target = nullptr;
            break;
        case SDL_KEYDOWN: {
            const int k = windowkey(e.key.keysym.sym, e.key.keysym.mod);
            if (k == keyf12)
                snapshot(win);
            else if (k >= 0)
                keyput(k);
            break;
        }
        case SDL_TEXTINPUT: {
            std::string_view t = e.text.text;
            for (unsigned char c : utf8tocp437(t))
                keyput(c);
            break;
        }
        case SDL_SYSWMEVENT: {
            // Another client destroyed the window (XDestroyWindow): the X
            // connection stays, and an idle program would make no request
            // that fails.
            const SDL_SysWMmsg* m = e.syswm.msg;
            if (m && m->subsystem == SDL_SYSWM_X11 && m->msg.x11.event.type == DestroyNotify &&
                m->msg.x11.event.xdestroywindow.window == xwindow)
                lose("the window was destroyed");
            break;
        }
        default: break;
        }
    }

    // Takes every event that has come, draws what they call for, and leaves
    // the display's requests sent and no event read but not taken, so that
    // a poll of its descriptor sees the next one.
    void pump() override
    {
        SDL_Event e;
        while (!gone && SDL_PollEvent(&e))
            handle(e);
        if (redraw)
            present();
        // Drawing waits for the server, which may read events meanwhile.
        while (!gone && xdisplay && XPending(xdisplay) > 0)
            while (!gone && SDL_PollEvent(&e))
                handle(e);
    }

    // Some key is held down (for a wait that must wake for its repeats).
    static bool keyheld()
    {
        int n = 0;
        const uint8_t* down = SDL_GetKeyboardState(&n);
        return down && std::any_of(down, down + n, [](uint8_t d) { return d != 0; });
    }

    int wait(int fd, int timeout_ms) override
    {
        const double deadline = monotime() + timeout_ms / 1000.0;
        for (;;) {
            pump();
            if (!keybuffer().empty())
                return 1;
            if (endsignal != 0)
                return 0;  // a signal, or the window lost: the waits' caller ends the program now
            int ms = -1;
            if (timeout_ms >= 0)
                ms = std::max(0, static_cast<int>(std::ceil((deadline - monotime()) * 1000.0)));
            // SDL makes the repeats of a held key on Wayland from its clock.
            constexpr int repeatms = 20;
            if (softrepeat && keyheld())
                ms = ms < 0 ? repeatms : std::min(ms, repeatms);
            // A negative descriptor is left out by poll.
            pollfd p[3] = {{displayfd, POLLIN, 0}, {wakefd, POLLIN, 0}, {fd, POLLIN, 0}};
            const int n = poll(p, 3, ms);
            if (n < 0 && errno != EINTR)
                return 0;  // a failed wait never spins
            if (n > 0 && p[2].revents != 0)
                return 2;
            if (n > 0 && (p[1].revents & POLLIN)) {
                uint64_t v;
                [[maybe_unused]] ssize_t r = read(p[1].fd, &v, sizeof v);
            }
            if (n > 0 && (p[0].revents & (POLLHUP | POLLERR | POLLNVAL))) {
                // Xlib sees the end of its connection as it reads; a
                // connection it does not read (Wayland's) ends here.
                pump();
                lose("the window's display went away");
            }
            if (n == 0 && timeout_ms >= 0 && monotime() >= deadline)
                return 0;
        }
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
            // Keys typed into this window meanwhile mean nothing. A signal
            // that ends the program, or the window lost, ends the wait: the
            // user's terminal window stays theirs.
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
        if (!gone)
            SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title.c_str(), text.c_str(), win);
    }
};

}  // namespace

}  // namespace plat::detail

// The module's one entry, looked up by windowmodule.cpp: the window opened,
// or nullptr with the reason none can be.
extern "C" plat::detail::frontend* qmxwindow_open(std::string& reason)
{
    auto* w = new plat::detail::window;
    if (!w->open(reason)) {
        delete w;
        return nullptr;
    }
    return w;
}
