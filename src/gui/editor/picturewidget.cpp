#include "editor/picturewidget.h"

#include "common/pictureloader.h"
#include "common/picturestore.h"
#include "common/refusedpictures.h"
#include "common/statics.h"
#include "storage/dbfunc.h"
#include "ui_picturewidget.h"

#include <QBuffer>
#include <QDateTime>
#include <QDebug>
#include <QDesktopServices>
#include <QDir>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QMimeData>
#include <QMouseEvent>
#include <QPixmap>
#include <QRegularExpression>
#include <QTimer>
#include <QUrl>
#include <QUuid>

#include <memory>

// The pictures live in the static library, whose resources are not registered on their own.
static void registerEditorIcons()
{
    static const bool registered = [] {
        Q_INIT_RESOURCE(editoricons);
        Q_INIT_RESOURCE(imagesmallressource);
        return true;
    }();
    Q_UNUSED(registered);
}

namespace {
const char kInternalFormat[] = "internal";
const char kUriList[] = "text/uri-list";
const char kModified[] = "modified";
const int kWatchIntervalMs = 3000;
const char kNotFoundPicture[] = ":/image32/images32/no_photo_found.png";
const char kNoPicture[] = ":/image32/images/no_photo.png";

QStringList pictureFormats(const QMimeData *mimeData)
{
    return mimeData->formats().filter(QRegularExpression(QStringLiteral("^image/")));
}

// Picture data as another program offers them (in formats "image/..."), or a picture of this
// program's own.
bool hasPictureData(const QMimeData *mimeData)
{
    return mimeData->hasImage() || !pictureFormats(mimeData).isEmpty();
}

// The bytes of dropped picture data as the other program gave them, PNG preferred: Qt's own
// conversion of outside bytes is never asked. Data without any hand over a picture of this
// program's own, decoded already: it comes in `own`.
QByteArray droppedBytes(const QMimeData *mimeData, QImage *own)
{
    QStringList formats = pictureFormats(mimeData);
    if (formats.removeAll(QStringLiteral("image/png")) > 0)
        formats.prepend(QStringLiteral("image/png"));
    for (const QString &format : qAsConst(formats)) {
        const QByteArray bytes = mimeData->data(format);
        if (!bytes.isEmpty())
            return bytes;
    }
    if (formats.isEmpty())
        *own = qvariant_cast<QImage>(mimeData->imageData());
    return QByteArray();
}

// Dropped picture data kept as a file: its full path and the picture as the slot shows it; no
// file when they were refused.
struct KeptDrop
{
    QString file;
    PictureLoader::Decoded decoded;
};

}

PictureWidget::PictureWidget(QWidget *parent, Dbfunc *db)
    : QWidget(parent)
    , db(db)
    , ui(new Ui_PictureWidget)
    , dialogParent(parent)
{
    registerEditorIcons();
    ui->setupUi(this);
    ui->label->setStyleSheet(QStringLiteral("QLabel { background-color : white; color : blue; }"));
    ui->label->setAcceptDrops(false);
    ui->showExtern->hide();
    ui->deleteButton->show();
    setAcceptDrops(true);
}

PictureWidget::~PictureWidget()
{
    delete ui;
}

bool PictureWidget::isModified() const
{
    return accessibleDescription() == QLatin1String(kModified);
}

void PictureWidget::setModified()
{
    setAccessibleDescription(QString::fromLatin1(kModified));
}

QImage PictureWidget::shownImage() const
{
    return ui->label->pixmap(Qt::ReturnByValue).toImage();
}

// The label's area once laid out; a slot that was never shown is laid out here.
QSize PictureWidget::pictureArea()
{
    if (layout())
        layout()->activate();
    QSize area = ui->label->frameRect().size();
    if (area.width() < 16 || area.height() < 16)
        area = QSize(width(), height() - ui->frame->sizeHint().height());
    return area;
}

void PictureWidget::setImage(const QString &path)
{
    lastModified = QFileInfo(path).lastModified();
    imagePath = path;
    ui->label->clear();
    PictureLoader::load(path, pictureArea(), true, this, [this, path](const PictureLoader::Decoded &decoded) {
        // The slot may have been given another picture meanwhile.
        if (imagePath == path)
            showLoaded(path, decoded.image, decoded.error);
    });
}

void PictureWidget::choose(const QStringList &files, bool intoFreeSlots)
{
    if (files.isEmpty())
        return;
    const QSize area = pictureArea();
    // One after the other on one thread: a choice of many large pictures is not held in memory
    // side by side.
    PictureLoader::run<QVector<PictureLoader::Decoded>>(
        this,
        [files, area] {
            QVector<PictureLoader::Decoded> decoded;
            for (const QString &file : files)
                decoded << PictureLoader::decode(file, area, true);
            return decoded;
        },
        [this, files, intoFreeSlots](const QVector<PictureLoader::Decoded> &decoded) {
            RefusedPictures refused;
            placeChosen(files, decoded, intoFreeSlots, refused);
        });
}

void PictureWidget::placeChosen(const QStringList &files, const QVector<PictureLoader::Decoded> &decoded,
                                bool intoFreeSlots, RefusedPictures &refused)
{
    int placed = 0;
    for (int i = 0; i < files.size() && i < decoded.size(); ++i) {
        const QString &file = files.at(i);
        if (decoded.at(i).image.isNull()) {
            qInfo().noquote() << "Bildfehler" << decoded.at(i).error << file;
            refused.note(file, decoded.at(i).error);
            continue;
        }
        PictureWidget *target = this;
        if (intoFreeSlots)
            target = siblings ? siblingWithPath(QString()) : (imagePath.isEmpty() ? this : nullptr);
        if (!target)
            continue;
        target->lastModified = QFileInfo(file).lastModified();
        target->showLoaded(file, decoded.at(i).image, QString());
        target->setModified();
        ++placed;
    }
    if (refused.count() > 0)
        Statics::showMessage(dialogParent, refused.text(), 1);
    emit chosen(placed);
}

void PictureWidget::showLoaded(const QString &path, const QImage &image, const QString &error)
{
    if (image.isNull())
        qInfo().noquote() << "Bildfehler" << error << path;
    ui->label->setPixmap(QPixmap::fromImage(image));
    ui->label->show();
    imagePath = path;
    ui->showExtern->show();
    ui->deleteButton->show();
    QTimer::singleShot(kWatchIntervalMs, this, &PictureWidget::checkImageModified);
}

void PictureWidget::showPlaceholder(const QString &resource)
{
    const QSize area = pictureArea();
    const QPixmap picture(resource);
    ui->label->setPixmap(picture.scaled(qMax(1, area.width() - 8), qMax(1, area.height()), Qt::KeepAspectRatio,
                                        Qt::SmoothTransformation));
    ui->label->show();
}

void PictureWidget::setImageNotFound()
{
    showPlaceholder(QString::fromLatin1(kNotFoundPicture));
    ui->deleteButton->show();
    ui->showExtern->hide();
}

void PictureWidget::clearImage()
{
    showPlaceholder(QString::fromLatin1(kNoPicture));
    imagePath.clear();
    ui->deleteButton->hide();
    ui->showExtern->hide();
}

void PictureWidget::checkImageModified()
{
    if (imagePath.isEmpty())
        return;
    const QFileInfo info(imagePath);
    if (!info.exists())
        return;
    if (info.lastModified() == lastModified) {
        QTimer::singleShot(kWatchIntervalMs, this, &PictureWidget::checkImageModified);
        return;
    }
    lastModified = info.lastModified();
    setImage(imagePath);
}

void PictureWidget::on_openButton_clicked()
{
    // Only where the file dialog starts: unread, it starts in its own default folder.
    const OptionRead last = db->getOption(QStringLiteral("lastSingleDir"));
    QString start = last.ok() ? last.valueOr(QString()) : QString();
    if (!QDir(start).exists())
        start.clear();
    auto *dialog = new QFileDialog(dialogParent, tr("Wähle ein Bild aus"), start,
                                   tr("Alle Bildformate") + QStringLiteral(" (*.jpg *.jpeg *.png *.heic *.bmp *.gif);;JPEG (*.jpg *.jpeg);;PNG (*.png);;HEIF (*.heic);;Bitmaps (*.bmp);;Gif (*.gif)"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->open(this, SLOT(handleFileSaveAsBeforeCloseSelected(QString)));
}

void PictureWidget::handleFileSaveAsBeforeCloseSelected(const QString &fileName)
{
    if (fileName.isEmpty() || !QFile::exists(fileName))
        return;
    choose({fileName}, false);
    if (!db->setOption(QStringLiteral("lastSingleDir"), QFileInfo(fileName).absolutePath()))
        qWarning().noquote() << "Picture folder not remembered:" << db->lastError;
}

void PictureWidget::on_showExtern_clicked()
{
    if (!imagePath.isEmpty() && QFile::exists(imagePath))
        QDesktopServices::openUrl(QUrl::fromLocalFile(imagePath));
}

void PictureWidget::on_deleteButton_clicked()
{
    if (!imagePath.isEmpty())
        setModified();
    clearImage();
    if (!siblings)
        return;
    // One forward pass: the gap travels to the end of the filled run.
    for (int j = 0; j + 1 < siblings->size(); ++j) {
        PictureWidget *slot = siblings->at(j);
        PictureWidget *next = siblings->at(j + 1);
        if (slot->imagePath.isEmpty() && !next->imagePath.isEmpty()) {
            slot->setImage(next->imagePath);
            slot->setModified();
            next->clearImage();
            next->setModified();
        }
    }
}

void PictureWidget::mousePressEvent(QMouseEvent *event)
{
    QWidget *child = childAt(event->pos());
    if (!child || !qobject_cast<QLabel *>(child) || imagePath.isEmpty())
        return;
    auto *mime = new QMimeData;
    mime->setData(QString::fromLatin1(kInternalFormat), imagePath.toUtf8());
    auto *drag = new QDrag(this);
    drag->setMimeData(mime);
    drag->exec(Qt::MoveAction);
}

bool PictureWidget::isAcceptable(const QMimeData *mimeData)
{
    return mimeData && (mimeData->hasImage() || mimeData->hasFormat(QString::fromLatin1(kUriList)) ||
                        mimeData->hasFormat(QString::fromLatin1(kInternalFormat)));
}

// Entering and moving follow one rule; a drag of this very slot is a move.
static void acceptDrag(QDragMoveEvent *event, const QWidget *slot, bool acceptable)
{
    if (!acceptable) {
        event->ignore();
        return;
    }
    if (event->source() == slot) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
    } else {
        event->acceptProposedAction();
    }
}

void PictureWidget::dragEnterEvent(QDragEnterEvent *event)
{
    acceptDrag(event, this, isAcceptable(event->mimeData()));
}

void PictureWidget::dragMoveEvent(QDragMoveEvent *event)
{
    acceptDrag(event, this, isAcceptable(event->mimeData()));
}

void PictureWidget::dropEvent(QDropEvent *event)
{
    if (!isAcceptable(event->mimeData())) {
        event->ignore();
        return;
    }
    if (event->source() == this) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
        return;
    }
    if (getImagesFromMimeData(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

PictureWidget *PictureWidget::siblingWithPath(const QString &path) const
{
    if (!siblings)
        return nullptr;
    for (PictureWidget *slot : *siblings) {
        if (slot->imagePath == path)
            return slot;
    }
    return nullptr;
}

bool PictureWidget::getImagesFromMimeData(const QMimeData *mimeData)
{
    if (mimeData->hasFormat(QString::fromLatin1(kInternalFormat))) {
        QByteArray payload = mimeData->data(QString::fromLatin1(kInternalFormat));
        const int zero = payload.indexOf('\0');
        if (zero >= 0)
            payload.truncate(zero);
        const QString name = QString::fromUtf8(payload);
        if (name.isEmpty() || name == imagePath)
            return false;
        PictureWidget *source = siblingWithPath(name);
        if (!source)
            return false;
        if (!imagePath.isEmpty())
            source->setImage(imagePath);
        else
            source->clearImage();
        setImage(name);
        // Both positions changed: a batch save must write them.
        source->setModified();
        setModified();
        return true;
    }

    if (hasPictureData(mimeData)) {
        QImage own;
        const QByteArray bytes = droppedBytes(mimeData, &own);
        return (!bytes.isEmpty() || !own.isNull()) && keepDropped(bytes, own);
    }

    if (!mimeData->hasFormat(QString::fromLatin1(kUriList)))
        return false;
    QStringList files;
    for (const QUrl &url : mimeData->urls()) {
        // Only files on this computer; a web address is no picture file.
        if (url.isLocalFile() && QFileInfo(url.toLocalFile()).isFile())
            files << url.toLocalFile();
    }
    if (files.isEmpty())
        return false;
    choose(files, mimeData->urls().size() > 1);
    return true;
}

// Raw picture data have no file: they are judged as a download is and kept as a file in the
// temporary picture folder, named by their real format, all on a picture thread; saving copies
// the file into the ad picture folder like any other outside file. Placed in this slot as a
// chosen file is, or told as refused.
bool PictureWidget::keepDropped(const QByteArray &bytes, const QImage &own)
{
    if (!db)
        return false;
    // Made when asked for; it ends with a separator.
    const QString folder = db->getImageTempPath();
    if (folder.isEmpty())
        return false;
    const QString name = QStringLiteral("drop_%1_%2.png")
                             .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmsszzz")))
                             .arg(QUuid::createUuid().toString(QUuid::Id128).left(8));
    const QString source = tr("Gezogenes Bild");
    const QSize area = pictureArea();
    // Noted on the picture thread, told on the window's.
    const auto refused = std::make_shared<RefusedPictures>();
    PictureLoader::run<KeptDrop>(
        this,
        [bytes, own, folder, name, source, area, refused] {
            QByteArray data = bytes;
            if (data.isEmpty()) {
                QBuffer buffer(&data);
                if (buffer.open(QIODevice::WriteOnly))
                    own.save(&buffer, "PNG");
            }
            const PictureStore::Stored stored =
                PictureStore::store(data, source, folder, name, PictureStore::Naming::ByFormat, refused.get());
            if (!stored.ok())
                return KeptDrop();
            KeptDrop kept{folder + stored.file, PictureLoader::decode(folder + stored.file, area, true)};
            if (kept.decoded.image.isNull()) {
                refused->note(source, kept.decoded.error);
                QFile::remove(kept.file);
                return KeptDrop();
            }
            return kept;
        },
        [this, refused](const KeptDrop &kept) {
            const QStringList files = kept.file.isEmpty() ? QStringList() : QStringList{kept.file};
            placeChosen(files, {kept.decoded}, false, *refused);
        });
    return true;
}
