#include "res/resources.h"

#include <QtGlobal>

// Q_INIT_RESOURCE must be used outside any namespace.
void velmora_init_resources()
{
    Q_INIT_RESOURCE(velmora_rc);
    Q_INIT_RESOURCE(logo_rc);
}
