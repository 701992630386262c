#pragma once

#include <QDialog>
#include <QString>
#include <QVector>

class Categories;
class Dbfunc;
class QAbstractButton;
class QGridLayout;

namespace Ui {
class FolderCategorySet;
}

// Sets, for one folder, a default category with its attributes per marketplace.
// "OK" stores the defaults in the folder's row and writes them into every ad of
// the folder and, for a shop folder, into the ads of its shop articles. Results:
// 1 OK, 0 Cancel, 3 Reset (only the folder's category ids cleared).
class FolderCategorySet : public QDialog
{
    Q_OBJECT
public:
    FolderCategorySet(QWidget *parent, int folderId, QString externalId, const QString &folderName);
    ~FolderCategorySet() override;

public slots:
    void accept() override;
    void reject() override;

private slots:
    void on_tabWidget_currentChanged(int index);
    void on_buttonBox_clicked(QAbstractButton *button);
    void on_buttonBox_helpRequested();

private:
    // One marketplace: its tab, its chooser and the folder's default for it.
    struct Market
    {
        Market(QWidget *tab, QGridLayout *layout, QString platform, QString accountPlatform, QString column,
               QString itemIdColumn, QString itemAttributeColumn, QString platformType)
            : tab(tab), layout(layout), platform(std::move(platform)), accountPlatform(std::move(accountPlatform)),
              column(std::move(column)), itemIdColumn(std::move(itemIdColumn)),
              itemAttributeColumn(std::move(itemAttributeColumn)), platformType(std::move(platformType))
        {
        }
        Market() = default;

        QWidget *tab = nullptr;
        QGridLayout *layout = nullptr;
        QString platform;        // given to the chooser
        QString accountPlatform; // what its accounts are stored under
        QString column;          // folders columns: "cat_" + column, "cat_text_" + column, "attr_" + column
        QString itemIdColumn;    // items columns; empty for a marketplace kept in ip_items_platforms
        QString itemAttributeColumn;
        QString platformType;    // ip_items_platforms.ip_platformtype
        Categories *chooser = nullptr;
        QString categoryId;
        QString categoryText;
        QString attributes;
    };

    bool applyToAds(const Market &market);
    // Reads the folder's defaults and which marketplaces have accounts; false when that could not run.
    bool readStored();
    void saveGeometrySetting();

    Ui::FolderCategorySet *ui;
    QVector<Market> m_markets;
    int m_folderId;
    QString m_externalId;
    QString m_folderName;
    Dbfunc *m_db;
    bool m_locked = false; // the stored defaults could not be read: nothing is shown or stored
};
