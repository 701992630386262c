#pragma once

// References of the shop benchmarks that do the same network work as the program: the
// requests of a pass sent again one after the other on one kept connection and their
// answers parsed, as a pass that writes nothing costs at least; and a plain parallel
// fetch (curl, 8 at once) of pages and pictures, as a first import with pictures costs at least.
#include "benchoutput.h"
#include "common/jsonparse.h"
#include "common/mynetworkaccessmanager.h"
#include "marketplaces/blockinghttp.h"
#include "standinserver.h"
#include "storage/dbfunc.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QJsonValue>
#include <QMap>
#include <QNetworkRequest>
#include <QProcess>
#include <QStringList>
#include <QTemporaryFile>
#include <QUrl>
#include <QXmlStreamReader>

#include <cstdio>
#include <cstdlib>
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

// Every address fetched by curl, at most 8 at once on kept connections, the bodies dropped.
inline double curlParallel(const QStringList &urls)
{
    QTemporaryFile config;
    if (!config.open())
        return 0;
    for (const QString &url : urls)
        config.write("url = \"" + url.toUtf8() + "\"\noutput = \"/dev/null\"\n");
    config.flush();
    QElapsedTimer timer;
    timer.start();
    QProcess curl;
    curl.start(QStringLiteral("curl"), {QStringLiteral("--silent"), QStringLiteral("--parallel"),
                                        QStringLiteral("--parallel-max"), QStringLiteral("8"), QStringLiteral("--parallel-immediate"),
                                        QStringLiteral("--compressed"), QStringLiteral("-K"), config.fileName()});
    if (!curl.waitForFinished(-1) || curl.exitCode() != 0)
        std::fprintf(stderr, "curl failed: %s\n", curl.readAllStandardError().constData());
    return double(timer.elapsed());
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
        main.executeSQL(QStringLiteral("DELETE FROM items WHERE externalid LIKE 'refuid!_%' ESCAPE '!'"));
        return ms;
    });
}

inline void unchangedBesideItsRequests(const char *name, StandInServer &shop, Dbfunc &db, const std::function<double()> &pass)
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
    const int changesBefore = db.selectOne(QStringLiteral("SELECT total_changes()")).toInt();
    BenchOutput::alternate(name, pass, "the same requests sent and parsed (kept connection)",
                           [&shop, &requests] { return replay(shop.baseUrl(), requests); });
    std::printf("  requests %d; rows changed by the unchanged passes %d; peak memory %.1f MiB\n", int(requests.size()),
                db.selectOne(QStringLiteral("SELECT total_changes()")).toInt() - changesBefore,
                BenchOutput::peakMemoryMiB());
    std::fflush(stdout);
}

} // namespace BenchShopReference
