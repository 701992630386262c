// Compressed answers: the input, after a first byte that picks the road, is a body that claims
// to be gzip-compressed. It is inflated straight by Statics::uncompressBa, or sent by the
// stand-in server with "Content-Encoding: gzip" and read by the program's reply readers:
// Statics::HttpGet, Statics::HttpGetJson, Statics::DownloadURL and BlockingHttp::send (the
// shop and smaller marketplace clients), which all inflate it themselves.
#include "fuzzkit.h"
#include "common/statics.h"
#include "marketplaces/blockinghttp.h"

#include <QNetworkAccessManager>
#include <QNetworkRequest>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray body = FuzzKit::bytes(data + 1, size - 1);
    const int road = data[0] % 5;
    if (road == 0) {
        Statics::uncompressBa(body);
        return 0;
    }
    FuzzKit::Stage &stage = FuzzKit::stage(FuzzKit::pointHostsAtServer);
    stage.answerWith(StandInReply::text(body).withHeader("Content-Encoding", "gzip"));
    const QString url = stage.server->url(QStringLiteral("/z"));
    switch (road) {
    case 1:
        Statics::HttpGet(url, nullptr, 5, false);
        break;
    case 2:
        Statics::HttpGetJson(url, QString(), {}, 5, nullptr);
        break;
    case 3: {
        static QNetworkAccessManager manager;
        QNetworkRequest request{QUrl(url)};
        request.setRawHeader("Accept-Encoding", "gzip, deflate");
        BlockingHttp::send(manager, request, nullptr, 5000);
        break;
    }
    default:
        Statics::DownloadURL(url, stage.dir->dataPath() + QStringLiteral("download.bin"), true, QString(), 5);
        break;
    }
    return 0;
}
