#pragma once

#include <QDateTime>
#include <QMetaType>
#include <QString>

// One marketplace account (a row of accounts). The password holds the scrambled
// text form; callers unscramble it with the account key when they log in.
class AccountItem
{
public:
    AccountItem() = default;

    QString GetDisplayName() const;

    int id = 0;
    bool active = false;
    QString accountname;
    QString footer;
    QString platform;
    QString myname;
    QString myphone;
    QString street;
    QString postalcode;
    QString impress;
    QString signtext;
    int hasshop = 0;
    QString currency = QStringLiteral("EUR");
    QString token;
    QDateTime tokenexp;
    QString username;
    QString password;
    bool iscompany = false;
    QString extradata;
    QString autoresponder;
    QString country;
    QString citylong;
};

Q_DECLARE_METATYPE(AccountItem)
