// The entry points SgShimHooks.c calls, on SgStandIn.
#include "tests/sg-e2e/SgShim.h"
#include "tests/sg-e2e/SgStandIn.h"

#include <cstdlib>

extern "C" {

const char* pictorin_sg_shim_root(void)
{
    // The variable is read once, on the first call, so later changes to the environment have no
    // effect. An unset, empty or relative value gives null, and the hooks then pass paths and
    // ioctls through.
    static const char* const root = [] {
        const char* value = std::getenv("PICTORIN_SG_SHIM_ROOT");
        return value && value[0] == '/' ? value : nullptr;
    }();
    return root;
}

void pictorin_sg_shim_prepare(void)
{
    SgStandIn::instance().prepare();
}

void pictorin_sg_shim_opened(int fd, int node)
{
    SgStandIn::instance().opened(fd, node);
}

void pictorin_sg_shim_closed(int fd)
{
    SgStandIn::instance().closed(fd);
}

int pictorin_sg_shim_ioctl(int fd, unsigned long request, void* argument, int* answer)
{
    // The bool becomes 1 or 0 for the C caller, which reads the answer only after a 1.
    return SgStandIn::instance().ioctl(fd, request, argument, answer) ? 1 : 0;
}

} // extern "C"
