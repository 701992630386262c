// The JTL-Wawi import through its query seam: every statement sent to JTL-Wawi is answered
// with rows from the input, so the category tree, the article reader with prices, texts,
// pictures and stock, and the import into ads run without a SQL Server. The input is written
// as the HTTP targets' answers (see FuzzKit::Answers): "#route <statement>" with its numbers
// written as N, then a JSON array of row objects. A statement that no route names exactly
// takes the first route that is part of it, else the rows before the first route.
#include "shopkit.h"

namespace {

// The statement with every run of digits as one N and its white space simplified, in one pass:
// the statements are long, and a regular expression took a quarter of each input.
QString normalised(const QString &sql)
{
    QString out(sql.size(), Qt::Uninitialized);
    QChar *const start = out.data();
    QChar *to = start;
    bool space = true; // leading white space goes
    bool digits = false;
    for (const QChar *from = sql.constData(), *end = from + sql.size(); from != end; ++from) {
        const bool digit = from->unicode() >= '0' && from->unicode() <= '9';
        if (digit && !digits)
            *to++ = QLatin1Char('N');
        digits = digit;
        if (digit) {
            space = false;
        } else if (from->isSpace()) {
            if (!space)
                *to++ = QLatin1Char(' ');
            space = true;
        } else {
            *to++ = *from;
            space = false;
        }
    }
    if (to != start && to[-1] == QLatin1Char(' '))
        --to;
    out.truncate(int(to - start));
    return out;
}

FuzzKit::Answers answers;
int queriesLeft = 0;
// The rows of each answer of the input, read once: a walk asks the same statements often.
QHash<const QByteArray *, DbRows> parsed;

DbRows rowsOf(const QByteArray &json)
{
    const auto known = parsed.constFind(&json);
    if (known != parsed.cend())
        return *known;
    DbRows rows;
    for (const QJsonValue &row : QJsonDocument::fromJson(json).array()) {
        if (row.isObject())
            rows << row.toObject().toVariantMap();
    }
    parsed.insert(&json, rows);
    return rows;
}

DbRead<DbRows> answer(Dbfunc &, const QString &sql)
{
    // A reader that pages on for ever over the same rows ends as on a failed statement.
    if (--queriesLeft < 0)
        return DbRead<DbRows>::failed(QStringLiteral("query budget spent"));
    const QByteArray statement = normalised(sql).toUtf8();
    for (const FuzzKit::Answers::Route &route : qAsConst(answers.routes)) {
        if (route.target == statement)
            return DbRead<DbRows>::read(rowsOf(route.reply.body));
    }
    for (const FuzzKit::Answers::Route &route : qAsConst(answers.routes)) {
        if (!route.target.isEmpty() && statement.contains(route.target))
            return DbRead<DbRows>::read(rowsOf(route.reply.body));
    }
    return DbRead<DbRows>::read(rowsOf(answers.fallback));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static int interfaceId = 0;
    FuzzKit::Stage &stage = FuzzKit::stage([](FuzzKit::Stage &fresh) {
        interfaceId = ShopKit::addInterface(
            fresh, QStringLiteral("jtl"), QStringLiteral("uidj"),
            {{"extapis_field1", "127.0.0.1"}, {"extapis_field3", "wawi"}, {"extapis_field4", "sa"},
             {"extapis_field6", "1"}, {"extapis_field2", "1433"}});
        Dbfunc::setJtlQueryFunction(answer);
    });
    answers = FuzzKit::Answers::parse(FuzzKit::bytes(data, size));
    parsed.clear();
    queriesLeft = 400;
    Shopware worker;
    if (!ShopKit::load(stage, worker, interfaceId, QStringLiteral("uidj")))
        return 0;
    Dbfunc &db = *stage.db;
    db.lastError.clear();
    if (worker.GetCategoriesFromJtl(db)) {
        db.lastError.clear();
        worker.GetArticlesFromJtl(db, 0, 0, 0, 0, 0, 0);
    }
    return 0;
}
