#include "accountitem.h"

QString AccountItem::GetDisplayName() const
{
    return accountname.isEmpty() ? username : accountname;
}
