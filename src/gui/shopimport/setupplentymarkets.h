#pragma once

#include "shopimport/shopsetupdialog.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QPair>

#include <functional>
#include <memory>

namespace Ui {
class SetupPlentymarkets;
}
class QComboBox;
class QEventLoop;
class QTreeWidgetItem;

// Set-up of one plentymarkets interface. It signs in with the shop user's login and
// keeps the tokens, lists the shop's clients, and reads the sales prices and the
// category tree once each, when their tab is first shown. The category pages go
// through the scratch table cat_tree_temp under a load code of their own.
class SetupPlentymarkets : public ShopSetupDialog
{
    Q_OBJECT
public:
    SetupPlentymarkets(int id, QWidget *parent);
    ~SetupPlentymarkets() override;

    // The shop's base address as the sign-in uses it: https, without a trailing "/".
    static QString baseAddress(const QString &typed);

    // The milliseconds a call-limit wait of so many seconds lasts; tests shorten it.
    using WaitFunction = std::function<int(int seconds)>;
    static void setWaitFunction(WaitFunction wait);

    // Restarts of one category load after a call-limit wait; then the load reads on.
    static constexpr int kMaxCategoryRestarts = 3;

    QString chosenCategory() const { return m_category; }

    void getMandants();
    // Stores the categories of one page under the load code; false when the rows could not be written.
    bool doSearchSubCats(const QJsonArray &entries, const QString &loadCode);

public slots:
    void accept() override;
    void reject() override;
    void on_GetTokenButton_clicked();
    void on_Username_textChanged(const QString &text);
    void on_Password_textChanged(const QString &text);
    void on_DomainName_textChanged(const QString &text);
    void on_buttonBox_helpRequested();
    void on_tabWidget_currentChanged(int index);
    void on_CatTree_currentItemChanged(QTreeWidgetItem *current, QTreeWidgetItem *previous);

private:
    using ChildMap = QHash<QString, QList<QPair<QString, QString>>>;
    enum class PageStep { Next, Last, Restart };

    void loadRow(const DbRow &row);
    void checkCredentials();
    // A GET of the shop's REST interface with the token.
    QString shopGet(const QString &url, QMap<QString, QString> *replyHeaders = nullptr);
    // Why the last shopGet's answer cannot be used: the request's failure, or that it is no JSON.
    QString unusableAnswer(const QString &reply) const;
    bool hasAccount(const QString &message);
    void loadPrices();
    void loadCategories();
    // One category load from page 1; Restart when the call limits ask for a new start.
    PageStep readCategoryPages(const QString &loadCode, int &restarts);
    PageStep keepCallLimits(const QMap<QString, QString> &headers, int &restarts);
    // False when the loaded categories could not be read back (told): the tab loads them again next time.
    bool buildCategoryTree(const QString &loadCode);
    void checkChildCats(QTreeWidgetItem *parent, const QString &catId, const ChildMap &children);
    void removeScratchRows(const QString &loadCode);
    // Waits without freezing the dialog; false when the dialog was closed meanwhile.
    bool waitSeconds(int seconds);
    void setLoading(bool loading);
    static QString newLoadCode();
    static void selectCode(QComboBox *box, int code, bool addUnknown);

    Ui::SetupPlentymarkets *ui;
    std::unique_ptr<Dbfunc> m_database;
    QString m_category;
    int m_storedPrice = -10;
    QString m_refreshToken;
    bool m_categoriesListed = false;
    bool m_pricesListed = false;
    bool m_signedIn = false;
    bool m_loading = false;
    bool m_closeRequested = false;
    bool m_okBeforeLoad = false;
    QString m_requestFailure; // of the last shopGet
    QEventLoop *m_waitLoop = nullptr;
};
