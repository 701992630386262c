#include "editor/additem.h"

#include "common/flowlayout.h"
#include "common/statics.h"
#include "editor/picturewidget.h"
#include "storage/dbfunc.h"
#include "ui_additem.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>

namespace {
const int kSlotWidth = 170;
const int kSlotHeight = 210;

QString imageFilter()
{
    return AddItem::tr("Alle Bildformate") +
           QStringLiteral(" (*.jpg *.jpeg *.png *.heic *.bmp *.gif);;JPEG (*.jpg *.jpeg);;PNG (*.png);;HEIF (*.heic);;Bitmaps (*.bmp);;Gif (*.gif)");
}

int slotCount()
{
    const QVariant value = qApp->property("ebaymaxlegth");
    return value.isValid() && value.toInt() > 199 ? 40 : 20;
}
}

void AddItem::GenerateImages(QMap<QString, QVariant> data)
{
    auto *flow = new FlowLayout(8, 14, 17);
    ui->scrollAreaWidgetContents->setLayout(flow);
    const int count = slotCount();
    QStringList missing;
    for (int k = 1; k <= count; ++k) {
        auto *slot = new PictureWidget(this, db);
        slot->siblings = &pictureWidgets;
        slot->setMinimumSize(kSlotWidth, kSlotHeight);
        slot->setMaximumSize(kSlotWidth, kSlotHeight);
        slot->setGeometry(0, 0, kSlotWidth, kSlotHeight);
        const QString key = k == 1 ? QStringLiteral("image") : QStringLiteral("image%1").arg(k);
        const QString stored = data.value(key).toString();
        if (!stored.isEmpty()) {
            QString path = stored;
            Statics::FixImagePath(path, db, false, false);
            if (!path.isEmpty() && QFile::exists(path)) {
                slot->imagePath = path;
            } else {
                missing << tr("Das Bild %1 ist nicht vorhanden").arg(db->getCurrentAdImageDir() + stored);
                slot->setProperty("NOTFOUND", true);
                // Saving keeps the stored name of a file that is only missing at the moment.
                slot->setProperty("storedImage", stored);
            }
        }
        pictureWidgets.append(slot);
        flow->addWidget(slot);
    }
    if (!missing.isEmpty())
        Statics::showMessage(nullptr,
                             tr("Ein oder mehrere Bilder konnten nicht gefunden werden, korrigiere diese ggf:") +
                                 QStringLiteral("\r\n") + missing.join(QStringLiteral("\r\n")),
                             1);
}

// Decoding waits for the first showing of the tab: opening an editor reads no picture.
void AddItem::showPictures()
{
    picturesLoaded = true;
    for (PictureWidget *slot : qAsConst(pictureWidgets)) {
        if (!slot->imagePath.isEmpty()) {
            if (QFile::exists(slot->imagePath))
                slot->setImage(slot->imagePath);
            else
                slot->setImageNotFound();
        } else if (slot->property("NOTFOUND").isValid()) {
            slot->setImageNotFound();
            slot->setProperty("NOTFOUND", QVariant());
        } else if (itemIds.size() <= 1) {
            slot->clearImage();
        }
    }
}

QStringList AddItem::askImageFiles(const QString &startFolder)
{
    return QFileDialog::getOpenFileNames(this, tr("Bilder auswählen"), startFolder, imageFilter());
}

QString AddItem::askImageFolder(const QString &startFolder)
{
    return QFileDialog::getExistingDirectory(this, tr("Bilder speichern unter..."), startFolder,
                                             QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
}

void AddItem::on_loadFilesButton_clicked()
{
    QString start = db->getOption(QStringLiteral("lastMultiDir"), QString());
    if (!QDir(start).exists())
        start.clear();
    handleFileSaveAsBeforeCloseSelected(askImageFiles(start));
}

void AddItem::handleFileSaveAsBeforeCloseSelected(const QStringList &files)
{
    if (files.isEmpty() || pictureWidgets.isEmpty())
        return;
    db->setOption(QStringLiteral("lastMultiDir"), QFileInfo(files.last()).absolutePath());
    pictureWidgets.first()->choose(files, true);
}

void AddItem::on_removeFilesButton_clicked()
{
    for (PictureWidget *slot : qAsConst(pictureWidgets)) {
        slot->clearImage();
        slot->imagePath.clear();
        slot->setModified();
    }
}

void AddItem::on_saveImagesButton_clicked()
{
    const QString folder = askImageFolder(db->getOption(QStringLiteral("lastImageSaveDir"), db->getCurrentDataDir()));
    if (folder.isEmpty())
        return;
    for (PictureWidget *slot : qAsConst(pictureWidgets)) {
        if (slot->imagePath.isEmpty() || !QFile::exists(slot->imagePath))
            continue;
        const QString target = folder + QLatin1Char('/') + QFileInfo(slot->imagePath).fileName();
        if (!QFile::exists(target))
            QFile::copy(slot->imagePath, target);
    }
    db->setOption(QStringLiteral("lastImageSaveDir"), folder);
}
