#include "common/loggableurl.h"

#include "common/jsonparse.h"

#include <QRegularExpression>

namespace {

const QString kMask = QStringLiteral("***");

// Field names whose values open or identify an account: passwords, keys, secrets, tokens,
// signatures, certificates, sessions, cookies and authorisations, customer numbers and ids.
const QString kSecretName = QStringLiteral(
    R"((?:[\w-]*?(?:pass|pwd|secret|token|auth|sess|cookie|signature|cert)[\w-]*|[\w-]*key|sid|cusno|custno|elmid)"
    R"(|user[_-]?id|[\w-]*customer[_-]?(?:id|no|nr|number)|kunden?[_-]?(?:nummer|nr|id)|kdnr))");

QRegularExpression rule(const QString &pattern)
{
    QRegularExpression expression(pattern, QRegularExpression::CaseInsensitiveOption);
    expression.optimize();
    return expression;
}

// Masks the secrets of a piece of text that holds no address.
QString maskSecrets(QString text)
{
    // Header lines: the whole value, up to the line's end.
    static const QRegularExpression header =
        rule(QStringLiteral(R"((?<![\w-])((?:proxy-)?authorization|[\w-]+-authorization(?:-[\w-]+)?|set-cookie|cookie))"
                            R"(\s*:[^\r\n]*)"));
    // Credentials after their scheme, wherever they stand.
    static const QRegularExpression scheme = rule(QStringLiteral(R"((?<![\w-])(bearer|basic)\s+[\w.~+/-]{8,}=*)"));
    // name=value, name: value, "name":"value" (also as a log line quotes it), name='value', name={value};
    // a value masked already, by this rule or another, stays as it is.
    static const QRegularExpression field = rule(
        QStringLiteral(R"((?<![\w-])()") + kSecretName
        + QStringLiteral(R"()(\\?["']?\s*[:=]\s*)(?!\*+(?:[\s&;"'<>\\]|$)))"
                         R"((?:"(?:[^"\\\r\n]|\\.)*"|\\"(?:[^"\\\r\n]|\\\\\\"|\\[^"\r\n])*\\"|'[^'\r\n]*'|\{(?:[^}]|\}\})*\}?)"
                         R"(|\d[\d.]*(?=[,}\]])|[^\s&;"'<>\\]+))"));
    // <Name>value</Name>, as XML requests and answers carry them.
    static const QRegularExpression element =
        rule(QStringLiteral(R"(<((?:[\w-]+:)?)") + kSecretName
             + QStringLiteral(R"()(\s[^<>]*)?>(?:<!\[CDATA\[.*?\]\]>|[^<])*</\1>)"));
    // An e-mail address as the value of a query field.
    static const QRegularExpression mail =
        rule(QStringLiteral(R"((?<![\w.%+-])([\w.%+-]+=)[^&\s"'<>#]*(?:@|%40)[^&\s"'<>#]*)"));

    if (text.contains(QLatin1Char(':')))
        text.replace(header, QStringLiteral("\\1: ") + kMask);
    text.replace(scheme, QStringLiteral("\\1 ") + kMask);
    if (text.contains(QLatin1Char('=')) || text.contains(QLatin1Char(':')))
        text.replace(field, QStringLiteral("\\1\\2") + kMask);
    if (text.contains(QLatin1Char('<')))
        text.replace(element, QStringLiteral("<\\1\\2>") + kMask + QStringLiteral("</\\1>"));
    if (text.contains(QLatin1Char('=')))
        text.replace(mail, QStringLiteral("\\1") + kMask);
    return text;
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

QString loggableText(const QString &text)
{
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

QString loggableExcerpt(const QString &answer, int length)
{
    // Masked before it is cut, so no secret is cut in two; the window leaves room for masks.
    return loggableText(answer.left(length * 2)).simplified().left(length);
}

QString loggableExcerpt(const QByteArray &answer, int length)
{
    return loggableExcerpt(lenientUtf8(answer.left(length * 8)), length);
}
