#include "editor/additem.h"

#include "common/flowlayout.h"
#include "common/statics.h"
#include "editor/picturewidget.h"
#include "storage/dbfunc.h"
#include "ui_additem.h"

#include <QCoreApplication>
#include <QDebug>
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
    // Only where the file dialog starts: unread, it starts in its own default folder.
    const OptionRead last = db->getOption(QStringLiteral("lastMultiDir"));
    QString start = last.ok() ? last.valueOr(QString()) : QString();
    if (!QDir(start).exists())
        start.clear();
    handleFileSaveAsBeforeCloseSelected(askImageFiles(start));
}

void AddItem::handleFileSaveAsBeforeCloseSelected(const QStringList &files)
{
    if (files.isEmpty() || pictureWidgets.isEmpty())
        return;
    if (!db->setOption(QStringLiteral("lastMultiDir"), QFileInfo(files.last()).absolutePath()))
        qWarning().noquote() << "Picture folder not remembered:" << db->lastError;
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
    const OptionRead last = db->getOption(QStringLiteral("lastImageSaveDir"));
    const QString folder = askImageFolder(last.ok() ? last.valueOr(db->getCurrentDataDir()) : db->getCurrentDataDir());
    if (folder.isEmpty())
        return;
    for (PictureWidget *slot : qAsConst(pictureWidgets)) {
        if (slot->imagePath.isEmpty() || !QFile::exists(slot->imagePath))
            continue;
        const QString target = folder + QLatin1Char('/') + QFileInfo(slot->imagePath).fileName();
        if (!QFile::exists(target))
            QFile::copy(slot->imagePath, target);
    }
    if (!db->setOption(QStringLiteral("lastImageSaveDir"), folder))
        qWarning().noquote() << "Picture folder not remembered:" << db->lastError;
}
