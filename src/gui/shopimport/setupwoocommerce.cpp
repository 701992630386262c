#include "shopimport/setupwoocommerce.h"

#include "ui_setupwoocommerce.h"

#include "common/loggableurl.h"
#include "common/shownerror.h"
#include "common/statics.h"
#include "storage/cryptkeys.h"

#include <QApplication>
#include <QDebug>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QPushButton>
#include <QUrlQuery>

namespace {
// A relay form: fully encoded fields, and "+" sent as "%2B" so the relay never reads it as a blank.
QString formBody(const QList<QPair<QString, QString>> &fields)
{
    QStringList parts;
    for (const auto &field : fields)
        parts << QString::fromLatin1(QUrl::toPercentEncoding(field.first)) + QLatin1Char('=')
                     + QString::fromLatin1(QUrl::toPercentEncoding(field.second));
    return parts.join(QLatin1Char('&')).replace(QLatin1String("+"), QLatin1String("%2B"));
}
} // namespace

SetupWooCommerce::SetupWooCommerce(int id, QWidget *parent, QString kind, QString title)
    : ShopSetupDialog(parent)
    , m_kind(std::move(kind))
    , m_title(std::move(title))
    , ui(new Ui::SetupWooCommerce)
    , m_db(new Dbfunc(true, QStringLiteral("SetupWooCommerce")))
{
    ui->setupUi(this);
    Statics::FixLineStyle(ui->line);
    connect(ui->buttonBox, &QDialogButtonBox::accepted, this, &SetupWooCommerce::accept);
    connect(ui->buttonBox, &QDialogButtonBox::rejected, this, &SetupWooCommerce::reject);

    ui->ApiVersion->addItem(QStringLiteral("V1"), QStringLiteral("v1"));
    ui->ApiVersion->addItem(QStringLiteral("V2"), QStringLiteral("v2"));
    ui->ApiVersion->addItem(QStringLiteral("V3"), QStringLiteral("v3"));
    ui->ApiVersion->setCurrentIndex(2);
    setAccountBoxes({ui->accountEbayBox, ui->accountMarktBox, ui->accountQuokaBox, ui->accountShpockBox,
                     ui->accountWillhabenBox});
    ui->DescField->addItem(tr("Kurzbeschreibung"), 0);
    ui->DescField->addItem(tr("Beschreibung"), 1);
    ui->StockField->addItem(tr("Bestände ignorieren"), 0);
    ui->StockField->addItem(tr("Abhängig vom Bestand pausieren oder fortsetzen"), 1);
    ui->StockField->addItem(tr("Anzeigen ohne Bestand beenden"), 2);

    if (m_kind != QLatin1String("woocommerce")) {
        ui->Eigenschaften->hide();
        ui->ReadDel->hide();
        ui->ApiVersionLabel->hide();
        ui->ApiVersion->hide();
        ui->ConsumerKeyLabel->setText(tr("Benutzername:"));
        ui->ConsumerSecretLabel->setText(tr("Passwort:"));
        setWindowTitle(tr("Eigene Schnittstelle einrichten"));
    }
    if (!m_title.isEmpty())
        setWindowTitle(tr("%1 Schnittstelle einrichten").arg(m_title));
    ui->Eigenschaften->setChecked(true);

    const DbRow row = readRow(*m_db, id);
    if (!row.isEmpty()) {
        m_id = id;
        loadRow(row);
    } else if (m_title.toLower() != QLatin1String("eurostocks")) {
        ui->FixText->setPlainText(QStringLiteral("REMOVEHTML[]"));
    }
    setTitleLabels();

    m_propertiesAtStart = ui->Eigenschaften->isChecked();
    m_overwriteAtStart = ui->OverwriteData->isChecked();
    m_descriptionAtStart = ui->DescField->currentIndex();
    ui->FixText->document()->setModified(false);
    ui->tabWidget->setCurrentIndex(0);
    ui->InterfaceName->setFocus();
    adjustSize();
    setFixedSize(size());
}

SetupWooCommerce::~SetupWooCommerce()
{
    delete m_db;
    delete ui;
}

void SetupWooCommerce::loadRow(const DbRow &row)
{
    auto text = [&row](const char *column) { return row.value(QLatin1String(column)).toString(); };
    m_uid = text("extapis_uid");
    ui->DescField->setCurrentIndex(qMax(0, ui->DescField->findData(text("extapis_field9").toInt())));
    ui->StockField->setCurrentIndex(qMax(0, ui->StockField->findData(text("extapis_nostockaction").toInt())));
    const int version = ui->ApiVersion->findData(text("extapis_field4"));
    if (version >= 0)
        ui->ApiVersion->setCurrentIndex(version);
    ui->OverwriteData->setChecked(text("extapis_overwrite_all").toInt() == 1);
    ui->Eigenschaften->setChecked(text("extapis_field5").toInt() == 1);
    ui->ReadDel->setChecked(text("extapis_field6").toInt() == 1);
    ui->AddNewAuto->setChecked(text("extapis_add_new_auto").toInt() == 1);
    ui->InterfaceName->setText(text("extapis_name"));
    QString address = text("extapis_field1");
    if (address.contains(QLatin1Char('[')) && address.contains(QLatin1Char(']')))
        address = address.left(address.indexOf(QLatin1Char('[')));
    ui->ShopUrl->setText(address);
    ui->ConsumerKey->setText(m_kind == QLatin1String("woocommerce") ? unscrambled(text("extapis_field2"), CryptKeys::shopKey())
                                                                    : text("extapis_field2"));
    ui->ConsumerSecret->setText(unscrambled(text("extapis_field3"), CryptKeys::shopKey()));
    ui->FixText->setPlainText(text("extapis_fixtext"));
    presetAccounts(row);
}

void SetupWooCommerce::setTitleLabels()
{
    const QString title = m_title.toLower();
    if (title == QLatin1String("prestashop")) {
        ui->ConsumerSecretLabel->hide();
        ui->ConsumerSecret->hide();
        ui->ConsumerKeyLabel->setText(tr("Webservice Schlüssel *"));
    } else if (title == QLatin1String("shopify")) {
        ui->ConsumerKeyLabel->setText(tr("API-Schlüssel:"));
        ui->ConsumerSecretLabel->setText(tr("Passwort:"));
    } else if (title == QLatin1String("tricoma")) {
        ui->ConsumerSecretLabel->hide();
        ui->ConsumerSecret->hide();
        ui->ShopUrlHelp->hide();
        ui->ConsumerKeyLabel->setText(tr("Token *"));
        ui->ShopUrlLabel->setText(tr("URL"));
    } else if (title == QLatin1String("shopware6")) {
        ui->ConsumerKeyLabel->setText(tr("Zugangs-ID:"));
        ui->ConsumerSecretLabel->setText(tr("Sicherheitsschlüssel:"));
        ui->ShopUrlLabel->setText(tr("Shop-URL"));
    } else if (title == QLatin1String("eurostocks")) {
        ui->ShopUrlLabel->setText(tr("Benutzername:"));
        ui->ConsumerKeyLabel->setText(tr("Passwort:"));
        ui->ConsumerSecretLabel->setText(tr("API-Schlüssel:"));
        setWindowTitle(tr("EuroStocks Schnittstelle einrichten"));
        ui->DescField->setCurrentIndex(1);
        ui->DescField->setEnabled(false);
        ui->ShopUrlHelp->hide();
    }
}

bool SetupWooCommerce::testConnection(QString &answer)
{
    const QString url = ui->ShopUrl->text();
    const QString key = ui->ConsumerKey->text();
    const QString secret = ui->ConsumerSecret->text();
    const int timeout = checkTimeout();
    QMap<QString, QString> replyHeaders;
    // Only a JSON answer of a successful request counts: an error status or an HTML
    // page may well contain the word too.
    auto passes = [&answer, &replyHeaders](const char *word) {
        if (replyHeaders.isEmpty())
            return false;
        QJsonParseError error;
        QJsonDocument::fromJson(answer.toUtf8(), &error);
        if (error.error != QJsonParseError::NoError)
            return false;
        return answer.contains(QLatin1String(word)) || answer == QLatin1String("[]");
    };
    if (m_kind == QLatin1String("woocommerce")) {
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("per_page"), QStringLiteral("1"));
        query.addQueryItem(QStringLiteral("page"), QStringLiteral("1"));
        query.addQueryItem(QStringLiteral("consumer_key"), QString::fromLatin1(QUrl::toPercentEncoding(key)));
        query.addQueryItem(QStringLiteral("consumer_secret"), QString::fromLatin1(QUrl::toPercentEncoding(secret)));
        answer = Statics::HttpGetJson(url + QStringLiteral("/wp-json/wc/") + ui->ApiVersion->currentData().toString()
                                          + QStringLiteral("/products?") + query.toString(QUrl::FullyEncoded),
                                      QString(), {}, timeout, &replyHeaders, &m_checkFailure);
        return passes("permalink");
    }
    struct Relay
    {
        const char *title;
        const char *path;
        const char *modul;
        const char *word;
        bool page;
        bool password;
    };
    static const Relay relays[] = {
        {"prestashop", "/api_prestashop.php", "articles", "description", true, false},
        {"gambio", "/api_gambio.php?testonly=1", "articles", "description", true, true},
        {"eurostocks", "/api_eurostocks.php?testonly=1", "articles", "description", true, true},
        {"shopware6", "/api_shopware_6.php?testonly=1", "categories", "parent", true, true},
        {"shopify", "/api_shopify.php", "articles", "products", true, true},
        {"tricoma", "/api_tricoma.php", "categories", "parent", false, false},
    };
    const QString title = m_title.toLower();
    for (const Relay &relay : relays) {
        if (title != QLatin1String(relay.title))
            continue;
        QList<QPair<QString, QString>> fields{{QStringLiteral("modul"), QLatin1String(relay.modul)}};
        if (relay.page)
            fields.append({QStringLiteral("page"), QStringLiteral("1")});
        if (title == QLatin1String("shopify"))
            fields.append({QStringLiteral("test"), QStringLiteral("1")});
        fields.append({QStringLiteral("username"), key});
        if (relay.password)
            fields.append({QStringLiteral("password"), secret});
        fields.append({QStringLiteral("url"), url});
        answer = Statics::HttpGetJson(qApp->property("avapiurl").toString() + QLatin1String(relay.path),
                                      formBody(fields),
                                      {{QStringLiteral("Content-Type"), QStringLiteral("application/x-www-form-urlencoded")}},
                                      timeout, &replyHeaders, &m_checkFailure);
        return passes(relay.word);
    }
    const QString credential = QString::fromLatin1((key + QLatin1Char(':') + secret).toLocal8Bit().toBase64());
    answer = Statics::HttpGetJson(url + QStringLiteral("/adverdo_api.php?modul=articles&page=1"), QString(),
                                  {{QStringLiteral("Authorization"), QStringLiteral("Basic ") + credential}}, timeout,
                                  &replyHeaders, &m_checkFailure);
    return passes("name");
}

void SetupWooCommerce::accept()
{
    if (!checkTargetAccount(targetAccountMessage()))
        return;
    if (ui->InterfaceName->text().isEmpty()) {
        Statics::showMessage(this, tr("Bitte gib Deiner Schnittstelle eine Bezeichnung"), 0);
        ui->InterfaceName->setFocus();
        return;
    }
    if (ui->ShopUrl->text().endsWith(QLatin1Char('/')))
        ui->ShopUrl->setText(ui->ShopUrl->text().chopped(1));
    // Key and secret travel in the query, which a shop refuses over plain http; refused
    // here, so they are never sent readable and the user learns the real cause.
    if (m_kind == QLatin1String("woocommerce")
        && QUrl(ui->ShopUrl->text().trimmed()).scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) == 0) {
        Statics::showMessage(this,
                             tr("Der Shop muss über https erreichbar sein: Verbraucherschlüssel und Geheimcode werden "
                                "in der Adresse übertragen, und das lehnt der Shop über http ab. Bitte die Shop URL "
                                "mit https:// eingeben."),
                             1);
        ui->ShopUrl->setFocus();
        return;
    }

    QString answer;
    bool passed;
    {
        setEnabled(false);
        ShopCheckRunning running;
        QCoreApplication::processEvents();
        passed = testConnection(answer);
        setEnabled(true);
    }
    if (!passed) {
        const QString title = m_title.toLower();
        if (title == QLatin1String("shopify") || title == QLatin1String("tricoma"))
            qInfo().noquote() << "Shop check answer:" << loggableExcerpt(answer, 500);
        if (title == QLatin1String("gambio") && answer.contains(QLatin1String("403: ")))
            Statics::showMessage(this, tr("Meldung von Gambio: %1").arg(shownError(answer)), 1);
        else if (!m_checkFailure.isEmpty())
            Statics::showMessage(this, shownError(m_checkFailure), 1);
        else
            Statics::showMessage(
                this, tr("Die Zugangsdaten scheinen nicht richtig zu sein, bitte überprüfen und erneut probieren"), 1);
        return;
    }

    QVariantMap values;
    values.insert(QStringLiteral("extapis_name"), ui->InterfaceName->text());
    values.insert(QStringLiteral("extapis_type"),
                  m_kind == QLatin1String("woocommerce") ? QStringLiteral("woocommerce") : QStringLiteral("individual"));
    values.insert(QStringLiteral("extapis_field1"),
                  m_title.isEmpty() ? ui->ShopUrl->text()
                                    : ui->ShopUrl->text() + QLatin1Char('[') + m_title + QLatin1Char(']'));
    // The WooCommerce consumer key is a credential like its secret; a bridge's user name is not.
    values.insert(QStringLiteral("extapis_field2"), m_kind == QLatin1String("woocommerce")
                                                        ? scrambled(ui->ConsumerKey->text(), CryptKeys::shopKey())
                                                        : ui->ConsumerKey->text());
    values.insert(QStringLiteral("extapis_field3"), scrambled(ui->ConsumerSecret->text(), CryptKeys::shopKey()));
    values.insert(QStringLiteral("extapis_field4"), ui->ApiVersion->currentData().toString());
    values.insert(QStringLiteral("extapis_field5"), ui->Eigenschaften->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
    values.insert(QStringLiteral("extapis_field6"), ui->ReadDel->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
    values.insert(QStringLiteral("extapis_field9"), QString::number(ui->DescField->currentData().toInt()));
    values.insert(QStringLiteral("extapis_fixtext"), ui->FixText->toPlainText());
    values.insert(QStringLiteral("extapis_nostockaction"), ui->StockField->currentData().toInt());
    values.insert(QStringLiteral("extapis_overwrite_all"), ui->OverwriteData->isChecked() ? 1 : 0);
    values.insert(QStringLiteral("extapis_add_new_auto"), ui->AddNewAuto->isChecked() ? 1 : 0);
    addAccountValues(values);
    const bool update = m_id > 0;
    if (!update)
        values.insert(QStringLiteral("extapis_uid"), newUid(*m_db, ui->ShopUrl->text()));
    if (!writeRow(*m_db, values, QStringLiteral("%1"), QStringLiteral("%1"), 2))
        return;

    if (update && ui->OverwriteData->isChecked()
        && (!m_overwriteAtStart || ui->FixText->document()->isModified()
            || ui->Eigenschaften->isChecked() != m_propertiesAtStart
            || ui->DescField->currentIndex() != m_descriptionAtStart)
        && Statics::showQuestionDialog(
            this, tr("Änderungsabgleich"),
            tr("Soll ich das Änderungsdatum aller Anzeigen zurücksetzen, damit diese aktualisiert werden? Bei „Nein“ "
               "gilt die Änderung nur für neu eingelesene Artikel"))
        && !resetChanges(*m_db, m_uid, m_id, false))
        Statics::showMessage(this,
                             tr("Die Einstellungen sind gespeichert, aber das Änderungsdatum der Anzeigen konnte nicht "
                                "zurückgesetzt werden (%1).")
                                 .arg(shownError(Dbfunc::failureCause(m_db->lastError))),
                             2);
    done(QDialog::Accepted);
}

void SetupWooCommerce::on_buttonBox_helpRequested()
{
    static const QMap<QString, QString> paths{{QStringLiteral("prestashop"), QStringLiteral("/help-prestashop")},
                                              {QStringLiteral("gambio"), QStringLiteral("/help-gambio")},
                                              {QStringLiteral("shopify"), QStringLiteral("/help-shopify")},
                                              {QStringLiteral("tricoma"), QStringLiteral("/help-tricoma")},
                                              {QStringLiteral("shopware6"), QStringLiteral("/help-shopware-6")}};
    QString path = paths.value(m_title.toLower());
    if (path.isEmpty())
        path = m_kind != QLatin1String("woocommerce") ? QStringLiteral("/help-external-api")
                                                      : QStringLiteral("/help-woocommerce");
    openHelp(helpUrl(path));
}
