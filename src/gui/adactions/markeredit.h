#pragma once

#include <QDialog>

#include <memory>

class Dbfunc;
class QListWidgetItem;

namespace Ui {
class MarkerEdit;
}

// The own markers of one set (0 ads, 1 conversations): new, change, delete and order.
// Every change is written at once; closing saves nothing more.
class MarkerEdit : public QDialog
{
    Q_OBJECT
public:
    MarkerEdit(QWidget *parent, Dbfunc *db, int module);
    ~MarkerEdit() override;

    // Writes the list order into markersort, every row.
    // Stores the list's order; a refusal is told and false.
    bool saveSort();

    static constexpr int IdRole = Qt::UserRole + 100;
    static constexpr int ColorRole = Qt::UserRole + 1;

public slots:
    void on_NewMarker_clicked();
    void on_EditMarker_clicked();
    void on_listWidget_itemSelectionChanged();
    void on_listWidget_itemDoubleClicked(QListWidgetItem *item);
    void on_DelMarker_clicked();
    void on_MoveUpButton_clicked();
    void on_MoveDownButton_clicked();

private:
    void paint(QListWidgetItem *item, const QColor &colour) const;
    void move(int by);

    std::unique_ptr<Ui::MarkerEdit> ui;
    Dbfunc *m_db;
    int m_module;
    // Tells a refused change in a box.
    void tellRefused(const QString &what);
};
