// Test support: an environment variable set (or, with nullptr, unset) for
// the life of the object, and put back as it was afterwards.
#pragma once
#include <cstdlib>
#include <string>

struct envset {
    std::string name, old;
    bool had;
    envset(const char* n, const char* value) : name(n)
    {
        const char* o = std::getenv(n);
        had = o != nullptr;
        if (had)
            old = o;
        if (value)
            setenv(n, value, 1);
        else
            unsetenv(n);
    }
    ~envset()
    {
        if (had)
            setenv(name.c_str(), old.c_str(), 1);
        else
            unsetenv(name.c_str());
    }
    envset(const envset&) = delete;
    envset& operator=(const envset&) = delete;
};
