#pragma once

#include "storage/accountdatabase.h"
#include "storage/dbfunc.h"
#include "storage/dbread.h"

#include <QDialog>
#include <QHash>
#include <QModelIndex>
#include <QString>

class AccountItem;
class Community;
class ReadLock;
class QCheckBox;
class QPushButton;
class QLineEdit;
class QToolButton;
class QTreeWidgetItem;
class Ui_Setup;

// The settings dialog: options, accounts, message templates, text short-cuts,
// shop interfaces, the network database, notifications, community and the lock.
// It works on a database connection of its own.
class Setup : public QDialog
{
    Q_OBJECT
public:
    Setup(QWidget *parent, Community *community);
    ~Setup() override;

    void setTabToTemplates();
    bool hasModifications() const { return modifications; }
    bool hasInterfaceModifications() const { return interfaceModifications; }
    // Whether the form was read at some point while open: one that never was changed nothing.
    bool wasRead() const { return m_read; }
    bool getMinimizeToTray() const;

    // True when a connection with the page's values opens; otherwise the message in error.
    bool testMySql(QString &error);

    // The key of this computer's pop-up choice on the shared database.
    static QString popUpKeyOfThisComputer();

    // The hosted database service's current host name for one of its former addresses;
    // any other host comes back unchanged.
    static QString replaceFormerHostedHost(const QString &host);

    // The entries of the scale box: display text and factor.
    static QList<QPair<QString, double>> scaleEntries();

public slots:
    void accept() override;

signals:
    void sendNotification(QString text);
    void removeExtFolder(QString externalId);
    void renameExtFolder(QString externalId, QString name);
    // An account was deleted; the numbers of ads now in the active, paused and ended folders.
    void accountRemoved(int active, int paused, int ended);

protected:
    // kind 0 information, 1 warning, 2 error
    void showMessage(const QString &text, int kind);
    virtual bool askQuestion(const QString &title, const QString &text);
    // Asks for a new settings password; false when the user cancelled.
    virtual bool askNewPassword(QString &password);

private slots:
    void on_tabWidget_currentChanged(int index);

    // accounts page
    void on_treeWidget_itemSelectionChanged();
    void on_deleteButton_clicked();
    void on_pushButton_2_clicked();
    void on_NewMarktdeAccount_clicked();
    void on_NewQuokaAccount_clicked();
    void on_NewKijijiItAccount_clicked();
    void on_NewGebrauchtAccount_clicked();
    void on_NewShpockAccount_clicked();
    void on_NewLocantoAccount_clicked();
    void on_NewWillhabenAccount_clicked();
    void on_pushButton_clicked();
    void on_treeWidget_doubleClicked(const QModelIndex &index);

    // lists of the other pages
    void on_messageList_itemSelectionChanged();
    void on_messageButtonNew_clicked();
    void on_messageList_doubleClicked(const QModelIndex &index);
    void on_messageButtonEdit_clicked();
    void on_messageButtonDelete_clicked();
    void on_MakroList_itemSelectionChanged();
    void on_MakroNewButton_clicked();
    void on_MakroEditButton_clicked();
    void on_MakroList_itemDoubleClicked(QTreeWidgetItem *item, int column);
    void on_MakroDeleteButton_clicked();
    void on_ApiExtList_itemSelectionChanged();
    void on_AddExtApi_Shopware_clicked();
    void on_AddExtApi_Magento_clicked();
    void on_AddExtApi_Ebay_clicked();
    void on_AddExtApi_Jtl_clicked();
    void on_AddExtApi_Plenty_clicked();
    void on_AddExtApi_Afterbuy_clicked();
    void on_AddExtApi_WooCommerce_clicked();
    void on_AddExtApi_Own_clicked();
    void on_AddExtApi_Gambio_clicked();
    void on_AddExtApi_Prestashop_clicked();
    void on_AddExApi_Shopify_clicked();
    void on_AddExtApi_Tricoma_clicked();
    void on_AddExtApi_Shopware_6_clicked();
    void on_AddExApi_EuroStocks_clicked();
    void on_EditExtApiButton_clicked();
    void on_ApiExtList_doubleClicked(const QModelIndex &index);
    void on_ExtStateButton_clicked();
    void on_DeleteExtApiButton_clicked();

    // network database page
    void on_MySQLTest_clicked();
    void on_MySQLActive_stateChanged(int state);
    void on_MySQLImagePathSelect_clicked();
    void on_BookMySql_clicked();
    void on_MySQLDownloadToLocal_clicked();
    void on_MySQLUploadLocalData_clicked();

    // notifications, browser, folders, community, lock
    void on_SelectSoundOption_clicked();
    void on_SelectMessageSound_clicked();
    void handleFileSaveAsBeforeCloseSelected(const QString &file);
    void handleFileSaveAsBeforeCloseSelectedMessage(const QString &file);
    void on_PlayAgentSound_clicked();
    void on_PlayMessageSound_clicked();
    void on_DeleteSound_clicked();
    void on_DeleteMessageSound_clicked();
    void on_EmailNotify_toggled(bool checked);
    void on_PopUpConversations_toggled(bool checked);
    void on_OwnBrowserSelect_clicked();
    void handleBrowserSelect(const QString &file);
    void on_UseDefaultBrowser_clicked();
    void on_OwnBrowserTest_clicked();
    void on_OwnBrowserPath_textChanged(const QString &text);
    void on_BackupPathButton_clicked();
    void on_ModDataFolderButton_clicked();
    void on_HelpButton_clicked();
    void on_CommunityPics_toggled(bool checked);
    void on_privateChat_toggled(bool checked);
    void on_ProfilBild_clicked();
    void handleFileSaveAsBeforeCloseSelectedProfile(const QString &file);
    void on_ConnectCommunityUser_clicked();
    void on_ProtectWithPassword_stateChanged(int state);
    void on_UnlockButton_clicked();
    void on_UnlockPassword_returnPressed();
    void on_UnlockCancelButton_clicked();

private:
    friend class TestSettings;

    using OptionValues = QHash<QString, OptionRead>;

    // Reads everything the form shows and fills it; false, with the error of the read that
    // could not run, and the form untouched otherwise.
    bool load(QString &error);
    bool readStoredOptions(OptionValues &options, QString &error);
    // The password lock and the OK button once the form was read.
    void afterLoad();
    QString popUpOptionName() const;

    // The lists read again after a change; a list that can't be read stays as it was, and the
    // seller is told.
    void loadAccounts();
    DbRead<QList<AccountItem>> readAccounts();
    void showAccounts(const QList<AccountItem> &list);
    void tellListUnread(const QString &error);
    void reloadList(const QString &sql, void (Setup::*show)(const DbRows &));
    // Shows the profile picture file once a picture thread has decoded it (when it can be).
    void showProfileImage(const QString &file);
    void newAccount(const QString &platform);
    static QString platformIcon(const QString &platform);
    void loadTempaltes();
    void showTemplates(const DbRows &rows);
    void loadExtApis();
    void showExtApis(const DbRows &rows);
    // The set-up dialog of one interface kind (the list's type text), null for an unknown kind.
    QDialog *shopSetupDialog(const QString &kind, int id);
    void runShopSetup(QDialog *dialog);
    void loadShortCuts();
    void showShortCuts(const DbRows &rows);
    void showOptions(const OptionValues &options);
    void readNetworkFile();
    // Stores the form's options in one unit; false when they did not stand (none did then).
    bool writeOptions();
    void writeNetworkFile();
    void fillCommunityPage(const OptionValues &options);
    // Stores one community switch at once; refused, the box goes back and the seller is told.
    void storeCommunitySwitch(QCheckBox *box, const QString &option, bool checked);
    void transferData(QPushButton *button, bool toLocal);
    bool takeOverSound(const QString &file, QLineEdit *field, QToolButton *play, QToolButton *remove);
    void clearSound(QLineEdit *field, QToolButton *play, QToolButton *remove);
    void openSoundChooser(const char *handler);
    bool removeExtApiData(const QString &uid, const QVariant &id, QString &message);
    // Runs a record dialog of one of the list pages; true when it ended accepted.
    bool runRecordDialog(QDialog *dialog);
    QString networkFilePath();

    Community *community;
    int languageIndexAtOpen = 0;
    Ui_Setup *ui;
    // The dialog's own connection, the account list read through it too.
    AccountDatabase *db;
    bool modifications = false;
    bool ready = false;
    bool m_read = false;
    ReadLock *m_lock = nullptr;
    bool interfaceModifications = false;
};
