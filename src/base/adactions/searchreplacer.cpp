#include "adactions/searchreplacer.h"

#include "adactions/adpostings.h"
#include "common/statics.h"
#include "storage/dbfunc.h"
#include "storage/idchunks.h"

#include <QDateTime>
#include <QHash>

namespace {

QString quoted(const QString &column) { return QLatin1Char('`') + column + QLatin1Char('`'); }

QVariantList idValues(const QStringList &ids)
{
    QVariantList values;
    values.reserve(ids.size());
    for (const QString &id : ids)
        values << Dbfunc::idValue(id);
    return values;
}

} // namespace

QList<SearchReplacer::Field> SearchReplacer::fields()
{
    QList<Field> list{{tr("Titel"), QStringLiteral("title"), true},
                      {tr("Beschreibung"), QStringLiteral("desc"), true},
                      {tr("Notizen"), QStringLiteral("notes"), false},
                      {tr("Preis"), QStringLiteral("price"), true},
                      {tr("Name"), QStringLiteral("myname"), true},
                      {tr("Straße"), QStringLiteral("street"), true},
                      {tr("Postleitzahl"), QStringLiteral("postalcode"), true},
                      {tr("Telefon"), QStringLiteral("myphone"), true}};
    for (int i = 1; i <= 5; ++i)
        list << Field{tr("Freifeld %1").arg(i), QStringLiteral("free_0%1").arg(i), false};
    list << Field{tr("SKU"), QStringLiteral("sku"), false};
    for (int i = 1; i <= 20; ++i)
        list << Field{tr("Bild %1").arg(i), i == 1 ? QStringLiteral("image") : QStringLiteral("image%1").arg(i), true};
    return list;
}

// Qt's case folding covers every letter, umlauts included, the same way as the list search.
QString SearchReplacer::applied(const QString &text, const Request &request)
{
    const Qt::CaseSensitivity sensitivity = request.ignoreCase ? Qt::CaseInsensitive : Qt::CaseSensitive;
    const QString mark = marker();
    const QString &search = request.search;
    if (search.isEmpty())
        return request.where == Insert::Back ? text + request.replacement : request.replacement + text;
    if (search.startsWith(mark)) {
        const QString anchor = search.mid(mark.size());
        const int at = text.indexOf(anchor, 0, sensitivity);
        return at < 0 ? text : request.replacement + text.mid(at + anchor.size());
    }
    if (search.endsWith(mark)) {
        const QString anchor = search.left(search.size() - mark.size());
        const int at = text.indexOf(anchor, 0, sensitivity);
        return at < 0 ? text : text.left(at) + request.replacement;
    }
    // The marker between other text asks for nothing.
    if (search.contains(mark))
        return text;
    return QString(text).replace(search, request.replacement, sensitivity);
}

SearchReplacer::SearchReplacer(Dbfunc *db)
    : m_db(db)
{
}

bool SearchReplacer::run(const QStringList &ids, const Request &request, int folder, Outcome *outcome,
                         const std::function<void(int, int)> &progress)
{
    *outcome = Outcome();
    // Only columns of the field table ever reach a statement.
    QStringList known;
    for (const Field &field : fields())
        known << field.column;
    for (const QString &column : request.columns) {
        if (!known.contains(column))
            return false;
    }
    const bool started = m_db->beginWork();
    const bool ok = change(ids, request, folder, outcome, progress);
    if (m_db->endWork(started, ok))
        return true;
    *outcome = Outcome();
    return false;
}

bool SearchReplacer::change(const QStringList &ids, const Request &request, int folder, Outcome *outcome,
                            const std::function<void(int, int)> &progress)
{
    QHash<QString, Field> byColumn;
    for (const Field &field : fields())
        byColumn.insert(field.column, field);
    QStringList selected;
    for (const QString &column : request.columns)
        selected << quoted(column);
    const QString read = QStringLiteral("SELECT id, folder, folderactive, %1 FROM items WHERE id IN (%2)")
                             .arg(selected.join(QStringLiteral(", ")), QStringLiteral("%1"));
    const bool movesOnline = folder == -9 || folder == -7;
    QList<QPair<QString, QString>> entries;
    QStringList online;
    for (int from = 0; from < ids.size(); from += IdChunks::kIdsPerStatement) {
        if (progress)
            progress(from, ids.size());
        const QStringList chunk = ids.mid(from, IdChunks::kIdsPerStatement);
        bool ok = false;
        const DbRows rows = IdChunks::select(*m_db, read, idValues(chunk), &ok);
        if (!ok)
            return false;
        QHash<QString, int> rowOf;
        for (int i = 0; i < rows.size(); ++i)
            rowOf.insert(rows.at(i).value(QStringLiteral("id")).toString(), i);
        for (const QString &id : chunk) {
            const auto found = rowOf.constFind(Dbfunc::idValue(id).toString());
            if (found == rowOf.constEnd())
                continue; // gone meanwhile
            const DbRow &row = rows.at(found.value());
            QStringList sets;
            QVariantList values;
            bool onlineChanged = false;
            for (const QString &column : request.columns) {
                const QString old = row.value(column).toString();
                const QString now = applied(old, request);
                if (now == old)
                    continue;
                sets << quoted(column) + QStringLiteral("=?");
                values << now;
                const Field &field = byColumn[column];
                onlineChanged = onlineChanged || field.online;
                entries << qMakePair(id, tr("wurde per Suchen und Ersetzen geändert, Feld %1").arg(field.entry));
            }
            if (sets.isEmpty())
                continue;
            values << Dbfunc::idValue(id);
            if (!m_db->executeSQL(QStringLiteral("UPDATE items SET %1 WHERE id=?").arg(sets.join(QStringLiteral(", "))),
                                  values))
                return false;
            outcome->changed << id;
            if (!onlineChanged)
                continue;
            online << id;
            const int own = row.value(QStringLiteral("folder")).toInt();
            if (movesOnline && (own == -9 || own == -7)) {
                outcome->moved << id;
                outcome->counts[counterFolderOf(own, row.value(QStringLiteral("folderactive")).toInt())] -= 1;
                outcome->counts[-2] += 1;
            }
        }
    }
    if (progress)
        progress(ids.size(), ids.size());
    return log(entries) && mark(online) && move(outcome->moved);
}

// One statement per chunk of entries: a run over thousands of ads writes as many entries.
bool SearchReplacer::log(const QList<QPair<QString, QString>> &entries)
{
    const QString now = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    for (int from = 0; from < entries.size(); from += IdChunks::kIdsPerStatement / 3) {
        const auto chunk = entries.mid(from, IdChunks::kIdsPerStatement / 3);
        QStringList rows;
        QVariantList values;
        for (const auto &entry : chunk) {
            rows << QStringLiteral("(?,?,?)");
            values << entry.first.toLongLong() << entry.second << now;
        }
        if (!m_db->executeSQL(QStringLiteral("INSERT INTO whatwedo (dbid, infotext, indate) VALUES ")
                                  + rows.join(QLatin1Char(',')),
                              values))
            return false;
    }
    return true;
}

// The update marks of the postings, so the listing worker sends the new texts.
bool SearchReplacer::mark(const QStringList &ids)
{
    const QVariantList values = idValues(ids);
    return IdChunks::execute(*m_db,
                             QStringLiteral("UPDATE items SET do_update_ebay=1, do_update_marktde=1, "
                                            "do_update_quoka=1, do_update_kalaydo=1 WHERE id IN (%1)"),
                             {}, values)
           && IdChunks::execute(*m_db, QStringLiteral("UPDATE ip_items_platforms SET ip_do_update=1 WHERE "
                                                      "ip_parentid IN (%1)"),
                                {}, values);
}

// Running ads go into the outbox for this workstation's listing worker. MySQL assigns from
// left to right: the old folder is kept before it is overwritten.
bool SearchReplacer::move(const QStringList &ids)
{
    return IdChunks::execute(*m_db,
                             QStringLiteral("UPDATE items SET folderold=folder, folder=-2, pcname=?, is_edit=0 "
                                            "WHERE id IN (%1)"),
                             {Statics::GetComputerNameFromPC()}, idValues(ids));
}
