#pragma once

#include "shopimport/interfacefolders.h"
#include "shopimport/picturedownloads.h"
#include "shopimport/secondstamp.h"
#include "storage/dbfunc.h"

#include <QList>
#include <QMap>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class Shopware;

// The steps an article import shares to turn shop articles into ads: lookup of the
// folders, filing, insert, pictures, target accounts, platform rows, category presets,
// counters, the 'new…' entry, queueing into the outbox and the refresh stamp.
//
// An import writes the articles of its pages as units of work, each article inside one on
// a savepoint of its own, so an article whose statements fail is rolled back alone. A unit
// holds whole pages, up to kUnitArticles articles: every commit waits for the disk. Requests
// and downloads run before the unit. The activity entries and folder counters reach the
// window only after the commit, so the window reads committed rows.
class ArticleStore
{
public:
    static constexpr int kMaxPictures = 20;
    static constexpr int kUnitArticles = 500;

    ArticleStore(Shopware &worker, Dbfunc &db, const QString &uid);

    // Sets the connection up for the pass. The interface's folders, which category presets exist
    // and which articles have folder links are read when an article first needs them: a pass
    // over an unchanged shop never does.
    void prepare();
    // The interface's extapis row with its target account columns alone (extapis_account_…);
    // empty when the interface is gone.
    static DbRead<DbRows> accountRows(Dbfunc &db, const QString &uid);
    // Target account ids: eBay Kleinanzeigen, MarktDe, Quoka, kalaydo, Shpock, willhaben.
    void setAccounts(int ebay, int marktde, int quoka, int kalaydo, int shpock, int willhaben);

    QString externalId(const QString &articleId) const { return m_uid + QLatin1Char('_') + articleId; }
    // The row id of a category's interface folder, 0 when it has none (or they can't be read).
    int folderOf(const QString &categoryId);
    // Reads what prepare() leaves for the first article now, at a moment the pass waits anyway;
    // a failure is that article's, as when it reads them itself.
    void readFolders() { folderState(); }

    // ---- a page and its articles ----
    void beginPage();
    // Commits the page and then sends its entries and counters; false (the worker's lastError
    // set) when the page's rows did not stand, or the interface's folders could not be read.
    bool endPage();
    void beginArticle();
    // Keeps or rolls back the article; a failed one is reported after the commit with `failure`.
    void endArticle(bool ok, const QString &failure = QString());
    // A report that fails nothing (an article whose fields could not all be read): sent after the
    // next page's commit, or by sendTold(). Nothing is written while the import reads.
    void tell(const QString &report);
    void sendTold();

    // ---- steps ----
    struct Placement
    {
        int mainFolder = 0;
        QList<int> furtherFolders;
    };
    // Drops the article's folder links, links its further categories and finds its folders.
    // `countFurther` raises the counter of each further folder as it is linked.
    bool placeFolders(const QString &externalId, const QString &mainCategory, const QStringList &furtherCategories,
                      Placement &placement, bool countFurther = false);
    // The account and active columns of the four marketplaces kept in items.
    QMap<QString, QVariant> targetAccountColumns() const;
    // The Shpock and willhaben rows of a new ad.
    bool addPlatformRows(int adId);
    // Lowers the counters of the folders the article is linked to.
    bool uncountLinks(const QString &externalId);
    // The marketplace category presets of the ad's folders; false when one could not be read
    // or written (the article then fails as on any other write).
    [[nodiscard]] bool applyCategoryDefaults(int mainFolder, int adId);
    // Of the preset columns ("cat_<marketplace>"), those that some folder sets: a preset is
    // looked for only where one exists at all, as most users never set any.
    static DbRead<QSet<QString>> presetColumnsInUse(Dbfunc &db, const QStringList &columns);
    // A counter change, sent after the commit.
    void count(int folder, int change);
    // The 'new…' entry of a new ad, sent after the commit.
    bool addNewAdEntry(int price, const QString &title, const QString &infotype, int adId);
    // Moves a new ad into the outbox when it has an eBay Kleinanzeigen category, or when
    // `otherCategory` says a further marketplace has one.
    bool queueNewAd(int adId, int mainFolder, bool otherCategory = false);
    // Sends an online copy back to the outbox for an update on its marketplaces; `extra`
    // columns are written with it.
    bool queueOnlineCopy(const DbRow &copy, const QMap<QString, QVariant> &extra = {});
    // The do_update flags of the marketplaces the ad is active on.
    static QMap<QString, QVariant> updateFlagColumns(const DbRow &ad);
    // The day of the run into the interface's extapis_lastrefresh.
    bool writeRefreshStamp(const QString &day);

    // A shop text without control characters, line breaks and tabs kept: a NUL or an escape
    // from the shop ends or garbles the text where it is stored and shown.
    static QString shopText(const QString &text);

    // ---- pictures (no database work; run before the page's unit) ----
    using Picture = PictureDownloads::Picture;
    // Downloads into the ad picture folder, skipping failures and answers that are no picture;
    // the files stored, at most kMaxPictures. A file is named with the extension of its real
    // format, so the names returned may differ from those asked for. `stop` ends the downloads
    // early when it says so, and so does the program's end.
    QStringList downloadPictures(const QList<Picture> &pictures, bool overwrite,
                                 const std::function<bool()> &stop = nullptr);
    // The same for a whole page: each article's pictures are asked for while the page is read,
    // then fetched together, side by side, and taken by the number askPictures() gave. The
    // first picture stored of each gets its thumbnail while it is fetched.
    // With `emptyTakesPlace` a picture without address takes one of the kMaxPictures places.
    int askPictures(const QList<Picture> &pictures, bool overwrite, bool emptyTakesPlace = false);
    // Starts the downloads of what was asked for without waiting: they go on during the next
    // requests, and fetchPictures() waits for the rest.
    void startPictures();
    // False when `stop` or the program's end cut the downloads short. With `upTo` (a number
    // askPictures() gives next) it waits only for the pictures asked before it: the later ones
    // download on while the page is written, and stay for a later page.
    bool fetchPictures(const std::function<bool()> &stop = nullptr, int upTo = -1);
    int nextAsked() { return downloads().nextNumber(); }
    QStringList picturesOf(int asked) const;
    // The file of each picture asked for, empty where none was stored (or it had no address).
    QStringList pictureSlots(int asked) const;
    // Whether every picture asked for was tried (not cut short by the stop).
    bool picturesComplete(int asked) const;
    // The thumbnail of a stored picture: made while it was fetched, else now.
    QString thumbnailOf(const QString &file);
    // The picture columns for the stored files, and image_thumb from the first one;
    // with `emptyRest` the columns after them are emptied.
    QMap<QString, QVariant> pictureColumns(const QStringList &files, bool emptyRest);
    static QString pictureColumn(int number);

    // The INSERT of a new ad; its id, 0 or less on failure. Title and text are stored as shopText().
    int insertAd(QMap<QString, QVariant> columns);
    // An UPDATE of the named columns with bound values; `where` holds "?" for `whereValues`.
    // Title and text are stored as shopText().
    bool update(const QMap<QString, QVariant> &columns, const QString &where, const QVariantList &whereValues);

private:
    PictureDownloads &downloads();
    // Reads the folders, presets and links once; false (db.lastError set) when they could not be
    // read, then for the rest of the pass.
    bool folderState();

    struct Pending
    {
        int news = 0;
        int counts = 0;
        int failures = 0;
    };

    // An article's savepoint failed: it could not be undone alone, so the page goes whole.
    void pageBroken();

    Shopware &m_worker;
    Dbfunc &m_db;
    QString m_uid;
    InterfaceFolders m_folders;
    enum class FolderState { Unread, Read, Failed };
    FolderState m_folderState = FolderState::Unread;
    QString m_folderError;
    // Why the page's unit cannot stand (an article's savepoint failed); empty while it can.
    QString m_pageBroken;
    QSet<QString> m_presetColumns;
    QSet<QString> m_linked;                   // external ids with folder links
    QList<QPair<QString, bool>> m_linkChanges; // of the current article: id, added
    int m_ebay = 0, m_marktde = 0, m_quoka = 0, m_kalaydo = 0, m_shpock = 0, m_willhaben = 0;
    bool m_started = false;
    QStringList m_told;
    QList<int> m_news;
    QList<QPair<int, int>> m_counts;
    QStringList m_failures;
    Pending m_articleStart;
    SecondStamp m_stamp; // the entries' time
    std::unique_ptr<PictureDownloads> m_downloads;
};
