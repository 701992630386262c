#pragma once

#include <QDialog>
#include <QList>
#include <QMap>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>

class Categories;
class Dbfunc;
class PictureWidget;
class QCheckBox;
class QComboBox;
class QWidget;
class Ui_AddItem;

// The ad editor: writes a new ad, edits one ad or several at once (batch mode),
// starts a new ad from a template, or records a sale. The general tab holds what
// every marketplace shares; one tab per marketplace holds its account, category
// chooser and activation; further tabs hold the pictures, optional fields and history.
//
// How the main window opens it:
//  - new ad: AddItem(db, shownFolder, nullptr, {}, false), connect neueanzeige and
//    RemoveMeFromList, show() modeless; it deletes itself when it closes;
//  - edit: AddItem(db, shownFolder, mainWindow, ids, false), window-modal, exec();
//    skip exec() when isClosedWhileLoading() (the ad is gone);
//  - template: AddItem(db, shownFolder, mainWindow, {id}, true), resetEditItems(),
//    targetFolderId = shownFolder > 0 ? shownFolder : -10, window-modal, exec().
class AddItem : public QDialog
{
    Q_OBJECT
public:
    AddItem(Dbfunc *db, int folderId, QWidget *parent, const QStringList &itemIds, bool templateFlag);
    ~AddItem() override;

    bool eventFilter(QObject *watched, QEvent *event) override;

    // Turns an editor loaded with one ad into one for a new ad made from it.
    void resetEditItems();
    // Enables or disables the price and the visible price types.
    Q_INVOKABLE void setPrice(bool enabled);
    Q_INVOKABLE int getCurrentShpockAccountId();
    static QString setZeroIfEmpty(const QString &text);

    // The per-platform row of one ad (Shpock, willhaben, gebraucht, Locanto).
    bool updateExtPlatformData(const QString &platform, const QString &categoryId, const QString &categoryText,
                               const QString &attributes, int accountId, bool active, const QString &itemId,
                               bool forceUpdate, QString ownTitle);
    // The batch form: only what the user set in batch mode changes.
    bool updateExtPlatformDataBundle(const QString &platform, const QString &categoryId,
                                     const QString &categoryText, const QString &attributes, QComboBox *account,
                                     QCheckBox *active, const QString &itemId, bool forceUpdate, QString ownTitle);

    // True when loading found the ad gone and the editor closed itself while being built.
    bool isClosedWhileLoading() const { return closedWhileLoading; }

    QList<PictureWidget *> pictureWidgets;
    QStringList itemIds;
    int targetFolderId = -10;
    int newItemId = 0;
    bool fromTemplate = false;
    bool saleMode = false;
    bool willhabenChangeable = false;
    bool ebayChangeable = false;
    bool marktdeChangeable = false;
    bool quokaChangeable = false;
    bool hasQuokaId = false;
    bool hasWillhabenId = false;
    bool gebrauchtChangeable = false;
    bool shpockChangeable = false;
    bool locantoChangeable = false;
    QString willhabenCatAttr;
    QString ebayCatAttr;
    QString marktdeCatAttr;
    QString gebrauchtCatAttr;
    QString shpockCatAttr;
    QString locantoCatAttr;
    QString willhabenCatId;
    QString willhabenCatText;
    QString ebayCatId;
    QString ebayCatText;
    QString marktdeCatId;
    QString quokaCatId;
    QString gebrauchtCatId;
    QString gebrauchtCatText;
    QString shpockCatId;
    QString shpockCatText;
    QString locantoCatId;
    QString locantoCatText;
    int folderId;

signals:
    void neueanzeige(int newItemId, int folderId);
    void RemoveMeFromList(QWidget *editor);

public slots:
    void accept() override;
    void reject() override;
    void on_postalcode_textChanged(const QString &text);
    void GenerateImages(QMap<QString, QVariant> data);
    void on_tabWidget_currentChanged(int index);
    void on_loadFilesButton_clicked();
    void on_removeFilesButton_clicked();
    void on_title_textEdited(const QString &text);
    void on_desc_textChanged();
    void on_price_textEdited(const QString &text);
    void on_myname_textEdited(const QString &text);
    void on_myphone_textEdited(const QString &text);
    void on_street_textEdited(const QString &text);
    void on_sku_textEdited(const QString &text);
    void on_postalcode_textEdited(const QString &text);
    void on_notes_textChanged();
    void on_free01_textEdited(const QString &text);
    void on_free02_textEdited(const QString &text);
    void on_free03_textEdited(const QString &text);
    void on_free04_textEdited(const QString &text);
    void on_free05_textEdited(const QString &text);
    void on_title_textChanged(const QString &text);
    void on_myname_textChanged(const QString &text);
    void on_myphone_textChanged(const QString &text);
    void on_ebay_active_toggled(bool checked);
    void on_marktde_active_toggled(bool checked);
    void on_quoka_active_toggled(bool checked);
    void on_gebraucht_active_toggled(bool checked);
    void on_marktde_active_stateChanged(int state);
    void on_quoka_active_stateChanged(int state);
    void on_ebay_active_stateChanged(int state);
    void handleFileSaveAsBeforeCloseSelected(const QStringList &files);
    void on_buttonBox_helpRequested();
    void on_gebraucht_active_stateChanged(int state);
    void on_shpock_active_stateChanged(int state);
    void on_shpock_active_toggled(bool checked);
    void on_showContact_toggled(bool checked);
    void on_locanto_active_stateChanged(int state);
    void on_locanto_active_toggled(bool checked);
    void on_showContact_stateChanged(int state);
    void on_willhaben_active_toggled(bool checked);
    void on_willhaben_active_stateChanged(int state);
    void on_AutoResponder_textChanged();
    void on_account_shpock_currentIndexChanged(const QString &text);
    void on_ShpockTitle_textChanged(const QString &text);
    void on_account_quoka_currentIndexChanged(int index);
    void on_TrackingEdit_textEdited(const QString &text);
    void on_land_textChanged(const QString &text);
    void on_AllesGross_clicked();
    void on_Bullets_clicked();
    void on_saveImagesButton_clicked();

protected:
    // Seams for the platform's file dialogs, so tests can answer them.
    virtual QStringList askImageFiles(const QString &startFolder);
    virtual QString askImageFolder(const QString &startFolder);

private:
    friend class TestEditor;

    void initUi();
    void readSettings();
    void saveSettings();
    void loadAccounts();
    void loadEditData();
    void loadSingle(const QString &id);
    void loadNew();
    void loadBatch();
    void fillMarkers();
    bool isBatch() const { return itemIds.size() > 1; }
    void markChanged(QWidget *field, bool lightOnly = false);
    void showMessage(const QString &text, int kind);
    void toggleActivation(QCheckBox *box, bool checked);
    void showHistory();
    void showPictures();
    void createChooser(QWidget *page);
    void lookUpPostalCode(const QString &code, bool mayAsk);
    void selectStoredPlace(const QString &locationId);
    bool saveAd();
    bool checkSingleAd();
    bool checkNewAd();
    bool takeChooserValues();
    bool checkCategories(bool newAd);
    bool saveNewAd();
    bool saveEditedAd(const QString &id);
    bool saveBatch();
    // The picture columns of the slots: file names in the ad picture folder, in slot order.
    bool collectPictures(bool newAd, QStringList &names, QString &thumb);
    bool writePlatformRows(const QString &id, bool newAd, bool forceUpdate);
    // `written` false when a marketplace's update mark was refused: the save then fails.
    bool writeHistory(const QString &id, const QMap<QString, QVariant> &old, const QMap<QString, QVariant> &now, bool batch,
                      bool *written);
    QString postalCodeValue() const;
    // The columns a new ad and an edited ad take from the form alike.
    QMap<QString, QVariant> commonValues() const;
    int priceTypeValue() const;

    Ui_AddItem *ui;
    Dbfunc *db;
    bool picturesLoaded = false;
    Categories *ebayCategories = nullptr;
    Categories *marktdeCategories = nullptr;
    Categories *quokaCategories = nullptr;
    Categories *gebrauchtCategories = nullptr;
    Categories *shpockCategories = nullptr;
    Categories *locantoCategories = nullptr;
    Categories *willhabenCategories = nullptr;
    QMap<QString, QString> textShortcuts;
    bool loading = false;
    // Loading locked the offer type (ad online, or batch edit of posted ads).
    bool adtypeLocked = false;
    bool closedWhileLoading = false;
    // The first read of the opening that could not run: the editor then opens not at all.
    QString unreadAtOpen;
    void noteUnread(const QString &error);
    // Closes the editor before it is shown, telling why in German.
    void refuseUnread(const QString &error);
    QString pendingPlace;
    // Cancel asks before it throws away input: the fields as loaded, by widget.
    void rememberInput();
    bool hasUnsavedInput() const;
    QList<QPair<QPointer<QWidget>, QString>> m_loadedInput;
};
