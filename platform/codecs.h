// zlib and libpng, opened by their sonames at their first use: a start to
// the main screen maps neither (each library mapped and relocated at start-up
// cost more than the main screen's drawing). zlib inflates the console fonts
// and deflates kitty pictures; libpng writes the screenshots.
#pragma once

#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <string>

namespace plat::detail {

struct zlibcalls {
    gzFile (*gzopen)(const char* path, const char* mode);
    int (*gzread)(gzFile f, voidp buf, unsigned len);
    int (*gzclose)(gzFile f);
    int (*compress2)(Bytef* dest, uLongf* destlen, const Bytef* source, uLong sourcelen, int level);
    uLong (*compressbound)(uLong sourcelen);
};

struct pngcalls {
    png_structp (*createwrite)(png_const_charp version, png_voidp errorptr, png_error_ptr errorfn,
                               png_error_ptr warnfn);
    png_infop (*createinfo)(png_const_structrp p);
    void (*destroywrite)(png_structpp p, png_infopp info);
    jmp_buf* (*setlongjmp)(png_structrp p, png_longjmp_ptr fn, size_t size);
    void (*initio)(png_structrp p, png_FILE_p fp);
    void (*setihdr)(png_const_structrp p, png_inforp info, png_uint_32 w, png_uint_32 h, int depth,
                    int colour, int interlace, int compression, int filter);
    void (*setplte)(png_structrp p, png_inforp info, png_const_colorp palette, int entries);
    void (*writeinfo)(png_structrp p, png_const_inforp info);
    void (*writerow)(png_structrp p, png_const_bytep row);
    void (*writeend)(png_structrp p, png_inforp info);
};

// The library's calls, opened once; nullptr when it cannot be, and then
// `why` (when given) says why.
const zlibcalls* zlib(std::string* why = nullptr);
const pngcalls* libpng(std::string* why = nullptr);

}  // namespace plat::detail
