#include "conversations/marktde_conversations.h"

MarktDe_Conversations::MarktDe_Conversations(QObject *mainWindow)
    : WorkerLoop(QStringLiteral("MarktDe_Conversations"), kWaitSeconds)
{
    Q_UNUSED(mainWindow)
}

void MarktDe_Conversations::doWork()
{
    runPasses();
    emit finished();
}

void MarktDe_Conversations::DoMessagesNow(bool)
{
    wakeUp();
}
