#include "adactions/mergeads.h"
#include "ui_mergeads.h"

#include "adactions/admerger.h"
#include "common/shownerror.h"
#include "common/statics.h"
#include "storage/dbfunc.h"

#include <QCoreApplication>
#include <QPushButton>

MergeAds::MergeAds(const QStringList &ids, QWidget *parent, Dbfunc *db)
    : QDialog(parent)
    , ui(std::make_unique<Ui::MergeAds>())
    , m_db(db)
{
    ui->setupUi(this);
    bool missing = false;
    const auto candidates = AdMerger(m_db).candidates(ids, &missing);
    if (!candidates.ok()) {
        // Merged on a part of the ads, the others would be left out without a word: nothing is offered.
        ui->buttonBox->button(QDialogButtonBox::Ok)->setEnabled(false);
        Statics::showMessage(this,
                             tr("Die Anzeigen konnten nicht gelesen werden: %1. Bitte versuche es gleich noch einmal.")
                                 .arg(shownError(Dbfunc::failureCause(candidates.error()))),
                             2);
        return;
    }
    for (const auto &candidate : candidates.value())
        ui->comboBox->addItem(candidate.first, candidate.second);
    if (missing)
        Statics::showMessage(this, tr("Die Anzeige konnte nicht gefunden werden"), 2);
}

MergeAds::~MergeAds() = default;

void MergeAds::accept()
{
    mainAdId = ui->comboBox->currentData().toString();
    QStringList others;
    for (int i = 0; i < ui->comboBox->count(); ++i) {
        const QString id = ui->comboBox->itemData(i).toString();
        if (id != mainAdId)
            others << id;
    }
    bool ok = false;
    mergedAdIds = AdMerger(m_db).merge(mainAdId, others, &ok);
    if (!ok) {
        Statics::showMessage(this, tr("Die Anzeigen konnten nicht zusammengeführt werden: %1").arg(shownError(Dbfunc::failureCause(m_db->lastError))), 2);
        return;
    }
    QDialog::accept();
}

void MergeAds::on_buttonBox_helpRequested()
{
    Statics::openUrl(qApp->property("helpurl").toString() + QStringLiteral("/help-merge"), QString());
}
