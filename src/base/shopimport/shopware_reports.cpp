// The reporters and readers every import of the shop worker shares.
#include "shopimport/shopware.h"

#include "common/jsonparse.h"
#include "common/statics.h"

#include <QDateTime>
#include <QXmlStreamReader>

namespace {

// Writes one activity entry and sends it as the database holds it.
void writeNews(Shopware &worker, Dbfunc *db, const QVariantList &values)
{
    const int id = db->insertSql(QStringLiteral("INSERT INTO itemshistory (price,pricetype,indate,textinfo,title,"
                                                "platform,infotype,itemid) VALUES (0,0,?,?,?,?,?,?)"),
                                 values);
    if (id <= 0)
        return;
    const QList<NewsItem> news = db->selectNews(QStringLiteral("id=") + QString::number(id));
    if (!news.isEmpty())
        emit worker.sendaddNewsItem(news.first());
}

QString now()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// Columns are NOT NULL: a null text is written empty.
QString filled(const QString &text)
{
    return text.isNull() ? QStringLiteral("") : text;
}

} // namespace

void Shopware::sendErrorAsEmit(const QString &message, Dbfunc *db)
{
    writeNews(*this, db, {now(), filled(message), filled(name), QStringLiteral(""), QStringLiteral("xfail"),
                          QStringLiteral("0")});
}

void Shopware::addFullNews(Dbfunc *db, const QString &type, const QString &title, const QString &text,
                           const QString &platform)
{
    writeNews(*this, db, {now(), filled(text), filled(title), filled(platform), filled(type), QStringLiteral("")});
}

QJsonObject Shopware::GetJsonObjectFromString(const QString &text)
{
    return readReply(text, false).toObject();
}

QJsonArray Shopware::GetJsonArrayFromString(const QString &text)
{
    return readReply(text, true).toArray();
}

QJsonValue Shopware::readReply(const QString &text, bool array)
{
    lastError = QStringLiteral("");
    QString parseError;
    const QJsonValue value = parseJson(text, parseError);
    if (array ? value.isArray() : value.isObject())
        return value;
    if (value.isUndefined())
        lastError = tr("Die Rückgabe konnte nicht gelesen werden: %1").arg(parseError);
    else
        lastError = array ? tr("Die Rückgabe ist kein gültiges Array") : tr("Die Rückgabe ist kein gültiges Objekt");
    return QJsonValue();
}

QString Shopware::getXmlErrors(const QString &xml)
{
    QStringList errors;
    QXmlStreamReader reader(xml);
    while (!reader.atEnd() && !reader.hasError()) {
        if (reader.readNext() == QXmlStreamReader::StartElement
            && reader.name() == QLatin1String("ErrorLongDescription")) {
            // A child element inside makes the reader fail, which ends the reading.
            const QString text = reader.readElementText();
            if (!reader.hasError())
                errors << text;
        }
    }
    return errors.join(QLatin1Char('\r'));
}
