// Linked into every program of the thread-sanitizer build only (PLINDER_TSAN), in place of the
// sanitizer's own clone.
//
// Qt starts a process with a clone whose child shares the caller's memory and thread-local storage
// until it runs the new program (the way of vfork). The sanitizer's clone runs its after-fork work
// for that child on the caller's own state: from the first process started on, the caller's memory
// accesses and synchronisation go unseen and its reports are dropped, and every thread started
// later is ignored whole. Real races are then missed, and the hand-offs of threads started before
// look like races. The C library's clone leaves that state alone; the child only makes the calls
// that run the program, as in a process started by posix_spawn.
#include <dlfcn.h>
#include <sys/types.h>

#include <cerrno>
#include <cstdarg>

extern "C" int clone(int (*fn)(void*), void* stack, int flags, void* arg, ...)
{
    using TClone = int (*)(int (*)(void*), void*, int, void*, ...);
    static const TClone libraryClone = [] {
        void* library = dlopen("libc.so.6", RTLD_NOW | RTLD_NOLOAD);
        return library ? reinterpret_cast<TClone>(dlsym(library, "clone")) : nullptr;
    }();
    if (!libraryClone) {
        errno = ENOSYS;
        return -1;
    }
    // The three optional arguments go on as given; the flags say which of them the call reads.
    va_list rest;
    va_start(rest, arg);
    pid_t* parentTid = va_arg(rest, pid_t*);
    void* tls = va_arg(rest, void*);
    pid_t* childTid = va_arg(rest, pid_t*);
    va_end(rest);
    return libraryClone(fn, stack, flags, arg, parentTid, tls, childTid);
}
