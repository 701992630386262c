#pragma once

#include <QMenu>
#include <QPointer>
#include <QString>

// The context menu of an attachment picture: "Anhang speichern..." copies the
// attachment's local file to a place the user picks.
class SaveAsMenu : public QMenu
{
    Q_OBJECT
public:
    explicit SaveAsMenu(QWidget *parent = nullptr);
    ~SaveAsMenu() override;

    // Not owned: the picture whose context-menu requests open this menu, and the
    // parent of the save dialog.
    QPointer<QWidget> imageLabel;
    QPointer<QWidget> dialogParent;
    QString filePath;

public slots:
    // pos in imageLabel's coordinates.
    void showMenu(const QPoint &pos);
    void actionSave();
    void handleFileSaveAsBeforeCloseSelected(const QString &targetFile);
};
