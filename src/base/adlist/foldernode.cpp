#include "adlist/foldernode.h"

#include <algorithm>

FolderNode::FolderNode(int id, int modul, QString name, QString icon, QString catEbay, QString catMarkt,
                       QString catQuoka, QString catKalaydo, QString catGebraucht, QString catShpock,
                       QString catWillhaben, FolderNode *parent)
    : icon(std::move(icon)),
      name(std::move(name)),
      id(id),
      modul(modul),
      catEbay(std::move(catEbay)),
      catMarkt(std::move(catMarkt)),
      catQuoka(std::move(catQuoka)),
      catKalaydo(std::move(catKalaydo)),
      catGebraucht(std::move(catGebraucht)),
      catShpock(std::move(catShpock)),
      catWillhaben(std::move(catWillhaben)),
      m_parent(parent)
{
}

FolderNode::~FolderNode()
{
    qDeleteAll(m_children);
}

void FolderNode::appendChild(FolderNode *child, bool sort)
{
    child->m_parent = this;
    m_children.append(child);
    if (sort)
        std::sort(m_children.begin(), m_children.end(), &FolderNode::namefileLessThan);
}

void FolderNode::insertChild(int row, FolderNode *child)
{
    child->m_parent = this;
    m_children.insert(row, child);
}

bool FolderNode::namefileLessThan(FolderNode *a, FolderNode *b)
{
    return QString::compare(a->name, b->name, Qt::CaseSensitive) < 0;
}

FolderNode *FolderNode::child(int row) const
{
    return row >= 0 && row < m_children.size() ? m_children.at(row) : nullptr;
}

int FolderNode::childCount() const
{
    return m_children.size();
}

FolderNode *FolderNode::parentItem() const
{
    return m_parent;
}

int FolderNode::row() const
{
    if (!m_parent)
        return 0;
    const int at = m_parent->m_children.indexOf(const_cast<FolderNode *>(this));
    return at < 0 ? 0 : at;
}

void FolderNode::deleteChild(FolderNode *child)
{
    m_children.removeOne(child);
}

bool FolderNode::isSelfOrAncestorOf(const FolderNode *node) const
{
    for (; node; node = node->m_parent) {
        if (node == this)
            return true;
    }
    return false;
}
