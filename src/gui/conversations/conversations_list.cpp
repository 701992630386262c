// The conversation list: whole loads, single-row upkeep and the data of a row.
#include "conversations/conversations.h"
#include "ui_conversations.h"

#include "common/statics.h"
#include "conversations/conversationlistquery.h"
#include "storage/dbfunc.h"
#include "storage/platformid.h"
#include "storage/textfold.h"

#include <QDate>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTime>

void Conversations::loadData(int folder, QString ids, bool force)
{
    m_hasLoaded = true;
    currentFolder = folder;

    ConversationListQuery query;
    query.folder = folder;
    query.search = ui->SearchByConv->text().trimmed();
    query.inText = ui->SearchByConvInText->isChecked();
    if (!query.search.isEmpty() && query.inText) {
        const DbRead<DbRows> notes =
            m_db->select(QStringLiteral("SELECT parentid FROM conversationsx_notes WHERE ")
                             + TextFold::containsCondition(QStringLiteral("note"), m_db->isMysql),
                         {TextFold::containsValue(query.search, m_db->isMysql)});
        // A search without the notes' hits would list fewer conversations than there are.
        if (!notes.ok()) {
            tellUnread(tr("Die Konversationen konnten nicht gesucht werden"), notes.error());
            emit UpdateButtons();
            return;
        }
        for (const DbRow &note : notes.value())
            query.noteMatches << note.value(QStringLiteral("parentid")).toInt();
    }
    query.archive = ui->ShowArchiv->isChecked();
    ui->actionArchivieren->setText(query.archive ? tr("Wiederherstellen") : tr("Archivieren"));
    query.account = ui->accountBox->currentData().toInt();
    query.filter = ui->filterbox->currentData().toInt();
    query.ids = ids;
    query.mysql = m_db->isMysql;
    query.limit = ui->Limitor->currentData().toInt();
    const ConversationListStatement statement = query.build();

    if (!force && statement.key() == lastListQuery) {
        emit UpdateButtons();
        return;
    }
    QSqlQuery rows(m_db->database());
    const bool read = m_db->selectQuery(rows, statement.sql, statement.values);
    // A failed query is not remembered, so the next load tries again; the list keeps what it showed.
    lastListQuery = read ? statement.key() : QString();
    if (!read) {
        tellUnread(tr("Die Konversationen konnten nicht gelesen werden"), m_db->lastError);
        emit UpdateButtons();
        return;
    }

    ui->messagelist->setUpdatesEnabled(false);
    ui->messagelist->clear();
    {
        // Each row's map is filled in key order, which keeps long lists quick.
        const QSqlRecord record = rows.record();
        QMap<QString, int> columns;
        for (int i = 0; i < record.count(); ++i)
            columns.insert(record.fieldName(i), i);
        // One reading of the clock for the whole list.
        const QDate today = QDate::currentDate();
        while (rows.next()) {
            DbRow row;
            for (auto column = columns.cbegin(); column != columns.cend(); ++column)
                row.insert(row.cend(), column.key(), rows.value(column.value()));
            auto *item = new QListWidgetItem;
            fillItem(item, row, today);
            ui->messagelist->addItem(item);
        }
        rows.finish();
    }
    ui->messagelist->setUpdatesEnabled(true);
    if (ui->messagelist->count() > 0) {
        ui->messagelist->setCurrentRow(0);
        ui->messagelist->setFocus();
    }

    const DbRead<QString> total = m_db->selectOne(statement.countSql, statement.values);
    if (total.ok())
        ui->Limitor->setVisible(total.value().toInt() > 150);
    else
        tellUnread(tr("Die Konversationen konnten nicht gezählt werden"), total.error());
    emit UpdateButtons();
}

void Conversations::reloadCurrent()
{
    loadData(currentFolder, QString(), false);
}

void Conversations::searchby_returnPressed()
{
    reloadCurrent();
    ui->SearchByConv->setFocus();
}

void Conversations::searchby_textChanged(const QString &text)
{
    if (!text.isEmpty())
        return;
    reloadCurrent();
    ui->SearchByConv->setFocus();
}

void Conversations::on_ShowArchiv_clicked()
{
    reloadCurrent();
}

void Conversations::on_Limitor_currentIndexChanged(int)
{
    if (!m_fillingBoxes && m_hasLoaded)
        reloadCurrent();
}

void Conversations::on_accountBox_currentIndexChanged(int)
{
    if (!m_fillingBoxes && m_hasLoaded)
        reloadCurrent();
}

void Conversations::on_filterbox_currentIndexChanged(int)
{
    if (!m_fillingBoxes && m_hasLoaded)
        reloadCurrent();
}

// ---- single rows ----

QListWidgetItem *Conversations::findRow(const QString &id) const
{
    for (int row = 0; row < ui->messagelist->count(); ++row) {
        QListWidgetItem *item = ui->messagelist->item(row);
        if (item->data(kIdRole).toString() == id)
            return item;
    }
    return nullptr;
}

QMap<QString, QVariant> Conversations::readRow(const QString &id)
{
    const ConversationListStatement statement = ConversationListQuery::single(id);
    const DbRead<DbRows> rows = m_db->select(statement.sql, statement.values);
    if (!rows.ok()) {
        tellUnread(tr("Die Konversation konnte nicht neu gelesen werden"), rows.error());
        return QMap<QString, QVariant>();
    }
    return rows.value().isEmpty() ? QMap<QString, QVariant>() : rows.value().first();
}

void Conversations::findAndRemove(const QString &id)
{
    QListWidgetItem *item = findRow(id);
    if (!item)
        return;
    delete ui->messagelist->takeItem(ui->messagelist->row(item));
}

void Conversations::findAndUpdate(const QString &id)
{
    QListWidgetItem *item = findRow(id);
    if (!item)
        return;
    const QMap<QString, QVariant> row = readRow(id);
    if (row.isEmpty())
        return;
    if (ui->filterbox->currentData().toInt() == 1
        && row.value(QStringLiteral("boundness")).toString() == QLatin1String("OUTBOUND")) {
        findAndRemove(id);
        return;
    }
    UpdateListItem(item, row);
    if (firstSelectedId() == id)
        on_messagelist_itemSelectionChanged();
}

void Conversations::FindOrAdd(QString id, bool moveToTop)
{
    QListWidgetItem *item = findRow(id);
    if (!item) {
        if ((currentFolder == 0 || currentFolder == -4) && !ui->ShowArchiv->isChecked()) {
            const QMap<QString, QVariant> row = readRow(id);
            if (!row.isEmpty()) {
                auto *fresh = new QListWidgetItem;
                UpdateListItem(fresh, row);
                ui->messagelist->insertItem(0, fresh);
            }
        }
        return;
    }
    const QMap<QString, QVariant> row = readRow(id);
    if (row.isEmpty())
        return;
    if (firstSelectedId() == id) {
        UpdateListItem(item, row);
        rebuildMessages();
        return;
    }
    if (moveToTop) {
        // The same item moves, so the reply state kept only in the list goes along.
        ui->messagelist->takeItem(ui->messagelist->row(item));
        UpdateListItem(item, row);
        ui->messagelist->insertItem(0, item);
    } else {
        UpdateListItem(item, row);
    }
}

// ---- the data of a row ----

namespace {

// The number written with `length` digits at `at`; false for anything else.
bool digitsAt(const QString &text, int at, int length, int &value)
{
    value = 0;
    for (int i = at; i < at + length; ++i) {
        const QChar c = text.at(i);
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
        value = value * 10 + (c.unicode() - '0');
    }
    return true;
}

} // namespace

QString Conversations::dateText(const QString &received, const QDate &today)
{
    // "yyyy-MM-dd HH:mm:ss" read by hand: a local date-time per row costs a time-zone
    // look-up, and a list may hold thousands of rows.
    int year, month, day, hour, minute, second;
    if (received.size() != 19 || received.at(4) != QLatin1Char('-') || received.at(7) != QLatin1Char('-')
        || received.at(10) != QLatin1Char(' ') || received.at(13) != QLatin1Char(':')
        || received.at(16) != QLatin1Char(':') || !digitsAt(received, 0, 4, year) || !digitsAt(received, 5, 2, month)
        || !digitsAt(received, 8, 2, day) || !digitsAt(received, 11, 2, hour) || !digitsAt(received, 14, 2, minute)
        || !digitsAt(received, 17, 2, second))
        return QString();
    const QDate date(year, month, day);
    const QTime time(hour, minute, second);
    if (!date.isValid() || !time.isValid())
        return QString();
    const QString clock = time.toString(QStringLiteral("HH:mm"));
    if (date == today)
        return clock + tr(" Uhr");
    if (date == today.addDays(-1))
        return tr("Gestern, ") + clock + tr(" Uhr");
    return date.toString(QStringLiteral("dd.MM.yy"));
}

QString Conversations::accountLabel(const QMap<QString, QVariant> &row)
{
    QString adReference = row.value(QStringLiteral("adid")).toString();
    if (adReference.contains(QLatin1Char('|'))) {
        const QStringList parts = adReference.split(QLatin1Char('|'));
        if (parts.size() > 1)
            adReference = parts.at(1);
    }
    QString name = row.value(QStringLiteral("accountname")).toString();
    if (name.isEmpty())
        name = row.value(QStringLiteral("username")).toString();
    return name + QStringLiteral(" - ") + adReference;
}

void Conversations::UpdateListItem(QListWidgetItem *item, QMap<QString, QVariant> row)
{
    fillItem(item, row, QDate::currentDate());
}

void Conversations::fillItem(QListWidgetItem *item, const QMap<QString, QVariant> &row, const QDate &today)
{
    const auto text = [&row](const char *column) { return row.value(QLatin1String(column)).toString(); };
    item->setData(Qt::DisplayRole, text("adtitle"));
    QString picture = text("adimage");
    Statics::FixImagePath(picture, m_db, true, false);
    item->setData(Qt::DecorationRole, picture);
    item->setData(kTextRole, text("textshort"));
    item->setData(kBuyerRole, text("platform") == PlatformId::willhaben() ? text("sellername") : text("buyername"));
    item->setData(kSellerRole, text("sellername"));
    item->setData(kRoleRole, text("role"));
    item->setData(kDateRole, dateText(text("receiveddate"), today));
    item->setData(kIdRole, text("id"));
    item->setData(kPlatformRole, text("platform"));
    item->setData(kUnreadRole, row.value(QStringLiteral("unread")).toInt());
    item->setData(kBoundnessRole, text("boundness"));
    item->setData(kAdIdRole, text("adid"));
    item->setData(kViewsRole, text("viewcount"));
    item->setData(kWatchersRole, text("watchcount"));
    item->setData(kPriceRole, text("price"));
    item->setData(kPriceTypeRole, text("pricetype"));
    item->setData(kFolderRole, row.value(QStringLiteral("folder")).toInt());
    item->setData(kMarkerRole, text("marker"));
    item->setData(kAccountRole, text("account"));
    item->setData(kCidRole, text("cid"));
    item->setData(kAccountLabelRole, accountLabel(row));
    item->setData(kCidLongRole, text("cidlong"));
    item->setData(kFixedNoteRole, text("fixednote"));
    // The reply state lives in the list (draft, reply in flight, draft attachments) and is
    // left alone; a send error the store does not know stays until the next send.
    const QString lastError = text("lasterror");
    if (!lastError.isEmpty() || !item->data(kLastErrorRole).isValid())
        item->setData(kLastErrorRole, lastError);
}
