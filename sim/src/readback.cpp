// The read-back of a run's data: data lines, the block with its end-of-data
// character (IMD,0), one line per ENQ (IMD,1), and the GPIB bus talking the
// next line when the controller reads with nothing queued.
#include "instrument.h"

namespace qmxsim {

std::string Instrument::dataline(const Value& v) const
{
    return std::to_string(v.counts) + " " + v.channel + (v.over ? "!" : "");
}

std::string Instrument::block() const
{
    std::string out;
    if (run_ && phase_ == Phase::ready)
        for (const Value& v : run_->values)
            out += dataline(v) + "\r\n";
    out += static_cast<char>(eod_);
    return out;
}

void Instrument::dataenq(Link link)
{
    if (imd_ == 0) {
        emit_(link, block());
        sw1ready_ = false;
        return;
    }
    if (run_ && phase_ == Phase::ready && run_->readpos < run_->values.size()) {
        reply(link, dataline(run_->values[run_->readpos++]));
        if (run_->readpos == run_->values.size())
            sw1ready_ = false;
        return;
    }
    reply(link, "");
    sw1ready_ = false;
}

bool Instrument::talk(double now, std::string& line)
{
    advance(now);
    if (silent_ || imd_ == 0 || phase_ != Phase::ready || !run_ || run_->readpos >= run_->values.size())
        return false;
    line = dataline(run_->values[run_->readpos++]) + "\r\n";
    if (run_->readpos == run_->values.size())
        sw1ready_ = false;
    return true;
}

}  // namespace qmxsim
