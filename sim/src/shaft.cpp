// The shaft: the motor's motion, the run-up of the automatic motor, the
// encoder period and the index mark, with the events they bring (a reversal at
// the end of a run-up or of a turn by hand, a mark crossed during a search).
#include "instrument.h"

#include <algorithm>
#include <cmath>

namespace qmxsim {

namespace {

constexpr double approachpulses = 32;  // run-up before the first trigger

}  // namespace

// Automatic motor: drive towards the next trigger position, running up to it
// from behind when the shaft is already past it.
void Instrument::approach(double now)
{
    const Run& r = *run_;
    runmotor_ = true;
    double c = motion_.pos(now) - origin_;
    double d = r.seq.sign;
    double target = r.seq.start + d * static_cast<double>(r.seq.cum[r.k]);
    if ((target - c) * d >= 0)
        setmotion(now, d * set_.motorspeed);
    else {
        setmotion(now, -d * set_.motorspeed);
        motion_.hasturn = true;
        motion_.turnpos = origin_ + target - d * approachpulses;
        motion_.vafter = d * set_.motorspeed;
    }
}

void Instrument::setmotion(double now, double v)
{
    motion_.p0 = motion_.pos(now);
    motion_.t0 = now;
    motion_.v = v;
    motion_.hasturn = false;
}

long Instrument::period() const
{
    return trsmode_ == 5 ? 4 * cycles_ : set_.pulsesperturn;
}

double Instrument::indexcrossing() const
{
    if (!searching_ || motion_.v == 0)
        return never;
    double per = static_cast<double>(period());
    double p = motion_.pos(tcur_);
    double m = motion_.v > 0 ? markphase_ + std::floor((p - markphase_) / per + 1) * per
                             : markphase_ + std::ceil((p - markphase_) / per - 1) * per;
    return std::max(tcur_, motion_.t0 + (m - motion_.p0) / motion_.v);
}

double Instrument::turntime() const
{
    if (!motion_.hasturn || motion_.v == 0)
        return never;
    double t = motion_.t0 + (motion_.turnpos - motion_.p0) / motion_.v;
    return t < motion_.t0 ? never : std::max(t, tcur_);
}

// The end of a run-up or of a turn by hand: the shaft goes on at its new speed.
void Instrument::onturn(double t)
{
    motion_.p0 = motion_.turnpos;
    motion_.t0 = t;
    motion_.v = motion_.vafter;
    motion_.hasturn = false;
}

// The search crossed an index mark: the counter reads 0 on it.
void Instrument::onindex(double t)
{
    double m = motion_.pos(t);
    double per = static_cast<double>(period());
    origin_ = markphase_ + std::round((m - markphase_) / per) * per;
    indexfound_ = true;
    searching_ = false;
    sw1sync_ = true;
    if (searchdrives_) {
        searchdrives_ = false;
        stopmotor(t);
    }
}

}  // namespace qmxsim
