#include "common/statics.h"

#include "common/jsonparse.h"
#include "common/marketplacehosts.h"
#include "storage/dbfunc.h"
#include "storage/platformid.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QSet>
#include <QVector>
#include <QUrl>

#include <initializer_list>
#include <utility>

namespace {

using Entity = std::pair<const char *, const char *>;

// Entity and character, in the order they are decoded (UTF-8 literals).
const std::initializer_list<Entity> UmlautEntities = {
    {"&euro;", "\u20ac"}, {"&uuml;", "\u00fc"}, {"&Uuml;", "\u00dc"}, {"&auml;", "\u00e4"},
    {"&Auml;", "\u00c4"}, {"&ouml;", "\u00f6"}, {"&Ouml;", "\u00d6"},
};
const std::initializer_list<Entity> QuoteEntities = {
    {"&quot;", "\""}, {"&nbsp;", " "},  {"&#x27;", "'"},       {"&#x2F;", "/"},
    {"&#034;", "\""}, {"&#039;", "'"}, {"&raquo;", "\u00bb"}, {"&szlig;", "\u00df"},
};
const std::initializer_list<Entity> HexEntities = {
    {"&#xe9;", "\u00e9"}, {"&#xdf;", "\u00df"}, {"&#xf6;", "\u00f6"},   {"&#xd6;", "\u00d6"},
    {"&#xfc;", "\u00fc"}, {"&#xdc;", "\u00dc"}, {"&#xe4;", "\u00e4"},   {"&#xc4;", "\u00c4"},
    {"&#x20ac;", "\u20ac"}, {"&#x2013;", "-"}, {"&#xb2;", "\u00b2"},
};

void decode(QString &text, std::initializer_list<Entity> entities)
{
    for (const Entity &entity : entities)
        text.replace(QLatin1String(entity.first), QString::fromUtf8(entity.second));
}

// Text macro placeholders are "$name$", found without regard to case.
void replacePlaceholder(QString &text, const QString &name, const QString &value)
{
    text.replace(QLatin1Char('$') + name + QLatin1Char('$'), value, Qt::CaseInsensitive);
}

// Profile links end up in rich-text views: names and ids are escaped.
QString profileLink(const char *home, const QString &path, const QString &name)
{
    return QStringLiteral("<a style=\"color: TEXTCOLOR\" href=\"") + QLatin1String(home) + path.toHtmlEscaped()
           + QStringLiteral("\">") + name.toHtmlEscaped() + QStringLiteral("</a>");
}

QString userId(const QMap<QString, QVariant> &row, const QString &column)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(row.value(column).toString()));
}

QString userLinkName(const QMap<QString, QVariant> &row, const QString &idColumn, const QString &nameColumn)
{
    const QString platform = row.value(QStringLiteral("platform")).toString();
    const QString lower = platform.toLower();
    const QString name = row.value(nameColumn).toString();
    const QString id = userId(row, idColumn);
    if (platform == PlatformId::ebayKleinanzeigen())
        return profileLink(MarketplaceHosts::EbayKlHome, QStringLiteral("/s-bestandsliste.html?userId=") + id, name);
    if (lower == PlatformId::marktDe())
        return profileLink(MarketplaceHosts::MarktDeHome, QStringLiteral("/x/userId,") + id + QStringLiteral("/profile.htm"),
                           name);
    if (lower == PlatformId::gebraucht())
        return profileLink(MarketplaceHosts::GebrauchtHome, QStringLiteral("/user/") + id, name);
    if (lower == PlatformId::shpock())
        return profileLink(MarketplaceHosts::ShpockHome, QStringLiteral("/u/") + id + QStringLiteral("/"), name);
    if (lower == PlatformId::willhaben())
        return row.value(QStringLiteral("sellername")).toString().toHtmlEscaped();
    return name.toHtmlEscaped();
}

} // namespace

QString Statics::getstr(const QString &text, const QString &start, const QString &end)
{
    if (text.isEmpty())
        return QString();
    int from = 0;
    if (!start.isEmpty()) {
        const int at = text.indexOf(start);
        if (at < 0)
            return QString();
        from = at + start.size();
    }
    if (end.isEmpty())
        return text.mid(from);
    const int to = text.indexOf(end, from);
    if (to < 0)
        return QString();
    return text.mid(from, to - from);
}

QString Statics::GetTokenFromString(const QString &reply)
{
    return getstr(reply, QStringLiteral("\"userIdToken\" : \""), QStringLiteral("\""));
}

QString Statics::GetUserIdFromString(const QString &reply)
{
    return getstr(reply, QStringLiteral("\"id\" : \""), QStringLiteral("\""));
}

QString Statics::FixHtml(const QString &text)
{
    QString result = text.isNull() ? QStringLiteral("") : text;
    decode(result, UmlautEntities);
    decode(result, {{"&amp;", "&"}});
    decode(result, QuoteEntities);
    decode(result, HexEntities);
    return result;
}

QString Statics::FixHtml2(const QString &text)
{
    QString result = text;
    decode(result, {{"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}});
    decode(result, UmlautEntities);
    decode(result, QuoteEntities);
    return result;
}

QString Statics::OneLine(QString text)
{
    text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    text.replace(QStringLiteral("  "), QStringLiteral(" "));
    return text;
}

QString Statics::StringToHtml(const QString &text)
{
    QString result = text;
    for (const Entity &entity : UmlautEntities)
        result.replace(QString::fromUtf8(entity.second), QLatin1String(entity.first));
    result.replace(QString::fromUtf8("\u00df"), QLatin1String("&szlig;"));
    return result;
}

void Statics::RemoveLinks(QString &text, bool shortenUnderscores)
{
    if (text.contains(QLatin1String("href=")))
        return;
    text.replace(QStringLiteral("----------------"), QStringLiteral("---------- ------"));
    text.replace(QStringLiteral("________________"), QStringLiteral("__________ ______"));

    // eBay Kleinanzeigen breaks its contact link after each of the first three dots.
    const QString contact = QLatin1String(MarketplaceHosts::EbayKlHome) + QStringLiteral("/kontakt.html?utm_source");
    QString broken = contact;
    for (int dot = 0, count = 0; count < 3 && (dot = broken.indexOf(QLatin1Char('.'), dot)) >= 0; ++count) {
        broken.insert(dot + 1, QLatin1Char('\n'));
        dot += 2;
    }
    text.replace(broken, contact);
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));

    // One pass from left to right: an anchor once written is never searched again, so a
    // link can't end up inside the markup of another one.
    static const QStringList schemes = {QStringLiteral("http://"), QStringLiteral("https://"), QStringLiteral("ftp://"),
                                        QStringLiteral("ftps://")};
    // At most 49 different links of one scheme become anchors; later new ones stay text.
    constexpr int kLinksPerScheme = 49;
    QVector<QSet<QString>> converted(schemes.size());
    QVector<bool> warned(schemes.size(), false);
    QString result;
    result.reserve(text.size());
    int pos = 0;
    while (pos < text.size()) {
        int start = -1;
        int which = -1;
        for (int s = 0; s < schemes.size(); ++s) {
            const int at = text.indexOf(schemes.at(s), pos);
            if (at >= 0 && (start < 0 || at < start)) {
                start = at;
                which = s;
            }
        }
        if (start < 0)
            break;
        result.append(text.constData() + pos, start - pos);
        int end = start + schemes.at(which).size();
        while (end < text.size() && text.at(end) != QLatin1Char(' ') && text.at(end) != QLatin1Char('\n')
               && text.at(end) != QLatin1Char(','))
            ++end;
        const QString link = text.mid(start, end - start);
        pos = end;
        QSet<QString> &known = converted[which];
        if (!known.contains(link)) {
            if (known.size() >= kLinksPerScheme) {
                if (!warned.at(which))
                    qWarning() << "RemoveLinks timed out";
                warned[which] = true;
                result += link;
                continue;
            }
            known.insert(link);
        }
        QString shown = link;
        // The length counts the scheme as seven characters, whatever its own length.
        if (shortenUnderscores && 7 + link.size() - schemes.at(which).size() > 50)
            shown.replace(QLatin1Char('_'), QLatin1Char('-'));
        result += QStringLiteral("<a href=\"") + link + QStringLiteral("\"><span style=\"color: spancolor\">") + shown
            + QStringLiteral("</span></a>");
    }
    result.append(text.constData() + pos, text.size() - pos);
    text = result;
    text.replace(QStringLiteral("<<a"), QStringLiteral("<a"));
}

void Statics::SetSmilys(QString &text)
{
    static const std::initializer_list<std::pair<const char *, char32_t>> smileys = {
        {" (o)", 0x1F637}, {" :D", 0x1F604},  {" -.-", 0x1F60C}, {" oO", 0x1F633},   {" :)", 0x1F603},
        {" :-)", 0x1F603}, {" ;)", 0x1F609},  {" ;-)", 0x1F609}, {" ;D", 0x1F61C},   {" :/", 0x1F616},
        {" :'-)", 0x1F605}, {" :')", 0x1F605}, {" :(", 0x1F614}, {" :-(", 0x1F614},
    };
    text.prepend(QLatin1Char(' '));
    for (const auto &smiley : smileys) {
        const uint code = smiley.second;
        text.replace(QLatin1String(smiley.first), QLatin1Char(' ') + QString::fromUcs4(&code, 1));
    }
    text = text.trimmed();
}

bool Statics::ReplaceShortCuts(const QMap<QString, QVariant> &row, QString &text, Dbfunc *db, QString *error)
{
    for (auto it = row.constBegin(); it != row.constEnd(); ++it)
        replacePlaceholder(text, it.key(), it.value().toString());
    if (!db)
        return true;
    const DbRead<DbRows> macros = db->select(QStringLiteral("SELECT * FROM textshortcuts"));
    if (!macros.ok()) {
        qWarning() << "The text shortcuts could not be read:" << macros.error();
        if (error)
            *error = macros.error();
        return false;
    }
    for (const QMap<QString, QVariant> &macro : macros.value())
        replacePlaceholder(text, macro.value(QStringLiteral("shortcut")).toString(),
                           macro.value(QStringLiteral("mtext")).toString());
    return true;
}

QString Statics::ShortCutsUnreadText(const QString &error)
{
    return QObject::tr("Nicht gesendet: die Textkürzel konnten nicht gelesen werden (%1).")
        .arg(Dbfunc::failureCause(error));
}

QJsonObject Statics::GetJsonObjectFromString(const QString &json, QString &error)
{
    QString parseError;
    const QJsonValue value = parseJson(json, parseError);
    if (value.isObject())
        return value.toObject();
    if (value.isArray())
        return QJsonObject{{QStringLiteral("data"), value.toArray()}};
    error = value.isUndefined() ? QObject::tr("Die Rückgabe konnte nicht gelesen werden: %1").arg(parseError)
                                : QObject::tr("Die Rückgabe ist kein gültiges Objekt");
    return QJsonObject();
}

QString Statics::HashString(const QString &text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}

QString Statics::GetUserLinkNameFromBuyer(QMap<QString, QVariant> &row)
{
    return userLinkName(row, QStringLiteral("useridbuyer"), QStringLiteral("buyername"));
}

QString Statics::GetUserLinkNameFromSeller(QMap<QString, QVariant> &row)
{
    return userLinkName(row, QStringLiteral("useridseller"), QStringLiteral("sellername"));
}

QString Statics::NotificationText(const QString &title, const QString &text, const QString &soundFile)
{
    const QString separator = QStringLiteral("§§§");
    QString joined = QString(title).remove(separator) + separator + QString(text).remove(separator);
    if (!soundFile.isEmpty())
        joined += separator + soundFile;
    return joined;
}
