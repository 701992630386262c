#pragma once

#include <QList>
#include <QString>

// One folder of the folder tree. Free-standing, childless nodes also serve other
// code as plain records; only such childless nodes may be copied.
class FolderNode
{
public:
    FolderNode(int id, int modul, QString name, QString icon, QString catEbay, QString catMarkt, QString catQuoka,
               QString catKalaydo, QString catGebraucht, QString catShpock, QString catWillhaben,
               FolderNode *parent);
    FolderNode(const FolderNode &other) = default;
    FolderNode &operator=(const FolderNode &other) = default;
    ~FolderNode();

    void appendChild(FolderNode *child, bool sort);
    void insertChild(int row, FolderNode *child);
    static bool namefileLessThan(FolderNode *a, FolderNode *b);
    FolderNode *child(int row) const;
    int childCount() const;
    FolderNode *parentItem() const;
    int row() const;
    void deleteChild(FolderNode *child);
    const QList<FolderNode *> &children() const { return m_children; }
    // True when `node` is this node or lies below it.
    bool isSelfOrAncestorOf(const FolderNode *node) const;

    QString icon;
    QString name;
    int id = 0;
    int modul = 0;
    int count = 0;
    QString externalId;
    QString catEbay;
    QString catMarkt;
    QString catQuoka;
    QString catKalaydo;
    QString catGebraucht;
    QString catShpock;
    QString catWillhaben;
    bool expanded = false;
    bool active = true;

private:
    friend class FolderModel;
    QList<FolderNode *> m_children;
    FolderNode *m_parent = nullptr;
};
