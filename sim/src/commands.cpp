// The command interpreter: a line from either link is checked for its form,
// looked up by its three-letter mnemonic and handed to that command's handler.
// A handler that does not take its command says so, and the line is rejected.
#include "instrument.h"

#include <algorithm>
#include <cstring>

#include "text.h"

namespace qmxsim {

namespace {

constexpr size_t maxline = 400;  // longest command line taken
constexpr size_t maxsubsequences = 20;
const long gainlist[] = {1, 2, 5, 10, 20, 50, 100, 200, 500, 1000};

// The single field "0" or "1".
bool zeroorone(const std::vector<std::string>& p, int& out)
{
    if (p.size() != 1 || (p[0] != "0" && p[0] != "1"))
        return false;
    out = p[0][0] - '0';
    return true;
}

// ISC,c,0|1 and ADJ,c,0|1: the channel index, or -1, and on or off.
int channelswitch(const std::vector<std::string>& p, bool& on)
{
    int c = p.size() == 2 ? channelindex(p[0]) : -1;
    if (c < 0 || (p[1] != "0" && p[1] != "1"))
        return -1;
    on = p[1] == "1";
    return c;
}

}  // namespace

// Commands not marked as taken during a run change the configuration, so they
// wait for the run to end (rejected meanwhile).
const Instrument::Entry Instrument::commandtable[] = {
    {"DSP", &Instrument::dsp, true},  {"STB", &Instrument::stb, true},  {"VER", &Instrument::ver, true},
    {"RCT", &Instrument::rct, true},  {"RGA", &Instrument::rga, true},  {"ENQ", &Instrument::enq, true},
    {"BRK", &Instrument::brk, true},  {"CVR", &Instrument::cvr, true},  {"NBO", &Instrument::nbo, true},
    {"FNC", &Instrument::fnc, true},  {"MOT", &Instrument::mot, true},  {"CHA", &Instrument::cha, false},
    {"SGA", &Instrument::sga, false}, {"ISC", &Instrument::isc, false}, {"ADJ", &Instrument::adj, false},
    {"TRS", &Instrument::trs, false}, {"TRI", &Instrument::tri, false}, {"CMS", &Instrument::cms, false},
    {"IMD", &Instrument::imd, false}, {"CUM", &Instrument::cum, false}, {"EOD", &Instrument::eod, false},
    {"IND", &Instrument::ind, false}, {"RUN", &Instrument::run, false},
};

void Instrument::execute(Link link, const std::string& line, double now)
{
    if (line.empty()) {
        emptycommand(link);
        return;
    }
    verlines_.clear();
    // "XXX" or "XXX,<fields>": the mnemonic is the first three characters.
    if (line.size() > maxline || line.size() < 3 || (line.size() > 3 && line[3] != ',')) {
        reject();
        return;
    }
    const std::string m = line.substr(0, 3);
    const Entry* e = std::find_if(std::begin(commandtable), std::end(commandtable),
                                  [&](const Entry& x) { return m == x.mnemonic; });
    if (e == std::end(commandtable) || (!e->duringrun && busy())) {
        reject();
        return;
    }
    Args a{link, line.size() > 4 ? line.substr(4) : std::string(), {}, now};
    if (line.size() > 3)
        a.p = split(a.rest, ',');
    if (!(this->*(e->handler))(a))
        reject();
}

// An empty command asks for the next line of a version text (serial line only).
void Instrument::emptycommand(Link link)
{
    if (link == Link::serial && !verlines_.empty()) {
        std::string l = verlines_.front();
        verlines_.pop_front();
        reply(link, l);
    }
}

// DSP,<position>,<text>: the position field is empty or a number; the panel
// shows 8 characters.
bool Instrument::dsp(const Args& a)
{
    size_t c = a.rest.find(',');
    long long n = 0;
    if (c == std::string::npos)
        return false;
    std::string pos = a.rest.substr(0, c);
    if (!pos.empty() && !wholenumber(pos, n))
        return false;
    dsptext_ = a.rest.substr(c + 1).substr(0, 8);
    return true;
}

bool Instrument::stb(const Args& a)
{
    long long n = 0;
    if (a.p.size() != 1 || !wholenumber(a.p[0], n) || n < 1 || n > 4)
        return false;
    reply(a.link, statusword(static_cast<int>(n), true));
    return true;
}

bool Instrument::ver(const Args& a)
{
    if (!a.p.empty())
        return false;
    reply(a.link, version(a.link));
    return true;
}

bool Instrument::rct(const Args& a)
{
    if (!a.p.empty())
        return false;
    reply(a.link, std::to_string(run_ ? run_->triggers : 0));
    return true;
}

bool Instrument::rga(const Args& a)
{
    int c = a.p.size() == 1 ? channelindex(a.p[0]) : -1;
    if (c < 0 || !ch_[c].fitted)
        return false;
    reply(a.link, fmtnum(ch_[c].gain));
    return true;
}

// During a run the reply waits for the data (sent when processing ends).
bool Instrument::enq(const Args& a)
{
    if (!a.p.empty())
        return false;
    if (busy())
        pendingenq_[static_cast<int>(a.link)] = true;
    else
        dataenq(a.link);
    return true;
}

// Waiting or acquiring: the acquisition ends now. Processing: it ends now with
// the values processed so far, whole triggers only (one value per channel).
bool Instrument::brk(const Args& a)
{
    if (!a.p.empty())
        return false;
    if (phase_ == Phase::waitsync || phase_ == Phase::acquire) {
        run_->broken = true;
        endacquisition(a.now);
    } else if (phase_ == Phase::process) {
        Run& r = *run_;
        double done = (a.now - r.procstart - set_.calcbase) / set_.calcpervalue;
        size_t keep = done <= 0 ? 0 : std::min(r.values.size(), static_cast<size_t>(done));
        size_t per = static_cast<size_t>(ch_[0].active) + static_cast<size_t>(ch_[1].active);
        if (per > 0)
            keep -= keep % per;
        r.values.resize(keep);
        endprocessing(a.now);
    }
    return true;
}

bool Instrument::cvr(const Args& a)
{
    if (a.p.size() != 1 || (a.p[0] != "*" && a.p[0] != "A" && a.p[0] != "B"))
        return false;
    sw1over_ = false;
    return true;
}

bool Instrument::nbo(const Args& a)
{
    return zeroorone(a.p, nbo_);
}

bool Instrument::fnc(const Args& a)
{
    return zeroorone(a.p, fnc_);
}

bool Instrument::mot(const Args& a)
{
    if (a.p.size() != 1 || a.p[0].size() != 1 || std::strchr("SA+-", a.p[0][0]) == nullptr)
        return false;
    motormode_ = a.p[0][0];
    searchdrives_ = false;
    runmotor_ = false;
    if (motormode_ == 'S')
        stopmotor(a.now);
    else if (motormode_ == '+' || motormode_ == '-')
        setmotion(a.now, (motormode_ == '+' ? 1 : -1) * set_.motorspeed);
    else if (phase_ == Phase::acquire && encodermode())
        approach(a.now);  // taking over an acquisition that is already running
    else
        stopmotor(a.now);
    return true;
}

bool Instrument::cha(const Args& a)
{
    if (a.p.size() != 1)
        return false;
    bool ca = a.p[0] == "A" || a.p[0] == "*", cb = a.p[0] == "B" || a.p[0] == "*";
    if ((!ca && !cb) || (ca && !ch_[0].fitted) || (cb && !ch_[1].fitted))
        return false;
    ch_[0].active = ca;
    ch_[1].active = cb;
    discard();
    return true;
}

bool Instrument::sga(const Args& a)
{
    long long n = 0;
    int c = a.p.size() == 2 ? channelindex(a.p[0]) : -1;
    if (c < 0 || !ch_[c].fitted || !wholenumber(a.p[1], n) ||
        std::find(std::begin(gainlist), std::end(gainlist), n) == std::end(gainlist))
        return false;
    ch_[c].gain = static_cast<double>(n);
    return true;
}

bool Instrument::isc(const Args& a)
{
    bool on = false;
    int c = channelswitch(a.p, on);
    if (c < 0 || !ch_[c].fitted)
        return false;
    ch_[c].shorted = on;
    return true;
}

bool Instrument::adj(const Args& a)
{
    bool on = false;
    int c = channelswitch(a.p, on);
    if (c < 0 || !ch_[c].fitted)
        return false;
    if (on)
        ch_[c].adjusting = true;
    else if (ch_[c].adjusting) {
        // The adjustment nulls the offset to a residual of a few tenths of a uV.
        ch_[c].adjusting = false;
        ch_[c].offset = 0.3e-6 * gauss_(rng_);
        ch_[c].offsettime = a.now;
    }
    return true;
}

// TRS,T 1, TRS,T,S 2, TRS,E 3, TRS,E,S 4, TRS,E,n 5 (n encoder cycles),
// TRS,X 6, TRS,X,S 7.
bool Instrument::trs(const Args& a)
{
    const std::vector<std::string>& p = a.p;
    const size_t np = p.size();
    long long n = 0;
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
    if (mode == 0)
        return false;
    if (mode != trsmode_ || cyc != cycles_)
        indexfound_ = searching_ = false;  // another encoder geometry
    trsmode_ = mode;
    cycles_ = cyc;
    discard();
    return true;
}

// The last run's data go even when the sequence is not taken.
bool Instrument::tri(const Args& a)
{
    Sequence s;
    discard();
    if (!parsesequence(a.rest, s))
        return false;
    seq_ = s;
    seqvalid_ = true;
    return true;
}

// CMS,r,i,s: r repetitions (more than one only with the fast option), i the
// increment in us, s the time reference (0 delayed start, 1 delayed trigger).
bool Instrument::cms(const Args& a)
{
    const std::vector<std::string>& p = a.p;
    long long r = 0, inc = 0, t = 0;
    if (p.size() != 3 || !wholenumber(p[0], r) || !wholenumber(p[1], inc) || !wholenumber(p[2], t) || r < 1 ||
        r > 65536 || inc > 99999999 || t > 1 || (r > 1 && !set_.fastoption))
        return false;
    cmsreps_ = static_cast<long>(r);
    cmsinc_ = static_cast<long>(inc);
    cmstref_ = static_cast<int>(t);
    return true;
}

bool Instrument::imd(const Args& a)
{
    return zeroorone(a.p, imd_);
}

bool Instrument::cum(const Args& a)
{
    return zeroorone(a.p, cum_);
}

bool Instrument::eod(const Args& a)
{
    long long n = 0;
    if (a.p.size() != 1 || !wholenumber(a.p[0], n) || n > 255)
        return false;
    eod_ = static_cast<int>(n);
    return true;
}

// IND,+ / IND,- drive the motor to the mark; IND alone waits for the shaft to
// be turned by other means. Modes 4 and 5 only.
bool Instrument::ind(const Args& a)
{
    const std::vector<std::string>& p = a.p;
    const size_t np = p.size();
    if ((np > 1) || (np == 1 && p[0] != "+" && p[0] != "-") || (trsmode_ != 4 && trsmode_ != 5))
        return false;
    searching_ = true;
    indexfound_ = false;
    searchdrives_ = np == 1;
    if (np == 1)
        setmotion(a.now, (p[0] == "+" ? 1 : -1) * set_.motorspeed);
    return true;
}

// A run needs a channel, a valid sequence in modes 1 to 5 and the index found
// in modes 4 and 5. A RUN not taken discards the last data all the same.
bool Instrument::run(const Args& a)
{
    if (!a.p.empty())
        return false;
    bool anych = ch_[0].active || ch_[1].active;
    discard();
    if (!anych || (trsmode_ <= 5 && !seqvalid_) || ((trsmode_ == 4 || trsmode_ == 5) && !indexfound_))
        return false;
    startrun(a.now);
    return true;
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
        if (cs.size() != 2 || !wholenumber(cs[0], count) || !wholenumber(cs[1], step) || count < 1 ||
            step < 1)
            return false;
        total += count;
        if (total > set_.buffer)
            return false;  // more triggers than the data memory holds
        for (long long i = 0; i < count; ++i)
            out.cum.push_back(out.cum.back() + static_cast<long>(step));
    }
    return true;
}

}  // namespace qmxsim
