// Where this build loads its video module from (stream_source.h), in an object of its own:
// a test program that defines the same name links its own module instead of this one.

#include "video/stream_source.h"

const char velmora_video_module_path[] = VELMORA_VIDEO_MODULE_PATH;
