#include "app/appresources.h"

#include <QtGlobal>

void initAppResources()
{
    Q_INIT_RESOURCE(imagesmallressource);
    Q_INIT_RESOURCE(texts);
    Q_INIT_RESOURCE(conversationicons);
}
