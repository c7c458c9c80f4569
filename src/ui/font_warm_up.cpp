#include "font_warm_up.h"

#ifdef VELMORA_WARM_FONTCONFIG
#include <fontconfig/fontconfig.h>
#endif

FontWarmUp::FontWarmUp()
{
#ifdef VELMORA_WARM_FONTCONFIG
    // FcInit sets the configuration once for the whole process, atomically: were Qt to ask
    // before this is done, it would read its own and one of the two would be dropped.
    _thread = std::thread([] { FcInit(); });
#endif
}

FontWarmUp::~FontWarmUp()
{
    if (_thread.joinable())
        _thread.join();
}
