// The QMX7300's firmware as the simulator sees it: power-on, the entry of
// every command line, the status words with their latches, the version text
// and the state and front-panel lines. Times are seconds on the simulator's
// monotonic clock; positions are encoder pulses of the shaft (the counter
// reads shaft position minus origin_).
#include "instrument.h"

#include <cmath>
#include <cstdio>
#include <sstream>

#include "text.h"

namespace qmxsim {

// set_ has to be filled before powerup() runs, which reads the boards and the seed from it.
Instrument::Instrument(const Settings& s, Emit emit, double now)
    : set_(s), emit_(std::move(emit)), rng_(s.seed)
{
    powerup(now);
}

// Puts the instrument in its power-on state, but leaves silent_, commandcount_ and lastcommand_ as
// they were.
void Instrument::powerup(double now)
{
    tcur_ = now;
    // Seeding again gives the same offsets, drifts, shaft position and mark at each power-on with
    // the same seed. The values depend on the order of the draws, so an extra draw in between
    // changes those after it.
    rng_.seed(set_.seed);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    for (int i = 0; i < 2; ++i) {
        Channel& c = ch_[i];
        c = Channel{};
        // Bit 0 of boards stands for channel A and bit 1 for channel B: a value of 2 fits B alone.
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
    // Together with the loop this makes 26 running totals, 0, 10, 20 and so on up to 250.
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
    // The one status flag that is set after power-on. Word 2 shows it, but only reading word 4
    // with clear takes it away.
    sw2power_ = true;
    phase_ = Phase::idle;
    run_.reset();
    nextsync_ = nextext_ = never;
    pendingenq_[0] = pendingenq_[1] = false;
    motion_ = Motion{};
    motion_.t0 = now;
    motion_.p0 = std::floor(u(rng_) * 4096);
    markphase_ = std::floor(u(rng_) * 4096);
    // The shaft starts at some whole pulse from 0 to 4095, and taking that as the origin makes the
    // counter read 0.
    origin_ = motion_.p0;
    indexfound_ = searching_ = searchdrives_ = runmotor_ = turnstops_ = false;
    motormode_ = 'A';
    verlines_.clear();
    rejectcount_ = 0;
    rejectmnemonic_.clear();
}

// Adds the CR LF itself, so callers pass the text without a line end.
void Instrument::reply(Link link, const std::string& text)
{
    emit_(link, text + "\r\n");
}

// Sends nothing: the host learns of a refused command from position 3 of status word 1, which
// stays set until that word is read with clear.
void Instrument::reject()
{
    sw1reject_ = true;
}

// Does nothing while busy() holds. Otherwise the data and the end and ready flags go together, so
// status word 1 does not announce data that is no longer there.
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
    // Brings the state up to now before the command acts on it. This comes before the silence
    // test, so time passes for a silent instrument too, though its commands are neither counted
    // nor remembered.
    advance(now);
    if (silent_)
        return;
    ++commandcount_;
    lastcommand_ = line;
    // Lines starting with STB escape the forced rejections and do not use up the count, so the
    // host can still read the status that reports them.
    bool statusread = line.rfind("STB", 0) == 0;
    // An empty mnemonic matches any command. With a count of 2, the next two lines that are
    // neither empty nor STB are refused, and the third is executed.
    if (rejectcount_ > 0 && !line.empty() && !statusread &&
        (rejectmnemonic_.empty() || line.rfind(rejectmnemonic_, 0) == 0)) {
        --rejectcount_;
        verlines_.clear();
        reject();
        return;
    }
    execute(link, line, now);
}

// Positions count from 1 at the left, so position 3 alone gives "00100000". A number outside 1 to
// 4 gives eight zeros.
std::string Instrument::statusword(int n, bool clear)
{
    std::string w(8, '0');
    auto b = [&](int pos, bool on) {
        if (on)
            w[static_cast<size_t>(pos - 1)] = '1';
    };
    switch (n) {
    case 1:
        // Sums up the latches of word 2, leaving out the power-on flag. Reading word 1 does not
        // clear it; that takes a clearing read of word 2.
        b(1, sw2startstop_ || sw2autotest_ || sw2encoder_ || sw2full_ || sw2overlap_);
        b(3, sw1reject_);
        b(4, sw1over_);
        b(5, sw1end_);
        b(6, sw1ready_);
        b(8, sw1sync_);
        // Only the reject and sync flags go with the reading. The over, end and ready flags stay
        // set.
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
        // The mode in binary, highest bit first: mode 5 gives "10100000".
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
    // The bus gets both parts at once, joined by a semicolon. For the other link the two lines are
    // left in verlines_ and the result is empty.
    if (link == Link::gpib)
        return std::string("QMX7300 Vers 4.07-") + opt + ";KESTRAVO serial 7300-0042";
    verlines_ = {l2, l3};
    return "";
}

std::string Instrument::stateline() const
{
    // Indexed by the value of phase_, so the names must stay in the order of Phase, here and in
    // displayline().
    static const char* names[] = {"idle", "waitsync", "acquire", "process", "ready"};
    std::ostringstream o;
    // statusword() is not const, but with clear false it changes nothing, so asking for the state
    // leaves the latches alone.
    Instrument& self = const_cast<Instrument&>(*this);
    o << "OK trsmode=" << trsmode_ << " cycles=" << cycles_ << " phase=" << names[static_cast<int>(phase_)]
      << " commands=" << commandcount_ << " last=" << escapetext(lastcommand_)
      << " values=" << (run_ ? run_->values.size() : 0) << " triggers=" << (run_ ? run_->triggers : 0)
      << " imd=" << imd_ << " nbo=" << nbo_ << " fnc=" << fnc_ << " cms=" << cmsreps_ << "," << cmsinc_ << ","
      << cmstref_ << " chan=" << (ch_[0].active ? "A" : "") << (ch_[1].active ? "B" : "")
      << " gains=" << ch_[0].gain << "," << ch_[1].gain << " isc=" << ch_[0].shorted << ch_[1].shorted
      << " motor=" << static_cast<char>(motormode_)
      << " counter=" << std::llround(motion_.pos(tcur_) - origin_) << " index=" << indexfound_
      << " searching=" << searching_ << " dsp=\"" << dsptext_ << "\""
      << " sw1=" << self.statusword(1, false) << " sw2=" << self.statusword(2, false);
    return o.str();
}

std::string Instrument::displayline() const
{
    static const char* names[] = {"idle", "SYNC?", "acq", "calc", "ready"};
    char b[256];
    // Longer text is cut to 255 characters. The temporary strings from fmtnum() live until the
    // whole call ends, so their c_str() pointers are valid here.
    std::snprintf(b, sizeof b, "QMX7300 [%-8s] mode %d %-5s A:%s B:%s motor %c cnt %lld idx %s %s cmds %ld",
                  dsptext_.c_str(), trsmode_, names[static_cast<int>(phase_)],
                  ch_[0].active ? fmtnum(ch_[0].gain).c_str() : "off",
                  ch_[1].active ? fmtnum(ch_[1].gain).c_str() : "off", static_cast<char>(motormode_),
                  std::llround(motion_.pos(tcur_) - origin_), indexfound_ ? "ok" : "--",
                  fnc_ ? "LOCAL" : "REMOTE", commandcount_);
    return b;
}

}  // namespace qmxsim
