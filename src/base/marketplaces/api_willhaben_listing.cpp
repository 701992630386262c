#include "marketplaces/api_willhaben.h"

#include "common/loggableurl.h"
#include "common/pagedumps.h"
#include "common/sendonce.h"
#include "common/statics.h"
#include "marketplaces/locationlookup.h"
#include "storage/dbfunc.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QUrl>

#include <cmath>

namespace {
constexpr int kFormTimeoutMs = 30000;
const QByteArray kPageAccept = QByteArrayLiteral("text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8");
const QByteArray kFormType = QByteArrayLiteral("application/x-www-form-urlencoded");
constexpr int kPictureSlots = 12;
// The marketplace's id of Austria in the account's country field.
const QString kAustria = QStringLiteral("-141");

QString encoded(const QString &text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

QString headerText(const QList<QPair<QByteArray, QByteArray>> &headers)
{
    QStringList lines;
    for (const auto &header : headers) {
        // Dumps may be sent to the support: no session cookie goes into them.
        if (header.first.toLower() == "set-cookie")
            continue;
        lines << QString::fromUtf8(header.first) + QStringLiteral(": ") + QString::fromUtf8(header.second);
    }
    return lines.join(QLatin1Char('\n'));
}

void logLocations(const BlockingHttp::Result &result)
{
    for (const auto &header : result.headers) {
        if (header.first.toLower() == "location")
            qInfo() << header.first << loggableUrl(QString::fromUtf8(header.second));
    }
}

// The error list of a refused form page, tags in bold taken out.
QStringList formErrors(const QString &page)
{
    QStringList errors;
    QString block = Statics::getstr(page, QStringLiteral("error-message"), QStringLiteral("</ul>"));
    while (block.contains(QLatin1String("<li>"))) {
        QString error = Statics::getstr(block, QStringLiteral("<li>"), QStringLiteral("</li>"));
        error.remove(QStringLiteral("<b>"));
        error.remove(QStringLiteral("</b>"));
        errors << error;
        const int end = block.indexOf(QLatin1String("</li>"));
        if (end < 0)
            break;
        block = block.mid(end + 5);
    }
    return errors;
}

// The tag starting at a marker, up to its closing ">".
QString tagAt(const QString &page, int at)
{
    const int end = page.indexOf(QLatin1Char('>'), at);
    return page.mid(at, end < 0 ? -1 : end - at);
}

QString attributeOf(const QString &tag, const char *name)
{
    return Statics::getstr(tag, QLatin1String(name) + QStringLiteral("=\""), QStringLiteral("\""));
}

// The extras page's chosen upselling groups and products.
Api_Willhaben::FormFields extrasFields(const QString &page)
{
    Api_Willhaben::FormFields fields;
    static const QString upselling = QStringLiteral("name=\"_upsellingProductGroups");
    for (int at = page.indexOf(upselling); at >= 0; at = page.indexOf(upselling, at + upselling.size())) {
        const QString tag = tagAt(page, at);
        if (attributeOf(tag, "value") != QLatin1String("on"))
            continue;
        fields.append({attributeOf(tag, "name"), QStringLiteral("on")});
        qInfo() << "add query for" << fields.last().first << "on";
    }
    static const QString product = QStringLiteral("id=\"productId-");
    for (int at = page.indexOf(product); at >= 0; at = page.indexOf(product, at + product.size())) {
        const QString tag = tagAt(page, at);
        if (!tag.contains(QLatin1String("checked")))
            continue;
        fields.append({attributeOf(tag, "name"), attributeOf(tag, "value")});
        qInfo() << "add query for" << fields.last().first << fields.last().second;
    }
    fields.append({QStringLiteral("_eventId_proceed"), QString()});
    return fields;
}
} // namespace

QByteArray Api_Willhaben::latin1FormBody(const FormFields &fields)
{
    auto encode = [](const QString &text) {
        QByteArray out;
        const QVector<uint> codePoints = text.toUcs4();
        for (const uint code : codePoints) {
            if (code < 0x80)
                out += QUrl::toPercentEncoding(QString(QChar(code)));
            else if (code < 0x100)
                out += char(code);
            else // what ISO 8859-1 cannot hold goes as a character reference, as a browser sends it
                out += QUrl::toPercentEncoding(QStringLiteral("&#%1;").arg(code));
        }
        return out;
    };
    QByteArray body;
    for (const auto &field : fields) {
        if (!body.isEmpty())
            body += '&';
        body += encode(field.first) + '=' + encode(field.second);
    }
    return body;
}

void Api_Willhaben::dump(const QString &name, const QString &text) const
{
    if (!database || !diagnosticDumps())
        return;
    const QString folder = database->getCurrentLogDir();
    if (!folder.isEmpty())
        PageDumps::writeDump(folder + name, text);
}

BlockingHttp::Result Api_Willhaben::postForm(const QString &url, const QByteArray &body, FormKind kind)
{
    const bool laterStep = kind == LaterStep || kind == PublishStep;
    QNetworkRequest request =
        formRequest(url, url, kind == BaseData ? kPageAccept : QByteArray("*/*"),
                    laterStep ? QByteArray("application/x-www-form-urlencoded; charset=UTF-8") : kFormType);
    if (kind == PublishStep)
        SendOnce::mark(request);
    if (!onWebHost(url)) {
        BlockingHttp::Result refused;
        refused.errorText = foreignHost(url);
        return refused;
    }
    return BlockingHttp::send(*manager, request, &body, kFormTimeoutMs);
}

QString Api_Willhaben::lookUpLocationId(const QString &country, const QString &postalCode)
{
    const QString answer = httpget(LocationLookup::willhabenServiceBase()
                                       + QStringLiteral("/adverdo_v2/v2_getwillhaben_zip.php?country=") + encoded(country)
                                       + QStringLiteral("&zip=") + encoded(postalCode),
                                   QString());
    const QStringList records = answer.split(QStringLiteral("||"), Qt::SkipEmptyParts);
    if (records.isEmpty() || !records.first().contains(QLatin1Char('=')))
        return QString();
    const QStringList parts = records.first().split(QLatin1Char('='));
    return parts.size() == 2 ? parts.first() : QString();
}

SentAd Api_Willhaben::sentAd(const QMap<QString, QVariant> &row)
{
    SentAd sent;
    // A heading is one line.
    sent.title = row.value(QStringLiteral("title")).toString();
    sent.title.remove(QLatin1Char('\n'));
    sent.title.remove(QLatin1Char('\r'));
    sent.title.remove(QLatin1Char('\t'));
    sent.priceCents = qint64(std::llround(row.value(QStringLiteral("price")).toDouble() * 100.0));
    return sent;
}

DbRead<Api_Willhaben::FormFields> Api_Willhaben::baseDataFields(const QMap<QString, QVariant> &row, bool publishing)
{
    auto value = [&row](const char *key) { return row.value(QLatin1String(key)).toString(); };
    auto ownOrAccount = [&value](const char *own, const char *account) {
        const QString text = value(own).trimmed();
        return text.isEmpty() ? value(account).trimmed() : text;
    };

    QString description = value("desc");
    QString unread;
    if (!Statics::ReplaceShortCuts(row, description, database, &unread))
        return DbRead<FormFields>::failed(unread);
    if (publishing)
        description.replace(QStringLiteral("Zizadov"), QStringLiteral("Eigenschaften"));
    const QString footer = value("footer");
    if (!footer.isEmpty() && !description.contains(footer))
        description += QStringLiteral("\r\n\r\n") + footer;
    if (!Statics::ReplaceShortCuts(row, description, database, &unread))
        return DbRead<FormFields>::failed(unread);
    description = Statics::StringToHtml(description);
    const QString lower = description.toLower();
    if (!lower.contains(QLatin1String("<br/>")) && !lower.contains(QLatin1String("<br>"))
        && !lower.contains(QLatin1String("<br />")) && !lower.contains(QLatin1String("<p>")))
        description.replace(QLatin1Char('\n'), QStringLiteral("<br>"));

    const SentAd sent = sentAd(row);
    const QString heading = sent.title;

    // A ticked check box ("id=1") sends its attribute id, every other entry its chosen value id.
    QStringList attributeIds;
    for (const QString &entry : value("ip_catattr").split(QLatin1Char('|'))) {
        const QStringList parts = entry.split(QLatin1Char('='));
        if (parts.size() < 2)
            continue;
        attributeIds << (entry.size() > 2 && entry.endsWith(QLatin1String("=1")) ? parts.at(0) : parts.at(1));
    }

    QString postalCode = value("postalcode");
    if (postalCode.trimmed().isEmpty())
        postalCode = value("accountpostalcode");
    QString locationId = Statics::getstr(postalCode, QStringLiteral("["), QStringLiteral("]"));
    if (postalCode.contains(QLatin1Char('[')))
        postalCode = postalCode.left(postalCode.indexOf(QLatin1Char('['))).trimmed();
    const QString country = value("accountcountry");
    if (country != kAustria)
        locationId.clear();
    else if (locationId.isEmpty())
        locationId = lookUpLocationId(country, postalCode);

    FormFields fields{{QStringLiteral("price"), value("price")},
                      {QStringLiteral("heading"), heading},
                      {QStringLiteral("description"), description},
                      {QStringLiteral("categoryTreeId"), value("ip_catid")},
                      {QStringLiteral("treeAttributeIds"), attributeIds.join(QLatin1Char(','))},
                      {QStringLiteral("contactFullName"), ownOrAccount("myname", "accountmyname")},
                      {QStringLiteral("contactPhone"), ownOrAccount("myphone", "accountmyphone")},
                      {QStringLiteral("contactPhone2"), QString()},
                      {QStringLiteral("showPhoneNumberInAd"), QStringLiteral("true")},
                      {QStringLiteral("contactEmail"), value("username")},
                      {QStringLiteral("adAddressBean.address1"), ownOrAccount("street", "accountstreet")},
                      {QStringLiteral("adAddressBean.countryId"), country},
                      {QStringLiteral("adAddressBean.addressPostcode"), postalCode}};
    if (!locationId.isEmpty())
        fields.append({QStringLiteral("adAddressBean.locationId"), locationId});
    fields.append({{QStringLiteral("address2"), QString()},
                   {QStringLiteral("showPointOfSale"), QStringLiteral("true")},
                   {QStringLiteral("_showPointOfSale"), QStringLiteral("on")},
                   {QStringLiteral("suggestionsCount"), QStringLiteral("0")},
                   {QStringLiteral("suggestionTreeId"), value("ip_catid")},
                   {QStringLiteral("position"), QStringLiteral("0")},
                   {QStringLiteral("_eventId_proceed"), QString()}});
    return DbRead<FormFields>::read(fields);
}

bool Api_Willhaben::AddOrUpdateItem(const QMap<QString, QVariant> &row)
{
    if (!loginIfNeeded(true))
        return false;
    const QString existing = row.value(QStringLiteral("ip_itemid")).toString();
    if (!existing.isEmpty()) {
        postedAdId = existing;
        return UpdateItem(row);
    }

    const QString root = baseUrl();
    const QString start = downloadUrl(root + QStringLiteral("/iad/anzeigenaufgabe/marktplatz?adTypeId=67&productId=67"),
                                      root + QStringLiteral("/iad/anzeigenaufgabe?xtatc=INT-10"), true);
    QString key = attributeOf(Statics::getstr(start, QStringLiteral("name=\"execution\""), QStringLiteral(">")), "value");
    if (key.isEmpty())
        key = Statics::getstr(start, QStringLiteral("execution="), QStringLiteral("\""));
    if (key.isEmpty()) {
        lastError = tr("willhaben scheint Änderungen vorgenommen zu haben, bitte Adverdo Support kontaktieren und "
                       "prüfen lassen");
        return false;
    }
    qInfo() << "EX" << key;
    // Each step's key is the scraped one with its last character replaced by the step number.
    const QString form = root + QStringLiteral("/iad/adinput/bap?execution=");
    auto stepKey = [&key](int step) { return key.left(key.size() - 1) + QString::number(step); };
    auto stepUrl = [&form, &stepKey](int step) { return form + encoded(stepKey(step)); };

    const QString firstUrl = form + encoded(key);
    const DbRead<FormFields> baseFields = baseDataFields(row, true);
    if (!baseFields.ok()) {
        lastError = Statics::ShortCutsUnreadText(baseFields.error());
        return false;
    }
    const QByteArray baseData = latin1FormBody(baseFields.value());
    const BlockingHttp::Result posted = postForm(firstUrl, baseData, BaseData);
    dump(QStringLiteral("willhaben_step_1_after_post.html"), firstUrl + QStringLiteral("\n\n\n\n")
                                                                 + QString::fromLatin1(baseData)
                                                                 + QStringLiteral("\n\n\n\n") + headerText(posted.headers));

    QString location;
    bool accepted = false;
    for (const auto &header : posted.headers) {
        if (header.first.toLower() != "location")
            continue;
        location = QString::fromUtf8(header.second);
        if (location.contains(QLatin1String("execution")) && location.contains(QLatin1String("s2"))) {
            accepted = true;
            break;
        }
    }
    if (!location.isEmpty())
        location = onWebRoot(location);
    if (!location.isEmpty() && !onWebHost(location)) {
        lastError = foreignHost(location);
        return false;
    }
    if (!accepted) {
        lastError = tr("Beim Übermitteln der Grunddaten ist ein Fehler aufgetreten");
        const QString page = location.isEmpty() ? QString() : downloadUrl(location, location, true);
        dump(QStringLiteral("willhaben_step_1_fail.html"), page);
        const QStringList errors = formErrors(page);
        if (!errors.isEmpty())
            lastError = errors.join(QLatin1Char(' '));
        return false;
    }

    const QString accepting = downloadUrl(location, firstUrl, true);
    dump(QStringLiteral("willhaben_step_2_before_image_post.html"), location + QStringLiteral("\n\n\n\n") + accepting);
    const QString adId = Statics::getstr(accepting, QStringLiteral("adId="), QStringLiteral("&"));
    if (adId.isEmpty()) {
        lastError = tr("Keine Anzeigennummer erhalten");
        return false;
    }
    qInfo() << "Habe adId" << adId << "bekommen";
    qInfo() << "Neuer Ex Code" << stepKey(2);

    QStringList pictures;
    const QString folder = database ? database->getCurrentAdImageDir() : QString();
    for (int n = 1; n <= kPictureSlots; ++n) {
        const QString name = row.value(n == 1 ? QStringLiteral("image") : QStringLiteral("image%1").arg(n)).toString();
        if (!name.isEmpty() && QFile::exists(folder + name))
            pictures << name;
    }
    if (!UploadImages(adId, pictures))
        return false;

    const BlockingHttp::Result pictureStep =
        postForm(stepUrl(2), BlockingHttp::formBody({{QStringLiteral("_eventId_proceed"), QString()}}), LaterStep);
    logLocations(pictureStep);
    dump(QStringLiteral("willhaben_step_2_after_post.html"), headerText(pictureStep.headers));

    qInfo() << "Neuer newex3 Code" << stepKey(3);
    QString page = downloadUrl(stepUrl(3), stepUrl(3), true);
    dump(QStringLiteral("willhaben_step_3_before.html"), page);
    int extrasStep = 3;
    if (page.contains(QLatin1String("deliveryOption"))) {
        const BlockingHttp::Result delivery =
            postForm(stepUrl(3),
                     BlockingHttp::formBody({{QStringLiteral("currentDeliveryOption"), QStringLiteral("unselected")},
                                             {QStringLiteral("currentDeliveryCarrier"), QStringLiteral("unselected")},
                                             {QStringLiteral("deliveryOption"), QStringLiteral("optout")},
                                             {QStringLiteral("deliveryOptionOptout"), QStringLiteral("on")},
                                             {QStringLiteral("deliveryCarrier"), QStringLiteral("unselected")},
                                             {QStringLiteral("_eventId_proceed"), QString()}}),
                     LaterStep);
        logLocations(delivery);
        dump(QStringLiteral("willhaben_step_3_after_ship.html"), headerText(delivery.headers));
        qInfo() << "Neuer newex3 Code" << stepKey(4);
        page = downloadUrl(stepUrl(4), stepUrl(4), true);
        dump(QStringLiteral("willhaben_step_3_before.html"), page);
        extrasStep = 4;
    }

    const BlockingHttp::Result extras = postForm(stepUrl(extrasStep), BlockingHttp::formBody(extrasFields(page)), LaterStep);
    logLocations(extras);
    dump(QStringLiteral("willhaben_step_3_after.html"), headerText(extras.headers));

    const int finalStep = extrasStep + 1;
    qInfo() << "Neuer Ex Code" << stepKey(finalStep);
    dump(QStringLiteral("willhaben_step_4_before.html"), downloadUrl(stepUrl(finalStep), stepUrl(finalStep), true));
    const BlockingHttp::Result published =
        postForm(stepUrl(finalStep), BlockingHttp::formBody({{QStringLiteral("_eventId_payAndPublish"), QString()}}), PublishStep);
    qInfo() << "Step 4 result";
    QString result;
    for (const auto &header : published.headers) {
        if (header.first.toLower() != "location")
            continue;
        result = QString::fromUtf8(header.second);
        qInfo() << header.first << loggableUrl(result);
    }
    dump(QStringLiteral("willhaben_step_4_after.html"), headerText(published.headers));
    if (!result.contains(QLatin1String("error=false"))) {
        // An error status names at least itself.
        lastError = published.ok() ? tr("Unbekannter Fehler beim Inserieren") : published.errorText;
        return false;
    }
    postedAdId = adId;
    lastError.clear();
    return true;
}

bool Api_Willhaben::UpdateItem(const QMap<QString, QVariant> &row)
{
    if (!loginIfNeeded(true))
        return false;
    const QString root = baseUrl();
    const QString adId = row.value(QStringLiteral("ip_itemid")).toString();
    const QString editAd = root + QStringLiteral("/iad/myprofile/editad?adId=") + encoded(adId) + QStringLiteral("&page=1");

    const QNetworkRequest opening =
        formRequest(root + QStringLiteral("/iad/adinput/bap/editText"), editAd, kPageAccept, kFormType);
    const QByteArray openingBody = BlockingHttp::formBody({{QStringLiteral("adId"), adId}});
    const BlockingHttp::Result opened = BlockingHttp::send(*manager, opening, &openingBody, kFormTimeoutMs);
    if (!opened.ok()) {
        lastError = tr("Login nicht möglich: %1").arg(opened.errorText);
        return false;
    }
    QString formUrl;
    for (const auto &header : opened.headers) {
        if (header.first.toLower() == "location") {
            formUrl = onWebRoot(QString::fromUtf8(header.second));
            break;
        }
    }
    if (formUrl.isEmpty()) {
        lastError = tr("Unbekannter Fehler");
        return false;
    }
    if (!onWebHost(formUrl)) {
        lastError = foreignHost(formUrl);
        return false;
    }
    const DbRead<FormFields> baseFields = baseDataFields(row, false);
    if (!baseFields.ok()) {
        lastError = Statics::ShortCutsUnreadText(baseFields.error());
        return false;
    }
    downloadUrl(formUrl, editAd, true);

    const BlockingHttp::Result posted = postForm(formUrl, latin1FormBody(baseFields.value()), EditForm);
    // Saved means: the post was answered by a redirect on the marketplace, and
    // the page it leads to is no form with an error list.
    QString location;
    for (const auto &header : posted.headers) {
        if (header.first.toLower() == "location") {
            location = onWebRoot(QString::fromUtf8(header.second));
            break;
        }
    }
    if (!posted.ok() || posted.status < 300 || posted.status >= 400 || location.isEmpty() || !onWebHost(location)) {
        lastError = location.isEmpty() || onWebHost(location) ? tr("Unbekannter Fehler") : foreignHost(location);
        return false;
    }
    const QString page = downloadUrl(location, formUrl, true);
    const QStringList errors = formErrors(page);
    if (statusCode < 200 || statusCode >= 300 || !errors.isEmpty()) {
        lastError = errors.isEmpty() ? tr("Unbekannter Fehler") : errors.join(QLatin1Char(' '));
        return false;
    }
    return true;
}
