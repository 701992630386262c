#include "adactions/salerecord.h"

#include "common/statics.h"
#include "storage/dbfunc.h"

#include <QCoreApplication>

QString SaleRecord::dateTimeText(const QDateTime &time)
{
    return time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QMap<QString, QVariant> SaleRecord::columns(const QDateTime &now) const
{
    // Empty texts, never null ones: the contact columns are NOT NULL.
    const auto text = [](const QString &value) { return value.isNull() ? QStringLiteral("") : value; };
    QMap<QString, QVariant> row;
    row.insert(QStringLiteral("myname"), text(recipient));
    row.insert(QStringLiteral("street"), text(street));
    row.insert(QStringLiteral("postalcode"), zip + QLatin1Char(' ') + city);
    row.insert(QStringLiteral("keywords"), text(tracking));
    row.insert(QStringLiteral("sale_convid"), conversationId);
    row.insert(QStringLiteral("sale_on"), text(saleOn));
    row.insert(QStringLiteral("sale_ship_country"), text(country));
    row.insert(QStringLiteral("sale_price"), QString::number(salePrice));
    row.insert(QStringLiteral("sale_datetime"), dateTimeText(now));
    row.insert(QStringLiteral("myphone"), QStringLiteral(""));
    return row;
}

QString SaleRecord::workText() const
{
    return QCoreApplication::translate("SaleRecord", "wurde auf %1 für %2 verkauft").arg(saleOn).arg(salePrice);
}

bool SaleRecord::write(Dbfunc *db, qint64 adId, const QMap<QString, QVariant> &extraColumns, const QDateTime &now) const
{
    QMap<QString, QVariant> row = columns(now);
    for (auto it = extraColumns.constBegin(); it != extraColumns.constEnd(); ++it)
        row.insert(it.key(), it.value());
    if (!db->updateSqlClean(row, QStringLiteral("items"), QStringLiteral("id=") + QString::number(adId)))
        return false;
    Statics::addWorkEntry(db, QString::number(adId), workText());
    return true;
}

bool SaleRecord::moveIntoSaleFolder(Dbfunc *db, qint64 adId, int targetFolder, int *fromFolder) const
{
    const bool started = db->beginWork();
    // The dialog stays open while the user works on: the ad may have moved or gone meanwhile.
    const DbRead<DbRows> found = db->select(QStringLiteral("SELECT folder FROM items WHERE id=?"), {adId});
    bool ok = found.ok() && !found->isEmpty();
    const int from = ok ? found->first().value(QStringLiteral("folder")).toInt() : 0;
    if (ok) {
        const QDateTime now = QDateTime::currentDateTime();
        QMap<QString, QVariant> move;
        move.insert(QStringLiteral("folder"), targetFolder);
        move.insert(QStringLiteral("folderold"), from);
        if (targetFolder == -21 || targetFolder == -22)
            move.insert(QStringLiteral("sale_pay_datetime"), dateTimeText(now));
        if (targetFolder == -22)
            move.insert(QStringLiteral("sale_ship_datetime"), dateTimeText(now));
        ok = write(db, adId, move, now);
    }
    if (!db->endWork(started, ok))
        return false;
    if (fromFolder)
        *fromFolder = from;
    return true;
}
