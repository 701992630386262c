// Linked into a target, this definition takes the place of the program's own
// MyNetworkAccessManager::createRequest (the base library is a static archive, so its object
// with the other definition is then left out): every manager the program makes itself, which
// no target can reach to replace (Statics' page and picture downloads, the Magento client, the
// eBay Trading client and its reader), answers from the stage in memory as the replaced
// managers do, not with a round trip on a thread of its own per manager. It asks for gzip and
// bounds the body as the program's does.
#include "fuzzkit.h"

QNetworkReply *MyNetworkAccessManager::createRequest(Operation op, const QNetworkRequest &request,
                                                     QIODevice *outgoingData)
{
    return FuzzKit::answerInMemory(*this, op, request, outgoingData, [](const RecordedRequest &recorded) {
        FuzzKit::Stage *stage = FuzzKit::madeStage();
        return stage ? stage->respond(recorded) : StandInReply::text("no stage yet", 404);
    });
}
