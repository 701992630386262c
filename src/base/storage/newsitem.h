#pragma once

#include <QDateTime>
#include <QMap>
#include <QMetaType>
#include <QString>
#include <QVariant>

// One entry of the activity feed (a row of itemshistory), passed by value,
// also between threads through queued signals.
class NewsItem
{
public:
    NewsItem();
    NewsItem(const NewsItem &other) = default;
    NewsItem &operator=(const NewsItem &other) = default;
    ~NewsItem() = default;

    void CopyFrom(const NewsItem &other);
    bool IsNegativ() const;
    // A warning, a failure or a notice, as opposed to the routine entries about single ads that
    // may come by the thousand (read in, refreshed, visitors): the feed keeps them apart.
    bool isNotice() const;
    static QStringList noticeTypes();
    QString GetImageUrl() const;
    QString GetCleanTextInfo() const;
    QString GetPriceText() const;

    int id = 0;
    QDateTime indate;
    QString itemid;
    QString title;
    int price = 0;
    int pricetype = 0;
    QString platform;
    QString textinfo;
    QString infotype;
    QString currency;
    QMap<QString, QVariant> row;
};

Q_DECLARE_METATYPE(NewsItem)
