#pragma once

#include "adactions/adactioncontext.h"

#include <QCoreApplication>
#include <QList>
#include <QMap>
#include <QSet>
#include <QStringList>

// One selected ad-list row as "Löschen" reads it.
struct DeletedRow
{
    QString id;         // items.id
    QString picture;    // the row's picture path
    QString itemId;     // the marketplace's id of the ad or hit
    int folder = 0;     // the ad's folder
    int folderOld = 0;  // where an outbox or scheduled ad came from
    int folderActive = 0;
    bool unread = false; // an unread search-agent hit
    QString externalId;
};

// "Löschen" and "Auswahl aus der Datenbank entfernen" for ads. In the outbox and the
// scheduled folder the ads go back to their old folders instead of being deleted.
// A run is one unit of work: the list and counters change only after it stood.
class AdDeleter
{
    Q_DECLARE_TR_FUNCTIONS(AdDeleter)

public:
    explicit AdDeleter(const AdActionContext &context);

    struct Result
    {
        QStringList handled; // ids whose rows left the list
        int withoutOldFolder = 0;
        bool ok = true;
        QMap<int, int> counts; // folder -> change of its counter
        QStringList pictures;  // files that go once the deletion stood
    };
    Result remove(const QList<DeletedRow> &rows, int folder, int folderKind);
    // The database part of remove() inside a unit of work the caller runs and commits (the
    // other workstations' notes included): the list, the counters and the pictures stay as
    // they are; finishRemoval() changes them once the unit stood.
    Result removeInUnit(const QList<DeletedRow> &rows, int folder, int folderKind);
    // After the unit of removeInUnit() was committed: the rows leave the list, the counters
    // change and the notes on old folders are shown. The pictures are left to removePictures().
    void finishRemoval(const Result &result);
    // Picture files go only after the deletion stood, and only while no ad names them.
    void removePictures(const QStringList &paths);
    // Deletes the ads from the local database only; the next sync reads them in again.
    Result removeFromDatabase(const QList<DeletedRow> &rows, int folder, int counterFolder);

    static bool isAgentFolder(int folder, int folderKind) { return folder == -5 || folderKind == -5 || folderKind == -1; }

private:
    bool removeRows(const QList<DeletedRow> &rows, int folder, int folderKind, Result &result);
    bool deleteAd(const DeletedRow &row, bool agent, bool shop, QString &lastUid, QMap<int, int> &counts);
    void tellOldFolders(const Result &result);
    bool insidePictureFolders(const QString &path) const;
    struct PictureNames
    {
        QSet<QString> named;        // every picture name of every ad
        QSet<QString> thumbSources; // the picture each ad's thumbnail is made from
    };
    bool readPictureNames(PictureNames &names) const;
    static bool namedByAnAd(const QString &path, const PictureNames &names, const QString &thumbs);
    void addRemoveInfo(int folder, const QStringList &ids);
    void finish(Result &result, bool ok, const QMap<int, int> &counts, const QStringList &pictures);

    AdActionContext m_context;
    Dbfunc *m_db;
};
