#include "adactions/markeredit.h"

#include "common/statics.h"
#include "storage/dbfunc.h"

#include <QColor>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

MarkerEdit::MarkerEdit(QWidget *parent, Dbfunc *db, int module)
    : QDialog(parent),
      m_db(db),
      m_module(module),
      m_list(new QListWidget(this)),
      m_name(new QLineEdit(this)),
      m_colour(new QLineEdit(this))
{
    setObjectName(QStringLiteral("MarkerEdit"));
    setWindowTitle(tr("Marker bearbeiten"));
    m_list->setObjectName(QStringLiteral("MarkerList"));
    m_name->setObjectName(QStringLiteral("MarkerName"));
    m_colour->setObjectName(QStringLiteral("MarkerColor"));
    m_colour->setPlaceholderText(QStringLiteral("#ff8800"));
    auto *add = new QPushButton(tr("Neu"), this);
    auto *save = new QPushButton(tr("Speichern"), this);
    auto *remove = new QPushButton(tr("Löschen"), this);
    auto *close = new QPushButton(tr("Schließen"), this);
    connect(add, &QPushButton::clicked, this, &MarkerEdit::addMarker);
    connect(save, &QPushButton::clicked, this, &MarkerEdit::saveMarker);
    connect(remove, &QPushButton::clicked, this, &MarkerEdit::deleteMarker);
    connect(close, &QPushButton::clicked, this, &MarkerEdit::accept);
    connect(m_list, &QListWidget::currentRowChanged, this, &MarkerEdit::showCurrent);
    auto *form = new QFormLayout;
    form->addRow(tr("Name:"), m_name);
    form->addRow(tr("Farbe:"), m_colour);
    auto *buttons = new QHBoxLayout;
    for (QPushButton *button : {add, save, remove, close})
        buttons->addWidget(button);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_list);
    layout->addLayout(form);
    layout->addLayout(buttons);
    load();
}

void MarkerEdit::load()
{
    m_list->clear();
    const DbRows markers = m_db->select(
        QStringLiteral("SELECT * FROM marker WHERE markermodul=? ORDER BY markersort ASC"), {m_module});
    for (const DbRow &marker : markers) {
        auto *item = new QListWidgetItem(marker.value(QStringLiteral("markername")).toString(), m_list);
        item->setData(Qt::UserRole, marker.value(QStringLiteral("id")));
        item->setData(Qt::UserRole + 1, marker.value(QStringLiteral("markercolor")));
        item->setData(Qt::DecorationRole, QColor(marker.value(QStringLiteral("markercolor")).toString()));
    }
}

void MarkerEdit::showCurrent()
{
    const QListWidgetItem *item = m_list->currentItem();
    m_name->setText(item ? item->text() : QString());
    m_colour->setText(item ? item->data(Qt::UserRole + 1).toString() : QString());
}

void MarkerEdit::addMarker()
{
    const QString name = m_name->text().trimmed();
    if (name.isEmpty() || !QColor(m_colour->text().trimmed()).isValid()) {
        Statics::showMessage(this, tr("Bitte gib einen Namen und eine Farbe (z. B. #ff8800) ein."), 0);
        return;
    }
    m_db->insertSql(QStringLiteral("INSERT INTO marker (markername, markercolor, markermodul, markersort) VALUES "
                                   "(?,?,?,?)"),
                    {name, m_colour->text().trimmed(), m_module, m_list->count()});
    load();
}

void MarkerEdit::saveMarker()
{
    const QListWidgetItem *item = m_list->currentItem();
    if (!item)
        return;
    if (m_name->text().trimmed().isEmpty() || !QColor(m_colour->text().trimmed()).isValid()) {
        Statics::showMessage(this, tr("Bitte gib einen Namen und eine Farbe (z. B. #ff8800) ein."), 0);
        return;
    }
    m_db->executeSQL(QStringLiteral("UPDATE marker SET markername=?, markercolor=? WHERE id=?"),
                     {m_name->text().trimmed(), m_colour->text().trimmed(), item->data(Qt::UserRole).toInt()});
    load();
}

bool MarkerEdit::deleteMarker()
{
    const QListWidgetItem *item = m_list->currentItem();
    if (!item || !Statics::showQuestionDialog(this, tr("Löschen bestätigen"),
                                              tr("Soll der Marker \"%1\" wirklich gelöscht werden?").arg(item->text())))
        return false;
    const int id = item->data(Qt::UserRole).toInt();
    const bool started = m_db->beginWork();
    const bool ok = m_db->executeSQL(QStringLiteral("DELETE FROM marker WHERE id=?"), {id})
                    && m_db->executeSQL(QStringLiteral("UPDATE items SET marker=0 WHERE marker=?"), {id + 100})
                    && m_db->executeSQL(QStringLiteral("UPDATE conversationsx SET marker=0 WHERE marker=?"), {id + 100});
    if (!m_db->endWork(started, ok)) {
        Statics::showMessage(this, tr("Der Marker konnte nicht gelöscht werden."), 2);
        return false;
    }
    load();
    return true;
}
