#include "marketplaces/replypictures.h"

#include "common/picturecheck.h"
#include "storage/platformid.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("ReplyPictures", text);
}

// The marketplace as the seller's text names it; empty for one without replies.
QString marketplaceName(const QString &platform)
{
    const QString lower = platform.toLower();
    if (platform == PlatformId::ebayKleinanzeigen())
        return platform;
    if (lower == PlatformId::marktDe().toLower())
        return PlatformId::marktDe();
    if (lower == PlatformId::quoka().toLower())
        return PlatformId::quoka();
    if (lower == PlatformId::shpock())
        return PlatformId::shpock();
    if (lower == PlatformId::willhaben())
        return QStringLiteral("willhaben");
    return platform;
}

// A picture of the HEIF family (the photos of many phones), which no decoder here reads: its
// leading bytes name the box "ftyp" and one of the family's brands.
bool heifFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = file.read(PictureCheck::kHeadBytes);
    if (head.size() < 12 || head.mid(4, 4) != "ftyp")
        return false;
    const QByteArray brand = head.mid(8, 4);
    for (const char *known : {"heic", "heix", "hevc", "hevx", "heim", "heis", "mif1", "msf1"}) {
        if (brand == known)
            return true;
    }
    return false;
}

// "JPEG- und PNG-Bilder"
QString formatNames(const QList<QByteArray> &formats)
{
    QStringList names;
    for (const QByteArray &format : formats)
        names << QString::fromLatin1(format.toUpper());
    const QString last = names.takeLast();
    const QString list = names.isEmpty() ? last : names.join(QStringLiteral("-, ")) + tr("- und ") + last;
    return tr("%1-Bilder").arg(list);
}

} // namespace

QList<QByteArray> ReplyPictures::anyFormats()
{
    return {"jpeg", "png", "bmp", "gif", "webp"};
}

QList<QByteArray> ReplyPictures::formatsOf(const QString &platform)
{
    const QString lower = platform.toLower();
    // eBay Kleinanzeigen takes every picture the check reads: the client sends it as a JPEG.
    if (platform == PlatformId::ebayKleinanzeigen())
        return anyFormats();
    // markt.de and Quoka are sent the file itself, as a JPEG or a PNG.
    if (lower == PlatformId::marktDe().toLower() || lower == PlatformId::quoka().toLower())
        return {"jpeg", "png"};
    return {};
}

QStringList ReplyPictures::suffixesOf(const QList<QByteArray> &formats)
{
    QStringList suffixes;
    for (const QByteArray &format : formats) {
        if (format == "jpeg")
            suffixes << QStringLiteral("jpg");
        suffixes << QString::fromLatin1(format);
    }
    return suffixes;
}

ReplyPictures ReplyPictures::check(const QStringList &files, const QString &platform)
{
    ReplyPictures checked;
    const QList<QByteArray> taken = formatsOf(platform);
    const auto refuse = [&checked](const QString &file, const QString &reason) {
        checked.m_pictures.clear();
        checked.m_refusal =
            tr("Das Bild %1 kann nicht gesendet werden: %2").arg(QFileInfo(file).fileName(), reason);
        return checked;
    };
    for (const QString &file : files) {
        if (!QFileInfo(file).isFile()) {
            checked.m_pictures.clear();
            checked.m_refusal = tr("Das Bild %1 existiert nicht").arg(file);
            return checked;
        }
        if (taken.isEmpty())
            return refuse(file, tr("%1 nimmt in Antworten keine Bilder an").arg(marketplaceName(platform)));
        if (heifFile(file))
            return refuse(file, tr("Bilder im Format HEIF (.heic) können nicht gesendet werden, bitte als JPEG speichern"));
        PictureCheck::Reader reader(file);
        QString reason;
        const QByteArray format = PictureCheck::judge(reader, &reason);
        if (format.isEmpty())
            return refuse(file, reason.isEmpty() ? PictureCheck::notAPictureText() : reason);
        if (!taken.contains(format))
            return refuse(file, tr("%1 nimmt in Antworten nur %2 an").arg(marketplaceName(platform), formatNames(taken)));
        checked.m_pictures.append({file, format});
    }
    return checked;
}

QStringList ReplyPictures::files() const
{
    QStringList files;
    for (const Picture &picture : m_pictures)
        files << picture.file;
    return files;
}
