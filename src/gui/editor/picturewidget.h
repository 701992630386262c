#pragma once

#include "common/pictureloader.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVector>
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

    // Shows the picture file upright and fitted into the slot. It is decoded on a picture
    // thread, the slot empty meanwhile; imagePath holds the file at once.
    void setImage(const QString &path);
    // The seller's own choice of files, judged and decoded on a picture thread. A picture an ad
    // can carry is shown and marked changed: one file in this slot, with `intoFreeSlots` each in
    // the next free slot; what was refused is told in one message once all are judged, and
    // chosen() follows.
    void choose(const QStringList &files, bool intoFreeSlots);
    void setImageNotFound();
    void clearImage();
    // Applies dropped data; false when nothing of it can be taken. Dropped files and picture
    // data are judged afterwards on a picture thread, as choose() does.
    bool getImagesFromMimeData(const QMimeData *mimeData);

    bool isModified() const;
    void setModified();
    // The picture as shown (upright and fitted); null while the slot shows none.
    QImage shownImage() const;

    // Full path of the slot's picture file; empty when it holds none. Saving reads it.
    QString imagePath;
    // All slots of the editor in slot order, this one included (owned by the editor).
    QList<PictureWidget *> *siblings = nullptr;

signals:
    // A choice of files was judged; `placed` of them were taken.
    void chosen(int placed);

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
    bool keepDropped(const QByteArray &bytes, const QImage &own);
    void showLoaded(const QString &path, const QImage &image, const QString &error);
    // Places the decoded files; what was refused, these and any noted before, is told in one
    // message, and chosen() follows.
    void placeChosen(const QStringList &files, const QVector<PictureLoader::Decoded> &decoded, bool intoFreeSlots,
                     RefusedPictures &refused);

    QDateTime lastModified;
    Dbfunc *db;
    Ui_PictureWidget *ui;
    QWidget *dialogParent;
};
