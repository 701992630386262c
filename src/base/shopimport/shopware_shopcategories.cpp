// Shopware categories: the shop's category tree mirrored as interface folders. The
// category without parent is the interface folder itself.
#include "shopimport/shopjson.h"
#include "shopimport/shopware.h"

#include "common/jsonparse.h"
#include "common/outsidefield.h"
#include "common/pagedumps.h"

#include <QDebug>
#include <QHash>

#include <stdexcept>

namespace {

struct KnownFolder
{
    int id = 0;
    QString name;
};

} // namespace

bool Shopware::GetCategories(Dbfunc &db)
{
    lastError = QStringLiteral("");
    const QString answer = createRequest(QStringLiteral("categories?limit=10000"));
    // The answer stays in the log folder only when no tree could be taken from it.
    PageDumps dumps(db, QStringLiteral("shopware/categories_"), QStringLiteral(".json"));
    dumps.add(1, answer);
    const auto unusable = [&dumps] {
        dumps.failed();
        return false;
    };
    if (!lastError.isEmpty() || answer.isEmpty())
        return unusable();
    QString parseError;
    const QJsonValue value = parseJson(answer, parseError);
    if (value.isUndefined()) {
        lastError = tr("Die Rückgabe konnte nicht gelesen werden");
        return unusable();
    }
    if (!value.isObject()) {
        lastError = tr("Die Rückgabe ist kein gültiges Objekt");
        return unusable();
    }
    const QJsonObject object = value.toObject();
    const FieldRead<bool> success = OutsideField::flag(object, QStringLiteral("success"));
    if (!success.ok()) {
        lastError = tr("Die Rückgabe konnte nicht gelesen werden, kein Erfolgselement vorhanden");
        return unusable();
    }
    if (!success.value())
        return unusable();
    // An answer without its list of categories is none.
    const FieldRead<QJsonArray> listed = OutsideField::array(object, QStringLiteral("data"));
    if (!listed.ok()) {
        lastError = tr("Die Rückgabe konnte nicht gelesen werden");
        return unusable();
    }

    QHash<QString, KnownFolder> known;
    // Unread, every category would pass for new and be made a second time.
    const DbRead<DbRows> rows =
        db.select(QStringLiteral("SELECT externalid,id,foldername FROM folders WHERE externalid LIKE ? ESCAPE '!'"),
                  {Dbfunc::likeLiteral(uid + QLatin1Char('_')) + QLatin1Char('%')});
    if (!rows.ok()) {
        lastError = tr("Die Ordner der Schnittstelle konnten nicht gelesen werden: %1").arg(rows.error());
        return false;
    }
    for (const DbRow &row : *rows)
        known.insert(row.value(QStringLiteral("externalid")).toString(),
                     KnownFolder{row.value(QStringLiteral("id")).toInt(), row.value(QStringLiteral("foldername")).toString()});

    // The total only feeds the progress.
    const FieldRead<int> stated = ShopJson::count(object.value(QLatin1String("total")));
    const int total = stated.ok() ? stated.value() : 0;
    QJsonArray categories = listed.value();
    // Categories without parent (null reads as 0) come first.
    ShopJson::sortByIntMember(categories, QStringLiteral("parentId"));

    QList<InterfaceFolders::Request> requests;
    const bool started = db.beginWork();
    bool ok = true;
    int interfaceFolder = 0;
    bool haveInterfaceFolder = false;
    int n = 0;
    for (const QJsonValue &entry : qAsConst(categories)) {
        if (!ok)
            break;
        ++n;
        // The shop's total may be short of the list it sends.
        const int shownTotal = qMax(total, n);
        emit getStatus(tr("Lese shopware Kategorien (%1/%2)").arg(n).arg(shownTotal), shownTotal, n);
        // A category whose id, parent or name can't be read leaves its folder as it is.
        const FieldRead<QJsonObject> read = OutsideField::object(entry);
        const QJsonObject category = read.ok() ? read.value() : QJsonObject();
        const FieldRead<qint64> categoryId = OutsideField::whole(category, QStringLiteral("id"));
        const FieldRead<qint64> parentId = OutsideField::whole(category, QStringLiteral("parentId"));
        const FieldRead<QString> categoryName = OutsideField::text(category, QStringLiteral("name"));
        if (!categoryId.ok() || parentId.state() == FieldState::OtherType
            || (parentId.ok() && !categoryName.ok())) {
            qWarning().noquote() << "Shopware category not read whole, its folder stays";
            continue;
        }
        const QString id = QString::number(categoryId.value());
        const QString key = uid + QLatin1Char('_') + id;
        if (!parentId.ok()) {
            if (known.contains(key)) {
                interfaceFolder = known.value(key).id;
                if (known.value(key).name != name) {
                    ok = db.executeSQL(QStringLiteral("UPDATE folders SET foldername=? WHERE id=?"), {name, interfaceFolder});
                    known[key].name = name;
                }
            } else {
                interfaceFolder = db.insertSqlClean({{QStringLiteral("foldername"), name},
                                                     {QStringLiteral("modul"), -33},
                                                     {QStringLiteral("externalid"), key},
                                                     {QStringLiteral("folderparentid"), -33},
                                                     {QStringLiteral("platform"), QStringLiteral("Shopware")}},
                                                    QStringLiteral("folders"));
                ok = interfaceFolder > 0;
                known.insert(key, KnownFolder{interfaceFolder, name});
            }
            haveInterfaceFolder = true;
            requests << InterfaceFolders::Request{InterfaceFolders::Request::Api, interfaceFolder, key,
                                                  QStringLiteral("Shopware"), name};
            continue;
        }
        if (!haveInterfaceFolder) {
            // Nothing was written yet: the interface folder comes first.
            if (!db.endWork(started, false))
                qWarning().noquote() << "Shopware folders: the unit could not be rolled back:" << db.lastError;
            dumps.failed();
            throw std::invalid_argument(tr("Die Hauptkategorie konnte weder gefunden noch angelegt werden").toStdString());
        }
        const QString parentKey = uid + QLatin1Char('_') + QString::number(parentId.value());
        if (!known.contains(parentKey)) {
            qInfo().noquote() << "Kategorie " << parentKey << "nicht gefunden";
            continue;
        }
        if (!known.contains(key)) {
            const int folder = db.insertSqlClean({{QStringLiteral("foldername"), categoryName.value()},
                                                  {QStringLiteral("modul"), -33},
                                                  {QStringLiteral("externalid"), key},
                                                  {QStringLiteral("folderparentid"), known.value(parentKey).id},
                                                  {QStringLiteral("platform"), QStringLiteral("ShopwareFolder")}},
                                                 QStringLiteral("folders"));
            ok = folder > 0;
            known.insert(key, KnownFolder{folder, categoryName.value()});
            requests << InterfaceFolders::Request{InterfaceFolders::Request::Item, folder, key, parentKey, categoryName.value()};
        } else if (known.value(key).name != categoryName.value()) {
            ok = db.executeSQL(QStringLiteral("UPDATE folders SET foldername=? WHERE id=?"),
                               {categoryName.value(), known.value(key).id});
            known[key].name = categoryName.value();
            requests << InterfaceFolders::Request{InterfaceFolders::Request::Item, known.value(key).id, key, parentKey,
                                                  categoryName.value()};
        }
    }
    // The tree shows the folders only once their rows stand.
    if (!db.endWork(started, ok)) {
        lastError = tr("Die Ordner der Schnittstelle konnten nicht gespeichert werden: %1").arg(db.lastError);
        return false;
    }
    sendFolderRequests(requests);
    return true;
}
