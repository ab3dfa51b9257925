// Test support: the fixtures of the tests that drive a dialog by keys on the
// headless front end, most of them against the simulator on a
// pseudo-terminal, reading back the commands it received and the screen.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/sim.h"

namespace simh {

// Commands as the simulator received them, in order.
using cmds = std::vector<std::string>;

// Two lists of commands one after the other (a dialog's exchanges in turn).
inline cmds operator+(cmds a, const cmds& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Headless front end, no keys left over, the program's defaults, and a
// cleared screen in colour 7 on 1.
class screentest : public ::testing::Test {
  protected:
    void SetUp() override;
    // n characters of screen row `row` from column `col` (both counted from 1).
    static std::string at(int row, int col, size_t n);
};

// The same with the simulator started and the serial link up as start-up
// leaves it. `mark` is where the commands of the test begin in the
// simulator's list; sent() moves it on.
class simtest : public screentest {
  protected:
    sim s;
    size_t mark = 0;

    void SetUp() override;  // screentest::SetUp(), then startlink()
    void TearDown() override;
    // Starts the simulator, connects over the serial line, fails the test
    // unless linkstate is 0, and sets the mark after start-up's exchanges.
    void startlink();
    // What the simulator received since the mark. A status read ("STB,3") at
    // the end makes sure that everything sent before it has arrived; it is
    // left out, and the mark moves past it.
    cmds sent();
};

}  // namespace simh
