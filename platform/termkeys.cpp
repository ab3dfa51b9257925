// The terminal's key sequences: CSI (ESC [) and SS3 (ESC O) forms of the
// cursor, editing and function keys as xterm, the Linux console and tmux send
// them, control bytes, and UTF-8 characters of code page 437.
#include "platform/termkeys.h"

#include "platform/cp437.h"
#include "platform/keycodes.h"

namespace plat::termkeys {

namespace {

constexpr size_t longestcsi = 32;  // a longer "sequence" is noise
constexpr size_t longestapc = 512;

// Final byte of ESC [ ... X or ESC O X, without parameters' meaning.
int letterkey(char f)
{
    switch (f) {
    case 'A': return keyup;
    case 'B': return keydown;
    case 'C': return keyright;
    case 'D': return keyleft;
    case 'H': return keyhome;
    case 'F': return keyend;
    case 'Z': return keyshifttab;
    case 'P': return keyf1;
    case 'Q': return keyf1 + 1;
    case 'R': return keyf1 + 2;
    case 'S': return keyf1 + 3;
    default: return dropped;
    }
}

// ESC [ n ~ (modifiers after a ';' are ignored).
int tildekey(int n)
{
    switch (n) {
    case 1:
    case 7: return keyhome;
    case 2: return keyinsert;
    case 3: return keydelete;
    case 4:
    case 8: return keyend;
    case 5: return keypgup;
    case 6: return keypgdn;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15: return keyf1 + (n - 11);
    case 17:
    case 18:
    case 19:
    case 20:
    case 21: return keyf1 + 5 + (n - 17);
    case 23: return keyf11;
    case 24: return keyf12;
    default: return dropped;
    }
}

decoded csi(std::string_view in, bool final)
{
    // in[0] = ESC, in[1] = '['. The Linux console sends F1..F5 as ESC [ [ A..E.
    if (in.size() >= 3 && in[2] == '[') {
        if (in.size() == 3)
            return final ? decoded{keyesc, 1} : decoded{needmore, 0};
        const char f = in[3];
        if (f >= 'A' && f <= 'E')
            return {keyf1 + (f - 'A'), 4};
        return {dropped, 4};
    }
    // Parameter bytes 0x30..0x3F, intermediates 0x20..0x2F, final 0x40..0x7E.
    size_t i = 2;
    while (i < in.size() && i < longestcsi) {
        const auto b = static_cast<unsigned char>(in[i]);
        if (b >= 0x40 && b <= 0x7E)
            break;
        if (b < 0x20 || b > 0x3F)
            return {dropped, i};  // broken off by another byte: drop what came
        ++i;
    }
    if (i >= longestcsi)
        return {dropped, i};
    if (i == in.size())
        return final ? decoded{keyesc, 1} : decoded{needmore, 0};
    const std::string_view params = in.substr(2, i - 2);
    const char f = in[i];
    const size_t used = i + 1;
    // Private forms (ESC [ ? ..., ESC [ < ..., ESC [ > ...) are replies and reports.
    if (!params.empty() && (params[0] < '0' || params[0] > ';'))
        return {dropped, used};
    for (char c : params)
        if (c < '0' || c > ';')
            return {dropped, used};  // intermediates: nothing we know
    if (f == '~') {
        int n = 0;
        size_t k = 0;
        for (; k < params.size() && params[k] >= '0' && params[k] <= '9' && n < 1000; ++k)
            n = n * 10 + (params[k] - '0');
        return {tildekey(n), used};
    }
    return {letterkey(f), used};
}

// in[0] = ESC, in[1] = '_', in[2] = 'G': kitty's answer to a graphics
// command, an APC string up to ST (ESC \) or BEL. It is no key, and it
// comes here when it comes after the wait for it.
decoded kittyreply(std::string_view in, bool final)
{
    size_t i = 2;
    for (; i < in.size() && i < longestapc; ++i) {
        if (in[i] == '\a')
            return {dropped, i + 1};
        if (in[i] != '\x1b')
            continue;
        if (i + 1 == in.size())
            return final ? decoded{dropped, i} : decoded{needmore, 0};
        return {dropped, in[i + 1] == '\\' ? i + 2 : i};  // an ESC of another sequence starts anew
    }
    if (i >= longestapc)
        return {dropped, i};
    return final ? decoded{keyesc, 1} : decoded{needmore, 0};
}

decoded escape(std::string_view in, bool final)
{
    if (in.size() == 1)
        return final ? decoded{keyesc, 1} : decoded{needmore, 0};
    if (in[1] == '[')
        return csi(in, final);
    if (in[1] == '_') {
        if (in.size() == 2)
            return final ? decoded{keyesc, 1} : decoded{needmore, 0};
        if (in[2] == 'G')
            return kittyreply(in, final);
    }
    if (in[1] == 'O') {
        if (in.size() == 2)
            return final ? decoded{keyesc, 1} : decoded{needmore, 0};
        if (in[2] == 'M')
            return {keyenter, 3};  // keypad Enter
        return {letterkey(in[2]), 3};
    }
    // ESC before anything else (another ESC, a letter typed at once) is ESC
    // itself; the next byte is a key of its own.
    return {keyesc, 1};
}

decoded utf8(std::string_view in, bool final)
{
    const auto b = static_cast<unsigned char>(in[0]);
    size_t len;
    char32_t u;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (b >= 0xC2 && b <= 0xDF) {
        len = 2, u = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        len = 3, u = b & 0x0F;
        if (b == 0xE0)
            lo = 0xA0;  // no overlong forms
        if (b == 0xED)
            hi = 0x9F;  // no surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
        len = 4, u = b & 0x07;
        if (b == 0xF0)
            lo = 0x90;
        if (b == 0xF4)
            hi = 0x8F;
    } else {
        return {dropped, 1};
    }
    for (size_t k = 1; k < len; ++k) {
        if (k >= in.size())
            return final ? decoded{dropped, k} : decoded{needmore, 0};
        const auto c = static_cast<unsigned char>(in[k]);
        if (k == 1 ? (c < lo || c > hi) : (c & 0xC0) != 0x80)
            return {dropped, k};
        u = (u << 6) | (c & 0x3F);
    }
    const int code = cp437fromunicode(u);
    // The PC's glyphs for control codes (an arrow, a smiley) would type as
    // control keys (ESC, ENTER): they are not keys.
    if (code < 32 || code == 127)
        return {dropped, len};
    return {code, len};
}

}  // namespace

decoded decodekey(std::string_view in, bool final)
{
    const auto b = static_cast<unsigned char>(in[0]);
    switch (b) {
    case 0x1B: return escape(in, final);
    case '\r':
    case '\n': return {keyenter, 1};
    case 0x7F:
    case 0x08: return {keybackspace, 1};
    case 0x00: return {dropped, 1};
    default: break;
    }
    if (b < 0x80)
        return {b, 1};
    return utf8(in, final);
}

std::vector<int> decodeall(std::string_view in, bool final, size_t* rest)
{
    std::vector<int> keys;
    size_t at = 0;
    while (at < in.size()) {
        const decoded d = decodekey(in.substr(at), final);
        if (d.key == needmore)
            break;
        if (d.key >= 0)
            keys.push_back(d.key);
        at += d.used;
    }
    if (rest)
        *rest = at;
    return keys;
}

}  // namespace plat::termkeys
