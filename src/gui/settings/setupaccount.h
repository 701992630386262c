#pragma once

#include "marketplaces/locationlookup.h"

#include <QDialog>
#include <QString>

class AccountDatabase;
class AccountItem;
class QNetworkCookieJar;
class ReadLock;
class QWidget;
class Ui_SetupAccount;

// The dialog that creates or edits one marketplace account. One form serves
// every platform; the constructor shapes it for the platform at hand.
class SetupAccount : public QDialog
{
    Q_OBJECT
public:
    // An empty accountId makes a new account.
    SetupAccount(const QString &platform, const QString &accountId, QWidget *parent);
    ~SetupAccount() override;

    void loadDataFromAccount(AccountItem *account);
    bool saveDataToAccount(AccountItem *account, const QString &token);

    bool validateAccount(QString &answer);
    void tryToCompleteData(const QString &platform);
    void tryToCompleteEbayData();
    void tryToCompleteWillhabenData();
    void tryToCompleteMarktDeData();
    void tryToCompleteQuokaData();

    // The completion readers, on the text a marketplace gave back.
    void applyEbayProfile(const QString &answer);
    void applyWillhabenUserData(const QString &data);

    QString platform() const { return m_platform; }
    AccountItem *account() const { return m_account; }
    LocationLookup *locationLookup() const { return m_lookup; }

    // The parameterised statements left for the main window after a changed footer or imprint.
    static QString reQueueStatement();
    static QString reQueueSelectStatement();

public slots:
    void accept() override;

protected:
    // Seams: the browser login window's result (1 = logged in) and the desktop browser.
    virtual int runBrowserLogin(bool shpock, QNetworkCookieJar *jar, const QString &user, const QString &password);
    virtual void openInBrowser(const QString &url);

private slots:
    void on__impress_textChanged();
    void on__myname_textChanged(const QString &text);
    void on_buttonBox_helpRequested();
    void on_PartnerId_textChanged(const QString &text);
    void on__username_editingFinished();
    void on__password_editingFinished();
    void on_TokenButton_clicked();
    void on__postalcode_textChanged(const QString &text);
    void on__street_textChanged(const QString &text);
    void takePlaces(LocationLookup::Source source, const QList<LocationLookup::Place> &places);

private:
    // Reads the stored account (none for a new one) and what its form depends on, and fills
    // the form; false, with the read's error, when something could not be read.
    bool loadStored(const QString &accountId, QString &error);
    bool isPlatform(const QString &id) const { return m_platform == id; }
    void removeRow(QWidget *widget);
    void setBusy(bool busy);
    bool browserLogin(bool shpock);
    void fillCity(const QList<LocationLookup::Place> &places);
    QString cityData() const;

    QString m_lastUser;
    QString m_lastPassword;
    int m_attempts = 0;
    bool m_loading = false;
    bool m_completing = false;
    QString m_tokenHint;
    Ui_SetupAccount *ui;
    AccountDatabase *m_db;
    QString m_platform;
    AccountItem *m_account = nullptr;
    LocationLookup *m_lookup;
    ReadLock *m_lock = nullptr;
    // The stored city to select again once the look-up of a loaded postal code answers.
    QString m_pendingCity;
    // The stored location, kept while the look-up of the unchanged postal code has not answered.
    QString m_loadedPostalCode;
    QString m_loadedPostalValue;
    QString m_loadedCity;
};
