#pragma once

#include "storage/dbread.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

class Dbfunc;
class QNetworkAccessManager;
class QNetworkReply;

// Turns what the user types into places of a marketplace: postal codes through
// the local ziplist cache and the eBay Kleinanzeigen relay (which fills the
// cache), willhaben postal codes through the maker's service, and Shpock
// addresses through the Shpock location search. Network look-ups wait a short
// pause after the last keystroke, run without blocking, and only the answer of
// the latest request is delivered.
class LocationLookup : public QObject
{
    Q_OBJECT
public:
    struct Place
    {
        QString name; // shown text
        QString id;   // item data: the place id, or the whole Shpock hit
    };
    enum Source { Relay, Willhaben, Shpock };

    explicit LocationLookup(Dbfunc *db, QObject *parent = nullptr);
    ~LocationLookup() override;

    // The cached places of a postal code, in the order the database returns them; unread is
    // no empty cache, but the caller asks the marketplace either way.
    DbRead<QList<Place>> cachedPlaces(const QString &postalCode);

    // Schedule a network look-up; an earlier one still waiting or running is dropped.
    // With immediate set the request leaves at once (used while a stored account loads).
    void lookUpRelay(const QString &postalCode, bool immediate);
    void lookUpWillhaben(const QString &countryCode, const QString &postalCode, bool immediate);
    void searchShpock(const QString &search, bool immediate);
    void cancel();
    bool isBusy() const;

    void setDebounceMs(int ms) { m_debounce.setInterval(ms); }

    // Answers read back; outside input in, values out.
    static QList<Place> parseWillhabenAnswer(const QString &answer);
    struct RelayPlace
    {
        QString name;
        QString id;
        QString lat;
        QString lng;
    };
    static QList<RelayPlace> parseRelayAnswer(const QByteArray &answer, bool &parsed, QString &error);
    static QList<Place> shpockPlaces(const QStringList &hits);

    // The maker's service host of the willhaben look-up (application property "zipserviceurl").
    static QString willhabenServiceBase();

signals:
    void placesFound(LocationLookup::Source source, const QList<LocationLookup::Place> &places);

private:
    void schedule(Source source, const QString &url, const QByteArray &postBody, const QString &postalCode,
                  bool immediate);
    void send();
    void handleReply(QNetworkReply *reply, quint64 generation);
    void storeInCache(const QList<RelayPlace> &places, const QString &postalCode);

    Dbfunc *m_db; // borrowed
    QNetworkAccessManager *m_manager;
    QTimer m_debounce;
    quint64 m_generation = 0;
    QNetworkReply *m_running = nullptr;

    // the request waiting for the pause to end
    Source m_source = Relay;
    QString m_url;
    QByteArray m_postBody;
    QString m_postalCode;
};
