#include "newsitem.h"

#include "common/statics.h"

#include <QCoreApplication>
#include <QHash>
#include <QSet>

namespace {
const QString kEuro = QStringLiteral("\u20AC");

const QHash<QString, QString> &icons()
{
    static const QHash<QString, QString> table = {
        {QStringLiteral("visitors"), QStringLiteral(":/image32/images32/Eye.png")},
        {QStringLiteral("backup"), QStringLiteral(":/image32/images32/Maintenance.png")},
        {QStringLiteral("backupfail"), QStringLiteral(":/image32/images32/Prohibit.png")},
        {QStringLiteral("update"), QStringLiteral(":/image32/images32/Order.png")},
        {QStringLiteral("sync"), QStringLiteral(":/image32/images32/Order.png")},
        {QStringLiteral("extend"), QStringLiteral(":/image32/images32/Go-into.png")},
        {QStringLiteral("isendmessage"), QStringLiteral(":/image32/images32/paper-plane.png")},
        {QStringLiteral("newad"), QStringLiteral(":/image32/images32/Wizard.png")},
        {QStringLiteral("newindividual"), QStringLiteral(":/image32/images32/box.png")},
        {QStringLiteral("isokfolder"), QStringLiteral(":/smallimages/images/folder_green.png")},
        {QStringLiteral("editad"), QStringLiteral(":/image32/images32/Open-folder-accept.png")},
        {QStringLiteral("warning"), QStringLiteral(":/image32/images32/Warning.png")},
        {QStringLiteral("newaderror"), QStringLiteral(":/image32/images32/delete-file.png")},
        {QStringLiteral("removeitem"), QStringLiteral(":/image32/images32/delete-file.png")},
        {QStringLiteral("end"), QStringLiteral(":/image32/images32/Open-folder-delete.png")},
        {QStringLiteral("extendfail"), QStringLiteral(":/image32/images32/delete-file.png")},
        {QStringLiteral("xfail"), QStringLiteral(":/image32/images32/delete-file.png")},
        {QStringLiteral("endfail"), QStringLiteral(":/image32/images32/delete-file.png")},
        {QStringLiteral("pause"), QStringLiteral(":/image32/images32/Pause.png")},
        {QStringLiteral("pausefail"), QStringLiteral(":/image32/images32/delete-file.png")},
        {QStringLiteral("resume"), QStringLiteral(":/image32/images32/Continue.png")},
        {QStringLiteral("resumefail"), QStringLiteral(":/image32/images32/delete-file.png")},
        {QStringLiteral("newmessage"), QStringLiteral(":/image32/images32/Mailbox.png")},
        {QStringLiteral("newsearch"), QStringLiteral(":/image32/images32/Analysis.png")},
        {QStringLiteral("newshopware"), QStringLiteral(":/smallimages/images/sw-icon_blue32.png")},
        {QStringLiteral("newjtl"), QStringLiteral(":/smallimages/images/jtl.png")},
        {QStringLiteral("newebay"), QStringLiteral(":/smallimages/images/ebaybag.png")},
        {QStringLiteral("newplentymarkets"), QStringLiteral(":/smallimages/images/plentymarkets_logo_400x400.png")},
        {QStringLiteral("newafterbuy"), QStringLiteral(":/smallimages/images/AB_okay.png")},
        {QStringLiteral("newmagento"), QStringLiteral(":/smallimages/images/magento-logo-png.png")},
        {QStringLiteral("gebraucht"), QStringLiteral(":/smallimages/images/gebraucht_logo.png")},
        {QStringLiteral("shpock"), QStringLiteral(":/smallimages/images/shpock.png")},
        {QStringLiteral("sale"), QStringLiteral(":/smallimages/images/budget.png")},
        {QStringLiteral("answer"), QStringLiteral(":/svg/images512/paper-plane_512.png")},
        {QStringLiteral("progress"), QStringLiteral(":/smallimages/images/Clock.png")},
        {QStringLiteral("info"), QStringLiteral(":/smallimages/images/Bulb32.png")},
        {QStringLiteral("newwoocommerce"), QStringLiteral(":/smallimages/images/woocommerce.png")},
        {QStringLiteral("refreshad"), QStringLiteral(":/image32/images32/Order.png")},
    };
    return table;
}
} // namespace

NewsItem::NewsItem()
    : currency(kEuro)
{
}

void NewsItem::CopyFrom(const NewsItem &other)
{
    *this = other;
}

bool NewsItem::IsNegativ() const
{
    return textinfo.contains(QLatin1String("WATCHNEG"));
}

QStringList NewsItem::noticeTypes()
{
    return {QStringLiteral("warning"),    QStringLiteral("xfail"),      QStringLiteral("newaderror"),
            QStringLiteral("backup"),     QStringLiteral("backupfail"), QStringLiteral("endfail"),
            QStringLiteral("pausefail"),  QStringLiteral("resumefail"), QStringLiteral("extendfail"),
            QStringLiteral("info"),       QStringLiteral("update")};
}

bool NewsItem::isNotice() const
{
    static const QStringList notices = noticeTypes();
    static const QSet<QString> set(notices.cbegin(), notices.cend());
    return set.contains(infotype);
}

QString NewsItem::GetImageUrl() const
{
    if (infotype == QLatin1String("watchers"))
        return IsNegativ() ? QStringLiteral(":/image32/images32/Prohibit.png") : QStringLiteral(":/smallimages/images32/Star.png");
    return icons().value(infotype);
}

// The stored text for the feed: the negative mark removed, line breaks shown as commas, cut
// before an HTML part. Its words stay as stored: a replacement could change what it says.
QString NewsItem::GetCleanTextInfo() const
{
    QString text = textinfo;
    text.remove(QStringLiteral("WATCHNEG"));
    text.replace(QLatin1String("\r\n"), QLatin1String(", "));
    text.replace(QLatin1String("\r"), QLatin1String(", "));
    text.replace(QLatin1String("\n"), QLatin1String(", "));
    while (text.contains(QLatin1String(", , ")))
        text.replace(QLatin1String(", , "), QLatin1String(", "));
    const int html = text.indexOf(QLatin1String("<p "));
    if (html >= 0)
        text = text.left(html);
    return text;
}

QString NewsItem::GetPriceText() const
{
    if (price == 0 && pricetype == 0)
        return QString(QLatin1String(""));
    QString text = Statics::GetPriceText(QString::number(pricetype), QString::number(price));
    if (!currency.isEmpty() && currency != kEuro)
        text.replace(kEuro, currency);
    return text;
}
