#pragma once

// What the targets of the network readers share: one application, one data folder on the
// template database and one stand-in server, made on the first input and kept for the run,
// so each input costs only the requests it causes. Every request is answered with the input.
#include "standinserver.h"
#include "storage/dbfunc.h"
#include "storagetesthelpers.h"
#include "templatedatabase.h"
#include "testdatadir.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QSettings>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace FuzzKit {

struct Stage
{
    Stage()
    {
        QCoreApplication::setApplicationName(QStringLiteral("Adverdo"));
        templateDatabase = std::make_unique<TemplateDatabase>();
        dir = std::make_unique<TestDataDir>();
        templateDatabase->copyIntoDataFolder();
        server = std::make_unique<StandInServer>();
        server->setFallback([this](const RecordedRequest &) {
            QMutexLocker lock(&mutex);
            return StandInReply::json(answer);
        });
        db = std::make_unique<Dbfunc>(QString());
    }

    void answerWith(const QByteArray &bytes)
    {
        QMutexLocker lock(&mutex);
        answer = bytes;
    }

    std::unique_ptr<TemplateDatabase> templateDatabase;
    std::unique_ptr<TestDataDir> dir;
    std::unique_ptr<StandInServer> server;
    std::unique_ptr<Dbfunc> db;
    QMutex mutex;
    QByteArray answer;
};

// A GUI application as in the program: the library's `qApp` is one, even without a window.
inline QGuiApplication &application()
{
    static int argc = 1;
    static char name[] = "fuzz";
    static char *argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication app(argc, argv);
    return app;
}

// The log of millions of runs would only slow them down.
inline void quiet(QtMsgType, const QMessageLogContext &, const QString &) {}

// Made on first use; `setUp` runs once after the stage stands (hosts, settings).
inline Stage &stage(const std::function<void(Stage &)> &setUp = {})
{
    static Stage *made = [&setUp] {
        application();
        qInstallMessageHandler(quiet);
        auto *fresh = new Stage;
        if (setUp)
            setUp(*fresh);
        return fresh;
    }();
    return *made;
}

// Every host the clients know points at the stand-in server.
inline void pointHostsAtServer(Stage &stage)
{
    const auto url = [&stage](const char *path) { return stage.server->url(QString::fromLatin1(path)); };
    const struct { const char *property; const char *path; } hosts[] = {
        {"quokaapiurl", "/api"},           {"quokaweburl", "/web"},        {"marktdeapiurl", "/m"},
        {"kalaydoapiurl", "/k"},           {"kalaydourl", "/kweb"},        {"timeserviceurl", "/time"},
        {"shpockapiurl", "/shp"},          {"shpockplusurl", "/plus"},     {"shpockimageurl", "/img"},
        {"willhabenurl", "/wh"},           {"willhabenmessagingurl", "/msg"}, {"zipserviceurl", "/maker"},
        {"avapiurl", "/relay"},            {"ebayklapiurl", ""},           {"ebayklweburl", "/web"},
        {"afterbuyurl", "/ab"},            {"communityserviceurl", "/community"}};
    for (const auto &host : hosts)
        qApp->setProperty(host.property, url(host.path));
    qApp->setProperty("browseragent", QStringLiteral("FuzzBrowser/1.0"));
    qApp->setProperty("currentDataPath", stage.dir->dataPath());
    qApp->setProperty("datadir", stage.dir->dataPath());
    qApp->setProperty("AppDown", 0);
    QSettings settings(QStringLiteral("Pellicor"), QStringLiteral("AdverdoV2"));
    settings.setValue(QStringLiteral("quoka/apiUserId"), QStringLiteral("adv7q2k9m4x"));
    settings.setValue(QStringLiteral("quoka/categoryUserId"), QStringLiteral("cat4u7x2z"));
    settings.setValue(QStringLiteral("quoka/mailValidation"), QStringLiteral("Qk7mX2pR9vLw4TzN8bHc3JfY6sDa"));
}

inline QByteArray bytes(const uint8_t *data, size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), int(size));
}

// Every object inside a JSON value, depth first, for readers of single entries.
inline void forEachObject(const QJsonValue &value, const std::function<void(const QJsonObject &)> &visit,
                          int depth = 0)
{
    if (depth > 64)
        return;
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        visit(object);
        for (const QJsonValue &member : object)
            forEachObject(member, visit, depth + 1);
    } else if (value.isArray()) {
        for (const QJsonValue &entry : value.toArray())
            forEachObject(entry, visit, depth + 1);
    }
}

inline QJsonValue documentValue(const QByteArray &text)
{
    const QJsonDocument document = QJsonDocument::fromJson(text);
    return document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array());
}

} // namespace FuzzKit
