// Inside the platform: the screen's memory, the key buffer and the small
// interface through which the verbs reach the front end chosen at start-up
// (headless for tests, the window or the terminal for operators).
#pragma once
#include <csignal>

#include <array>
#include <deque>
#include <string>

#include "platform/frontend.h"
#include "platform/screen.h"

namespace plat::detail {

constexpr int screencells = screenrows * screencols;
using page = std::array<cell, screencells>;

// The text screen: page 0 is what the operator sees, 1 and 2 keep copies,
// 3 keeps the screen under the key help.
struct screenstate {
    std::array<page, 4> pages{};
    std::array<uint8_t, 16> palette{};  // colour n is shown as palette[n]
    int pos = 0;                        // cursor as row * 80 + col, 0-based; 2000 = past the end
    uint8_t fg = 7, bg = 0;
    bool bell = false;  // a bell is due at the next present
    // Page 0 or the palette changed since a front end last presented them;
    // presenting an unchanged screen costs nothing.
    bool changed = true;
    // Constant: the screen is in the program's data from the start, and
    // nothing runs to set it up (nor touches its pages before they are used).
    constexpr screenstate()
    {
        for (int i = 0; i < 16; ++i)
            palette[i] = static_cast<uint8_t>(i);
    }
};
screenstate& screen();

// Keys decoded but not yet taken by the program, oldest first.
std::deque<int>& keybuffer();

// Keys the buffer holds at most (a few screens' worth of typing): what a
// paste brings beyond them is dropped, as the graph drops keys typed ahead.
constexpr size_t keybuffermax = 4096;
// Puts a typed key in the buffer; false, and the key dropped, when it is full.
bool keyput(int k);

// Headless: keys the test will type, each once the program waits for input
// and, when `when` is not empty, once page 0 shows that text.
struct scriptedkey {
    int key;
    std::string when;
};
std::deque<scriptedkey>& keyscriptqueue();

struct frontend {
    virtual ~frontend() = default;
    virtual frontendkind kind() const = 0;
    // Brings the operator's screen up to date with page 0.
    virtual void present() {}
    // Moves keys that have already arrived into the key buffer; never waits.
    virtual void pump() {}
    // Waits until a key is in the buffer (1), `fd` is readable (2) or
    // timeout_ms has passed (0); a negative timeout waits without limit.
    virtual int wait(int fd, int timeout_ms) = 0;
    virtual void stop() {}
    // Rows of page 0 the operator sees: 25, or 24 with row 25 left out.
    virtual int lines() { return screenrows; }
    // Runs the shell: the terminal hands itself over and takes itself
    // back, the window waits for a terminal emulator running it; the
    // banner is already on page 0.
    virtual int shell(const std::string& banner) { return 0; }
    // Pixel rows of the graphics screen it can show: 480, 350 or 0.
    virtual int grlines() const { return 480; }
    // Shows a fault report where the operator looks (the window's message
    // box); a terminal shows it after it has been given back.
    virtual void alert(const std::string& title, const std::string& text) {}
};

// The operator asked to close the program's window: keyclose joins the keys
// and closerequested() holds until the program has answered it.
void requestclose();

// Bytes written to the terminal since the program started.
extern long long byteswritten;

// SIGHUP, SIGTERM, SIGINT or SIGQUIT when one asked the program to end,
// endlost when the window was lost, else 0. Set by the signal handler; the
// wait verbs notice it and throw plat::ended.
extern volatile sig_atomic_t endsignal;

// The window is lost for good (its display went away, it was destroyed):
// frontreason() becomes `why` and the next wait ends the program, unless a
// signal already does.
void endlostwith(const char* why);

// Runs $SHELL (else /bin/sh) with an argument vector and waits for it; its
// exit status (128 + signal when killed), -1 when it could not be started.
int spawnshell();

frontend& current();

// The front ends the platform can make.
frontend* makeheadless();
frontend* maketerminal(std::string& reason);  // nullptr with a reason when it cannot start
frontend* makewindow(std::string& reason);    // nullptr with a reason when no window can be opened

}  // namespace plat::detail
