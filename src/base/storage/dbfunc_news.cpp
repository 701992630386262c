#include "dbfunc.h"

#include "storage/newsitem.h"

#include <QDateTime>

QList<NewsItem> Dbfunc::selectNews(const QString &filter)
{
    QString sql = QStringLiteral("SELECT * FROM itemshistory");
    if (filter.left(6) == QLatin1String("ORDER "))
        sql += QLatin1Char(' ') + filter;
    else if (!filter.isEmpty())
        sql += QStringLiteral(" WHERE ") + filter;
    if (isMysql)
        sql = mysqlDateRewrite(sql, false, true);

    QList<NewsItem> result;
    // Entries written together share their time: its text is read as a local time once,
    // which looks up the time zone each time.
    QString lastText;
    QDateTime lastDate;
    for (const DbRow &row : select(sql)) {
        NewsItem item;
        item.id = row.value(QStringLiteral("id")).toInt();
        item.price = row.value(QStringLiteral("price")).toInt();
        item.pricetype = row.value(QStringLiteral("pricetype")).toInt();
        const QVariant indate = row.value(QStringLiteral("indate"));
        if (indate.type() != QVariant::String) {
            item.indate = indate.toDateTime();
        } else {
            const QString text = indate.toString();
            if (text != lastText || lastDate.isNull()) {
                lastDate = indate.toDateTime();
                lastText = text;
            }
            item.indate = lastDate;
        }
        item.itemid = row.value(QStringLiteral("itemid")).toString();
        item.title = row.value(QStringLiteral("title")).toString();
        item.platform = row.value(QStringLiteral("platform")).toString();
        item.textinfo = row.value(QStringLiteral("textinfo")).toString();
        item.infotype = row.value(QStringLiteral("infotype")).toString();
        item.currency = row.value(QStringLiteral("currency")).toString();
        result.append(item);
    }
    return result;
}
