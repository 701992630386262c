#include "shopimport/shopsetupdialog.h"

#include "common/shownerror.h"
#include "common/secretvalues.h"
#include "common/statics.h"
#include "shopimport/setupafterbuy.h"
#include "shopimport/setupebay.h"
#include "shopimport/setupjtl.h"
#include "shopimport/setupmagento.h"
#include "shopimport/setupplentymarkets.h"
#include "shopimport/setupshopware.h"
#include "shopimport/setupwoocommerce.h"
#include "storage/accountdatabase.h"
#include "storage/accountitem.h"
#include "storage/platformid.h"
#include "storage/simplecrypt.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QDebug>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QLayout>
#include <QSqlDatabase>
#include <QSqlError>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QUrl>

#include <functional>

namespace {
int s_checkTimeout = 30;
} // namespace

QDialog *ShopSetupDialog::create(const QString &kind, int id, QWidget *parent)
{
    const QString lower = kind.toLower();
    if (lower == QLatin1String("shopware"))
        return new SetupShopware(id, parent);
    if (lower == QLatin1String("ebay"))
        return new SetupEbay(id, parent);
    if (lower == QLatin1String("jtl"))
        return new SetupJtl(id, parent);
    if (lower == QLatin1String("plentymarkets"))
        return new SetupPlentymarkets(id, parent);
    if (lower == QLatin1String("afterbuy"))
        return new SetupAfterbuy(id, parent);
    if (lower == QLatin1String("magento"))
        return new SetupMagento(id, parent);
    if (lower == QLatin1String("woocommerce") || lower == QLatin1String("individual"))
        return new SetupWooCommerce(id, parent, lower, QString());
    // The bridge kinds reached through the relay, by the title their tag carries.
    static const QStringList titles{QStringLiteral("Gambio"),  QStringLiteral("PrestaShop"), QStringLiteral("shopify"),
                                    QStringLiteral("tricoma"), QStringLiteral("shopware6"),  QStringLiteral("eurostocks")};
    for (const QString &title : titles)
        if (lower == title.toLower())
            return new SetupWooCommerce(id, parent, QStringLiteral("individual"), title);
    return nullptr;
}

int ShopSetupDialog::checkTimeout()
{
    return s_checkTimeout;
}

void ShopSetupDialog::setCheckTimeout(int seconds)
{
    s_checkTimeout = seconds;
}

ShopSetupDialog::ShopSetupDialog(QWidget *parent)
    : QDialog(parent)
    , m_id(0)
{
}

// ---- target accounts ----

void ShopSetupDialog::setAccountBoxes(const QList<QComboBox *> &boxes)
{
    static const QStringList platforms{PlatformId::ebayKleinanzeigen(), PlatformId::marktDe(), PlatformId::quoka(),
                                       PlatformId::shpock(), PlatformId::willhaben()};
    static const QStringList columns{QStringLiteral("extapis_account_ebay"), QStringLiteral("extapis_account_marktde"),
                                     QStringLiteral("extapis_account_quoka"), QStringLiteral("extapis_account_shpock"),
                                     QStringLiteral("extapis_account_willhabenat")};
    m_accounts.clear();
    for (int i = 0; i < boxes.size() && i < platforms.size(); ++i) {
        if (!boxes.at(i))
            continue;
        boxes.at(i)->clear();
        boxes.at(i)->addItem(tr("- Bitte auswählen -"), 0);
        m_accounts.append({boxes.at(i), platforms.at(i), columns.at(i)});
    }
    AccountDatabase accounts(QStringLiteral("ShopSetupAccounts"));
    const DbRead<QList<AccountItem>> list = accounts.SelectAccounts(QStringLiteral("ORDER BY accountname ASC"));
    if (!list.ok())
        noteUnread(list.error());
    for (const AccountItem &account : list.ok() ? list.value() : QList<AccountItem>()) {
        for (const AccountBox &entry : qAsConst(m_accounts)) {
            if (account.platform.compare(entry.platform, Qt::CaseInsensitive) == 0)
                entry.box->addItem(account.accountname, account.id);
        }
    }
    for (const AccountBox &entry : qAsConst(m_accounts)) {
        entry.box->setEnabled(entry.box->count() > 1);
        entry.box->setToolTip(entry.box->count() > 1 ? QString()
                                                     : tr("Für diesen Marktplatz ist noch kein Konto eingerichtet"));
    }
}

void ShopSetupDialog::presetAccounts(const DbRow &row)
{
    for (const AccountBox &entry : qAsConst(m_accounts)) {
        // An account that is gone leaves the placeholder: it is no target any more.
        const int index = entry.box->findData(row.value(entry.column).toInt(), Qt::UserRole, Qt::MatchExactly);
        if (index > 0)
            entry.box->setCurrentIndex(index);
    }
}

void ShopSetupDialog::setAccountBoxesEnabled(bool enabled)
{
    for (const AccountBox &entry : qAsConst(m_accounts))
        entry.box->setEnabled(enabled);
}

bool ShopSetupDialog::checkTargetAccount(const QString &message)
{
    bool anyAccount = false;
    for (const AccountBox &entry : qAsConst(m_accounts)) {
        if (entry.box->currentIndex() > 0)
            return true;
        anyAccount = anyAccount || entry.box->count() > 1;
    }
    // Without any account there is nothing to choose: the user has to make one first.
    Statics::showMessage(this, anyAccount ? message : noAccountMessage(), 0);
    return false;
}

QString ShopSetupDialog::noAccountMessage()
{
    return tr("Es ist noch kein Marktplatz-Konto eingerichtet. Richte zuerst ein Marktplatz-Konto ein, dann kannst "
              "Du es hier als Zielkonto festlegen.");
}

void ShopSetupDialog::addAccountValues(QVariantMap &values) const
{
    for (const AccountBox &entry : m_accounts)
        values.insert(entry.column, entry.box->currentIndex() > 0 ? entry.box->currentData().toInt() : 0);
}

QString ShopSetupDialog::targetAccountMessage()
{
    return tr("Du musst unter „Zielkonten und Datenquellen“ mindestens ein Zielkonto festlegen");
}

// ---- the row ----

DbRow ShopSetupDialog::readRow(Dbfunc &db, int id)
{
    if (id <= 0)
        return DbRow();
    const DbRead<DbRows> rows = db.select(QStringLiteral("SELECT * FROM extapis WHERE id=?"), {id});
    if (!rows.ok()) {
        noteUnread(rows.error());
        return DbRow();
    }
    return rows.value().isEmpty() ? DbRow() : rows.value().first();
}

void ShopSetupDialog::noteUnread(const QString &error)
{
    qWarning().noquote() << "Interface settings could not be read:" << error;
    if (m_unread.isEmpty())
        m_unread = error.isEmpty() ? QStringLiteral("?") : error;
}

void ShopSetupDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (!rowUnread())
        return;
    // Fields filled with defaults would be stored over the interface's own: only closing is left.
    const std::function<void(QWidget *)> lock = [&lock](QWidget *parent) {
        for (QWidget *child : parent->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
            if (qobject_cast<QDialogButtonBox *>(child))
                continue;
            if (child->findChild<QDialogButtonBox *>())
                lock(child);
            else
                child->setEnabled(false);
        }
    };
    lock(this);
    for (QDialogButtonBox *box : findChildren<QDialogButtonBox *>()) {
        for (QAbstractButton *button : box->buttons())
            button->setEnabled(box->buttonRole(button) == QDialogButtonBox::RejectRole);
    }
    const QString reason = m_unread;
    QTimer::singleShot(0, this, [this, reason] {
        Statics::showMessage(this,
                             tr("Die Einstellungen der Schnittstelle können gerade nicht gelesen werden (%1). Bitte "
                                "schließe das Fenster und versuche es gleich noch einmal.")
                                 .arg(shownError(Dbfunc::failureCause(reason))),
                             1);
    });
}

QString ShopSetupDialog::newUid(Dbfunc &db, const QString &text)
{
    // The uid prefixes the articles and folders of the interface: two interfaces of
    // one shop made in the same second must not share it.
    const QString stamped = text + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmss"));
    QString uid = Statics::HashString(stamped);
    for (int n = 1;; ++n) {
        const DbRead<int> taken = db.selectCount(QStringLiteral("SELECT id FROM extapis WHERE extapis_uid=?"), {uid});
        if (!taken.ok()) {
            noteUnread(taken.error());
            return QString();
        }
        if (taken.value() == 0)
            return uid;
        uid = Statics::HashString(stamped + QLatin1Char('_') + QString::number(n));
    }
}

bool ShopSetupDialog::writeRow(Dbfunc &db, const QVariantMap &values, const QString &insertFailure,
                               const QString &updateFailure, int failureKind)
{
    if (rowUnread()) {
        Statics::showMessage(this,
                             tr("Die Schnittstelle wurde nicht gespeichert, ihre Einstellungen konnten nicht gelesen "
                                "werden (%1). Bitte schließe das Fenster und versuche es gleich noch einmal.")
                                 .arg(shownError(Dbfunc::failureCause(m_unread))),
                             failureKind);
        return false;
    }
    if (m_id > 0) {
        if (db.updateSqlClean(values, QStringLiteral("extapis"), QStringLiteral("id=") + QString::number(m_id)))
            return true;
        Statics::showMessage(this, updateFailure.arg(shownError(Dbfunc::failureCause(db.lastError))), failureKind);
        return false;
    }
    const int id = db.insertSqlClean(values, QStringLiteral("extapis"));
    if (id > 0) {
        m_id = id;
        return true;
    }
    Statics::showMessage(this, insertFailure.arg(shownError(Dbfunc::failureCause(db.lastError))), failureKind);
    return false;
}

bool ShopSetupDialog::resetChanges(Dbfunc &db, const QString &uid, int id, bool lastRefresh)
{
    if (uid.isEmpty())
        return true; // an empty prefix would match every ad
    QSqlDatabase &connection = db.database();
    const bool inTransaction = lastRefresh && connection.transaction();
    bool done = db.executeSQL(
        QStringLiteral("UPDATE items SET external_change = '2001-01-01 14:00:00' WHERE externalid LIKE ?"),
        {uid + QLatin1Char('%')});
    if (done && lastRefresh)
        done = db.executeSQL(QStringLiteral("UPDATE extapis SET extapis_lastrefresh = '1981-01-01' WHERE id=?"), {id});
    if (inTransaction) {
        if (!done || !connection.commit())
            connection.rollback();
    }
    if (!done)
        qWarning().noquote() << "Interface re-read reset failed:" << db.lastError;
    return done;
}

void ShopSetupDialog::announceReread(Dbfunc &db, const DbRow &before)
{
    if (!resetChanges(db, before.value(QStringLiteral("extapis_uid")).toString(), m_id, true)) {
        Statics::showMessage(this,
                             tr("Die Einstellungen sind gespeichert, aber das Änderungsdatum der Anzeigen konnte nicht "
                                "zurückgesetzt werden (%1). Die Anzeigen werden deshalb nicht neu eingelesen.")
                                 .arg(shownError(Dbfunc::failureCause(db.lastError))),
                             2);
        return;
    }
    Statics::showMessage(this,
                         tr("Ich setze das Änderungsdatum der Anzeigen zurück damit deren Inhalte neu eingelesen "
                            "werden. Die Änderungen sind nach der nächsten Synchronisierung sichtbar"),
                         0);
}

void ShopSetupDialog::rereadIfChanged(Dbfunc &db, const DbRow &before, bool overwrite, bool fixTextEdited,
                                      const QStringList &columns)
{
    if (before.isEmpty() || (!overwrite && !fixTextEdited))
        return;
    bool changed = fixTextEdited;
    // Read apart from the form's reads: unread, the ads are read in again to be sure.
    const DbRead<DbRows> after = db.select(QStringLiteral("SELECT * FROM extapis WHERE id=?"), {m_id});
    if (!after.ok())
        changed = true;
    else if (!after.value().isEmpty()) {
        for (const QString &column : columns)
            if (before.value(column).toString() != after.value().first().value(column).toString())
                changed = true;
    }
    if (changed)
        announceReread(db, before);
}

void ShopSetupDialog::addStockCodes(QComboBox *box, const QString &endText)
{
    box->addItem(tr("Bestände ignorieren"), -10);
    box->addItem(tr("Abhängig vom Bestand pausieren oder fortsetzen"), -9);
    box->addItem(endText, -8);
}

void ShopSetupDialog::widenForTabs(const QTabWidget *tabs)
{
    const QMargins margins = layout()->contentsMargins();
    setMinimumWidth(qMax(minimumWidth(), tabs->tabBar()->sizeHint().width() + margins.left() + margins.right() + 8));
}

void ShopSetupDialog::openHelp(const QString &url)
{
    const QUrl address(url);
    const QString scheme = address.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
        qWarning().noquote() << "Help address refused:" << url;
        return;
    }
    QDesktopServices::openUrl(address);
}

QString ShopSetupDialog::helpUrl(const QString &path)
{
    return qApp->property("helpurl").toString() + path;
}

QString ShopSetupDialog::helpWikiUrl(const QString &page)
{
    QString base = qApp->property("helpwikiurl").toString();
    if (base.isEmpty())
        base = QStringLiteral("https://wiki.adverdo.de");
    return base + page;
}

QString ShopSetupDialog::scrambled(const QString &plain, unsigned long long key)
{
    return plain.isEmpty() ? plain : SimpleCrypt(key).encryptToString(plain);
}

QString ShopSetupDialog::unscrambled(const QString &stored, unsigned long long key)
{
    if (stored.isEmpty())
        return stored;
    SimpleCrypt crypt(key);
    const QString plain = crypt.decryptToString(stored);
    if (crypt.lastError() != SimpleCrypt::ErrorNoError)
        return stored;
    SecretValues::addSecret(plain);
    return plain;
}

ShopCheckRunning::ShopCheckRunning()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

ShopCheckRunning::~ShopCheckRunning()
{
    QApplication::restoreOverrideCursor();
}
