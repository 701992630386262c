#include "conversations/conversationlistquery.h"

#include "storage/textfold.h"

#include <QStringList>

namespace {

const char kFrom[] = " FROM conversationsx c, accounts a WHERE ";
const char kJoin[] = " AND a.id=c.account";

QString placeholders(int count)
{
    QStringList marks;
    for (int i = 0; i < count; ++i)
        marks << QStringLiteral("?");
    return marks.join(QLatin1Char(','));
}

QString unquoted(QString text)
{
    text = text.trimmed();
    if (text.size() >= 2 && text.startsWith(QLatin1Char('\'')) && text.endsWith(QLatin1Char('\'')))
        text = text.mid(1, text.size() - 2);
    return text;
}

} // namespace

QString ConversationListStatement::key() const
{
    QStringList parts{sql};
    for (const QVariant &value : values)
        parts << value.toString();
    return parts.join(QChar(0x1f));
}

QString ConversationListQuery::columns()
{
    return QStringLiteral("c.folder, c.lasterror, c.fixednote, c.id, c.account, c.adtitle, c.adstatus, c.adimage, "
                          "c.buyername, c.sellername, c.cid, c.cidlong, c.adid, c.role, c.unread, c.marker, c.archiv, "
                          "c.textshort, c.boundness, c.platform, c.receiveddate, c.viewcount, c.watchcount, c.price, "
                          "c.pricetype, a.accountname, a.username");
}

ConversationListStatement ConversationListQuery::single(const QString &id)
{
    ConversationListStatement statement;
    statement.sql = QStringLiteral("SELECT ") + columns() + QLatin1String(kFrom) + QStringLiteral("c.id=?")
                    + QLatin1String(kJoin);
    statement.values << id.trimmed().toLongLong();
    return statement;
}

ConversationListStatement ConversationListQuery::build() const
{
    QStringList conditions;
    QVariantList values;
    const QString text = search.trimmed();
    if (!text.isEmpty()) {
        // Every letter is folded, umlauts included.
        const QVariant part = TextFold::containsValue(text, mysql);
        const auto contains = [this](const char *column) {
            return TextFold::containsCondition(QLatin1String(column), mysql);
        };
        QString condition = QLatin1Char('(') + contains("c.adid") + QStringLiteral(" OR ") + contains("c.adtitle")
                            + QStringLiteral(" OR ") + contains("c.buyername") + QStringLiteral(" OR ")
                            + contains("c.sellername");
        values << part << part << part << part;
        if (inText) {
            if (!noteMatches.isEmpty()) {
                condition += QStringLiteral(" OR c.id IN (") + placeholders(noteMatches.size()) + QLatin1Char(')');
                for (int id : noteMatches)
                    values << id;
            }
            condition += QStringLiteral(" OR ") + contains("c.jsontextdata") + QStringLiteral(" OR ")
                         + contains("c.textshort");
            values << part << part;
        }
        conditions << condition + QLatin1Char(')');
    }
    conditions << (archive ? QStringLiteral("c.archiv=1") : QStringLiteral("c.archiv=0"));
    if (account > 0) {
        conditions << QStringLiteral("c.account = ?");
        values << account;
    }
    // The state filters in the order of the panel's filter box; 0 filters nothing.
    static const char *const states[] = {"c.boundness = 'INBOUND'", "c.boundness = 'OUTBOUND'", "c.unread = 1",
                                         "c.marker > 0", "c.ratingPossible = 1"};
    if (filter >= 1 && filter <= 5)
        conditions << QLatin1String(states[filter - 1]);
    if (folder != 0) {
        conditions << QStringLiteral("c.folder = ?");
        values << folder;
    } else {
        conditions << QStringLiteral("(c.folder=0 OR c.folder=-4)");
    }

    if (!ids.isEmpty()) {
        conditions.clear();
        values.clear();
        const int at = ids.indexOf(QLatin1String("id = "));
        if (at >= 0) {
            conditions << QStringLiteral("c.id = ?");
            values << unquoted(ids.mid(at + 5)).toLongLong();
        } else {
            const QStringList adIds = ids.split(QLatin1Char(','));
            conditions << QStringLiteral("c.adid IN (") + placeholders(adIds.size()) + QLatin1Char(')');
            for (const QString &adId : adIds)
                values << unquoted(adId);
        }
    }

    const QString where = conditions.join(QStringLiteral(" AND ")) + QLatin1String(kJoin);
    const QString order = mysql ? QStringLiteral("STR_TO_DATE(c.receiveddate, '%Y-%m-%d %T')")
                                : QStringLiteral("datetime(c.receiveddate)");
    const QString ordered = QStringLiteral(" ORDER BY ") + order + QStringLiteral(" DESC");
    ConversationListStatement statement;
    if (limit == 0) {
        statement.sql = QStringLiteral("SELECT ") + columns() + QLatin1String(kFrom) + where + ordered;
    } else {
        // The newest ids first, from the list index where the conditions allow it; only
        // their rows are read in full (a row holds its whole stored conversation).
        statement.sql = QStringLiteral("SELECT ") + columns() + QStringLiteral(" FROM (SELECT c.id AS pick")
                        + QLatin1String(kFrom) + where + ordered + QStringLiteral(" LIMIT 0,") + QString::number(limit)
                        + QStringLiteral(") p, conversationsx c, accounts a WHERE c.id=p.pick") + QLatin1String(kJoin)
                        + ordered;
    }
    statement.values = values;
    statement.countSql = QStringLiteral("SELECT count(*) AS M") + QLatin1String(kFrom) + where;
    return statement;
}
