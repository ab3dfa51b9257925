// Loads the module qmxdraw.so, cairo's renderer of pictures for files, the
// first time a picture is rendered: cairo and the X11 libraries it links stay
// out of every other start. The module is looked for beside the program's
// executable and where the package puts it, never by the current folder or
// the environment.
#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <string>
#include <vector>

#include "platform/drawing.h"

namespace plat {

namespace {

constexpr const char* modulename = "qmxdraw.so";

std::string& chosenmodule()
{
    static std::string path;
    return path;
}

// The folder of the running executable (links resolved); empty when
// /proc/self/exe cannot be read.
std::string exefolder()
{
    char buf[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return "";
    const std::string path(buf, static_cast<size_t>(n));
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "" : path.substr(0, slash);
}

using renderfn = int (*)(const drawing&, int, std::string&, std::string&);

// The module's entry, loaded once; nullptr with the reason when it cannot be.
renderfn loadentry(std::string& reason)
{
    static renderfn entry = nullptr;
    static std::string why;
    static bool tried = false;
    if (!tried) {
        tried = true;
        const std::string dir = exefolder();
        const std::string installed = dir + "/../lib/qmxdesk/draw";
        std::vector<std::string> places;
        if (!chosenmodule().empty())
            places = {chosenmodule()};
        else if (!dir.empty())
            places = {dir + "/" + modulename, installed + "/" + modulename};
        why = std::string("the renderer ") + modulename + " is not installed (looked for in " +
              (chosenmodule().empty() ? dir + " and " + installed : chosenmodule()) + ")";
        for (const std::string& path : places) {
            if (access(path.c_str(), F_OK) != 0)
                continue;
            void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
            if (!lib) {
                const char* e = dlerror();
                why = "cannot load " + path + ": " + (e ? e : "unknown error");
                break;
            }
            entry = reinterpret_cast<renderfn>(dlsym(lib, "qmxdraw_render"));
            if (!entry) {
                why = path + " has no entry qmxdraw_render";
                dlclose(lib);
            }
            break;
        }
    }
    if (!entry)
        reason = why;
    return entry;
}

}  // namespace

void drawmodule(const std::string& path)
{
    chosenmodule() = path;
}

int renderdrawing(const drawing& d, int format, std::string& bytes, std::string& why)
{
    bytes.clear();
    why.clear();
    const renderfn entry = loadentry(why);
    return entry ? entry(d, format, bytes, why) : 1;
}

}  // namespace plat
