// Interface folders: the rows a category import wrote reach the folder tree only
// once they are committed.
#include "shopimport/interfacefolders.h"
#include "shopimport/shopware.h"

void Shopware::sendFolderRequests(InterfaceFolders &folders)
{
    sendFolderRequests(folders.takeRequests());
}

void Shopware::sendFolderRequests(const QList<InterfaceFolders::Request> &requests)
{
    for (const InterfaceFolders::Request &request : requests) {
        switch (request.type) {
        case InterfaceFolders::Request::Api:
            emit CheckAndAddInterfaceApi(request.id, request.externalId, request.name, request.parentExternalId);
            break;
        case InterfaceFolders::Request::Item:
            emit CheckAndAddInterfaceFolderItem(request.id, request.externalId, request.parentExternalId,
                                                request.name);
            break;
        case InterfaceFolders::Request::Remove:
            emit removeFolderWithExternalId(request.externalId);
            break;
        }
    }
}

bool Shopware::openInterfaceFolders(Dbfunc &db, InterfaceFolders &folders)
{
    if (!folders.load()) {
        lastError = tr("Die Ordner der Schnittstelle konnten nicht gelesen werden: %1").arg(db.lastError);
        return false;
    }
    folders.storeRoot(name);
    sendFolderRequests(folders);
    return true;
}

bool Shopware::commitFolders(Dbfunc &db, InterfaceFolders &folders, bool started)
{
    if (!db.endWork(started, true)) {
        lastError = tr("Die Ordner der Schnittstelle konnten nicht gespeichert werden: %1").arg(db.lastError);
        folders.takeRequests();
        return false;
    }
    sendFolderRequests(folders);
    return true;
}
