#include "common/statics.h"

#include "common/counttext.h"
#include "common/loggableurl.h"
#include "csvimport/stringdata.h"
#include "csvimport/writer.h"
#include "storage/dbfunc.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTextCodec>

namespace {

using Row = QMap<QString, QVariant>;

const int kPictureColumns = 10;
const int kUploadTimeoutSeconds = 300;

enum ExportKind
{
    Csv = 1,
    Text = 2,
    Json = 3
};

QString tr(const char *text)
{
    return QCoreApplication::translate("Statics", text);
}

bool isWebAddress(const QString &target)
{
    const QString lower = target.toLower();
    return lower.contains(QLatin1String("https:")) || lower.contains(QLatin1String("http:"));
}

int exportKind(int type, const QString &target)
{
    if (isWebAddress(target))
        return Json;
    if (target.right(4).toLower() == QLatin1String(".txt"))
        return Text;
    if (target.right(5).toLower() == QLatin1String(".json"))
        return Json;
    return type == 0 ? Csv : type;
}

QJsonObject rowToJson(const Row &row)
{
    QJsonObject object;
    for (auto it = row.constBegin(); it != row.constEnd(); ++it)
        object.insert(it.key(), it.value().toString());
    return object;
}

QString cellText(const QVariant &value, int kind)
{
    QString text = value.toString();
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    if (kind == Text)
        text.replace(QLatin1Char('\n'), QLatin1String("<br>"));
    return text;
}

// The columns of one record: JSON members, table cells and, for the first record, the header.
void addColumns(const Row &row, int kind, bool first, QJsonObject &object, QStringList &cells,
                QStringList &header)
{
    for (auto it = row.constBegin(); it != row.constEnd(); ++it) {
        object.insert(it.key(), it.value().toString());
        if (first)
            header << it.key();
        cells << cellText(it.value(), kind);
    }
}

QString platformRowsCell(const QList<Row> &rows)
{
    QString cell;
    for (const Row &row : rows) {
        cell += QStringLiteral("<ip_items_platforms>");
        for (auto it = row.constBegin(); it != row.constEnd(); ++it)
            cell += QLatin1Char('<') + it.key() + QLatin1Char('>') + it.value().toString()
                    + QStringLiteral("</") + it.key() + QLatin1Char('>');
        cell += QStringLiteral("</ip_items_platforms>");
    }
    return cell;
}

} // namespace

bool Statics::exportData(Dbfunc *db, int type, const QString &target, const QList<int> &ids,
                         QString &resultText, bool conversations)
{
    const bool web = isWebAddress(target);
    const QString path = web ? db->getCurrentLogDir() + QStringLiteral("export.data.json") : target;
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly)) {
            resultText = tr("%1 kann nicht erstellt werden, Fehler %2").arg(path, file.errorString());
            return false;
        }
    }
    const int kind = exportKind(type, target);

    QtCSV::StringData table;
    QStringList header;
    QJsonArray records;
    int found = 0;
    // Unread, a row would be left out or written short: the export stops with the reason.
    QString unread;
    const auto rowsOf = [db, &unread](const QString &sql, const QVariantList &values) {
        DbRead<DbRows> read = db->select(sql, values);
        if (!read.ok()) {
            if (unread.isEmpty())
                unread = read.error();
            return DbRows();
        }
        return read.take();
    };
    for (const int id : ids) {
        const QString table_ = conversations ? QStringLiteral("conversationsx") : QStringLiteral("items");
        const QList<Row> rows = rowsOf(QStringLiteral("SELECT * FROM ") + table_ + QStringLiteral(" WHERE id=?"), {id});
        if (!unread.isEmpty())
            break;
        if (rows.isEmpty())
            continue;
        const bool first = found == 0;
        QJsonObject object;
        QStringList cells;
        addColumns(rows.first(), kind, first, object, cells, header);

        if (!conversations) {
            if (first)
                header << QStringLiteral("ip_data");
            if (kind == Json) {
                QJsonArray images;
                for (const Row &image : rowsOf(QStringLiteral("SELECT * FROM items_images WHERE itemid=?"), {id}))
                    images.append(rowToJson(image));
                object.insert(QStringLiteral("itemImages"), images);
            }
            if (!web) {
                const QList<Row> platforms =
                    rowsOf(QStringLiteral("SELECT * FROM ip_items_platforms WHERE ip_parentid=?"), {id});
                QJsonArray subData;
                for (const Row &platform : platforms)
                    subData.append(rowToJson(platform));
                object.insert(QStringLiteral("subData"), subData);
                cells << platformRowsCell(platforms);
            }
            if (kind == Csv) {
                if (first) {
                    for (int i = 1; i <= kPictureColumns; ++i)
                        header << QStringLiteral("ebay_image_url_%1").arg(i);
                }
                QStringList urls;
                for (const Row &image : rowsOf(QStringLiteral("SELECT * FROM items_images WHERE itemid=?"), {id}))
                    urls << image.value(QStringLiteral("imageurl")).toString();
                // Only as many addresses as the header names, so later columns never shift.
                urls = urls.mid(0, kPictureColumns);
                while (urls.size() < kPictureColumns)
                    urls << QString();
                cells << urls;
            }
        }
        if (!unread.isEmpty())
            break;
        table.addRow(cells);
        records.append(object);
        ++found;
    }
    if (!unread.isEmpty()) {
        QFile::remove(path);
        resultText = tr("Die Daten konnten nicht gelesen werden (%1), es wurde nichts exportiert")
                         .arg(Dbfunc::failureCause(unread));
        return false;
    }

    if (kind == Json) {
        QJsonObject document;
        document.insert(conversations ? QStringLiteral("messages") : QStringLiteral("ads"), records);
        WriteLogFile(path, QString::fromUtf8(QJsonDocument(document).toJson(QJsonDocument::Indented)));
        if (QFileInfo(path).size() == 0) {
            resultText = tr("%1 konnte nicht geschrieben werden").arg(path);
            return false;
        }
    } else if (found == 0) {
        resultText = tr("Es wurden keine Daten zum Exportieren gefunden");
        return false;
    } else if (!QtCSV::Writer::write(path, table, QStringLiteral(";"), QStringLiteral("\""),
                                     QtCSV::Writer::REWRITE, header, QStringList(),
                                     QTextCodec::codecForName("UTF-8"))) {
        resultText = tr("%1 konnte nicht geschrieben werden").arg(path);
        return false;
    }

    if (web) {
        qInfo() << "send" << path << "to" << loggableUrl(target);
        QFile file(path);
        QString body;
        if (file.open(QIODevice::ReadOnly))
            body = QString::fromUtf8(file.readAll());
        // Reply headers are only handed back for a successful answer.
        QMap<QString, QString> replyHeaders;
        const QString answer = HttpGetJson(target, body, QMap<QString, QString>(), kUploadTimeoutSeconds,
                                           &replyHeaders);
        // The answer may echo what was sent: only its size goes into the log.
        qInfo() << "JSON Export Target Result:" << answer.size() << "characters";
        if (replyHeaders.isEmpty()) {
            resultText = tr("Der Export an %1 ist fehlgeschlagen").arg(target);
            return false;
        }
    }

    resultText = conversations ? countText(found, tr("Es wurde %1 Nachricht erfolgreich exportiert"),
                                           tr("Es wurden %1 Nachrichten erfolgreich exportiert"))
                               : countText(found, tr("Es wurde %1 Anzeige erfolgreich exportiert"),
                                           tr("Es wurden %1 Anzeigen erfolgreich exportiert"));
    return true;
}
