#pragma once

#include <QDialog>

class Dbfunc;
class QMenu;
class QPoint;
class ReadLock;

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
    // Stores the spam filter and closes; refused, the dialog stays open with the edit and says why.
    void accept() override;

private:
    // Fills the list and the filter; false, with the read's error, when they could not be read.
    bool load(QString &error);
    bool storeSpamFilter();

    Ui::BlockList *ui;
    Dbfunc *m_db;
    QMenu *m_menu;
    ReadLock *m_lock;
};
