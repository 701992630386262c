#include "common/loggableurl.h"

#include "common/decodedtext.h"
#include "common/jsonparse.h"
#include "common/secretvalues.h"

#include <QRegularExpression>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

const QString kMask = QStringLiteral("***");

// Field names whose values open or identify an account: passwords, keys, secrets, tokens,
// signatures, certificates, sessions, cookies, authorisations and forgery guards, customer
// numbers and ids.
const QString kSecretName = QStringLiteral(
    R"((?:[\w-]*?(?:pass|pwd|kennwort|secret|token|auth|sess|cookie|signature|cert|csrf|xsrf)[\w-]*|[\w-]*key|sid)"
    R"(|cusno|custno|elmid|user[_-]?id|[\w-]*customer[_-]?(?:id|no|nr|number)|kunden?[_-]?(?:nummer|nr|id)|kdnr))");
// Names of passwords, whose values may hold blanks.
const QString kPasswordName = QStringLiteral(R"((?:[\w-]*(?:passwor[dt]|passwd|pwd|kennwort)[\w-]*|pass))");
// A value masked already, by this masker or by another's stars, quoted or not: left as it is.
const QString kMasked = QStringLiteral(R"((?!(?:\\?["'])?\*+(?:\\?["'])?(?:[\s&;,<>)\]}]|$)))");
// A JSON string, also as a log line quotes it.
const QString kJsonString =
    QStringLiteral(R"("(?:[^"\\\r\n]|\\.)*"|\\"(?:[^"\\\r\n]|\\\\\\"|\\[^"\r\n])*\\")");

using Span = std::pair<int, int>;
using Spans = std::vector<Span>;

QRegularExpression rule(const QString &pattern)
{
    QRegularExpression expression(pattern, QRegularExpression::CaseInsensitiveOption);
    expression.optimize();
    return expression;
}

// Adds the stretch of the capture "value" of every match.
void collect(const QRegularExpression &expression, const QString &text, Spans &spans)
{
    for (auto it = expression.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        const int start = match.capturedStart(QStringLiteral("value"));
        const int end = match.capturedEnd(QStringLiteral("value"));
        if (start >= 0 && end > start)
            spans.emplace_back(start, end);
    }
}

// The value of a secret in an HTML tag: <input type="hidden" name="token" value="S">,
// <meta name="csrf-token" content="S">. Inside its quotes, so the tag stays a tag.
void collectTags(const QString &text, Spans &spans)
{
    static const QRegularExpression tag = rule(QStringLiteral(R"(<(?:input|meta)\b[^<>]*>)"));
    static const QRegularExpression named = rule(
        QStringLiteral(R"(\b(?:name|id|property)\s*=\s*(["']?)(?:)") + kSecretName + QStringLiteral(R"()\1(?=[\s/>]))"));
    static const QRegularExpression value =
        rule(QStringLiteral(R"re(\b(?:value|content)\s*=\s*(?:"(?<double>[^"]*)"|'(?<single>[^']*)'|(?<bare>[^\s"'<>/]+)))re"));
    for (auto it = tag.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        const QString element = match.captured();
        if (!named.match(element).hasMatch())
            continue;
        const QRegularExpressionMatch found = value.match(element);
        for (const char *group : {"double", "single", "bare"}) {
            const int start = found.capturedStart(QLatin1String(group));
            const int end = found.capturedEnd(QLatin1String(group));
            if (start >= 0 && end > start && element.midRef(start, end - start) != kMask)
                spans.emplace_back(match.capturedStart() + start, match.capturedStart() + end);
        }
    }
}

// The stretches of the secrets that the rules find in a piece of text holding no address.
Spans secretSpans(const QString &text)
{
    // Header lines: the whole value, up to the line's end, with the lines folded into it.
    static const QRegularExpression header =
        rule(QStringLiteral(R"((?<![\w-])(?:(?:proxy-)?authorization|[\w-]+-authorization(?:-[\w-]+)?|set-cookie|cookie))"
                            R"(\s*:[ \t]*(?<value>[^\r\n]*(?:\r?\n[ \t]+[^\r\n]*)*))"));
    // Credentials after their scheme, wherever they stand; "Bearer realm=..." names no credential.
    static const QRegularExpression scheme =
        rule(QStringLiteral(R"((?<![\w-])(?:bearer|basic)\s+(?!\*+(?![\w.~+/=-])))"
                            R"((?<value>[\w.~+/-]+=*)(?![\w.~+/=-]|\s*=|\s*"))"));
    // name=value, name: value, "name":"value" (also as a log line quotes it), name='value', name={value},
    // "name":[values].
    static const QRegularExpression field = rule(
        QStringLiteral(R"((?<![\w-])(?:)") + kSecretName + QStringLiteral(R"()\\?["']?\s*[:=]\s*)") + kMasked
        + QStringLiteral(R"((?<value>)") + kJsonString
        + QStringLiteral(R"(|'[^'\r\n]*'|\{(?:[^}]|\}\})*\}?|\[(?:[^\[\]"\r\n]|"(?:[^"\\\r\n]|\\.)*")*\])"
                         R"(|\d[\d.]*(?=[,}\]])|[^\s&;"'<>\\]+))"));
    // A password of several words: up to the field's end or the next name=value.
    static const QRegularExpression words = rule(
        QStringLiteral(R"((?<![\w-])(?:)") + kPasswordName + QStringLiteral(R"()\\?["']?\s*[:=]\s*)") + kMasked
        + QStringLiteral(R"((?<value>[^\s&;"'<>\\]+(?:[ \t]+(?![^\s&;"'<>\\=:]+\s*[:=])[^\s&;"'<>\\]+)+))"));
    // <Name>value</Name>, as XML requests and answers carry them.
    static const QRegularExpression element =
        rule(QStringLiteral(R"(<((?:[\w-]+:)?(?:)") + kSecretName
             + QStringLiteral(R"())(?:\s[^<>]*)?>(?<value>(?:<!\[CDATA\[.*?\]\]>|[^<])*)</\1>)"));
    // {"name":"password","value":"S"} in either order, as forms and meta data are sent as JSON.
    static const QString pairName =
        QStringLiteral(R"(\\?"(?:name|key|field)\\?"\s*:\s*\\?"(?:)") + kSecretName + QStringLiteral(R"()\\?")");
    static const QString pairValue = QStringLiteral(R"(\\?"(?:value|content)\\?"\s*:\s*)") + kMasked
                                     + QStringLiteral(R"((?<value>)") + kJsonString + QStringLiteral(R"(|[^\s,}\]"\\]+))");
    static const QRegularExpression nameFirst = rule(pairName + QStringLiteral(R"(\s*,\s*)") + pairValue);
    static const QRegularExpression valueFirst = rule(pairValue + QStringLiteral(R"(\s*,\s*)") + pairName);
    // PHP's print_r and var_dump of a request: [consumer_key] => ck_...
    static const QRegularExpression dumped =
        rule(QStringLiteral(R"(\[\s*["']?(?:)") + kSecretName + QStringLiteral(R"()["']?\s*\]\s*=>\s*+(?:string\(\d+\)\s*+)?+)")
             + kMasked
             + QStringLiteral(R"((?<value>"(?:[^"\\\r\n]|\\.)*"|\S(?:[^\r\n]*?\S)?)(?=[ \t]*(?:<br\b|</|\r|\n|$)))"));
    // An HTML table that repeats a request: <td>consumer_key</td><td>ck_...</td>.
    static const QRegularExpression cell = rule(
        QStringLiteral(R"(<t[dh]\b[^<>]*>\s*(?:<[^<>/][^<>]*>\s*)*(?:)") + kSecretName
        + QStringLiteral(R"()\s*:?\s*(?:</[^<>]+>\s*:?\s*)*</t[dh]>\s*<td\b[^<>]*>(?<value>(?:(?!</td>)[\s\S])*?)</td>)"));
    // An e-mail address as the value of a query field or of a JSON field.
    static const QRegularExpression queryMail =
        rule(QStringLiteral(R"((?<![\w.%+-])[\w.%+-]+=(?<value>[^&\s"'<>#]*(?:@|%40)[^&\s"'<>#]*))"));
    static const QRegularExpression jsonMail =
        rule(QStringLiteral(R"(\\?"[\w.-]+\\?"\s*:\s*(?<value>\\?"[^"\\\s@]+@[^"\\\s@]+\\?"))"));

    // A rule runs only where the text holds the characters it needs: on most log lines most
    // run not at all.
    Spans spans;
    const bool colon = text.contains(QLatin1Char(':'));
    const bool equals = text.contains(QLatin1Char('='));
    const bool angle = text.contains(QLatin1Char('<'));
    const bool quote = text.contains(QLatin1Char('"'));
    const bool mail = text.contains(QLatin1Char('@')) || text.contains(QLatin1String("%40"));
    if (colon)
        collect(header, text, spans);
    collect(scheme, text, spans);
    if (colon || equals) {
        collect(field, text, spans);
        collect(words, text, spans);
        if (mail && equals)
            collect(queryMail, text, spans);
    }
    if (colon && quote) {
        if (mail)
            collect(jsonMail, text, spans);
        collect(nameFirst, text, spans);
        collect(valueFirst, text, spans);
    }
    if (text.contains(QLatin1String("=>")))
        collect(dumped, text, spans);
    if (angle) {
        collect(element, text, spans);
        collect(cell, text, spans);
        if (equals)
            collectTags(text, spans);
    }
    return spans;
}

// Whether escapes may hide a name or a value from the rules: percent-encoding, or markup and
// quotes written as character references. "&amp;" alone between query fields hides nothing.
bool mayHideSecrets(const QString &text)
{
    if (text.contains(QLatin1Char('%')))
        return true;
    for (int at = text.indexOf(QLatin1Char('&')); at >= 0; at = text.indexOf(QLatin1Char('&'), at + 1)) {
        const QStringRef reference = text.midRef(at + 1, 5);
        for (const char *name : {"lt;", "gt;", "quot;", "apos;", "#"}) {
            if (reference.startsWith(QLatin1String(name)))
                return true;
        }
    }
    return false;
}

// `text` with the given stretches replaced by the mask; overlapping ones go as one.
QString masked(const QString &text, Spans spans)
{
    if (spans.empty())
        return text;
    std::sort(spans.begin(), spans.end());
    QString result;
    result.reserve(text.size());
    int from = 0;
    for (size_t at = 0; at < spans.size();) {
        const int start = std::max(spans[at].first, from);
        int end = spans[at].second;
        for (++at; at < spans.size() && spans[at].first <= end; ++at)
            end = std::max(end, spans[at].second);
        if (end <= start)
            continue;
        result += text.midRef(from, start - from);
        result += kMask;
        from = end;
    }
    result += text.midRef(from);
    return result;
}

// Masks the secrets of a piece of text that holds no address: as it stands, and as it reads with
// its percent-encoding and HTML character references undone once and twice (a form sent as an
// encoded field, a request quoted in an HTML page), replaced where they stand in the original.
QString maskSecrets(const QString &text)
{
    Spans spans = secretSpans(text);
    if (mayHideSecrets(text)) {
        const DecodedText decoded(text, DecodedText::Percent | DecodedText::Html);
        if (decoded.changed()) {
            for (const Span &span : secretSpans(decoded.text()))
                spans.emplace_back(decoded.originalStart(span.first), decoded.originalEnd(span.second));
            // Encoded twice, as an address inside another address's query.
            if (mayHideSecrets(decoded.text())) {
                const DecodedText twice(decoded.text(), DecodedText::Percent | DecodedText::Html);
                if (twice.changed()) {
                    for (const Span &span : secretSpans(twice.text())) {
                        const int start = twice.originalStart(span.first);
                        const int end = twice.originalEnd(span.second);
                        spans.emplace_back(decoded.originalStart(start), decoded.originalEnd(end));
                    }
                }
            }
        }
    }
    return masked(text, std::move(spans));
}

} // namespace

QString loggableUrl(const QUrl &url)
{
    return url.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment);
}

QString loggableUrl(const QString &url)
{
    return loggableUrl(QUrl(url, QUrl::TolerantMode));
}

bool isSecretName(const QString &name)
{
    static const QRegularExpression whole = rule(QStringLiteral("^(?:") + kSecretName + QStringLiteral(")$"));
    return whole.match(name).hasMatch();
}

QString loggableText(const QString &given)
{
    // The credentials known by value first, in whatever form they stand; the rules then find
    // the rest by the names they stand under.
    const QString text = SecretValues::mask(given);
    // An address ends before a blank or a quote; closing punctuation is the sentence's.
    static const QRegularExpression address(QStringLiteral(R"([A-Za-z][A-Za-z0-9+.-]*://[^\s"'<>\\]+)"));
    static const QString closing = QStringLiteral(".,;:!?)]}");
    if (!text.contains(QLatin1String("://")))
        return maskSecrets(text);
    QString result;
    int from = 0;
    for (auto it = address.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        QString url = match.captured();
        int end = match.capturedEnd();
        while (!url.isEmpty() && closing.contains(url.back())) {
            url.chop(1);
            --end;
        }
        // A query left out is marked, so the reader knows the address had one.
        const QUrl parsed(url, QUrl::TolerantMode);
        result += maskSecrets(text.mid(from, match.capturedStart() - from)) + loggableUrl(parsed)
                  + (parsed.hasQuery() ? QStringLiteral("?") + kMask : QString());
        from = end;
    }
    return result + maskSecrets(text.mid(from));
}

QString withoutControls(const QString &given)
{
    const auto control = [](QChar c) {
        return c.category() == QChar::Other_Control && c != QLatin1Char('\t') && c != QLatin1Char('\n')
               && c != QLatin1Char('\r');
    };
    if (std::none_of(given.cbegin(), given.cend(), control))
        return given;
    QString text = given;
    for (QChar &c : text) {
        if (control(c))
            c = QChar::ReplacementCharacter;
    }
    return text;
}

QString loggableExcerpt(const QString &answer, int length)
{
    // Masked before it is cut, so no secret is cut in two; the window leaves room for masks.
    return loggableText(answer.left(length * 2)).simplified().left(length);
}

QString loggableExcerpt(const QByteArray &answer, int length)
{
    return loggableExcerpt(lenientUtf8(answer.left(length * 8)), length);
}
