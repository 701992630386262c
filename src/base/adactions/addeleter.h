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
    };
    Result remove(const QList<DeletedRow> &rows, int folder, int folderKind);
    // Deletes the ads from the local database only; the next sync reads them in again.
    Result removeFromDatabase(const QList<DeletedRow> &rows, int folder, int counterFolder);

    static bool isAgentFolder(int folder, int folderKind) { return folder == -5 || folderKind == -5 || folderKind == -1; }

private:
    bool deleteAd(const DeletedRow &row, bool agent, bool shop, QString &lastUid, QMap<int, int> &counts);
    // Picture files go only after the deletion stood, and only while no ad names them.
    void removePictures(const QStringList &paths);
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
