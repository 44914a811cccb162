#include "qv_term_desktop/app/app.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

int main(int argc, char** argv)
{
#if defined(__GLIBC__)
    // State frames are parsed into lists of several megabytes many times a minute. Served from
    // the heap instead of fresh mappings, their memory is reused without page faults. 32 MB is
    // the largest threshold glibc accepts on 64-bit systems: a larger one is refused silently.
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 128 * 1024 * 1024);
#endif
    return qv::app::main(argc, argv);
}
