// Compressed answers: the input, after a first byte that picks the road, is a body that claims
// to be gzip-compressed. It is inflated straight by Statics::uncompressBa (under the page limit
// or a small one), or answered with "Content-Encoding: gzip" from memory to the program's reply
// readers: Statics::HttpGet, Statics::HttpGetJson, Statics::DownloadURL (on managers of their
// own, see everymanager.cpp) and BlockingHttp::send (the shop and smaller marketplace
// clients), there also with a small limit that the inflated body soon passes.
#include "fuzzkit.h"
#include "common/replybody.h"
#include "common/statics.h"
#include "marketplaces/blockinghttp.h"

#include <QNetworkRequest>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray body = FuzzKit::bytes(data + 1, size - 1);
    const int road = data[0] % 8;
    if (road < 2) {
        Statics::uncompressBa(body, road == 0 ? ReplyBody::kPageLimit : 1024);
        return 0;
    }
    FuzzKit::Stage &stage = FuzzKit::stage(FuzzKit::pointHostsAtServer);
    stage.answerWith(StandInReply::text(body).withHeader("Content-Encoding", "gzip"));
    const QString url = stage.server->url(QStringLiteral("/z"));
    switch (road) {
    case 2:
        Statics::HttpGet(url, nullptr, 5, false);
        break;
    case 3:
        Statics::HttpGetJson(url, QString(), {}, 5, nullptr);
        break;
    case 4:
        Statics::DownloadURL(url, stage.dir->dataPath() + QStringLiteral("download.bin"), true, QString(), 5);
        break;
    default: {
        QNetworkRequest request{QUrl(url)};
        request.setRawHeader("Accept-Encoding", "gzip, deflate");
        if (road == 7)
            ReplyBody::setLimit(request, 1024);
        BlockingHttp::send(*stage.network, request, nullptr, 5000);
        break;
    }
    }
    return 0;
}
