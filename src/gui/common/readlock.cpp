#include "common/readlock.h"

#include "storage/dbfunc.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace {
QLayout *layoutHolding(QLayout *layout, QWidget *widget)
{
    if (!layout)
        return nullptr;
    if (layout->indexOf(widget) >= 0)
        return layout;
    for (int i = 0; i < layout->count(); ++i)
        if (QLayout *inner = layoutHolding(layout->itemAt(i)->layout(), widget))
            return inner;
    return nullptr;
}
} // namespace

ReadLock::ReadLock(const QString &what, QList<QWidget *> form, QPushButton *ok, Load reader, QWidget *parent)
    : QFrame(parent)
    , m_what(what)
    , m_ok(ok)
    , m_load(std::move(reader))
    , m_reason(new QLabel(this))
    , m_retry(new QPushButton(tr("Erneut versuchen"), this))
{
    for (QWidget *widget : form)
        m_form.append(widget);
    setObjectName(QStringLiteral("ReadLock"));
    m_reason->setObjectName(QStringLiteral("ReadLockReason"));
    m_reason->setTextFormat(Qt::PlainText);
    m_reason->setWordWrap(true);
    m_reason->setStyleSheet(QStringLiteral("color: #b00000"));
    m_retry->setObjectName(QStringLiteral("ReadLockRetry"));
    m_retry->setAutoDefault(false);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_reason, 1);
    layout->addWidget(m_retry);
    connect(m_retry, &QPushButton::clicked, this, [this] { load(); });
    hide();
}

void ReadLock::placeAbove(QWidget *widget)
{
    QLayout *layout = widget->parentWidget() ? layoutHolding(widget->parentWidget()->layout(), widget) : nullptr;
    if (auto *box = qobject_cast<QBoxLayout *>(layout)) {
        box->insertWidget(box->indexOf(widget), this);
    } else if (auto *grid = qobject_cast<QGridLayout *>(layout)) {
        int row = 0, column = 0, rows = 1, columns = 1;
        grid->getItemPosition(grid->indexOf(widget), &row, &column, &rows, &columns);
        grid->removeWidget(widget);
        auto *both = new QVBoxLayout;
        both->setContentsMargins(0, 0, 0, 0);
        both->addWidget(this);
        both->addWidget(widget);
        grid->addLayout(both, row, column, rows, columns);
    } else {
        qWarning("ReadLock: no box or grid layout holds the widget");
    }
}

QString ReadLock::reasonText(const QString &what, const QString &error)
{
    return tr("%1: %2").arg(what, Dbfunc::failureCause(error));
}

QString ReadLock::reason() const
{
    return m_locked ? m_reason->text() : QString();
}

bool ReadLock::load()
{
    m_retry->setEnabled(false);
    QString error;
    const bool read = m_load(error);
    m_retry->setEnabled(true);
    setLocked(!read, error);
    if (!m_locked)
        emit unlocked();
    return !m_locked;
}

void ReadLock::setLocked(bool locked, const QString &error)
{
    m_locked = locked;
    for (const QPointer<QWidget> &widget : qAsConst(m_form))
        if (widget)
            widget->setEnabled(!locked);
    if (m_ok)
        m_ok->setEnabled(!locked);
    m_reason->setText(locked ? reasonText(m_what, error) : QString());
    setVisible(locked);
}
