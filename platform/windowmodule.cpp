// Loads the window front end, the module qmxwindow.so, when the window is
// chosen: a start in the terminal maps neither SDL2 nor X11, and runs on a
// machine that has neither. The module is looked for only beside the
// program's own executable, never by the current folder or the environment.
#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>

#include "platform/frontend_impl.h"

namespace plat::detail {

namespace {

constexpr const char* modulename = "qmxwindow.so";

// The folder of the running executable, from /proc/self/exe (links
// resolved); empty when it cannot be read.
std::string exefolder()
{
    char buf[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return "";
    std::string path(buf, static_cast<size_t>(n));
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "" : path.substr(0, slash);
}

using openfn = frontend* (*)(std::string&);

// The module's entry, loaded once; nullptr with the reason when it cannot be.
openfn loadentry(std::string& reason)
{
    static openfn entry = nullptr;
    static std::string why;
    static bool tried = false;
    if (!tried) {
        tried = true;
        const std::string dir = exefolder();
        // Beside the program (its build folder), then where the package
        // puts it: PREFIX/lib/qmxdesk/frontend for PREFIX/bin/qmxdesk.
        const std::string installed = dir + "/../lib/qmxdesk/frontend";
        const std::string places[] = {dir + "/" + modulename, installed + "/" + modulename};
        why = std::string("cannot open a window: the window front end ") + modulename +
              " is not installed (looked for in " + dir + " and " + installed + ")";
        for (const std::string& path : places) {
            if (dir.empty() || access(path.c_str(), F_OK) != 0)
                continue;
            // Local: the module's symbols (and SDL's) stay out of the
            // program's namespace; now: a module that does not fit this
            // program fails here, not at its first call.
            void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
            if (!lib) {
                const char* e = dlerror();
                why = std::string("cannot open a window: cannot load ") + path + ": " +
                      (e ? e : "unknown error");
                break;
            }
            entry = reinterpret_cast<openfn>(dlsym(lib, "qmxwindow_open"));
            if (!entry) {
                why = std::string("cannot open a window: ") + path + " has no entry qmxwindow_open";
                dlclose(lib);
            }
            // Never closed once open: SDL leaves handlers and threads behind.
            break;
        }
    }
    if (!entry)
        reason = why;
    return entry;
}

}  // namespace

frontend* makewindow(std::string& reason)
{
    // Without a display the libraries are not worth loading.
    const char* x = std::getenv("DISPLAY");
    const char* wl = std::getenv("WAYLAND_DISPLAY");
    if (!(x && *x) && !(wl && *wl)) {
        reason = "no display to open a window on (DISPLAY and WAYLAND_DISPLAY are not set)";
        return nullptr;
    }
    const openfn entry = loadentry(reason);
    return entry ? entry(reason) : nullptr;
}

}  // namespace plat::detail
