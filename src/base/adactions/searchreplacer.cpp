#include "adactions/searchreplacer.h"

#include "adactions/adpostings.h"
#include "common/statics.h"
#include "storage/dbfunc.h"

#include <QDateTime>

namespace {

// Ids go into IN lists bound, in chunks well below the drivers' placeholder limits.
constexpr int kChunk = 400;

QString quoted(const QString &column) { return QLatin1Char('`') + column + QLatin1Char('`'); }

QString placeholders(int count)
{
    QStringList marks;
    for (int i = 0; i < count; ++i)
        marks << QStringLiteral("?");
    return marks.join(QLatin1Char(','));
}

QVariantList idValues(const QStringList &ids)
{
    QVariantList values;
    for (const QString &id : ids)
        values << Dbfunc::idValue(id);
    return values;
}

QString logText(const QString &column)
{
    return SearchReplacer::tr("wurde per Suchen und Ersetzen geändert, Feld %1").arg(column);
}

} // namespace

QList<SearchReplacer::Field> SearchReplacer::fields()
{
    QList<Field> list{{tr("Titel"), QStringLiteral("title"), true},
                      {tr("Beschreibung"), QStringLiteral("desc"), true},
                      {tr("Notizen"), QStringLiteral("notes"), false},
                      {tr("Preis"), QStringLiteral("price"), true},
                      {tr("Name"), QStringLiteral("myname"), true},
                      {tr("Strasse"), QStringLiteral("street"), true},
                      {tr("Postleitzahl"), QStringLiteral("postalcode"), true},
                      {tr("Telefon"), QStringLiteral("myphone"), true}};
    for (int i = 1; i <= 5; ++i)
        list << Field{tr("Freifeld %1").arg(i), QStringLiteral("free_0%1").arg(i), false};
    list << Field{tr("SKU"), QStringLiteral("sku"), false};
    for (int i = 1; i <= 20; ++i)
        list << Field{tr("Bild %1").arg(i), i == 1 ? QStringLiteral("image") : QStringLiteral("image%1").arg(i), true};
    return list;
}

SearchReplacer::SearchReplacer(Dbfunc *db)
    : m_db(db)
{
}

bool SearchReplacer::run(const QStringList &ids, const QStringList &columns, const QString &search,
                         const QString &replacement, Insert where, const std::function<void()> &columnDone)
{
    // Only columns of the field table ever reach a statement.
    QStringList known;
    for (const Field &field : fields())
        known << field.column;
    for (const QString &column : columns) {
        if (!known.contains(column))
            return false;
    }
    const bool started = m_db->beginWork();
    bool ok = true;
    const QString mark = marker();
    if (search.startsWith(mark)) {
        ok = replaceAtAnchor(ids, columns, search.mid(mark.size()), replacement, true);
    } else if (search.endsWith(mark)) {
        ok = replaceAtAnchor(ids, columns, search.left(search.size() - mark.size()), replacement, false);
    } else if (!search.contains(mark)) {
        // The marker between other text asks for nothing.
        for (const QString &column : columns) {
            ok = search.isEmpty() ? insert(ids, column, replacement, where)
                                  : replaceAll(ids, column, search, replacement);
            if (!ok)
                break;
            if (columnDone)
                columnDone();
        }
    }
    return m_db->endWork(started, ok);
}

bool SearchReplacer::replaceAll(const QStringList &ids, const QString &column, const QString &search,
                                const QString &replacement)
{
    for (int from = 0; from < ids.size(); from += kChunk) {
        const QStringList chunk = ids.mid(from, kChunk);
        const QString sql = QStringLiteral("UPDATE items SET %1 = REPLACE(%1, ?, ?) WHERE id IN (%2)")
                                .arg(quoted(column), placeholders(chunk.size()));
        if (!m_db->executeSQL(sql, QVariantList{search, replacement} + idValues(chunk)))
            return false;
    }
    return logAll(ids, column);
}

bool SearchReplacer::insert(const QStringList &ids, const QString &column, const QString &text, Insert where)
{
    // An empty text column may hold NULL, which would swallow the joined text.
    const QString field = QStringLiteral("COALESCE(%1, '')").arg(quoted(column));
    QString joined;
    if (m_db->isMysql)
        joined = where == Insert::Back ? QStringLiteral("CONCAT(%1, ?)").arg(field)
                                       : QStringLiteral("CONCAT(?, %1)").arg(field);
    else
        joined = where == Insert::Back ? field + QStringLiteral(" || ?") : QStringLiteral("? || ") + field;
    for (int from = 0; from < ids.size(); from += kChunk) {
        const QStringList chunk = ids.mid(from, kChunk);
        const QString sql = QStringLiteral("UPDATE items SET %1 = %2 WHERE id IN (%3)")
                                .arg(quoted(column), joined, placeholders(chunk.size()));
        if (!m_db->executeSQL(sql, QVariantList{text} + idValues(chunk)))
            return false;
    }
    return logAll(ids, column);
}

bool SearchReplacer::replaceAtAnchor(const QStringList &ids, const QStringList &columns, const QString &anchor,
                                     const QString &replacement, bool upTo)
{
    for (const QString &id : ids) {
        for (const QString &column : columns) {
            const QString old = m_db->selectOne(QStringLiteral("SELECT %1 FROM items WHERE id=?").arg(quoted(column)),
                                                {Dbfunc::idValue(id)});
            const int at = old.indexOf(anchor);
            if (at < 0)
                continue;
            Statics::addWorkEntry(m_db, id, logText(column));
            const QString value = upTo ? replacement + old.mid(at + anchor.size()) : old.left(at) + replacement;
            if (!m_db->executeSQL(QStringLiteral("UPDATE items SET %1=? WHERE id=?").arg(quoted(column)),
                                  {value, Dbfunc::idValue(id)}))
                return false;
        }
    }
    return true;
}

// One statement per chunk of ads: a run over thousands of ads writes as many entries.
bool SearchReplacer::logAll(const QStringList &ids, const QString &column)
{
    const QString text = logText(column);
    const QString now = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    for (int from = 0; from < ids.size(); from += kChunk) {
        const QStringList chunk = ids.mid(from, kChunk);
        QStringList rows;
        QVariantList values;
        for (const QString &id : chunk) {
            rows << QStringLiteral("(?,?,?)");
            values << id.toLongLong() << text << now;
        }
        if (!m_db->executeSQL(QStringLiteral("INSERT INTO whatwedo (dbid, infotext, indate) VALUES ")
                                  + rows.join(QLatin1Char(',')),
                              values))
            return false;
    }
    return true;
}

bool SearchReplacer::markForUpdate(const QStringList &ids)
{
    const bool started = m_db->beginWork();
    bool ok = true;
    for (int from = 0; from < ids.size() && ok; from += kChunk) {
        const QStringList chunk = ids.mid(from, kChunk);
        const QVariantList values = idValues(chunk);
        ok = m_db->executeSQL(QStringLiteral("UPDATE items SET do_update_ebay=1, do_update_marktde=1, "
                                             "do_update_quoka=1, do_update_kalaydo=1 WHERE id IN (%1)")
                                  .arg(placeholders(chunk.size())),
                              values)
             && m_db->executeSQL(QStringLiteral("UPDATE ip_items_platforms SET ip_do_update=1 WHERE ip_parentid IN (%1)")
                                     .arg(placeholders(chunk.size())),
                                 values);
    }
    return m_db->endWork(started, ok);
}

void SearchReplacer::settle(const AdActionContext &context, const QStringList &ids, int folder)
{
    Dbfunc *db = context.db;
    if (folder != -9 && folder != -7) {
        context.rows->refreshAds(ids);
        return;
    }
    const QString workstation = Statics::GetComputerNameFromPC();
    QStringList moved;
    QMap<int, int> counts;
    for (const QString &id : ids) {
        const DbRow ad = db->select(QStringLiteral("SELECT folder, folderactive FROM items WHERE id=?"),
                                    {Dbfunc::idValue(id)})
                             .value(0);
        if (ad.isEmpty())
            continue;
        const int own = ad.value(QStringLiteral("folder")).toInt();
        if (!db->executeSQL(QStringLiteral("UPDATE items SET folder=-2, pcname=?, is_edit=0, folderold=? WHERE id=?"),
                            {workstation, own, Dbfunc::idValue(id)}))
            continue;
        moved << id;
        counts[counterFolderOf(own, ad.value(QStringLiteral("folderactive")).toInt())] -= 1;
        counts[-2] += 1;
    }
    context.rows->removeAds(moved);
    for (auto it = counts.constBegin(); it != counts.constEnd(); ++it)
        context.counters->changeCount(it.key(), it.value());
}
