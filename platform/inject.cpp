// The failures the tests inject into the file, memory and clock calls of the
// headless platform: a count of the calls of each kind and the one armed to
// fail. Nothing here is armed unless a test calls failcall or failreset.
#include "platform/inject.h"

namespace plat {

namespace detail {

bool injecting = false;

namespace {
int callsmade[callkinds];  // calls of each kind since failreset
int failat[callkinds];     // the call of each kind that fails, 0 none
int failerr[callkinds];
}  // namespace

int injected(callkind kind)
{
    const int n = ++callsmade[kind];
    if (failat[kind] != n)
        return 0;
    failat[kind] = 0;
    return failerr[kind];
}

}  // namespace detail

void failcall(callkind kind, int n, int err)
{
    detail::injecting = true;
    detail::failat[kind] = detail::callsmade[kind] + n;
    detail::failerr[kind] = err;
}

void failreset()
{
    detail::injecting = true;
    for (int k = 0; k < callkinds; ++k)
        detail::callsmade[k] = detail::failat[k] = detail::failerr[k] = 0;
}

int callcount(callkind kind)
{
    return detail::callsmade[kind];
}

}  // namespace plat
