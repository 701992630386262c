#pragma once

#include <QDialog>
#include <QStringList>

#include <memory>

class Dbfunc;

namespace Ui {
class MergeAds;
}

// Picks the main ad among the selected ones and merges the others into it on Ok.
class MergeAds : public QDialog
{
    Q_OBJECT
public:
    MergeAds(const QStringList &ids, QWidget *parent, Dbfunc *db);
    ~MergeAds() override;

    QString mainAdId;
    // The ads whose postings the main ad took; they are deleted.
    QStringList mergedAdIds;

public slots:
    void accept() override;
    void on_buttonBox_helpRequested();

private:
    std::unique_ptr<Ui::MergeAds> ui;
    Dbfunc *m_db;
};
