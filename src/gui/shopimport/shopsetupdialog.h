#pragma once

#include <QDialog>
#include <QString>

class Dbfunc;
class QCheckBox;
class QLineEdit;

// Common frame of the shop interface set-up dialogs: one row of extapis with
// its name, shop address, user and scrambled key. Id 0 makes a new interface.
// The dialog ends accepted only after the row was stored.
class ShopSetupDialog : public QDialog
{
    Q_OBJECT
public:
    ~ShopSetupDialog() override;

    int interfaceId() const { return m_id; }

public slots:
    void accept() override;

protected:
    // kind is stored in extapis_type; key is the scrambler key of the secret.
    ShopSetupDialog(int id, QWidget *parent, const QString &kind, const QString &title, unsigned long long key);

    // The shop address as stored and as shown; the simple shop dialog adds its tag.
    virtual QString storedAddress(const QString &shown) const { return shown; }
    virtual QString shownAddress(const QString &stored) const { return stored; }
    void load();

private:
    int m_id;
    QString m_kind;
    unsigned long long m_key;
    Dbfunc *m_db;
    QLineEdit *m_name;
    QLineEdit *m_address;
    QLineEdit *m_user;
    QLineEdit *m_secret;
    QCheckBox *m_active;
};
