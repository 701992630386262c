#include "adlist/adlistquery.h"

#include "storage/dbfunc.h"
#include "storage/platformid.h"
#include "storage/textfold.h"

#include <QDebug>
#include <QMap>

namespace {

// Only the platform columns the rows show are read.
const QString kJoin = QStringLiteral(
    ", ip_platformtype, ip_active, ip_state, ip_itemid, ip_viewcount, ip_account FROM items left join "
    "ip_items_platforms ON items.id = ip_items_platforms.ip_parentid WHERE ");

struct SortKey
{
    int odd;
    const char *expression;
};

const SortKey kSortKeys[] = {
    {3, "datetime(enddate)"},
    {5, "postalcode"},
    {7, "price"},
    {9, "(viewcount+marktdeviewcount+quokaviewcount)"},
    {11, "(watchcount+quokawatchcount)"},
    {13, "title"},
    {15, "marker"},
    {17, "id"},
    {19, "messagecount"},
    {21, "datetime(planning)"},
    {23, "free_01"},
    {25, "free_02"},
    {27, "free_03"},
    {29, "free_04"},
    {31, "free_05"},
    {33, "sku"},
    {35, "notes"},
    {37, "quantity"},
    {39, "itemid"},
    {41, "datetime(sale_datetime)"},
};

QVariantList idValues(const QStringList &ids)
{
    QVariantList values;
    for (const QString &id : ids)
        values << id.toInt();
    return values;
}

} // namespace

bool AdListState::isAgentView() const
{
    return folderId == -5 || folderGroup == -5 || folderGroup == -1;
}

bool AdListState::isSoldStage() const
{
    return folderId == -6 || folderId == -21 || folderId == -22 || folderId == -23 || folderId == -24;
}

int AdListState::shownFolderId() const
{
    return folderGroup == -9 && activeSubfolder > 0 ? activeSubfolder : folderId;
}

AdListQuery::AdListQuery(Dbfunc *db) : m_db(db) {}

QString AdListQuery::getSpecialFields()
{
    return QStringLiteral("totalviewcount, totalwatchcount");
}

QString AdListQuery::getFieldListForSelect(bool detailView) const
{
    QString fields =
        QStringLiteral("sale_on, sale_datetime, sale_pay_datetime, sale_ship_datetime, sale_price, viewcount, "
                       "marktdeviewcount, kalaydoviewcount, quokaviewcount, ")
        + QStringLiteral("substr(`desc`,0,130) AS `desc`, kalaydoid, quokaid, currency, starttime, features, "
                         "enddate, ebay_active, marktdeenddate, marktde_active, kalaydoenddate, kalaydo_active, "
                         "quokaenddate, quoka_active, postalcode, title, ")
        + getSpecialFields()
        + QStringLiteral(", price, pricetype, itemid, account, folder, folderactive, seourl, substr(`notes`,0,130) AS "
                         "notes, id, image, marker, planning, messageunread, folderold, lasterror, questionsenddate, "
                         "questionsfromac, canextend, `state`, ")
        + QStringLiteral("marktdestate, account_marktde, marktdeid, quokastate, account_quoka, account_kalaydo, "
                         "kalaydostate, messagecount, hasonline, hasonlinesince, externalid, quantity, sku, "
                         "image_thumb, readin");
    if (m_db && m_db->isMysql) {
        fields.replace(QStringLiteral("substr(`desc`,0,130)"), QStringLiteral("left(`desc`,130)"));
        fields.replace(QStringLiteral("substr(`notes`,0,130)"), QStringLiteral("left(`notes`,130)"));
    }
    if (detailView)
        fields += QStringLiteral(", free_01, free_02, free_03, free_04, free_05");
    return fields;
}

QString AdListQuery::placeholders(int count)
{
    QStringList marks;
    for (int i = 0; i < count; ++i)
        marks << QStringLiteral("?");
    return marks.join(QLatin1Char(','));
}

QString AdListQuery::orderByClause(int code, int folderId, int folderGroup)
{
    QString expression;
    if (code == 1 || code == 2) {
        const bool system = (folderId < 0 && folderId != -10) || folderGroup == -1;
        expression = system ? QStringLiteral("datetime(starttime)") : QStringLiteral("datetime(hasonlinesince)");
    }
    const int odd = code % 2 == 1 ? code : code - 1;
    for (const SortKey &key : kSortKeys) {
        if (key.odd == odd)
            expression = QLatin1String(key.expression);
    }
    if (expression.isEmpty() || code < 1 || code > 42)
        return QStringLiteral(" ORDER BY items.id ASC");
    const QString direction = code % 2 == 1 ? QStringLiteral(" DESC") : QStringLiteral(" ASC");
    QString clause = QStringLiteral(" ORDER BY ") + expression + direction;
    if (expression != QLatin1String("id"))
        clause += QStringLiteral(", items.id ASC");
    return clause;
}

QString AdListQuery::sortOptionName(int folderId, int folderGroup)
{
    if (folderGroup == -10 || folderId == -10)
        return QStringLiteral("folder10sort");
    if (folderGroup == -5 || folderGroup == -1 || folderId == -5)
        return QStringLiteral("folderSsort");
    if (folderId == -6 || (folderId <= -21 && folderId >= -24))
        return QStringLiteral("folderVsort");
    return QStringLiteral("folderXsort");
}

QString AdListQuery::sortOptionDefault(int folderId, int folderGroup)
{
    return sortOptionName(folderId, folderGroup) == QLatin1String("folderVsort") ? QStringLiteral("41")
                                                                                  : QStringLiteral("1");
}

DbRead<int> AdListQuery::storedSortCode(int folderId, int folderGroup)
{
    const OptionRead stored = m_db->getOption(sortOptionName(folderId, folderGroup));
    if (!stored.ok())
        return DbRead<int>::failed(stored.error());
    return DbRead<int>::read(stored.valueOr(sortOptionDefault(folderId, folderGroup)).toInt());
}

int AdListQuery::headerClickCode(int currentCode, int column)
{
    static const QMap<int, int> oddByColumn{{7, 1},  {2, 7},   {3, 9},   {4, 11},  {0, 13},  {15, 19},
                                            {8, 23}, {9, 25},  {10, 27}, {11, 29}, {12, 31}, {1, 33},
                                            {13, 35}, {14, 37}, {6, 39}};
    const int odd = oddByColumn.value(column, 0);
    if (odd == 0)
        return 0;
    return currentCode == odd ? odd + 1 : odd;
}

int AdListQuery::ascendingCode(int code)
{
    const bool menuKey = (code >= 1 && code <= 21) || code == 41;
    return menuKey && code % 2 == 1 ? code + 1 : code;
}

int AdListQuery::descendingCode(int code)
{
    const bool menuKey = (code >= 2 && code <= 22) || code == 42;
    return menuKey && code % 2 == 0 ? code - 1 : code;
}

void AdListQuery::addFolderCondition(const AdListState &state, QStringList &conditions, QVariantList &values,
                                     int &folderId)
{
    const OptionRead allFoldersRead = m_db->getOption(QStringLiteral("AllFolders"));
    if (!allFoldersRead.ok()) {
        m_unread = allFoldersRead.error();
        return;
    }
    const bool allFolders = allFoldersRead.valueOr(QStringLiteral("0")) == QLatin1String("1");
    const QString linked = QStringLiteral(
        " OR (folder > 0 AND externalid IN (SELECT item_id FROM itemstofolders WHERE folder_id=?)))");
    if (state.folderGroup == -33) {
        if (allFolders) {
            const QStringList ids = QStringList{QString::number(state.folderId)} + state.subfolderIds;
            conditions << QStringLiteral("((folder IN (") + placeholders(ids.size()) + QStringLiteral("))") + linked;
            values << idValues(ids);
        } else {
            conditions << QStringLiteral("((folder = ?)") + linked;
            values << state.folderId;
        }
        values << state.folderExternalId;
    } else if (state.folderId == -5) {
        conditions << QStringLiteral("folderold=?");
        values << -5;
    } else if (state.folderGroup == -9 && state.activeSubfolder != -9) {
        conditions << QStringLiteral("folder=-9 AND folderactive=?");
        values << state.activeSubfolder;
        folderId = -9;
    } else if (state.folderId == -9) {
        const OptionRead allActive = m_db->getOption(QStringLiteral("AllFoldersActive"));
        if (!allActive.ok())
            m_unread = allActive.error();
        else if (allActive.valueOr(QStringLiteral("0")) == QLatin1String("1"))
            conditions << QStringLiteral("folder=-9");
        else
            conditions << QStringLiteral("folder=-9 AND folderactive=0");
    } else if (state.folderGroup == -1) {
        if (state.childFolderIds.isEmpty()) {
            conditions << QStringLiteral("0=1"); // a folder without agents shows nothing
        } else {
            conditions << QStringLiteral("folder IN (") + placeholders(state.childFolderIds.size())
                              + QLatin1Char(')');
            values << idValues(state.childFolderIds);
        }
    } else if (allFolders) {
        const QStringList ids = QStringList{QString::number(state.folderId)} + state.subfolderIds;
        conditions << QStringLiteral("folder IN (") + placeholders(ids.size()) + QLatin1Char(')');
        values << idValues(ids);
    } else {
        conditions << QStringLiteral("folder=?");
        values << state.folderId;
    }
}

void AdListQuery::addAccountCondition(const AdListState &state, QStringList &conditions, QVariantList &values)
{
    if (state.isAgentView() || state.checkedAccountIds.isEmpty())
        return;
    QStringList parts;
    for (int account : state.checkedAccountIds) {
        const DbRead<QString> read = m_db->selectOne(QStringLiteral("SELECT platform FROM accounts WHERE id=?"), {account});
        if (!read.ok()) {
            m_unread = read.error();
            return;
        }
        const QString platform = read.value().toLower();
        if (platform == PlatformId::marktDe().toLower())
            parts << QStringLiteral("(account_marktde = ? AND marktde_active=1)");
        else if (platform == QLatin1String("quoka"))
            parts << QStringLiteral("(account_quoka = ? AND quoka_active=1)");
        else if (platform == QLatin1String("shpock") || platform == QLatin1String("locanto.de")
                 || platform == PlatformId::willhaben().toLower())
            parts << QStringLiteral("(ip_items_platforms.ip_account = ? AND ip_items_platforms.ip_active=1)");
        else
            parts << QStringLiteral("(account = ? AND ebay_active=1)");
        values << account;
    }
    conditions << QLatin1Char('(') + parts.join(QStringLiteral(" OR ")) + QLatin1Char(')');
}

void AdListQuery::addFilterCondition(const AdListState &state, QStringList &conditions, QVariantList &values)
{
    const int code = state.filterCode;
    const int folder = state.folderId;
    switch (code) {
    case -1:
        return;
    case 99999:
        conditions << QStringLiteral("marker=?");
        values << state.ownMarkerId;
        return;
    case -2:
        conditions << QStringLiteral("messagecount>0");
        return;
    case -3:
        conditions << QStringLiteral("(watchcount+quokawatchcount)>0");
        return;
    case -4:
    case -5:
        if (folder > 0 || folder == -10)
            conditions << (code == -4 ? QStringLiteral("hasonline=0") : QStringLiteral("hasonline=1"));
        return;
    case -6:
        conditions << QStringLiteral("(quantity<=0 AND externalid IS NOT NULL AND externalid <>'')");
        return;
    case -7:
        conditions << QStringLiteral("(quantity>0 AND externalid IS NOT NULL AND externalid <>'')");
        return;
    case -8:
        conditions << QStringLiteral("marker=0");
        return;
    case -9:
        conditions << QStringLiteral("(features LIKE '%TOP%' OR features LIKE '%BUMP%' OR features LIKE '%highli%' "
                                     "OR features LIKE '%gall%')");
        return;
    case -10:
        if (folder == -9 || folder == -7)
            conditions << QStringLiteral("((state='DELETED' AND ebay_active=1) OR (marktdestate='DELETED' AND "
                                         "marktde_active=1) OR (quokastate='DELETED' AND quoka_active=1) OR "
                                         "(ip_state='DELETED' AND ip_active=1))");
        return;
    case -11:
        conditions << QStringLiteral("paypal=5");
        return;
    case -12:
        conditions << QStringLiteral("(externalid IS NULL OR externalid = '')");
        return;
    case -13:
        conditions << QStringLiteral("(quantity>0 AND externalid IS NOT NULL AND externalid <>'' AND hasonline=0)");
        return;
    default:
        conditions << QStringLiteral("marker=?");
        values << code;
        return;
    }
}

void AdListQuery::addSearchCondition(const AdListState &state, QStringList &conditions, QVariantList &values) const
{
    const QString text = state.searchText.trimmed();
    if (text.isEmpty())
        return;
    // Every letter is folded, umlauts included; itemid is compared as it stands.
    const bool mysql = m_db && m_db->isMysql;
    const auto contains = [mysql](const char *column) {
        return TextFold::containsCondition(QLatin1String(column), mysql);
    };
    const auto group = [&contains, &values, mysql](const QString &term) {
        const QVariant part = TextFold::containsValue(term, mysql);
        QStringList parts;
        for (const char *column : {"title", "notes", "sku", "postalcode"}) {
            parts << contains(column);
            values << part;
        }
        parts << QStringLiteral("itemid=?");
        values << term;
        for (const char *column : {"free_01", "free_02", "free_03", "free_04", "free_05"}) {
            parts << contains(column);
            values << part;
        }
        return parts.join(QStringLiteral(" OR ")) + QLatin1Char(')');
    };
    const QString separator = QStringLiteral(" OR ");
    if (!text.contains(separator)) {
        QString condition = QStringLiteral("(");
        if (state.searchInText) {
            condition += contains("`desc`") + QStringLiteral(" OR ");
            values << TextFold::containsValue(text, mysql);
        }
        conditions << condition + group(text);
        return;
    }
    QStringList pieces;
    for (const QString &piece : text.split(separator))
        pieces << QLatin1Char('(') + group(piece);
    conditions << QLatin1Char('(') + pieces.join(separator) + QLatin1Char(')');
}

AdListStatement AdListQuery::idsAmong(const AdListStatement &shown, const QVariantList &ids)
{
    AdListStatement statement = shown;
    statement.sql = QStringLiteral("SELECT shown.id FROM (") + shown.sql
                    + QStringLiteral(") AS shown WHERE shown.id IN (") + placeholders(ids.size())
                    + QLatin1Char(')');
    statement.values << ids;
    return statement;
}

DbRead<AdListStatement> AdListQuery::build(const AdListState &state)
{
    AdListStatement statement;
    statement.folderId = state.folderId;
    m_unread.clear();
    QStringList conditions;
    QVariantList &values = statement.values;

    addFolderCondition(state, conditions, values, statement.folderId);
    addAccountCondition(state, conditions, values);
    const bool agentView = state.isAgentView();
    if (agentView && state.showUnread)
        conditions << QStringLiteral("messageunread=1");
    if (!agentView)
        addFilterCondition(state, conditions, values);
    if (agentView) {
        if (state.showMarkOrQuestion)
            conditions << QStringLiteral("(questionsend=1 OR marker>0)");
        if (state.onlyAvail)
            conditions << QStringLiteral("(state<>'DELETEDAGENT')");
        if (state.onlyNotAvail)
            conditions << QStringLiteral("(state='DELETEDAGENT')");
    }
    addSearchCondition(state, conditions, values);
    if (!state.parentAds.isEmpty()) {
        conditions << QStringLiteral("(parentad IN (") + placeholders(state.parentAds.size()) + QStringLiteral("))");
        values << idValues(state.parentAds);
        const int at = conditions.indexOf(QStringLiteral("folder=-9 AND folderactive=0"));
        if (at >= 0)
            conditions[at] = QStringLiteral("folder=-9");
    }

    AdListState sorted = state;
    sorted.folderId = statement.folderId;
    const DbRead<int> sortCode = storedSortCode(sorted.folderId, sorted.folderGroup);
    if (!sortCode.ok() && m_unread.isEmpty())
        m_unread = sortCode.error();
    if (!m_unread.isEmpty()) {
        qWarning() << "The ad list is not read, what it shows could not be read:" << m_unread;
        return DbRead<AdListStatement>::failed(m_unread);
    }
    statement.sortCode = sortCode.value();
    statement.sql = QStringLiteral("SELECT ") + getFieldListForSelect(state.detailView) + kJoin
                    + conditions.join(QStringLiteral(" AND "))
                    + orderByClause(statement.sortCode, sorted.folderId, sorted.folderGroup);
    if (m_db->isMysql && agentView && state.limit > 0) {
        statement.sql += QStringLiteral(" LIMIT ?");
        statement.values << state.limit;
    }
    return DbRead<AdListStatement>::read(statement);
}
