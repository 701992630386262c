#pragma once

// The willhaben web host as the client meets it when it publishes an ad: the
// ad-input form with its step keys, the picture upload and the extras page.
// Shared by the client's tests and the listing worker's.

#include "standinserver.h"

#include <QByteArray>
#include <QString>
#include <QUrlQuery>

namespace WillhabenFlow {

// A page of the web host, sent as ISO 8859-1 like the marketplace's forms.
inline StandInReply page(const QByteArray &html)
{
    StandInReply reply = StandInReply::text(html);
    reply.headers.clear();
    return reply.withHeader("Content-Type", "text/html; charset=ISO-8859-1");
}

const QByteArray kExtrasPage = R"(<form><input type="checkbox" name="_upsellingProductGroups[0].selected" value="on" checked>
<input type="checkbox" name="_upsellingProductGroups[1].selected" value="off">
<input type="radio" id="productId-3" name="productId" value="3" checked>
<input type="radio" id="productId-4" name="productId" value="4"></form>)";

// The ad-input flow below the stand-in path "/wh"; the new ad gets number 777.
struct Flow
{
    bool delivery = true;
    QByteArray baseDataLocation = "/iad/adinput/bap?execution=e3s2&x=1";
    QByteArray publishLocation = "/iad/adinput/done?error=false";
    QByteArray refusalPage;

    StandInReply answer(const RecordedRequest &request) const
    {
        const QString execution = request.query.queryItemValue(QStringLiteral("execution"));
        if (request.path == QLatin1String("/wh/iad/anzeigenaufgabe/marktplatz"))
            return page(R"(<input type="hidden" name="execution" value="e3s1"/>)");
        if (request.path == QLatin1String("/wh/iad/uploadimage"))
            return StandInReply::json(R"({"thumbnailUrl":"https://cdn.example/t.jpg"})");
        if (request.path == QLatin1String("/wh/iad/adinput/refused"))
            return page(refusalPage);
        if (request.path != QLatin1String("/wh/iad/adinput/bap"))
            return StandInReply::text("", 404);
        if (request.method == "GET") {
            if (execution == QLatin1String("e3s2"))
                return page(R"(<a href="/iad/adinput/pictures?adId=777&amp;x=1">)");
            if (execution == QLatin1String("e3s3") && delivery)
                return page(R"(<select name="deliveryOption">)");
            if (execution == QLatin1String(delivery ? "e3s4" : "e3s3"))
                return page(kExtrasPage);
            return page("<h1>Fertig?</h1>");
        }
        const QByteArray last = execution.right(1).toLatin1();
        if (execution == QLatin1String("e3s1"))
            return StandInReply::redirect(baseDataLocation).withHeader("Set-Cookie", "sid=geheim; Path=/");
        if (execution == QLatin1String(delivery ? "e3s5" : "e3s4"))
            return StandInReply::redirect(publishLocation);
        return StandInReply::redirect("/iad/adinput/bap?execution=e3s" + QByteArray::number(last.toInt() + 1));
    }
};

} // namespace WillhabenFlow
