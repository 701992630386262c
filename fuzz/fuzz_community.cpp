// Feeds arbitrary text to the community connection as a message of its WebSocket.
#include "community/community.h"
#include "fuzzkit.h"

#include <QMetaObject>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzKit::stage();
    static Community *community = new Community;
    QMetaObject::invokeMethod(community, "onTextMessageReceived", Qt::DirectConnection,
                              Q_ARG(QString, QString::fromUtf8(reinterpret_cast<const char *>(data), int(size))));
    return 0;
}
