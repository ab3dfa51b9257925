// Screenshots: the screen the operator sees, text (8 x 16 glyphs, 640 x 400)
// or graphics, written as a 16-colour PNG with libpng.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <ctime>
#include <vector>

#include "platform/codecs.h"
#include "platform/cp437.h"
#include "platform/graphics_impl.h"
#include "platform/screen.h"

namespace plat {

namespace {

std::string& snapfolder()
{
    static std::string f;
    return f;
}

std::string& lastsnap()
{
    static std::string f;
    return f;
}

std::string& snapreason()
{
    static std::string r;
    return r;
}

// The PC's 16 text colours in 8 bits (the graphics screen's default palette).
constexpr uint8_t textrgb[16][3] = {{0, 0, 0},     {0, 0, 170},    {0, 170, 0},    {0, 170, 170},
                                    {170, 0, 0},   {170, 0, 170},  {170, 85, 0},   {170, 170, 170},
                                    {85, 85, 85},  {85, 85, 255},  {85, 255, 85},  {85, 255, 255},
                                    {255, 85, 85}, {255, 85, 255}, {255, 255, 85}, {255, 255, 255}};

// The text screen's page 0 as colour indices, 8 x 16 a cell.
bool rendertext(std::vector<uint8_t>& px, int& w, int& h)
{
    w = screencols * 8;
    h = screenrows * 16;
    px.assign(static_cast<size_t>(w) * h, 0);
    for (int r = 1; r <= screenrows; ++r)
        for (int c = 1; c <= screencols; ++c) {
            const cell k = vidcell(r, c);
            const uint8_t* g = detail::glyph(16, k.ch);
            if (!g)
                return false;
            const auto fg = static_cast<uint8_t>(vidshown(k.fg)), bg = static_cast<uint8_t>(vidshown(k.bg));
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 8; ++x)
                    px[static_cast<size_t>((r - 1) * 16 + y) * w + (c - 1) * 8 + x] =
                        (g[y] & (0x80 >> x)) ? fg : bg;
        }
    return true;
}

// The picture goes to a new file of a unique name beside `path`, which then
// takes that name: a link planted at the name (a shared data folder) is
// replaced, never written through, and a failed write leaves what was there.
int writepng(const std::string& path, const std::vector<uint8_t>& px, int w, int h, const png_color* pal)
{
    std::string tmp = path + ".XXXXXX";
    const int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
    FILE* fp = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
    if (!fp) {
        const int e = errno;
        if (fd >= 0) {
            ::close(fd);
            ::unlink(tmp.c_str());
        }
        snapreason() = "cannot write " + path;
        return e == EACCES || e == EPERM ? 70 : e == ENOENT ? 76 : 75;
    }
    // The mode a new file of the user's gets (mkostemp makes it 0600).
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    std::string why;
    const detail::pngcalls* png = detail::libpng(&why);
    png_structp p = png ? png->createwrite(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr) : nullptr;
    png_infop info = p ? png->createinfo(p) : nullptr;
    if (!p || !info) {
        if (png)
            png->destroywrite(&p, nullptr);
        std::fclose(fp);
        ::unlink(tmp.c_str());
        if (!png) {
            snapreason() = "cannot write " + path + ": " + why;
            return 57;
        }
        return 7;
    }
    std::vector<uint8_t> row(static_cast<size_t>(w + 1) / 2);
    if (setjmp(*png->setlongjmp(p, longjmp, sizeof(jmp_buf)))) {
        png->destroywrite(&p, &info);
        std::fclose(fp);
        ::unlink(tmp.c_str());
        snapreason() = "cannot write " + path;
        return 57;
    }
    png->initio(p, fp);
    png->setihdr(p, info, w, h, 4, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png->setplte(p, info, pal, 16);
    png->writeinfo(p, info);
    for (int y = 0; y < h; ++y) {
        // Two pixels a byte, the left one in the high half.
        for (int x = 0; x < w; x += 2) {
            const uint8_t a = px[static_cast<size_t>(y) * w + x] & 15;
            const uint8_t b = x + 1 < w ? px[static_cast<size_t>(y) * w + x + 1] & 15 : 0;
            row[x / 2] = static_cast<uint8_t>(a << 4 | b);
        }
        png->writerow(p, row.data());
    }
    png->writeend(p, info);
    png->destroywrite(&p, &info);
    if (std::fclose(fp) != 0 || ::rename(tmp.c_str(), path.c_str()) != 0) {
        ::unlink(tmp.c_str());
        snapreason() = "cannot write " + path;
        return 57;
    }
    return 0;
}

}  // namespace

int grsnapshot(const std::string& path)
{
    snapreason().clear();
    const auto& g = detail::graph();
    png_color pal[16];
    std::vector<uint8_t> px;
    int w = 0, h = 0;
    if (g.mode == grtextmode) {
        if (!rendertext(px, w, h)) {
            snapreason() = grfontreason();
            return 53;
        }
        for (int i = 0; i < 16; ++i)
            pal[i] = png_color{textrgb[i][0], textrgb[i][1], textrgb[i][2]};
    } else {
        px.assign(g.fb.begin(), g.fb.end());
        w = g.w;
        h = g.h;
        for (int i = 0; i < 16; ++i)
            detail::grrgb(i, pal[i].red, pal[i].green, pal[i].blue);
    }
    const int rc = writepng(path, px, w, h, pal);
    if (rc == 0)
        lastsnap() = path;
    return rc;
}

const std::string& grsnapreason()
{
    return snapreason();
}

const std::string*& followed()
{
    static const std::string* f = nullptr;
    return f;
}

void grsnapfolder(const std::string& folder)
{
    // "." is the working folder; any other name is a folder, ending in "/".
    followed() = nullptr;
    snapfolder() = folder == "." ? std::string() : folder;
    if (!snapfolder().empty() && snapfolder().back() != '/')
        snapfolder() += '/';
}

void grsnapfollow(const std::string* folder)
{
    grsnapfolder(folder ? *folder : std::string("."));
    followed() = folder;
}

namespace detail {
const std::string& grsnapdir()
{
    if (const std::string* f = followed())
        grsnapfollow(f);  // the folder as it is now
    return snapfolder();
}

std::string grsnapkey()
{
    grsnapdir();
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char stamp[40];
    std::strftime(stamp, sizeof stamp, "qmx-%Y%m%d-%H%M%S", &tm);
    // A second picture within the same second gets -2, -3 ...: none
    // replaces one taken before.
    std::string path = snapfolder() + stamp + ".png";
    struct stat st;
    for (int n = 2; ::lstat(path.c_str(), &st) == 0 && n < 1000; ++n)
        path = snapfolder() + stamp + "-" + std::to_string(n) + ".png";
    const bool ok = grsnapshot(path) == 0;
    const std::string head = ok ? "Screenshot written to " : "Screenshot failed: ";
    std::string tail = ok ? path : grsnapreason();
    if (head.size() + tail.size() > 79)
        tail = "..." + tail.substr(tail.size() - (79 - head.size() - 3));  // the end of a long path
    // A name's bytes are code page 437 characters, as on the screen and in
    // the Save/Load listing: sent as UTF-8, none of them can reach the
    // terminal or the window's title as a control (0x9B is a CSI there).
    return cp437toutf8(head + tail);
}
}  // namespace detail

const std::string& grlastsnap()
{
    return lastsnap();
}

}  // namespace plat
