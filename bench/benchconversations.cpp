// Measures the conversations page on a large store: list loads (150 rows and all,
// with and without the search in the texts), painting rows, and rows kept up to date
// as new messages arrive. Run by hand: build/bench/benchconversations [conversations] [messages]
#include "benchdata.h"
#include "benchoutput.h"
#include "conversations/condelegate.h"
#include "conversations/conversationdocument.h"
#include "conversations/conversations.h"
#include "storage/dbfunc.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QElapsedTimer>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QSignalBlocker>
#include <QSqlQuery>

#include <cstdio>

using BenchOutput::report;

namespace {

constexpr int kAccounts = 5;

QString document(int conversation, int messages)
{
    QJsonArray list;
    for (int m = 0; m < messages; ++m)
        list.append(QJsonObject{
            {QStringLiteral("boundness"), m % 2 ? QStringLiteral("OUTBOUND") : QStringLiteral("INBOUND")},
            {QStringLiteral("type"), QStringLiteral("MESSAGE")},
            {QStringLiteral("textShort"),
             QStringLiteral("Nachricht %1 zu Gespräch %2: ist der Artikel noch zu haben, und geht Versand?")
                 .arg(m)
                 .arg(conversation)},
            {QStringLiteral("receivedDate"), QStringLiteral("2023-05-01 10:%1:00").arg(m % 60, 2, 10, QLatin1Char('0'))},
            {QStringLiteral("cid"), QStringLiteral("c%1").arg(conversation)},
            {QStringLiteral("attachments"), QJsonArray()}});
    return ConversationDocument::serialise(QJsonObject{{QStringLiteral("messages"), list}});
}

void fill(QSqlDatabase &sql, int conversations, int messages)
{
    sql.transaction();
    QSqlQuery query(sql);
    query.prepare(QStringLiteral("INSERT INTO accounts (id, accountname, username, platform) VALUES (?, ?, ?, ?)"));
    for (int a = 1; a <= kAccounts; ++a) {
        query.addBindValue(a);
        query.addBindValue(QStringLiteral("Konto %1").arg(a));
        query.addBindValue(QStringLiteral("konto%1@example.org").arg(a));
        query.addBindValue(a % 2 ? QStringLiteral("eBay Kleinanzeigen") : QStringLiteral("markt.de"));
        query.exec();
    }
    query.prepare(QStringLiteral(
        "INSERT INTO conversationsx (id, account, adtitle, buyername, sellername, cid, adid, role, unread, marker, "
        "folder, textshort, boundness, platform, receiveddate, price, pricetype, adimage, jsontextdata) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, 'seller', ?, ?, ?, ?, ?, ?, ?, ?, 1, ?, ?)"));
    for (int i = 1; i <= conversations; ++i) {
        query.addBindValue(i);
        query.addBindValue(1 + i % kAccounts);
        query.addBindValue(QStringLiteral("Anzeige %1").arg(i % 3000));
        query.addBindValue(QStringLiteral("Käufer %1").arg(i));
        query.addBindValue(QStringLiteral("Verkäufer %1").arg(i % kAccounts));
        query.addBindValue(QStringLiteral("c%1").arg(i));
        query.addBindValue(QString::number(1000000 + i % 3000));
        query.addBindValue(i % 10 == 0 ? 1 : 0);
        query.addBindValue(i % 7 == 0 ? 1 + i % 5 : 0);
        query.addBindValue(i % 50 == 0 ? -50 : (i % 9 == 0 ? -4 : 0));
        query.addBindValue(QStringLiteral("Letzte Nachricht zu Gespräch %1").arg(i));
        query.addBindValue(i % 2 ? QStringLiteral("OUTBOUND") : QStringLiteral("INBOUND"));
        query.addBindValue(1 + i % kAccounts == 1 ? QStringLiteral("eBay Kleinanzeigen") : QStringLiteral("markt.de"));
        query.addBindValue(QDateTime(QDate(2020, 1, 1), QTime(0, 0)).addSecs(qint64(i) * 3517).toString(
            QStringLiteral("yyyy-MM-dd HH:mm:ss")));
        query.addBindValue(i % 400);
        // Pictures of the ads, a tenth of them missing from the message picture folder.
        query.addBindValue(QStringLiteral("/alt/pfad/ad%1.jpg").arg(i % 3000));
        query.addBindValue(document(i, messages));
        query.exec();
    }
    query.prepare(QStringLiteral("INSERT INTO conversationsx_notes (parentid, created, note) VALUES (?, "
                                 "'2023-01-01 10:00:00', ?)"));
    for (int i = 1; i <= conversations; i += 25) {
        query.addBindValue(i);
        query.addBindValue(QStringLiteral("Notiz zu %1: ruft morgen an").arg(i));
        query.exec();
    }
    sql.commit();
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
    const int conversations = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 20000;
    const int messages = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 50;
    BenchDataDir dir;
    Dbfunc db(dir.path() + QLatin1Char('/'));
    report("fill store", timed([&] { fill(db.database(), conversations, messages); }));
    const QString pictures = db.getCurrentMessageImageDir();
    QImage thumbnail(120, 90, QImage::Format_RGB32);
    for (int i = 0; i < 3000; ++i) {
        thumbnail.fill(QColor::fromHsv(i % 360, 120, 230));
        if (i % 10 != 0)
            thumbnail.save(pictures + QStringLiteral("ad%1.jpg").arg(i));
    }

    QWidget window;
    window.resize(1200, 800);
    Conversations page(&window);
    QListWidget *list = page.GetItemWidget();
    auto *limit = page.findChild<QComboBox *>(QStringLiteral("Limitor"));
    auto *search = page.findChild<QLineEdit *>(QStringLiteral("SearchByConv"));
    auto *inText = page.findChild<QCheckBox *>(QStringLiteral("SearchByConvInText"));
    // Box changes reload only after a first load; that load is not counted.
    page.loadData(0, QString(), true);

    const auto load = [&](int limitData, const QString &text, bool texts, const char *name) {
        const QSignalBlocker blockLimit(limit);
        limit->setCurrentIndex(limit->findData(limitData));
        search->blockSignals(true);
        search->setText(text);
        search->blockSignals(false);
        inText->setChecked(texts);
        const qint64 ms = timed([&] { page.loadData(0, QString(), true); });
        report(name, ms);
        std::printf("  rows listed: %d\n", list->count());
    };
    load(150, QString(), false, "load 150 rows");
    load(0, QString(), false, "load all rows");
    load(150, QStringLiteral("Käufer 1999"), false, "load 150 rows, search");
    load(150, QStringLiteral("Käufer 1999"), true, "load 150 rows, search in the texts");
    load(0, QStringLiteral("Käufer 1999"), false, "load all rows, search");
    load(0, QStringLiteral("Käufer 1999"), true, "load all rows, search in the texts");
    load(0, QStringLiteral("ruft morgen"), true, "load all rows, search in the texts and notes");

    // Paint 1,000 rows into an image, ten rows per page as the view paints a screen.
    load(0, QString(), false, "load all rows (for painting)");
    auto *painter = qobject_cast<condelegate *>(list->itemDelegate());
    QStyleOptionViewItem option;
    option.initFrom(list);
    const QSize rowSize(list->viewport()->width() > 300 ? list->viewport()->width() : 600, painter->rowHeight());
    QImage image(rowSize.width(), rowSize.height() * 10, QImage::Format_ARGB32_Premultiplied);
    const int rows = qMin(1000, list->count());
    const auto paintRows = [&] {
        for (int start = 0; start < rows; start += 10) {
            image.fill(Qt::white);
            QPainter p(&image);
            for (int i = start; i < qMin(start + 10, rows); ++i) {
                option.rect = QRect(QPoint(0, (i - start) * rowSize.height()), rowSize);
                option.state = (i % 13 == 0) ? (QStyle::State_Enabled | QStyle::State_Selected) : QStyle::State_Enabled;
                painter->paint(&p, option, list->model()->index(i, 0));
            }
        }
    };
    // The first pass reads each row's picture once; later passes take it from the cache.
    report("paint 1000 rows, pictures read", timed(paintRows));
    report("paint 1000 rows again", timed(paintRows));

    // New messages as the worker reports them, in the default view of 150 rows.
    load(150, QString(), false, "load 150 rows (for row upkeep)");
    list->setCurrentRow(0);
    const qint64 listedMs = timed([&] {
        for (int i = 0; i < 100; ++i)
            page.FindOrAdd(list->item(list->count() - 1)->data(Conversations::kIdRole).toString(), true);
    });
    report("FindOrAdd, 100 messages for listed conversations", listedMs);
    QSqlQuery insert(db.database());
    insert.prepare(QStringLiteral("INSERT INTO conversationsx (id, account, adtitle, textshort, boundness, receiveddate, "
                                  "jsontextdata) VALUES (?, 1, 'Neu', 'Neu', 'INBOUND', '2030-01-01 10:00:00', ?)"));
    for (int i = 1; i <= 100; ++i) {
        insert.addBindValue(conversations + i);
        insert.addBindValue(document(conversations + i, messages));
        insert.exec();
    }
    const qint64 newMs = timed([&] {
        for (int i = 1; i <= 100; ++i)
            page.FindOrAdd(QString::number(conversations + i), true);
    });
    report("FindOrAdd, 100 messages for new conversations", newMs);
    std::printf("rows listed: %d\n", list->count());
    return 0;
}
