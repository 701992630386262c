// The JTL-Wawi operations of the database object: the ODBC connection, the catalogue
// look-ups, the article reader with its prices, the pictures and the stock pages.
// The statements are T-SQL for the outside party's SQL Server; numbers spliced into them
// are always parsed integers, never text taken from elsewhere.
#include "storage/dbfunc.h"

#include "adlist/foldernode.h"
#include "shopimport/jtlconnection.h"
#include "common/numberrange.h"
#include "common/outsidefield.h"
#include "common/picturestore.h"
#include "common/statics.h"
#include "storage/aditem.h"

#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QPair>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QSqlError>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

constexpr int kBatchSize = 31; // a batch is read as soon as it holds more than 30 ids
constexpr int kMaxJtlPictures = 19;
constexpr int kGroupOffset = 500000;

Dbfunc::JtlQueryFunction &queryFunction()
{
    static Dbfunc::JtlQueryFunction function;
    return function;
}

QString text(const DbRow &row, const char *column)
{
    const QVariant value = row.value(QLatin1String(column));
    if (value.type() == QVariant::DateTime)
        return value.toDateTime().toString(Qt::ISODateWithMs);
    return value.toString();
}

// A number of the outside database: a numeric column, or a text that is a number in the C
// locale; Absent for NULL (or a missing column), OtherType for any other text.
FieldRead<double> decimal(const DbRow &row, const char *column)
{
    const QVariant value = row.value(QLatin1String(column));
    if (value.isNull())
        return FieldRead<double>::absent();
    bool ok = false;
    double number = 0;
    switch (value.type()) {
    case QVariant::Int:
    case QVariant::UInt:
    case QVariant::LongLong:
    case QVariant::ULongLong:
    case QVariant::Double:
        number = value.toDouble(&ok);
        break;
    default:
        number = QLocale::c().toDouble(value.toString().trimmed(), &ok);
    }
    return ok && std::isfinite(number) ? FieldRead<double>::read(number) : FieldRead<double>::otherType();
}

// The same rounded to a whole number (stocks are kept as decimals).
FieldRead<qint64> integer(const DbRow &row, const char *column)
{
    const FieldRead<double> number = decimal(row, column);
    if (!number.ok())
        return number.state() == FieldState::Absent ? FieldRead<qint64>::absent() : FieldRead<qint64>::otherType();
    if (std::fabs(number.value()) >= 9007199254740992.0)
        return FieldRead<qint64>::otherType();
    return FieldRead<qint64>::read(qint64(std::llround(number.value())));
}

// Where a number only feeds a count shown to the user, one that can't be read counts as none.
qint64 shownCount(const FieldRead<qint64> &read)
{
    return read.ok() ? read.value() : 0;
}

QString n(qint64 value)
{
    return QString::number(value);
}

QString money(double value)
{
    return QString::number(value, 'f', 2);
}

QString general(double value)
{
    return QString::number(value, 'g', 6);
}

// Six significant digits without exponent, as the whole-unit price is rounded from.
double significant(double value)
{
    return QLocale::c().toDouble(general(value));
}

// Where the password value of a connection string stands, braces included; length 0 when it has none.
QPair<int, int> connectionPasswordSpan(const QString &connection)
{
    static const QRegularExpression key(QStringLiteral("(?:^|;)\\s*pwd\\s*=\\s*"),
                                        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = key.match(connection);
    if (!match.hasMatch())
        return {0, 0};
    const int start = match.capturedEnd();
    int end = start;
    if (connection.midRef(start, 1) == QLatin1String("{")) {
        for (end = start + 1; end < connection.size(); ++end) {
            if (connection.at(end) == QLatin1Char('}')) {
                if (connection.midRef(end + 1, 1) != QLatin1String("}")) {
                    ++end;
                    break;
                }
                ++end;
            }
        }
    } else {
        end = connection.indexOf(QLatin1Char(';'), start);
        if (end < 0)
            end = connection.size();
    }
    return {start, end - start};
}

// The password of an ODBC connection string, braced or not; empty when it has none.
QString connectionPassword(const QString &connection)
{
    const QPair<int, int> span = connectionPasswordSpan(connection);
    QString value = connection.mid(span.first, span.second);
    if (value.startsWith(QLatin1Char('{'))) {
        value = value.mid(1, value.endsWith(QLatin1Char('}')) ? value.size() - 2 : -1);
        value.replace(QLatin1String("}}"), QLatin1String("}"));
    }
    return value;
}

// The tax rate of an article's class: the highest, at most 19, and 7 whenever the class has it.
double taxRate(const QList<double> &rates, bool roundFirst)
{
    if (rates.isEmpty())
        return 0.0;
    double rate = roundFirst ? double(std::llround(rates.first())) : rates.first();
    if (std::llround(rate) > 19)
        rate = 19.0;
    for (const double each : rates) {
        if (std::llround(each) == 7)
            return 7.0;
    }
    return rate;
}

// What one page of the reader keeps for all its articles.
struct PageContext
{
    int language = 0;
    DbRows shipping;
    QHash<qint64, QList<double>> rates; // by tax class
    QHash<qint64, QString> units;       // by unit id
};

// The context of the getJtlArticles call that runs on this thread: its batches share it.
thread_local PageContext *t_callContext = nullptr;

class ArticleReader
{
public:
    ArticleReader(Dbfunc &db, const Dbfunc::JtlArticleQuery &query, const QList<int> &batch, PageContext &page,
                  const QMap<QString, QString> &knownStamps, const QMap<int, int> &stock)
        : db(db)
        , query(query)
        , batch(batch)
        , page(page)
        , knownStamps(knownStamps)
        , stock(stock)
    {
    }

    // The article, or null; `unread` gets the names of its fields the item holds nothing for.
    AdItem *read(const DbRow &row, const QList<AdItem *> &result, QStringList &unread);

private:
    FieldRead<int> stockOf(qint64 id, const FieldRead<qint64> &buffer);
    // Unread where a rate can't be read.
    FieldRead<QList<double>> ratesOf(const FieldRead<qint64> &taxClass);
    QString unitOf(const FieldRead<qint64> &unit);
    void readTexts(AdItem &item, qint64 id);
    QString variants(qint64 id, const QList<double> &rates);
    // False where a number the price is made of can't be read: the item then holds no price.
    bool price(AdItem &item, const DbRow &row, const QList<double> &rates);
    QString properties(qint64 id);

    Dbfunc &db;
    const Dbfunc::JtlArticleQuery &query;
    const QList<int> &batch;
    PageContext &page;
    const QMap<QString, QString> &knownStamps;
    const QMap<int, int> &stock;
};

FieldRead<int> ArticleReader::stockOf(qint64 id, const FieldRead<qint64> &buffer)
{
    if (stock.contains(int(id)))
        return FieldRead<int>::read(stock.value(int(id)));
    if (!buffer.ok())
        return FieldRead<int>::otherType();
    qint64 sum = 0;
    for (const DbRow &row : db.jtlQuery(QStringLiteral("select fVerfuegbar from tlagerbestand where kArtikel=") + n(id))) {
        const FieldRead<qint64> available = integer(row, "fVerfuegbar");
        if (!available.ok())
            return FieldRead<int>::otherType();
        sum += available.value() - buffer.value();
    }
    int whole = 0;
    return wholeNumberOf(double(sum), whole) ? FieldRead<int>::read(whole) : FieldRead<int>::otherType();
}

FieldRead<QList<double>> ArticleReader::ratesOf(const FieldRead<qint64> &taxClass)
{
    // Without a tax class the article has no rates.
    if (!taxClass.ok())
        return taxClass.state() == FieldState::Absent ? FieldRead<QList<double>>::read({})
                                                      : FieldRead<QList<double>>::otherType();
    const auto found = page.rates.constFind(taxClass.value());
    if (found != page.rates.cend())
        return FieldRead<QList<double>>::read(*found);
    QList<double> rates;
    for (const DbRow &row : db.jtlQuery(QStringLiteral("SELECT * FROM tSteuersatz WHERE kSteuerklasse = ")
                                        + n(taxClass.value()) + QStringLiteral(" ORDER BY fSteuersatz DESC"))) {
        const FieldRead<double> rate = decimal(row, "fSteuersatz");
        if (!rate.ok())
            return FieldRead<QList<double>>::otherType();
        rates << rate.value();
    }
    page.rates.insert(taxClass.value(), rates);
    return FieldRead<QList<double>>::read(rates);
}

QString ArticleReader::unitOf(const FieldRead<qint64> &unitRead)
{
    // A unit that can't be read shows none.
    if (!unitRead.ok())
        return QString();
    const qint64 unit = unitRead.value();
    const auto found = page.units.constFind(unit);
    if (found != page.units.cend())
        return *found;
    const DbRows rows = db.jtlQuery(QStringLiteral("SELECT cDisplayCode FROM tMassEinheit WHERE kMassEinheit=") + n(unit));
    const QString code = rows.isEmpty() ? QString() : text(rows.first(), "cDisplayCode");
    page.units.insert(unit, code);
    return code;
}

void ArticleReader::readTexts(AdItem &item, qint64 id)
{
    const QString language = n(page.language);
    const QString own = QStringLiteral("SELECT * FROM tArtikelBeschreibung WHERE kPlattform=1 AND kSprache=") + language
        + QStringLiteral(" AND kArtikel=") + n(id);
    const DbRows ownRows = db.jtlQuery(own);
    if (!ownRows.isEmpty()) {
        const DbRow &texts = ownRows.first();
        item.desc = text(texts, "cKurzBeschreibung");
        if (item.desc.isEmpty())
            item.desc = text(texts, "cBeschreibung");
        item.title = text(texts, "cName");
    }
    const auto freeField = [&](int field) {
        const DbRows rows = db.jtlQuery(
            QStringLiteral("SELECT tAAS.cWertVarchar FROM tArtikelAttribut tAA, tArtikelAttributSprache tAAS WHERE "
                           "tAA.kAttribut=")
            + n(field)
            + QStringLiteral(" AND tAA.kArtikelAttribut = tAAS.kArtikelAttribut AND (tAAS.kSprache=0 OR tAAS.kSprache=")
            + language + QStringLiteral(") AND tAA.kArtikel=") + n(id));
        return rows.isEmpty() ? QString() : text(rows.first(), "cWertVarchar");
    };
    if (query.titleSource > 0) {
        const QString title = freeField(query.titleSource);
        if (!title.isEmpty())
            item.title = title;
    }
    const int source = query.descriptionSource;
    const auto platformTexts = [&](int platform, const char *column) {
        const DbRows rows = db.jtlQuery(QStringLiteral("SELECT * FROM tArtikelBeschreibung WHERE kPlattform=") + n(platform)
                                        + QStringLiteral(" AND kSprache=") + language + QStringLiteral(" AND kArtikel=")
                                        + n(id));
        if (rows.isEmpty())
            return;
        if (!text(rows.first(), column).isEmpty())
            item.desc = text(rows.first(), column);
        if (!text(rows.first(), "cName").isEmpty())
            item.title = text(rows.first(), "cName");
    };
    if (source == -9) {
        if (!ownRows.isEmpty() && !text(ownRows.first(), "cBeschreibung").isEmpty())
            item.desc = text(ownRows.first(), "cBeschreibung");
    } else if (source == -30 || source == -31) {
        platformTexts(30, source == -30 ? "cKurzBeschreibung" : "cBeschreibung");
    } else if (source == -50 || source == -51) {
        platformTexts(50, source == -50 ? "cKurzBeschreibung" : "cBeschreibung");
    } else if (source == 2) {
        platformTexts(2, "cBeschreibung");
    } else if (source == -10000 || source == -10001) {
        platformTexts(10001, source == -10000 ? "cKurzBeschreibung" : "cBeschreibung");
    } else if (source >= 1) {
        const QString value = freeField(source);
        if (!value.isEmpty())
            item.desc = value;
        else
            qWarning().noquote() << QStringLiteral("Achtung: Das JTL Attributfeld %1 konnte nicht gefunden werden.(%2)")
                                        .arg(source)
                                        .arg(db.lastError);
    }
    if (query.directives.contains(QLatin1String("COMBINEDESC[]")) && !ownRows.isEmpty())
        item.desc = text(ownRows.first(), "cKurzBeschreibung") + QStringLiteral("\n\n")
            + text(ownRows.first(), "cBeschreibung");
}

QString ArticleReader::variants(qint64 id, const QList<double> &rates)
{
    const DbRows children = db.jtlQuery(QStringLiteral("SELECT * FROM tArtikel WHERE kVaterArtikel = ") + n(id));
    QString lines;
    const double rate = taxRate(rates, false);
    for (const DbRow &child : children) {
        // A variant whose id, stock or price can't be read is left out of the lines.
        const FieldRead<qint64> childRead = integer(child, "kArtikel");
        if (!childRead.ok())
            continue;
        const qint64 childId = childRead.value();
        const DbRows texts = db.jtlQuery(QStringLiteral("SELECT * FROM tArtikelBeschreibung WHERE kPlattform=1 AND kSprache=")
                                         + n(page.language) + QStringLiteral(" AND kArtikel=") + n(childId));
        if (texts.isEmpty())
            continue;
        qint64 childStock = 0;
        if (stock.contains(int(childId))) {
            childStock = stock.value(int(childId));
        } else {
            const DbRows rows =
                db.jtlQuery(QStringLiteral("select fVerfuegbar from tlagerbestand where kArtikel=") + n(childId));
            if (!rows.isEmpty()) {
                const FieldRead<qint64> available = integer(rows.first(), "fVerfuegbar");
                const FieldRead<qint64> buffer = integer(child, "nPuffer");
                if (!available.ok() || !buffer.ok())
                    continue;
                childStock = available.value() - buffer.value();
            }
        }
        if ((childStock < 1 && text(child, "cLagerAktiv") != QLatin1String("N"))
            || text(child, "cAktiv") != QLatin1String("Y"))
            continue;
        const FieldRead<double> netRead = decimal(child, "fVKNetto");
        if (!netRead.ok())
            continue;
        const double net = netRead.value();
        const double gross = rates.isEmpty() ? net : net * (100.0 + rate) / 100.0;
        QString line = QStringLiteral("\n") + text(child, "cArtNr") + QStringLiteral(" / ") + text(texts.first(), "cName")
            + QStringLiteral(": ") + general(gross) + QStringLiteral(" EUR");
        // A base price or a shipping class that can't be read is not shown.
        const FieldRead<double> baseAmount = decimal(child, "fGrundpreisMenge");
        const FieldRead<double> measure = decimal(child, "fMassMenge");
        if (baseAmount.ok() && measure.ok() && baseAmount.value() > 0 && measure.value() > 0)
            line += QStringLiteral(" (") + money(baseAmount.value() / measure.value() * gross) + QStringLiteral("€/")
                + general(baseAmount.value()) + unitOf(integer(child, "kGrundPreisEinheit")) + QLatin1Char(')');
        if (rate > 0)
            line += QStringLiteral(" inkl. MwSt.");
        const FieldRead<qint64> shippingClass = integer(child, "kVersandklasse");
        if (shippingClass.ok() && shippingClass.value() > 0) {
            for (const DbRow &shipping : qAsConst(page.shipping)) {
                const FieldRead<qint64> listed = integer(shipping, "kVersandklasse");
                if (listed.ok() && listed.value() == shippingClass.value())
                    line += QStringLiteral(" Frachtkosten: ") + text(shipping, "cName");
            }
        }
        lines += line;
    }
    return lines;
}

bool ArticleReader::price(AdItem &item, const DbRow &row, const QList<double> &rates)
{
    // Every number the price is made of must be read: one that can't be leaves the price unread.
    bool read = true;
    const auto number = [&read](const DbRow &from, const char *column) {
        const FieldRead<double> value = decimal(from, column);
        read = read && value.ok();
        return value.ok() ? value.value() : 0.0;
    };
    const FieldRead<qint64> idRead = integer(row, "kArtikel");
    const qint64 id = idRead.value();
    const bool hasRates = !rates.isEmpty();
    const double rate = taxRate(rates, false);
    const auto gross = [&](double net, double withRate) { return hasRates ? net * (100.0 + withRate) / 100.0 : net; };
    const auto netOf = [&](double grossPrice) { return hasRates ? grossPrice * 100.0 / (100.0 + rate) : grossPrice; };
    const double standardNet = number(row, "fVKNetto");
    double net = standardNet;
    double price = gross(standardNet, rate);
    const int source = query.priceSource == 0 ? -10 : query.priceSource;
    // Sources that hold a gross price: their net is taken back out, so net and VAT add up to the price.
    const auto grossSource = [&](double value) {
        price = value;
        net = netOf(value);
    };
    if (source == -9) {
        grossSource(number(row, "fUVP"));
    } else if (source == -8) {
        grossSource(number(row, "fEbayPreis"));
    } else if (source == -7) {
        grossSource(number(row, "fAmazonVK"));
    } else if (source >= 1 && source < kGroupOffset) {
        const DbRows rows = db.jtlQuery(
            QStringLiteral("SELECT * FROM tArtikelAttribut tAA, tArtikelAttributSprache tAAS WHERE tAA.kAttribut=")
            + n(source)
            + QStringLiteral(" AND tAA.kArtikelAttribut = tAAS.kArtikelAttribut AND (tAAS.kSprache=0 OR tAAS.kSprache=")
            + n(page.language) + QStringLiteral(") AND tAA.kArtikel=") + n(id));
        if (!rows.isEmpty())
            grossSource(number(rows.first(), "fWertDecimal"));
    } else if (source > kGroupOffset) {
        const QString group = n(source - kGroupOffset);
        const DbRows prices = db.jtlQuery(QStringLiteral("SELECT kPreis FROM tPreis WHERE kKundenGruppe = ") + group
                                          + QStringLiteral(" AND kArtikel = ") + n(id));
        if (!prices.isEmpty()) {
            const FieldRead<qint64> priceId = integer(prices.first(), "kPreis");
            read = read && priceId.ok();
            const DbRows details = !priceId.ok() ? DbRows()
                                                 : db.jtlQuery(QStringLiteral("SELECT * FROM tPreisDetail WHERE kPreis = ")
                                                               + n(priceId.value()) + QStringLiteral(" AND nAnzahlAb = 0"));
            if (!details.isEmpty()) {
                net = number(details.first(), "fNettoPreis");
                price = gross(net, rate);
            }
        } else {
            const DbRows discounts = db.jtlQuery(QStringLiteral("SELECT fRabatt FROM tKundenGruppe WHERE kKundenGruppe = ")
                                                 + group + QStringLiteral(" AND fRabatt > 0"));
            if (!discounts.isEmpty()) {
                net = standardNet - number(discounts.first(), "fRabatt") * standardNet / 100.0;
                price = gross(net, rate);
            }
        }
    }
    // A stock that can't be read asks for the special prices of any stock.
    const FieldRead<qint64> stocked = integer(row, "fLagerbestand");
    const DbRows specials = db.jtlQuery(
        QStringLiteral("select kArtikelSonderpreis, nAnzahl from tartikelsonderpreis where kArtikel=") + n(id)
        + QStringLiteral(" and nAktiv=1 and dStart<getdate() and ((dEnde>getdate() OR dEnde is NULL) OR nAnzahl>")
        + n(stocked.ok() ? stocked.value() : 0) + QLatin1Char(')'));
    if (!specials.isEmpty()) {
        const FieldRead<qint64> special = integer(specials.first(), "kArtikelSonderpreis");
        read = read && special.ok();
        const DbRows specialPrices = !special.ok()
            ? DbRows()
            : db.jtlQuery(QStringLiteral("SELECT fNettoPreis FROM tSonderpreise WHERE kArtikelSonderpreis = ")
                          + n(special.value()) + QStringLiteral(" AND kShop=0"));
        if (!specialPrices.isEmpty()) {
            net = number(specialPrices.first(), "fNettoPreis");
            price = gross(net, taxRate(rates, true));
        }
    }
    if (!read)
        return false;
    const FieldRead<int> whole = Statics::WholePrice(significant(price), !query.roundDown, false);
    if (!whole.ok())
        return false;
    item.netprice = Statics::FormatPriceToGerman(money(net));
    item.vat = Statics::FormatPriceToGerman(money(price - net));
    item.price = whole.value();
    item.grossprice = Statics::FormatPriceToGerman(money(price));
    return true;
}

QString ArticleReader::properties(qint64 id)
{
    const DbRows rows = db.jtlQuery(
        QStringLiteral("SELECT tMerkmalSprache.cName, tMerkmalWertSprache.cWert FROM tMerkmalWertSprache JOIN "
                       "tArtikelMerkmal ON tArtikelMerkmal.kMerkmalWert=tMerkmalWertSprache.kMerkmalWert JOIN tmerkmal "
                       "on tArtikelMerkmal.kMerkmal=tmerkmal.kMerkmal JOIN tMerkmalSprache ON "
                       "tArtikelMerkmal.kMerkmal=tMerkmalsprache.kMerkmal WHERE  tArtikelMerkmal.kArtikel=")
        + n(id));
    if (rows.isEmpty())
        return QString();
    QStringList allowed;
    if (query.directives.contains(QLatin1String("PROPERTIESONLY[")))
        allowed = Statics::getstr(query.directives, QStringLiteral("PROPERTIESONLY["), QStringLiteral("]"))
                      .split(QLatin1Char('|'));
    QStringList lines;
    for (const DbRow &row : rows) {
        const QString name = text(row, "cName");
        if (name.isEmpty() || (!allowed.isEmpty() && !allowed.contains(name)))
            continue;
        lines << QStringLiteral("• ") + name + QStringLiteral(": ") + text(row, "cWert");
    }
    return lines.join(QLatin1Char('\n'));
}

AdItem *ArticleReader::read(const DbRow &row, const QList<AdItem *> &result, QStringList &unread)
{
    // The caller reads the id first: an article without one is not read.
    const qint64 id = integer(row, "kArtikel").value();
    const QString idText = n(id);
    const QString stamp = text(row, "dMod");
    const FieldRead<int> quantity = stockOf(id, integer(row, "nPuffer"));
    // A stock that can't be read is never the one stored.
    if (quantity.ok() && knownStamps.contains(idText)) {
        bool current = true;
        for (const QString &known : knownStamps.value(idText).split(QLatin1Char(','))) {
            if (known != stamp + QString::number(quantity.value()))
                current = false;
        }
        if (current)
            return nullptr;
    }
    for (const AdItem *listed : result) {
        if (listed->id == idText)
            return nullptr;
    }
    if (text(row, "cAktiv") != QLatin1String("Y"))
        return nullptr;

    QList<int> categories;
    for (const QString &category : db.getJtlArticleCat(idText)) {
        const int value = category.toInt();
        if (batch.contains(value))
            categories << value;
    }
    if (categories.isEmpty())
        return nullptr;

    auto item = std::make_unique<AdItem>();
    item->id = idText;
    item->sku = text(row, "cArtNr");
    item->external_change = stamp;
    if (quantity.ok())
        item->quantity = quantity.value();
    else
        unread << QStringLiteral("quantity");
    item->folder = categories.takeFirst();
    item->catids = categories;

    const FieldRead<QList<double>> ratesRead = ratesOf(integer(row, "kSteuerklasse"));
    const QList<double> rates = ratesRead.ok() ? ratesRead.value() : QList<double>();
    if (ratesRead.ok() && rates.isEmpty())
        qWarning() << "Keine Steuersätze gefunden!";
    readTexts(*item, id);
    // An article without its name has no title.
    if (item->title.trimmed().isEmpty())
        unread << QStringLiteral("title");

    QString &desc = item->desc;
    desc.replace(QLatin1String("<br />"), QLatin1String("<br>"));
    desc.replace(QLatin1String("<br/>"), QLatin1String("<br>"));
    if (desc.contains(QLatin1String("{#}")) || desc.contains(QLatin1String("EbKl{#"))) {
        qInfo().noquote() << "ignore TAG found for" << idText;
        return nullptr;
    }
    for (const char *breakAfter : {"</p>\r\r", "</p>\n\n", "</p>\r\n\r\n", "</p>\r", "</p>\n", "</p>\r\n"})
        desc.replace(QLatin1String(breakAfter), QLatin1String("</p>"));
    for (const char *breakAfter : {"<br>\r", "<br>\n", "<br>\r\n"})
        desc.replace(QLatin1String(breakAfter), QLatin1String("<br>"));

    const FieldRead<qint64> parent = integer(row, "nIstVater");
    if (parent.ok() && parent.value() == 1)
        item->childs = variants(id, rates);
    // Without its tax rates the gross price can't be told.
    if (!ratesRead.ok() || !price(*item, row, rates)) {
        unread << QStringLiteral("price");
    } else {
        // The base price in front of the title; where its amounts can't be read the title can't
        // be told either.
        const FieldRead<double> baseAmount = decimal(row, "fGrundpreisMenge");
        const FieldRead<double> measure = decimal(row, "fMassMenge");
        if (!baseAmount.ok() || !measure.ok())
            unread << QStringLiteral("title");
        else if (baseAmount.value() > 0 && measure.value() > 0)
            item->title = QLatin1Char('(') + money(item->price * baseAmount.value() / measure.value())
                + QStringLiteral("€/") + general(baseAmount.value()) + unitOf(integer(row, "kGrundPreisEinheit"))
                + QStringLiteral(") ") + item->title;
    }
    for (auto it = row.cbegin(); it != row.cend(); ++it) {
        const QString placeholder = QLatin1Char('$') + it.key() + QLatin1Char('$');
        if (desc.contains(placeholder))
            desc.replace(placeholder, text(row, it.key().toLatin1().constData()));
    }
    item->properties = properties(id);
    return item.release();
}

// The shop id of a JTLSHOP[ directive; false when the directive names no number.
bool shopOf(const QString &directives, qint64 &shop, bool &hasShop)
{
    hasShop = directives.contains(QLatin1String("JTLSHOP["));
    if (!hasShop)
        return true;
    bool ok = false;
    shop = Statics::getstr(directives, QStringLiteral("JTLSHOP["), QStringLiteral("]")).trimmed().toLongLong(&ok);
    return ok;
}

QString batchKey(const QList<int> &batch)
{
    QStringList ids;
    for (const int id : batch)
        ids << QString::number(id);
    return ids.join(QLatin1Char(','));
}

// The ids walked in batches of 31.
QList<QList<int>> batches(const QList<int> &ids)
{
    QList<QList<int>> result;
    QList<int> batch;
    for (const int id : ids) {
        batch << id;
        if (batch.size() >= kBatchSize) {
            result << batch;
            batch.clear();
        }
    }
    if (!batch.isEmpty())
        result << batch;
    return result;
}

} // namespace

void Dbfunc::setJtlQueryFunction(JtlQueryFunction function)
{
    queryFunction() = std::move(function);
}

DbRows Dbfunc::jtlQuery(const QString &sql)
{
    DbRead<DbRows> rows = queryFunction() ? queryFunction()(*this, sql) : selectFromDb(sql, externalDb);
    if (!rows.ok()) {
        jtlFailed = true;
        jtlError = rows.error();
        return DbRows();
    }
    return rows.take();
}

bool Dbfunc::connectToJtl(const QString &connectionString, const QString &connectionName)
{
    const QString name = connectionName.isEmpty() ? QStringLiteral("DefaultConnection") : connectionName;
    externalError = QStringLiteral("");
    jtlFailed = false;
    jtlError.clear();
    closeJtl();
    if (QSqlDatabase::contains(name))
        QSqlDatabase::removeDatabase(name);
    externalDb = QSqlDatabase::addDatabase(QStringLiteral("QODBC"), name);
    externalDb.setDatabaseName(connectionString);
    // An unreachable server must not hold the caller for the driver's own minutes.
    externalDb.setConnectOptions(QStringLiteral("SQL_ATTR_LOGIN_TIMEOUT=15"));
    if (externalDb.open())
        return true;
    QString error = externalDb.lastError().text();
    // The driver may quote the connection string: its password stays out of every message.
    const QString password = connectionPassword(connectionString);
    if (!password.isEmpty())
        error.replace(password, QStringLiteral("*****"));
    externalError = error;
    return false;
}

QString maskedJtlConnection(const QString &connectionString)
{
    const QPair<int, int> span = connectionPasswordSpan(connectionString);
    if (span.second == 0)
        return connectionString;
    return QString(connectionString).replace(span.first, span.second, QStringLiteral("*****"));
}

void Dbfunc::closeJtl()
{
    if (!externalDb.isValid())
        return;
    const QString name = externalDb.connectionName();
    externalDb.close();
    externalDb = QSqlDatabase();
    QSqlDatabase::removeDatabase(name);
}

namespace {
QMap<int, QString> idNames(const DbRows &rows, const char *idColumn, const char *nameColumn)
{
    QMap<int, QString> result;
    // An entry whose id can't be read is not offered.
    for (const DbRow &row : rows) {
        const FieldRead<qint64> id = integer(row, idColumn);
        int number = 0;
        if (id.ok() && wholeNumberOf(double(id.value()), number))
            result.insert(number, text(row, nameColumn));
    }
    return result;
}
} // namespace

QMap<int, QString> Dbfunc::getJTLShopAccounts()
{
    return idNames(jtlQuery(QStringLiteral("SELECT kShop, cName FROM tShop ORDER BY cName ASC")), "kShop", "cName");
}

QMap<int, QString> Dbfunc::getJTLPlattforms()
{
    return idNames(jtlQuery(QStringLiteral("SELECT tPlattform.cName, tPlattform.nPlattform FROM tArtikelbildPlattform, "
                                           "tPlattform WHERE tArtikelbildPlattform.kPlattform = tPlattform.nPlattform "
                                           "GROUP BY tPlattform.nPlattform, tPlattform.cName ORDER BY tPlattform.cName")),
                   "nPlattform", "cName");
}

QMap<int, QString> Dbfunc::getJTLeBayAccounts()
{
    return idNames(jtlQuery(QStringLiteral("SELECT kEbayuser, [Name] FROM ebay_user ORDER BY [Name] ASC")), "kEbayuser",
                   "Name");
}

int Dbfunc::getJtlLanguage()
{
    const DbRows rows = jtlQuery(QStringLiteral("SELECT kSprache FROM tSpracheUsed WHERE nStandard=1"));
    // Without a standard language, or with one that can't be read, the texts of language 0.
    const FieldRead<qint64> language = rows.isEmpty() ? FieldRead<qint64>::absent() : integer(rows.first(), "kSprache");
    int number = 0;
    return language.ok() && wholeNumberOf(double(language.value()), number) ? number : 0;
}

QStringList Dbfunc::getJtlIndividualFieldNames(int languageId, bool numeric)
{
    QStringList result;
    const DbRows fields = jtlQuery(
        QStringLiteral("SELECT kAttribut,nIstMehrsprachig,cBeschreibung,kFeldTyp,cGruppeName FROM tAttribut WHERE "
                       "nIstFreifeld=1 AND nReadOnly=0")
        + (numeric ? QStringLiteral(" AND kFeldTyp=10 ") : QStringLiteral(" AND (kFeldTyp=12 OR kFeldTyp=3) "))
        + QStringLiteral(" ORDER BY cGruppeName, nSortierung ASC"));
    for (const DbRow &field : fields) {
        // A field whose id or languages can't be read is not offered.
        const FieldRead<qint64> attribute = integer(field, "kAttribut");
        const FieldRead<qint64> multilingual = integer(field, "nIstMehrsprachig");
        if (!attribute.ok() || !multilingual.ok())
            continue;
        const QString id = n(attribute.value());
        const int language = multilingual.value() != 0 ? languageId : 0;
        const DbRows names = jtlQuery(QStringLiteral("SELECT cName FROM tAttributSprache WHERE kAttribut=") + id
                                      + QStringLiteral(" AND kSprache=") + n(language));
        result << id + QStringLiteral("!!!")
                + (names.isEmpty() ? id + tr(" - Feldname nicht erkannt") : text(names.first(), "cName"));
    }
    if (numeric) {
        for (const DbRow &group : jtlQuery(QStringLiteral("SELECT * FROM tKundenGruppe"))) {
            const FieldRead<qint64> groupId = integer(group, "kKundenGruppe");
            if (groupId.ok() && text(group, "cName") != QLatin1String("Endkunden"))
                result << n(groupId.value() + kGroupOffset) + QStringLiteral("!!!") + tr("Gruppe")
                        + QStringLiteral(": ") + text(group, "cName");
        }
    }
    return result;
}

namespace {
const QString kCategoryColumns = QStringLiteral("SELECT tk.kKategorie,tks.cName,tk.kOberKategorie FROM tkategorie tk, "
                                                "tKategorieSprache tks WHERE tk.kKategorie=tks.kKategorie AND ");
const QString kCategoryOrder = QStringLiteral(" AND tks.kShop=0 ORDER BY kOberKategorie,cName ASC");

// The id of a category row; a category whose id or parent can't be read is left out, with
// the categories below it.
bool readCategoryIds(const DbRow &row, int &id, int &parent)
{
    const FieldRead<qint64> own = integer(row, "kKategorie");
    const FieldRead<qint64> above = integer(row, "kOberKategorie");
    return own.ok() && above.ok() && wholeNumberOf(double(own.value()), id) && wholeNumberOf(double(above.value()), parent);
}

FolderNode *categoryNode(const DbRow &row, int id, int parent)
{
    return new FolderNode(id, parent, text(row, "cName"), QString(), QString(), QString(), QString(), QString(),
                          QString(), QString(), QString(), nullptr);
}
} // namespace

QList<FolderNode *> Dbfunc::getJtlCategories(int rootCategory, QStringList &categoryIds)
{
    QList<FolderNode *> nodes;
    const DbRows all = jtlQuery(QStringLiteral("SELECT kKategorie,kOberKategorie FROM tkategorie"));
    qint64 smallest = -1;
    bool first = true;
    for (const DbRow &row : all) {
        int id = 0;
        int parent = 0;
        if (!readCategoryIds(row, id, parent))
            continue;
        categoryIds << n(id);
        if (first || parent < smallest)
            smallest = parent;
        first = false;
    }
    const qint64 start = rootCategory != 0 ? rootCategory : smallest;
    qInfo().noquote() << "min. categoryId" << start;
    const int language = getJtlLanguage();
    if (start > 0) {
        for (const DbRow &row : jtlQuery(kCategoryColumns + QStringLiteral("tk.kKategorie=") + n(start)
                                         + QStringLiteral(" AND tks.kSprache=") + n(language) + kCategoryOrder)) {
            int id = 0;
            int parent = 0;
            if (readCategoryIds(row, id, parent))
                nodes << categoryNode(row, id, 0);
        }
    }
    for (const DbRow &row : jtlQuery(kCategoryColumns + QStringLiteral("tk.kOberKategorie=") + n(start)
                                     + QStringLiteral(" AND tks.kSprache=") + n(language) + kCategoryOrder)) {
        // A category that is its own parent, or one named twice, is taken once.
        int id = 0;
        int parent = 0;
        if (!readCategoryIds(row, id, parent) || id == start
            || std::any_of(nodes.cbegin(), nodes.cend(), [id](const FolderNode *node) { return node->id == id; }))
            continue;
        nodes << categoryNode(row, id, parent);
        getJtlChildFolders(nodes, nodes.last()->id, language);
    }
    return nodes;
}

void Dbfunc::getJtlChildFolders(QList<FolderNode *> &nodes, int parentCategory, int languageId)
{
    // Depth first without recursion; a category already in the list is not entered again,
    // so a loop in the parent links ends.
    QSet<int> listed;
    for (const FolderNode *node : qAsConst(nodes))
        listed.insert(node->id);
    QList<int> parents{parentCategory};
    QList<int> positions{0};
    QList<DbRows> levels;
    levels << jtlQuery(kCategoryColumns + QStringLiteral("tks.kSprache=") + n(languageId)
                       + QStringLiteral(" AND tks.kShop=0 AND tk.kOberKategorie=") + n(parentCategory)
                       + QStringLiteral(" ORDER BY kOberKategorie,cName ASC"));
    while (!levels.isEmpty()) {
        int &position = positions.last();
        if (position >= levels.last().size()) {
            levels.removeLast();
            positions.removeLast();
            parents.removeLast();
            continue;
        }
        const DbRow row = levels.last().at(position++);
        int id = 0;
        int parent = 0;
        if (!readCategoryIds(row, id, parent) || listed.contains(id))
            continue;
        listed.insert(id);
        nodes << categoryNode(row, id, parent);
        parents << id;
        positions << 0;
        levels << jtlQuery(kCategoryColumns + QStringLiteral("tks.kSprache=") + n(languageId)
                           + QStringLiteral(" AND tks.kShop=0 AND tk.kOberKategorie=") + n(id)
                           + QStringLiteral(" ORDER BY kOberKategorie,cName ASC"));
    }
}

QStringList Dbfunc::getJtlArticleCat(const QString &articleId)
{
    bool ok = false;
    const qint64 id = articleId.trimmed().toLongLong(&ok);
    if (!ok)
        return {};
    QStringList result;
    for (const DbRow &row : jtlQuery(QStringLiteral("SELECT kKategorie FROM tkategorieartikel WHERE kArtikel=") + n(id)
                                     + QStringLiteral(" ORDER BY kKategorieArtikel ASC"))) {
        const FieldRead<qint64> category = integer(row, "kKategorie");
        if (category.ok())
            result << n(category.value());
    }
    return result;
}

QList<AdItem *> Dbfunc::getJtlArticles(const JtlArticleQuery &query, const QList<int> &categoryIds,
                                       QMap<QString, int> &cursors, const QMap<QString, QString> &knownStamps,
                                       bool &more, const QMap<int, int> &stock, JtlUnread *unread)
{
    more = false;
    QList<AdItem *> result;
    // The language, shipping classes and tax rates are read once for all batches of the call.
    PageContext context;
    context.language = getJtlLanguage();
    context.shipping = jtlQuery(QStringLiteral("SELECT * FROM tVersandklasse"));
    t_callContext = &context;
    const auto release = qScopeGuard([] { t_callContext = nullptr; });
    for (const QList<int> &batch : batches(categoryIds))
        getJtlArticlesWithThisCats(result, query, batch, cursors, knownStamps, more, stock, unread);
    return result;
}

void Dbfunc::getJtlArticlesWithThisCats(QList<AdItem *> &result, const JtlArticleQuery &query,
                                        const QList<int> &batch, QMap<QString, int> &cursors,
                                        const QMap<QString, QString> &knownStamps, bool &more,
                                        const QMap<int, int> &stock, JtlUnread *unread)
{
    const QString key = batchKey(batch);
    if (cursors.value(key, 0) == -1)
        return;
    const int cursor = cursors.value(key, 0);
    cursors.insert(key, cursor);
    qint64 shop = 0;
    bool hasShop = false;
    if (!shopOf(query.directives, shop, hasShop)) {
        jtlFailed = true;
        jtlError = tr("Die Shop-Nummer in JTLSHOP[] ist keine Zahl");
        cursors.insert(key, -1);
        return;
    }
    // The day goes into the statement: only a real date passes.
    const QDate day = QDate::fromString(query.lastImportDay, QStringLiteral("yyyy-MM-dd"));
    const QString dayText = (day.isValid() ? day : QDate(1981, 1, 1)).toString(QStringLiteral("yyyy-MM-dd"));

    PageContext own;
    if (!t_callContext) {
        own.language = getJtlLanguage();
        own.shipping = jtlQuery(QStringLiteral("SELECT * FROM tVersandklasse"));
    }
    PageContext &page = t_callContext ? *t_callContext : own;

    const bool noVariants = query.noVariants == 1;
    QString sql = QStringLiteral("SELECT TOP 50 tA.* FROM tArtikel tA,tkategorieartikel tK");
    if (hasShop)
        sql += QStringLiteral(", tArtikelShop tS");
    sql += QStringLiteral(" WHERE ");
    if (noVariants)
        sql += QStringLiteral("tA.kVaterArtikel=0 AND ");
    sql += QStringLiteral("tA.kArtikel>") + n(cursor) + QStringLiteral(" AND tK.kArtikel=tA.kArtikel AND ");
    if (hasShop)
        sql += QStringLiteral("ts.kArtikel=tA.kArtikel AND ");
    sql += QStringLiteral("tK.kKategorie IN (") + key + QStringLiteral(") AND dMod >= CAST('") + dayText
        + (noVariants ? QString() : QStringLiteral(" 00:00:00")) + QStringLiteral("' AS DATE) AND tA.cAktiv = 'Y' ");
    if (hasShop)
        sql += QStringLiteral(" AND tS.kShop = ") + n(shop) + QLatin1Char(' ');
    sql += QStringLiteral("ORDER BY tA.kArtikel ASC");

    const DbRows rows = jtlQuery(sql);
    if (rows.isEmpty()) {
        cursors.insert(key, -1);
        return;
    }
    ArticleReader reader(*this, query, batch, page, knownStamps, stock);
    bool anyId = false;
    for (const DbRow &row : rows) {
        more = true;
        // An article without a readable id is neither imported nor matched with an ad.
        const FieldRead<qint64> idRead = integer(row, "kArtikel");
        int id = 0;
        if (!idRead.ok() || !wholeNumberOf(double(idRead.value()), id)) {
            if (unread)
                ++unread->withoutId;
            continue;
        }
        anyId = true;
        if (id > cursors.value(key))
            cursors.insert(key, id);
        QStringList fields;
        if (AdItem *item = reader.read(row, result, fields)) {
            result << item;
            if (unread && !fields.isEmpty())
                unread->fields.insert(item->id, fields);
        }
    }
    // A page of articles none of which names its id would be asked for again and again.
    if (!anyId) {
        jtlFailed = true;
        jtlError = tr("JTL-Wawi liefert Artikel ohne lesbare Nummer");
        cursors.insert(key, -1);
    }
}

void Dbfunc::getJtlImages(int articleId, AdItem &item, const QString &prefix, int platform, int account,
                          RefusedPictures *refused)
{
    QString sql = QStringLiteral("SELECT tB.kBild, tB.cQuelle,tB.bBild FROM tBild tB, tArtikelbildPlattform tAP WHERE "
                                 "tB.kBild=tAP.kBild AND tAP.kArtikel=")
        + n(articleId) + QStringLiteral(" AND tAP.kPlattform=") + n(platform);
    if (platform == 30 && account > 0)
        sql += QStringLiteral(" AND tAP.kEbayUser=") + n(account);
    else if (platform == 2 && account > 0)
        sql += QStringLiteral(" AND tAP.kShop=") + n(account);
    sql += QStringLiteral(" ORDER BY tAP.nNr ASC");
    const QString folder = getCurrentAdImageDir();
    for (const DbRow &row : jtlQuery(sql)) {
        if (item.images.size() >= kMaxJtlPictures)
            break;
        // The prefix is the interface uid: no path separator may reach the file name.
        // A picture whose id can't be read has no name to keep it under.
        const FieldRead<qint64> picture = integer(row, "kBild");
        if (!picture.ok())
            continue;
        const QString name = QString(prefix).remove(QLatin1Char('/')).remove(QLatin1Char('\\')) + n(articleId)
            + QLatin1Char('_') + Statics::HashString(n(picture.value())) + QStringLiteral("..jpg");
        if (item.images.contains(name))
            continue;
        // The shop's database holds what its users uploaded: judged as any picture from outside.
        const PictureStore::Stored stored = PictureStore::store(row.value(QStringLiteral("bBild")).toByteArray(), name,
                                                                folder, name, PictureStore::Naming::ByFormat, refused);
        if (stored.ok() && !item.images.contains(stored.file))
            item.images << stored.file;
        else if (!stored.refused && QFileInfo::exists(folder + name))
            item.images << name;
        else if (!stored.refused)
            qInfo().noquote() << folder + name << "does not exists, ignore...";
    }
}

bool Dbfunc::getJtlStock(int &cursor, QMap<int, int> &stock)
{
    const DbRows rows = jtlQuery(
        QStringLiteral("SELECT TOP 50 tlagerbestand.kArtikel, tlagerbestand.fVerfuegbar, tArtikel.nPuffer FROM "
                       "tlagerbestand, tArtikel WHERE tlagerbestand.kArtikel=tArtikel.kArtikel AND "
                       "tlagerbestand.nLagerAktiv = 1 AND tArtikel.cAktiv = 'Y' AND tlagerbestand.kArtikel > ")
        + n(cursor) + QStringLiteral(" ORDER BY tlagerbestand.kArtikel ASC"));
    // A stock that can't be read is not taken: its ads keep their quantity. A page none of whose
    // rows names its article would be asked for again and again.
    bool moved = false;
    for (const DbRow &row : rows) {
        const FieldRead<qint64> article = integer(row, "kArtikel");
        int id = 0;
        if (!article.ok() || !wholeNumberOf(double(article.value()), id))
            continue;
        const FieldRead<qint64> available = integer(row, "fVerfuegbar");
        const FieldRead<qint64> buffer = integer(row, "nPuffer");
        int quantity = 0;
        if (available.ok() && buffer.ok() && wholeNumberOf(double(available.value() - buffer.value()), quantity))
            stock.insert(id, quantity);
        cursor = id;
        moved = true;
    }
    return moved;
}

int Dbfunc::getJTLStockCount()
{
    const DbRows rows = jtlQuery(QStringLiteral(
        "SELECT count(tlagerbestand.kArtikel) AS M FROM tlagerbestand, tArtikel WHERE "
        "tlagerbestand.kArtikel=tArtikel.kArtikel AND tlagerbestand.nLagerAktiv = 1 AND tArtikel.cAktiv = 'Y'"));
    return rows.isEmpty() ? 0 : int(shownCount(integer(rows.first(), "M")));
}

int Dbfunc::getJtlArticlesTotalCount(const QList<int> &categoryIds, const QString &directives)
{
    qint64 shop = 0;
    bool hasShop = false;
    if (!shopOf(directives, shop, hasShop))
        return 0;
    qint64 total = 0;
    for (const QList<int> &batch : batches(categoryIds)) {
        const QString key = batchKey(batch);
        const QString sql = hasShop
            ? QStringLiteral("SELECT count(tA.kArtikel) AS M FROM tArtikel tA,tkategorieartikel tK, tArtikelShop tS "
                             "WHERE tK.kArtikel=tA.kArtikel AND tS.kArtikel=tA.kArtikel AND tK.kKategorie IN (")
                + key + QStringLiteral(") AND tS.kShop=") + n(shop) + QStringLiteral(" AND tA.cAktiv = 'Y'")
            : QStringLiteral("SELECT count(tA.kArtikel) AS M FROM tArtikel tA,tkategorieartikel tK WHERE "
                             "tK.kArtikel=tA.kArtikel AND tK.kKategorie IN (")
                + key + QStringLiteral(") AND tA.cAktiv = 'Y'");
        const DbRows rows = jtlQuery(sql);
        if (!rows.isEmpty())
            total += shownCount(integer(rows.first(), "M"));
    }
    return int(total);
}
