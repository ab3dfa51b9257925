// The terminal front end (being written).
#include "platform/frontend_impl.h"

namespace plat::detail {

frontend* maketerminal(std::string& reason)
{
    reason = "the terminal front end is not available yet";
    return nullptr;
}

int spawnshell() { return -1; }

}  // namespace plat::detail
