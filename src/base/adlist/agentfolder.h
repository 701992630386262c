#pragma once

#include <QString>

// Maps a search agent (its `searchquery` row id) to the folder id of its tree node and
// hits. The classic mapping is "row id minus 999"; from row id 949 on that would run
// into the system folders (-50 ... -1), 0 and the user folders, so those agents take
// ids below -1948 instead. Both ranges stay apart from each other and from every
// system folder, and hits stored under the classic mapping remain readable.
class AgentFolder
{
public:
    static constexpr int kOffset = 999;
    static constexpr int kFirstHighAgent = 949;
    static constexpr int kHighOffset = 1000;

    static int folderIdOf(int agentId);
    static int agentIdOf(int folderId);             // 0 when the id is no agent folder
    static bool isAgentFolderId(int folderId);
    // SQL expression giving the folder id of the agent whose row id is in `column`.
    static QString sqlFolderOf(const QString &column);
};
