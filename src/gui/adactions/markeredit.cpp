#include "adactions/markeredit.h"
#include "ui_markeredit.h"

#include "adactions/markereditedit.h"
#include "common/dialogrunner.h"
#include "common/shownerror.h"
#include "common/statics.h"
#include "storage/dbfunc.h"

#include <QtMath>

MarkerEdit::MarkerEdit(QWidget *parent, Dbfunc *db, int module)
    : QDialog(parent)
    , ui(std::make_unique<Ui::MarkerEdit>())
    , m_db(db)
    , m_module(module)
{
    ui->setupUi(this);
    Statics::FixLineStyle(ui->line);
    const DbRead<DbRows> markers =
        m_db->select(QStringLiteral("SELECT * FROM marker WHERE markermodul=? ORDER BY markersort ASC"), {m_module});
    if (!markers.ok()) {
        // A list missing the stored markers would store its order over theirs: nothing can be changed.
        auto *reason = new QListWidgetItem(tr("Die Marker können gerade nicht gelesen werden (%1). Bitte schließe das "
                                              "Fenster und versuche es gleich noch einmal.")
                                               .arg(shownError(Dbfunc::failureCause(markers.error()))),
                                           ui->listWidget);
        reason->setFlags(Qt::NoItemFlags);
        ui->frame->setEnabled(false);
        return;
    }
    for (const DbRow &marker : markers.value()) {
        auto *item = new QListWidgetItem(marker.value(QStringLiteral("markername")).toString(), ui->listWidget);
        item->setData(IdRole, marker.value(QStringLiteral("id")).toInt());
        const QString colour = marker.value(QStringLiteral("markercolor")).toString();
        item->setData(ColorRole, colour);
        paint(item, QColor(colour));
    }
    ui->listWidget->clearSelection();
    on_listWidget_itemSelectionChanged();
}

MarkerEdit::~MarkerEdit() = default;

// Dark markers get white text, light ones the palette's text colour.
void MarkerEdit::paint(QListWidgetItem *item, const QColor &colour) const
{
    item->setBackground(colour);
    const double brightness = qSqrt(0.241 * colour.red() * colour.red() + 0.691 * colour.green() * colour.green()
                                    + 0.068 * colour.blue() * colour.blue());
    item->setForeground(brightness < 130 ? QBrush(QColor(255, 255, 255))
                                         : ui->EditMarker->palette().brush(QPalette::ButtonText));
}

void MarkerEdit::on_listWidget_itemSelectionChanged()
{
    const bool selected = !ui->listWidget->selectedItems().isEmpty();
    const int row = ui->listWidget->currentRow();
    ui->DelMarker->setEnabled(selected);
    ui->EditMarker->setEnabled(selected);
    ui->MoveUpButton->setEnabled(selected && row > 0);
    ui->MoveDownButton->setEnabled(selected && row >= 0 && row < ui->listWidget->count() - 1);
}

void MarkerEdit::on_NewMarker_clicked()
{
    auto *dialog = new MarkerEditEdit(this, QString(), QColor(0, 0, 0));
    dialog->setWindowModality(Qt::WindowModal);
    if (DialogRunner::exec(dialog) == QDialog::Accepted) {
        const QColor colour = dialog->getColor();
        const int id = m_db->insertSqlClean({{QStringLiteral("markername"), dialog->getName()},
                                             {QStringLiteral("markercolor"), colour.name()},
                                             {QStringLiteral("markermodul"), m_module}},
                                            QStringLiteral("marker"));
        if (id > 0) {
            auto *item = new QListWidgetItem(dialog->getName(), ui->listWidget);
            item->setData(IdRole, id);
            item->setData(ColorRole, colour.name());
            paint(item, colour);
            ui->listWidget->clearSelection();
            // The new marker is stored either way; only its place would be another after a restart.
            saveSort();
        } else {
            tellRefused(tr("Der Marker konnte nicht angelegt werden"));
        }
    }
    dialog->deleteLater();
}

void MarkerEdit::on_EditMarker_clicked()
{
    const QList<QListWidgetItem *> selected = ui->listWidget->selectedItems();
    if (selected.isEmpty())
        return;
    QListWidgetItem *item = selected.first();
    auto *dialog = new MarkerEditEdit(this, item->text(), QColor(item->data(ColorRole).toString()));
    dialog->setWindowModality(Qt::WindowModal);
    if (DialogRunner::exec(dialog) == QDialog::Accepted) {
        const QColor colour = dialog->getColor();
        if (m_db->updateSqlClean({{QStringLiteral("markername"), dialog->getName()},
                                  {QStringLiteral("markercolor"), colour.name()}},
                                 QStringLiteral("marker"), QStringLiteral("id=") + item->data(IdRole).toString())) {
            item->setText(dialog->getName());
            item->setData(ColorRole, colour.name());
            paint(item, colour);
        } else {
            tellRefused(tr("Der Marker konnte nicht geändert werden"));
        }
        ui->listWidget->clearSelection();
    }
    dialog->deleteLater();
}

void MarkerEdit::on_listWidget_itemDoubleClicked(QListWidgetItem *) { on_EditMarker_clicked(); }

void MarkerEdit::on_DelMarker_clicked()
{
    const QList<QListWidgetItem *> selected = ui->listWidget->selectedItems();
    if (selected.isEmpty()
        || !Statics::showQuestionDialog(this, tr("Marker löschen"),
                                        tr("Möchtest Du den Marker - %1 - wirklich löschen?").arg(selected.first()->text())))
        return;
    const int id = selected.first()->data(IdRole).toInt();
    // The marker and its users go together, or neither does.
    const bool started = m_db->beginWork();
    bool ok = true;
    if (m_module == 0)
        ok = m_db->executeSQL(QStringLiteral("UPDATE items SET marker=0 WHERE marker=?"), {id + 100});
    else if (m_module == 1)
        ok = m_db->executeSQL(QStringLiteral("UPDATE conversationsx SET marker=0 WHERE marker=?"), {id + 100});
    ok = ok && m_db->executeSQL(QStringLiteral("DELETE FROM marker WHERE id=?"), {id});
    if (!m_db->endWork(started, ok)) {
        tellRefused(tr("Der Marker konnte nicht gelöscht werden"));
        return;
    }
    qDeleteAll(selected);
    on_listWidget_itemSelectionChanged();
}

void MarkerEdit::on_MoveUpButton_clicked() { move(-1); }

void MarkerEdit::on_MoveDownButton_clicked() { move(1); }

void MarkerEdit::move(int by)
{
    const int row = ui->listWidget->currentRow();
    const int target = row + by;
    if (row < 0 || target < 0 || target >= ui->listWidget->count())
        return;
    QListWidgetItem *item = ui->listWidget->takeItem(row);
    ui->listWidget->insertItem(target, item);
    ui->listWidget->setCurrentRow(target);
    // An order that was not stored is not shown either.
    if (!saveSort()) {
        ui->listWidget->takeItem(target);
        ui->listWidget->insertItem(row, item);
        ui->listWidget->setCurrentRow(row);
    }
}

bool MarkerEdit::saveSort()
{
    const bool started = m_db->beginWork();
    bool ok = true;
    for (int i = 0; i < ui->listWidget->count() && ok; ++i)
        ok = m_db->executeSQL(QStringLiteral("UPDATE marker SET markersort=? WHERE id=?"),
                              {i, ui->listWidget->item(i)->data(IdRole).toInt()});
    if (m_db->endWork(started, ok))
        return true;
    tellRefused(tr("Die Reihenfolge der Marker konnte nicht gespeichert werden"));
    return false;
}

void MarkerEdit::tellRefused(const QString &what)
{
    Statics::showMessage(this, tr("%1 (%2).").arg(what, shownError(Dbfunc::failureCause(m_db->lastError))), 2);
}
