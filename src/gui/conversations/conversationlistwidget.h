#pragma once

#include <QListWidget>

class QMimeData;

// The conversation list of the conversations panel; its drag carries the selected
// conversations to the message folders of the folder tree.
class ConversationListWidget : public QListWidget
{
    Q_OBJECT
public:
    explicit ConversationListWidget(QWidget *parent = nullptr);
    ~ConversationListWidget() override;

    // The drag data of the selected rows with a numeric id ("id|folder" each); null without one.
    QMimeData *dragPayload() const;
    static QString mimeType();

protected:
    void startDrag(Qt::DropActions supportedActions) override;
};
