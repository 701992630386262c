// Measures opening the ad editor on an ad with 40 large pictures: building the
// editor, the first showing of its pictures tab (where the pictures are decoded),
// and the longest single step the event loop waits for meanwhile.
// Run by hand: build/bench/benchaddeditor [width] [height]
#include "benchoutput.h"
#include "common/dialogrunner.h"
#include "editor/additem.h"
#include "editor/picturewidget.h"
#include "storage/dbfunc.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QImage>
#include <QPainter>
#include <QTabWidget>
#include <QTemporaryDir>

#include <cstdio>

using BenchOutput::quiet;
using BenchOutput::report;

namespace {
// A photo-like picture: gradients and noise, so the JPEG is not trivially small.
QImage photo(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, width, height);
    gradient.setColorAt(0, QColor(30, 90, 160));
    gradient.setColorAt(1, QColor(220, 180, 60));
    painter.fillRect(image.rect(), gradient);
    for (int i = 0; i < 400; ++i) {
        painter.setBrush(QColor::fromHsv((i * 37) % 360, 180, 200));
        painter.drawEllipse((i * 7919) % width, (i * 104729) % height, 40 + i % 200, 30 + i % 150);
    }
    return image;
}
}

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    qInstallMessageHandler(quiet);
    const int width = argc > 1 ? QString::fromLatin1(argv[1]).toInt() : 4000;
    const int height = argc > 2 ? QString::fromLatin1(argv[2]).toInt() : 3000;
    DialogRunner::setHandler([](QDialog *) { return int(QDialog::Accepted); });
    app.setProperty("ebaymaxlegth", 200); // 40 picture slots

    QTemporaryDir dir;
    QDir(dir.path()).mkpath(QStringLiteral("data"));
    // The editor remembers its size in the settings: keep them in the temporary folder.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path());
    Dbfunc db(dir.path() + QStringLiteral("/data/"));
    const QString folder = db.getCurrentAdImageDir();
    const QString first = folder + QStringLiteral("pic1.jpg");
    photo(width, height).save(first, "JPEG", 90);
    QMap<QString, QVariant> row{{QStringLiteral("title"), QStringLiteral("Viele Bilder")}, {QStringLiteral("folder"), -10}};
    for (int i = 1; i <= 40; ++i) {
        const QString name = QStringLiteral("pic%1.jpg").arg(i);
        if (i > 1)
            QFile::copy(first, folder + name);
        row.insert(i == 1 ? QStringLiteral("image") : QStringLiteral("image%1").arg(i), name);
    }
    const int id = db.insertSqlClean(row, QStringLiteral("items"));
    if (id <= 0) {
        std::fprintf(stderr, "cannot store the ad: %s\n", qPrintable(db.lastError));
        return 1;
    }
    std::printf("pictures: 40 x %d x %d JPEG, %lld bytes each\n", width, height,
                static_cast<long long>(QFile(first).size()));

    QElapsedTimer timer;
    timer.start();
    auto *editor = new AddItem(&db, -10, nullptr, {QString::number(id)}, false);
    editor->show();
    app.processEvents();
    report("open editor (40 pictures, tab not shown)", timer.elapsed());

    // The pictures decode on worker threads: measure until all are shown, and the
    // longest time the event loop was kept from running meanwhile.
    timer.restart();
    QElapsedTimer step;
    step.start();
    auto *tabs = editor->findChild<QTabWidget *>(QStringLiteral("tabWidget"));
    tabs->setCurrentWidget(editor->findChild<QWidget *>(QStringLiteral("tabPics")));
    qint64 longest = step.elapsed();
    int shown = 0;
    while (shown < editor->pictureWidgets.size() && timer.elapsed() < 60000) {
        step.restart();
        app.processEvents(QEventLoop::AllEvents, 5);
        longest = qMax(longest, step.elapsed());
        shown = 0;
        for (PictureWidget *slot : qAsConst(editor->pictureWidgets))
            shown += slot->shownImage().isNull() ? 0 : 1;
    }
    report("first showing of the pictures tab until all 40 are shown", timer.elapsed());
    report("longest event-loop pause meanwhile", longest);
    std::printf("slots showing a picture: %d of %d\n", shown, int(editor->pictureWidgets.size()));

    timer.restart();
    for (int i = 0; i < 20; ++i) {
        editor->repaint();
        app.processEvents();
    }
    report("20 repaints of the pictures tab", timer.elapsed());
    delete editor;
    return 0;
}
