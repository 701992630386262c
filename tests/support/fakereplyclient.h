#pragma once

#include "marketplaces/iapi.h"

#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>

// A marketplace that takes replies: records what its clients were asked and answers
// as told. Clients may run on the reply worker's thread.
struct FakeMarketplace
{
    bool succeed = true;
    QString error;
    int created = 0;
    int deleted = 0;
    QStringList platforms;
    QStringList keys;
    QStringList longKeys;
    QStringList texts;
    QList<QStringList> files;
    mutable QMutex mutex;

    int replies() const
    {
        QMutexLocker lock(&mutex);
        return texts.size();
    }
};

// The client a reply worker gets in place of a marketplace's.
class FakeReplyClient : public IApi
{
public:
    explicit FakeReplyClient(FakeMarketplace &marketplace) : m(marketplace)
    {
        QMutexLocker lock(&m.mutex);
        ++m.created;
    }
    ~FakeReplyClient() override
    {
        QMutexLocker lock(&m.mutex);
        ++m.deleted;
    }
    bool ValidateAccount(QString &, bool &, bool) override { return false; }
    bool PauseAd(const QString &) override { return false; }
    bool ResumeAd(const QString &) override { return false; }
    bool DeleteAd(const QString &) override { return false; }
    bool ExtendAd(const QString &, QString &) override { return false; }
    bool ResponseToMessage(const QString &key, const QString &longKey, const QString &text,
                           const ReplyPictures &pictures) override
    {
        QMutexLocker lock(&m.mutex);
        m.keys << key;
        m.longKeys << longKey;
        m.texts << text;
        m.files << pictures.files();
        return m.succeed;
    }
    QString GetLastErrorMessage() override
    {
        QMutexLocker lock(&m.mutex);
        return m.succeed ? QString() : m.error;
    }

private:
    FakeMarketplace &m;
};
