#include "dbfunc.h"

#include "storage/newsitem.h"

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
    for (const DbRow &row : select(sql)) {
        NewsItem item;
        item.id = row.value(QStringLiteral("id")).toInt();
        item.price = row.value(QStringLiteral("price")).toInt();
        item.pricetype = row.value(QStringLiteral("pricetype")).toInt();
        item.indate = row.value(QStringLiteral("indate")).toDateTime();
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
