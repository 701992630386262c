#pragma once

#include "adactions/salerecord.h"

#include <QDialog>
#include <QStringList>

namespace Ui {
class EndAd;
}

// Asks where ads are to be ended and whether they were sold, with the sale's
// price, marketplace, linked buyer conversation and shipping data. It ends
// nothing and stores nothing: the caller reads the answers after OK.
class EndAd : public QDialog
{
    Q_OBJECT
public:
    // Mode -8: the ad is already ended, only the sale is asked for.
    EndAd(QWidget *parent, bool onEbay, bool onMarkt, bool onKalaydo, bool onWillhaben, bool onShpock, bool onQuoka,
          int salePrice, int conversationId, QStringList adIds, int mode);
    ~EndAd() override;

    bool doEndEbay() const;
    bool doEndMarkt() const;
    bool doEndQuoka() const;
    bool doEndShpock() const;
    bool doEndWillhaben() const;
    bool isSale() const;
    int getSalePrice() const;
    QString getSaleOn() const;
    bool doNotEnd() const;
    bool holtAb() const;
    QString getEmpf() const;
    QString getStreet() const;
    QString getZip() const;
    QString getCity() const;
    QString getCountry() const;
    QString getTracking() const;
    int getConversationId() const;

    // The sale answers in one record, as the sale writers take them.
    SaleRecord saleRecord() const;

    // "Heute, 14:05", "Gestern, ...", "Vorgestern, ..." or the full date.
    static QString dateLabel(const QDateTime &received, const QDate &today);

public slots:
    void on_EndEbay_toggled(bool checked);
    void updateOk();
    void on_EndMarkt_toggled(bool checked);
    void on_EndQuoka_toggled(bool checked);
    void on_EndShpock_toggled(bool checked);
    void on_EndWillhaben_toggled(bool checked);
    void on_IsSale_toggled(bool checked);
    void on_NotEndPlease_toggled(bool checked);
    void on_treeWidget_itemSelectionChanged();
    void on_Verschicken_toggled(bool checked);

private:
    void fillConversations(QStringList adIds);
    void fitSize();

    bool m_loading = true;
    Ui::EndAd *ui;
    bool m_platformQuestionOff = false;
    bool m_buyersUnread = false; // the conversations could not be read: the list says so
    int m_conversationId = 0;
};
