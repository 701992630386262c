// Reloads a long community channel into the chat widget and appends live messages
// to it, with the chat service played by the stand-in server on loopback.
// Run by hand: build/bench/benchcommunity [messages] [live messages]
#include "benchdata.h"
#include "benchoutput.h"
#include "standinserver.h"
#include "app/appresources.h"
#include "community/community.h"
#include "community/communityservice.h"
#include "community/communitywidget.h"
#include "storage/dbfunc.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

namespace {

constexpr int kUsers = 25;

// A channel as the service returns it: short runs of one sender, now and then a link or a smiley.
QByteArray channel(int count)
{
    QJsonArray messages;
    for (int i = 0; i < count; ++i) {
        const int user = (i / 3 + i % 2) % kUsers;
        QString text = QStringLiteral("Nachricht %1 über Versand, Preise und Abholung am Wochenende").arg(i);
        if (i % 7 == 0)
            text += QStringLiteral(" siehe https://example.org/anzeige/%1").arg(i);
        if (i % 5 == 0)
            text += QStringLiteral(" :)");
        messages.append(QJsonObject{{QStringLiteral("id"), QStringLiteral("m%1").arg(i)},
                                    {QStringLiteral("user_id"), QStringLiteral("u%1").arg(user)},
                                    {QStringLiteral("user"), QStringLiteral("Nutzer %1").arg(user)},
                                    {QStringLiteral("message"), text},
                                    {QStringLiteral("time"), QStringLiteral("%1:%2").arg(10 + i / 60 % 12).arg(i % 60, 2, 10, QLatin1Char('0'))}});
    }
    return QJsonDocument(QJsonObject{{QStringLiteral("Messages"), messages}}).toJson(QJsonDocument::Compact);
}

// Every sender's picture already in the cache, as after the first start.
void cachePictures(Dbfunc &db)
{
    const QString folder = db.getCurrentProfilImagesDir();
    for (int user = 0; user < kUsers; ++user) {
        QImage picture(96, 96, QImage::Format_RGB32);
        picture.fill(QColor::fromHsv(user * 14, 150, 210));
        picture.save(CommunityWidget::profileImageFile(folder, QStringLiteral("u%1").arg(user)), "PNG");
    }
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Adverdo"));
    qInstallMessageHandler(BenchOutput::quiet);
    initAppResources();
    const int count = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 2000;
    const int live = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 100;
    BenchDataDir dir;
    Dbfunc db(dir.path() + QLatin1Char('/'));
    cachePictures(db);

    StandInServer service;
    const QString path = QStringLiteral("/relay/community/v2_getmessages.php");
    const QByteArray answer = channel(count);
    const QByteArray longer = channel(count + 1);
    service.on("POST", path, StandInReply::json(answer));
    qApp->setProperty("avapiurl", service.url(QStringLiteral("/relay")));
    qApp->setProperty("communityToken", QStringLiteral("bench"));
    qApp->setProperty("socketUserid", QStringLiteral("u0"));
    std::printf("messages: %d; answer: %lld KiB\n", count, static_cast<long long>(answer.size() / 1024));

    QElapsedTimer timer;
    timer.start();
    CommunityService::post(QStringLiteral("/community/v2_getmessages.php"), {});
    BenchOutput::report("service answer alone", timer.elapsed());

    Community community;
    for (const char *pictures : {"0", "1"}) {
        BenchData::stands(db.setOption(QStringLiteral("CommunityPics"), QString::fromLatin1(pictures)), db);
        service.on("POST", path, StandInReply::json(answer));
        CommunityWidget widget(&db, nullptr, QString(), &community);
        widget.resize(400, 800);
        widget.show();
        QApplication::processEvents();

        // The reload until the view is laid out and painted again.
        timer.restart();
        widget.refresh();
        QApplication::processEvents();
        const qint64 reload = timer.elapsed();
        std::printf("pictures %s: bubbles shown: %d\n", pictures, int(widget.bubbles().size()));
        BenchOutput::report(*pictures == '1' ? "reload with pictures" : "reload without pictures", reload);

        // A reload after a reconnect: every message but the newest is shown already.
        service.on("POST", path, StandInReply::json(longer));
        timer.restart();
        widget.refresh();
        QApplication::processEvents();
        BenchOutput::report(*pictures == '1' ? "reload adding one message with pictures"
                                             : "reload adding one message without pictures",
                            timer.elapsed());

        timer.restart();
        emit community.newMessage(QStringLiteral("Nutzer 3"), QStringLiteral("Eine neue Nachricht"),
                                  QStringLiteral("12:00"), QString(), QStringLiteral("live0"), QStringLiteral("u3"));
        QApplication::processEvents();
        BenchOutput::report(*pictures == '1' ? "first live append with pictures" : "first live append without pictures",
                            timer.elapsed());

        QElapsedTimer each;
        each.start();
        for (int i = 1; i <= live; ++i) {
            emit community.newMessage(QStringLiteral("Nutzer %1").arg(i % kUsers), QStringLiteral("Live %1").arg(i),
                                      QStringLiteral("12:01"), QString(), QStringLiteral("live%1").arg(i),
                                      QStringLiteral("u%1").arg(i % kUsers));
            QApplication::processEvents();
        }
        std::printf("live appends: %d; per append: %.3f ms\n", live, live > 0 ? double(each.elapsed()) / live : 0.0);
        std::fflush(stdout);
    }
    return 0;
}
