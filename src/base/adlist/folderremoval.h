#pragma once

#include "storage/dbfunc.h"


// Deleting a folder of the tree, without leaving an ad or a folder behind that no folder
// shows: the folder goes with the folders of its kind below it and with what they hold.
namespace FolderRemoval {

struct Result
{
    bool ok = false;
    int activeCount = -1; // the ads of "Aktiv" outside every user folder, once a user folder went
};

// The database part, inside a unit of work the caller runs. By the folder's group: a search agent
// with its hits; a folder of agents with its agents and their hits; a user folder of "Aktiv" whose
// ads go back to "Aktiv"; a shop-interface folder with its ads and category links; any other
// (templates, messages, both checked empty before) only its own row.
Result remove(Dbfunc &db, int id, int group);

// Ads filed in a user folder of "Aktiv" that no longer exists, or that hangs below none the tree
// shows, show in "Aktiv" again. Writes only when there are such ads; `changed` tells whether.
bool returnLostActiveAds(Dbfunc &db, bool *changed);

// Every folder's user folders that hold ads: the distinct (folder, folderactive) pairs with a
// folderactive other than 0, in no set order.
DbRead<DbRows> usedUserFolders(Dbfunc &db);

// The ads "Aktiv" shows outside its user folders; `ok` is false when they could not be counted.
int activeCount(Dbfunc &db, bool *ok);

// The ads in the folder and in every folder below it.
int adsInFolderTree(Dbfunc &db, int id);

} // namespace FolderRemoval
