#include "shopimport/setupwoocommerce.h"

#include "storage/cryptkeys.h"

SetupWooCommerce::SetupWooCommerce(int id, QWidget *parent, QString kind, QString shopTitle)
    : ShopSetupDialog(id, parent, kind,
                      shopTitle.isEmpty() ? (kind == QLatin1String("woocommerce") ? tr("WooCommerce Schnittstelle")
                                                                                  : tr("Eigene Schnittstelle"))
                                          : tr("%1 Schnittstelle").arg(shopTitle),
                      CryptKeys::shopKey())
    , m_shopTitle(std::move(shopTitle))
{
    load();
}

QString SetupWooCommerce::storedAddress(const QString &shown) const
{
    return m_shopTitle.isEmpty() ? shown : shown + QLatin1Char('[') + m_shopTitle + QLatin1Char(']');
}

QString SetupWooCommerce::shownAddress(const QString &stored) const
{
    const int open = stored.indexOf(QLatin1Char('['));
    return open >= 0 && stored.indexOf(QLatin1Char(']'), open) > open ? stored.left(open) : stored;
}
