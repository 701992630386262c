// Offers and deals: the offer bubbles and end buttons of the message view, and the
// Shpock actions behind those buttons.
#include "conversations/conversations.h"
#include "ui_conversations.h"

#include "common/dialogrunner.h"
#include "common/requestwatch.h"
#include "common/shownerror.h"
#include "common/statics.h"
#include "marketplaces/api_shpock.h"
#include "marketplaces/makeanoffer.h"
#include "storage/dbfunc.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLocale>
#include <QPushButton>

#include <memory>

namespace {
// The failure of an offer step as the seller reads it: one whose request went out and whose
// answer was lost may have reached the partner.
QString offerFailure(const RequestWatch::NoConnectionProbe &probe, const QString &clientError)
{
    if (!probe.answerLost())
        return shownError(clientError);
    return QCoreApplication::translate("Conversations", "Gesendet, aber nicht bestätigt: ob es ankam, ist unbekannt. "
                                                        "Bitte in der Unterhaltung nachsehen, bevor Du es erneut versuchst.");
}
} // namespace

bool Conversations::offerKind(const QJsonObject &message)
{
    const QString kind = message.value(QLatin1String("type")).toString();
    if (kind == QLatin1String("cdc") || kind == QLatin1String("ca_dc"))
        return true;
    return (kind == QLatin1String("mo") || kind == QLatin1String("ao") || kind == QLatin1String("co_dc"))
        && message.contains(QLatin1String("offer"));
}

void Conversations::offerBookkeeping(const QJsonObject &message, ThreadState &state)
{
    QString kind = message.value(QLatin1String("type")).toString();
    if (kind.isEmpty())
        kind = QStringLiteral("MESSAGE");
    const QString lower = kind.toLower();
    if (lower == QLatin1String("message") || lower == QLatin1String("info"))
        return;
    state.lastSpecialKind = kind;
    state.lastSpecialDirection = message.value(QLatin1String("boundness")).toString();
    // An accepted own step closes the offer: its buttons no longer act.
    if (state.lastSpecialDirection == QLatin1String("OUTBOUND")
        && (kind == QLatin1String("ao") || kind == QLatin1String("cdc")))
        state.ownStepAccepted = message.value(QLatin1String("accepted")).toInt() == 1;
}

void Conversations::offerBubble(const QJsonObject &message, ThreadState &state, const QString &senderLink,
                                QString &style, QString &sender, QString &text)
{
    const bool own = message.value(QLatin1String("boundness")).toString() == QLatin1String("OUTBOUND");
    const QString kind = message.value(QLatin1String("type")).toString();
    const double offer = message.value(QLatin1String("offer")).toDouble();
    const QString amount = QLocale().toCurrencyString(offer).toHtmlEscaped();
    style = own ? QStringLiteral(".QLabel { margin-left:25px; background-color: ") + ownBubbleColor
                      + QStringLiteral("; color: ") + ownTextColor + QStringLiteral("; border-radius: 10px; }")
                : QStringLiteral(".QLabel { background-color: white; color: black; border-radius: 10px; }");
    sender = own ? state.ownSender : senderLink;
    if (kind == QLatin1String("mo")) {
        text = own ? tr("hast ein Angebot über %1 gemacht").arg(amount) : tr("hat Dir ein Angebot über %1 gemacht").arg(amount);
        if (!own)
            lastOfferAmount = offer;
    } else if (kind == QLatin1String("ao")) {
        text = own ? tr("hast das Angebot über %1 akzeptiert").arg(amount) : tr("hat das Angebot über %1; akzeptiert").arg(amount);
    } else if (kind == QLatin1String("co_dc")) {
        text = own ? tr("hast das Angebot über %1 akzeptiert").arg(amount) : tr("hat Dein Angebot über %1 akzeptiert").arg(amount);
    } else if (kind == QLatin1String("cdc")) {
        text = tr("Verkauft!");
        state.sold = true;
    } else {
        text = own ? tr("hast die Verhandlung abgebrochen") : tr("hat die Verhandlung abgebrochen");
        state.cancelled = true;
    }
    text += appendedStoredText(message);
}

void Conversations::addOfferOnlyLabel(const QJsonObject &document, ThreadState &state)
{
    const double amount =
        document.value(QLatin1String("paymentAnalyticsData")).toObject().value(QLatin1String("itemPriceInEuroCent")).toDouble()
        / 100;
    QString text = tr("Der Nutzer hat keine Nachricht geschrieben, Du hast aber ein Angebot über %1 EUR erhalten, noch "
                      "unterstützen wir das nicht, schau daher auf eBay Kleinanzeigen direkt")
                       .arg(QString::number(amount, 'g', 6));
    Statics::RemoveLinks(text, false);
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    text.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    const QDateTime now = QDateTime::currentDateTime();
    auto *label = new QLabel;
    label->setProperty("textonly", text);
    label->setProperty("date", now);
    addThreadLabel(label, QStringLiteral(".QLabel { background-color: rgb(255, 248, 190); color: black; border-radius: 10px; }"),
                   QStringLiteral("<div style=\"font-size: ") + state.fontSize + QStringLiteral("pt\">") + text
                       + QStringLiteral("<p style=\"text-align: right\"><small>")
                       + now.toString(QStringLiteral("dd.MM.yyyy HH:mm")) + QStringLiteral("</small></p></div>"),
                   true);
    if (document.contains(QLatin1String("flaggingDisabledDisplayMessage")))
        ui->messageField->setPlainText(document.value(QLatin1String("flaggingDisabledDisplayMessage")).toString());
    state.cancelled = true;
}

void Conversations::addEndControls(const ThreadState &state)
{
    const bool offerConversation =
        state.conversation.value(QStringLiteral("cid")).toString().toLower() == QLatin1String("offer");
    if (!offerConversation || state.sold || state.cancelled) {
        ui->frame_2->setVisible(!state.cancelled);
        return;
    }
    const auto addButton = [this, &state](const QString &text, void (Conversations::*slot)()) {
        auto *button = new QPushButton(text, ui->scrollAreaWidgetContents);
        button->setMinimumHeight(40);
        button->setEnabled(!state.ownStepAccepted);
        if (slot)
            connect(button, &QPushButton::clicked, this, slot);
        ui->messageLayout->addWidget(button);
    };
    if (state.lastSpecialKind == QLatin1String("ao") && state.lastSpecialDirection == QLatin1String("INBOUND")) {
        addButton(tr("Deal bestätigen!"), &Conversations::acceptDeal);
    } else if (state.lastSpecialKind == QLatin1String("ao") && state.lastSpecialDirection == QLatin1String("OUTBOUND")) {
        // What cancelling an accepted offer does on the marketplace is not known: no action.
        addButton(tr("Deal abbrechen!"), nullptr);
    } else {
        addButton(tr("Angebot von %1 annehmen").arg(QLocale().toCurrencyString(lastOfferAmount)), &Conversations::acceptOffer);
        addButton(tr("Gegenangebot machen"), &Conversations::makeAnOffer);
    }
    ui->frame_2->hide();
}

// ---- the Shpock actions ----

Api_Shpock *Conversations::shpockClientOf(const DbRow &account)
{
    return new Api_Shpock(account.value(QStringLiteral("username")).toString(),
                          account.value(QStringLiteral("password")).toString(),
                          account.value(QStringLiteral("iscompany")).toInt(), m_db, nullptr);
}

DbRow Conversations::offerAccount(QListWidgetItem *&item)
{
    const QList<QListWidgetItem *> selected = ui->messagelist->selectedItems();
    item = selected.isEmpty() ? nullptr : selected.first();
    if (!item)
        return {};
    const DbRead<DbRows> accounts =
        m_db->select(QStringLiteral("SELECT * FROM accounts WHERE id=?"), {item->data(kAccountRole).toLongLong()});
    // Unread, no offer is made: nothing is asked that could not go out.
    if (!accounts.ok()) {
        tellUnread(tr("Das Konto der Konversation konnte nicht gelesen werden"), accounts.error());
        item = nullptr;
        return {};
    }
    return accounts.value().isEmpty() ? DbRow() : accounts.value().first();
}

void Conversations::makeAnOffer()
{
    QListWidgetItem *item = nullptr;
    const DbRow account = offerAccount(item);
    if (!item)
        return;
    std::unique_ptr<MakeAnOffer> dialog(new MakeAnOffer(this, lastOfferAmount));
    dialog->setWindowModality(Qt::WindowModal);
    if (DialogRunner::exec(dialog.get()) != QDialog::Accepted || account.isEmpty()
        || account.value(QStringLiteral("platform")).toString() != QLatin1String("shpock"))
        return;
    const double amount = dialog->getOffer();
    const QString comment = dialog->getComment();
    std::unique_ptr<Api_Shpock> client(shpockClientOf(account));
    const RequestWatch::NoConnectionProbe probe;
    if (!client->makeOffer(item->data(kCidLongRole).toString(), amount, comment)) {
        Statics::showMessage(this, offerFailure(probe, client->GetLastErrorMessage()), 1);
        return;
    }
    appendOfferStep(item, comment, QStringLiteral("mo"), amount, false);
}

void Conversations::acceptOffer()
{
    offerAction(false);
}

void Conversations::acceptDeal()
{
    offerAction(true);
}

void Conversations::offerAction(bool deal)
{
    QListWidgetItem *item = nullptr;
    const DbRow account = offerAccount(item);
    if (!item || account.isEmpty())
        return;
    // The amount is read before the call: the thread shown is the one the button belongs to.
    const double amount = lastOfferAmount;
    std::unique_ptr<Api_Shpock> client(shpockClientOf(account));
    const QString key = item->data(kCidLongRole).toString();
    const RequestWatch::NoConnectionProbe probe;
    if (!(deal ? client->acceptDeal(key) : client->acceptOffer(key))) {
        Statics::showMessage(this, offerFailure(probe, client->GetLastErrorMessage()), 1);
        return;
    }
    if (deal)
        appendOfferStep(item, tr("Verkauft! Du hast den Deal bestätigt"), QStringLiteral("cdc"), amount, true);
    else
        appendOfferStep(item,
                        tr("Du hast das Angebot über %1 akzeptiert, Dein Partner muss den Deal noch bestätigen")
                            .arg(QLocale().toCurrencyString(amount)),
                        QStringLiteral("ao"), amount, true);
}

void Conversations::appendOfferStep(QListWidgetItem *item, const QString &text, const QString &type, double amount,
                                    bool accepted)
{
    QJsonObject message = ConversationDocument::ownMessage(
        text, type, QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    message.insert(QStringLiteral("offer"), amount);
    if (accepted)
        message.insert(QStringLiteral("accepted"), 1);
    // Re-read and appended in one unit of work, so a reply stored meanwhile stays.
    const auto result = ConversationDocument::appendOwnMessage(*m_db, item->data(kIdRole).toString(), message, {});
    if (result == ConversationDocument::AppendResult::Failed)
        qWarning() << "The offer step could not be stored:" << m_db->lastError;
    item->setData(kDraftRole, QString());
    on_messagelist_itemSelectionChanged();
}
