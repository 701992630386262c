#include "app/appresources.h"

#include <QtGlobal>

void initAppResources()
{
    // Every collection of resources/ goes here: an unregistered one is missing from the program.
    Q_INIT_RESOURCE(adlisticons);
    Q_INIT_RESOURCE(community);
    Q_INIT_RESOURCE(dialogicons);
    Q_INIT_RESOURCE(editoricons);
    Q_INIT_RESOURCE(imagesmallressource);
    Q_INIT_RESOURCE(texts);
}
