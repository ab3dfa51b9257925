// zlib and libpng opened with dlopen by their sonames (those of the headers
// the program was built with), each once, the first time it is needed.
#include "platform/codecs.h"

#include <dlfcn.h>

// libpng's soname from its header's numbers: libpng16.so.16.
#define QMXPNG_TEXT(n) #n
#define QMXPNG_NUMBER(n) QMXPNG_TEXT(n)
#define QMXPNG_SONAME "libpng" QMXPNG_NUMBER(PNG_LIBPNG_VER_DLLNUM) ".so." QMXPNG_NUMBER(PNG_LIBPNG_VER_SONUM)

namespace plat::detail {

namespace {

// One library: its handle, or why it could not be opened.
struct opened {
    void* handle = nullptr;
    std::string why;
};

opened openlib(const char* soname)
{
    opened o;
    o.handle = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (!o.handle) {
        const char* e = dlerror();
        o.why = std::string("cannot load ") + soname + ": " + (e ? e : "unknown error");
    }
    return o;
}

// Sets `fn` to the library's `name`; false (with why) when it has none.
template <typename F> bool take(opened& o, F& fn, const char* name)
{
    if (!o.handle)
        return false;
    fn = reinterpret_cast<F>(dlsym(o.handle, name));
    if (!fn) {
        o.why = std::string("the library has no ") + name;
        dlclose(o.handle);
        o.handle = nullptr;
    }
    return fn != nullptr;
}

}  // namespace

const zlibcalls* zlib(std::string* why)
{
    static opened o;
    static zlibcalls z{};
    static bool ok = false, tried = false;
    if (!tried) {
        tried = true;
        o = openlib("libz.so.1");
        ok = take(o, z.gzopen, "gzopen") && take(o, z.gzread, "gzread") && take(o, z.gzclose, "gzclose") &&
             take(o, z.compress2, "compress2") && take(o, z.compressbound, "compressBound");
    }
    if (!ok && why)
        *why = o.why;
    return ok ? &z : nullptr;
}

const pngcalls* libpng(std::string* why)
{
    static opened o;
    static pngcalls p{};
    static bool ok = false, tried = false;
    if (!tried) {
        tried = true;
        o = openlib(QMXPNG_SONAME);
        ok = take(o, p.createwrite, "png_create_write_struct") &&
             take(o, p.createinfo, "png_create_info_struct") &&
             take(o, p.destroywrite, "png_destroy_write_struct") &&
             take(o, p.setlongjmp, "png_set_longjmp_fn") && take(o, p.initio, "png_init_io") &&
             take(o, p.setihdr, "png_set_IHDR") && take(o, p.setplte, "png_set_PLTE") &&
             take(o, p.writeinfo, "png_write_info") && take(o, p.writerow, "png_write_row") &&
             take(o, p.writeend, "png_write_end");
    }
    if (!ok && why)
        *why = o.why;
    return ok ? &p : nullptr;
}

}  // namespace plat::detail
