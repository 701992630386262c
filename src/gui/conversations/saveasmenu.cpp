#include "conversations/saveasmenu.h"

#include "common/statics.h"

#include <QAction>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QSaveFile>

SaveAsMenu::SaveAsMenu(QWidget *parent) : QMenu(parent)
{
    QAction *save = addAction(tr("Anhang speichern..."));
    connect(save, &QAction::triggered, this, &SaveAsMenu::actionSave);
}

SaveAsMenu::~SaveAsMenu() = default;

void SaveAsMenu::showMenu(const QPoint &pos)
{
    exec(imageLabel ? imageLabel->mapToGlobal(pos) : pos);
}

void SaveAsMenu::actionSave()
{
    auto *dialog = new QFileDialog(dialogParent);
    dialog->setObjectName(QStringLiteral("SaveAttachmentDialog"));
    const QFileInfo source(filePath);
    dialog->setDefaultSuffix(source.suffix());
    dialog->setDirectory(QDir::homePath());
    dialog->setWindowTitle(tr("Wo soll ich den Anhang speichern?"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->selectFile(source.fileName());
    connect(dialog, &QFileDialog::fileSelected, this, &SaveAsMenu::handleFileSaveAsBeforeCloseSelected);
    dialog->open();
}

void SaveAsMenu::handleFileSaveAsBeforeCloseSelected(const QString &targetFile)
{
    qInfo() << "Save attachment" << filePath << "to" << targetFile;
    const QFileInfo source(filePath);
    const QFileInfo target(targetFile);
    if (target.exists() && source.canonicalFilePath() == target.canonicalFilePath())
        return;
    // The dialog asked before an existing file is replaced; writing through a save file
    // keeps the old one whole when the copy fails halfway.
    QFile in(filePath);
    QSaveFile out(targetFile);
    bool ok = in.open(QIODevice::ReadOnly) && out.open(QIODevice::WriteOnly);
    while (ok && !in.atEnd()) {
        const QByteArray chunk = in.read(1 << 20);
        ok = !chunk.isEmpty() && out.write(chunk) == chunk.size();
    }
    if (ok)
        ok = out.commit();
    else
        out.cancelWriting();
    if (!ok) {
        qWarning() << "Saving the attachment failed:" << (in.error() != QFile::NoError ? in.errorString() : out.errorString());
        Statics::showMessage(dialogParent, tr("Der Anhang konnte nicht gespeichert werden."), 1);
    }
}
