#include "adlist/agentfolder.h"

int AgentFolder::folderIdOf(int agentId)
{
    if (agentId < kFirstHighAgent)
        return agentId - kOffset;
    return -agentId - kHighOffset;
}

int AgentFolder::agentIdOf(int folderId)
{
    if (folderId <= -kFirstHighAgent - kHighOffset)
        return -folderId - kHighOffset;
    if (folderId >= 1 - kOffset && folderId <= kFirstHighAgent - 1 - kOffset)
        return folderId + kOffset;
    return 0;
}

bool AgentFolder::isAgentFolderId(int folderId)
{
    return agentIdOf(folderId) > 0;
}

QString AgentFolder::sqlFolderOf(const QString &column)
{
    return QStringLiteral("(CASE WHEN %1 < %2 THEN %1-%3 ELSE -%1-%4 END)")
        .arg(column)
        .arg(kFirstHighAgent)
        .arg(kOffset)
        .arg(kHighOffset);
}
