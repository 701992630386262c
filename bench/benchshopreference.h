#pragma once

// References of the shop benchmarks that do the same network work as the program: the
// requests of a pass sent again one after the other on one kept connection and their
// answers parsed, as a pass that writes nothing costs at least (through the program's network
// manager, or curl and a plain JSON parse); and a plain parallel fetch (curl, as many at once as
// the program) of pages, variations and pictures, the pictures dropped or written to files
// synced once, as a pass with sub-requests or a first import with pictures costs at least.
#include "benchoutput.h"
#include "common/jsonparse.h"
#include "common/mynetworkaccessmanager.h"
#include "marketplaces/blockinghttp.h"
#include "standinserver.h"
#include "storage/dbfunc.h"

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonValue>
#include <QMap>
#include <QNetworkRequest>
#include <QPair>
#include <QProcess>
#include <QStringList>
#include <QTemporaryFile>
#include <QUrl>
#include <QXmlStreamReader>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>
#include <vector>
#include <functional>

namespace BenchShopReference {

// A JSON or XML answer read through, as a pass reads its pages at least; false when it is neither.
inline bool parseAnswer(const QByteArray &body)
{
    if (body.trimmed().startsWith('<')) {
        QXmlStreamReader xml(body);
        while (!xml.atEnd())
            xml.readNext();
        return !xml.hasError();
    }
    QString error;
    return !parseJson(QString::fromUtf8(body), error).isUndefined();
}

// The requests a pass made (as the stand-in recorded them) sent again one at a time on one
// kept connection, each answer parsed. The milliseconds it took.
inline double replay(const QUrl &base, const QList<RecordedRequest> &requests)
{
    QElapsedTimer timer;
    timer.start();
    MyNetworkAccessManager manager;
    int parsed = 0;
    for (const RecordedRequest &recorded : requests) {
        QNetworkRequest request(base.resolved(QUrl::fromEncoded(recorded.target)));
        for (auto it = recorded.headers.cbegin(); it != recorded.headers.cend(); ++it) {
            if (it.key() != "host" && it.key() != "content-length" && it.key() != "connection")
                request.setRawHeader(it.key(), it.value());
        }
        const BlockingHttp::Result result =
            BlockingHttp::send(manager, request, recorded.method == "POST" ? &recorded.body : nullptr, 120000);
        if (parseAnswer(result.body))
            ++parsed;
    }
    if (parsed < requests.size())
        std::fprintf(stderr, "reference: only %d of %d answers parsed\n", parsed, int(requests.size()));
    return double(timer.elapsed());
}

// The addresses of recorded requests (GETs), as curl asks for them again.
inline QStringList urlsOf(const QUrl &base, const QList<RecordedRequest> &requests)
{
    QStringList urls;
    for (const RecordedRequest &recorded : requests)
        urls << base.resolved(QUrl::fromEncoded(recorded.target)).toString(QUrl::FullyEncoded);
    return urls;
}

// curl with a config of "url"/"output" pairs and the given options; false when it failed.
inline bool runCurl(const QList<QPair<QString, QString>> &transfers, const QStringList &options,
                    QByteArray *output = nullptr)
{
    QTemporaryFile config;
    if (!config.open())
        return false;
    for (const auto &transfer : transfers) {
        config.write("url = \"" + transfer.first.toUtf8() + "\"\n");
        if (!transfer.second.isEmpty())
            config.write("output = \"" + transfer.second.toUtf8() + "\"\n");
    }
    config.flush();
    QProcess curl;
    curl.start(QStringLiteral("curl"), QStringList{QStringLiteral("--silent"), QStringLiteral("--compressed")} + options
                                           + QStringList{QStringLiteral("-K"), config.fileName()});
    // Read while it runs: a full pipe would stop it.
    QByteArray read;
    while (!curl.waitForFinished(50))
        read += curl.readAllStandardOutput();
    read += curl.readAllStandardOutput();
    if (output)
        *output = read;
    if (curl.exitCode() != 0) {
        std::fprintf(stderr, "curl failed: %s\n", curl.readAllStandardError().constData());
        return false;
    }
    return true;
}

inline QStringList parallelOptions(int parallel)
{
    return {QStringLiteral("--parallel"), QStringLiteral("--parallel-max"), QString::number(parallel),
            QStringLiteral("--parallel-immediate")};
}

// Every address fetched by curl, at most `parallel` at once on kept connections, the bodies dropped.
inline double curlParallel(const QStringList &urls, int parallel = 8)
{
    QList<QPair<QString, QString>> transfers;
    for (const QString &url : urls)
        transfers << qMakePair(url, QStringLiteral("/dev/null"));
    QElapsedTimer timer;
    timer.start();
    runCurl(transfers, parallelOptions(parallel));
    return double(timer.elapsed());
}

// Every address fetched by curl one after the other on one kept connection, then each answer
// parsed as JSON with Qt alone: what a pass that writes nothing has to do, without program code.
inline double curlAndParse(const QStringList &urls)
{
    static const QByteArray separator = "\n<<adverdo-reference-answer-end>>\n";
    QList<QPair<QString, QString>> transfers;
    for (const QString &url : urls)
        transfers << qMakePair(url, QString());
    QElapsedTimer timer;
    timer.start();
    QByteArray output;
    runCurl(transfers, {QStringLiteral("--write-out"), QString::fromLatin1(separator)}, &output);
    int parsed = 0;
    int answers = 0;
    for (int from = 0; from < output.size(); ++answers) {
        int end = output.indexOf(separator, from);
        if (end < 0)
            end = output.size();
        QJsonParseError error{};
        QJsonDocument::fromJson(QByteArray::fromRawData(output.constData() + from, end - from), &error);
        parsed += error.error == QJsonParseError::NoError ? 1 : 0;
        from = end + separator.size();
    }
    const double ms = double(timer.elapsed());
    if (parsed < urls.size())
        std::fprintf(stderr, "reference: %d of %d answers parsed (%d read)\n", parsed, int(urls.size()), answers);
    return ms;
}

// Syncs the file system that holds `folder`, as the program syncs what a unit stored.
inline void syncFolder(const QString &folder)
{
    const int descriptor = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0 || ::syncfs(descriptor) != 0)
        std::fprintf(stderr, "reference: can't sync %s\n", qPrintable(folder));
    if (descriptor >= 0)
        ::close(descriptor);
}

// Pages and pictures fetched by curl, at most `parallel` at once: the pages dropped, each picture
// written to a file of its own in `folder`, whose file system is synced once at the end, as the
// program stores the pictures of a unit. The files are taken out again outside the figure.
inline double curlToFiles(const QStringList &pages, const QStringList &pictures, const QString &folder, int parallel = 8)
{
    QDir().mkpath(folder);
    QList<QPair<QString, QString>> transfers;
    for (const QString &url : pages)
        transfers << qMakePair(url, QStringLiteral("/dev/null"));
    for (int i = 0; i < pictures.size(); ++i)
        transfers << qMakePair(pictures.at(i), folder + QStringLiteral("/picture%1.jpg").arg(i));
    QElapsedTimer timer;
    timer.start();
    runCurl(transfers, parallelOptions(parallel));
    syncFolder(folder);
    const double ms = double(timer.elapsed());
    QDir(folder).removeRecursively();
    return ms;
}

// A pass over an unchanged shop beside its floor: the requests of such a pass sent again on a
// kept connection and parsed, the two taking turns; and the rows the passes changed.
// With ADVERDO_BENCH_UNCHANGED_ONLY=N in the environment the first pass runs once, without its
// reference, then N unchanged passes, and the program ends: a profile then shows that pass alone.
inline int unchangedOnly()
{
    return qEnvironmentVariableIntValue("ADVERDO_BENCH_UNCHANGED_ONLY");
}

// The first pass, every ad new, beside the reference writing the same rows with plain INSERTs
// (external ids "refuid_…", taken out again after each round); alone when only unchanged passes
// are profiled.
inline void firstBesideItsReference(const std::function<double()> &firstPass, const std::function<void()> &reference,
                                    Dbfunc &main)
{
    if (unchangedOnly() > 0) {
        firstPass();
        return;
    }
    BenchOutput::alternate("article pass, every ad new", firstPass, "reference (same requests, plain INSERTs)", [&] {
        QElapsedTimer timer;
        timer.start();
        reference();
        const double ms = double(timer.elapsed());
        BenchData::stands(main.executeSQL(QStringLiteral("DELETE FROM items WHERE externalid LIKE 'refuid!_%' ESCAPE '!'")),
                          main);
        return ms;
    });
}

// The requests of one unchanged pass (as the stand-in recorded them) handed to the reference,
// which does the same work in its own way.
inline void unchangedBeside(const char *name, StandInServer &shop, Dbfunc &db, const std::function<double()> &pass,
                            const char *referenceName,
                            const std::function<double(const QList<RecordedRequest> &)> &reference)
{
    const int profiled = unchangedOnly();
    if (profiled > 0) {
        std::vector<double> values;
        for (int round = 0; round < profiled; ++round)
            values.push_back(pass());
        const BenchOutput::Figures figures = BenchOutput::figuresOf(values);
        std::printf("%s alone: min %.1f ms, median %.1f ms\n", name, figures.min, figures.median);
        std::exit(0);
    }
    shop.clearRequests();
    pass();
    const QList<RecordedRequest> requests = shop.requests();
    const int changesBefore = db.selectOne(QStringLiteral("SELECT total_changes()")).value().toInt();
    BenchOutput::alternate(name, pass, referenceName, [&reference, &requests] { return reference(requests); });
    std::printf("  requests %d; rows changed by the unchanged passes %d; peak memory %.1f MiB\n", int(requests.size()),
                db.selectOne(QStringLiteral("SELECT total_changes()")).value().toInt() - changesBefore,
                BenchOutput::peakMemoryMiB());
    std::fflush(stdout);
}

inline void unchangedBesideItsRequests(const char *name, StandInServer &shop, Dbfunc &db, const std::function<double()> &pass)
{
    unchangedBeside(name, shop, db, pass, "the same requests sent and parsed (kept connection)",
                    [&shop](const QList<RecordedRequest> &requests) { return replay(shop.baseUrl(), requests); });
}

} // namespace BenchShopReference
