// The plug-in presents libjpeg-turbo under the plug-in's name: the program binds the jpeg_*
// entry points by name on this object's handle, and the dynamic loader finds them in the
// libjpeg this object depends on. The table below keeps that dependency in place.
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>

namespace {

template <typename F>
const void* Address(F f)
{
    return reinterpret_cast<const void*>(f);
}

[[gnu::used]] const void* const kEntryPoints[] = {
    Address(jpeg_std_error),          Address(jpeg_CreateDecompress),  Address(jpeg_read_header),
    Address(jpeg_start_decompress),   Address(jpeg_read_scanlines),    Address(jpeg_finish_decompress),
    Address(jpeg_destroy_decompress), Address(jpeg_resync_to_restart),
};

}  // namespace
