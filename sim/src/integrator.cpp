// The integrators: the input each channel sees (a sine in the time modes, a
// flux over the shaft angle in the encoder modes, offset, drift and noise), and
// the closing of one value per channel between two triggers with its range checks.
#include "instrument.h"

#include <algorithm>
#include <cmath>

namespace qmxsim {

namespace {

// Computes the value that each fitted and active channel records between two triggers. closevalue
// takes the signal as the difference of flux at the two ends, adds the integrated offset and drift
// and a noise sample, and scales the sum by the gain into counts. voltage gives the matching input
// at one instant for the overrange check, so its formulas and those of flux must change together.
constexpr double pi = 3.14159265358979323846;
constexpr double rangevolts = 10.0;  // amplifier output range, V
constexpr double maxcounts = 2.0e9;  // integrator word range

}  // namespace

double Instrument::flux(const Channel& c, int ci, double t, double p) const
{
    if (c.shorted)
        return 0;
    if (encodermode()) {
        double th = 2 * pi * p / static_cast<double>(period());
        double h = set_.harmonic;
        return set_.flux * c.scale * (std::cos(h * th + c.phase) + 0.02 * std::cos(3 * h * th + 2 * c.phase));
    }
    double w = 2 * pi * set_.frequency;
    double tau = t - (run_ ? run_->ref : 0);
    // Antiderivative of the sine in voltage, so the difference of two calls is its exact integral
    // over any interval.
    return -set_.amplitude * c.scale / w * std::cos(w * tau + c.phase);
}

double Instrument::voltage(const Channel& c, int ci, double t, double p, double speed) const
{
    double off = c.offset + c.driftrate * (t - c.offsettime);
    if (c.shorted)
        return off;
    if (encodermode()) {
        double per = static_cast<double>(period());
        double th = 2 * pi * p / per;
        double h = set_.harmonic;
        // Derivative of the flux by angle: the third harmonic's factor 0.02 becomes 3 * 0.02 =
        // 0.06.
        double dfdth = -set_.flux * c.scale *
                       (h * std::sin(h * th + c.phase) + 0.06 * h * std::sin(3 * h * th + 2 * c.phase));
        return off + dfdth * speed * 2 * pi / per;
    }
    double w = 2 * pi * set_.frequency;
    double tau = t - (run_ ? run_->ref : 0);
    return off + set_.amplitude * c.scale * std::sin(w * tau + c.phase);
}

void Instrument::closevalue(double t1, double t2, double p1, double p2)
{
    Run& r = *run_;
    // Tested before anything is stored, so a full memory ends the run without a value for this
    // interval.
    if (static_cast<long>(r.perchannel) >= set_.buffer) {
        sw2full_ = true;
        endacquisition(t2);
        return;
    }
    double dt = t2 - t1;
    double speed = dt > 0 ? (p2 - p1) / dt : 0;
    bool anyover = false;
    for (int ci = 0; ci < 2; ++ci) {
        Channel& c = ch_[ci];
        if (!c.fitted || !c.active)
            continue;
        double sig = flux(c, ci, t2, p2) - flux(c, ci, t1, p1);
        double a = t1 - c.offsettime, b = t2 - c.offsettime;
        double offint = c.offset * dt + c.driftrate * (b * b - a * a) / 2;
        double nz = gauss_(rng_) * set_.noise * std::sqrt(std::max(dt, 0.0));
        // One count is 1e-8 V*s: 0.01 V*s at gain 1 gives 1000000.
        double counts = (sig + offint + nz) * c.gain / 1e-8;
        bool over = c.forceover;
        c.forceover = false;
        // Nine evenly spaced points, both ends included, look for an amplifier overrange that the
        // integral alone would not show.
        for (int i = 0; i <= 8 && !over; ++i) {
            double ts = t1 + dt * i / 8, ps = p1 + (p2 - p1) * i / 8;
            if (std::fabs(voltage(c, ci, ts, ps, speed) * c.gain) > rangevolts)
                over = true;
        }
        if (std::fabs(counts) > maxcounts) {
            over = true;
            counts = counts > 0 ? maxcounts : -maxcounts;
        }
        anyover = anyover || over;
        r.values.push_back(Value{static_cast<char>('A' + ci), std::llround(counts), over});
    }
    ++r.perchannel;
    // Acted on after the loop, so both channels have stored their value before the run ends.
    if (anyover) {
        sw1over_ = true;
        if (nbo_ == 0)
            endacquisition(t2);
    }
}

}  // namespace qmxsim
