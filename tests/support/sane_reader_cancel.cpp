// The SANE test device's reader runs on a thread that its cancel (and its start of the next
// page) stops with an asynchronous cancellation: a thread stopped inside malloc or the dynamic
// loader dies holding their locks, and the next allocation or thread start in the process waits
// for ever. The reader waits in write and sleep, both cancellation points, so a deferred
// cancellation stops it as well, at a place that holds no lock. Linked into the test programs
// that scan on that device; the symbol is exported so that the device's library finds it first.
#include <dlfcn.h>
#include <pthread.h>

extern "C" int pthread_setcanceltype(int type, int* oldtype)
{
    using TSetCancelType = int (*)(int, int*);
    static const auto real = reinterpret_cast<TSetCancelType>(dlsym(RTLD_NEXT, "pthread_setcanceltype"));
    return real(type == PTHREAD_CANCEL_ASYNCHRONOUS ? PTHREAD_CANCEL_DEFERRED : type, oldtype);
}
