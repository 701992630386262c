#include "shopimport/setupplentymarkets.h"

#include "ui_setupplentymarkets.h"

#include "common/jsonparse.h"
#include "common/outsidefield.h"
#include "common/outsidetext.h"
#include "common/pagedumps.h"
#include "common/pageguard.h"
#include "common/replyfailure.h"
#include "common/shownerror.h"
#include "common/statics.h"
#include "shopimport/shopware.h"
#include "storage/cryptkeys.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QEventLoop>
#include <QJsonArray>
#include <QPushButton>
#include <QSet>
#include <QSignalBlocker>
#include <QTabBar>
#include <QTimer>
#include <QTreeWidget>
#include <QUuid>

#include <limits>

namespace {
SetupPlentymarkets::WaitFunction s_wait;

const char kLoginSeparator[] = "|||";

// A stored code; 0 stands for the first entry's -10.
int storedCode(const DbRow &row, const char *column)
{
    const int code = row.value(QLatin1String(column)).toInt();
    return code == 0 ? -10 : code;
}

// A number of the shop that is stored or compared as an int: one beyond it is none.
FieldRead<int> wholeInt(const FieldRead<qint64> &number)
{
    if (!number.ok())
        return number.state() == FieldState::Absent ? FieldRead<int>::absent() : FieldRead<int>::otherType();
    if (number.value() < std::numeric_limits<int>::min() || number.value() > std::numeric_limits<int>::max())
        return FieldRead<int>::otherType();
    return FieldRead<int>::read(int(number.value()));
}

int currentCode(const QComboBox *box)
{
    return box->currentIndex() < 0 ? 0 : box->currentData().toInt();
}

QString callLimitMessage()
{
    return SetupPlentymarkets::tr("Du hast die max. Anzahl an plentymarkets-API-Aufrufen für heute überschritten");
}

// The shop's reason when a page of a listing is an error answer; empty for a page.
QString errorAnswer(const QJsonObject &answer)
{
    const FieldRead<bool> exception = OutsideField::flag(answer, QStringLiteral("isException"));
    if (exception.ok() && exception.value()) {
        QString kind;
        QString message;
        OutsideField::text(answer, QStringLiteral("class")).assignTo(kind);
        OutsideField::text(answer, QStringLiteral("message")).assignTo(message);
        return SetupPlentymarkets::tr("Fehler: %1").arg(kind + QLatin1Char(' ') + message);
    }
    const QJsonValue error = answer.value(QStringLiteral("error"));
    if (error.isUndefined())
        return QString();
    const FieldRead<QString> stated = OutsideField::text(error);
    if (stated.ok() && !stated.value().trimmed().isEmpty())
        return stated.value();
    QString message;
    OutsideField::object(error)
        .then([](const QJsonObject &object) { return OutsideField::text(object, QStringLiteral("message")); })
        .assignTo(message);
    return message.trimmed().isEmpty()
        ? SetupPlentymarkets::tr("Die Zugangsdaten sind falsch oder der Token ist abgelaufen")
        : message;
}
} // namespace

SetupPlentymarkets::SetupPlentymarkets(int id, QWidget *parent)
    : ShopSetupDialog(parent)
    , ui(new Ui::SetupPlentymarkets)
    , m_database(std::make_unique<Dbfunc>(true, QStringLiteral("SetupPlentymarkets")))
{
    ui->setupUi(this);
    for (QFrame *line : {ui->line, ui->line_2, ui->line_3, ui->line_4})
        Statics::FixLineStyle(line);
    connect(ui->buttonBox, &QDialogButtonBox::accepted, this, &SetupPlentymarkets::accept);
    connect(ui->buttonBox, &QDialogButtonBox::rejected, this, &SetupPlentymarkets::reject);
    ui->ErrorLabel->hide();
    ui->progressBar->hide();
    ui->tabWidget->setCurrentIndex(0);
    ui->tabWidget->setTabEnabled(ui->tabWidget->indexOf(ui->tab_2), false);
    ui->tabWidget->setTabEnabled(ui->tabWidget->indexOf(ui->tab_3), false);
    ui->Mandant->setEnabled(false);

    ui->PriceField->addItem(tr("Standard Endkundenpreis"), -10);
    const QList<QPair<int, QString>> descriptions{{-10, tr("Kurzbeschreibung")},
                                                  {-9, tr("Standard-Beschreibung")},
                                                  {-8, tr("Technische Daten")},
                                                  {-7, tr("Kombination Beschreibung und technische Daten")}};
    for (const auto &entry : descriptions)
        ui->DescField->addItem(entry.second, entry.first);
    ui->NameField->addItem(tr("Name 1"), -10);
    ui->NameField->addItem(tr("Name 2"), -9);
    ui->NameField->addItem(tr("Name 3"), -8);
    addStockCodes(ui->StockField, tr("Artikel ohne Bestand beenden"));
    ui->AttrName->setText(QStringLiteral("Merkmale:"));
    setAccountBoxes({ui->accountEbayBox, ui->accountMarktBox, ui->accountQuokaBox, ui->accountShpockBox});

    const DbRow row = readRow(*m_database, id);
    if (!row.isEmpty()) {
        m_id = id;
        loadRow(row);
    }
    ui->buttonBox->button(QDialogButtonBox::Ok)->setEnabled(!ui->Token->text().isEmpty());
    checkCredentials();
    widenForTabs(ui->tabWidget);
    adjustSize();
    setFixedSize(size());
    ui->InterfaceName->setFocus();
}

SetupPlentymarkets::~SetupPlentymarkets()
{
    delete ui;
}

void SetupPlentymarkets::setWaitFunction(WaitFunction wait)
{
    s_wait = std::move(wait);
}

QString SetupPlentymarkets::baseAddress(const QString &typed)
{
    QString address = typed.trimmed();
    // The login goes in this request: never over plain http, and never a second scheme.
    if (address.startsWith(QLatin1String("http://"), Qt::CaseInsensitive))
        address = QStringLiteral("https://") + address.mid(7);
    else if (!address.startsWith(QLatin1String("https://"), Qt::CaseInsensitive))
        address.prepend(QStringLiteral("https://"));
    if (address.endsWith(QLatin1Char('/')))
        address.chop(1);
    return address;
}

void SetupPlentymarkets::loadRow(const DbRow &row)
{
    auto text = [&row](const char *column) { return row.value(QLatin1String(column)).toString(); };
    const unsigned long long key = CryptKeys::shopKey();
    ui->InterfaceName->setText(text("extapis_name"));
    ui->DomainName->setText(text("extapis_field1"));
    m_category = text("extapis_field2");
    ui->Token->setText(unscrambled(text("extapis_field4"), key));
    m_refreshToken = unscrambled(text("extapis_field5"), key);
    ui->TokenExp->setText(text("extapis_field6"));
    ui->AttrName->setText(text("extapis_field7"));
    ui->MarkerList->setText(text("extapis_field11"));
    ui->MarkerList2->setText(text("extapis_field13"));
    ui->FixText->setPlainText(text("extapis_fixtext"));
    ui->FixText->document()->setModified(false);
    const QStringList login = unscrambled(text("extapis_field3"), key).split(QLatin1String(kLoginSeparator));
    ui->Username->setText(login.first());
    if (login.size() > 1)
        ui->Password->setText(login.at(1));
    presetAccounts(row);

    m_storedPrice = storedCode(row, "extapis_field8");
    selectCode(ui->PriceField, m_storedPrice, true);
    selectCode(ui->DescField, storedCode(row, "extapis_field9"), true);
    selectCode(ui->NameField, storedCode(row, "extapis_field10"), true);
    selectCode(ui->StockField, storedCode(row, "extapis_nostockaction"), false);
    ui->extapis_overwrite_all->setChecked(text("extapis_overwrite_all").toInt() == 1);
    ui->DoVB->setChecked(text("extapis_do_vb").toInt() == 1);
    ui->ReadHaupt->setChecked(text("extapis_field15") == QLatin1String("1"));

    getMandants();
    const int client = text("extapis_field12").toInt();
    const int index = ui->Mandant->findData(client);
    if (index >= 0) {
        ui->Mandant->setCurrentIndex(index);
    } else {
        // Kept only when the list came back empty, so a failed listing does not lose it.
        const bool listed = ui->Mandant->count() > 0;
        ui->Mandant->addItem(tr("Unbekannter Mandant"), client);
        if (!listed)
            ui->Mandant->setCurrentIndex(0);
    }
}

void SetupPlentymarkets::selectCode(QComboBox *box, int code, bool addUnknown)
{
    const int index = box->findData(code);
    if (index >= 0) {
        box->setCurrentIndex(index);
    } else if (addUnknown && code > 0) {
        box->addItem(tr("Unbekanntes Feld"), code);
        box->setCurrentIndex(box->count() - 1);
    }
}

// ---- sign-in and clients ----

void SetupPlentymarkets::checkCredentials()
{
    if (m_signedIn)
        return;
    ui->GetTokenButton->setEnabled(!ui->Username->text().isEmpty() && !ui->Password->text().isEmpty()
                                   && !ui->DomainName->text().isEmpty());
}

void SetupPlentymarkets::on_Username_textChanged(const QString &)
{
    checkCredentials();
}

void SetupPlentymarkets::on_Password_textChanged(const QString &)
{
    checkCredentials();
}

void SetupPlentymarkets::on_DomainName_textChanged(const QString &)
{
    checkCredentials();
}

QString SetupPlentymarkets::shopGet(const QString &url, QMap<QString, QString> *replyHeaders)
{
    ShopCheckRunning running;
    m_requestFailure.clear();
    return Statics::HttpGetJson(url, QString(),
                                {{QStringLiteral("Authorization"), QStringLiteral("Bearer ") + ui->Token->text()}},
                                checkTimeout(), replyHeaders, &m_requestFailure);
}

QString SetupPlentymarkets::unusableAnswer(const QString &reply) const
{
    return m_requestFailure.isEmpty() ? ReplyFailure::unreadableText(reply) : m_requestFailure;
}

void SetupPlentymarkets::on_GetTokenButton_clicked()
{
    QPushButton *ok = ui->buttonBox->button(QDialogButtonBox::Ok);
    ok->setEnabled(false);
    const QString address = baseAddress(ui->DomainName->text());
    ui->DomainName->setText(address);
    // no second sign-in while this one waits for the shop
    ui->GetTokenButton->setEnabled(false);
    QString reply;
    QString failure;
    {
        ShopCheckRunning running;
        reply = Statics::HttpGetJson(address + QStringLiteral("/rest/login"),
                                     Shopware::plentyLoginBody(ui->Username->text(), ui->Password->text()), {},
                                     checkTimeout(), nullptr, &failure);
    }
    QString parseError;
    const QJsonValue answer = parseJson(reply, parseError);
    Shopware::PlentyTokens tokens;
    if (!failure.isEmpty()) {
        Statics::showMessage(this, shownError(failure), 1);
    } else if (!answer.isObject()) {
        Statics::showMessage(this, tr("Prüfung war nicht erfolgreich, bitte Angaben überprüfen"), 1);
    } else if (!Shopware::readPlentyTokens(answer.toObject(), tokens)) {
        Statics::showMessage(this, tr("Der Token wurde nicht zurückgegeben"), 1);
    } else {
        ui->Token->setText(tokens.access);
        if (!tokens.refresh.isNull())
            m_refreshToken = tokens.refresh;
        ui->TokenExp->setText(tokens.expiry);
        m_signedIn = true;
        ok->setEnabled(true);
        for (QWidget *field : {static_cast<QWidget *>(ui->DomainName), static_cast<QWidget *>(ui->Username),
                               static_cast<QWidget *>(ui->Password), static_cast<QWidget *>(ui->GetTokenButton)})
            field->setEnabled(false);
        getMandants();
        return;
    }
    checkCredentials();
}

void SetupPlentymarkets::getMandants()
{
    ui->Mandant->clear();
    ui->Mandant->setEnabled(false);
    ui->tabWidget->setTabEnabled(ui->tabWidget->indexOf(ui->tab_2), false);
    ui->tabWidget->setTabEnabled(ui->tabWidget->indexOf(ui->tab_3), false);
    const QString reply = shopGet(ui->DomainName->text() + QStringLiteral("/rest/webstores"));
    QString parseError;
    const QJsonValue answer = parseJson(reply, parseError);
    if (!answer.isArray()) {
        if (reply.contains(QLatin1String("Unauthenti")))
            setOutsideText(ui->ErrorLabel,
                           tr("Der hinterlegte Token ist nicht mehr gültig. Autorisiere das Konto neu"), {});
        else
            setOutsideText(ui->ErrorLabel, QStringLiteral("%1"), {unusableAnswer(reply)});
        ui->ErrorLabel->show();
        return;
    }
    ui->ErrorLabel->hide();
    // A client whose number can't be read can't be chosen: the number is what is stored. One whose
    // name can't be read shows its number.
    for (const QJsonValue &element : answer.toArray()) {
        const FieldRead<QJsonObject> store = OutsideField::object(element);
        const FieldRead<int> client = store.ok() ? wholeInt(OutsideField::whole(store.value(), QStringLiteral("storeIdentifier")))
                                                 : FieldRead<int>::otherType();
        if (!client.ok()) {
            qWarning() << "plentymarkets client without a readable number left out";
            continue;
        }
        QString name = QString::number(client.value());
        OutsideField::text(OutsideField::at(store.value(), {QStringLiteral("configuration"), QStringLiteral("name")}))
            .assignTo(name);
        ui->Mandant->addItem(name, client.value());
    }
    const bool any = ui->Mandant->count() > 0;
    ui->Mandant->setEnabled(any);
    ui->tabWidget->setTabEnabled(ui->tabWidget->indexOf(ui->tab_2), any);
    ui->tabWidget->setTabEnabled(ui->tabWidget->indexOf(ui->tab_3), any);
}

// ---- sales prices and categories ----

void SetupPlentymarkets::on_tabWidget_currentChanged(int index)
{
    if (m_loading)
        return;
    QWidget *page = ui->tabWidget->widget(index);
    if (page == ui->tab_2 && !m_pricesListed)
        loadPrices();
    else if (page == ui->tab_3 && !m_categoriesListed)
        loadCategories();
}

bool SetupPlentymarkets::hasAccount(const QString &message)
{
    if (!ui->DomainName->text().isEmpty() && !ui->Token->text().isEmpty())
        return true;
    Statics::showMessage(this, message, 1);
    return false;
}

void SetupPlentymarkets::setLoading(bool loading)
{
    // The requests and waits keep the dialog alive: no second load, no save meanwhile.
    m_loading = loading;
    ui->tabWidget->tabBar()->setEnabled(!loading);
    QPushButton *ok = ui->buttonBox->button(QDialogButtonBox::Ok);
    if (loading)
        m_okBeforeLoad = ok->isEnabled();
    ok->setEnabled(loading ? false : m_okBeforeLoad);
}

void SetupPlentymarkets::loadPrices()
{
    if (!hasAccount(tr("Für die Optionsauswahl wird ein aktiver Account benötigt. Fordere zuerst einen Token an")))
        return;
    setLoading(true);
    const QString base = ui->DomainName->text() + QStringLiteral("/rest/items/sales_prices");
    const QString reply = shopGet(base);
    QString parseError;
    const QJsonValue answer = parseJson(reply, parseError);
    bool complete = answer.isObject();
    if (!complete)
        Statics::showMessage(this, unusableAnswer(reply), 1);
    // A list without its entries lists no prices: it is no answer.
    const FieldRead<QJsonArray> listed =
        complete ? OutsideField::array(answer.toObject(), QStringLiteral("entries")) : FieldRead<QJsonArray>::absent();
    if (complete && !listed.ok()) {
        Statics::showMessage(this, unusableAnswer(reply), 1);
        complete = false;
    }
    const QJsonArray entries = listed.ok() ? listed.value() : QJsonArray();
    for (int i = 0; complete && i < entries.size() && !m_closeRequested; ++i) {
        // A number only: the id becomes part of the address. A price without one can't be asked.
        const FieldRead<QJsonObject> entry = OutsideField::object(entries.at(i));
        const FieldRead<qint64> id =
            entry.ok() ? OutsideField::whole(entry.value(), QStringLiteral("id")) : FieldRead<qint64>::otherType();
        if (!id.ok()) {
            qWarning() << "plentymarkets sales price without a readable id left out";
            continue;
        }
        const QString names = shopGet(base + QLatin1Char('/') + QString::number(id.value()) + QStringLiteral("/names"));
        if (names.isEmpty()) {
            Statics::showMessage(this, tr("Preistypen konnte nicht abgerufen werden, Token gültig?"), 1);
            complete = false;
            break;
        }
        const QJsonValue list = parseJson(names, parseError);
        if (!list.isArray()) {
            Statics::showMessage(this, unusableAnswer(names), 1);
            complete = false;
            break;
        }
        // A German name whose price id or text can't be read names no price.
        for (const QJsonValue &element : list.toArray()) {
            const FieldRead<QJsonObject> name = OutsideField::object(element);
            if (!name.ok())
                continue;
            const FieldRead<QString> lang = OutsideField::text(name.value(), QStringLiteral("lang"));
            if (!lang.ok() || lang.value() != QLatin1String("de"))
                continue;
            const FieldRead<int> priceId = wholeInt(OutsideField::whole(name.value(), QStringLiteral("salesPriceId")));
            const FieldRead<QString> text = OutsideField::text(name.value(), QStringLiteral("nameExternal"));
            if (!priceId.ok() || !text.ok()) {
                qWarning() << "plentymarkets price name without a readable id or text left out";
                continue;
            }
            const int listedAt = ui->PriceField->findData(priceId.value());
            if (listedAt >= 0)
                ui->PriceField->removeItem(listedAt);
            ui->PriceField->addItem(text.value(), priceId.value());
            if (priceId.value() == m_storedPrice)
                ui->PriceField->setCurrentIndex(ui->PriceField->count() - 1);
            break;
        }
    }
    m_pricesListed = complete && !m_closeRequested;
    setLoading(false);
    if (m_closeRequested)
        QDialog::reject();
}

QString SetupPlentymarkets::newLoadCode()
{
    // Two loads in the same second, on two computers of the network edition, must not share rows.
    return Statics::HashString(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmss"))
                               + QUuid::createUuid().toString());
}

void SetupPlentymarkets::loadCategories()
{
    if (!hasAccount(tr("Für die Kategorienauswahl wird ein aktiver Account benötigt. Fordere zuerst einen Token an")))
        return;
    setLoading(true);
    int restarts = 0;
    bool built = true;
    for (;;) {
        const QString loadCode = newLoadCode();
        {
            const QSignalBlocker blocker(ui->CatTree);
            ui->CatTree->clear();
        }
        ui->CatTree->setUpdatesEnabled(false);
        ui->progressBar->setRange(0, 1);
        ui->progressBar->setValue(0);
        ui->progressBar->show();
        QCoreApplication::processEvents();
        const PageStep step = readCategoryPages(loadCode, restarts);
        if (step != PageStep::Restart && !buildCategoryTree(loadCode))
            built = false;
        // the rows go whatever ended the load
        removeScratchRows(loadCode);
        if (step != PageStep::Restart)
            break;
    }
    ui->progressBar->hide();
    m_categoriesListed = built;
    ui->CatTree->setUpdatesEnabled(true);
    setLoading(false);
    if (m_closeRequested)
        QDialog::reject();
}

SetupPlentymarkets::PageStep SetupPlentymarkets::readCategoryPages(const QString &loadCode, int &restarts)
{
    const QString client = QString::number(ui->Mandant->currentIndex() < 0 ? 0 : ui->Mandant->currentData().toInt());
    PageDumps dumps(*m_database, QStringLiteral("plenty_categories_"), QStringLiteral(".json"));
    // A listing that never names its last page ends on an empty or repeated page, after its
    // page count, or at the guard's bound.
    PageGuard guard("plentymarkets-Kategorien", PageGuard::kMaxShopItems);
    // Cut short, the tree holds what was read, and the user learns that more may be missing.
    const auto cutShort = [this, &guard, &dumps] {
        dumps.failed();
        Statics::showMessage(this, guard.cutShortText(), 1);
        return PageStep::Last;
    };
    for (int page = 1; !m_closeRequested; ++page) {
        QMap<QString, QString> headers;
        const QString reply = shopGet(ui->DomainName->text() + QStringLiteral("/rest/categories?plentyId=") + client
                                          + QStringLiteral("&type=item&lang=de&itemsPerPage=50&page=")
                                          + QString::number(page),
                                      &headers);
        dumps.add(page, reply);
        // A page that could not be read: the first one tells the shop's reason, a later one cuts
        // the list after the pages read.
        const auto unread = [&](const QString &reason) {
            dumps.failed();
            if (page == 1) {
                Statics::showMessage(this, shownError(reason), 1);
                return PageStep::Last;
            }
            guard.stopFailedNext(shownError(reason));
            Statics::showMessage(this, guard.cutShortText(), 1);
            return PageStep::Last;
        };
        QString parseError;
        const QJsonValue value = parseJson(reply, parseError);
        if (!value.isObject())
            return unread(unusableAnswer(reply));
        QJsonObject answer = value.toObject();
        const QString refusal = errorAnswer(answer);
        if (!refusal.isEmpty())
            return unread(refusal);
        // A mark or a page count that can't be read says nothing of where the list ends.
        const QJsonValue lastMark = answer.value(QStringLiteral("isLastPage"));
        const FieldRead<bool> lastRead = OutsideField::flag(lastMark);
        const bool last = lastMark.isNull() || (lastRead.ok() && lastRead.value());
        const FieldRead<int> lastPageRead = wholeInt(OutsideField::whole(answer, QStringLiteral("lastPageNumber")));
        const int lastPage = lastPageRead.ok() ? lastPageRead.value() : 0;
        ui->progressBar->setMaximum(qMax(lastPage, page));
        ui->progressBar->setValue(page);
        // A page without its entries is no empty page.
        const FieldRead<QJsonArray> listed = OutsideField::array(answer, QStringLiteral("entries"));
        if (!listed.ok())
            return unread(unusableAnswer(reply));
        const QJsonArray &entries = listed.value();
        // The same page again, or only categories read already, each time with another field: the
        // list would never end.
        if (!guard.admit(entries) || !guard.bringsNew(entries, QStringLiteral("id")))
            return cutShort();
        if (!doSearchSubCats(entries, loadCode)) {
            Statics::showMessage(this,
                                 tr("Die Kategorien konnten nicht zwischengespeichert werden: %1")
                                     .arg(shownError(Dbfunc::failureCause(m_database->lastError))),
                                 1);
            return PageStep::Last;
        }
        const PageStep step = keepCallLimits(headers, restarts);
        if (step != PageStep::Next)
            return step;
        if (last || (lastPage > 0 && page >= lastPage))
            return PageStep::Last;
        // Not the last page by its own word: an empty one while the list names more leaves the
        // categories past it unread.
        if (!guard.more(entries.size(), lastRead.ok() || lastPage > page))
            return guard.cutShort() ? cutShort() : PageStep::Last;
    }
    return PageStep::Last;
}

SetupPlentymarkets::PageStep SetupPlentymarkets::keepCallLimits(const QMap<QString, QString> &headers,
                                                                  int &restarts)
{
    const int decay = Shopware::plentyDecaySeconds(headers);
    if (decay < 0) {
        Statics::showMessage(this, callLimitMessage(), 0);
        return PageStep::Last;
    }
    if (decay > 0) {
        qInfo() << "Sleep" << decay << "to wait for next free calls";
        if (!waitSeconds(decay))
            return PageStep::Last;
    }
    QMap<QString, QString> limits = headers;
    const int verdict = Statics::CheckShopwareThrotteling(&limits);
    if (verdict < 0) {
        Statics::showMessage(this, callLimitMessage(), 0);
        return PageStep::Last;
    }
    if (verdict == 0)
        return PageStep::Next;
    if (!waitSeconds(verdict + 2))
        return PageStep::Last;
    // A shop that keeps reporting few calls left would restart the load for ever.
    if (restarts >= kMaxCategoryRestarts)
        return PageStep::Next;
    ++restarts;
    return PageStep::Restart;
}

bool SetupPlentymarkets::waitSeconds(int seconds)
{
    const int milliseconds = s_wait ? s_wait(seconds) : seconds * 1000;
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    m_waitLoop = &loop;
    if (!m_closeRequested)
        loop.exec();
    m_waitLoop = nullptr;
    return !m_closeRequested;
}

bool SetupPlentymarkets::doSearchSubCats(const QJsonArray &entries, const QString &loadCode)
{
    const bool started = m_database->beginWork();
    bool stored = true;
    for (const QJsonValue &element : entries) {
        // A category whose id can't be read is left out (and the ones below it with it): as 0 it
        // would stand for the top. One without a parent is at the top; one whose parent can't be
        // read is left out rather than moved there.
        const FieldRead<QJsonObject> entryRead = OutsideField::object(element);
        if (!entryRead.ok())
            continue;
        const QJsonObject &entry = entryRead.value();
        const FieldRead<qint64> id = OutsideField::whole(entry, QStringLiteral("id"));
        const FieldRead<qint64> parentRead = OutsideField::whole(entry, QStringLiteral("parentCategoryId"));
        const FieldRead<QJsonArray> details = OutsideField::array(entry, QStringLiteral("details"));
        if (!id.ok() || id.value() <= 0 || parentRead.state() == FieldState::OtherType || !details.ok()) {
            if (!id.ok() || id.value() <= 0 || parentRead.state() == FieldState::OtherType)
                qWarning() << "plentymarkets category without a readable id or parent left out";
            continue;
        }
        const qint64 parent = parentRead.ok() ? parentRead.value() : 0;
        for (const QJsonValue &detail : details.value()) {
            const FieldRead<QJsonObject> german = OutsideField::object(detail);
            const FieldRead<QString> lang =
                german.ok() ? OutsideField::text(german.value(), QStringLiteral("lang")) : FieldRead<QString>::otherType();
            const FieldRead<QString> name =
                german.ok() ? OutsideField::text(german.value(), QStringLiteral("name")) : FieldRead<QString>::otherType();
            if (!lang.ok() || lang.value() != QLatin1String("de") || !name.ok())
                continue;
            // catname holds 255 characters; a longer name would fail the row on a strict server.
            stored = stored
                && m_database->executeSQL(
                    QStringLiteral("INSERT INTO cat_tree_temp (catname,catid,catparentid,cattry) VALUES (?,?,?,?)"),
                    {name.value().left(255), id.value(), parent, loadCode});
            break;
        }
        if (!stored)
            break;
    }
    return m_database->endWork(started, stored) && stored;
}

bool SetupPlentymarkets::buildCategoryTree(const QString &loadCode)
{
    // One read of the load's rows; children by parent, each list in name order.
    const DbRead<DbRows> rows = m_database->select(
        QStringLiteral("SELECT catid,catname,catparentid FROM cat_tree_temp WHERE cattry=? ORDER BY catname ASC"),
        {loadCode});
    // No tree rather than one without the shop's categories.
    if (!rows.ok()) {
        Statics::showMessage(this,
                             tr("Die Kategorien konnten nicht gelesen werden (%1). Bitte öffne den Reiter gleich noch "
                                "einmal.")
                                 .arg(shownError(Dbfunc::failureCause(rows.error()))),
                             1);
        return false;
    }
    ChildMap children;
    for (const DbRow &row : rows.value())
        children[row.value(QStringLiteral("catparentid")).toString()].append(
            {row.value(QStringLiteral("catid")).toString(), row.value(QStringLiteral("catname")).toString()});

    const QSignalBlocker blocker(ui->CatTree);
    auto *all = new QTreeWidgetItem(ui->CatTree);
    all->setText(0, tr("Alle Kategorien synchronisieren"));
    all->setData(0, Qt::UserRole, QString());
    checkChildCats(nullptr, QStringLiteral("0"), children);
    // Only highlighted: the stored category stays chosen until the user picks another item.
    ui->CatTree->setCurrentItem(nullptr);
    ui->CatTree->clearSelection();
    all->setSelected(true);
    return true;
}

void SetupPlentymarkets::checkChildCats(QTreeWidgetItem *parent, const QString &catId, const ChildMap &children)
{
    // Depth first without recursion, each category once: a deep chain or a loop of
    // parents in the shop's answer must not exhaust the stack.
    QSet<QString> placed{catId};
    QList<QPair<QTreeWidgetItem *, QString>> pending{{parent, catId}};
    while (!pending.isEmpty()) {
        const QPair<QTreeWidgetItem *, QString> current = pending.takeLast();
        for (const QPair<QString, QString> &child : children.value(current.second)) {
            if (placed.contains(child.first))
                continue;
            placed.insert(child.first);
            auto *item = current.first ? new QTreeWidgetItem(current.first) : new QTreeWidgetItem(ui->CatTree);
            item->setText(0, child.second);
            item->setData(0, Qt::UserRole, child.first);
            pending.append({item, child.first});
        }
    }
}

void SetupPlentymarkets::removeScratchRows(const QString &loadCode)
{
    if (!m_database->executeSQL(QStringLiteral("DELETE FROM cat_tree_temp WHERE cattry=?"), {loadCode}))
        qWarning().noquote() << "Category scratch rows not removed:" << m_database->lastError;
}

void SetupPlentymarkets::on_CatTree_currentItemChanged(QTreeWidgetItem *current, QTreeWidgetItem *)
{
    if (current)
        m_category = current->data(0, Qt::UserRole).toString();
}

// ---- closing ----

void SetupPlentymarkets::reject()
{
    if (m_loading) {
        // The load ends at its next step and closes the dialog then.
        m_closeRequested = true;
        if (m_waitLoop)
            m_waitLoop->quit();
        return;
    }
    QDialog::reject();
}

void SetupPlentymarkets::accept()
{
    if (m_loading)
        return;
    if (!checkTargetAccount(targetAccountMessage()))
        return;
    if (ui->InterfaceName->text().isEmpty()) {
        Statics::showMessage(this, tr("Bitte gebe Deiner Schnittstelle eine Bezeichnung"), 0);
        ui->tabWidget->setCurrentIndex(0);
        ui->InterfaceName->setFocus();
        return;
    }
    const unsigned long long key = CryptKeys::shopKey();
    const bool fixTextEdited = ui->FixText->document()->isModified();
    auto flag = [](bool on) { return on ? 1 : 0; };
    QVariantMap values;
    values.insert(QStringLiteral("extapis_nostockaction"), currentCode(ui->StockField));
    values.insert(QStringLiteral("extapis_field1"), ui->DomainName->text());
    values.insert(QStringLiteral("extapis_field2"), m_category);
    values.insert(QStringLiteral("extapis_field3"),
                  scrambled(ui->Username->text() + QLatin1String(kLoginSeparator) + ui->Password->text(), key));
    values.insert(QStringLiteral("extapis_field4"), scrambled(ui->Token->text(), key));
    values.insert(QStringLiteral("extapis_field5"), scrambled(m_refreshToken, key));
    values.insert(QStringLiteral("extapis_field6"), ui->TokenExp->text());
    values.insert(QStringLiteral("extapis_field7"), ui->AttrName->text());
    values.insert(QStringLiteral("extapis_field8"), QString::number(currentCode(ui->PriceField)));
    values.insert(QStringLiteral("extapis_field9"), QString::number(currentCode(ui->DescField)));
    values.insert(QStringLiteral("extapis_field10"), QString::number(currentCode(ui->NameField)));
    values.insert(QStringLiteral("extapis_field11"), ui->MarkerList->text());
    values.insert(QStringLiteral("extapis_field12"), QString::number(currentCode(ui->Mandant)));
    values.insert(QStringLiteral("extapis_field13"), ui->MarkerList2->text());
    values.insert(QStringLiteral("extapis_field15"), QString::number(flag(ui->ReadHaupt->isChecked())));
    values.insert(QStringLiteral("extapis_name"), ui->InterfaceName->text());
    values.insert(QStringLiteral("extapis_overwrite_all"), flag(ui->extapis_overwrite_all->isChecked()));
    values.insert(QStringLiteral("extapis_fixtext"), ui->FixText->toPlainText());
    values.insert(QStringLiteral("extapis_do_vb"), flag(ui->DoVB->isChecked()));
    values.insert(QStringLiteral("extapis_type"), QStringLiteral("plentymarkets"));
    values.insert(QStringLiteral("extapis_lastrefresh"), QString(""));
    addAccountValues(values);

    Dbfunc &db = *m_database;
    if (m_id <= 0)
        values.insert(QStringLiteral("extapis_uid"), newUid(db, ui->InterfaceName->text()));
    const DbRow before = readRow(db, m_id);
    if (!writeRow(db, values, tr("Schnittstelle konnte nicht angelegt werden: %1"),
                  tr("Schnittstelle konnte nicht aktualisiert werden: %1"), 0))
        return;
    rereadIfChanged(db, before, ui->extapis_overwrite_all->isChecked(), fixTextEdited,
                    {QStringLiteral("extapis_field9"), QStringLiteral("extapis_field10"),
                     QStringLiteral("extapis_field8")});
    done(QDialog::Accepted);
}

void SetupPlentymarkets::on_buttonBox_helpRequested()
{
    openHelp(helpUrl(QStringLiteral("/help-plenty")));
}
