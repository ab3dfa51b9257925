// Test support: a scratch folder of the test's own, made under $TMPDIR (or
// /tmp) as qmx-<name>-XXXXXX so that a folder left behind tells which test
// made it; keep <name> short, as some tests show the folder's path in a box of
// fixed width. It goes with all it holds when the object does, except that a
// failed test run with QMX_KEEP set keeps it for a look and names it on
// standard error. With scratch::inside the working directory is the folder
// meanwhile, and goes back before the removal.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace scratch {

enum where { aside, inside };

class folder {
  public:
    explicit folder(const std::string& name, where w = aside)
    {
        const char* tmpdir = std::getenv("TMPDIR");
        std::string tmpl = std::string(tmpdir && *tmpdir ? tmpdir : "/tmp") + "/qmx-" + name + "-XXXXXX";
        // Thrown from a fixture's member, this fails the test before SetUp.
        if (!mkdtemp(tmpl.data()))
            throw std::runtime_error("no scratch folder " + tmpl + ": " + std::strerror(errno));
        at = tmpl;
        if (w == inside) {
            home = std::filesystem::current_path();
            std::filesystem::current_path(at);
        }
    }
    ~folder()
    {
        std::error_code ec;
        if (!home.empty())
            std::filesystem::current_path(home, ec);
        if (::testing::Test::HasFailure() && std::getenv("QMX_KEEP")) {
            std::fprintf(stderr, "scratch folder kept: %s\n", at.c_str());
            return;
        }
        // Tests take permissions away from folders in here; as root or not,
        // the removal has to get into every one of them.
        reopen(at);
        std::filesystem::remove_all(at, ec);
        if (ec)
            std::fprintf(stderr, "scratch folder %s not removed: %s\n", at.c_str(), ec.message().c_str());
    }
    folder(const folder&) = delete;
    folder& operator=(const folder&) = delete;

    const std::filesystem::path& path() const { return at; }
    std::string string() const { return at.string(); }

  private:
    std::filesystem::path at, home;

    static void reopen(const std::filesystem::path& dir)
    {
        ::chmod(dir.c_str(), 0700);
        std::error_code ec;
        for (std::filesystem::directory_iterator i(dir, ec), end; !ec && i != end; i.increment(ec))
            if (i->symlink_status(ec).type() == std::filesystem::file_type::directory)
                reopen(i->path());
    }
};

}  // namespace scratch
