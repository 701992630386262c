#pragma once

#include <QTreeWidget>

class QMimeData;

// The ad list: a tree widget with a sort caption in its header and a drag that
// carries the selected ads to the folder tree.
class ItemListWidget : public QTreeWidget
{
    Q_OBJECT
public:
    explicit ItemListWidget(QWidget *parent = nullptr);
    ~ItemListWidget() override;

    void setMenuSortText(const QString &text);
    // The drag data of the selected rows; null when the shown folder takes no drag.
    QMimeData *dragPayload() const;
    static QString mimeType();

protected:
    void startDrag(Qt::DropActions supportedActions) override;
};
