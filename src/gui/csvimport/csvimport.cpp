#include "csvimport/csvimport.h"

#include <QDialogButtonBox>
#include <QVBoxLayout>

CsvImport::CsvImport(int folderId, QWidget *parent)
    : QDialog(parent)
    , m_folderId(targetFolder(folderId))
{
    setObjectName(QStringLiteral("CsvImport"));
    auto *layout = new QVBoxLayout(this);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, Qt::Horizontal, this);
    buttons->setObjectName(QStringLiteral("buttonBox"));
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

int CsvImport::targetFolder(int folderId)
{
    return folderId < 1 && folderId != kTemplatesFolder ? kTemplatesFolder : folderId;
}
