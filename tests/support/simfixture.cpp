// Test support: the set-up and tear-down of the dialog test fixtures, and the
// read-back of the commands the simulator received.
#include "tests/support/simfixture.h"

#include <algorithm>

#include "core/globals.h"
#include "link/transport.h"
#include "platform/frontend.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "ui/toolkit.h"

namespace simh {

void screentest::SetUp()
{
    plat::frontstart(plat::fe_headless);
    plat::keydiscard();
    setdefaults();
    color(7, 1);
    clearscreen();
}

std::string screentest::at(int row, int col, size_t n)
{
    // Columns count from 1, substr offsets from 0; near the row's end fewer than n characters come
    // back.
    return plat::vidtext(row).substr(col - 1, n);
}

void simtest::SetUp()
{
    screentest::SetUp();
    startlink();
}

void simtest::startlink()
{
    s = start();
    ASSERT_GT(s.pid, 0);
    connectserial(s);
    ASSERT_EQ(linkstate, 0) << output(s);
    mark = received(s).size();
}

void simtest::TearDown()
{
    closecom();
    stop(s);
}

cmds simtest::sent()
{
    std::string r;
    readqmx("STB,3", r);
    cmds c = received(s);
    // The trace may lag behind the reply, so this waits for one command more than seen until the
    // status read is last, or stops when none comes in time.
    while (c.empty() || c.back() != "STB,3") {
        if (!waitreceived(s, c.size() + 1))
            break;
        c = received(s);
    }
    if (!c.empty())
        c.pop_back();
    cmds out(c.begin() + static_cast<long>(std::min(mark, c.size())), c.end());
    // The extra 1 counts the removed status read: with mark 3 and six commands received, entries 3
    // and 4 are returned and the mark becomes 6.
    mark = c.size() + 1;
    return out;
}

}  // namespace simh
