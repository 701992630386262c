#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QWidget>

class Dbfunc;
class QMimeData;
class RefusedPictures;
class Ui_PictureWidget;

// One picture slot of the ad editor's pictures tab: shows a picture file upright
// and scaled into its area, takes files, slot-to-slot moves and raw image data by
// drag and drop, and watches the shown file for changes on disk. A slot the user
// changed carries the accessible description "modified", which a batch save reads.
class PictureWidget : public QWidget
{
    Q_OBJECT
public:
    PictureWidget(QWidget *parent, Dbfunc *db);
    ~PictureWidget() override;

    void setImage(QString path);
    // The seller's own choice of a file: shown and marked changed when it is a picture an ad can
    // carry, otherwise noted in `refused` with its reason and the slot left as it was.
    bool choose(const QString &path, RefusedPictures &refused);
    // Tells the seller what choose() refused, in one message.
    static void tellRefused(QWidget *parent, const RefusedPictures &refused);
    // Like setImage, but the picture is decoded on a worker thread and shown when
    // ready; imagePath holds the file at once. Keeps the window responsive while
    // many large pictures load.
    void setImageInBackground(const QString &path);
    void setImageNotFound();
    void clearImage();
    // Applies dropped data; false when nothing of it could be taken.
    bool getImagesFromMimeData(const QMimeData *mimeData);

    bool isModified() const;
    void setModified();
    // The picture as shown (upright and fitted); null while the slot shows none.
    QImage shownImage() const;

    // Full path of the slot's picture file; empty when it holds none. Saving reads it.
    QString imagePath;
    // All slots of the editor in slot order, this one included (owned by the editor).
    QList<PictureWidget *> *siblings = nullptr;

    // Decodes a picture file upright and, when it is larger, scaled down into the
    // given size (aspect ratio kept); the decoder scales, so a large file is never
    // held at full size. Null when the file cannot be decoded.
    static QImage loadFitted(const QString &path, const QSize &area, QString *error = nullptr);

public slots:
    void on_deleteButton_clicked();
    void on_openButton_clicked();
    void on_showExtern_clicked();
    void handleFileSaveAsBeforeCloseSelected(const QString &fileName);
    void checkImageModified();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    static bool isAcceptable(const QMimeData *mimeData);
    QSize pictureArea();
    void showPlaceholder(const QString &resource);
    PictureWidget *siblingWithPath(const QString &path) const;
    QString keepDroppedPicture(const QByteArray &bytes, RefusedPictures &refused);
    void showLoaded(const QString &path, const QImage &image, const QString &error);

    QDateTime lastModified;
    Dbfunc *db;
    Ui_PictureWidget *ui;
    QWidget *dialogParent;
};
