#include "app/ProgramMain.h"

#include <malloc.h>

int main(int argc, char** argv)
{
    // Pictures, their screen-size copies and decode buffers are large and short-lived: from 1 MiB
    // up each gets memory of its own, which goes back to the system when it is freed. Left alone,
    // the allocator raises that limit after the first such free and keeps later pictures' memory.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    return ProgramMain(argc, argv);
}
