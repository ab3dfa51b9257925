// Output to the terminal: the cells of page 0 as UTF-8 with SGR colours,
// written as a difference against what the terminal already shows.
#include "platform/termout.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "platform/cp437.h"

namespace plat::detail {

// Bytes gathered in a buffer and added to the output string a piece at a
// time: a cell is two or three bytes, and a string checks its room for
// each. `room(n)` first, then up to n bytes without a check.
class termbytes {
  public:
    explicit termbytes(std::string& s) : str(s) {}
    ~termbytes() { flush(); }
    termbytes(const termbytes&) = delete;
    termbytes& operator=(const termbytes&) = delete;

    // The most a written cell takes: a move, two colours, a character; and
    // a run of cells to the end of the row after it.
    static constexpr size_t cellroom = 64;
    static constexpr size_t runroom = cellroom + 4 * screencols;

    void room(size_t n)
    {
        if (len + n > sizeof buf)
            flush();
    }
    void put(char c) { buf[len++] = c; }
    template <size_t N> void put(const char (&text)[N])
    {
        std::memcpy(buf + len, text, N - 1);
        len += N - 1;
    }
    void put(const char* text, size_t n)
    {
        std::memcpy(buf + len, text, n);
        len += n;
    }
    void putnum(int n)
    {
        if (n < 0 || n > 99999) {
            const std::string t = std::to_string(n);
            flush();
            str += t;
            return;
        }
        char digits[5];
        int k = 0;
        do {
            digits[k++] = static_cast<char>('0' + n % 10);
            n /= 10;
        } while (n > 0);
        while (k > 0)
            buf[len++] = digits[--k];
    }
    // Within the room asked for, the bytes can go straight to where end()
    // points; setend() says how far they went.
    char* end() { return buf + len; }
    void setend(char* at) { len = static_cast<size_t>(at - buf); }
    void putcp437(uint8_t ch)
    {
        std::memcpy(buf + len, &utf8.bytes[ch], 4);
        len += utf8.len[ch];
    }
    void flush()
    {
        str.append(buf, len);
        len = 0;
    }
    // The bytes written, those still in the buffer too.
    size_t size() const { return str.size() + len; }

    // The UTF-8 form of each character of code page 437: its bytes, the
    // unused ones zero, and their number.
    struct cp437bytes {
        uint32_t bytes[256];
        uint8_t len[256];
    };
    static const cp437bytes& cp437table()
    {
        static const cp437bytes table = [] {
            cp437bytes t{};
            for (int ch = 0; ch < 256; ++ch) {
                const std::string_view v = cp437utf8(static_cast<uint8_t>(ch));
                std::memcpy(&t.bytes[ch], v.data(), std::min<size_t>(v.size(), 4));
                t.len[ch] = static_cast<uint8_t>(v.size());
            }
            return t;
        }();
        return table;
    }
    const cp437bytes& utf8 = cp437table();

  private:
    std::string& str;
    size_t len = 0;
    char buf[4096];
};

namespace {

// The SGR parameters of each of the 16 colours as foreground and as
// background at one depth ("38;5;63", "104"), made at its first use.
struct sgrtext {
    char text[2][16][16];
    uint8_t len[2][16];
};

const sgrtext& sgrtable(colourdepth depth)
{
    static sgrtext tables[3];
    static bool made[3];
    sgrtext& t = tables[depth];
    if (made[depth])
        return t;
    for (int background = 0; background < 2; ++background)
        for (int colour = 0; colour < 16; ++colour) {
            char* const start = t.text[background][colour];
            char* at = start;
            auto number = [&](unsigned n) {
                if (n >= 100)
                    *at++ = static_cast<char>('0' + n / 100);
                if (n >= 10)
                    *at++ = static_cast<char>('0' + n / 10 % 10);
                *at++ = static_cast<char>('0' + n % 10);
            };
            if (depth == depth24) {
                const unsigned v = pcrgb[colour];
                std::memcpy(at, background ? "48;2;" : "38;2;", 5);
                at += 5;
                number(v >> 16);
                *at++ = ';';
                number((v >> 8) & 0xFF);
                *at++ = ';';
                number(v & 0xFF);
            } else if (depth == depth256) {
                std::memcpy(at, background ? "48;5;" : "38;5;", 5);
                at += 5;
                number(static_cast<unsigned>(nearest256(colour)));
            } else {
                const int base = colour >= 8 ? (background ? 100 : 90) : (background ? 40 : 30);
                number(static_cast<unsigned>(base + (ansiofpc(colour) & 7)));
            }
            t.len[background][colour] = static_cast<uint8_t>(at - start);
        }
    made[depth] = true;
    return t;
}

// A blank shows only its background: its foreground is not compared.
bool looksame(const cell& a, const cell& b)
{
    if (a.ch != b.ch || a.bg != b.bg)
        return false;
    return a.ch == ' ' || a.fg == b.fg;
}

cell shown(const cell& c, const std::array<uint8_t, 16>& palette)
{
    // Code 0 looks like a blank on the PC; treat it as one.
    return cell{c.ch == 0 ? uint8_t(' ') : c.ch, palette[c.fg & 15], palette[c.bg & 15]};
}

// Blanks of one background from this many on are erased (ECH, which leaves
// the cursor where it is) and passed (CUF), not written: 10 bytes at most.
constexpr int eraserun = 11;

// ESC [ n letter at `at`, n from 1 to 99; returns where the next byte goes.
char* sequence(char* at, int n, char letter)
{
    *at++ = '\x1b';
    *at++ = '[';
    if (n >= 10)
        *at++ = static_cast<char>('0' + n / 10);
    *at++ = static_cast<char>('0' + n % 10);
    *at++ = letter;
    return at;
}

// Bytes of ESC [ n letter, n left out when it is 1.
constexpr int seqlength(int n)
{
    return n > 1 ? 3 + decimaldigits(n) : 3;
}

// Bytes of a move along a row from column `from` (-1: not known) to `to`:
// CUF, CR and CUF, or CHA.
int alongbytes(int from, int to)
{
    if (from == to)
        return 0;
    const int cha = to > 0 ? 3 + decimaldigits(to + 1) : 3;
    const int cr = 1 + (to > 0 ? seqlength(to) : 0);
    return std::min({cha, cr, from >= 0 && to > from ? seqlength(to - from) : cha});
}

// ESC [ n letter, n left out when it is 1.
void putsequence(termbytes& out, int n, char letter)
{
    out.put("\x1b[");
    if (n > 1)
        out.putnum(n);
    out.put(letter);
}

// Bytes of passing the `n` cells of `want` (shown as `shows`) by writing
// them again in the colours `fg` on `bg`: a cell in other colours still to
// be written takes a blank meanwhile, one shown in them cannot be passed so.
// Counted up to `most`, which is also the answer when they cannot.
int againbytes(const cell* want, const cell* shows, int n, int fg, int bg, int most,
               const termbytes::cp437bytes& utf8)
{
    int bytes = 0;
    for (int k = 0; k < n && bytes < most; ++k) {
        const cell& x = want[k];
        if (x.bg == bg && (x.ch == ' ' || x.fg == fg))
            bytes += utf8.len[x.ch];
        else if (!looksame(shows[k], x))
            ++bytes;
        else
            return most;
    }
    return std::min(bytes, most);
}

}  // namespace

std::string toosmalltext(int cols, int rows)
{
    return "QMXDESK needs a terminal of at least 80 x 24 (now " + std::to_string(cols) + "x" +
           std::to_string(rows) + ")";
}

void termrender::setcolour(int fg, int bg, bool blank, termbytes& out)
{
    const bool needfg = !blank && fg != sgrfg;
    const bool needbg = bg != sgrbg;
    if (!needfg && !needbg)
        return;
    const sgrtext& params = sgrtable(depth);
    out.put("\x1b[");
    if (needfg)
        out.put(params.text[0][fg & 15], params.len[0][fg & 15]);
    if (needfg && needbg)
        out.put(';');
    if (needbg)
        out.put(params.text[1][bg & 15], params.len[1][bg & 15]);
    out.put('m');
    if (needfg)
        sgrfg = fg;
    sgrbg = bg;
}

void termrender::moveto(int r, int c, const page& want, termbytes& out)
{
    if (r == currow && c == curcol)
        return;
    // From where the cursor is: up or down (LF or CUD, RI or CUU), then
    // along the row (CUF or the cells in between written again, CR then
    // CUF, BS or CUB, CHA), in that order of preference on equal bytes;
    // where that is shorter than CUP. LF keeps the column (no output
    // processing in raw mode) and cannot scroll: it stops on a shown row.
    enum { keep, forward, fromleft, back, column } along = column;
    int alongbytes = 0, upbytes = 0;
    bool again = false;  // forward by writing the cells in between again
    const int down = r - currow;
    if (currow >= 0) {
        upbytes = down == 0    ? 0
                  : down > 0   ? (down <= 3 ? down : seqlength(down))
                  : down == -1 ? 2
                               : seqlength(-down);
        alongbytes = c > 0 ? 3 + decimaldigits(c + 1) : 3;
        if (curcol > c) {
            const int n = curcol - c;
            if ((n <= 3 ? n : seqlength(n)) <= alongbytes) {
                along = back;
                alongbytes = n <= 3 ? n : seqlength(n);
            }
        }
        if (1 + (c > 0 ? seqlength(c) : 0) <= alongbytes) {
            along = fromleft;
            alongbytes = 1 + (c > 0 ? seqlength(c) : 0);
        }
        if (curcol >= 0 && c > curcol) {
            along = forward;
            alongbytes = seqlength(c - curcol);
            if (down == 0) {
                // Written again where they need no colour change; a cell
                // still to be written in other colours takes a blank
                // meanwhile. Cells shown in other colours stay.
                const int at = r * screencols + curcol;
                const int bytes =
                    againbytes(&want[at], &onterm[at], c - curcol, sgrfg, sgrbg, alongbytes, out.utf8);
                if (bytes < alongbytes) {
                    again = true;
                    alongbytes = bytes;
                }
            }
        }
        if (c == curcol) {
            along = keep;
            alongbytes = 0;
        }
    }
    if (currow < 0 || upbytes + alongbytes >= cuplength(r, c)) {
        out.put("\x1b[");
        if (r != 0 || c != 0) {
            out.putnum(r + 1);
            if (c != 0) {
                out.put(';');
                out.putnum(c + 1);
            }
        }
        out.put('H');
        currow = r;
        curcol = c;
        return;
    }
    if (along == fromleft)
        out.put('\r');
    if (down > 0 && down <= 3) {
        for (int k = 0; k < down; ++k)
            out.put('\n');
    } else if (down > 3) {
        putsequence(out, down, 'B');
    } else if (down == -1) {
        out.put("\x1bM");
    } else if (down < -1) {
        putsequence(out, -down, 'A');
    }
    if (along == forward && again) {
        const cell* row = &want[r * screencols];
        for (int k = curcol; k < c; ++k) {
            const cell& x = row[k];
            cell& shows = onterm[r * screencols + k];
            if (x.bg == sgrbg && (x.ch == ' ' || x.fg == sgrfg)) {
                if (x.ch != ' ' && !(shows == x))
                    owed -= out.utf8.len[x.ch];
                out.putcp437(x.ch);
                shows = x;
            } else {
                out.put(' ');
                shows = cell{' ', 7, static_cast<uint8_t>(sgrbg)};
            }
        }
    } else if (along == forward) {
        putsequence(out, c - curcol, 'C');
    } else if (along == fromleft && c > 0) {
        putsequence(out, c, 'C');
    } else if (along == back && curcol - c <= 3) {
        for (int k = c; k < curcol; ++k)
            out.put('\b');
    } else if (along == back) {
        putsequence(out, curcol - c, 'D');
    } else if (along == column) {
        out.put("\x1b[");
        if (c > 0)
            out.putnum(c + 1);
        out.put('G');
    }
    currow = r;
    curcol = c;
}

int termrender::fullclear(const page& want, std::string& text)
{
    // Clear in the background whose blanks would cost the most to write
    // (of the most blanks among equals): other cells are written whatever
    // it is. A run of blanks between cells of its own background costs
    // little more than the move across it would, one beside other colours
    // or a row's end costs its blanks, or an erase from 11 on. Only the
    // screen's own 80 columns of its rows take that colour (ECH on each
    // row): what a bigger terminal has beyond them is cleared in its
    // default colours. A terminal of the screen's size is erased whole in
    // that colour. The foreground set with it is that of the first
    // character, written first of all in either order.
    int saves[16] = {}, blanks[16] = {}, fg = -1;
    for (int r = 0; r < knownrows; ++r) {
        const cell* row = &want[r * screencols];
        for (int c = 0; c < screencols;) {
            if (row[c].ch != ' ') {
                fg = fg < 0 ? row[c].fg : fg;
                ++c;
                continue;
            }
            const int b = row[c].bg & 15, from = c;
            while (c < screencols && row[c].ch == ' ' && (row[c].bg & 15) == b)
                ++c;
            const int n = c - from;
            const bool inside =
                from > 0 && c < screencols && (row[from - 1].bg & 15) == b && (row[c].bg & 15) == b;
            saves[b] += inside ? (n <= 4 ? 0 : n < eraserun ? n - 4 : 6) : (n < eraserun ? n : 5);
            blanks[b] += n;
        }
    }
    int bg = 0;
    for (int b = 1; b < 16; ++b)
        if (saves[b] > saves[bg] || (saves[b] == saves[bg] && blanks[b] > blanks[bg]))
            bg = b;
    sgrfg = sgrbg = -1;
    termbytes out(text);
    out.room(termbytes::cellroom);
    const bool whole = cols == screencols && rows == knownrows;
    if (whole)
        out.put("\x1b[0m");
    else
        out.put("\x1b[0m\x1b[2J\x1b[H");
    setcolour(fg, bg, fg < 0, out);
    for (int r = 0; r < knownrows && !whole; ++r) {
        out.room(termbytes::cellroom);
        if (r > 0)
            out.put("\r\n");  // never past the screen's last row, so it cannot scroll
        out.put("\x1b[");
        out.putnum(screencols);
        out.put('X');
    }
    out.room(termbytes::cellroom);
    if (whole)
        out.put("\x1b[2J\x1b[H");
    else
        out.put("\x1b[H");
    onterm.fill(cell{' ', 7, static_cast<uint8_t>(bg)});
    currow = curcol = 0;
    known = true;
    return bg;
}

int termrender::drawcells(const page& want, const celllist& todo, int count, const int (&bgcounts)[17],
                          bool bycolour, size_t most, std::string& text)
{
    termbytes out(text);
    int lastput = -1;                             // the last cell written
    int nonefrom = -1, noneto = -1, nonebg = -1;  // where no erase goes across (see put)
    // Writes the cell at list[k] unless it shows already, then the cells
    // after it in the list that follow on its row and need neither a move
    // nor a colour change (by colour, nor another foreground than `fg`,
    // the pass's). Returns the list position of the last cell taken.
    auto put = [&](const uint16_t* list, int k, int n, int& fg) {
        const int i = list[k];
        const cell w = want[i];
        if (looksame(onterm[i], w))
            return k;  // written already, as part of a gap of an earlier move
        const int r = i / screencols;
        int c = i % screencols;
        out.room(termbytes::runroom);
        if (r != currow || c != curcol)
            moveto(r, c, want, out);
        if (w.bg != sgrbg || (w.ch != ' ' && w.fg != sgrfg))
            setcolour(w.fg, w.bg, w.ch == ' ', out);
        // The run: the cell and those next in the list that follow on the
        // row and need neither a move nor a colour change, written as they
        // are found. Blanks wait for what follows them: 11 or more are
        // erased in the background set, then passed if the run goes on;
        // else the cursor stays and the next move starts there.
        const cell* const wants = want.data();
        cell* const shows = onterm.data();
        const termbytes::cp437bytes& utf8 = out.utf8;
        const int setbg = sgrbg, setfg = sgrfg, longest = std::min(n - 1 - k, screencols - 1 - c);
        char* at = out.end();
        int run = 0, runfg = fg, blanks = 0, stay = -1;
        // From a run of blanks, one erase across the cells of its
        // background still to be written, up to the end of the last run of
        // such blanks it reaches, where it takes in two runs or more and 11
        // cells or more: what it erases of other cells is written
        // afterwards. Where there is none, there is none later from the
        // cells up to where the look stopped either: cells only come to
        // show what they should.
        auto across = [&](int j) {
            if (j > nonefrom && j < noneto && setbg == nonebg)
                return -1;
            const int rowend = j - j % screencols + screencols;
            int end = -1, runs = 0, x = j;
            bool counted = false;  // the blanks since the last character are in `runs`
            for (; x < rowend && wants[x].bg == setbg; ++x) {
                const bool left = !looksame(shows[x], wants[x]);
                if (wants[x].ch != ' ' && !left)
                    break;
                if (wants[x].ch != ' ') {
                    counted = false;
                } else if (left) {
                    runs += counted ? 0 : 1;
                    counted = true;
                    end = x + 1;
                }
            }
            if (runs >= 2 && end - j >= eraserun)
                return end;
            nonefrom = j;
            noneto = x;
            nonebg = setbg;
            return -1;
        };
        for (;;) {
            const uint8_t ch = wants[i + run].ch;
            if (ch == ' ' && blanks == 0) {
                const int end = across(i + run);
                if (end >= 0) {
                    at = sequence(at, end - (i + run), 'X');
                    for (int x = i + run; x < end; ++x)
                        shows[x] = wants[x].ch == ' ' ? wants[x] : cell{' ', 7, static_cast<uint8_t>(setbg)};
                    stay = (i + run) % screencols;
                    break;
                }
            }
            if (ch == ' ') {
                ++blanks;
            } else {
                if (blanks >= eraserun) {
                    at = sequence(at, blanks, 'X');
                    at = sequence(at, blanks, 'C');
                } else if (blanks > 0) {
                    std::memset(at, ' ', static_cast<size_t>(blanks));
                    at += blanks;
                }
                blanks = 0;
                std::memcpy(at, &utf8.bytes[ch], 4);
                at += utf8.len[ch];
                owed -= utf8.len[ch];
            }
            if (run == longest || list[k + 1 + run] != i + 1 + run)
                break;
            const cell x = wants[i + 1 + run];
            if (x.bg != setbg || looksame(shows[i + 1 + run], x))
                break;
            if (x.ch != ' ') {
                if (x.fg != setfg || (runfg >= 0 && x.fg != runfg))
                    break;
                if (bycolour)
                    runfg = x.fg;
            }
            ++run;
        }
        if (blanks >= eraserun) {
            at = sequence(at, blanks, 'X');
            stay = (i + run + 1 - blanks) % screencols;
        } else if (blanks > 0) {
            std::memset(at, ' ', static_cast<size_t>(blanks));
            at += blanks;
        }
        out.setend(at);
        std::copy(wants + i, wants + i + run + 1, shows + i);
        fg = runfg;
        k += run;
        c += run;
        lastput = i + run;
        // With autowrap off the cursor stays on the last column.
        curcol = stay >= 0 ? stay : c + 1 < screencols ? c + 1 : -1;
        return k;
    };
    if (!bycolour) {
        // Every changed cell in turn.
        int nofg = -1;
        for (int k = 0; k < count; ++k) {
            k = put(todo.data(), k, count, nofg);
            if (out.size() + owed > most)
                return -1;
        }
        return 1;
    }
    // One colour after the other: each pass takes the background of the
    // first cell left and, of the cells on it, the blanks and those in the
    // foreground of the first that is no blank, in page order. The cells
    // left wait in lists by background, so a pass looks only at its own.
    celllist bybg;
    int start[17], end[16];
    std::copy(bgcounts, bgcounts + 17, start);
    for (int b = 0; b < 16; ++b) {
        start[b + 1] += start[b];
        end[b] = start[b];
    }
    for (int k = 0; k < count; ++k)
        bybg[end[want[todo[k]].bg & 15]++] = todo[k];
    for (int passes = 0;; ++passes) {
        int first = screencells, b = -1;
        for (int j = 0; j < 16; ++j) {
            while (start[j] < end[j] && looksame(onterm[bybg[start[j]]], want[bybg[start[j]]]))
                ++start[j];  // written on the way of another cell
            if (start[j] < end[j] && bybg[start[j]] < first) {
                first = bybg[start[j]];
                b = j;
            }
        }
        if (b < 0)
            return passes;
        const int bg = want[first].bg;
        int fg = -1, kept = start[b];
        // A cell still to be written in the pass's colours.
        auto ours = [&](int j) {
            const cell x = want[j];
            return x.bg == bg && (x.ch == ' ' || x.fg == fg) && !looksame(onterm[j], x);
        };
        for (int k = start[b]; k < end[b]; ++k) {
            const int i = bybg[k];
            const cell w = want[i];
            if (looksame(onterm[i], w))
                continue;  // written on the way of another cell
            if (!(w.bg == bg && (w.ch == ' ' || fg < 0 || w.fg == fg))) {
                bybg[kept++] = static_cast<uint16_t>(i);
                continue;
            }
            if (w.ch == ' ' && fg >= 0) {
                // Blanks between two cells of text in one other
                // foreground, both still to be written, wait for their
                // pass, which writes them on its way: this one would move
                // around them.
                const int row = i - i % screencols;
                int left = i, right = i;
                while (left > row && want[left - 1].ch == ' ' && want[left - 1].bg == bg)
                    --left;
                while (right < row + screencols && want[right].ch == ' ' && want[right].bg == bg)
                    ++right;
                if (left > row && right < row + screencols) {
                    const cell l = want[left - 1], r = want[right];
                    if (l.ch != ' ' && r.ch != ' ' && l.bg == bg && r.bg == bg && l.fg == r.fg &&
                        l.fg != fg && !(onterm[left - 1] == l) && !(onterm[right] == r)) {
                        while (k < end[b] && bybg[k] < right)
                            bybg[kept++] = bybg[k++];
                        --k;
                        continue;
                    }
                }
            }
            if (w.ch != ' ' && fg < 0)
                fg = w.fg;
            lastput = -1;
            k = put(bybg.data(), k, end[b], fg);
            // Down a box's side: from a character just written with none
            // of the pass's cells within three after it, the one below it
            // (LF, BS), and so on down, where that saves more than those two
            // bytes on the way to it and from it in page order: from the
            // pass's cell before it on its row (or from the row above), to
            // the one after it.
            auto saves = [&](int j) {
                const int row = j - j % screencols, c = j % screencols;
                int l = j - 1, r = j + 1;
                while (l >= row && !ours(l))
                    --l;
                while (r < row + screencols && !ours(r))
                    ++r;
                // From the cell before on the row, as a move would go: the
                // cells in between written again where cheaper.
                auto from = [&](int to) {
                    if (l < row)
                        return 1 + alongbytes(-1, to);
                    const int bytes = alongbytes(l - row + 1, to);
                    return againbytes(&want[l + 1], &onterm[l + 1], row + to - (l + 1), fg, bg, bytes,
                                      out.utf8);
                };
                int bytes = from(c);
                if (r < row + screencols)
                    bytes += alongbytes(c + 1, r - row) - from(r - row);
                return bytes;
            };
            for (int at = lastput; at >= 0 && at + screencols < knownrows * screencols;) {
                const int below = at + screencols, col = at % screencols;
                if (want[at].ch == ' ' || curcol != col + 1 || want[below].ch == ' ' || !ours(below))
                    break;
                bool near = false;
                for (int x = at + 1; x <= std::min(at + 3, at - col + screencols - 1); ++x)
                    near = near || ours(x);
                if (near || saves(below) <= 2)
                    break;
                const auto one = static_cast<uint16_t>(below);
                lastput = -1;
                put(&one, 0, 1, fg);
                at = lastput;
            }
            if (out.size() + owed > most)
                return -1;
        }
        end[b] = kept;
    }
}

void termrender::scrollrows(const page& want, std::string& text)
{
    // Rows whose content moved one row up or down as a block (a table
    // scrolled by a line) are moved by the terminal: a scrolling region and
    // one line feed or reverse index, instead of rewriting every cell. Only
    // rows that changed count, so blank rows never pass for moved ones.
    auto rowis = [&](int r, int from) {
        for (int c = 0; c < screencols; ++c)
            if (!looksame(onterm[from * screencols + c], want[r * screencols + c]))
                return false;
        return true;
    };
    std::array<bool, screenrows> changed{};
    for (int r = 0; r < knownrows; ++r)
        changed[r] = !rowis(r, r);
    int besttop = -1, bestlen = 0, bestshift = 0;
    for (int shift : {1, -1}) {
        int run = 0;
        for (int r = 0; r <= knownrows; ++r) {
            const int from = r + shift;
            const bool moved = r < knownrows && from >= 0 && from < knownrows && changed[r] && rowis(r, from);
            if (moved) {
                ++run;
                continue;
            }
            if (run > bestlen) {
                bestlen = run;
                besttop = r - run;
                bestshift = shift;
            }
            run = 0;
        }
    }
    if (bestlen < 3)
        return;
    // The region takes in the row the new line comes in on.
    const int top = bestshift > 0 ? besttop : besttop - 1;
    const int bottom = bestshift > 0 ? besttop + bestlen : besttop + bestlen - 1;
    termbytes out(text);
    out.room(termbytes::cellroom);
    out.put("\x1b[");
    out.putnum(top + 1);
    out.put(';');
    out.putnum(bottom + 1);
    out.put('r');
    // Setting the region homes the cursor.
    currow = curcol = -1;
    out.room(termbytes::cellroom);
    if (bestshift > 0) {
        moveto(bottom, 0, want, out);
        out.put('\n');
        std::copy(onterm.begin() + (top + 1) * screencols, onterm.begin() + (bottom + 1) * screencols,
                  onterm.begin() + top * screencols);
    } else {
        moveto(top, 0, want, out);
        out.put("\x1bM");
        std::copy_backward(onterm.begin() + top * screencols, onterm.begin() + bottom * screencols,
                           onterm.begin() + (bottom + 1) * screencols);
    }
    out.put("\x1b[r");
    currow = curcol = -1;
    // What the new line shows depends on the terminal (its background may
    // or may not be the current one): it is rewritten whole.
    const int fresh = bestshift > 0 ? bottom : top;
    for (int c = 0; c < screencols; ++c)
        onterm[fresh * screencols + c] = cell{0, 255, 255};
}

void termrender::draw(const page& want, std::string& out)
{
    // After a clear the terminal shows blanks of one background only.
    const int clearbg = known ? -1 : fullclear(want, out);
    if (clearbg < 0)
        scrollrows(want, out);

    // Two orders: row by row (few cursor moves), or one colour after the
    // other (few colour changes, which cost more beyond 16 colours). The
    // shorter wins, row by row on equals; both leave the same cells on the
    // terminal. Rows the terminal does not show are never written.
    // The colour changes row by row are those between the cells in page
    // order: counted here with the characters, they tell how short it can
    // be before it is drawn.
    celllist todo;
    int count = 0;
    owed = 0;
    size_t rowsgr = 0;
    int bgcounts[17] = {};  // the cells to write of each background, one along
    const uint8_t* const lens = termbytes::cp437table().len;
    const auto& sgrlen = sgrtable(depth).len;
    for (int i = 0, fg = sgrfg, bg = sgrbg; i < knownrows * screencols; ++i) {
        const cell w = want[i];
        if (clearbg >= 0 ? w.ch == ' ' && w.bg == clearbg : looksame(onterm[i], w))
            continue;
        todo[count++] = static_cast<uint16_t>(i);
        ++bgcounts[(w.bg & 15) + 1];
        owed += w.ch == ' ' ? 0 : lens[w.ch];
        const bool needfg = w.ch != ' ' && w.fg != fg, needbg = w.bg != bg;
        if (needfg || needbg)
            rowsgr += 3u + (needfg ? sgrlen[0][w.fg & 15] : 0u) + (needbg ? sgrlen[1][w.bg & 15] : 0u) +
                      (needfg && needbg ? 1u : 0u);
        fg = needfg ? w.fg : fg;
        bg = w.bg;
    }
    if (count > 0) {
        // By colour first, the shorter of most redraws: row by row then
        // stops as soon as it is sure to be longer. In one pass by colour
        // is row by row.
        termrender byrow = *this;
        const size_t least = owed + rowsgr;
        std::string a, b;
        if (drawcells(want, todo, count, bgcounts, true, SIZE_MAX, b) > 1 && least <= b.size() &&
            byrow.drawcells(want, todo, count, bgcounts, false, b.size(), a) > 0) {
            *this = byrow;
            out += a;
        } else {
            out += b;
        }
    }
}

void termrender::render(const page& pg, const std::array<uint8_t, 16>& palette, bool bell, std::string& out)
{
    if (toosmall()) {
        if (smallrows != rows || smallcols != cols || known) {
            out += "\x1b[0m\x1b[2J\x1b[H";
            out += toosmalltext(cols, rows);
            smallrows = rows;
            smallcols = cols;
            known = false;
            currow = curcol = sgrfg = sgrbg = -1;
        }
        if (bell)
            out += '\a';
        return;
    }
    smallrows = smallcols = -1;
    if (knownrows != shownrows()) {
        knownrows = shownrows();
        known = false;
    }

    // The page as the palette shows it, code 0 as a blank: the page itself
    // while the palette is the PC's own and no shown cell holds code 0.
    bool plain = true;
    for (int i = 0; i < 16; ++i)
        plain = plain && palette[i] == i;
    const int cells = knownrows * screencols;
    bool zero = false;
    for (int i = 0; i < cells; ++i)
        zero |= pg[i].ch == 0;
    if (plain && !zero) {
        draw(pg, out);
    } else {
        page want;
        for (int i = 0; i < cells; ++i)
            want[i] = shown(pg[i], palette);
        draw(want, out);
    }
    if (bell)
        out += '\a';
}

}  // namespace plat::detail
