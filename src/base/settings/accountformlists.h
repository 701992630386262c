#pragma once

#include <QList>
#include <QPair>
#include <QString>

// The fixed choice lists of the account form: text and item data of each entry.
class AccountFormLists
{
public:
    using Entries = QList<QPair<QString, QString>>;

    AccountFormLists() = delete;

    // Currency box: "Bitte auswählen" (empty data) and the currencies with lower-case codes.
    static Entries currencies();
    // Quoka's shipping preselection in place of the currency.
    static Entries shippingPreselection();
    // Every country with its numeric code; the codes are stored with accounts and never change.
    static Entries countries();
    // willhaben's countries, the same codes as in the full list.
    static Entries willhabenCountries();
};
