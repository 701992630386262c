// Compressed answers: the input, after a first byte that picks the road, is a body that claims
// to be gzip-compressed. It is inflated straight by Statics::uncompressBa, read by
// BlockingHttp::send (the shop and smaller marketplace clients) from the network in memory,
// under the page limit or a small one that the inflated body soon passes, or, on a few roads,
// sent by the stand-in server with "Content-Encoding: gzip" to Statics::HttpGet,
// Statics::HttpGetJson and Statics::DownloadURL, which make their own manager. Those take a
// real round trip each, so they get only three of 32 first bytes.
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
    const int road = data[0] % 32;
    if (road < 4) {
        Statics::uncompressBa(body, road == 0 ? 32 * 1024 * 1024 : 1024);
        return 0;
    }
    FuzzKit::Stage &stage = FuzzKit::stage(FuzzKit::pointHostsAtServer);
    stage.answerWith(StandInReply::text(body).withHeader("Content-Encoding", "gzip"));
    const QString url = stage.server->url(QStringLiteral("/z"));
    switch (road) {
    case 29:
        Statics::HttpGet(url, nullptr, 5, false);
        break;
    case 30:
        Statics::HttpGetJson(url, QString(), {}, 5, nullptr);
        break;
    case 31:
        Statics::DownloadURL(url, stage.dir->dataPath() + QStringLiteral("download.bin"), true, QString(), 5);
        break;
    default: {
        QNetworkRequest request{QUrl(url)};
        if (road % 2)
            request.setRawHeader("Accept-Encoding", "gzip, deflate");
        if (road % 3 == 0)
            ReplyBody::setLimit(request, 1024);
        BlockingHttp::send(*stage.network, request, nullptr, 5000);
        break;
    }
    }
    return 0;
}
