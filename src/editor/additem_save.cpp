#include "editor/additem.h"

#include "common/statics.h"

bool AddItem::saveAd()
{
    Statics::showMessage(this, tr("Speichern ist noch nicht möglich."), 1);
    return false;
}
