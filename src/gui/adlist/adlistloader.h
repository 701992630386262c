#pragma once

#include "adlist/adlistquery.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QThreadPool>
#include <QTimer>
#include <QVector>

#include <atomic>
#include <memory>

class AdListItem;

// Reads the ad list's rows on a thread and a database connection of its own and hands
// them over in pieces, in list order: first a screenful, then larger pieces, so the
// window shows the top of the list at once and stays responsive while the rest comes.
// A sorted statement yields its first row only once it has sorted all of them: its
// first screenful is read by the same statement cut short, on a second thread, while
// the whole one sorts. A new load (or cancel) makes every piece of an older one void.
class AdListLoader : public QObject
{
    Q_OBJECT
public:
    struct Request
    {
        AdListStatement statement;
        QString viewStyle;                   // the stored option text
        QMap<QString, QString> accountNames; // account id -> name
        int folderId = 0;
        int folderGroup = 0;
        bool soldStage = false;
    };

    // Result rows of the first piece (a screenful and some); later pieces as large as the
    // rows handed over so far, within these bounds.
    static constexpr int kFirstPiece = 100;
    static constexpr int kPiece = 2000;
    static constexpr int kLargestPiece = 50000;
    // The window joins the rows of a piece in slices of about this long each: the next slice is
    // sized by the pace of the last, so a turn holds the window briefly however fast it runs.
    static constexpr qint64 kSliceNs = 8000000;
    // Slices smaller than this are not cut and tell nothing of the pace.
    static constexpr int kLeastSlice = 500;
    // Nor larger than this: one quick slice may have been luck, and the pieces come slower than
    // the window takes them, so smaller slices cost no time.
    static constexpr int kLargestSlice = 16384;

    explicit AdListLoader(QObject *parent = nullptr);
    // Cancels a running load and waits for its thread.
    ~AdListLoader() override;

    void start(const Request &request);
    void cancel();
    bool isRunning() const { return m_running; }
    // Blocks until no read runs any more; what it handed over arrives from the event loop.
    void waitForIdle() { m_pool.waitForDone(); }

signals:
    // The rows handed over so far are void: the list starts again from the top (the data
    // changed between the read of the first screenful and the whole read).
    void restarted();
    // The next rows in list order; the receiver takes them.
    void rowsRead(const QList<AdListItem *> &rows);
    // After the last piece. `priceTotal` sums the prices of all rows (sale prices in the sold stages).
    void finished(bool ok, const QString &error, int priceTotal);

private:
    struct Shared;
    struct Waiting
    {
        QList<AdListItem *> rows;
        bool fromTop = false;
    };
    static void run(const std::shared_ptr<Shared> &shared, quint64 load, const Request &request);
    static QVector<int> readFirst(const std::shared_ptr<Shared> &shared, quint64 load, const Request &request);
    void deliver(quint64 load, QList<AdListItem *> *rows, bool fromTop);
    void feed();
    void end(quint64 load, bool ok, const QString &error, int priceTotal);
    void finish();
    void dropWaiting();
    void paceSlices(int rows, qint64 ns);

    std::shared_ptr<Shared> m_shared;
    quint64 m_load = 0;
    bool m_running = false;
    QList<Waiting> m_waiting; // pieces read, not yet handed over
    int m_frontTaken = 0;     // rows of the first waiting piece handed over already
    int m_sliceRows = kPiece;
    QTimer m_feeder;
    bool m_ended = false; // the read ended; finished() follows the last waiting piece
    bool m_ok = false;
    QString m_error;
    int m_priceTotal = 0;
    QThreadPool m_pool;
};
