#pragma once

#include <QDialog>
#include <QStringList>

#include <memory>

class Dbfunc;

namespace Ui {
class SearchAndReplace;
}

// "Suchen und ersetzen" over the selected ads, on a database object of its own.
class SearchAndReplace : public QDialog
{
    Q_OBJECT
public:
    SearchAndReplace(QStringList ids, QWidget *parent);
    ~SearchAndReplace() override;

    // Set once a ticked field is one the marketplaces show; read by the launcher.
    bool onlineFieldsChanged = false;

    void readSettings();
    void saveSettings();

public slots:
    void accept() override;
    void reject() override;
    void on_buttonBox_helpRequested();

private:
    std::unique_ptr<Ui::SearchAndReplace> ui;
    QStringList m_ids;
    std::unique_ptr<Dbfunc> m_db;
};
