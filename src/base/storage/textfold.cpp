#include "storage/textfold.h"

#include "storage/dbfunc.h"

#include <QDebug>
#include <QSqlDatabase>
#include <QSqlDriver>

#include <sqlite3.h>

#include <algorithm>
#include <string>

namespace {

constexpr char32_t kReplacement = 0xFFFD;

char32_t fold(char32_t c)
{
    if (c < 0x80)
        return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
    return QChar::toCaseFolded(uint(c));
}

// Decodes UTF-8 and folds each character; a broken sequence reads as one replacement character.
void foldUtf8(const unsigned char *text, int size, std::u32string &out)
{
    out.clear();
    out.reserve(size_t(size));
    for (int i = 0; i < size;) {
        const unsigned char lead = text[i];
        if (lead < 0x80) {
            out.push_back(fold(lead));
            ++i;
            continue;
        }
        const int length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
        char32_t c = length == 4 ? lead & 0x07 : length == 3 ? lead & 0x0F : lead & 0x1F;
        bool valid = length > 0 && i + length <= size;
        for (int k = 1; valid && k < length; ++k) {
            const unsigned char next = text[i + k];
            valid = (next & 0xC0) == 0x80;
            c = (c << 6) | (next & 0x3F);
        }
        if (!valid) {
            out.push_back(kReplacement);
            ++i;
            continue;
        }
        out.push_back(fold(c));
        i += length;
    }
}

bool containsFolded(const unsigned char *text, int size, const std::u32string &part)
{
    if (part.empty())
        return true;
    thread_local std::u32string haystack;
    foldUtf8(text, size, haystack);
    return std::search(haystack.begin(), haystack.end(), part.begin(), part.end()) != haystack.end();
}

void deletePart(void *part)
{
    delete static_cast<std::u32string *>(part);
}

// foldcontains(text, part): 1 when text holds part, case folded; NULL when either is NULL.
void foldContains(sqlite3_context *context, int, sqlite3_value **arguments)
{
    if (sqlite3_value_type(arguments[0]) == SQLITE_NULL || sqlite3_value_type(arguments[1]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    // The searched part is the same for every row of a statement: folded once.
    auto *cached = static_cast<std::u32string *>(sqlite3_get_auxdata(context, 1));
    std::u32string part;
    if (cached) {
        part = *cached;
    } else {
        foldUtf8(sqlite3_value_text(arguments[1]), sqlite3_value_bytes(arguments[1]), part);
    }
    const unsigned char *text = sqlite3_value_text(arguments[0]);
    const int size = sqlite3_value_bytes(arguments[0]);
    sqlite3_result_int(context, containsFolded(text, size, part) ? 1 : 0);
    // SQLite may free the cached copy at once: nothing uses it after this call.
    if (!cached)
        sqlite3_set_auxdata(context, 1, new std::u32string(std::move(part)), &deletePart);
}

} // namespace

namespace TextFold {

void registerOn(const QSqlDatabase &db)
{
    const QVariant handle = db.driver() ? db.driver()->handle() : QVariant();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return;
    sqlite3 *connection = *static_cast<sqlite3 *const *>(handle.constData());
    if (!connection)
        return;
    const int result = sqlite3_create_function_v2(connection, "foldcontains", 2,
                                                  SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr,
                                                  &foldContains, nullptr, nullptr, nullptr);
    if (result != SQLITE_OK)
        qWarning() << "Could not register foldcontains:" << sqlite3_errstr(result);
}

QString containsCondition(const QString &column, bool mysql)
{
    return mysql ? column + QStringLiteral(" LIKE ? ESCAPE '!'") : QStringLiteral("foldcontains(%1, ?)").arg(column);
}

QVariant containsValue(const QString &text, bool mysql)
{
    return mysql ? QLatin1Char('%') + Dbfunc::likeLiteral(text) + QLatin1Char('%') : text;
}

} // namespace TextFold
