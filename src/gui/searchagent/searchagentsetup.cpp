#include "searchagent/searchagentsetup.h"

#include "common/readlock.h"
#include "common/shownerror.h"
#include "common/statics.h"
#include "storage/dbfunc.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QPlainTextEdit>
#include <QPushButton>

SearchAgentSetup::SearchAgentSetup(QWidget *parent, Dbfunc *db)
    : QDialog(parent),
      m_db(db),
      m_ignore(new QPlainTextEdit(this)),
      m_noDuplicates(new QCheckBox(tr("Doppelte Treffer nicht anzeigen"), this))
{
    setObjectName(QStringLiteral("SearchAgentSetup"));
    setWindowTitle(tr("Einstellungen Suchagent"));
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &SearchAgentSetup::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &SearchAgentSetup::reject);
    m_lock = new ReadLock(tr("Die Einstellungen können gerade nicht gelesen werden"), {m_ignore, m_noDuplicates},
                          buttons->button(QDialogButtonBox::Ok), [this](QString &error) { return load(error); },
                          this);
    auto *form = new QFormLayout(this);
    form->addRow(m_lock);
    form->addRow(tr("Für alle Agenten ignorieren (ein Wort je Zeile):"), m_ignore);
    form->addRow(QString(), m_noDuplicates);
    form->addRow(buttons);
    m_lock->load();
}

bool SearchAgentSetup::load(QString &error)
{
    const OptionRead ignore = m_db->getOption(QStringLiteral("globalignore"));
    const OptionRead noDuplicates = ignore.ok() ? m_db->getOption(QStringLiteral("a_noduplicate")) : ignore;
    if (!noDuplicates.ok()) {
        error = noDuplicates.error();
        return false;
    }
    m_ignore->setPlainText(ignore.valueOr(QString()).replace(QLatin1Char(','), QLatin1Char('\n')));
    m_noDuplicates->setChecked(noDuplicates.valueOr(QStringLiteral("0")) == QLatin1String("1"));
    return true;
}

void SearchAgentSetup::accept()
{
    // Nothing unread is stored; both or neither, and the dialog stays open when they were not.
    if (m_lock->isLocked())
        return;
    const bool started = m_db->beginWork();
    const bool stored =
        m_db->setOption(QStringLiteral("globalignore"),
                        m_ignore->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts).join(QLatin1Char(',')))
        && m_db->setOption(QStringLiteral("a_noduplicate"),
                           m_noDuplicates->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
    if (!m_db->endWork(started, stored)) {
        Statics::showMessage(this,
                             tr("Die Einstellungen konnten nicht gespeichert werden: %1")
                                 .arg(shownError(Dbfunc::failureCause(m_db->lastError)).toHtmlEscaped()),
                             2);
        return;
    }
    QDialog::accept();
}
