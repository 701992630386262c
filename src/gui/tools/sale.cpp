#include "tools/sale.h"
#include "ui_sale.h"

#include "common/shownerror.h"
#include "common/statics.h"
#include "storage/dbfunc.h"

#include <QDockWidget>
#include <QMainWindow>
#include <QPushButton>

Sale::Sale(QWidget *parent, int price, const QStringList &ids)
    : QDialog(parent)
    , ui(new Ui::Sale)
{
    ui->setupUi(this);
    if (ids.size() == 1)
        ui->checkBox->setText(tr("Anzeige pausieren, 7 Tage nach Versand beenden"));
    for (QFrame *line : {ui->line, ui->line_2, ui->line_3})
        Statics::FixLineStyle(line);

    ui->PaymentBox->addItem(tr("- Bitte auswählen -"), 0);
    ui->PaymentBox->addItem(tr("PayPal"), 1);
    ui->PaymentBox->addItem(tr("Vorkasse / Überweisung"), 2);
    ui->PaymentBox->addItem(tr("Nachnahme"), 3);
    ui->PaymentBox->addItem(tr("Per Rechnung"), 4);
    ui->PaymentBox->insertSeparator(ui->PaymentBox->count());
    ui->PaymentBox->addItem(tr("Zahlungsmethoden bearbeiten..."));

    ui->ShippingBox->addItem(tr("- Bitte auswählen -"), 0);
    ui->ShippingBox->addItem(tr("DHL Päckchen"), 1);
    ui->ShippingBox->addItem(tr("DHL Paket versichert"), 2);
    ui->ShippingBox->addItem(tr("Post Warensendung"), 3);
    ui->ShippingBox->addItem(tr("Post Brief"), 4);
    ui->ShippingBox->addItem(tr("Digital"), 5);
    ui->ShippingBox->insertSeparator(ui->ShippingBox->count());
    ui->ShippingBox->addItem(tr("Versandmethoden bearbeiten..."));

    ui->BuyerBox->addItem(tr("- Käufer wählen -"), 0);
    for (const char *buyer : {"Sommer, Jana | Lindenweg 12 | 34117 Kassel", "Sommer, Paul | Lindenweg 12 | 34117 Kassel",
                              "Sommer, Lea | Lindenweg 12 | 34117 Kassel"})
        ui->BuyerBox->addItem(QString::fromUtf8(buyer), 0);

    ui->PaymentPrice->setValue(price);
    ui->ArticleList->setHeaderLabels({tr("Menge"), tr("Artikel")});

    m_db = new Dbfunc(true, QStringLiteral("Sale"));
    for (const QString &id : ids) {
        const DbRead<DbRows> rows =
            m_db->select(QStringLiteral("SELECT price,title FROM items WHERE id=?"), {Dbfunc::idValue(id)});
        // A list short of an article would read as the whole sale.
        if (!rows.ok()) {
            ui->ArticleList->clear();
            ui->ArticleList->setHeaderLabels(
                {tr("Menge"), tr("Die Artikel konnten nicht gelesen werden (%1)").arg(shownError(Dbfunc::failureCause(rows.error())))});
            ui->ArticleList->setEnabled(false);
            break;
        }
        if (rows.value().isEmpty())
            continue;
        auto *row = new QTreeWidgetItem(ui->ArticleList);
        row->setText(0, QStringLiteral("1"));
        row->setText(1, rows.value().constFirst().value(QStringLiteral("title")).toString());
    }

    ui->PaymentBox->setFocus();
    ui->buttonBox->button(QDialogButtonBox::Ok)->setEnabled(false);
}

Sale::~Sale()
{
    delete ui;
    m_db->deleteLater();
}

QDockWidget *Sale::showInDock(QMainWindow *window, int price, const QStringList &ids)
{
    auto *dock = new QDockWidget(tr("Verkauf"), window);
    dock->setAttribute(Qt::WA_DeleteOnClose);
    dock->setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetFloatable);
    dock->setAllowedAreas(Qt::NoDockWidgetArea);
    auto *sale = new Sale(dock, price, ids);
    dock->setWidget(sale);
    window->addDockWidget(Qt::RightDockWidgetArea, dock);
    // Cancel ends the form; an empty dock would stay behind otherwise.
    connect(sale, &QDialog::finished, dock, &QDockWidget::close);
    dock->setFloating(true);
    dock->show();
    dock->raise();
    dock->activateWindow();
    return dock;
}
