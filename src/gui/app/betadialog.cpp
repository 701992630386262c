#include "app/betadialog.h"

#include "app/betafeed.h"
#include "app/updatechecker.h"
#include "common/shownerror.h"
#include "common/statics.h"
#include "storage/dbfunc.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDate>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTextEdit>
#include <QTimer>

BetaDialog::BetaDialog(QWidget *parent, Dbfunc *db, const QString &siteUrl)
    : QDialog(parent)
    , m_db(db)
    , m_feedUrl(siteUrl + QLatin1String(UpdateChecker::kBetaFeedPath))
    , m_infoLabel(new QLabel(this))
    , m_textEdit(new QTextEdit(this))
    , m_checkBox(new QCheckBox(this))
    , m_progressBar(new QProgressBar(this))
    , m_buttonBox(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal, this))
{
    setObjectName(QStringLiteral("BetaDialog"));
    setWindowTitle(tr("Beta"));
    resize(729, 516);
    auto *layout = new QGridLayout(this);
    layout->setObjectName(QStringLiteral("gridLayout"));
    m_infoLabel->setObjectName(QStringLiteral("infoLabel"));
    m_textEdit->setObjectName(QStringLiteral("textEdit"));
    m_textEdit->setReadOnly(true);
    m_textEdit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_checkBox->setObjectName(QStringLiteral("checkBox"));
    m_checkBox->setText(tr("Benachrichtige mich bei neuen Beta-Versionen"));
    m_progressBar->setObjectName(QStringLiteral("progressBar"));
    m_buttonBox->setObjectName(QStringLiteral("buttonBox"));
    layout->addWidget(m_infoLabel, 0, 0);
    layout->addWidget(m_textEdit, 1, 0);
    layout->addWidget(m_checkBox, 2, 0);
    layout->addWidget(m_progressBar, 3, 0);
    layout->addWidget(m_buttonBox, 4, 0);
    connect(m_buttonBox, &QDialogButtonBox::accepted, this, &BetaDialog::accept);
    connect(m_buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);

    m_infoLabel->setText(tr("Suche nach Informationen zur Beta..."));
    m_textEdit->setHtml(QStringLiteral("<h3>") + tr("Updateinformationen") + QStringLiteral("</h3><p>")
                        + tr("Bitte warte einen Moment, ich lade die letzten Änderungen und prüfe Deine Version...")
                        + QStringLiteral("</p>"));
    m_textEdit->setEnabled(false);
    m_checkBox->setEnabled(false);
    m_buttonBox->setEnabled(false);
    m_progressBar->setMaximum(0);
    m_progressBar->setValue(0);
    m_progressBar->hide();
    m_checkBox->setChecked(qApp->property("getmebeta").toString() == QLatin1String("1"));
    // Wired after the initial state, so setting it does not count as the user's choice.
    QMetaObject::connectSlotsByName(this);
    qApp->setProperty("betashown", 1);
    QTimer::singleShot(500, this, &BetaDialog::loadUpdates);
}

void BetaDialog::loadUpdates()
{
    // The read runs the events meanwhile: the dialog may be gone when it returns.
    const QPointer<BetaDialog> alive(this);
    QString failure;
    const BetaFeed feed
        = BetaFeed::parse(Statics::HttpGet(m_feedUrl, nullptr, UpdateChecker::kBetaFeedTimeout, false, &failure));
    if (!alive)
        return;
    const QString beta = feed.currentBeta();
    const QString installed = UpdateChecker::betaBuild();
    const bool newer = UpdateChecker::isNewer(beta, installed);
    if (newer)
        m_infoLabel->setText(QCoreApplication::applicationName() + QStringLiteral(" Beta ") + beta
                             + QStringLiteral(" (") + tr("Installiert:") + QLatin1Char(' ') + installed
                             + QLatin1Char(')'));
    else if (!failure.isEmpty())
        // A feed that did not come says nothing about the installed beta.
        m_infoLabel->setText(tr("Die Beta-Versionen konnten nicht abgerufen werden: %1").arg(failure));
    else
        m_infoLabel->setText(tr("Dein %1 ist bereits die aktuelle Beta").arg(QCoreApplication::applicationName()));
    m_textEdit->setHtml(feed.notesHtml(QDate::currentDate()));
    const bool differs = UpdateChecker::compareVersions(beta, QStringLiteral("0")) > 0
                         && UpdateChecker::compareVersions(beta, installed) != 0;
    m_buttonBox->button(QDialogButtonBox::Ok)->setText(differs ? tr("Installieren") : tr("Erneut installieren"));
    m_buttonBox->setEnabled(true);
    m_checkBox->setEnabled(true);
    m_textEdit->setEnabled(true);
}

void BetaDialog::on_checkBox_toggled(bool checked)
{
    const QString value = checked ? QStringLiteral("1") : QStringLiteral("0");
    qApp->setProperty("getmebeta", value);
    if (m_db && !m_db->setOption(QStringLiteral("getmebeta"), value))
        Statics::showMessage(this,
                             tr("Die Wahl konnte nicht gespeichert werden (%1), sie gilt nur bis zum Ende dieser "
                                "Sitzung.")
                                 .arg(shownError(Dbfunc::failureCause(m_db->lastError))),
                             1);
}

void BetaDialog::accept()
{
    done(QDialog::Accepted);
}
