#pragma once

#include "marketplaces/api_ebay_kleinanzeigen.h"
#include "standinserver.h"
#include "storage/cryptkeys.h"
#include "storage/dbfunc.h"
#include "storage/simplecrypt.h"
#include "testdatadir.h"

#include <QCoreApplication>
#include <QDir>
#include <QList>

#include <memory>

// The eBay Kleinanzeigen client with its waits made observable: the time-outs
// it asks for are recorded and can be shortened, the pause between two picture
// attempts is counted instead of slept.
class EkTestClient : public Api_Ebay_Kleinanzeigen
{
public:
    using Api_Ebay_Kleinanzeigen::Api_Ebay_Kleinanzeigen;

    mutable QList<int> timeouts;
    int timeoutDivisor = 1;
    int pauses = 0;

protected:
    int replyTimeout(int milliseconds) const override
    {
        timeouts << milliseconds;
        return milliseconds / timeoutDivisor;
    }
    void pauseBeforeRetry() override { ++pauses; }
};

// A fresh data folder and database connection, with the relay, the app
// interface and the web pages all pointed at the stand-in server.
class EkTestEnvironment
{
public:
    explicit EkTestEnvironment(StandInServer &server)
    {
        QCoreApplication::setApplicationName(QStringLiteral("Adverdo"));
        QCoreApplication::setApplicationVersion(QStringLiteral("2.1.046"));
        QDir().mkpath(dir.dataPath());
        QCoreApplication::instance()->setProperty("datadir", dir.dataPath());
        QCoreApplication::instance()->setProperty("avapiurl", server.url(QStringLiteral("/relay")));
        QCoreApplication::instance()->setProperty("ebayklapiurl", server.url(QString()));
        QCoreApplication::instance()->setProperty("ebayklweburl", server.url(QStringLiteral("/web")));
        QCoreApplication::instance()->setProperty("appUID", QStringLiteral("install-42"));
        QCoreApplication::instance()->setProperty("ebaymaxlegth", QVariant());
        db = std::make_unique<Dbfunc>(true, QStringLiteral("testekclient"));
        server.reset();
    }

    static QString scrambled(const QString &plain)
    {
        SimpleCrypt crypt(CryptKeys::accountKey());
        return crypt.encryptToString(plain);
    }

    std::unique_ptr<EkTestClient> client(const QString &user, const QString &plain)
    {
        return std::make_unique<EkTestClient>(user, scrambled(plain), QStringLiteral("tok-1"), db.get());
    }

    TestDataDir dir;
    std::unique_ptr<Dbfunc> db;
};
