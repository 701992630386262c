#include "conversations/messageth.h"

#include "common/outsidefield.h"

#include "common/requestwatch.h"
#include "common/statics.h"
#include "conversations/conversationdocument.h"
#include "marketplaces/api_ebay_kleinanzeigen.h"
#include "marketplaces/api_marktde.h"
#include "marketplaces/api_quoka.h"
#include "marketplaces/api_shpock.h"
#include "marketplaces/api_willhaben.h"
#include "storage/dbfunc.h"
#include "storage/platformid.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QMutex>
#include <QThread>

#include <exception>
#include <memory>

namespace {

// The column is varchar(255): a longer client error would be refused by a strict server.
constexpr int kLastErrorLength = 255;
constexpr int kActivityTextLength = 254;

QMutex &factoryMutex()
{
    static QMutex mutex;
    return mutex;
}

MessageTh::ClientFactory &factory()
{
    static MessageTh::ClientFactory current;
    return current;
}

struct ClientDeleter
{
    void operator()(IApi *client) const { delete client; }
};

} // namespace

MessageTh::MessageTh(QString conversationId, QString text, QStringList files, bool viewerFlag)
    : QObject(nullptr)
    , m_text(std::move(text))
    , m_conversationId(std::move(conversationId))
    , m_files(std::move(files))
    , m_viewer(viewerFlag)
{
}

MessageTh::~MessageTh() = default;

IApi *MessageTh::createClient(const QMap<QString, QVariant> &account, Dbfunc *db)
{
    const auto text = [&account](const char *column) { return account.value(QLatin1String(column)).toString(); };
    const QString platform = text("platform");
    const QString lower = platform.toLower();
    if (platform == PlatformId::ebayKleinanzeigen())
        return new Api_Ebay_Kleinanzeigen(text("username"), text("password"),
                                          Statics::GetTokenFromString(text("token")), nullptr);
    if (lower == PlatformId::marktDe().toLower())
        return new Api_MarktDe(text("username"), text("password"), db);
    if (lower == PlatformId::quoka().toLower())
        return new Api_Quoka(text("username"), text("password"), text("token"), db);
    if (lower == PlatformId::shpock())
        return new Api_Shpock(text("username"), text("password"), account.value(QStringLiteral("iscompany")).toInt(),
                              db, nullptr);
    if (lower == PlatformId::willhaben())
        return new Api_Willhaben(text("username"), text("password"), text("extradata"), text("token"), db);
    return nullptr;
}

void MessageTh::setClientFactory(const ClientFactory &clientFactory)
{
    QMutexLocker lock(&factoryMutex());
    factory() = clientFactory;
}

QString MessageTh::lostAnswerText()
{
    return tr("Die Nachricht wurde gesendet, aber nicht bestätigt: ob sie ankam, ist unbekannt. Bitte in der "
              "Unterhaltung nachsehen, bevor Du sie erneut sendest.");
}

bool MessageTh::isViewer()
{
    const QVariant sync = QCoreApplication::instance()->property("mysqlsyncworkstation");
    return sync.isValid() && !sync.toBool();
}

void MessageTh::start(MessageTh *worker, QObject *newsReceiver)
{
    qRegisterMetaType<NewsItem>("NewsItem");
    auto *thread = new QThread;
    worker->moveToThread(thread);
    connect(thread, &QThread::started, worker, &MessageTh::doWork, Qt::QueuedConnection);
    if (newsReceiver)
        connect(worker, SIGNAL(sendaddNewsItem(NewsItem)), newsReceiver, SLOT(addNewsItem(NewsItem)),
                Qt::BlockingQueuedConnection);
    connect(worker, &MessageTh::finished, thread, &QThread::quit);
    connect(worker, &MessageTh::finished, worker, &QObject::deleteLater);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start(QThread::IdlePriority);
}

void MessageTh::doWork()
{
    bool sent = false;
    QString error;
    try {
        Dbfunc db(true, QStringLiteral("messageObjectTh"));
        sent = send(db, error);
    } catch (const std::exception &e) {
        qCritical() << "Reply worker stopped by an exception:" << e.what();
        sent = false;
        error = tr("Unbekannter Fehler beim Senden der Nachricht");
    }
    emit done(sent, sent ? QString() : error, m_conversationId);
    emit finished();
}

void MessageTh::keepError(Dbfunc &db, const QString &error)
{
    // The sender is told the error either way; the row keeps it only where the store took it.
    if (!db.executeSQL(QStringLiteral("UPDATE conversationsx SET lasterror=? WHERE id=?"),
                       {error.left(kLastErrorLength), Dbfunc::idValue(m_conversationId)}))
        qWarning().noquote() << "Conversation" << m_conversationId << "keeps no note of its error:" << db.lastError;
}

bool MessageTh::send(Dbfunc &db, QString &error)
{
    // Nothing is sent on what could not be read: the reply is refused with the cause.
    const auto unread = [&](const QString &what, const QString &dbError) {
        qWarning().noquote() << "Reply to conversation" << m_conversationId << "not sent:" << what
                             << "could not be read:" << dbError;
        error = tr("Die Nachricht wurde nicht gesendet: die Datenbank konnte nicht gelesen werden (%1).")
                    .arg(Dbfunc::failureCause(dbError));
        return false;
    };
    const DbRead<DbRows> conversationsRead = db.select(
        QStringLiteral("SELECT id,adtitle,adid,cid,cidlong,account,buyername,sellername,role,jsontextdata "
                       "FROM conversationsx WHERE id=?"),
        {Dbfunc::idValue(m_conversationId)});
    if (!conversationsRead.ok())
        return unread(QStringLiteral("the conversation"), conversationsRead.error());
    const DbRows &conversations = *conversationsRead;
    if (conversations.isEmpty()) {
        error = tr("Die Nachricht mit der ID %1 wurde nicht gefunden").arg(m_conversationId);
        return false;
    }
    const DbRow conversation = conversations.first();
    const auto field = [&conversation](const char *column) { return conversation.value(QLatin1String(column)).toString(); };
    QJsonObject document;
    if (!ConversationDocument::read(field("jsontextdata"), document)) {
        error = tr("Unbekannter Fehler beim Senden der Nachricht");
        return false;
    }

    const DbRead<DbRows> accountsRead = db.select(QStringLiteral("SELECT * FROM accounts WHERE id = ?"),
                                                  {conversation.value(QStringLiteral("account")).toLongLong()});
    if (!accountsRead.ok())
        return unread(QStringLiteral("its account"), accountsRead.error());
    const DbRows &accounts = *accountsRead;
    if (accounts.isEmpty()) {
        error = tr("Das Konto mit der ID %1 wurde nicht gefunden").arg(field("account"));
        keepError(db, error);
        return false;
    }
    const DbRow account = accounts.first();

    // The ad's values go first; the conversation's fill what the ad left. An empty ad id
    // would match every unlisted ad, so it looks up nothing.
    QString text = m_text;
    QString shortcutsError;
    if (!field("adid").isEmpty()) {
        const DbRead<DbRows> ads = db.select(QStringLiteral("SELECT * FROM items WHERE itemid=?"), {field("adid")});
        if (!ads.ok())
            return unread(QStringLiteral("its ad"), ads.error());
        if (!ads->isEmpty() && !Statics::ReplaceShortCuts(ads->first(), text, &db, &shortcutsError))
            return unread(QStringLiteral("the text shortcuts"), shortcutsError);
    }
    if (!Statics::ReplaceShortCuts(conversation, text, &db, &shortcutsError))
        return unread(QStringLiteral("the text shortcuts"), shortcutsError);
    const QString signature = account.value(QStringLiteral("signtext")).toString();
    if (!signature.trimmed().isEmpty())
        text += QStringLiteral("\r\n") + signature;

    const QString platform = account.value(QStringLiteral("platform")).toString();
    ClientFactory make;
    {
        QMutexLocker lock(&factoryMutex());
        make = factory();
    }
    std::unique_ptr<IApi, ClientDeleter> client(make ? make(account, &db) : createClient(account, &db));
    if (!client) {
        error = tr("Es wurde keine Nachrichtenfunktion für die Plattform %1 gefunden").arg(platform);
        keepError(db, error);
        return false;
    }

    // willhaben answers in the thread of the latest message that carries a client message id.
    QString key = field("cid");
    if (platform.toLower() == PlatformId::willhaben()) {
        // A message whose client message id can't be read names no thread.
        const FieldRead<QJsonArray> messages = OutsideField::array(document, QStringLiteral("messages"));
        for (const QJsonValue &message : messages.ok() ? messages.value() : QJsonArray()) {
            const FieldRead<QString> clientMessageId = OutsideField::object(message).then([](const QJsonObject &object) {
                return OutsideField::text(object, QStringLiteral("clientMessageId"));
            });
            if (clientMessageId.ok() && !clientMessageId.value().trimmed().isEmpty())
                key = clientMessageId.value();
        }
    }
    const RequestWatch::NoConnectionProbe probe;
    if (!client->ResponseToMessage(key, field("cidlong"), text, m_files)) {
        // The reply may have reached the partner: not to be sent again before the seller looked.
        error = probe.answerLost() ? lostAnswerText() : client->GetLastErrorMessage();
        client.reset();
        keepError(db, error);
        return false;
    }
    client.reset();

    const QString now = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    QJsonObject message = ConversationDocument::ownMessage(text, QStringLiteral("MESSAGE"), now);
    if (!m_files.isEmpty()) {
        const QString folder = db.getCurrentMessageImageDir();
        QJsonArray attachments;
        for (int i = 0; i < m_files.size(); ++i) {
            const QString name = Statics::HashString(field("cid") + field("cidlong") + now + QString::number(i))
                + QLatin1Char('.') + QFileInfo(m_files.at(i)).suffix();
            if (!folder.isEmpty())
                QFile::copy(m_files.at(i), folder + name);
            attachments.append(QJsonObject{{QStringLiteral("url"), name}, {QStringLiteral("title"), name}});
        }
        message.insert(QStringLiteral("attachments"), attachments);
    }

    const QString activityText = tr("Geantwortet: %1").arg(m_text).left(kActivityTextLength);
    int newsId = 0;
    const QMap<QString, QVariant> summary{{QStringLiteral("lasterror"), QStringLiteral("")},
                                          {QStringLiteral("receiveddate"), now},
                                          {QStringLiteral("textshort"), text},
                                          {QStringLiteral("boundness"), QStringLiteral("OUTBOUND")}};
    const auto records = [&]() {
        // A missing statistic or activity entry does not undo a sent reply: logged only.
        if (!db.addStat(account.value(QStringLiteral("id")).toString(), field("adid"), QStringLiteral("answer"), now))
            qWarning().noquote() << "The reply to conversation" << field("id") << "is not counted:" << db.lastError;
        newsId = db.insertSql(QStringLiteral("INSERT INTO itemshistory (price,pricetype,indate,textinfo,title,platform,"
                                             "infotype,itemid) VALUES (0,0,?,?,?,'','answer',?)"),
                              {now, activityText, field("adtitle"), field("id")});
        if (newsId <= 0)
            qWarning().noquote() << "The reply to conversation" << field("id") << "has no activity entry:" << db.lastError;
        else if (db.isMysql && m_viewer
                 && !db.executeSQL(QStringLiteral("INSERT INTO clienttoserver (newsid) VALUES (?)"), {newsId}))
            qWarning().noquote() << "The activity entry" << newsId << "is not passed to the server:" << db.lastError;
        return true;
    };
    if (ConversationDocument::appendOwnMessage(db, field("id"), message, summary, records)
        != ConversationDocument::AppendResult::Appended) {
        // The marketplace has the reply; the next refresh of the conversation brings it.
        qWarning() << "Reply to conversation" << field("id") << "was sent but could not be stored";
        return true;
    }
    if (newsId > 0) {
        // Unread, the entry shows when the activity list is next read.
        const DbRead<QList<NewsItem>> news = db.selectNews(QStringLiteral("id=") + QString::number(newsId));
        if (news.ok() && !news->isEmpty())
            emit sendaddNewsItem(news->first());
    }
    return true;
}
