#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

// What may stand in the log, a dump of an answer or a support ticket. One rule for
// every road: an address keeps its scheme, host and path; what identifies or opens
// an account does not stay readable.

// A URL without user info, query and fragment, which may carry tokens, passwords or
// personal data.
QString loggableUrl(const QUrl &url);
QString loggableUrl(const QString &url);

// Any text bound for the log, a dump or a ticket (an error text, a header, an answer):
// every address as loggableUrl() gives it, "?***" where a query was left out; replaced by
// "***": every credential known by its value (SecretValues) in any of its forms, and the
// values of passwords, keys, secrets, tokens, session keys and ids, customer numbers and ids,
// of e-mail addresses in query and JSON fields and of Authorization and Cookie headers, also
// percent-encoded or HTML-escaped, in HTML inputs and tables and in PHP's dumps. Masking a
// masked text changes nothing.
QString loggableText(const QString &text);

// `text` with every control character but tab, line feed and carriage return shown as U+FFFD:
// a NUL from outside would end the log for a reader that takes it for the end of the text.
QString withoutControls(const QString &text);

// Whether a field, header or cookie of that name holds a secret by the masker's rule.
bool isSecretName(const QString &name);

// A short excerpt of an answer for a log line that tells why a request failed: masked
// as loggableText() does, on one line, at most `length` characters.
QString loggableExcerpt(const QString &answer, int length = 200);
QString loggableExcerpt(const QByteArray &answer, int length = 200);
