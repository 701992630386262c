#pragma once

#include <QDialog>

class Dbfunc;
class QMenu;
class QPoint;

namespace Ui {
class BlockList;
}

// The blocked conversation partners, whose blocks can be lifted here (only in the
// program, not on the marketplace), and the spam filter: one text piece per line
// that files an incoming conversation as spam.
class BlockList : public QDialog
{
    Q_OBJECT
public:
    // Data role of column 0 that holds the block's row id.
    static constexpr int kIdRole = Qt::UserRole + 100;

    explicit BlockList(QWidget *parent);
    ~BlockList() override;

public slots:
    void on_treeWidget_customContextMenuRequested(const QPoint &pos);
    void on_actionBlockade_aufheben_triggered();
    void on_buttonBox_accepted();

private:
    Ui::BlockList *ui;
    Dbfunc *m_db;
    QMenu *m_menu;
};
