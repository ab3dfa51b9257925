// The run: its start, the phases from waiting for sync to data ready, the
// trigger times of every mode, the clock that carries the instrument from one
// event to the next, and the ends of acquisition and of processing.
#include "instrument.h"

#include <algorithm>
#include <cmath>

namespace qmxsim {

// Replaces the last run and copies the settings it depends on into the new one. Modes 2 and 7 stop
// at waitsync, and onsync sets their time zero; the others acquire from now on.
void Instrument::startrun(double now)
{
    run_ = std::make_unique<Run>();
    Run& r = *run_;
    r.mode = trsmode_;
    // Repetitions count in mode 2 only; any other run has exactly one.
    r.fast = trsmode_ == 2 && cmsreps_ > 1;
    r.reps = r.fast ? cmsreps_ : 1;
    r.incus = cmsinc_;
    r.tref = cmstref_;
    r.seq = seq_;
    r.ref = r.repref = now;
    sw1end_ = sw1ready_ = false;
    pendingenq_[0] = pendingenq_[1] = false;
    if (r.mode == 2 || r.mode == 7) {
        phase_ = Phase::waitsync;
        nextsync_ = set_.syncdelay >= 0 ? now + set_.syncdelay : never;
        return;
    }
    phase_ = Phase::acquire;
    if (r.mode == 6)
        nextext_ = set_.extrate > 0 ? (std::floor(now * set_.extrate) + 1) / set_.extrate : never;
    if (encodermode() && motormode_ == 'A')
        approach(now);
}

// A prediction from the present state that changes nothing. It must be asked again after each
// event, since a sync, a trigger or a change of motion can move the answer.
double Instrument::nexttrigger() const
{
    if (!run_ || phase_ != Phase::acquire)
        return never;
    const Run& r = *run_;
    const Sequence& s = r.seq;
    switch (r.mode) {
    // Sequence times are in ms, clock times in s: start 100 and a cumulated 20 give 0.12 s after
    // the reference.
    case 1: return r.ref + (s.start + s.cum[r.k]) / 1000.0;
    case 2:
        if (!r.fast)
            return r.ref + (s.start + s.cum[r.k]) / 1000.0;
        if (r.waiting)
            return never;
        {
            // tref 0 delays the whole repetition, tref 1 only the triggers after its first. With
            // an increment of 50 us, rep 3 is shifted by 150 us.
            double base = r.repref + s.start / 1000.0 + (r.tref == 0 ? r.rep * r.incus * 1e-6 : 0);
            if (r.k == 0)
                return base;
            return base + s.cum[r.k] / 1000.0 + (r.tref == 1 ? r.rep * r.incus * 1e-6 : 0);
        }
    case 3:
    case 4:
    case 5: {
        double target = origin_ + s.start + s.sign * static_cast<double>(s.cum[r.k]);
        const Motion& mo = motion_;
        // A shaft that stands still or turns against the sequence never reaches the target.
        if (mo.v == 0 || (mo.v > 0) != (s.sign > 0))
            return never;
        // Uniform motion solved for time: from 1000 at t0 = 2 s with v = 200, target 1100 is met
        // at 2.5 s.
        double t = mo.t0 + (target - mo.p0) / mo.v;
        // A crossing up to 1 ns in the past is put down to rounding and still fires, at tcur_, so
        // time does not run backwards.
        if (t < tcur_ - 1e-9)
            return never;
        return std::max(t, tcur_);
    }
    default: return nextext_;
    }
}

// The time of the next event. It must weigh the same sources as advance, or a caller relying on it
// would miss one.
double Instrument::deadline() const
{
    double t = std::min({nexttrigger(), turntime(), indexcrossing()});
    if (phase_ == Phase::waitsync || phase_ == Phase::acquire)
        t = std::min(t, nextsync_);
    if (phase_ == Phase::process)
        t = std::min(t, run_->procend);
    return t;
}

// Handles the events up to now in order of time and works out all candidates again after each,
// because a handler can create or cancel others. The guard bounds the loop should events keep
// coming without end.
void Instrument::advance(double now)
{
    for (long guard = 0; guard < 50000000; ++guard) {
        double tt = turntime(), ti = indexcrossing(), tr = nexttrigger();
        double ts = (phase_ == Phase::waitsync || phase_ == Phase::acquire) ? nextsync_ : never;
        double tp = phase_ == Phase::process ? run_->procend : never;
        double t = std::min({tt, ti, ts, tr, tp});
        if (!(t <= now))
            break;
        tcur_ = std::max(tcur_, t);
        // At equal times the order of these tests decides: turn, index, sync, trigger, end of
        // processing.
        if (t == tt)
            onturn(t);
        else if (t == ti)
            onindex(t);
        else if (t == ts) {
            // Cleared first, because onsync may set the next one.
            nextsync_ = never;
            onsync(t);
        } else if (t == tr) {
            ontrigger(t);
        } else {
            endprocessing(t);
        }
    }
    tcur_ = std::max(tcur_, now);
}

void Instrument::onsync(double t)
{
    if (!run_ || (phase_ != Phase::waitsync && phase_ != Phase::acquire))
        return;
    Run& r = *run_;
    if (phase_ == Phase::waitsync) {
        phase_ = Phase::acquire;
        r.ref = r.repref = t;
        sw1sync_ = true;
        if (r.mode == 7)
            nextext_ = set_.extrate > 0 ? (std::floor(t * set_.extrate) + 1) / set_.extrate : never;
    } else if (r.fast) {
        if (r.waiting) {
            r.repref = t;
            r.waiting = false;
            sw1sync_ = true;
        } else {
            // A sync while a repetition is still running: the sequence overlaps.
            sw2overlap_ = true;
            // The sync came before the last trigger of the repetition, so the run ends here with
            // the values it has.
            endacquisition(t);
            return;
        }
    }
    if (set_.syncperiod > 0 && phase_ == Phase::acquire && r.fast)
        nextsync_ = t + set_.syncperiod;
}

void Instrument::ontrigger(double t)
{
    Run& r = *run_;
    ++r.triggers;
    double p = encodermode() ? motion_.pos(t) : 0;
    if (r.opened) {
        closevalue(r.tprev, t, r.pprev, p);
        // Closing a value can end the acquisition; this trigger must then not open another one.
        if (phase_ != Phase::acquire)
            return;
    }
    r.opened = true;
    r.tprev = t;
    r.pprev = p;
    size_t last = r.seq.cum.size() - 1;
    if (r.mode >= 6) {
        // Adding one period keeps to the grid. If that still lies in the past, the next step jumps
        // to the first grid point after t.
        if (nextext_ <= t)
            nextext_ = set_.extrate > 0 ? nextext_ + 1.0 / set_.extrate : never;
        if (nextext_ <= t)
            nextext_ = set_.extrate > 0 ? (std::floor(t * set_.extrate) + 1) / set_.extrate : never;
    } else if (r.fast) {
        // rep counts finished repetitions. With 3 of them it reaches 3 at the last trigger of the
        // third, and the trigger after that closes the final value and ends the run.
        if (r.rep == r.reps)
            endacquisition(t);  // start of the repetition after the last one
        else if (r.k == last) {
            ++r.rep;
            r.k = 0;
            r.waiting = true;
            // With a sync period set, onsync has already scheduled the next sync.
            if (set_.syncperiod <= 0 && set_.syncdelay >= 0)
                nextsync_ = t + set_.syncdelay;
        } else
            ++r.k;
    } else if (r.k == last)
        endacquisition(t);
    else
        ++r.k;
}

void Instrument::endacquisition(double t)
{
    Run& r = *run_;
    phase_ = Phase::process;
    sw1end_ = true;
    r.procstart = t;
    // Without values processing ends at once, at the same t; advance picks that up on its next
    // pass.
    r.procend =
        r.values.empty() ? t : t + set_.calcbase + set_.calcpervalue * static_cast<double>(r.values.size());
    nextsync_ = nextext_ = never;
    // MOT clears runmotor_, so a motor set going by that command is not stopped here.
    if (runmotor_) {
        runmotor_ = false;
        stopmotor(t);
    }
}

void Instrument::endprocessing(double t)
{
    Run& r = *run_;
    phase_ = Phase::ready;
    sw1ready_ = true;
    // Turns the values into running sums, separately for each channel: 3, 4, 5 become 3, 7, 12.
    if (cum_) {
        long long sum[2] = {0, 0};
        for (Value& v : r.values) {
            sum[v.channel - 'A'] += v.counts;
            v.counts = sum[v.channel - 'A'];
        }
    }
    // Answers the ENQs held back during the run. This comes last, so the data sent are already
    // summed and the phase is ready.
    for (int l = 0; l < 2; ++l)
        if (pendingenq_[l]) {
            pendingenq_[l] = false;
            dataenq(static_cast<Link>(l));
        }
}

}  // namespace qmxsim
