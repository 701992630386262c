#pragma once

#include "adactions/searchreplacer.h"

#include <QDialog>
#include <QStringList>

#include <memory>

class QSettings;

namespace Ui {
class SearchAndReplace;
}

// "Suchen und ersetzen" over the selected ads: the dialog takes the fields, texts and
// options; the launcher runs the change off the window's thread once it was accepted.
class SearchAndReplace : public QDialog
{
    Q_OBJECT
public:
    SearchAndReplace(QStringList ids, QWidget *parent);
    ~SearchAndReplace() override;

    // Set once a ticked field is one the marketplaces show; read by the launcher.
    bool onlineFieldsChanged = false;
    // What an accepted press of Ok asked for.
    const SearchReplacer::Request &request() const { return m_request; }

    void readSettings();
    void saveSettings();

public slots:
    void accept() override;
    void reject() override;
    void on_buttonBox_helpRequested();

private:
    void saveSettings(QSettings &settings);

    std::unique_ptr<Ui::SearchAndReplace> ui;
    QStringList m_ids;
    SearchReplacer::Request m_request;
};
