#pragma once

#include "storage/dbfunc.h"

#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

class QComboBox;
class QTabWidget;

// Common frame of the shop interface set-up dialogs. Each dialog edits one row
// of extapis (id 0 makes a new interface) and ends accepted only after the row
// was stored. The frame knows the kinds and which dialog serves each, fills and
// checks the target-account lists, makes the uid of a new row, writes the row
// with bound values and sets the ads of an interface back for a new reading.
class ShopSetupDialog : public QDialog
{
    Q_OBJECT
public:
    int interfaceId() const { return m_id; }

    // The dialog of a kind text: extapis_type, or the shop tag of a bridge row, in
    // any case. Null for a kind nobody serves.
    static QDialog *create(const QString &kind, int id, QWidget *parent);

    // Seconds a connection test waits for the shop; tests shorten it.
    static int checkTimeout();
    static void setCheckTimeout(int seconds);

protected:
    // Each dialog has a form of its own and takes its id once its row was read.
    explicit ShopSetupDialog(QWidget *parent);

    // ---- target accounts ----
    // The lists in the order ebay, markt.de, Quoka, shpock, willhaben; a null list is
    // not offered. Each gets the placeholder and the accounts of its marketplace.
    void setAccountBoxes(const QList<QComboBox *> &boxes);
    void presetAccounts(const DbRow &row);
    void setAccountBoxesEnabled(bool enabled);
    // True when a list stands on an account; otherwise shows the message, or, when no
    // marketplace account exists at all, that one must be set up first.
    bool checkTargetAccount(const QString &message);
    void addAccountValues(QVariantMap &values) const;
    static QString targetAccountMessage();
    static QString noAccountMessage();

    // The row of the interface, empty when there is none (then the dialog makes a new one).
    // One that could not be read is noted: the dialog then stores nothing (see rowUnread).
    DbRow readRow(Dbfunc &db, int id);
    // A uid not yet taken: the hash of the text and the time; empty, and noted, when that could not be read.
    QString newUid(Dbfunc &db, const QString &text);
    // A read the form was filled from could not run: the form is locked and nothing is written.
    bool rowUnread() const { return !m_unread.isEmpty(); }
    // Inserts (new interface) or updates the row; a failure shows its message and
    // leaves the dialog as it was.
    bool writeRow(Dbfunc &db, const QVariantMap &values, const QString &insertFailure, const QString &updateFailure,
                  int failureKind);
    // Sets the change stamp of the interface's ads back, and with lastRefresh the
    // time of its last pass, so the next pass reads everything again.
    [[nodiscard]] static bool resetChanges(Dbfunc &db, const QString &uid, int id, bool lastRefresh);
    // Tells the user and sets the ads of the interface as it was read before the update back.
    void announceReread(Dbfunc &db, const DbRow &before);
    // After an update of an existing row (`before` its state until then): when the ads are to
    // follow the shop or the correction text was edited, announces the re-read if one of the
    // columns changed or the correction text was edited.
    void rereadIfChanged(Dbfunc &db, const DbRow &before, bool overwrite, bool fixTextEdited,
                         const QStringList &columns);
    // The stock choices coded -10 ignore, -9 pause or resume, -8 end; `endText` names the last.
    static void addStockCodes(QComboBox *box, const QString &endText = tr("Anzeigen ohne Bestand beenden"));
    // At least as wide as every page's title of the tabs needs.
    void widenForTabs(const QTabWidget *tabs);
    // Opens a help page; only web addresses are opened.
    static void openHelp(const QString &url);
    static QString helpUrl(const QString &path);
    static QString helpWikiUrl(const QString &page);

    static QString scrambled(const QString &plain, unsigned long long key);
    // The plain text of a scrambled value; one that does not unscramble (stored as typed
    // by an older version) comes back as it stands, so saving scrambles it.
    static QString unscrambled(const QString &stored, unsigned long long key);

    int m_id;

    void showEvent(QShowEvent *event) override;

private:
    void noteUnread(const QString &error);
    QString m_unread; // the first read of the form that could not run
    struct AccountBox
    {
        QComboBox *box;
        QString platform;
        QString column;
    };
    QList<AccountBox> m_accounts;
};

// Shows that a connection test runs while it lasts.
class ShopCheckRunning
{
public:
    ShopCheckRunning();
    ~ShopCheckRunning();
    ShopCheckRunning(const ShopCheckRunning &) = delete;
    ShopCheckRunning &operator=(const ShopCheckRunning &) = delete;
};
