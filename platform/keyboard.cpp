// The key buffer the program reads, and the wait verbs: each presents the
// screen first, then hands the wait to the front end (poll with a deadline).
#include "platform/keyboard.h"
#include "platform/frontend_impl.h"

namespace plat {

namespace detail {

// Keys go through two queues: a scripted key stays in its own until a headless wait moves it into
// the key buffer, where keyget takes the oldest. Both queues are function statics, shared by all
// callers. Reading pumps the front end first, so fresh input is seen; waiting leaves the key
// buffered for keyget.
std::deque<int>& keybuffer()
{
    static std::deque<int> keys;
    return keys;
}

// A full buffer refuses the new key and keeps the older ones; keyahead bypasses this limit.
bool keyput(int k)
{
    auto& keys = keybuffer();
    if (keys.size() >= keybuffermax)
        return false;
    keys.push_back(k);
    return true;
}

std::deque<scriptedkey>& keyscriptqueue()
{
    static std::deque<scriptedkey> keys;
    return keys;
}

}  // namespace detail

using detail::current;
using detail::keybuffer;

int keyget()
{
    current().pump();
    auto& keys = keybuffer();
    if (keys.empty())
        return nokey;
    const int k = keys.front();
    keys.pop_front();
    return k;
}

bool keywaiting()
{
    current().pump();
    return !keybuffer().empty();
}

namespace {

// Called after the wait, so an end signal throws even when a key came.
void checkend()
{
    if (detail::endsignal != 0)
        throw ended(detail::endsignal);
}

}  // namespace

bool keywait(int timeout_ms)
{
    current().present();
    const int got = current().wait(-1, timeout_ms);
    checkend();
    return got == 1;
}

int waitkeyorfd(int fd, int timeout_ms)
{
    current().present();
    const int got = current().wait(fd, timeout_ms);
    checkend();
    return got;
}

void keyscript(const std::vector<int>& keys)
{
    for (int k : keys)
        detail::keyscriptqueue().push_back({k, {}});
}

void keytype(const char* text)
{
    // Uncast, a signed char 0xFF would arrive as -1, which is nokey.
    for (; text && *text; ++text)
        detail::keyscriptqueue().push_back({static_cast<unsigned char>(*text), {}});
}

void keywhen(const std::string& screentext, const std::vector<int>& keys)
{
    bool first = true;
    for (int k : keys) {
        // Later keys need no condition: the queue is taken from the front, so the first holds them
        // back.
        detail::keyscriptqueue().push_back({k, first ? screentext : std::string()});
        first = false;
    }
}

bool keyscriptdone()
{
    return detail::keyscriptqueue().empty() && keybuffer().empty();
}

void keyahead(const std::vector<int>& keys)
{
    for (int k : keys)
        keybuffer().push_back(k);
}

void keydiscard()
{
    keybuffer().clear();
    detail::keyscriptqueue().clear();
}

}  // namespace plat
