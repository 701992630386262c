#include "searchagent/newsearch.h"

#include "common/statics.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QUrl>

NewSearch::NewSearch(QString name, QString urls, int steps, int hasRead, int active, QString pluginHash,
                     QWidget *parent, bool emailNotify, QString soundFile, QString ignoreKeywords)
    : QDialog(parent),
      m_name(new QLineEdit(name, this)),
      m_urls(new QPlainTextEdit(urls, this)),
      m_steps(new QSpinBox(this)),
      m_hasRead(new QCheckBox(tr("Desktop-Benachrichtigung"), this)),
      m_active(new QCheckBox(tr("Aktiv"), this)),
      m_emailNotify(new QCheckBox(tr("E-Mail-Benachrichtigung"), this)),
      m_soundFile(new QLineEdit(soundFile, this)),
      m_ignore(new QPlainTextEdit(QString(ignoreKeywords).replace(QLatin1Char(','), QLatin1Char('\n')), this)),
      m_pluginHash(std::move(pluginHash))
{
    setObjectName(QStringLiteral("NewSearch"));
    setWindowTitle(tr("Suchagent"));
    m_name->setObjectName(QStringLiteral("SearchName"));
    m_urls->setObjectName(QStringLiteral("SearchUrl"));
    m_steps->setObjectName(QStringLiteral("Steps"));
    m_steps->setRange(1, 1440);
    m_steps->setValue(steps);
    m_hasRead->setChecked(hasRead == 1);
    m_active->setObjectName(QStringLiteral("Active"));
    m_hasRead->setObjectName(QStringLiteral("HasRead"));
    m_emailNotify->setObjectName(QStringLiteral("EmailNotify"));
    m_soundFile->setObjectName(QStringLiteral("SoundFile"));
    m_ignore->setObjectName(QStringLiteral("IgnoreKeywords"));
    m_active->setChecked(active == 1);
    m_emailNotify->setChecked(emailNotify);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &NewSearch::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &NewSearch::reject);
    auto *form = new QFormLayout(this);
    form->addRow(tr("Name:"), m_name);
    form->addRow(tr("Suchadressen (eine je Zeile):"), m_urls);
    form->addRow(tr("Intervall (Minuten):"), m_steps);
    form->addRow(QString(), m_hasRead);
    form->addRow(QString(), m_emailNotify);
    form->addRow(QString(), m_active);
    form->addRow(tr("Sound-Datei:"), m_soundFile);
    form->addRow(tr("Ignorieren (ein Wort je Zeile):"), m_ignore);
    form->addRow(buttons);
}

void NewSearch::accept()
{
    if (GetSearchName().isEmpty()) {
        Statics::showMessage(this, tr("Bitte gib dem Suchagenten einen Namen."), 0);
        return;
    }
    // Only web addresses: the agent opens them in the browser later.
    for (const QString &line : GetSearchUrl().split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QUrl url(line.trimmed(), QUrl::StrictMode);
        const QString scheme = url.scheme().toLower();
        if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
            Statics::showMessage(this, tr("Die Suchadresse „%1“ ist keine gültige Webadresse.").arg(line.trimmed()),
                                 0);
            return;
        }
    }
    QDialog::accept();
}

QString NewSearch::GetSearchName() const
{
    return m_name->text().trimmed();
}

QString NewSearch::GetSearchUrl() const
{
    return m_urls->toPlainText().trimmed();
}

int NewSearch::GetSteps() const
{
    return m_steps->value();
}

int NewSearch::GetHasRead() const
{
    return m_hasRead->isChecked() ? 1 : 0;
}

int NewSearch::GetActive() const
{
    return m_active->isChecked() ? 1 : 0;
}

bool NewSearch::GetEmailNotify() const
{
    return m_emailNotify->isChecked();
}

QString NewSearch::GetSoundFile() const
{
    return m_soundFile->text();
}

QString NewSearch::GetIgnoreKeywords() const
{
    return m_ignore->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts).join(QLatin1Char(','));
}
