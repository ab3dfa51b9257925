// The trace of every exchange: one line per event, "<s.us> <dir> <text>", the
// time in seconds since the start, the direction '<' received, '>' replied,
// '*' an event of the control channel, the text escaped. Flushed at once.
#pragma once

#include <cmath>
#include <cstdio>
#include <string>

#include "text.h"

namespace qmxsim {

class Trace {
  public:
    void open(const std::string& path, double t0)
    {
        t0_ = t0;
        if (!path.empty())
            f_ = std::fopen(path.c_str(), "w");
    }
    bool ok() const { return f_ != nullptr; }
    void line(char dir, const std::string& text, double now)
    {
        if (!f_)
            return;
        double t = now - t0_;
        long long us = std::llround(t * 1e6);
        std::fprintf(f_, "%lld.%06lld %c %s\n", us / 1000000, us % 1000000, dir, escapetext(text).c_str());
        std::fflush(f_);
    }

  private:
    std::FILE* f_ = nullptr;
    double t0_ = 0;
};

}  // namespace qmxsim
