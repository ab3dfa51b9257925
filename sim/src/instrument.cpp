// The QMX7300's firmware as the simulator sees it: every command, the status
// words with their latches, the run with its phases and the integrators. Times
// are seconds on the simulator's monotonic clock; positions are encoder pulses
// of the shaft (the counter reads shaft position minus origin_).
#include "instrument.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>

namespace qmxsim {

namespace {

constexpr double pi = 3.14159265358979323846;
constexpr double rangevolts = 10.0;       // amplifier output range, V
constexpr double maxcounts = 2.0e9;       // integrator word range
constexpr double approachpulses = 32;     // run-up before the first trigger
constexpr size_t maxline = 400;           // longest command line taken
constexpr size_t maxsubsequences = 20;
const long gainlist[] = {1, 2, 5, 10, 20, 50, 100, 200, 500, 1000};

std::vector<std::string> split(const std::string& s, char sep)
{
    std::vector<std::string> out;
    size_t from = 0;
    for (;;) {
        size_t at = s.find(sep, from);
        out.push_back(s.substr(from, at == std::string::npos ? std::string::npos : at - from));
        if (at == std::string::npos)
            return out;
        from = at + 1;
    }
}

// Whole decimal number, optionally signed; nothing else in the text.
bool wholenumber(const std::string& s, long long& out, bool allowsign = false)
{
    size_t i = 0;
    bool neg = false;
    if (allowsign && i < s.size() && (s[i] == '-' || s[i] == '+')) {
        neg = s[i] == '-';
        ++i;
    }
    if (i == s.size() || s.size() - i > 12)
        return false;
    long long v = 0;
    for (; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9')
            return false;
        v = v * 10 + (s[i] - '0');
    }
    out = neg ? -v : v;
    return true;
}

int channelindex(const std::string& s)
{
    if (s == "A")
        return 0;
    if (s == "B")
        return 1;
    return -1;
}

std::string fmtnum(double v)
{
    char b[64];
    std::snprintf(b, sizeof b, "%g", v);
    return b;
}

}  // namespace

std::string escapetext(const std::string& s)
{
    std::string out;
    for (unsigned char c : s) {
        if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\\')
            out += "\\\\";
        else if (c < 32 || c >= 127) {
            char b[8];
            std::snprintf(b, sizeof b, "\\x%02x", c);
            out += b;
        } else
            out += static_cast<char>(c);
    }
    return out;
}

Instrument::Instrument(const Settings& s, Emit emit, double now)
    : set_(s), emit_(std::move(emit)), rng_(s.seed)
{
    powerup(now);
}

void Instrument::powerup(double now)
{
    tcur_ = now;
    rng_.seed(set_.seed);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    for (int i = 0; i < 2; ++i) {
        Channel& c = ch_[i];
        c = Channel{};
        c.fitted = c.active = (set_.boards >> i) & 1;
        // Offsets of 20 to 80 uV either way, drifting by 5 to 20 nV/s.
        c.offset = (u(rng_) < 0.5 ? -1 : 1) * (20e-6 + 60e-6 * u(rng_));
        c.driftrate = (u(rng_) < 0.5 ? -1 : 1) * (5e-9 + 15e-9 * u(rng_));
        c.offsettime = now;
        c.scale = i == 0 ? 1.0 : 0.8;
        c.phase = i == 0 ? 0.3 : 1.2;
    }
    trsmode_ = 1;
    cycles_ = 1024;
    seq_ = Sequence{};
    seq_.cum = {0};
    for (int k = 1; k <= 25; ++k)
        seq_.cum.push_back(10L * k);
    seqvalid_ = true;
    cmsreps_ = 1;
    cmsinc_ = 0;
    cmstref_ = 0;
    nbo_ = 0;
    imd_ = 0;
    cum_ = 0;
    fnc_ = 1;
    eod_ = 26;
    dsptext_.clear();
    sw1reject_ = sw1over_ = sw1end_ = sw1ready_ = sw1sync_ = false;
    sw2startstop_ = sw2autotest_ = sw2encoder_ = sw2full_ = sw2overlap_ = false;
    sw2power_ = true;
    phase_ = Phase::idle;
    run_.reset();
    nextsync_ = nextext_ = never;
    pendingenq_[0] = pendingenq_[1] = false;
    motion_ = Motion{};
    motion_.t0 = now;
    motion_.p0 = std::floor(u(rng_) * 4096);
    markphase_ = std::floor(u(rng_) * 4096);
    origin_ = motion_.p0;
    indexfound_ = searching_ = searchdrives_ = runmotor_ = turnstops_ = false;
    motormode_ = 'A';
    verlines_.clear();
    rejectcount_ = 0;
    rejectmnemonic_.clear();
}

// ---------------------------------------------------------------------------
// Commands

void Instrument::reply(Link link, const std::string& text) { emit_(link, text + "\r\n"); }

void Instrument::reject() { sw1reject_ = true; }

void Instrument::discard()
{
    if (busy())
        return;
    run_.reset();
    phase_ = Phase::idle;
    sw1end_ = sw1ready_ = false;
}

void Instrument::command(Link link, const std::string& line, double now)
{
    advance(now);
    if (silent_)
        return;
    ++commandcount_;
    lastcommand_ = line;
    bool statusread = line.rfind("STB", 0) == 0;
    if (rejectcount_ > 0 && !line.empty() && !statusread &&
        (rejectmnemonic_.empty() || line.rfind(rejectmnemonic_, 0) == 0)) {
        --rejectcount_;
        verlines_.clear();
        reject();
        return;
    }
    execute(link, line, now);
}

std::string Instrument::statusword(int n, bool clear)
{
    std::string w(8, '0');
    auto b = [&](int pos, bool on) {
        if (on)
            w[static_cast<size_t>(pos - 1)] = '1';
    };
    switch (n) {
    case 1:
        b(1, sw2startstop_ || sw2autotest_ || sw2encoder_ || sw2full_ || sw2overlap_);
        b(3, sw1reject_);
        b(4, sw1over_);
        b(5, sw1end_);
        b(6, sw1ready_);
        b(8, sw1sync_);
        if (clear)
            sw1reject_ = sw1sync_ = false;
        break;
    case 2:
        b(3, sw2startstop_);
        b(4, sw2power_);
        b(5, sw2autotest_);
        b(6, sw2encoder_);
        b(7, sw2full_);
        b(8, sw2overlap_);
        if (clear)
            sw2startstop_ = sw2autotest_ = sw2encoder_ = sw2full_ = sw2overlap_ = false;
        break;
    case 3:
        b(1, trsmode_ & 4);
        b(2, trsmode_ & 2);
        b(3, trsmode_ & 1);
        break;
    case 4:
        // Channel B in positions 1-2, channel A in 5-6: "01" fitted and selected.
        if (ch_[1].fitted && ch_[1].active)
            w[1] = '1';
        if (ch_[0].fitted && ch_[0].active)
            w[5] = '1';
        if (clear)
            sw2power_ = false;
        break;
    }
    return w;
}

std::string Instrument::version(Link link)
{
    const char* opt = set_.fastoption ? "F" : "S";
    std::string l2 = std::string("QMX7300 Vers 4.07-") + opt + "  integrator";
    std::string l3 = "KESTRAVO  serial 7300-0042";
    if (link == Link::gpib)
        return std::string("QMX7300 Vers 4.07-") + opt + ";KESTRAVO serial 7300-0042";
    verlines_ = {l2, l3};
    return "";
}

void Instrument::execute(Link link, const std::string& line, double now)
{
    if (line.empty()) {
        // An empty command asks for the next line of a version text.
        if (link == Link::serial && !verlines_.empty()) {
            std::string l = verlines_.front();
            verlines_.pop_front();
            reply(link, l);
        }
        return;
    }
    verlines_.clear();
    if (line.size() > maxline || line.size() < 3 || (line.size() > 3 && line[3] != ',')) {
        reject();
        return;
    }
    const std::string m = line.substr(0, 3);
    const std::string rest = line.size() > 4 ? line.substr(4) : std::string();
    std::vector<std::string> p;
    if (line.size() > 3)
        p = split(rest, ',');
    auto np = p.size();
    long long n = 0;

    if (m == "DSP") {
        // DSP,<position>,<text>: the position field is empty or a number.
        size_t c = rest.find(',');
        if (line.size() <= 3 || c == std::string::npos) {
            reject();
            return;
        }
        std::string pos = rest.substr(0, c);
        if (!pos.empty() && !wholenumber(pos, n)) {
            reject();
            return;
        }
        dsptext_ = rest.substr(c + 1).substr(0, 8);
        return;
    }
    if (m == "STB") {
        if (np == 1 && wholenumber(p[0], n) && n >= 1 && n <= 4)
            reply(link, statusword(static_cast<int>(n), true));
        else
            reject();
        return;
    }
    if (m == "VER" && np == 0) {
        reply(link, version(link));
        return;
    }
    if (m == "RCT" && np == 0) {
        reply(link, std::to_string(run_ ? run_->triggers : 0));
        return;
    }
    if (m == "RGA") {
        int c = np == 1 ? channelindex(p[0]) : -1;
        if (c < 0 || !ch_[c].fitted)
            reject();
        else
            reply(link, fmtnum(ch_[c].gain));
        return;
    }
    if (m == "ENQ" && np == 0) {
        if (busy())
            pendingenq_[static_cast<int>(link)] = true;
        else
            dataenq(link);
        return;
    }
    if (m == "BRK" && np == 0) {
        if (phase_ == Phase::waitsync || phase_ == Phase::acquire) {
            run_->broken = true;
            endacquisition(now);
        } else if (phase_ == Phase::process) {
            Run& r = *run_;
            double done = (now - r.procstart - set_.calcbase) / set_.calcpervalue;
            size_t keep = done <= 0 ? 0 : std::min(r.values.size(), static_cast<size_t>(done));
            size_t per = static_cast<size_t>(ch_[0].active) + static_cast<size_t>(ch_[1].active);
            if (per > 0)
                keep -= keep % per;
            r.values.resize(keep);
            endprocessing(now);
        }
        return;
    }
    if (m == "CVR") {
        if (np == 1 && (p[0] == "*" || p[0] == "A" || p[0] == "B"))
            sw1over_ = false;
        else
            reject();
        return;
    }
    if (m == "NBO") {
        if (np == 1 && (p[0] == "0" || p[0] == "1"))
            nbo_ = p[0][0] - '0';
        else
            reject();
        return;
    }
    if (m == "FNC") {
        if (np == 1 && (p[0] == "0" || p[0] == "1"))
            fnc_ = p[0][0] - '0';
        else
            reject();
        return;
    }
    if (m == "MOT") {
        if (np != 1 || p[0].size() != 1 || std::strchr("SA+-", p[0][0]) == nullptr) {
            reject();
            return;
        }
        motormode_ = p[0][0];
        searchdrives_ = false;
        runmotor_ = false;
        if (motormode_ == 'S')
            stopmotor(now);
        else if (motormode_ == '+' || motormode_ == '-')
            setmotion(now, (motormode_ == '+' ? 1 : -1) * set_.motorspeed);
        else if (phase_ == Phase::acquire && encodermode())
            approach(now);  // taking over an acquisition that is already running
        else
            stopmotor(now);
        return;
    }

    // Everything below changes the configuration and waits for the run to end.
    if (busy()) {
        reject();
        return;
    }
    if (m == "CHA") {
        if (np != 1) {
            reject();
            return;
        }
        bool a = p[0] == "A" || p[0] == "*", b = p[0] == "B" || p[0] == "*";
        if ((!a && !b) || (a && !ch_[0].fitted) || (b && !ch_[1].fitted)) {
            reject();
            return;
        }
        ch_[0].active = a;
        ch_[1].active = b;
        discard();
        return;
    }
    if (m == "SGA") {
        int c = np == 2 ? channelindex(p[0]) : -1;
        if (c < 0 || !ch_[c].fitted || !wholenumber(p[1], n) ||
            std::find(std::begin(gainlist), std::end(gainlist), n) == std::end(gainlist)) {
            reject();
            return;
        }
        ch_[c].gain = static_cast<double>(n);
        return;
    }
    if (m == "ISC" || m == "ADJ") {
        int c = np == 2 ? channelindex(p[0]) : -1;
        if (c < 0 || !ch_[c].fitted || (p[1] != "0" && p[1] != "1")) {
            reject();
            return;
        }
        bool on = p[1] == "1";
        if (m == "ISC")
            ch_[c].shorted = on;
        else if (on)
            ch_[c].adjusting = true;
        else if (ch_[c].adjusting) {
            // The adjustment nulls the offset to a residual of a few tenths of a uV.
            ch_[c].adjusting = false;
            ch_[c].offset = 0.3e-6 * gauss_(rng_);
            ch_[c].offsettime = now;
        }
        return;
    }
    if (m == "TRS") {
        int mode = 0;
        long cyc = cycles_;
        if (np == 1 && p[0] == "T")
            mode = 1;
        else if (np == 2 && p[0] == "T" && p[1] == "S")
            mode = 2;
        else if (np == 1 && p[0] == "E")
            mode = 3;
        else if (np == 2 && p[0] == "E" && p[1] == "S")
            mode = 4;
        else if (np == 2 && p[0] == "E" && wholenumber(p[1], n) && n >= 1 && n <= 1000000) {
            mode = 5;
            cyc = static_cast<long>(n);
        } else if (np == 1 && p[0] == "X")
            mode = 6;
        else if (np == 2 && p[0] == "X" && p[1] == "S")
            mode = 7;
        if (mode == 0) {
            reject();
            return;
        }
        if (mode != trsmode_ || cyc != cycles_)
            indexfound_ = searching_ = false;  // another encoder geometry
        trsmode_ = mode;
        cycles_ = cyc;
        discard();
        return;
    }
    if (m == "TRI") {
        Sequence s;
        discard();
        if (!parsesequence(rest, s)) {
            reject();
            return;
        }
        seq_ = s;
        seqvalid_ = true;
        return;
    }
    if (m == "CMS") {
        long long r = 0, inc = 0, t = 0;
        if (np != 3 || !wholenumber(p[0], r) || !wholenumber(p[1], inc) || !wholenumber(p[2], t) || r < 1 ||
            r > 65536 || inc > 99999999 || t > 1 || (r > 1 && !set_.fastoption)) {
            reject();
            return;
        }
        cmsreps_ = static_cast<long>(r);
        cmsinc_ = static_cast<long>(inc);
        cmstref_ = static_cast<int>(t);
        return;
    }
    if (m == "IMD" || m == "CUM") {
        if (np != 1 || (p[0] != "0" && p[0] != "1")) {
            reject();
            return;
        }
        (m == "IMD" ? imd_ : cum_) = p[0][0] - '0';
        return;
    }
    if (m == "EOD") {
        if (np != 1 || !wholenumber(p[0], n) || n > 255) {
            reject();
            return;
        }
        eod_ = static_cast<int>(n);
        return;
    }
    if (m == "IND") {
        if ((np > 1) || (np == 1 && p[0] != "+" && p[0] != "-") || (trsmode_ != 4 && trsmode_ != 5)) {
            reject();
            return;
        }
        searching_ = true;
        indexfound_ = false;
        searchdrives_ = np == 1;
        if (np == 1)
            setmotion(now, (p[0] == "+" ? 1 : -1) * set_.motorspeed);
        return;
    }
    if (m == "RUN" && np == 0) {
        bool anych = ch_[0].active || ch_[1].active;
        if (!anych || (trsmode_ <= 5 && !seqvalid_) || ((trsmode_ == 4 || trsmode_ == 5) && !indexfound_)) {
            discard();
            reject();
            return;
        }
        discard();
        startrun(now);
        return;
    }
    reject();
}

// "+,0/25,10": sign, start, then up to 20 times "/" count "," step.
bool Instrument::parsesequence(const std::string& text, Sequence& out) const
{
    std::vector<std::string> groups = split(text, '/');
    if (groups.size() < 2 || groups.size() - 1 > maxsubsequences)
        return false;
    std::vector<std::string> head = split(groups[0], ',');
    long long start = 0;
    if (head.size() != 2 || (head[0] != "+" && head[0] != "-") || !wholenumber(head[1], start, true))
        return false;
    out.sign = head[0] == "-" ? -1 : 1;
    out.start = static_cast<long>(start);
    if (out.sign < 0 && trsmode_ <= 2)
        return false;  // time runs one way
    if (start < 0 && trsmode_ != 3 && trsmode_ != 4)
        return false;
    out.cum = {0};
    long long total = 0;
    for (size_t g = 1; g < groups.size(); ++g) {
        std::vector<std::string> cs = split(groups[g], ',');
        long long count = 0, step = 0;
        if (cs.size() != 2 || !wholenumber(cs[0], count) || !wholenumber(cs[1], step) || count < 1 || step < 1)
            return false;
        total += count;
        if (total > set_.buffer)
            return false;  // more triggers than the data memory holds
        for (long long i = 0; i < count; ++i)
            out.cum.push_back(out.cum.back() + static_cast<long>(step));
    }
    return true;
}

// ---------------------------------------------------------------------------
// Read-back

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

// ---------------------------------------------------------------------------
// The run

void Instrument::startrun(double now)
{
    run_ = std::make_unique<Run>();
    Run& r = *run_;
    r.mode = trsmode_;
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

long Instrument::period() const { return trsmode_ == 5 ? 4 * cycles_ : set_.pulsesperturn; }

double Instrument::nexttrigger() const
{
    if (!run_ || phase_ != Phase::acquire)
        return never;
    const Run& r = *run_;
    const Sequence& s = r.seq;
    switch (r.mode) {
    case 1:
        return r.ref + (s.start + s.cum[r.k]) / 1000.0;
    case 2:
        if (!r.fast)
            return r.ref + (s.start + s.cum[r.k]) / 1000.0;
        if (r.waiting)
            return never;
        {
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
        if (mo.v == 0 || (mo.v > 0) != (s.sign > 0))
            return never;
        double t = mo.t0 + (target - mo.p0) / mo.v;
        if (t < tcur_ - 1e-9)
            return never;
        return std::max(t, tcur_);
    }
    default:
        return nextext_;
    }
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

double Instrument::deadline() const
{
    double t = std::min({nexttrigger(), turntime(), indexcrossing()});
    if (phase_ == Phase::waitsync || phase_ == Phase::acquire)
        t = std::min(t, nextsync_);
    if (phase_ == Phase::process)
        t = std::min(t, run_->procend);
    return t;
}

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
        if (t == tt) {
            motion_.p0 = motion_.turnpos;
            motion_.t0 = t;
            motion_.v = motion_.vafter;
            motion_.hasturn = false;
        } else if (t == ti) {
            // The counter reads 0 on the index mark.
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
        } else if (t == ts) {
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
        if (phase_ != Phase::acquire)
            return;
    }
    r.opened = true;
    r.tprev = t;
    r.pprev = p;
    size_t last = r.seq.cum.size() - 1;
    if (r.mode >= 6) {
        if (nextext_ <= t)
            nextext_ = set_.extrate > 0 ? nextext_ + 1.0 / set_.extrate : never;
        if (nextext_ <= t)
            nextext_ = set_.extrate > 0 ? (std::floor(t * set_.extrate) + 1) / set_.extrate : never;
    } else if (r.fast) {
        if (r.rep == r.reps)
            endacquisition(t);  // start of the repetition after the last one
        else if (r.k == last) {
            ++r.rep;
            r.k = 0;
            r.waiting = true;
            if (set_.syncperiod <= 0 && set_.syncdelay >= 0)
                nextsync_ = t + set_.syncdelay;
        } else
            ++r.k;
    } else if (r.k == last)
        endacquisition(t);
    else
        ++r.k;
}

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
        double dfdth = -set_.flux * c.scale * (h * std::sin(h * th + c.phase) + 0.06 * h * std::sin(3 * h * th + 2 * c.phase));
        return off + dfdth * speed * 2 * pi / per;
    }
    double w = 2 * pi * set_.frequency;
    double tau = t - (run_ ? run_->ref : 0);
    return off + set_.amplitude * c.scale * std::sin(w * tau + c.phase);
}

void Instrument::closevalue(double t1, double t2, double p1, double p2)
{
    Run& r = *run_;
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
        double counts = (sig + offint + nz) * c.gain / 1e-8;
        bool over = c.forceover;
        c.forceover = false;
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
    if (anyover) {
        sw1over_ = true;
        if (nbo_ == 0)
            endacquisition(t2);
    }
}

void Instrument::endacquisition(double t)
{
    Run& r = *run_;
    phase_ = Phase::process;
    sw1end_ = true;
    r.procstart = t;
    r.procend = r.values.empty() ? t : t + set_.calcbase + set_.calcpervalue * static_cast<double>(r.values.size());
    nextsync_ = nextext_ = never;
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
    if (cum_) {
        long long sum[2] = {0, 0};
        for (Value& v : r.values) {
            sum[v.channel - 'A'] += v.counts;
            v.counts = sum[v.channel - 'A'];
        }
    }
    for (int l = 0; l < 2; ++l)
        if (pendingenq_[l]) {
            pendingenq_[l] = false;
            dataenq(static_cast<Link>(l));
        }
}

// ---------------------------------------------------------------------------
// Control channel: what the operator or the world does to the instrument

std::string Instrument::control(const std::string& line, double now)
{
    advance(now);
    std::istringstream in(line);
    std::string w;
    in >> w;
    std::vector<std::string> a;
    for (std::string x; in >> x;)
        a.push_back(x);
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
        if (!run_ || (phase_ != Phase::waitsync && !(phase_ == Phase::acquire && run_->fast)))
            return "OK sync ignored (nothing waits for it)";
        onsync(now);
        return "OK sync";
    }
    if (w == "index") {
        if (!searching_)
            return "OK index ignored (no index search)";
        origin_ = motion_.pos(now);
        indexfound_ = true;
        searching_ = false;
        sw1sync_ = true;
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
        for (long i = 0; i < count && phase_ == Phase::acquire; ++i) {
            tcur_ = now + static_cast<double>(i) * 1e-6;
            ontrigger(tcur_);
        }
        return "OK " + std::to_string(count) + " trigger(s)";
    }
    if (w == "turn") {
        if (!num(0, v) || v == 0)
            return "ERR usage: turn PULSES";
        setmotion(now, (v > 0 ? 1 : -1) * set_.motorspeed);
        motion_.hasturn = true;
        motion_.turnpos = motion_.p0 + v;
        motion_.vafter = 0;
        return "OK turning";
    }
    if (w == "reject-next") {
        rejectmnemonic_.clear();
        rejectcount_ = 1;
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
        return "OK sw1=" + statusword(1, false) + " sw2=" + statusword(2, false) + " sw3=" + statusword(3, false) +
               " sw4=" + statusword(4, false);
    }
    if (w == "display")
        return "OK " + displayline();
    if (w == "set") {
        if (a.size() != 2)
            return "ERR usage: set KEY VALUE";
        const std::string& k = a[0];
        bool off = a[1] == "off";
        bool on = a[1] == "on";
        if (!num(1, v) && !off && !on)
            return "ERR not a value: " + a[1];
        if (k == "sync-delay")
            set_.syncdelay = off ? -1 : v / 1000.0;
        else if (k == "sync-period")
            set_.syncperiod = off ? 0 : v / 1e6;
        else if (k == "ext-rate") {
            set_.extrate = off ? 0 : v;
            if (run_ && phase_ == Phase::acquire && run_->mode >= 6)
                nextext_ = set_.extrate > 0 ? (std::floor(now * set_.extrate) + 1) / set_.extrate : never;
        } else if (k == "motor-speed" && v > 0) {
            set_.motorspeed = v;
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
        return "OK " + k + " " + a[1];
    }
    return "";
}

std::string Instrument::stateline() const
{
    static const char* names[] = {"idle", "waitsync", "acquire", "process", "ready"};
    std::ostringstream o;
    Instrument& self = const_cast<Instrument&>(*this);
    o << "OK trsmode=" << trsmode_ << " cycles=" << cycles_ << " phase=" << names[static_cast<int>(phase_)]
      << " commands=" << commandcount_ << " last=" << escapetext(lastcommand_) << " values="
      << (run_ ? run_->values.size() : 0) << " triggers=" << (run_ ? run_->triggers : 0)
      << " imd=" << imd_ << " nbo=" << nbo_ << " fnc=" << fnc_ << " cms=" << cmsreps_ << "," << cmsinc_ << ","
      << cmstref_ << " chan=" << (ch_[0].active ? "A" : "") << (ch_[1].active ? "B" : "")
      << " gains=" << ch_[0].gain << "," << ch_[1].gain << " isc=" << ch_[0].shorted << ch_[1].shorted
      << " motor=" << static_cast<char>(motormode_) << " counter=" << std::llround(motion_.pos(tcur_) - origin_)
      << " index=" << indexfound_ << " searching=" << searching_ << " dsp=\"" << dsptext_ << "\""
      << " sw1=" << self.statusword(1, false) << " sw2=" << self.statusword(2, false);
    return o.str();
}

std::string Instrument::displayline() const
{
    static const char* names[] = {"idle", "SYNC?", "acq", "calc", "ready"};
    char b[256];
    std::snprintf(b, sizeof b, "QMX7300 [%-8s] mode %d %-5s A:%s B:%s motor %c cnt %lld idx %s %s cmds %ld",
                  dsptext_.c_str(), trsmode_, names[static_cast<int>(phase_)],
                  ch_[0].active ? fmtnum(ch_[0].gain).c_str() : "off",
                  ch_[1].active ? fmtnum(ch_[1].gain).c_str() : "off", static_cast<char>(motormode_),
                  std::llround(motion_.pos(tcur_) - origin_), indexfound_ ? "ok" : "--", fnc_ ? "LOCAL" : "REMOTE",
                  commandcount_);
    return b;
}

}  // namespace qmxsim
