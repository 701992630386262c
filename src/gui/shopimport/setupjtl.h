#pragma once

#include "shopimport/shopsetupdialog.h"

#include <QHash>
#include <QList>
#include <QModelIndex>

#include <memory>

namespace Ui {
class SetupJtl;
}
class FolderNode;
class QComboBox;
class QTreeWidgetItem;

// Set-up of one JTL-Wawi interface: how to reach the Wawi's SQL Server over ODBC and
// how its articles become ads. Nothing is stored before a connection test succeeded;
// the lists of free fields, customer groups, picture platforms and categories are
// read from the Wawi itself, each time on a connection of its own.
class SetupJtl : public ShopSetupDialog
{
    Q_OBJECT
public:
    SetupJtl(int id, QWidget *parent);
    ~SetupJtl() override;

    QString buildConnectionString() const;
    void doConnectionTest(bool announce);
    void loadJtlCategories(int selectId);

public slots:
    void accept() override;
    void on_ConnectionType_1_toggled(bool checked);
    void on_ConnectionType_2_toggled(bool checked);
    void on_AuthType_currentIndexChanged(int index);
    void on_ConnectionTestButton_clicked();
    void on_buttonBox_helpRequested();
    void on_tabWidget_currentChanged(int index);
    void on_CatTree_clicked(const QModelIndex &index);
    void on_ImagesFrom_currentIndexChanged(int index);
    void on_ImagesFromAccount_currentIndexChanged(int index);

private:
    using ChildMap = QHash<int, QList<const FolderNode *>>;
    void loadJtlChildCats(QTreeWidgetItem *parentItem, int parentId, const ChildMap &children, int selectId);
    QTreeWidgetItem *addCategoryItem(QTreeWidgetItem *item, const FolderNode &node, int selectId);
    void applyConnectionMode();
    void setTested(bool tested);
    void loadRow(const DbRow &row);
    int pictureAccount() const;
    void setPictureAccount(int account);
    static void appendCoded(QComboBox *box, const QStringList &entries);
    static void restoreCode(QComboBox *box, int code);
    static int currentCode(const QComboBox *box);

    Ui::SetupJtl *ui;
    std::unique_ptr<Dbfunc> m_database;
    int m_category = 0;
    bool m_tested = false;
    bool m_loading = false;
};
