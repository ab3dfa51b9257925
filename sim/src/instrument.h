// The QMX7300 as seen from inside: command interpreter, status words, trigger
// sources, encoder and motor, the integrators and their read-back. It knows no
// file descriptors: links hand it command lines and take its replies via emit.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace qmxsim {

constexpr double never = std::numeric_limits<double>::infinity();

enum class Link { serial = 0, gpib = 1 };

// World and instrument parameters that an operator may change with "set".
struct Settings {
    uint64_t seed = 1;
    bool fastoption = true;       // "F" after the "-" of the version text
    int boards = 3;               // bit 0 channel A fitted, bit 1 channel B
    double syncdelay = 0.1;       // s from the start of a wait to the sync pulse; < 0: only on command
    double syncperiod = 0;        // s between sync pulses once they started; 0: one pulse per wait
    double extrate = 100;         // Hz of the external trigger generator; 0: off
    double motorspeed = 4096;     // pulses per second
    long pulsesperturn = 4096;    // modes 3 and 4 (reference marks this far apart)
    int harmonic = 1;             // flux cycles per turn of the shaft
    double amplitude = 0.05;      // V, peak input of channel A in the time modes
    double frequency = 0.5;       // Hz of that input
    double flux = 0.01;           // V*s, peak flux of channel A in the encoder modes
    double noise = 2e-6;          // V/sqrt(Hz), white input noise
    long buffer = 65536;          // values per channel the data memory holds
    double calcbase = 0.05;       // s of processing per run with data
    double calcpervalue = 20e-6;  // s of processing per value
};

struct Value {
    char channel;      // 'A' or 'B'
    long long counts;  // 10^-8 V*s times the gain
    bool over;
};

class Instrument {
  public:
    using Emit = std::function<void(Link, const std::string&)>;

    Instrument(const Settings& s, Emit emit, double now);

    // One command line (without its line end) from a link, at time now.
    void command(Link link, const std::string& line, double now);

    // Runs the instrument's clock up to now (triggers, syncs, motion, processing).
    void advance(double now);
    // Absolute time of the next internal event, or never.
    double deadline() const;

    // A GPIB read found nothing queued: in immediate mode with data ready the
    // instrument talks its next data line. False when it has nothing to say.
    bool talk(double now, std::string& line);

    // A line of the control channel that concerns the instrument itself.
    // Returns the reply ("OK ..." / "ERR ..."), or "" when the command is not
    // one of the instrument's (the caller then tries its own).
    std::string control(const std::string& line, double now);

    std::string stateline() const;    // for "state"
    std::string displayline() const;  // the one-line front panel
    std::string displaytext() const { return dsptext_; }
    long commands() const { return commandcount_; }
    bool silent() const { return silent_; }
    void setsilent(bool on) { silent_ = on; }

  private:
    enum class Phase { idle, waitsync, acquire, process, ready };
    struct Channel {
        bool fitted = true, active = true;
        double gain = 1;
        bool shorted = false, adjusting = false, forceover = false;
        double offset = 0, offsettime = 0, driftrate = 0;
        double scale = 1, phase = 0;
    };
    struct Sequence {
        int sign = 1;
        long start = 0;
        std::vector<long> cum;  // cum[0] = 0, cum[k] = sum of the first k steps
    };
    struct Run {
        int mode = 1;
        bool fast = false;
        long reps = 1, incus = 0;
        int tref = 0;  // 0 delayed start of repetition (SSY), 1 delayed first trigger (IFT)
        Sequence seq;
        int rep = 0;
        size_t k = 0;          // next trigger within the repetition, 0 = its start
        bool waiting = false;  // waiting for the sync of the next repetition
        double ref = 0;        // time of the run's start or of its first sync
        double repref = 0;     // time of the sync of the current repetition
        bool opened = false;   // first trigger seen: integration running
        double tprev = 0, pprev = 0;
        long triggers = 0;
        std::vector<Value> values;
        size_t perchannel = 0;  // values per channel so far
        double procstart = 0, procend = 0;
        size_t readpos = 0;  // next value for immediate read-back
        bool broken = false;
    };
    struct Motion {
        double p0 = 0, t0 = 0, v = 0;
        bool hasturn = false;
        double turnpos = 0, vafter = 0;
        double pos(double t) const { return p0 + v * (t - t0); }
    };

    // A command line taken apart for its handler: the text after "XXX," and
    // its comma-separated fields (none for the mnemonic alone).
    struct Args {
        Link link;
        std::string rest;
        std::vector<std::string> p;
        double now;
    };
    // A handler returns false when the command is not taken (it is then rejected).
    using Handler = bool (Instrument::*)(const Args&);
    struct Entry {
        const char* mnemonic;
        Handler handler;
        bool duringrun;  // taken while a run waits for sync, acquires or processes
    };
    static const Entry commandtable[];

    void execute(Link link, const std::string& line, double now);
    void emptycommand(Link link);
    bool dsp(const Args& a);
    bool stb(const Args& a);
    bool ver(const Args& a);
    bool rct(const Args& a);
    bool rga(const Args& a);
    bool enq(const Args& a);
    bool brk(const Args& a);
    bool cvr(const Args& a);
    bool nbo(const Args& a);
    bool fnc(const Args& a);
    bool mot(const Args& a);
    bool cha(const Args& a);
    bool sga(const Args& a);
    bool isc(const Args& a);
    bool adj(const Args& a);
    bool trs(const Args& a);
    bool tri(const Args& a);
    bool cms(const Args& a);
    bool imd(const Args& a);
    bool cum(const Args& a);
    bool eod(const Args& a);
    bool ind(const Args& a);
    bool run(const Args& a);
    void reply(Link link, const std::string& text);
    void reject();
    bool busy() const
    {
        return phase_ == Phase::waitsync || phase_ == Phase::acquire || phase_ == Phase::process;
    }
    void discard();
    std::string statusword(int n, bool clear);
    std::string version(Link link);
    void dataenq(Link link);
    std::string dataline(const Value& v) const;
    std::string block() const;

    bool parsesequence(const std::string& text, Sequence& out) const;
    void startrun(double now);
    void approach(double now);
    double nexttrigger() const;
    double indexcrossing() const;
    double turntime() const;
    void ontrigger(double t);
    void onturn(double t);
    void onindex(double t);
    void onsync(double t);
    void endacquisition(double t);
    void endprocessing(double t);
    void closevalue(double t1, double t2, double p1, double p2);
    double flux(const Channel& c, int ci, double t, double p) const;
    double voltage(const Channel& c, int ci, double t, double p, double speed) const;
    long period() const;  // pulses between index marks in the current mode
    bool encodermode() const { return trsmode_ >= 3 && trsmode_ <= 5; }

    std::string setting(const std::string& key, const std::string& value, double now);
    void setmotion(double now, double v);
    void stopmotor(double now) { setmotion(now, 0); }
    void powerup(double now);

    Settings set_;
    Emit emit_;
    std::mt19937_64 rng_;
    std::normal_distribution<double> gauss_{0.0, 1.0};
    double tcur_ = 0;

    // configuration
    int trsmode_ = 1;
    long cycles_ = 1024;  // encoder cycles of mode 5
    Channel ch_[2];
    Sequence seq_;
    bool seqvalid_ = true;
    long cmsreps_ = 1, cmsinc_ = 0;
    int cmstref_ = 0;
    int nbo_ = 0;  // 0 break on overrange, 1 go on
    int imd_ = 0;  // 0 block, 1 immediate read-back
    int cum_ = 0;  // 1: cumulated values in the read-back
    int fnc_ = 1;  // 1 local (front panel free), 0 remote
    int eod_ = 26;
    std::string dsptext_;

    // status
    bool sw1reject_ = false, sw1over_ = false, sw1end_ = false, sw1ready_ = false, sw1sync_ = false;
    bool sw2startstop_ = false, sw2power_ = true, sw2autotest_ = false, sw2encoder_ = false, sw2full_ = false,
         sw2overlap_ = false;

    // acquisition
    Phase phase_ = Phase::idle;
    std::unique_ptr<Run> run_;
    double nextsync_ = never;
    double nextext_ = never;
    bool pendingenq_[2] = {false, false};

    // encoder, index and motor
    Motion motion_;
    double origin_ = 0;     // shaft position where the counter reads 0
    double markphase_ = 0;  // shaft position of one index mark
    bool indexfound_ = false;
    bool searching_ = false;
    bool searchdrives_ = false;  // the search moves the motor itself
    int motormode_ = 'A';        // 'S' stopped, 'A' automatic, '+', '-'
    bool runmotor_ = false;      // motor moving for the run (automatic mode)
    bool turnstops_ = false;     // the turn event stops rather than reverses

    // serial version text still to be read by empty commands
    std::deque<std::string> verlines_;

    // faults of the instrument
    long rejectcount_ = 0;
    std::string rejectmnemonic_;
    bool silent_ = false;
    long commandcount_ = 0;
    std::string lastcommand_;
};

}  // namespace qmxsim
