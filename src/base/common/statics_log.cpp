#include "common/statics.h"

#include "common/loggableurl.h"
#include "common/mymessageoutput.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QRecursiveMutex>
#include <QTextStream>

namespace {

// Set by InitLogger; the last one is kept until the process ends.
QTextStream *out = nullptr;

// Whole lines from every thread; recursive, so a message raised while a line
// is written cannot dead-lock its own thread.
QRecursiveMutex &lineMutex()
{
    static QRecursiveMutex mutex;
    return mutex;
}

const char *levelWord(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg: return "[Debug]";
    case QtInfoMsg: return "[Info]";
    case QtWarningMsg: return "[Warning]";
    case QtCriticalMsg: return "[Critical]";
    case QtFatalMsg: return "[Fatal]";
    }
    return "[Critical]";
}

} // namespace

void MyMessageOutput(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (message.contains(QLatin1String("Failed to set thread priority"))
        || message.contains(QLatin1String("_q_startOperation was called")))
        return;
    if (!out)
        return;
    const QString prefix = QDateTime::currentDateTime().toString(QStringLiteral("yyyy.MM.dd hh:mm:ss"))
                           + QLatin1String(levelWord(type));
    // Whatever road a line came by, no secret it carries reaches the file. A message raised
    // while masking (by the masking itself) is Qt's own and goes as it is, not in a loop.
    static thread_local bool masking = false;
    QString masked = message;
    if (!masking) {
        masking = true;
        masked = loggableText(message);
        masking = false;
    }
    // A NUL or another control character a peer sent stands as U+FFFD: the line and every one
    // after it stay readable, also for the support ticket.
    masked = withoutControls(masked);
    QMutexLocker lock(&lineMutex());
    *out << prefix << ' ' << masked;
    if (type == QtFatalMsg)
        *out << " - " << QString::fromUtf8(context.file);
    *out << Qt::endl;
}

void Statics::InitLogger(QString fileName)
{
    auto *file = new QFile(fileName);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) {
        delete file;
        qDebug() << "Error opening log file '" << fileName << "'. All debug output redirected to console.";
        return;
    }
    file->setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    {
        QMutexLocker lock(&lineMutex());
        // A log opened anew (another data folder) closes the one before; the last one is kept.
        if (out) {
            QIODevice *previous = out->device();
            delete out;
            delete previous;
        }
        out = new QTextStream(file);
    }
    qInstallMessageHandler(MyMessageOutput);
}

QString Statics::LogFilePath(const QString &logFolder)
{
    return QDir(logFolder).filePath(QStringLiteral("Adverdo_")
                                    + QDate::currentDate().toString(QStringLiteral("yyyy_MM_dd"))
                                    + QStringLiteral(".log"));
}

void Statics::WriteLogFile(QString fileName, QString text)
{
    if (QFile::exists(fileName))
        QFile::remove(fileName);
    QFile file(fileName);
    if (!file.open(QIODevice::ReadWrite))
        return;
    file.write(text.toUtf8());
    file.close();
}
