// A video module that is not this build's, for the check the program makes before it calls
// into one: it says it is another version, or, built with VELMORA_TEST_NO_VERSION, says
// nothing, as a module from before the check. A program that called its stream source
// anyway would end on the spot.

#include "video/stream_source.h"

#include <cstdlib>

#ifndef VELMORA_TEST_NO_VERSION
extern "C" VELMORA_MODULE_EXPORT const char *velmora_video_module_version()
{
    return "0.9.0 (stream source 1)";
}
#endif

extern "C" VELMORA_MODULE_EXPORT StreamSource *velmora_make_stream_source(const char *, const char *, const char *)
{
    std::abort();
}
