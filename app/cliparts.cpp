// What the command-line forms share: an argument shown safely, an option
// taken, a message on standard error, an output written whole or not at all.
#include "app/cliparts.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/files.h"

// An argument as it may be shown on a terminal: control bytes and bytes
// from 0x80 on written as \xNN.
std::string clishown(const std::string& arg)
{
    std::string s;
    for (const char c : arg) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b >= 0x7f) {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02x", b);
            s += hex;
        } else
            s += c;
    }
    return s;
}

void clisay(const std::string& text)
{
    std::fprintf(stderr, "qmxdesk: %s\n", text.c_str());
}

// The value of option `name` at argv[i] ("-o X", "--to 4" or "--to=4") into
// value; i moves past it. 0 taken, 1 not this option, 2 its value missing.
int clioption(int argc, char** argv, int& i, const char* name, std::string& value)
{
    const size_t n = std::strlen(name);
    if (std::strncmp(argv[i], name, n) != 0)
        return 1;
    if (argv[i][n] == '=' && name[1] == '-') {
        value = argv[i] + n + 1;
        return 0;
    }
    if (argv[i][n] != '\0')
        return 1;
    if (i + 1 >= argc)
        return 2;
    value = argv[++i];
    return 0;
}

std::string clibasename(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// text to path, whole or not at all (a new file put in place of the old one
// only once all of it is on disk); "" or "-" is standard output.
int cliwrite(const std::string& path, const std::string& text)
{
    int err = 0;
    if (path.empty() || path == "-") {
        err = plat::filewrite(1, text);
    } else {
        plat::newfile nf;
        err = plat::createbeside(path, plat::replacerule{}, nf);
        if (err == 0)
            err = plat::putinplace(nf, text);
    }
    if (err == 0)
        return clidone;
    clisay("can not write " +
           (path.empty() || path == "-" ? std::string("standard output") : clishown(path)) + ": " +
           std::strerror(err));
    return clinooutput;
}
