#include "editor/picturewidget.h"

#include "common/exif.h"
#include "common/picturecheck.h"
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
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QImage>
#include <QMimeData>
#include <QMouseEvent>
#include <QPixmap>
#include <QRegularExpression>
#include <QTimer>
#include <QUrl>
#include <QUuid>
#include <QtConcurrent>

#include <functional>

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

int exifOrientation(const QString &path)
{
    QFile file(path);
    // A file larger than any picture taken is not read whole for its orientation either.
    if (!file.open(QIODevice::ReadOnly) || file.size() > PictureCheck::kMaxBytes)
        return 0;
    const QByteArray bytes = file.readAll();
    easyexif::EXIFInfo info;
    info.clear();
    const int code = info.parseFrom(reinterpret_cast<const unsigned char *>(bytes.constData()), unsigned(bytes.size()));
    if (code != 0) {
        qDebug().noquote() << "Error parsing EXIF: code " + QString::number(code);
        return 0;
    }
    return info.Orientation;
}

// Runs `work` on a pool thread while the window's thread answers everything but the seller's
// input: a picture is never decoded on the window's thread, nor does the window stand still
// while one is.
template <typename Result>
Result offTheWindow(const std::function<Result()> &work)
{
    QFutureWatcher<Result> watcher;
    QEventLoop loop;
    QObject::connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
    watcher.setFuture(QtConcurrent::run(work));
    if (!watcher.isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    return watcher.result();
}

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

// The bytes of dropped picture data as the other program gave them, PNG preferred. Data without
// any (a picture of this program's own, handed over decoded) are written as PNG: Qt's own
// conversion of outside bytes is never asked.
QByteArray droppedBytes(const QMimeData *mimeData)
{
    QStringList formats = pictureFormats(mimeData);
    if (formats.removeAll(QStringLiteral("image/png")) > 0)
        formats.prepend(QStringLiteral("image/png"));
    for (const QString &format : qAsConst(formats)) {
        const QByteArray bytes = mimeData->data(format);
        if (!bytes.isEmpty())
            return bytes;
    }
    if (!formats.isEmpty())
        return QByteArray();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (buffer.open(QIODevice::WriteOnly))
        qvariant_cast<QImage>(mimeData->imageData()).save(&buffer, "PNG");
    return bytes;
}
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

QImage PictureWidget::loadFitted(const QString &path, const QSize &area, QString *error)
{
    const int orientation = exifOrientation(path);
    const bool turned = orientation == 6 || orientation == 8;
    PictureCheck::Reader reader(path);
    // The decoder works in the file's own orientation: fit the turned area.
    const QSize box = turned ? area.transposed() : area;
    const QSize full = reader.pinned() ? reader.size() : QSize();
    if (full.isValid() && box.isValid() && (full.width() > box.width() || full.height() > box.height()))
        reader.setScaledSize(full.scaled(box, Qt::KeepAspectRatio));
    const PictureCheck::Decoded decoded = PictureCheck::read(reader);
    if (!decoded.ok()) {
        if (error)
            *error = decoded.refusal();
        return QImage();
    }
    QImage image = Statics::TurnByExifOrientation(decoded.picture(), orientation);
    // A decoder without scaling support hands back the full picture.
    if (area.isValid() && (image.width() > area.width() || image.height() > area.height()))
        image = image.scaled(area, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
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

void PictureWidget::setImage(QString path)
{
    lastModified = QFileInfo(path).lastModified();
    QString error;
    const QImage image = loadFitted(path, pictureArea(), &error);
    showLoaded(path, image, error);
}

bool PictureWidget::choose(const QString &path, RefusedPictures &refused)
{
    QString error;
    const QSize area = pictureArea();
    const QImage image = offTheWindow<QImage>([&] { return loadFitted(path, area, &error); });
    if (image.isNull()) {
        qInfo().noquote() << "Bildfehler" << error << path;
        refused.note(path, error);
        return false;
    }
    lastModified = QFileInfo(path).lastModified();
    showLoaded(path, image, QString());
    setModified();
    return true;
}

void PictureWidget::tellRefused(QWidget *parent, const RefusedPictures &refused)
{
    if (refused.count() > 0)
        Statics::showMessage(parent, refused.text(), 1);
}

void PictureWidget::setImageInBackground(const QString &path)
{
    lastModified = QFileInfo(path).lastModified();
    imagePath = path;
    const QSize area = pictureArea();
    auto *watcher = new QFutureWatcher<QPair<QImage, QString>>(this);
    connect(watcher, &QFutureWatcher<QPair<QImage, QString>>::finished, this, [this, watcher, path]() {
        const QPair<QImage, QString> result = watcher->result();
        watcher->deleteLater();
        // The slot may have been given another picture meanwhile.
        if (imagePath == path)
            showLoaded(path, result.first, result.second);
    });
    watcher->setFuture(QtConcurrent::run([path, area]() {
        QString error;
        const QImage image = loadFitted(path, area, &error);
        return qMakePair(image, error);
    }));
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
    QString start = db->getOption(QStringLiteral("lastSingleDir"), QString());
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
    RefusedPictures refused;
    choose(fileName, refused);
    tellRefused(dialogParent, refused);
    db->setOption(QStringLiteral("lastSingleDir"), QFileInfo(fileName).absolutePath());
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
    return mimeData && (hasPictureData(mimeData) || mimeData->hasFormat(QString::fromLatin1(kUriList)) ||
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
        // Raw picture data has no file: keep it as one, or take nothing.
        RefusedPictures refused;
        const QString file = keepDroppedPicture(droppedBytes(mimeData), refused);
        tellRefused(dialogParent, refused);
        if (file.isEmpty())
            return false;
        setImage(file);
        setModified();
        return true;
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
    RefusedPictures refused;
    bool placed = false;
    if (mimeData->urls().size() == 1) {
        placed = choose(files.first(), refused);
    } else {
        for (const QString &file : files) {
            PictureWidget *target = siblings ? siblingWithPath(QString()) : (imagePath.isEmpty() ? this : nullptr);
            if (target && target->choose(file, refused))
                placed = true;
        }
    }
    tellRefused(dialogParent, refused);
    return placed;
}

// Writes dropped picture data into the temporary picture folder once they are judged as a
// download is, named by their real format; saving copies the file into the ad picture folder
// like any other outside file.
QString PictureWidget::keepDroppedPicture(const QByteArray &bytes, RefusedPictures &refused)
{
    if (!db)
        return QString();
    // Made when asked for; it ends with a separator.
    const QString folder = db->getImageTempPath();
    if (folder.isEmpty())
        return QString();
    const QString name = QStringLiteral("drop_%1_%2.png")
                             .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmsszzz")))
                             .arg(QUuid::createUuid().toString(QUuid::Id128).left(8));
    const QString source = tr("Gezogenes Bild");
    const PictureStore::Stored stored = offTheWindow<PictureStore::Stored>([&] {
        return PictureStore::store(bytes, source, folder, name, PictureStore::Naming::ByFormat, &refused);
    });
    return stored.ok() ? folder + stored.file : QString();
}
