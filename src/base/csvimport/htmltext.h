#pragma once

#include <QString>

// The text of a description that may hold HTML: tags, comments, scripts and styles go,
// entities become their characters, <br> and </p> become line breaks, and the text's
// own line breaks and blanks stay as they are.
QString plainTextOfHtml(const QString &html);
