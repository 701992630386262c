#pragma once

#include <QList>
#include <QString>
#include <QVariant>

// One statement of the conversation list with its bound values.
struct ConversationListStatement
{
    QString sql;
    QVariantList values;
    // The same conditions, counting every matching conversation.
    QString countSql;
    // Statement and values as one text, to tell an unchanged load.
    QString key() const;
};

// Builds the conversation list query from the panel's folder, boxes and search.
// Every outside value is bound, never pasted into the text.
class ConversationListQuery
{
public:
    // The columns of a list row, the account's names last.
    static QString columns();
    // Reads one conversation with the columns of a list row.
    static ConversationListStatement single(const QString &id);

    ConversationListStatement build() const;

    // 0: the messages root (folder 0 or -4); any other value that folder.
    int folder = 0;
    QString search;
    // The search also covers notes and message texts.
    bool inText = false;
    // Conversations whose notes hold the search text.
    QList<int> noteMatches;
    bool archive = false;
    int account = 0;
    // State filter of the panel's filter box (0: all).
    int filter = 0;
    // Not empty: "c.id = <id>" or a comma-separated list of quoted ad ids; replaces
    // every other condition.
    QString ids;
    bool mysql = false;
    // 0: no limit.
    int limit = 150;
};
