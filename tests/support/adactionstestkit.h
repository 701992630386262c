#pragma once

#include "adactions/adactioncontext.h"
#include "adactions/marketplaceclients.h"
#include "marketplaces/iapi.h"

#include <QMap>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

// Marketplace clients without a network: every call is written into a shared log as
// "Operation:account:id" and answered as the test arranged ("Operation:id" -> false
// refuses with the error text "abgelehnt <id>"; everything else succeeds).
class FakeClients : public MarketplaceClients
{
public:
    QStringList calls;
    QMap<QString, bool> answers;
    QString newEnd = QStringLiteral("2030-01-01 12:00:00");
    // Called during each call, as a real client's event loop runs events while it waits.
    std::function<void()> duringCall;

    std::unique_ptr<IApi> create(Marketplace marketplace, const DbRow &account, Dbfunc *) override
    {
        if (marketplace == Marketplace::None)
            return nullptr;
        return std::make_unique<Client>(this, account.value(QStringLiteral("id")).toString());
    }

private:
    class Client : public QObject, public IApi
    {
    public:
        Client(FakeClients *owner, const QString &account)
            : m_owner(owner)
            , m_account(account)
        {
        }
        bool ValidateAccount(QString &, bool &, bool) override { return true; }
        bool PauseAd(const QString &id) override { return answer(QStringLiteral("PauseAd"), id); }
        bool ResumeAd(const QString &id) override { return answer(QStringLiteral("ResumeAd"), id); }
        bool DeleteAd(const QString &id) override { return answer(QStringLiteral("DeleteAd"), id); }
        bool ExtendAd(const QString &id, QString &newEnd) override
        {
            const bool ok = answer(QStringLiteral("ExtendAd"), id);
            if (ok)
                newEnd = m_owner->newEnd;
            return ok;
        }
        bool ResponseToMessage(const QString &, const QString &, const QString &, const ReplyPictures &) override
        {
            return false;
        }
        QString GetLastErrorMessage() override { return m_error; }

    private:
        bool answer(const QString &operation, const QString &id)
        {
            m_owner->calls << operation + QLatin1Char(':') + m_account + QLatin1Char(':') + id;
            if (m_owner->duringCall)
                m_owner->duringCall();
            const bool ok = m_owner->answers.value(operation + QLatin1Char(':') + id, true);
            m_error = ok ? QString() : QStringLiteral("abgelehnt ") + id;
            return ok;
        }
        FakeClients *m_owner;
        QString m_account;
        QString m_error;
    };
};

// The list, the counters and the user's view of an action, recorded.
class RecordingHost : public AdRowsView, public FolderCounters, public ActionNotifier
{
public:
    QStringList removed;
    QStringList refreshed;
    QMap<QString, QString> statuses;
    QMap<int, int> counts;
    // "type|title|text|platform"
    QStringList activities;
    QStringList trays;
    QList<QPair<QString, int>> messages;
    QStringList progressTexts;
    // cancelRequested() answers true once this many progress steps were shown.
    int cancelAfter = -1;

    void removeAds(const QStringList &ids) override { removed << ids; }
    void refreshAd(const QString &id) override { refreshed << id; }
    void setAdStatus(const QString &id, const QString &status) override { statuses.insert(id, status); }
    void changeCount(int folder, int delta) override
    {
        counts[folder] += delta;
        if (counts.value(folder) == 0)
            counts.remove(folder);
    }
    void activity(const QString &type, const QString &title, const QString &text, const QString &platform) override
    {
        activities << QStringList{type, title, text, platform}.join(QLatin1Char('|'));
    }
    void tray(const QString &title, const QString &text) override { trays << title + QLatin1Char('|') + text; }
    void message(const QString &text, int kind) override { messages << qMakePair(text, kind); }
    void progress(const QString &text, int, int) override { progressTexts << text; }
    bool cancelRequested() override { return cancelAfter >= 0 && progressTexts.size() >= cancelAfter; }

    QStringList activitiesOfType(const QString &type) const
    {
        QStringList found;
        for (const QString &entry : activities) {
            if (entry.startsWith(type + QLatin1Char('|')))
                found << entry;
        }
        return found;
    }

    AdActionContext context(Dbfunc *db, MarketplaceClients *clients)
    {
        AdActionContext context;
        context.db = db;
        context.rows = this;
        context.counters = this;
        context.notifier = this;
        context.clients = clients;
        return context;
    }
};
