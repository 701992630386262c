#include "searchagent/searchagentsetup.h"

#include "common/shownerror.h"
#include "common/statics.h"
#include "storage/dbfunc.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QPlainTextEdit>

SearchAgentSetup::SearchAgentSetup(QWidget *parent, Dbfunc *db)
    : QDialog(parent),
      m_db(db),
      m_ignore(new QPlainTextEdit(this)),
      m_noDuplicates(new QCheckBox(tr("Doppelte Treffer nicht anzeigen"), this))
{
    setObjectName(QStringLiteral("SearchAgentSetup"));
    setWindowTitle(tr("Einstellungen Suchagent"));
    m_ignore->setPlainText(
        m_db->getOptionLossy(QStringLiteral("globalignore"), QString()).replace(QLatin1Char(','), QLatin1Char('\n')));
    m_noDuplicates->setChecked(m_db->getOptionLossy(QStringLiteral("a_noduplicate"), QStringLiteral("0"))
                               == QLatin1String("1"));
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &SearchAgentSetup::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &SearchAgentSetup::reject);
    auto *form = new QFormLayout(this);
    form->addRow(tr("Für alle Agenten ignorieren (ein Wort je Zeile):"), m_ignore);
    form->addRow(QString(), m_noDuplicates);
    form->addRow(buttons);
}

void SearchAgentSetup::accept()
{
    // Both or neither; the dialog stays open when they were not stored.
    const bool started = m_db->beginWork();
    const bool stored =
        m_db->setOption(QStringLiteral("globalignore"),
                        m_ignore->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts).join(QLatin1Char(',')))
        && m_db->setOption(QStringLiteral("a_noduplicate"),
                           m_noDuplicates->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
    if (!m_db->endWork(started, stored)) {
        Statics::showMessage(this,
                             tr("Die Einstellungen konnten nicht gespeichert werden: %1")
                                 .arg(shownError(m_db->lastError).toHtmlEscaped()),
                             2);
        return;
    }
    QDialog::accept();
}
