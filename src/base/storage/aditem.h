#pragma once

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QMetaType>
#include <QString>
#include <QStringList>

// One ad or article as a marketplace or shop reader delivers it. Readers fill
// only the fields their source has; the rest keep the defaults.
class AdItem
{
public:
    AdItem() = default;
    AdItem(const AdItem &other) = default;
    AdItem &operator=(const AdItem &other) = default;
    ~AdItem() = default;

    QString catattr;
    QString id;
    QString quokaidmod;
    QString title;
    QString desc;
    QString properties;
    QString postalcode;
    QDateTime starttime;
    QDateTime enddate;
    int viewcount = 0;
    int watchcount = 0;
    int price = 0;
    int pricetype = 0;
    bool offer = true;
    QStringList images;
    QString catid;
    QString catname;
    QString shortdesc;
    int folder = 0;
    QList<int> catids;
    QString sku;
    int quantity = 0;
    QString urlkey;
    QMap<QString, QString> specifics;
    QString currency;
    QString grossprice;
    QString vat;
    QString netprice;
    QString external_change;
    QString condition;
    QString ean;
    bool canextend = false;
    QString childs;
    bool commercial = false; // offered by a business seller
};

Q_DECLARE_METATYPE(AdItem)
