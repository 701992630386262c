// Measures the message view: rendering a long thread with many pictures (first with
// the pictures read from disk, then again), the re-rendering for new messages, and a
// reply appended to a large stored document. Run by hand: build/bench/benchmessageview
#include "benchdata.h"
#include "benchoutput.h"
#include "common/statics.h"
#include "conversations/conversationdocument.h"
#include "conversations/conversations.h"
#include "storage/dbfunc.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QListWidget>
#include <QSqlQuery>

#include <algorithm>
#include <cstdio>

using BenchOutput::report;

namespace {

QString thread(int messages, int pictureEvery, int textLength)
{
    QJsonArray list;
    const QString filler(textLength, QLatin1Char('x'));
    for (int m = 0; m < messages; ++m) {
        QJsonArray attachments;
        if (pictureEvery > 0 && m % pictureEvery == 0)
            attachments.append(QJsonObject{{QStringLiteral("url"), QStringLiteral("https://pics.example/%1").arg(m)},
                                           {QStringLiteral("title"), QStringLiteral("bild%1.jpg").arg(m)}});
        list.append(QJsonObject{
            {QStringLiteral("boundness"), m % 2 ? QStringLiteral("OUTBOUND") : QStringLiteral("INBOUND")},
            {QStringLiteral("type"), QStringLiteral("MESSAGE")},
            {QStringLiteral("textShort"),
             QStringLiteral("Nachricht %1: ist der Artikel noch zu haben? https://example.org/a%1 ").arg(m) + filler},
            {QStringLiteral("receivedDate"), QDateTime(QDate(2023, 5, 1), QTime(10, 0)).addSecs(m * 60).toString(
                                                 QStringLiteral("yyyy-MM-dd HH:mm:ss"))},
            {QStringLiteral("cid"), QStringLiteral("c1")},
            {QStringLiteral("attachments"), attachments}});
    }
    return ConversationDocument::serialise(QJsonObject{{QStringLiteral("messages"), list}});
}

template <typename Action>
qint64 timed(Action action)
{
    QElapsedTimer timer;
    timer.start();
    action();
    return timer.elapsed();
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    qInstallMessageHandler(BenchOutput::quiet);
    BenchDataDir dir;
    Dbfunc db(dir.path() + QLatin1Char('/'));
    const QString large = thread(560, 0, 60);
    {
        QSqlQuery query(db.database());
        query.exec(QStringLiteral("INSERT INTO accounts (id, accountname, username, platform) "
                                  "VALUES (1, 'Konto', 'konto@example.org', 'eBay Kleinanzeigen')"));
        query.prepare(QStringLiteral("INSERT INTO conversationsx (id, account, adtitle, buyername, cid, adid, role, "
                                     "platform, receiveddate, jsontextdata, folder) VALUES (?, 1, 'Sofa', 'Käufer', 'c1', "
                                     "'123', 'seller', 'eBay Kleinanzeigen', ?, ?, 0)"));
        query.addBindValue(1);
        query.addBindValue(QStringLiteral("2023-06-01 10:00:00"));
        query.addBindValue(thread(500, 10, 0));
        query.exec();
        query.addBindValue(2);
        query.addBindValue(QStringLiteral("2023-05-01 10:00:00"));
        query.addBindValue(large);
        query.exec();
        for (int n = 0; n < 20; ++n)
            query.exec(QStringLiteral("INSERT INTO conversationsx_notes (parentid, created, note) VALUES (1, "
                                      "'2023-05-01 1%1:00:00', 'Notiz %1')").arg(n % 10));
    }
    std::printf("document of conversation 2: %d KB\n", int(large.toUtf8().size() / 1024));
    const QString pictures = db.getCurrentMessageImageDir();
    QImage photo(1600, 1200, QImage::Format_RGB32);
    for (int m = 0; m < 500; m += 10) {
        photo.fill(QColor::fromHsv(m % 360, 120, 230));
        photo.save(pictures + Statics::HashString(QStringLiteral("https://pics.example/%1").arg(m)) + QStringLiteral(".jpg"),
                   "JPG", 90);
    }

    QWidget window;
    window.resize(1200, 800);
    Conversations page(&window);
    QListWidget *list = page.GetItemWidget();
    page.loadData(0, QString(), true);
    const auto showRow = [&](int row) {
        list->clearSelection();
        list->setCurrentRow(row);
    };
    report("render 500 messages, 50 pictures read", timed([&] { showRow(0); }));
    std::printf("  labels: %d\n", int(page.messageLabels.size()));
    report("render 500 messages again, pictures cached", timed([&] { page.on_messagelist_itemSelectionChanged(); }));
    report("re-render for new messages", timed([&] { page.rebuildMessages(); }));
    report("render the 560-message thread", timed([&] { showRow(1); }));

    QElapsedTimer timer;
    QList<qint64> appends;
    for (int i = 0; i < 20; ++i) {
        timer.start();
        ConversationDocument::appendOwnMessage(
            db, QStringLiteral("2"),
            ConversationDocument::ownMessage(QStringLiteral("Antwort %1").arg(i), QStringLiteral("MESSAGE"),
                                             QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))),
            {});
        appends << timer.nsecsElapsed() / 1000;
    }
    std::sort(appends.begin(), appends.end());
    std::printf("append a reply to the large document: median %lld us, max %lld us\n",
                static_cast<long long>(appends.at(appends.size() / 2)), static_cast<long long>(appends.last()));
    report("render it again after the replies", timed([&] { page.rebuildMessages(); }));
    return 0;
}
