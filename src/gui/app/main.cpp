#include "app/mainwindow.h"
#include "app/appresources.h"
#include "app/signalbridge.h"
#include "common/pictureloader.h"
#include "common/wholetexttips.h"
#include "storage/privatefiles.h"

#include <QApplication>
#include <QDebug>
#include <QNetworkProxyFactory>
#include <QSettings>

#include <cstdio>
#include <cstdlib>

namespace {
// How long the end waits for a picture decode still running when the window is gone.
constexpr int kPictureEndWaitMs = 500;
} // namespace

int main(int argc, char *argv[])
{
    QNetworkProxyFactory::setUseSystemConfiguration(true);
    QCoreApplication::setAttribute(Qt::AA_DontShowIconsInMenus);

    QSettings settings(QStringLiteral("Pellicor"), QStringLiteral("AdverdoV2"));
    PrivateFiles::prepareFile(settings.fileName()); // it holds credentials
    if (settings.value(QStringLiteral("UseScale"), 1).toDouble() > 0.5)
        QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);

    QApplication app(argc, argv);
    initAppResources();
    // A text the window had to cut reads whole in a tooltip.
    app.installEventFilter(new WholeTextTips(&app));
    app.setProperty("Country", QStringLiteral("Germany"));

    const QString pluginPath = QCoreApplication::applicationDirPath() + QStringLiteral("plugins");
    QCoreApplication::addLibraryPath(pluginPath);
    qDebug() << pluginPath;

    // Certificate checks stay on: Qt's default peer verification is kept.

    // A session logout or `kill` closes the window the normal way, so settings are saved.
    SignalBridge::installTerminationHandler();

    int code = 0;
    {
        MainWindow window;
        if (window.startAborted())
            return 0;
        window.show();
        code = app.exec();
    }
    // The window has ended the workers and closed the data. A picture decode that the end could
    // not cut (a WebP's) keeps nothing of the program's: the end does not wait for it, nor run
    // the teardown of statics beside it.
    if (!PictureLoader::end(kPictureEndWaitMs)) {
        qWarning() << "A picture decode still ran at the end, not waited for";
        std::fflush(nullptr);
        std::_Exit(code);
    }
    return code;
}
