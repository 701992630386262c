#pragma once

#include <QDialog>
#include <QString>

class Dbfunc;
class QDate;

namespace Ui {
class Statistics;
}

// The dialog "Statistik": what the program did per kind of action in a date range, for all
// accounts or one, counted from the work journal, and the visitor and watcher history of one
// ad as a line chart. It only reads the database.
class Statistics : public QDialog
{
    Q_OBJECT
public:
    // `ids` is the database id of the ad whose chart is drawn.
    explicit Statistics(QString ids, QWidget *parent = nullptr);
    ~Statistics() override;

    // The journal action names in the order of their count labels.
    static const QStringList &actionNames();

private slots:
    void on_tabWidget_currentChanged(int index);
    void on_AccountBox_currentIndexChanged(int index);
    void on_DateFrom_dateChanged(const QDate &date);
    void on_DateTo_dateChanged(const QDate &date);
    void on_buttonBox_accepted();
    void on_buttonBox_rejected();

private:
    void loadAccounts();
    // A read that could not run: told in a box, the figures it would have given stay out.
    void tellUnread(const QString &error);
    void RefreshStats();
    void BuildStat();
    void storeGeometry();

    QString ids;
    Dbfunc *m_db = nullptr;
    Ui::Statistics *ui;
    bool m_loading = true;
};
