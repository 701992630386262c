#pragma once

#include "storage/dbread.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>

class Dbfunc;

// Everything the ad list's query depends on: the chosen folder, the account buttons,
// the filter menu, the agent check boxes, the search box and the sort.
struct AdListState
{
    int folderId = -9;
    int folderGroup = -100;
    int activeSubfolder = -9;       // the user folder inside "Aktiv" that is shown
    QString folderExternalId;
    QStringList subfolderIds;       // every folder below the current one (pre-order)
    QStringList childFolderIds;     // the direct children of the current folder
    QList<int> checkedAccountIds;   // in bar order
    int filterCode = -1;
    int ownMarkerId = 0;            // the filter button's "markerid"
    bool showUnread = false;
    bool showMarkOrQuestion = false;
    bool onlyAvail = false;
    bool onlyNotAvail = false;
    QString searchText;
    bool searchInText = false;
    QStringList parentAds;          // one-shot: the posted copies of these ads
    int limit = 0;                  // the Limitor's item data
    bool detailView = false;

    bool isAgentView() const;
    bool isSoldStage() const;
    // The folder whose ads the list shows: the user folder of "Aktiv" where one is shown (a user
    // folder id is positive; "Aktiv" lists its own ads under -9 or 0).
    int shownFolderId() const;
};

struct AdListStatement
{
    QString sql;                    // with "?" placeholders
    QVariantList values;            // bound in order
    int sortCode = 0;
    int folderId = 0;               // the current folder id after the query (a user folder of "Aktiv" gives -9)
};

// Builds the ad list's statement. Every value from outside is bound; the ORDER BY
// always ends with the ad id, so the joined platform rows of one ad stay together.
class AdListQuery
{
public:
    explicit AdListQuery(Dbfunc *db);

    // Unread when an option or account the statement depends on could not be read: a list
    // built on a guess would show other ads.
    DbRead<AdListStatement> build(const AdListState &state);
    // The ids among `ids` that the list read by `shown` holds, as a statement of its own:
    // the same conditions (and limit), narrowed to those ads.
    static AdListStatement idsAmong(const AdListStatement &shown, const QVariantList &ids);
    QString getFieldListForSelect(bool detailView) const;
    static QString getSpecialFields();

    static QString orderByClause(int code, int folderId, int folderGroup);
    static QString sortOptionName(int folderId, int folderGroup);
    static QString sortOptionDefault(int folderId, int folderGroup);
    DbRead<int> storedSortCode(int folderId, int folderGroup);
    // The code a click on a detail-view column header chooses; 0 for a column without sort key.
    static int headerClickCode(int currentCode, int column);
    // The direction actions: the same key ascending or descending (other codes stay).
    static int ascendingCode(int code);
    static int descendingCode(int code);

private:
    void addFolderCondition(const AdListState &state, QStringList &conditions, QVariantList &values, int &folderId);
    void addAccountCondition(const AdListState &state, QStringList &conditions, QVariantList &values);
    static void addFilterCondition(const AdListState &state, QStringList &conditions, QVariantList &values);
    void addSearchCondition(const AdListState &state, QStringList &conditions, QVariantList &values) const;
    static QString placeholders(int count);

    Dbfunc *m_db;
    QString m_unread; // what build() could not read
};
