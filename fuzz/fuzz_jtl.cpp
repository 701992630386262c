// The JTL-Wawi import through its query seam: every statement sent to JTL-Wawi is answered
// with rows from the input, so the category tree, the article reader with prices, texts,
// pictures and stock, and the import into ads run without a SQL Server. The input is written
// as the HTTP targets' answers (see FuzzKit::Answers): "#route <statement>" with its numbers
// written as N, then a JSON array of row objects. A statement that no route names exactly
// takes the first route that is part of it, else the rows before the first route.
#include "shopkit.h"

#include <QRegularExpression>

namespace {

QString normalised(const QString &sql)
{
    static const QRegularExpression numbers(QStringLiteral("\\d+"));
    return QString(sql).replace(numbers, QStringLiteral("N")).simplified();
}

DbRows rowsOf(const QByteArray &json)
{
    DbRows rows;
    for (const QJsonValue &row : QJsonDocument::fromJson(json).array()) {
        if (row.isObject())
            rows << row.toObject().toVariantMap();
    }
    return rows;
}

FuzzKit::Answers answers;
int queriesLeft = 0;

DbRows answer(Dbfunc &db, const QString &sql)
{
    // A reader that pages on for ever over the same rows ends as on a failed statement.
    if (--queriesLeft < 0) {
        db.lastError = QStringLiteral("query budget spent");
        return {};
    }
    const QByteArray statement = normalised(sql).toUtf8();
    for (const FuzzKit::Answers::Route &route : qAsConst(answers.routes)) {
        if (route.target == statement)
            return rowsOf(route.reply.body);
    }
    for (const FuzzKit::Answers::Route &route : qAsConst(answers.routes)) {
        if (!route.target.isEmpty() && statement.contains(route.target))
            return rowsOf(route.reply.body);
    }
    return rowsOf(answers.fallback);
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
