#include "marketplaces/api_ebay_kleinanzeigen.h"

#include "common/jsonparse.h"
#include "common/outsidefield.h"
#include "common/requestwatch.h"
#include "common/statics.h"
#include "storage/dbfunc.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QXmlStreamWriter>

#include <cmath>

namespace {
const int kDefaultTitleLimit = 65;
const int kRemovalRounds = 100;
const int kReasonLimit = 500;
const char kSchemaHost[] = "http://www.ebayclassifiedsgroup.com";

struct DateAttribute
{
    const char *name;
    const char *yearName;
    const char *monthName;
};

// Month-and-year attributes are stored as "year-month" and sent as two elements.
const DateAttribute kDateAttributes[] = {
    {"autos.ezdate", "autos.ez", "autos.ezm"},
    {"autos.tuevdate", "autos.tuevy", "autos.tuevm"},
    {"auf_zeit_wg.verfuegbardate", "auf_zeit_wg.verfuegbary", "auf_zeit_wg.verfuegbarm"},
    {"wohnung_kaufen.verfuegbardate", "wohnung_kaufen.verfuegbary", "wohnung_kaufen.verfuegbarm"},
    {"ferienwohnung_ferienhaus.verfuegbardate", "ferienwohnung_ferienhaus.verfuegbary",
     "ferienwohnung_ferienhaus.verfuegbarm"},
    {"haus_kaufen.verfuegbardate", "haus_kaufen.verfuegbary", "haus_kaufen.verfuegbarm"},
    {"haus_mieten.verfuegbardate", "haus_mieten.verfuegbary", "haus_mieten.verfuegbarm"},
    {"wohnung_mieten.verfuegbardate", "wohnung_mieten.verfuegbary", "wohnung_mieten.verfuegbarm"},
};

int titleLimit()
{
    const QVariant limit = QCoreApplication::instance() ? QCoreApplication::instance()->property("ebaymaxlegth") : QVariant();
    return limit.isValid() ? limit.toInt() : kDefaultTitleLimit;
}

int pictureLimit()
{
    const QVariant limit = QCoreApplication::instance() ? QCoreApplication::instance()->property("ebaymaxlegth") : QVariant();
    return limit.isValid() && limit.toInt() >= 200 ? 40 : 20;
}

// The first characters of a text, never splitting a surrogate pair.
QString leftCharacters(const QString &text, int count)
{
    if (text.size() <= count)
        return text;
    if (count > 0 && text.at(count - 1).isHighSurrogate())
        --count;
    return text.left(count);
}

// Removes every occurrence of the first opener...closer span, up to a number of rounds.
void removeSpans(QString &text, const QString &opener, const QString &closer)
{
    for (int round = 0; round < kRemovalRounds && text.contains(opener); ++round)
        text.remove(opener + Statics::getstr(text, opener, closer) + closer);
}

void writeCData(QXmlStreamWriter &xml, const QString &element, const QString &value)
{
    xml.writeStartElement(element);
    xml.writeCDATA(value);
    xml.writeEndElement();
}

// A start tag that is closed with ">" even when nothing follows inside.
void writeOpenElement(QXmlStreamWriter &xml, const QString &element)
{
    xml.writeStartElement(element);
    xml.writeCharacters(QString());
}

void writeValueElement(QXmlStreamWriter &xml, const QString &element, const QString &value)
{
    xml.writeStartElement(element);
    xml.writeCharacters(value);
    xml.writeEndElement();
}

void writeAttributeElement(QXmlStreamWriter &xml, const QString &name, const QString &value)
{
    xml.writeStartElement(QStringLiteral("attr:attribute"));
    xml.writeAttribute(QStringLiteral("name"), name);
    writeValueElement(xml, QStringLiteral("attr:value"), value);
    xml.writeEndElement();
}
} // namespace

void Api_Ebay_Kleinanzeigen::FixDescription(QString &text)
{
    text.remove(QStringLiteral("%0d%0a"));
    text.replace(QStringLiteral("Zizadov"), QStringLiteral("EIGENSCHAFTEN"));

    for (const char *prefix : {"<img ", "<font ", "<span ", "<table ", "<tr "})
        removeSpans(text, QLatin1String(prefix), QStringLiteral(">"));
    removeSpans(text, QStringLiteral(" style=\""), QStringLiteral("\""));
    removeSpans(text, QStringLiteral(" class=\""), QStringLiteral("\""));

    text.replace(QStringLiteral("&nbsp;"), QStringLiteral(" "));
    text.remove(QStringLiteral("</font>"));
    text.remove(QStringLiteral("</span>"));
    text.replace(QStringLiteral("<br>"), QStringLiteral("\r\n"), Qt::CaseInsensitive);
    text.replace(QStringLiteral("<br/>"), QStringLiteral("\r\n"), Qt::CaseInsensitive);
    text.replace(QStringLiteral("<br />"), QStringLiteral("\r\n"), Qt::CaseInsensitive);
    text.replace(QStringLiteral("</p>"), QStringLiteral("\r\n\r\n"), Qt::CaseInsensitive);
    text.remove(QStringLiteral("<p>"), Qt::CaseInsensitive);
    for (const char *tag : {"<strong>", "</strong>", "<b>", "</b>", "<i>", "</i>", "<center>", "</center>"})
        text.remove(QLatin1String(tag));

    // Only a comment that is closed after its opening is removed, so a stray
    // "-->" in front of the last "<!--" cannot keep the loop going.
    for (;;) {
        const int open = text.indexOf(QLatin1String("<!--"));
        if (open < 0 || text.indexOf(QLatin1String("-->"), open + 4) < 0)
            break;
        text.remove(QStringLiteral("<!--") + Statics::getstr(text, QStringLiteral("<!--"), QStringLiteral("-->"))
                    + QStringLiteral("-->"));
    }

    if (text.contains(QLatin1String("[AV:")))
        text.remove(QStringLiteral("[AV:") + Statics::getstr(text, QStringLiteral("[AV:"), QStringLiteral("]"))
                    + QStringLiteral("]"));

    text.remove(QStringLiteral("<tr>"));
    text.replace(QStringLiteral("</tr>"), QStringLiteral("\n"));
    text.remove(QStringLiteral("<td>"));
    text.replace(QStringLiteral("</td>"), QStringLiteral("  "));
    text.remove(QStringLiteral("<table>"));
    text.remove(QStringLiteral("</table>"));
}

void Api_Ebay_Kleinanzeigen::FillAttributesToApi(const QStringList &entries, QString &xml)
{
    QXmlStreamWriter writer(&xml);
    for (const QString &entry : entries) {
        const QStringList parts = entry.split(QLatin1Char('='));
        if (parts.size() < 2)
            continue;
        const QString &name = parts.at(0);
        const QString &value = parts.at(1);
        bool isDate = false;
        for (const DateAttribute &date : kDateAttributes) {
            if (name != QLatin1String(date.name))
                continue;
            isDate = true;
            const int dash = value.indexOf(QLatin1Char('-'));
            writeAttributeElement(writer, QLatin1String(date.yearName), dash < 0 ? QString() : value.left(dash));
            writeAttributeElement(writer, QLatin1String(date.monthName), dash < 0 ? QString() : value.mid(dash + 1));
            break;
        }
        if (!isDate)
            writeAttributeElement(writer, name, value);
    }
}

SentAd Api_Ebay_Kleinanzeigen::sentAd(const QMap<QString, QVariant> &row, const QString &title)
{
    SentAd sent;
    sent.title = leftCharacters(title, titleLimit());
    // An amount goes with a fixed price, and with a price on request where there is one.
    const int priceType = row.value(QStringLiteral("pricetype")).toInt();
    const QString price = row.value(QStringLiteral("price")).toString();
    if (priceType == 0 || (priceType == 1 && price.toInt() > 0))
        sent.priceCents = qint64(std::llround(row.value(QStringLiteral("price")).toDouble() * 100.0));
    return sent;
}

DbRead<QString> Api_Ebay_Kleinanzeigen::buildAdDocument(const QMap<QString, QVariant> &row,
                                                        const QString &locationId, const QString &imprint,
                                                        const QList<QPair<QString, QString>> &pictures,
                                                        int &descriptionLength)
{
    QString contactName = row.value(QStringLiteral("myname")).toString();
    if (contactName.isEmpty())
        contactName = row.value(QStringLiteral("accountmyname")).toString().trimmed();
    QString street = row.value(QStringLiteral("street")).toString();
    if (street.isEmpty())
        street = row.value(QStringLiteral("accountstreet")).toString().trimmed();
    QString phone = row.value(QStringLiteral("myphone")).toString().trimmed();
    if (phone.isEmpty())
        phone = row.value(QStringLiteral("accountmyphone")).toString().trimmed();

    QString description = row.value(QStringLiteral("desc")).toString();
    QString title = row.value(QStringLiteral("title")).toString();
    QString unread;
    const auto filled = [&](QString &text) { return Statics::ReplaceShortCuts(row, text, database, &unread); };
    if (!filled(description))
        return DbRead<QString>::failed(unread);
    const QString footer = row.value(QStringLiteral("footer")).toString();
    if (!footer.isEmpty() && !description.contains(footer))
        description += QLatin1String("\r\n\r\n") + footer;
    if (!filled(description) || !filled(title))
        return DbRead<QString>::failed(unread);
    FixDescription(description);
    descriptionLength = description.size();

    const SentAd sent = sentAd(row, title);
    title = sent.title;

    const int priceType = row.value(QStringLiteral("pricetype")).toInt();
    const QString price = row.value(QStringLiteral("price")).toString();
    const QString ownImprint = imprint.isEmpty() ? row.value(QStringLiteral("impress")).toString() : imprint;
    const bool commercial = !ownImprint.isEmpty();

    QString document = QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>");
    {
        QXmlStreamWriter xml(&document);
        xml.writeStartElement(QStringLiteral("ad:ad"));
        const QString schema = QLatin1String(kSchemaHost) + QLatin1String("/schema/");
        xml.writeAttribute(QStringLiteral("xmlns:types"), schema + QLatin1String("types/v1"));
        xml.writeAttribute(QStringLiteral("xmlns:cat"), schema + QLatin1String("category/v1"));
        xml.writeAttribute(QStringLiteral("xmlns:loc"), schema + QLatin1String("location/v1"));
        xml.writeAttribute(QStringLiteral("xmlns:ad"), schema + QLatin1String("ad/v1"));
        xml.writeAttribute(QStringLiteral("xmlns:attr"), schema + QLatin1String("attribute/v1"));
        xml.writeAttribute(QStringLiteral("xmlns:pic"), schema + QLatin1String("picture/v1"));
        xml.writeAttribute(QStringLiteral("locale"), QStringLiteral("en_US"));
        xml.writeAttribute(QStringLiteral("id"), QStringLiteral("0"));

        writeCData(xml, QStringLiteral("ad:title"), title);
        writeCData(xml, QStringLiteral("ad:description"), description);
        writeCData(xml, QStringLiteral("ad:email"), userName);
        writeCData(xml, QStringLiteral("ad:contact-name"), contactName);
        writeCData(xml, QStringLiteral("ad:phone"), phone);
        xml.writeEmptyElement(QStringLiteral("cat:category"));
        xml.writeAttribute(QStringLiteral("id"), row.value(QStringLiteral("categoryid")).toString());
        xml.writeStartElement(QStringLiteral("loc:locations"));
        xml.writeEmptyElement(QStringLiteral("loc:location"));
        xml.writeAttribute(QStringLiteral("id"), locationId);
        xml.writeEndElement();

        xml.writeStartElement(QStringLiteral("ad:price"));
        xml.writeStartElement(QStringLiteral("types:price-type"));
        writeValueElement(xml, QStringLiteral("types:value"),
                          priceType == 1   ? QStringLiteral("PLEASE_CONTACT")
                              : priceType == 2 ? QStringLiteral("FREE")
                                               : QStringLiteral("SPECIFIED_AMOUNT"));
        xml.writeEndElement();
        if (sent.priceCents)
            writeValueElement(xml, QStringLiteral("types:amount"), price);
        xml.writeEndElement();

        xml.writeStartElement(QStringLiteral("ad:ad-type"));
        writeValueElement(xml, QStringLiteral("ad:value"),
                          row.value(QStringLiteral("adtype")).toInt() == 0 ? QStringLiteral("OFFERED")
                                                                           : QStringLiteral("WANTED"));
        xml.writeEndElement();
        xml.writeStartElement(QStringLiteral("ad:poster-type"));
        writeValueElement(xml, QStringLiteral("ad:value"),
                          commercial ? QStringLiteral("COMMERCIAL") : QStringLiteral("PRIVATE"));
        xml.writeEndElement();
        if (commercial)
            writeCData(xml, QStringLiteral("ad:imprint"), ownImprint);

        xml.writeStartElement(QStringLiteral("ad:user-profile"));
        writeCData(xml, QStringLiteral("ad:contactName"), contactName);
        writeValueElement(xml, QStringLiteral("ad:locationId"), locationId);
        writeCData(xml, QStringLiteral("ad:phone"), phone);
        writeCData(xml, QStringLiteral("ad:street"), street);
        xml.writeEndElement();
        xml.writeStartElement(QStringLiteral("ad:ad-address"));
        writeCData(xml, QStringLiteral("types:street"), street);
        xml.writeEndElement();

        writeOpenElement(xml, QStringLiteral("pic:pictures"));
        for (const auto &picture : pictures) {
            xml.writeStartElement(QStringLiteral("pic:picture"));
            xml.writeEmptyElement(QStringLiteral("pic:link"));
            xml.writeAttribute(QStringLiteral("rel"), QStringLiteral("thumbnail"));
            xml.writeAttribute(QStringLiteral("href"), picture.first);
            xml.writeEmptyElement(QStringLiteral("pic:link"));
            xml.writeAttribute(QStringLiteral("rel"), QStringLiteral("canonicalUrl"));
            xml.writeAttribute(QStringLiteral("href"), picture.second);
            xml.writeEndElement();
        }
        xml.writeEndElement();

        QString attributes = row.value(QStringLiteral("attribute")).toString();
        if (attributes.contains(QLatin1String("zubehoer.art=pferde"))
            && !attributes.contains(QLatin1String("zubehoer.type")))
            attributes += QLatin1String("|zubehoer.type=zubehoer");
        if (attributes.contains(QLatin1String("zubehoer.art")) && !attributes.contains(QLatin1String("zubehoer.versand")))
            attributes += QLatin1String("|zubehoer.versand=ja");
        writeOpenElement(xml, QStringLiteral("attr:attributes"));
        FillAttributesToApi(attributes.split(QLatin1Char('|')), document);
        xml.writeEndElement();

        xml.writeEndElement();
    }
    const QString itemId = row.value(QStringLiteral("itemid")).toString();
    if (!itemId.isEmpty()) {
        QXmlStreamWriter xml(&document);
        writeValueElement(xml, QStringLiteral("ITEMID"), itemId);
    }
    return DbRead<QString>::read(document);
}

bool Api_Ebay_Kleinanzeigen::uploadPictures(const QMap<QString, QVariant> &row,
                                            QList<QPair<QString, QString>> &pictures)
{
    const int limit = pictureLimit();
    const QString folder = database->getCurrentAdImageDir();
    for (int n = 0; n <= limit && pictures.size() < limit; ++n) {
        const QString key = n == 0 ? QStringLiteral("image") : QStringLiteral("image") + QString::number(n);
        const QString name = row.value(key).toString();
        if (name.isEmpty() || !QFile::exists(folder + name))
            continue;
        QString thumbnail;
        QString canonical;
        if (!SendImageToEbayApi(folder + name, thumbnail, canonical)) {
            // At the end of the program the upload is not tried again.
            if (RequestWatch::cancelled())
                return false;
            pauseBeforeRetry();
            if (!SendImageToEbayApi(folder + name, thumbnail, canonical))
                return false;
        }
        pictures.append({thumbnail, canonical});
    }
    return true;
}

bool Api_Ebay_Kleinanzeigen::ListAd(const QMap<QString, QVariant> &row, QString &adId, QString locationId,
                                    QString imprint)
{
    lastError.clear();
    m_listingUnread = false;
    QList<QPair<QString, QString>> pictures;
    if (!uploadPictures(row, pictures))
        return false;
    int descriptionLength = 0;
    const DbRead<QString> built = buildAdDocument(row, locationId, imprint, pictures, descriptionLength);
    if (!built.ok()) {
        lastError = Statics::ShortCutsUnreadText(built.error());
        return false;
    }
    const QByteArray document = built.value().toUtf8();

    const QString itemId = row.value(QStringLiteral("itemid")).toString();
    // A new listing goes out once: had the relay taken it, a second request would be a second ad.
    const Answer answer = relayRequest(QStringLiteral("/listad.php"), &document, 60000, false, 0,
                                       itemId.isEmpty() ? Sending::Once : Sending::Repeatable);
    // A refusal names its reason in the answer, whatever the status it came with.
    const QByteArray received = answer.failed ? answer.refusal : answer.body;
    const QString body = lenientUtf8(received);
    if (!answer.failed && !itemId.isEmpty() && body == QLatin1String("OK")) {
        adId = itemId;
        return true;
    }

    bool ok = false;
    const QJsonDocument json = QJsonDocument::fromJson(received);
    const QJsonObject object = json.object();
    const FieldRead<QJsonValue> number =
        OutsideField::at(object, {QStringLiteral("ad"), QStringLiteral("value"), QStringLiteral("id")});
    const FieldRead<QString> id = OutsideField::id(number);
    if (!answer.failed && json.isObject() && id.ok()) {
        adId = id.value();
        ok = true;
    } else if (!answer.failed && json.isObject() && OutsideField::text(number).state() == FieldState::OtherType
               && itemId.isEmpty()) {
        // The ad was taken, but its number cannot be read: the posting stands as one whose
        // answer was lost, held until the listing names the ad, never sent a second time.
        lastError = tr("Die Anzeigennummer konnte nicht ermittelt werden");
        RequestWatch::tellProbes(QUrl(relayBaseUrl() + QStringLiteral("/listad.php")), false,
                                 RequestWatch::probesOpen(), true);
    } else {
        // An answer without a reason of its own: what was missing, and what the seller can do.
        const QString request = itemId.isEmpty() ? tr("das Inserieren") : tr("die Änderung");
        const QString advice = itemId.isEmpty() ? tr("Die Anzeige ist vielleicht trotzdem online: bitte im Konto "
                                                     "prüfen, bevor Du sie erneut einstellst.")
                                                : tr("Bitte versuche es später noch einmal.");
        if (answer.failed)
            lastError = answer.errorText;
        else if (!json.isObject())
            lastError = tr("Die Antwort von eBay Kleinanzeigen auf %1 ist unlesbar (vielleicht wegen "
                           "Wartungsarbeiten). %2")
                            .arg(request, advice);
        else if (!object.contains(QLatin1String("ad")))
            lastError = tr("Die Antwort von eBay Kleinanzeigen auf %1 nennt keine Anzeige. %2").arg(request, advice);
        else
            lastError = tr("Die Antwort von eBay Kleinanzeigen auf %1 nennt keine Anzeigennummer. %2").arg(request, advice);

        // The answer's own words, bounded: an error page may be large.
        const auto element = [&body](const char *name) {
            return Statics::getstr(body, QStringLiteral("<%1>").arg(QLatin1String(name)),
                                   QStringLiteral("</%1>").arg(QLatin1String(name)))
                .left(kReasonLimit);
        };
        const QString debugMessage = element("debug-message");
        const QString message = element("message");
        if (!debugMessage.isEmpty())
            lastError = debugMessage;
        else if (!message.isEmpty())
            lastError = message + QLatin1String(" (") + element("code") + QLatin1Char(')');
        else
            m_listingUnread = !answer.failed && itemId.isEmpty();
    }

    if (lastError.contains(QLatin1String("ADMIN_DELETED"))) {
        lastError = tr("Die Anzeige wurde auf eBay Kl. gelöscht und kann nicht aktualisiert werden");
        ok = false;
    } else if (lastError.contains(QLatin1String("maxlength"))) {
        lastError = tr("Anzeigentext zu lang, %1 Zeichen, 4000 erlaubt").arg(descriptionLength);
    } else if (lastError.contains(QLatin1String("fallen Kosten an"))) {
        lastError = tr("Du hast Dein Limit von 50 Anzeigen in 30 Tagen erreicht, jede weitere ist kostenpflichtig");
    }
    return ok;
}
