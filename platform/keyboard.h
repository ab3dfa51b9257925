// The keyboard: key codes as the program knows them (a character's code, or
// 1000 + the second code of an extended key: 1015 Shift-Tab, 1072 Up,
// 1075 Left, 1077 Right, 1080 Down, 1071 Home, 1079 End, 1073 PgUp,
// 1081 PgDn, 1059.. F1..), taken from the front end's key buffer.
#pragma once
#include <exception>
#include <string>
#include <vector>

namespace plat {

constexpr int nokey = -1;

// Takes one key from the buffer without waiting; nokey when there is none.
int keyget();

// True when a key is waiting (the key stays in the buffer).
bool keywaiting();

// Presents the screen, then waits until a key is waiting or timeout_ms has
// passed (a negative timeout waits without limit). Returns keywaiting().
bool keywait(int timeout_ms);

// Presents the screen, then waits until a key is waiting, `fd` is readable,
// or timeout_ms has passed. Returns 1 for a key, 2 for fd, 0 for the timeout.
// A negative fd waits for keys only.
int waitkeyorfd(int fd, int timeout_ms);

// Headless front end only: keys the test "types", taken in order.
void keyscript(const std::vector<int>& keys);
void keytype(const char* text);  // each character as its own key code
// Scripted keys reach the key buffer one at a time, each when the program
// waits for input, so that keys typed "later" survive clearinkey(). With
// keywhen the first of the keys waits until page 0 (or the text rows of the
// graphics screen) shows the text.
void keywhen(const std::string& screentext, const std::vector<int>& keys);
bool keyscriptdone();  // every scripted key was taken
// A scripted nokey lets one wait pass without a key.
// Headless: keys already in the buffer, as if typed ahead while the program
// was busy drawing.
void keyahead(const std::vector<int>& keys);

// Empties the key buffer (test fixtures start from no keys).
void keydiscard();

// Thrown by the headless front end when the program waits without limit for
// a key that no test has scripted and nothing else can arrive: the test fails
// instead of hanging.
struct starved : std::exception {
    const char* what() const noexcept override { return "waiting for a key that was never scripted"; }
};

// Thrown by the wait verbs once SIGHUP, SIGTERM, SIGINT or SIGQUIT came (the
// terminal closed, a logout, a kill): the program leaves whatever it was
// doing and ends through main(), outside the signal handler.
struct ended : std::exception {
    int signal;
    explicit ended(int sig) : signal(sig) {}
    const char* what() const noexcept override { return "ended by a signal"; }
};

}  // namespace plat
