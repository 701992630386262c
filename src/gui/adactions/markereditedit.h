#pragma once

#include <QColor>
#include <QDialog>

#include <memory>

namespace Ui {
class MarkerEditEdit;
}

// Name and colour of one marker.
class MarkerEditEdit : public QDialog
{
    Q_OBJECT
public:
    MarkerEditEdit(QWidget *parent, QString name, QColor color);
    ~MarkerEditEdit() override;

    QString getName() const;
    QColor getColor() const;

public slots:
    void on_SelectColor_clicked();
    void on_ColorName_textChanged(const QString &text);

private:
    void setSwatch(const QColor &colour);

    std::unique_ptr<Ui::MarkerEditEdit> ui;
};
