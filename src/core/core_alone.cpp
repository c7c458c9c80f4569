// Built with the core library and nothing else, so that a Widgets dependency creeping into
// the core breaks the build instead of going unnoticed.
#include "models.h"
#include "video/frame_codec.h"
#include "video/frame_convert.h"
#include "utils/video_thread.h"
#include "visca/visca.h"

int main()
{
    return Store::default_path().isEmpty() ? 1 : 0;
}
