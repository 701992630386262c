#include "dbfunc.h"

#include "common/secretvalues.h"
#include "storage/newsitem.h"

#include <QDateTime>
#include <QSqlQuery>
#include <QSqlRecord>

DbRead<QList<NewsItem>> Dbfunc::selectNews(const QString &filter)
{
    QString sql = QStringLiteral("SELECT * FROM itemshistory");
    if (filter.left(6) == QLatin1String("ORDER "))
        sql += QLatin1Char(' ') + filter;
    else if (!filter.isEmpty())
        sql += QStringLiteral(" WHERE ") + filter;
    if (isMysql)
        sql = mysqlDateRewrite(sql, false, true);

    QList<NewsItem> result;
    QSqlQuery query(m_db);
    if (!selectQuery(query, sql, {}))
        return DbRead<QList<NewsItem>>::failed(lastError);
    // Read by column number: a page of entries goes to the window after each import unit.
    const QSqlRecord record = query.record();
    const auto column = [&record](const char *name) { return record.indexOf(QLatin1String(name)); };
    const int id = column("id"), price = column("price"), pricetype = column("pricetype"), indate = column("indate"),
              itemid = column("itemid"), title = column("title"), platform = column("platform"),
              textinfo = column("textinfo"), infotype = column("infotype"), currency = column("currency");
    const auto value = [&query](int index) { return index < 0 ? QVariant() : query.value(index); };
    // Entries written together share their time: its text is read as a local time once,
    // which looks up the time zone each time.
    QString lastText;
    QDateTime lastDate;
    while (query.next()) {
        NewsItem item;
        item.id = value(id).toInt();
        item.price = value(price).toInt();
        item.pricetype = value(pricetype).toInt();
        const QVariant time = value(indate);
        if (time.type() != QVariant::String) {
            item.indate = time.toDateTime();
        } else {
            const QString text = time.toString();
            if (text != lastText || lastDate.isNull()) {
                lastDate = time.toDateTime();
                lastText = text;
            }
            item.indate = lastDate;
        }
        item.itemid = value(itemid).toString();
        item.title = value(title).toString();
        item.platform = value(platform).toString();
        item.textinfo = value(textinfo).toString();
        item.infotype = value(infotype).toString();
        item.currency = value(currency).toString();
        result.append(item);
    }
    const bool damaged = rowsEndedByDamage(query);
    query.finish();
    return damaged ? DbRead<QList<NewsItem>>::failed(lastError) : DbRead<QList<NewsItem>>::read(result);
}

int Dbfunc::addFeedEntry(const FeedEntry &entry)
{
    // NOT NULL columns: a null text is written empty.
    const auto text = [](const QString &value) { return value.isNull() ? QStringLiteral("") : value; };
    const QString indate = entry.indate.isEmpty()
        ? QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
        : entry.indate;
    // Written, it leaves lastError as it was: callers read the error of a write before it.
    const QString before = lastError;
    const int id = insertSqlClean({{QStringLiteral("price"), entry.price},
                                    {QStringLiteral("pricetype"), entry.priceType},
                                    {QStringLiteral("indate"), indate},
                                    {QStringLiteral("textinfo"), text(SecretValues::mask(entry.text))},
                                    {QStringLiteral("title"), text(SecretValues::mask(entry.title))},
                                    {QStringLiteral("platform"), text(entry.platform)},
                                    {QStringLiteral("infotype"), text(entry.type)},
                                    {QStringLiteral("itemid"), text(entry.itemId)}},
                                   QStringLiteral("itemshistory"));
    if (id > 0)
        lastError = before;
    return id;
}
