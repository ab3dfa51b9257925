// What the operator and the world do to the instrument through the control
// channel: the start/stop key, sync, trigger and index pulses, turning the
// shaft, the instrument's own faults, its boards, power-on and the settings.
#include "instrument.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <sstream>

#include "text.h"

namespace qmxsim {

// The first word of the line picks the command and the remaining words are its arguments in a. A
// matching branch acts at once and answers "OK ..." or "ERR ...", while an empty string tells the
// caller that no command here has that name.
std::string Instrument::control(const std::string& line, double now)
{
    // The instrument is brought up to now first, so that the phase, position and run tested below
    // are those of this moment.
    advance(now);
    std::istringstream in(line);
    std::string w;
    in >> w;
    std::vector<std::string> a;
    for (std::string x; in >> x;)
        a.push_back(x);
    // False when the argument is missing or has anything after the number. For "10x" out already
    // holds 10 by then, so v counts only when the answer is true.
    auto num = [&](size_t i, double& out) {
        if (i >= a.size())
            return false;
        char* end = nullptr;
        out = std::strtod(a[i].c_str(), &end);
        return end && *end == '\0';
    };
    double v = 0;

    if (w == "startstop") {
        sw2startstop_ = true;
        return "OK start/stop key pressed";
    }
    if (w == "sync") {
        // A sync pulse matters in two cases: a run is waiting for it, or a fast run is already
        // acquiring.
        if (!run_ || (phase_ != Phase::waitsync && !(phase_ == Phase::acquire && run_->fast)))
            return "OK sync ignored (nothing waits for it)";
        onsync(now);
        return "OK sync";
    }
    if (w == "index") {
        if (!searching_)
            return "OK index ignored (no index search)";
        // The mark is placed wherever the shaft stands, without the rounding to markphase_ that
        // onindex() does, and the position counted from origin_ becomes 0 here.
        origin_ = motion_.pos(now);
        indexfound_ = true;
        searching_ = false;
        sw1sync_ = true;
        // The motor is stopped only if the search itself set it going; a shaft moved otherwise
        // keeps turning.
        if (searchdrives_) {
            searchdrives_ = false;
            stopmotor(now);
        }
        return "OK index found";
    }
    if (w == "mode") {
        if (!num(0, v) || v < 1 || v > 7 || v != std::floor(v))
            return "ERR usage: mode 1..7 [cycles]";
        if (fnc_ == 0)
            return "ERR front panel locked (FNC,0)";
        if (busy())
            return "ERR a run is in progress";
        int mode = static_cast<int>(v);
        long cyc = cycles_;
        if (mode == 5 && num(1, v) && v >= 1)
            cyc = static_cast<long>(v);
        // A found index holds for one mode and cycle count, because period() depends on both: mode
        // 5 with 90 cycles has 360 pulses to a turn, other modes pulsesperturn. Repeating the same
        // mode and count keeps the index.
        if (mode != trsmode_ || cyc != cycles_)
            indexfound_ = searching_ = false;
        trsmode_ = mode;
        cycles_ = cyc;
        discard();
        return "OK mode " + std::to_string(trsmode_);
    }
    if (w == "trigger") {
        long count = num(0, v) ? static_cast<long>(v) : 1;
        if (!run_ || phase_ != Phase::acquire || run_->mode < 6)
            return "OK trigger ignored (no external trigger run)";
        // Triggers are spaced 1 us apart, so three fall at now, now + 1 us and now + 2 us. The
        // phase is tested before each one, as a trigger that ends the acquisition must not be
        // followed by another.
        for (long i = 0; i < count && phase_ == Phase::acquire; ++i) {
            tcur_ = now + static_cast<double>(i) * 1e-6;
            ontrigger(tcur_);
        }
        return "OK " + std::to_string(count) + " trigger(s)";
    }
    if (w == "turn") {
        if (!num(0, v) || v == 0)
            return "ERR usage: turn PULSES";
        // setmotion() has to come first: it sets p0 to the present position and clears hasturn.
        // With p0 at 250, "turn -100" runs backwards to turnpos 150, where onturn() takes over
        // vafter, 0, and the shaft stands still.
        setmotion(now, (v > 0 ? 1 : -1) * set_.motorspeed);
        motion_.hasturn = true;
        motion_.turnpos = motion_.p0 + v;
        motion_.vafter = 0;
        return "OK turning";
    }
    if (w == "reject-next") {
        rejectmnemonic_.clear();
        rejectcount_ = 1;
        // Count and mnemonic may come in either order: a word that starts with a digit is the
        // count, any other the mnemonic. Without a count one command is rejected.
        for (const std::string& x : a) {
            if (!x.empty() && std::isdigit(static_cast<unsigned char>(x[0])))
                rejectcount_ = std::atol(x.c_str());
            else
                rejectmnemonic_ = x;
        }
        return "OK rejecting " + std::to_string(rejectcount_) + " command(s)" +
               (rejectmnemonic_.empty() ? "" : " " + rejectmnemonic_);
    }
    if (w == "autotest-fail") {
        sw2autotest_ = true;
        return "OK autotest failed";
    }
    if (w == "encoder-error") {
        sw2encoder_ = true;
        return "OK encoder count error";
    }
    if (w == "buffer-full" || w == "overlap-timeout") {
        (w == "buffer-full" ? sw2full_ : sw2overlap_) = true;
        // The status flag is set in any phase, but only a run that waits for its sync or is
        // acquiring gets ended.
        bool stopped = phase_ == Phase::waitsync || phase_ == Phase::acquire;
        if (stopped)
            endacquisition(now);
        return "OK " + w + (stopped ? ", run stopped" : "");
    }
    if (w == "overrange") {
        int c = a.empty() ? -1 : channelindex(a[0]);
        if (c < 0)
            return "ERR usage: overrange A|B";
        ch_[c].forceover = true;
        return "OK next value of channel " + a[0] + " overranges";
    }
    if (w == "boards") {
        std::string b = a.empty() ? "" : a[0];
        int bits = b == "A" ? 1 : b == "B" ? 2 : (b == "AB" || b == "*") ? 3 : 0;
        if (bits == 0)
            return "ERR usage: boards A|B|AB";
        if (busy())
            return "ERR a run is in progress";
        set_.boards = bits;
        // Bit i stands for channel i: "B" gives bits 2, so ch_[0] is switched off and ch_[1] on.
        // active is overwritten together with fitted.
        for (int i = 0; i < 2; ++i)
            ch_[i].fitted = ch_[i].active = (bits >> i) & 1;
        sw2power_ = true;
        return "OK boards " + b;
    }
    if (w == "power-on") {
        powerup(now);
        return "OK power on";
    }
    if (w == "status") {
        return "OK sw1=" + statusword(1, false) + " sw2=" + statusword(2, false) +
               " sw3=" + statusword(3, false) + " sw4=" + statusword(4, false);
    }
    if (w == "display")
        return "OK " + displayline();
    if (w == "set") {
        if (a.size() != 2)
            return "ERR usage: set KEY VALUE";
        return setting(a[0], a[1], now);
    }
    return "";
}

// "set KEY VALUE": a parameter of the world or of the instrument; a speed or
// rate changed while it is in use takes effect at once.
std::string Instrument::setting(const std::string& k, const std::string& value, double now)
{
    bool off = value == "off";
    bool on = value == "on";
    char* end = nullptr;
    double v = std::strtod(value.c_str(), &end);
    // "off" and "on" pass although strtod() leaves v at 0 for them. A key that demands v > 0 or v
    // >= 1 therefore refuses "off" in the last branch, while one without such a limit, such as
    // flux, takes it as 0.
    if (!(end && *end == '\0') && !off && !on)
        return "ERR not a value: " + value;
    // Times are kept in seconds: 5 ms becomes 0.005. Off is -1 here because a delay of 0 is a
    // valid one.
    if (k == "sync-delay")
        set_.syncdelay = off ? -1 : v / 1000.0;
    else if (k == "sync-period")
        set_.syncperiod = off ? 0 : v / 1e6;
    else if (k == "ext-rate") {
        set_.extrate = off ? 0 : v;
        // External triggers lie on a fixed grid of whole periods of the clock, and the next one is
        // strictly after now: at 10 per second and now = 2.34, floor(23.4) + 1 = 24 gives 2.4.
        if (run_ && phase_ == Phase::acquire && run_->mode >= 6)
            nextext_ = set_.extrate > 0 ? (std::floor(now * set_.extrate) + 1) / set_.extrate : never;
    } else if (k == "motor-speed" && v > 0) {
        set_.motorspeed = v;
        // A turning shaft keeps its direction, and setmotion() starts the new speed from the
        // present position, so the position does not jump.
        if (motion_.v != 0)
            setmotion(now, (motion_.v > 0 ? 1 : -1) * v);
    } else if (k == "pulses-per-turn" && v >= 1)
        set_.pulsesperturn = static_cast<long>(v);
    else if (k == "harmonic" && v >= 1)
        set_.harmonic = static_cast<int>(v);
    else if (k == "amplitude")
        set_.amplitude = v;
    else if (k == "frequency" && v > 0)
        set_.frequency = v;
    else if (k == "flux")
        set_.flux = v;
    else if (k == "noise" && v >= 0)
        set_.noise = v;
    else if (k == "buffer" && v >= 1)
        set_.buffer = static_cast<long>(v);
    else if (k == "calc-ms" && v >= 0)
        set_.calcbase = v / 1000.0;
    else if (k == "calc-us-per-value" && v >= 0)
        set_.calcpervalue = v / 1e6;
    else if (k == "fast-option" && (on || off))
        set_.fastoption = on;
    else
        return "ERR unknown setting or bad value: " + k;
    return "OK " + k + " " + value;
}

}  // namespace qmxsim
