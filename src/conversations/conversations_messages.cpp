// The message view: the selected conversation's messages, oldest first.
#include "conversations/conversations.h"
#include "ui_conversations.h"

#include "storage/dbfunc.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QTimer>

void Conversations::on_messagelist_itemSelectionChanged()
{
    rebuildMessages();
    emit UpdateButtons();
}

void Conversations::rebuildMessages()
{
    removeW(ui->messageLayout);
    const QString id = firstSelectedId();
    if (id.isEmpty())
        return;
    QString json = m_db->selectOne(QStringLiteral("SELECT jsontextdata FROM conversationsx WHERE id=?"),
                                   {id.toLongLong()});
    if (json.trimmed().isEmpty())
        json = ConversationDocument::rebuildFromLegacy(*m_db, id);
    const QJsonArray messages = QJsonDocument::fromJson(json.toUtf8()).object().value(QLatin1String("messages")).toArray();
    for (const QJsonValue &value : messages) {
        const QJsonObject message = value.toObject();
        const bool own = message.value(QLatin1String("boundness")).toString() == QLatin1String("OUTBOUND");
        const QString when = Dbfunc::fixDateTime(message.value(QLatin1String("receivedDate")).toString());
        // Partner texts are outside text: shown as plain text, never as markup.
        auto *label = new QLabel(when + QLatin1Char('\n') + message.value(QLatin1String("textShort")).toString());
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        label->setAlignment(own ? Qt::AlignRight : Qt::AlignLeft);
        label->setObjectName(own ? QStringLiteral("ownMessage") : QStringLiteral("partnerMessage"));
        ui->messageLayout->addWidget(label);
    }
    ui->messageLayout->addStretch();
    QTimer::singleShot(0, this, &Conversations::focusDown);
}
