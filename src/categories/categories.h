#pragma once

#include <QString>
#include <QWidget>

class Dbfunc;
class QLabel;
class QListWidget;
class QTreeWidget;

// The category chooser of one marketplace, embedded in the ad editor's marketplace
// tabs: a category tree, the suggestion list and (later) the attribute form of the
// chosen category. The editor copies the attribute string between the database and
// the chooser unchanged.
class Categories : public QWidget
{
    Q_OBJECT
public:
    Categories(Dbfunc *db, QString categoryId, QString attributes, QString platform, QWidget *parent);
    ~Categories() override;

    void setCatEnabled(bool enabled);
    QString getSelectedCategory() const;
    QString getSelectedCategoryText() const;
    void setSelectedCategory(const QString &categoryId);
    // Empty when every required attribute is filled, else what is missing.
    QString saveAllCheck() const;
    // The attribute string: "name=value" pairs joined by "|"; empty without attributes.
    QString saveAll() const;
    QString platform() const { return m_platform; }
    // The category file the tree is read from (Shpock differs for company accounts).
    QString categoryFile() const { return m_categoryFile; }

public slots:
    void loadCats();
    void loadSuccCategories(const QString &title);

private:
    QString categoryFileFor(const QString &platform);
    void applyPriceRule();

    Dbfunc *m_db;
    // The widget the chooser was made for; the layout it is put into re-parents it to the tab page.
    QWidget *m_owner;
    QString m_categoryId;
    QString m_categoryText;
    QString m_attributes;
    QString m_platform;
    QString m_categoryFile;
    QTreeWidget *m_tree;
    QLabel *m_suggestionLabel;
    QListWidget *m_suggestions;
};
