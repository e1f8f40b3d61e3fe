// The GL drivers, the D-Bus library and SDL keep allocations for the life of
// the process (and the drivers are unloaded before the leak check runs, which
// would hide where their blocks came from). Pinning the drivers keeps their
// names on the stacks so that these blocks can be told from ours.
#if defined(__SANITIZE_ADDRESS__)

#include <dlfcn.h>

#include <initializer_list>

namespace
{

struct PinDrivers
{
    PinDrivers()
    {
        for (const char* name :
             {"libGLX_mesa.so.0", "libEGL_mesa.so.0", "swrast_dri.so", "kms_swrast_dri.so"})
        {
            dlopen(name, RTLD_NOW | RTLD_NODELETE);
        }
        dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_NOW | RTLD_NODELETE);
        dlopen("/usr/lib/x86_64-linux-gnu/dri/kms_swrast_dri.so", RTLD_NOW | RTLD_NODELETE);
    }
} sPinDrivers;

} // namespace

extern "C" const char* __lsan_default_suppressions()
{
    return "leak:swrast_dri.so\n"
           "leak:kms_swrast_dri.so\n"
           "leak:libGLX_mesa.so\n"
           "leak:libEGL_mesa.so\n"
           "leak:libLLVM\n"
           "leak:libdbus-1.so\n";
}

#endif
