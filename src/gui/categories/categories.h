#pragma once

#include "storage/dbread.h"

#include <QDialog>
#include <QList>
#include <QDate>
#include <QString>
#include <QStringList>

class CategoryMatchItem;
class DepentObj;
class Dbfunc;
class QComboBox;
class QJsonArray;
class QJsonValue;
class QKeyEvent;
class QLabel;
class QLayout;
class QTreeWidgetItem;

namespace Ui {
class Categories;
}

// The category chooser of one marketplace: the category tree, the suggestion
// list above it and the attribute form of the chosen category beside it. A
// dialog class that is never opened as a window: the ad editor and the folder
// category dialog put one into each marketplace tab and call it directly.
class Categories : public QDialog
{
    Q_OBJECT
public:
    Categories(Dbfunc *db, QString categoryId, QString attributes, QString platform, QWidget *parent);
    ~Categories() override;

    // Enables the category tree and the suggestion list together; the form is not touched.
    void setCatEnabled(bool on);
    // Empty while a group is selected; "NONE" keeps the category of every ad unchanged.
    QString getSelectedCategory() const;
    // The path of the last chosen leaf, its ancestors first, joined by " > ".
    QString getSelectedCategoryText() const;
    // Takes effect on the tree at the next load.
    void setSelectedCategory(QString id);

    void loadSuccCategories(const QString &text);
    // The attribute string of the form: "name=value" entries joined by "|"; while no
    // category's form stands, the attributes the chooser was given.
    QString saveAll() const;
    // Empty when the form may be saved, else what is missing.
    QString saveAllCheck() const;
    // Why the chosen category's attributes are missing, when they could not be loaded.
    QString attributesFailure() const;
    // Empties the layout, deleting its widgets and nested layouts.
    void removeW(QLayout *layout);
    // Builds the form of a generic-attribute answer (MarktDe and Shpock) into the emptied form.
    void loadAttributeMarktDeFromString(const QString &answer);

public slots:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void loadCats();
    void setSelectionMode(bool what);
    // Refills the dependent list of the parent list (the signal's sender when none is given).
    void currentIndexChangedSlot(int index, QComboBox *parentBox = nullptr);
    void loadAttributeEbay();
    void loadAttributeMarktDe();
    void loadAttributeShpock();
    void loadAttributeWillhaben();

private slots:
    void on_treeWidget_itemSelectionChanged();
    void on_FavoriteTree_itemClicked(QTreeWidgetItem *item, int column);

private:
    // ---- category tree (categories_tree.cpp) ----
    void loadChilds(QTreeWidgetItem *parent, const QJsonArray &nodes);
    QTreeWidgetItem *newTreeItem(const QJsonValue &node) const;
    QString loadFileDocument(bool &stop);
    QString loadEbayDocument(bool &stop, bool &fresh);
    DbRead<QString> shpockFileName();

    // ---- suggestions (categories_suggestions.cpp) ----
    void clearSuggestions();

    // ---- form (categories_form.cpp) ----
    // The first selected tree entry when it is a leaf with an id; its id becomes the selected one.
    QTreeWidgetItem *formEntry();
    void clearForm();
    QLabel *addCaption(const QString &richText);
    void addInput(QWidget *input);
    // A list with its no-choice entry ("Bitte wählen" when none is given) as entry 0.
    QComboBox *newComboBox(const QString &name, const QString &noChoice = QString());
    // Selects the last entry whose value the saved string holds under the list's name.
    void preselect(QComboBox *box, const QStringList &saved);
    // Both trees off for a download (on true), and back on after it unless they were off before.
    void lockTrees(bool on);
    bool isEditorHost() const;
    // The form of a generic-attribute answer, or the message when there was none.
    void showGenericAttributes(const QString &answer);

    bool m_busy = false;
    QTreeWidgetItem *m_currentItem = nullptr;
    QString m_savedAttributes;
    QString m_categoryId;
    QString m_categoryText;
    QWidget *m_host;
    QString m_platform;
    QList<QWidget *> m_fields;
    QString m_ebayUser;
    QString m_ebayPassword;
    QString m_ebayToken;
    // Set when the tree comes from an earlier day's document because no fresh one could be had.
    QDate m_earlierDay;
    bool m_attributesFailed = false;
    Dbfunc *m_db;
    Ui::Categories *ui;

    QList<DepentObj *> m_dependencies;
    QList<CategoryMatchItem *> m_suggestions;
    bool m_treesWereDisabled = false;
};
