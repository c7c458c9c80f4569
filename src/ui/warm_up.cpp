#include "warm_up.h"

#include <QDBusConnection>
#include <QImageReader>

#ifdef VELMORA_WARM_FONTCONFIG
#include <fontconfig/fontconfig.h>
#endif

namespace {

void read_font_configuration()
{
#ifdef VELMORA_WARM_FONTCONFIG
    // FcInit sets the configuration once for the whole process, atomically: were Qt to ask
    // before this is done, it would read its own and one of the two would be dropped.
    FcInit();
#endif
}

void prepare_application()
{
    // Qt's plug-in loader is thread-safe and hands each plug-in to the main thread.
    QImageReader::supportedImageFormats();
    QDBusConnection::sessionBus();
}

}  // namespace

WarmUp::WarmUp(Work work)
{
    switch (work) {
    case Work::fonts:
#ifdef VELMORA_WARM_FONTCONFIG
        _thread = std::thread(read_font_configuration);
#endif
        break;
    case Work::application:
        _thread = std::thread(prepare_application);
        break;
    }
}

WarmUp::~WarmUp()
{
    if (_thread.joinable())
        _thread.join();
}
