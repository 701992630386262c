#pragma once

#include "adlist/adlistitem.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <memory>

class Dbfunc;
class AdListItem;
class QSqlQuery;
class QTreeWidgetItem;
class SqliteRows;

// Fills the ad list's rows: display texts of the 16 columns and the data roles of
// column 0 that the painters and the main window's actions read. The rows it makes
// are AdListItems; a plain tree widget item takes the values one by one.
class AdListFiller
{
public:
    using Row = QMap<QString, QVariant>;
    using Rows = QList<QMap<QString, QVariant>>;

    // `viewStyle` is the stored option text; `accountNames` maps account ids to names.
    AdListFiller(Dbfunc *db, QString viewStyle, QMap<QString, QString> accountNames, int folderId, int folderGroup);

    void UpdateListItem(AdListItem *item, const Row &row) const;
    void UpdateListItem(QTreeWidgetItem *item, const Row &row) const;
    void UpdateItemWithOtherData(AdListItem *item, const Rows &rows, int index) const;
    void UpdateItemWithOtherData(QTreeWidgetItem *item, const Rows &rows, int index) const;
    // One list row per ad of `rows` (further platform rows of an ad are folded in);
    // `priceTotal` takes the sum of the listed prices, the sale prices in the sold stages.
    QList<AdListItem *> makeRows(const Rows &rows, bool soldStage, int &priceTotal) const;
    // The same from an executed query, read row by row by column index: no map per row.
    QList<AdListItem *> makeRows(QSqlQuery &query, bool soldStage, int &priceTotal) const;
    // Reads an executed query's rows a few ads at a time (see QueryRows).
    class QueryRows;
    // The column titles; a free field whose name could not be read gets none, and `unread` the reason.
    QStringList headerLabels(QString *unread) const;

    class RowView;
    class RowBytes;

private:
    class ColumnIndex;

    // The row's record; its bytes in a block of `arena` when given (rows made in bulk).
    AdListRecord record(const RowView &row, AdListRecord::Arena *arena = nullptr) const;
    void fillItem(AdListItem *item, const RowView &row) const;
    void fillItem(QTreeWidgetItem *item, const RowView &row) const;
    template<typename Item>
    void addOtherData(Item *item, const RowView &row) const;
    template<typename Item>
    void updateWithOtherData(Item *item, const Rows &rows, int index) const;
    template<typename NextRow>
    QList<AdListItem *> makeRowsFrom(NextRow next, bool soldStage, int &priceTotal) const;
    // The name of the row's thumbnail when there is one, as UTF-8 (a copy in `bytes`
    // where it is not the row's own); `made` takes the path of one made on the way.
    AdListRecord::Utf8 thumbnail(const RowView &row, RowBytes &bytes, QString &made) const;
    class NameSet;
    const NameSet &thumbnailNames() const;
    static std::shared_ptr<NameSet> readThumbnailNames(const QString &folder);
    QString thumbnailFolder() const;
    QString picturePrefix() const;

    Dbfunc *m_db;
    QString m_viewStyle;
    QMap<QString, QString> m_accountNames;
    int m_folderId;
    int m_folderGroup;
    QString m_now; // "yyyy-MM-dd HH:mm:ss", for planned start times
    mutable QString m_thumbnails; // the thumbnail folder, looked up once: a row costs no folder check
    mutable QString m_picturePrefix;
    // The thumbnails' names without their prefix, read once a list proves long.
    mutable std::shared_ptr<NameSet> m_thumbnailNames;
    mutable int m_thumbnailLookups = 0;
};

// The rows of an executed list query, made a few ads at a time: the platform rows of
// an ad follow its first row, so an ad is handed out only once the next one starts.
// The query runs through Qt's SQL layer or, on the local file, through SQLite's own.
class AdListFiller::QueryRows
{
public:
    QueryRows(const AdListFiller &filler, QSqlQuery &query, bool soldStage);
    QueryRows(const AdListFiller &filler, SqliteRows &rows, bool soldStage);
    ~QueryRows();
    QueryRows(const QueryRows &) = delete;
    QueryRows &operator=(const QueryRows &) = delete;

    // Up to `count` further rows; fewer only at the end of the query.
    QList<AdListItem *> read(int count);
    // Before the first read: passes over the ads `ids`, which another read of the same
    // statement handed out already, counting only their prices. False when the rows
    // begin with other ads (the data changed between the two reads).
    bool skip(const QVector<int> &ids);
    // Result rows read so far, platform rows included.
    int rowsRead() const { return m_rowsRead; }
    bool atEnd() const { return m_ended && !m_pending; }
    // The sum of the prices of the rows read so far (sale prices in the sold stages).
    int priceTotal() const { return m_priceTotal; }

private:
    bool next();
    RowView current() const;
    AdListItem *take();

    const AdListFiller &m_filler;
    QSqlQuery *m_query = nullptr;
    SqliteRows *m_rows = nullptr;
    std::unique_ptr<ColumnIndex> m_columns;
    bool m_soldStage;
    AdListRecord::Arena m_arena; // the records' bytes
    AdListItem *m_pending = nullptr; // the ad whose platform rows may still follow
    int m_pendingId = 0;
    bool m_ended = false;
    int m_priceTotal = 0;
    int m_rowsRead = 0;
};
