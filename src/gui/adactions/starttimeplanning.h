#pragma once

#include <QDateTime>
#include <QDialog>
#include <QStringList>

#include <memory>

namespace Ui {
class StartTimePlanning;
}

// Asks when the first of the selected ads starts and how many minutes lie between two;
// the launcher plans the ads with StartPlanner after Ok.
class StartTimePlanning : public QDialog
{
    Q_OBJECT
public:
    StartTimePlanning(QStringList ids, QWidget *parent);
    ~StartTimePlanning() override;

    static QDateTime nextfullhour(const QDateTime &time);
    QDateTime start() const;
    int minutes() const;

public slots:
    void on_buttonBox_helpRequested();

private:
    std::unique_ptr<Ui::StartTimePlanning> ui;
};
