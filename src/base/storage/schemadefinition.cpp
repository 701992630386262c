#include "schemadefinition.h"

#include <QHash>

namespace {
// One row per column: name|definition|check, where the check is empty (none),
// y (added with the same definition), o (only added by the check, not created)
// or a:<definition> (added with that definition). "@" starts a table, "#" lists
// the columns its upgrade checks, in order.
const char *const kTableData[] = {
    "@items",
    "id|integer primary key AUTOINCREMENT|",
    "account|integer NOT NULL DEFAULT 0|",
    "account_marktde|integer NOT NULL DEFAULT 0|",
    "account_kalaydo|integer NOT NULL DEFAULT 0|",
    "account_quoka|integer NOT NULL DEFAULT 0|y",
    "marktdeid|varchar(50) NOT NULL DEFAULT ''|",
    "marktdecatid|varchar(50) NOT NULL DEFAULT ''|",
    "marktdecattext|varchar(255) NOT NULL DEFAULT ''|",
    "marktdecatattr|text|",
    "marktdestate|varchar(20) NOT NULL DEFAULT ''|a:varchar(20)",
    "marktdeviewcount|integer NOT NULL DEFAULT 0|y",
    "marktdeenddate|varchar(20)|y",
    "marktdestarttime|varchar(20)|y",
    "kalaydoid|varchar(50) NOT NULL DEFAULT ''|a:varchar(20)",
    "kalaydocatid|varchar(50) NOT NULL DEFAULT ''|a:varchar(20)",
    "kalaydocattext|varchar(255) NOT NULL DEFAULT ''|a:varchar(255)",
    "kalaydocatattr|text|",
    "kalaydostate|varchar(20) NOT NULL DEFAULT ''|a:varchar(20)",
    "kalaydoenddate|varchar(20)|y",
    "kalaydostarttime|varchar(20)|y",
    "kalaydoviewcount|integer NOT NULL DEFAULT 0|y",
    "quokaid|varchar(50) NOT NULL DEFAULT ''|a:varchar(20)",
    "quokaidmod|varchar(50) NOT NULL DEFAULT ''|a:varchar(50)",
    "quokacatid|varchar(50) NOT NULL DEFAULT ''|a:varchar(20)",
    "quokacattext|varchar(255) NOT NULL DEFAULT ''|a:varchar(255)",
    "quokacatattr|varchar(255) NOT NULL DEFAULT ''|a:varchar(255)",
    "quokastate|varchar(20) NOT NULL DEFAULT ''|a:varchar(20)",
    "quokaviewcount|integer NOT NULL DEFAULT 0|y",
    "quokawatchcount|integer NOT NULL DEFAULT 0|y",
    "quokaenddate|varchar(20)|y",
    "quokastarttime|varchar(20)|y",
    "ebay_active|integer NOT NULL DEFAULT 1|",
    "marktde_active|integer NOT NULL DEFAULT 0|",
    "kalaydo_active|integer NOT NULL DEFAULT 0|",
    "quoka_active|integer NOT NULL DEFAULT 0|y",
    "seourl|text|",
    "state|varchar(20) NOT NULL DEFAULT ''|",
    "itemid|varchar(50) NOT NULL DEFAULT ''|",
    "currency|varchar(5) NOT NULL DEFAULT ''|y",
    "price|integer NOT NULL DEFAULT 0|",
    "title|varchar(255) NOT NULL DEFAULT ''|",
    "category|varchar(255) NOT NULL DEFAULT ''|",
    "categoryid|varchar(255) NOT NULL DEFAULT ''|",
    "enddate|varchar(20)|",
    "viewcount|integer NOT NULL DEFAULT 0|",
    "watchcount|integer NOT NULL DEFAULT 0|",
    "image|varchar(255) NOT NULL DEFAULT ''|",
    "image2|varchar(255) NOT NULL DEFAULT ''|",
    "image3|varchar(255) NOT NULL DEFAULT ''|",
    "image4|varchar(255) NOT NULL DEFAULT ''|",
    "image5|varchar(255) NOT NULL DEFAULT ''|",
    "image6|varchar(255) NOT NULL DEFAULT ''|",
    "image7|varchar(255) NOT NULL DEFAULT ''|",
    "image8|varchar(255) NOT NULL DEFAULT ''|",
    "image9|varchar(255) NOT NULL DEFAULT ''|",
    "image10|varchar(255) NOT NULL DEFAULT ''|",
    "image11|varchar(255) NOT NULL DEFAULT ''|",
    "image12|varchar(255) NOT NULL DEFAULT ''|",
    "image13|varchar(255) NOT NULL DEFAULT ''|",
    "image14|varchar(255) NOT NULL DEFAULT ''|",
    "image15|varchar(255) NOT NULL DEFAULT ''|",
    "image16|varchar(255) NOT NULL DEFAULT ''|",
    "image17|varchar(255) NOT NULL DEFAULT ''|",
    "image18|varchar(255) NOT NULL DEFAULT ''|",
    "image19|varchar(255) NOT NULL DEFAULT ''|",
    "image20|varchar(255) NOT NULL DEFAULT ''|",
    "image_thumb|varchar(255) NOT NULL DEFAULT ''|",
    "shippingprovided|varchar(10) NOT NULL DEFAULT 'false'|",
    "sku|varchar(150) NOT NULL DEFAULT ''|",
    "folder|integer NOT NULL DEFAULT 0|",
    "folderold|integer NOT NULL DEFAULT 0|y",
    "adtype|integer NOT NULL DEFAULT 0|",
    "attribute|text|",
    "pricetype|integer NOT NULL DEFAULT 0|",
    "postalcode|varchar(255) NOT NULL DEFAULT ''|",
    "street|varchar(255) NOT NULL DEFAULT ''|",
    "myname|varchar(255) NOT NULL DEFAULT ''|",
    "myphone|varchar(255) NOT NULL DEFAULT ''|",
    "desc|text|",
    "messagecount|integer NOT NULL DEFAULT 0|",
    "messageunread|integer NOT NULL DEFAULT 0|",
    "company|integer NOT NULL DEFAULT 0|",
    "marker|integer NOT NULL DEFAULT 0|",
    "parentad|integer NOT NULL DEFAULT 0|",
    "notes|text|",
    "autoresponder|text|y",
    "hasonline|integer NOT NULL DEFAULT 0|",
    "hasonlinesince|varchar(20)|",
    "starttime|varchar(20)|",
    "planning|varchar(20)|",
    "free_01|varchar(255) NOT NULL DEFAULT ''|",
    "free_02|varchar(255) NOT NULL DEFAULT ''|",
    "free_03|varchar(255) NOT NULL DEFAULT ''|",
    "free_04|varchar(255) NOT NULL DEFAULT ''|",
    "free_05|varchar(255) NOT NULL DEFAULT ''|",
    "is_edit|integer NOT NULL DEFAULT 0|",
    "externalid|varchar(255) NOT NULL DEFAULT ''|",
    "external_change|varchar(30) NOT NULL DEFAULT ''|a:varchar(30)",
    "galleryImageIndex|integer NOT NULL DEFAULT 0|",
    "questionsend|int NOT NULL DEFAULT 0|y",
    "questionsenddate|varchar(20)|y",
    "readin|varchar(20)|y",
    "disableextend|int NOT NULL DEFAULT 0|y",
    "questionsfromac|varchar(50) NOT NULL DEFAULT ''|a:varchar(50)",
    "features|varchar(255) NOT NULL DEFAULT ''|a:varchar(255)",
    "shopurl|varchar(255) NOT NULL DEFAULT ''|a:varchar(255)",
    "canextend|int NOT NULL DEFAULT 0|y",
    "quantity|int NOT NULL DEFAULT 0|y",
    "paypal|int NOT NULL DEFAULT 0|y",
    "do_update|int NOT NULL DEFAULT 0|y",
    "totalwatchcount|int NOT NULL DEFAULT 0|y",
    "totalviewcount|int NOT NULL DEFAULT 0|y",
    "do_update_ebay|int NOT NULL DEFAULT 0|y",
    "do_update_quoka|int NOT NULL DEFAULT 0|y",
    "do_update_marktde|int NOT NULL DEFAULT 0|y",
    "do_update_kalaydo|int NOT NULL DEFAULT 0|y",
    "lasterror|varchar(255)|",
    "keywords|VARCHAR(200)|",
    "sale_price|integer NOT NULL DEFAULT 0|o",
    "sale_datetime|varchar(20)|o",
    "sale_on|varchar(25)|o",
    "sale_pay_datetime|varchar(20)|o",
    "sale_ship_datetime|varchar(20)|o",
    "sale_convid|integer NOT NULL DEFAULT 0|o",
    "sale_ship_country|varchar(25)|o",
    "image21|varchar(255)|o",
    "image22|varchar(255)|o",
    "image23|varchar(255)|o",
    "image24|varchar(255)|o",
    "image25|varchar(255)|o",
    "image26|varchar(255)|o",
    "image27|varchar(255)|o",
    "image28|varchar(255)|o",
    "image29|varchar(255)|o",
    "image30|varchar(255)|o",
    "image31|varchar(255)|o",
    "image32|varchar(255)|o",
    "image33|varchar(255)|o",
    "image34|varchar(255)|o",
    "image35|varchar(255)|o",
    "image36|varchar(255)|o",
    "image37|varchar(255)|o",
    "image38|varchar(255)|o",
    "image39|varchar(255)|o",
    "image40|varchar(255)|o",
    "folderactive|integer NOT NULL DEFAULT 0|o",
    "external_hash|varchar(50)|o",
    "facebookcategory|varchar(155)|o",
    "pcname|varchar(80) NOT NULL DEFAULT ''|o",
    "#sale_price sale_datetime sale_on sale_pay_datetime sale_ship_datetime sale_convid sale_ship_country image21 image22 image23 image24 image25 image26 image27 image28 image29 image30 image31 image32 image33 image34 image35 image36 image37 image38 image39 image40 autoresponder totalwatchcount totalviewcount folderactive quantity folderold canextend disableextend questionsend questionsenddate external_change shopurl external_hash questionsfromac features currency marktdestate marktdeviewcount marktdestarttime marktdeenddate kalaydoid kalaydocatid kalaydocattext kalaydostate kalaydostarttime kalaydoenddate kalaydoviewcount account_quoka quoka_active quokaid quokaidmod quokacatid quokacattext quokacatattr quokastate quokaviewcount quokawatchcount quokastarttime quokaenddate facebookcategory pcname paypal do_update do_update_ebay do_update_quoka do_update_marktde do_update_kalaydo readin",
    "@ip_items_platforms",
    "ip_id|integer primary key AUTOINCREMENT|",
    "ip_parentid|integer NOT NULL DEFAULT 0|",
    "ip_account|integer NOT NULL DEFAULT 0|",
    "ip_platformtype|varchar(20) NOT NULL DEFAULT ''|",
    "ip_active|integer NOT NULL DEFAULT 1|",
    "ip_itemid|varchar(50) NOT NULL DEFAULT ''|",
    "ip_itemid_modid|varchar(50) NOT NULL DEFAULT ''|",
    "ip_catid|varchar(50) NOT NULL DEFAULT ''|",
    "ip_cattext|varchar(255) NOT NULL DEFAULT ''|",
    "ip_catattr|text|",
    "ip_do_update|integer NOT NULL DEFAULT 0|y",
    "ip_state|varchar(20) NOT NULL DEFAULT ''|",
    "ip_title|varchar(150) NOT NULL DEFAULT ''|y",
    "ip_viewcount|integer NOT NULL DEFAULT 0|",
    "ip_watchcount|integer NOT NULL DEFAULT 0|",
    "ip_commentcount|integer NOT NULL DEFAULT 0|y",
    "ip_enddate|varchar(20)|",
    "ip_starttime|varchar(20)|",
    "#ip_commentcount ip_do_update ip_title",
    "@items_images",
    "id|integer primary key AUTOINCREMENT|",
    "itemid|INTEGER NOT NULL DEFAULT 0|",
    "imagehash|varchar(50)|",
    "platform|varchar(50)|",
    "imageurl|varchar(255)|",
    "@items_stats",
    "id|integer primary key AUTOINCREMENT|",
    "indate|varchar(20)|",
    "itemid|varchar(50)|",
    "watchcount|integer NOT NULL DEFAULT 0|",
    "viewcount|integer NOT NULL DEFAULT 0|",
    "@items_trash",
    "id|integer primary key AUTOINCREMENT|",
    "itemid|varchar(50)|",
    "folder|integer NOT NULL DEFAULT 0|",
    "@items_work",
    "id|integer primary key AUTOINCREMENT|",
    "account|integer NOT NULL DEFAULT 0|",
    "indate|varchar(20)|",
    "itemid|varchar(50)|",
    "theaction|varchar(20) NOT NULL DEFAULT ''|",
    "@itemshistory",
    "id|integer primary key AUTOINCREMENT|",
    "indate|varchar(20)|",
    "itemid|varchar(50)|",
    "title|varchar(255)|",
    "price|int NOT NULL DEFAULT 0|y",
    "pricetype|integer NOT NULL DEFAULT 0|y",
    "platform|varchar(50)|",
    "currency|varchar(5) NOT NULL DEFAULT ''|y",
    "textinfo|text|",
    "infotype|varchar(50) NOT NULL DEFAULT ''|",
    "#price pricetype currency",
    "@itemstofolders",
    "item_id|varchar(255)|",
    "folder_id|varchar(255)|",
    "@whatwedo",
    "id|integer primary key AUTOINCREMENT|",
    "dbid|integer NOT NULL DEFAULT 0|",
    "indate|varchar(20)|",
    "infotext|varchar(255)|",
    "@accounts",
    "id|integer primary key AUTOINCREMENT|",
    "active|INTEGER NOT NULL DEFAULT 1|",
    "accountname|varchar(50)|",
    "footer|text|",
    "platform|varchar(25)|",
    "currency|varchar(5)|y",
    "myname|varchar(100)|",
    "myphone|varchar(100)|",
    "country|varchar(100)|y",
    "street|varchar(100)|",
    "postalcode|varchar(20)|",
    "citylong|text|y",
    "impress|text|",
    "hasshop|integer NOT NULL DEFAULT 50|",
    "signtext|text|",
    "token|text|",
    "autoresponder|text|y",
    "iscompany|INTEGER NOT NULL DEFAULT 0|y",
    "tokenexp|varchar(20)|",
    "username|varchar(255)|",
    "password|varchar(255)|",
    "extradata|varchar(255)|o",
    "#iscompany citylong extradata country currency autoresponder",
    "@folders",
    "id|integer primary key AUTOINCREMENT|",
    "foldername|varchar(255) NOT NULL DEFAULT ''|",
    "platform|varchar(30) NOT NULL DEFAULT ''|y",
    "folderparentid|integer NOT NULL DEFAULT 0|",
    "modul|integer NOT NULL DEFAULT 0|",
    "expand|integer NOT NULL DEFAULT 0|",
    "cat_ebay|varchar(50) NOT NULL DEFAULT ''|y",
    "attr_ebay|text|y",
    "cat_markt|varchar(50) NOT NULL DEFAULT ''|y",
    "attr_markt|text|y",
    "cat_quoka|varchar(50) NOT NULL DEFAULT ''|y",
    "attr_quoka|text|y",
    "cat_kalaydo|varchar(50) NOT NULL DEFAULT ''|y",
    "attr_kalaydo|text|y",
    "cat_gebraucht|varchar(50) NOT NULL DEFAULT ''|y",
    "attr_gebraucht|text|y",
    "cat_shpock|varchar(50) NOT NULL DEFAULT ''|y",
    "attr_shpock|text|y",
    "cat_willhaben|varchar(50) NOT NULL DEFAULT ''|y",
    "attr_willhaben|text|y",
    "externalid|varchar(255)|",
    "cat_text_ebay|varchar(255) NOT NULL DEFAULT ''|o",
    "cat_text_markt|varchar(255) NOT NULL DEFAULT ''|o",
    "cat_text_quoka|varchar(255) NOT NULL DEFAULT ''|o",
    "cat_text_kalaydo|varchar(255) NOT NULL DEFAULT ''|o",
    "cat_text_gebraucht|varchar(255) NOT NULL DEFAULT ''|o",
    "cat_text_shpock|varchar(255) NOT NULL DEFAULT ''|o",
    "cat_text_willhaben|varchar(255) NOT NULL DEFAULT ''|o",
    "#platform cat_ebay cat_text_ebay attr_ebay cat_markt cat_text_markt attr_markt cat_quoka cat_text_quoka attr_quoka cat_kalaydo cat_text_kalaydo attr_kalaydo cat_gebraucht cat_text_gebraucht attr_gebraucht cat_shpock cat_text_shpock attr_shpock cat_willhaben cat_text_willhaben attr_willhaben",
    "@marker",
    "id|integer primary key AUTOINCREMENT|",
    "markername|varchar(80)|",
    "markercolor|varchar(80)|",
    "markermodul|integer NOT NULL DEFAULT 0|y",
    "markersort|integer NOT NULL DEFAULT 0|",
    "#markermodul",
    "@options",
    "id|integer primary key AUTOINCREMENT|",
    "optionname|varchar(80)|",
    "optionvalue|text|",
    "@extapis",
    "id|integer primary key AUTOINCREMENT|",
    "extapis_uid|varchar(50)|",
    "extapis_overwrite_all|integer NOT NULL DEFAULT 0|y",
    "extapis_account_ebay|integer NOT NULL DEFAULT 0|y",
    "extapis_account_marktde|integer NOT NULL DEFAULT 0|y",
    "extapis_account_quoka|integer NOT NULL DEFAULT 0|y",
    "extapis_account_kalaydo|integer NOT NULL DEFAULT 0|y",
    "extapis_account_gebrauchtde|integer NOT NULL DEFAULT 0|y",
    "extapis_account_shpock|integer NOT NULL DEFAULT 0|y",
    "extapis_account_willhabenat|integer NOT NULL DEFAULT 0|y",
    "extapis_name|varchar(150)|",
    "extapis_type|varchar(100)|",
    "extapis_field1|varchar(100)|",
    "extapis_field2|varchar(100)|",
    "extapis_field4|text|y",
    "extapis_field5|text|y",
    "extapis_field6|text|y",
    "extapis_field7|text|y",
    "extapis_field8|text|y",
    "extapis_field9|text|y",
    "extapis_field10|text|y",
    "extapis_field11|text|y",
    "extapis_field12|text|y",
    "extapis_field13|text|y",
    "extapis_field14|text|y",
    "extapis_field15|varchar(30)|y",
    "extapis_field16|varchar(50)|y",
    "extapis_fixtext|text|y",
    "extapis_add_new_auto|integer NOT NULL DEFAULT 0|y",
    "extapis_lastrefresh|varchar(20)|",
    "extapis_nostockaction|integer NOT NULL DEFAULT 0|y",
    "extapis_active|integer NOT NULL DEFAULT 1|y",
    "extapis_field3|varchar(100)|",
    "extapis_do_vb|integer NOT NULL DEFAULT 0|o",
    "#extapis_nostockaction extapis_active extapis_overwrite_all extapis_do_vb extapis_add_new_auto extapis_account_ebay extapis_account_gebrauchtde extapis_account_shpock extapis_account_marktde extapis_account_quoka extapis_account_kalaydo extapis_account_willhabenat extapis_field4 extapis_field5 extapis_field6 extapis_field7 extapis_field8 extapis_field9 extapis_field10 extapis_field11 extapis_field12 extapis_field13 extapis_field14 extapis_field15 extapis_field16 extapis_fixtext",
    "@cat_tree_temp",
    "catid|integer NOT NULL DEFAULT 0|",
    "catname|varchar(255)|",
    "cattry|varchar(50)|",
    "catparentid|integer NOT NULL DEFAULT 0|",
    "@conversationsx",
    "id|integer primary key AUTOINCREMENT|",
    "account|integer NOT NULL DEFAULT 0|",
    "adtitle|varchar(255) NOT NULL DEFAULT ''|",
    "fixednote|varchar(255) NOT NULL DEFAULT ''|y",
    "adstatus|varchar(20) NOT NULL DEFAULT ''|",
    "adimage|varchar(255) NOT NULL DEFAULT ''|",
    "email|varchar(255) NOT NULL DEFAULT ''|",
    "buyername|varchar(155) NOT NULL DEFAULT ''|",
    "sellername|varchar(155) NOT NULL DEFAULT ''|",
    "cid|varchar(100) NOT NULL DEFAULT ''|",
    "cidlong|varchar(255) NOT NULL DEFAULT ''|y",
    "adid|varchar(50) NOT NULL DEFAULT ''|",
    "role|varchar(20) NOT NULL DEFAULT ''|",
    "unread|integer NOT NULL DEFAULT 0|",
    "marker|integer NOT NULL DEFAULT 0|",
    "archiv|integer NOT NULL DEFAULT 0|",
    "folder|integer NOT NULL DEFAULT 0|",
    "textshort|text|",
    "addescription|text|y",
    "boundness|varchar(20) NOT NULL DEFAULT ''|",
    "platform|varchar(50) NOT NULL DEFAULT ''|",
    "receiveddate|varchar(20) NOT NULL DEFAULT ''|",
    "useridseller|varchar(80) NOT NULL DEFAULT ''|",
    "useridbuyer|varchar(80) NOT NULL DEFAULT ''|",
    "negotiationenabled|varchar(30) NOT NULL DEFAULT ''|",
    "viewcount|integer NOT NULL DEFAULT 0|",
    "watchcount|integer NOT NULL DEFAULT 0|",
    "price|integer NOT NULL DEFAULT 0|",
    "pricetype|integer NOT NULL DEFAULT 0|",
    "usersince|varchar(20) NOT NULL DEFAULT ''|y",
    "adstotal|varchar(20) NOT NULL DEFAULT ''|y",
    "usertype|varchar(50) NOT NULL DEFAULT ''|y",
    "lasterror|varchar(255) NOT NULL DEFAULT ''|y",
    "jsontextdata|text|",
    "ratingPossible|integer NOT NULL DEFAULT 0|o",
    "ratingDone|integer NOT NULL DEFAULT 0|o",
    "ratingDoneWith|integer NOT NULL DEFAULT 0|o",
    "#cidlong fixednote lasterror ratingPossible ratingDone ratingDoneWith addescription usersince adstotal usertype",
    "@conversationsx_text",
    "id|integer primary key AUTOINCREMENT|",
    "account|integer NOT NULL DEFAULT 0|",
    "textshort|text|",
    "textshorttrimmed|text|",
    "boundness|varchar(20) NOT NULL DEFAULT ''|",
    "type|varchar(255) NOT NULL DEFAULT ''|",
    "receiveddate|varchar(20) NOT NULL DEFAULT ''|",
    "attachments|varchar(30) NOT NULL DEFAULT ''|",
    "cid|varchar(150) NOT NULL DEFAULT ''|",
    "unread|integer NOT NULL DEFAULT 0|",
    "@conversationsx_notes",
    "id|integer primary key AUTOINCREMENT|",
    "parentid|integer NOT NULL DEFAULT 0|",
    "created|varchar(20) NOT NULL DEFAULT ''|",
    "note|text|",
    "@external_push",
    "id|integer primary key AUTOINCREMENT|",
    "account|integer NOT NULL DEFAULT 0|",
    "platformid|varchar(50) NOT NULL DEFAULT ''|",
    "important|integer NOT NULL DEFAULT 0|",
    "readed|integer NOT NULL DEFAULT 0|",
    "created_at|varchar(20)|",
    "title|varchar(255) NOT NULL DEFAULT ''|",
    "body|varchar(255) NOT NULL DEFAULT ''|",
    "actionlink|varchar(255) NOT NULL DEFAULT ''|o",
    "#actionlink",
    "@blacklist_conversation",
    "id|integer primary key AUTOINCREMENT|",
    "blacklist_userid|varchar(50)|",
    "blacklist_username|varchar(100)|",
    "blacklist_platform|varchar(50)|",
    "blacklist_datetime|varchar(20)|",
    "blacklist_ignored_next|integer NOT NULL DEFAULT 0|",
    "@message_trash",
    "id|integer primary key AUTOINCREMENT|",
    "messageid|varchar(50)|",
    "@messagetemplates",
    "id|integer primary key AUTOINCREMENT|",
    "messagename|varchar(150)|",
    "messagetext|text|",
    "account|integer NOT NULL DEFAULT 0|",
    "separator|integer NOT NULL DEFAULT 0|o",
    "#separator",
    "@textshortcuts",
    "id|integer primary key AUTOINCREMENT|",
    "shortcut|varchar(255)|",
    "mtext|text|",
    "@searchquery",
    "id|integer primary key AUTOINCREMENT|",
    "title|varchar(255) NOT NULL DEFAULT ''|",
    "active|integer NOT NULL DEFAULT 1|",
    "created|varchar(20)|",
    "modified|varchar(20)|",
    "lastexecute|varchar(20)|",
    "ownurl|text|",
    "ignorekeywords|text|y",
    "pluginid|integer NOT NULL DEFAULT 0|",
    "pluginhash|varchar(50) NOT NULL DEFAULT ''|y",
    "searchquery|varchar(255) NOT NULL DEFAULT ''|",
    "hasread|integer NOT NULL DEFAULT 0|",
    "folder|integer NOT NULL DEFAULT 0|y",
    "syncsteps|integer NOT NULL DEFAULT 0|",
    "emailnotify|integer NOT NULL DEFAULT 0|",
    "query|text|",
    "soundfile|varchar(255) NOT NULL DEFAULT ''|o",
    "#pluginhash folder soundfile ignorekeywords",
    "@ziplist",
    "zipid|integer primary key AUTOINCREMENT|",
    "zipcode|integer NOT NULL DEFAULT 0|",
    "ziplat|integer NOT NULL DEFAULT 0|",
    "ziplng|integer NOT NULL DEFAULT 0|",
    "zipname|varchar(200)|",
    "@languages",
    "id|integer primary key AUTOINCREMENT|",
    "keyname|varchar(100)|",
    "de|text|",
    "en|text|",
    "es|text|",
    "it|text|",
    "fr|text|",
    "nl|text|",
    "@clients",
    "id|integer primary key AUTOINCREMENT|",
    "pcname|varchar(50)|",
    "lastupdate|varchar(20)|",
    "@clients_info",
    "id|integer primary key AUTOINCREMENT|",
    "pcname|varchar(50)|",
    "action|varchar(100)|",
    "@clienttoserver",
    "newsid|integer primary key|",
    "@platformdata",
    "id|integer primary key AUTOINCREMENT|",
    "platformtype|varchar(20)|",
    "parentid|INTEGER NOT NULL DEFAULT 0|",
    "viewcount|INTEGER NOT NULL DEFAULT 0|",
    "watchcount|INTEGER NOT NULL DEFAULT 0|",
    "account|INTEGER NOT NULL DEFAULT 0|",
    "active|INTEGER NOT NULL DEFAULT 0|",
    "categoryid|varchar(50)|",
    "itemid|varchar(100)|",
    "modid|varchar(100)|",
    "state|varchar(100)|",
    "startdate|varchar(20)|",
    "enddate|varchar(20)|",
    "attribute|text|",
    "@combohistory",
    "id|integer primary key AUTOINCREMENT|",
    "addtime|varchar(20)|",
    "modul|integer NOT NULL DEFAULT 0|",
    "textinfo|varchar(255) NOT NULL DEFAULT ''|",
    "sort|integer NOT NULL DEFAULT 0|",
    "@plugins_agent",
    "id|integer primary key AUTOINCREMENT|",
    "modtime|varchar(20)|",
    "agentname|varchar(155)|",
    "agenthelptext|text|",
    "active|integer NOT NULL DEFAULT 0|",
    "agentcode|text|",
    "@chat_friends",
    "id|integer primary key AUTOINCREMENT|",
    "chat_friends_name|varchar(50)|",
    "chat_friends_status|integer NOT NULL DEFAULT 0|",
    "@chat_private",
    "chat_private_id|integer primary key AUTOINCREMENT|",
    "chat_private_hash|varchar(150) NOT NULL DEFAULT ''|",
    "chat_private_time|integer NOT NULL DEFAULT 0|",
};

QList<SchemaDefinition::Table> parseTables()
{
    QList<SchemaDefinition::Table> result;
    for (const char *line : kTableData) {
        const QString text = QString::fromLatin1(line);
        if (text.startsWith(QLatin1Char('@'))) {
            result.append(SchemaDefinition::Table{text.mid(1), {}, {}});
        } else if (text.startsWith(QLatin1Char('#'))) {
            result.last().checkOrder = text.mid(1).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        } else {
            const QStringList parts = text.split(QLatin1Char('|'));
            SchemaDefinition::Column column;
            column.name = parts.at(0);
            column.definition = parts.at(1);
            const QString check = parts.at(2);
            if (check == QLatin1String("y") || check == QLatin1String("o"))
                column.checkDefinition = column.definition;
            else if (check.startsWith(QLatin1String("a:")))
                column.checkDefinition = check.mid(2);
            column.onlyByCheck = check == QLatin1String("o");
            result.last().columns.append(column);
        }
    }
    return result;
}

QString quotedIfReserved(const QString &name)
{
    if (name == QLatin1String("desc") || name == QLatin1String("separator"))
        return QLatin1Char('`') + name + QLatin1Char('`');
    return name;
}
} // namespace

const QList<SchemaDefinition::Table> &SchemaDefinition::tables()
{
    static const QList<Table> all = parseTables();
    return all;
}

const SchemaDefinition::Table *SchemaDefinition::table(const QString &name)
{
    for (const Table &t : tables()) {
        if (t.name == name)
            return &t;
    }
    return nullptr;
}

const SchemaDefinition::Column *SchemaDefinition::column(const QString &tableName, const QString &columnName)
{
    const Table *t = table(tableName);
    if (!t)
        return nullptr;
    for (const Column &c : t->columns) {
        if (c.name == columnName)
            return &c;
    }
    return nullptr;
}

const QStringList &SchemaDefinition::pictureColumns()
{
    static const QStringList columns = [] {
        QStringList all{QStringLiteral("image_thumb"), QStringLiteral("image")};
        for (int n = 2; n <= 40; ++n)
            all << QStringLiteral("image%1").arg(n);
        return all;
    }();
    return columns;
}

QString SchemaDefinition::engineDefinition(const QString &table, const QString &column, const QString &definition,
                                           bool mysql)
{
    QString result = definition;
    if (mysql) {
        result.replace(QLatin1String("AUTOINCREMENT"), QLatin1String("AUTO_INCREMENT"));
        // externalid stays a varchar: it is part of an index.
        if (table == QLatin1String("items") && column != QLatin1String("externalid")
            && result.startsWith(QLatin1String("varchar(255)"), Qt::CaseInsensitive))
            result = QStringLiteral("text") + result.mid(12);
        // The look-ups deliver coordinates as decimal text, which a strict server refuses for an integer.
        if (table == QLatin1String("ziplist") && (column == QLatin1String("ziplat") || column == QLatin1String("ziplng")))
            result = QStringLiteral("double NOT NULL DEFAULT 0");
    }
    return result;
}

QString SchemaDefinition::createStatement(const QString &tableName, bool mysql, bool checkedColumns)
{
    const Table *t = table(tableName);
    if (!t)
        return QString();
    QStringList parts;
    for (const Column &c : t->columns) {
        if (c.onlyByCheck)
            continue;
        // The items statement quotes desc on MySQL only; SQLite takes it bare.
        const QString name = (mysql || c.name != QLatin1String("desc")) ? quotedIfReserved(c.name) : c.name;
        parts.append(name + QLatin1Char(' ') + engineDefinition(tableName, c.name, c.definition, mysql));
    }
    if (checkedColumns) {
        for (const QString &name : t->checkOrder) {
            const Column *c = column(tableName, name);
            if (c && c->onlyByCheck)
                parts.append(quotedIfReserved(name) + QLatin1Char(' ')
                             + engineDefinition(tableName, name, c->checkDefinition, mysql));
        }
    }
    return QStringLiteral("create table if not exists ") + tableName + QStringLiteral(" (") + parts.join(QStringLiteral(", "))
        + QLatin1Char(')');
}

QString SchemaDefinition::addColumnStatement(const QString &tableName, const QString &columnName, bool mysql)
{
    const Column *c = column(tableName, columnName);
    if (!c || c->checkDefinition.isEmpty())
        return QString();
    return QStringLiteral("ALTER TABLE ") + tableName + QStringLiteral(" ADD COLUMN ") + quotedIfReserved(columnName)
        + QLatin1Char(' ') + engineDefinition(tableName, columnName, c->checkDefinition, mysql);
}

const QList<SchemaDefinition::Index> &SchemaDefinition::indexes()
{
    static const QList<Index> all = {
        {QStringLiteral("platformdata_pidx"),
         QStringLiteral("CREATE INDEX IF NOT EXISTS `platformdata_pidx` ON `platformdata` (`parentid`, `platformtype`)")},
        {QStringLiteral("cat_tree_temp_idx"),
         QStringLiteral("CREATE INDEX IF NOT EXISTS `cat_tree_temp_idx` ON `cat_tree_temp` (`catparentid`, `cattry`)")},
        {QStringLiteral("conversationsx_cidx"),
         QStringLiteral("CREATE INDEX IF NOT EXISTS `conversationsx_cidx` ON `conversationsx` (`cid`)")},
        {QStringLiteral("folders_idx"),
         QStringLiteral("CREATE INDEX IF NOT EXISTS `folders_idx` ON `folders` (`folderparentid`,`modul` ASC)")},
        {QStringLiteral("ziplist_idx"), QStringLiteral("CREATE INDEX IF NOT EXISTS `ziplist_idx` ON `ziplist` (`zipcode`)")},
        {QStringLiteral("items_idindex"),
         QStringLiteral("CREATE INDEX IF NOT EXISTS `items_idindex` ON `items` (`itemid` ASC)")},
        {QStringLiteral("items_kalaydoidx"),
         QStringLiteral("CREATE INDEX IF NOT EXISTS `items_kalaydoidx` ON `items` (`kalaydoid`, `account_kalaydo` ASC)")},
        {QStringLiteral("items_marktidx"),
         QStringLiteral("CREATE INDEX IF NOT EXISTS `items_marktidx` ON `items` (`marktdeid`, `account_marktde` ASC)")},
        {QStringLiteral("items_quokaidx"),
         QStringLiteral("CREATE INDEX IF NOT EXISTS `items_quokaidx` ON `items` (`quokaid`, `account_quoka` ASC)")},
        {QStringLiteral("items_ebayidx"),
         QStringLiteral("CREATE INDEX IF NOT EXISTS `items_ebayidx` ON `items` (`itemid`, `account` ASC)")},
        {QStringLiteral("items_idindex2"),
         QStringLiteral("CREATE INDEX IF NOT EXISTS `items_idindex2` ON `items` (`account`,`folder` ASC)")},
        {QStringLiteral("items_idindex3"),
         QStringLiteral("CREATE INDEX IF NOT EXISTS `items_idindex3` ON `items` (`folderold`,`starttime` ASC)")},
        {QStringLiteral("items_idindex4"),
         QStringLiteral("CREATE INDEX IF NOT EXISTS `items_idindex4` ON `items` (`folder`,`id` ASC)")},
        {QStringLiteral("items_idindex5"),
         QStringLiteral("CREATE INDEX IF NOT EXISTS `items_idindex5` ON `items` (`externalid`,`folder` ASC)")},
        {QStringLiteral("ip_items_platforms_idx"),
         QStringLiteral("CREATE UNIQUE INDEX IF NOT EXISTS `ip_items_platforms_idx` ON `ip_items_platforms` "
                        "(`ip_parentid`,`ip_platformtype` ASC)")},
        {QStringLiteral("external_push_idx"),
         QStringLiteral("CREATE UNIQUE INDEX IF NOT EXISTS `external_push_idx` ON `external_push` (`account`,`platformid` ASC)")},
        // The items update trigger looks up an ad's online copies by parentad;
        // without this index every update of an ad scans the whole table.
        {QStringLiteral("items_parentad_idx"),
         QStringLiteral("CREATE INDEX IF NOT EXISTS `items_parentad_idx` ON `items` (`parentad`)")},
        // The folder tree's counters (ads per folder, per folder of "Aktiv", unread
        // hits) are read from this index alone instead of the whole table.
        {QStringLiteral("items_foldercount_idx"),
         QStringLiteral("CREATE INDEX IF NOT EXISTS `items_foldercount_idx` ON `items` (`folder`, `folderactive`, "
                        "`messageunread`)")},
        // The conversation list picks its newest rows of a folder from this index alone,
        // without reading the stored message texts of every row.
        {QStringLiteral("conversationsx_listidx"),
         QStringLiteral("CREATE INDEX IF NOT EXISTS `conversationsx_listidx` ON `conversationsx` "
                        "(`archiv`, `folder`, `account`, `receiveddate`)")},
        // The conversation worker finds a stored willhaben, Quoka or Shpock conversation by its long key.
        {QStringLiteral("conversationsx_cidlongidx"),
         QStringLiteral("CREATE INDEX IF NOT EXISTS `conversationsx_cidlongidx` ON `conversationsx` (`cidlong`, `account`)")},
        // Message counts and price copies of an ad read its conversations by ad id.
        {QStringLiteral("conversationsx_adidx"),
         QStringLiteral("CREATE INDEX IF NOT EXISTS `conversationsx_adidx` ON `conversationsx` (`adid`)")},
        // The message count of an ad finds its platform rows by marketplace id.
        {QStringLiteral("ip_items_platforms_itemidx"),
         QStringLiteral("CREATE INDEX IF NOT EXISTS `ip_items_platforms_itemidx` ON `ip_items_platforms` (`ip_itemid`)")},
        // The listing worker's duplicate guards look for an ad of the same title (ignoring case, as
        // their LIKE compares) and account. MySQL indexes a text column by a leading part.
        {QStringLiteral("items_title_idx"),
         QStringLiteral("CREATE INDEX IF NOT EXISTS `items_title_idx` ON `items` (`title` COLLATE NOCASE, `account`)"),
         QStringLiteral("CREATE INDEX `items_title_idx` ON `items` (`title`(100), `account`)")},
        // The listing worker reads the queued pause, resume and end actions every round.
        {QStringLiteral("items_queuedaction_idx"),
         QStringLiteral("CREATE INDEX IF NOT EXISTS `items_queuedaction_idx` ON `items` (`canextend`, `folder`)")},
        // "Aktiv" in its default order (newest first) is read in index order: its first screenful needs
        // no sort of the whole folder. The expression and order match the list's ORDER BY. The active
        // sub-folder comes before the date, so the update trigger's MIN over one ad's copies keeps its
        // look-up by parentad instead of walking a whole folder in date order.
        {QStringLiteral("items_liststart_idx"),
         QStringLiteral("CREATE INDEX IF NOT EXISTS `items_liststart_idx` ON `items` (`folder`, `folderactive`, "
                        "datetime(`starttime`) DESC, `id`)"),
         QString(), true},
    };
    return all;
}

QString SchemaDefinition::indexStatement(const Index &index, bool mysql)
{
    if (mysql && !index.mysqlStatement.isEmpty())
        return index.mysqlStatement;
    QString statement = index.statement;
    if (mysql)
        statement.remove(QStringLiteral("IF NOT EXISTS "));
    return statement;
}

const QList<SchemaDefinition::Trigger> &SchemaDefinition::triggers()
{
    static const QList<Trigger> all = {
        {QStringLiteral("items_remove"),
         QStringLiteral("CREATE TRIGGER items_remove AFTER DELETE ON `items` BEGIN DELETE FROM ip_items_platforms WHERE "
                        "ip_parentid=OLD.id; END;"),
         QStringLiteral("CREATE TRIGGER items_remove AFTER DELETE ON `items` FOR EACH ROW DELETE FROM ip_items_platforms "
                        "WHERE ip_parentid=OLD.id")},
        {QStringLiteral("ip_items_platforms_afu"),
         QStringLiteral("CREATE TRIGGER ip_items_platforms_afu AFTER UPDATE ON `ip_items_platforms` WHEN (old.ip_active != "
                        "new.ip_active OR old.ip_catid != new.ip_catid OR old.ip_catattr != new.ip_catattr) begin   UPDATE "
                        "items SET do_update=1 WHERE id = new.ip_parentid; end;"),
         QStringLiteral("CREATE TRIGGER ip_items_platforms_afu AFTER UPDATE ON `ip_items_platforms` FOR EACH ROW BEGIN     "
                        "IF (old.ip_active != new.ip_active OR old.ip_catid != new.ip_catid OR old.ip_catattr != "
                        "new.ip_catattr) THEN         UPDATE items SET do_update=1 WHERE id = new.ip_parentid;     END IF; "
                        "END; ")},
        {QStringLiteral("items_bf_update_3"), QString(),
         QStringLiteral("CREATE TRIGGER items_bf_update_3 BEFORE UPDATE ON `items` FOR EACH ROW BEGIN     IF (new.folder > 0 "
                        "OR new.folder = -10) THEN         SELECT count(*), MIN(STR_TO_DATE(starttime, '%Y-%m-%d')) INTO "
                        "@v,@d FROM items WHERE parentad=new.id AND (folder = -9 OR folder = -7);        SET new.hasonline = "
                        "@v;        SET new.hasonlinesince = @d;    END IF;     SELECT sum(ip_viewcount), sum(ip_watchcount) "
                        "INTO @v,@w FROM ip_items_platforms WHERE ip_parentid=new.id;    IF (@v IS NULL) THEN SET @v=0; END "
                        "IF;    IF (@w IS NULL) THEN SET @w=0; END IF;    SET "
                        "new.totalviewcount=(@v+new.viewcount+new.marktdeviewcount+new.quokaviewcount+new.kalaydoviewcount);"
                        "    SET new.totalwatchcount=(@w+new.watchcount+new.quokawatchcount);END; ")},
        {QStringLiteral("items_af_update_1"),
         QStringLiteral("CREATE TRIGGER items_af_update_1 AFTER UPDATE ON `items` WHEN (new.folder > 0 OR new.folder = -10) "
                        "begin   UPDATE items SET hasonlinesince=(SELECT MIN(datetime(starttime)) FROM items WHERE "
                        "parentad=new.id AND (folder = -9 OR folder = -7)),hasonline=(SELECT count(*) FROM items WHERE "
                        "parentad=new.id AND (folder = -9 OR folder = -7)) WHERE id=new.id; end;"),
         QString()},
        {QStringLiteral("items_af_update_2"),
         QStringLiteral("CREATE TRIGGER items_af_update_2 AFTER UPDATE ON `items`WHEN (new.folder = -9 OR new.folder = -8 OR "
                        "new.folder = -7 OR new.folder = -2) begin   UPDATE items SET totalwatchcount=(ifnull((SELECT "
                        "sum(ip_watchcount) FROM ip_items_platforms WHERE "
                        "ip_parentid=new.id),0)+new.watchcount+new.quokawatchcount),totalviewcount=(ifnull((SELECT "
                        "sum(ip_viewcount) FROM ip_items_platforms WHERE "
                        "ip_parentid=new.id),0)+new.viewcount+new.marktdeviewcount+new.quokaviewcount+new.kalaydoviewcount) "
                        "WHERE id=new.id; end;"),
         QString()},
        {QStringLiteral("ip_items_platforms_afi"), QString(),
         QStringLiteral("CREATE TRIGGER ip_items_platforms_afi AFTER INSERT ON `ip_items_platforms` FOR EACH ROW BEGIN     "
                        "IF (new.ip_active = 1 AND new.ip_account > 0) THEN         UPDATE items SET do_update=1 WHERE id = "
                        "new.ip_parentid;     END IF; END; ")},
        {QStringLiteral("ip_items_platforms_afix"),
         QStringLiteral("CREATE TRIGGER ip_items_platforms_afix AFTER INSERT ON `ip_items_platforms` WHEN (new.ip_active = 1 "
                        "AND new.ip_account > 0) begin   UPDATE items SET do_update=1 WHERE id = new.ip_parentid; end;"),
         QString()},
    };
    return all;
}
