#pragma once

#include <QDialog>
#include <QStringList>

class Dbfunc;
class QDockWidget;
class QMainWindow;

namespace Ui {
class Sale;
}

// The form "Verkauf" for the sale of the selected ads: payment, agreed price, shipping, buyer
// and the sold articles. It fills its lists but stores nothing: Ok stays disabled.
class Sale : public QDialog
{
    Q_OBJECT
public:
    // `price` presets the agreed price; `ids` are the database ids of the sold ads.
    Sale(QWidget *parent, int price, const QStringList &ids);
    ~Sale() override;

    // Shows the form in a new floating dock window of `window` that cannot be docked into an
    // area; the dock goes when the form or the dock is closed.
    static QDockWidget *showInDock(QMainWindow *window, int price, const QStringList &ids);

private:
    Ui::Sale *ui;
    Dbfunc *m_db = nullptr;
};
