// The message view: the selected conversation as a column of bubbles with its notes,
// pictures, offer controls and hints, and the same thread as a printable document.
#include "conversations/conversations.h"
#include "ui_conversations.h"

#include "adlist/foldermodel.h"
#include "adlist/picturecache.h"
#include "common/clicklabel.h"
#include "common/picturecheck.h"
#include "common/statics.h"
#include "conversations/aspectratiopixmaplabel.h"
#include "conversations/saveasmenu.h"
#include "storage/dbfunc.h"

#include <QDate>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QUrl>

namespace {

const char kDateFormat[] = "yyyy-MM-dd HH:mm:ss";
const char kShownDateFormat[] = "dd.MM.yyyy HH:mm";
const char kSeparator[] = "<hr style=\"margin-top: 15px; margin-bottom: 15px\"/>";
const char kNoteColors[] = "background-color: rgb(255, 248, 190); color: black; border-radius: 10px; }";
const char kPartnerStyle[] = ".QLabel { background-color: white; color: black; border-radius: 10px; }";
// Pictures are decoded once at this size at most; the label scales them further.
const QSize kPictureBox(640, 640);
// Longer "suffixes" are no file suffix but a stored title.
constexpr int kMaxSuffixLength = 8;

// The block style of the printed thread, taken from the label's style sheet.
QString inlineStyle(QString sheet)
{
    sheet.remove(QStringLiteral(".QLabel {"));
    sheet.remove(QStringLiteral(".ClickLabel {"));
    sheet.remove(QLatin1Char('}'));
    sheet.replace(QStringLiteral("background-color: white"), QStringLiteral("background-color: rgb(245, 244, 247)"));
    sheet.remove(QStringLiteral("margin-left:25px;"));
    return sheet;
}

QString lineBreaks(QString text, const QString &pair, const QString &single)
{
    text.replace(QStringLiteral("\r\n"), pair);
    text.replace(QLatin1Char('\r'), single);
    text.replace(QLatin1Char('\n'), single);
    return text;
}

// A name without any path part.
bool plainFileName(const QString &name)
{
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\'))
        && !name.contains(QLatin1String("..")) && !name.contains(QLatin1Char(':'));
}

} // namespace

QString Conversations::prepareMessageText(const QString &stored, bool full)
{
    // Outside text: escaped before any markup of ours is added.
    QString text = stored.toHtmlEscaped();
    Statics::RemoveLinks(text, false);
    const int sold = text.indexOf(QStringLiteral("Artikel bereits verkauft? Löschen Sie "));
    if (sold >= 0)
        text.truncate(sold);
    const QString from = QStringLiteral("Nachricht von:");
    const int fromAt = text.indexOf(from);
    if (fromAt >= 0)
        text = text.mid(fromAt + from.size()).trimmed();
    while (!text.isEmpty() && (text.endsWith(QLatin1Char('\n')) || text.endsWith(QLatin1Char('\r')))) {
        text.chop(1);
        text = text.trimmed();
    }
    return full ? lineBreaks(text, QStringLiteral(" <br><br>"), QStringLiteral(" <br>"))
                : lineBreaks(text, QStringLiteral("<br><br>"), QStringLiteral("<br>"));
}

QString Conversations::appendedStoredText(const QJsonObject &message)
{
    const QString stored = message.value(QLatin1String("textShort")).toString();
    if (stored.isEmpty())
        return QString();
    return QStringLiteral("<br/><br/>") + lineBreaks(stored.toHtmlEscaped(), QStringLiteral("<br><br>"), QStringLiteral("<br>"));
}

QString Conversations::fontSizeText() const
{
    return QString::number(ui->scrollArea->font().pointSizeF());
}

QLabel *Conversations::addThreadLabel(QLabel *label, const QString &style, const QString &text, bool links)
{
    label->setParent(ui->scrollAreaWidgetContents);
    label->setTextFormat(Qt::RichText);
    label->setWordWrap(true);
    label->setMargin(5);
    label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::MinimumExpanding);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse);
    // Links go through our own opener, which takes web addresses only.
    label->setOpenExternalLinks(false);
    if (links)
        connect(label, &QLabel::linkActivated, this, &Conversations::openMessageLink);
    label->setStyleSheet(style);
    label->setText(text);
    ui->messageLayout->addWidget(label);
    messageLabels << label;
    return label;
}

void Conversations::openMessageLink(const QString &link)
{
    const QString scheme = QUrl(link).scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        Statics::openUrl(link, Statics::getBrowserPath(m_db));
}

void Conversations::addHint(const QString &text, const QString &style)
{
    QLabel *hint = addThreadLabel(new QLabel, style, text, false);
    hint->adjustSize();
}

void Conversations::placeNote(const DbRow &note, ThreadState &state)
{
    const QString created = note.value(QStringLiteral("created")).toString();
    const QString shownDate =
        QDateTime::fromString(created, QLatin1String(kDateFormat)).toString(QLatin1String(kShownDateFormat));
    const QString stored = note.value(QStringLiteral("note")).toString();
    const QString escaped = stored.toHtmlEscaped();
    QString text = escaped;
    QString style;
    if (state.full) {
        Statics::RemoveLinks(text, false);
        text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
        text.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
        style = QStringLiteral(".ClickLabel { ") + QLatin1String(kNoteColors);
    } else {
        style = QStringLiteral(".QLabel { ") + QLatin1String(kNoteColors);
    }
    const QString body = QStringLiteral("<div style=\"font-size: ") + state.fontSize + QStringLiteral("pt\"><b>")
        + tr("Deine Notiz") + QStringLiteral("</b><br/><br/>") + text
        + QStringLiteral("<p style=\"text-align: right\"><small>") + shownDate + QStringLiteral("</small></p></div>");
    if (state.full) {
        auto *label = new ClickLabel;
        label->setProperty("myid", note.value(QStringLiteral("id")));
        label->setProperty("textonly", stored);
        label->setProperty("date", shownDate);
        connect(label, &ClickLabel::doubleClicked, this, &Conversations::noteLabelDoubleClicked);
        addThreadLabel(label, style, body, true);
    } else {
        addThreadLabel(new QLabel, style, body, true);
    }
    state.placedNotes << note.value(QStringLiteral("id")).toLongLong();
    printDocument += QLatin1String(kSeparator) + QStringLiteral("<div style=\"padding: 16px; ") + inlineStyle(style)
        + QStringLiteral("\"><p><b>") + tr("Deine Notiz") + QLatin1Char(' ') + shownDate + QStringLiteral("</b><br/><br/>")
        + lineBreaks(escaped, QStringLiteral("<br><br>"), QStringLiteral("<br>")) + QStringLiteral("</p></div>");
}

QString Conversations::attachmentPath(const QJsonObject &attachment) const
{
    const QString url = attachment.value(QLatin1String("url")).toString();
    const QString title = attachment.value(QLatin1String("title")).toString();
    const QString folder = QDir(m_db->getCurrentMessageImageDir()).absolutePath() + QLatin1Char('/');
    // Only files of the picture folder are shown; stored names never lead out of it.
    const QString suffix = title.section(QLatin1Char('.'), -1);
    if (suffix.size() <= kMaxSuffixLength && (suffix.isEmpty() || plainFileName(suffix))) {
        const QString hashed = folder + Statics::HashString(url) + QLatin1Char('.') + suffix;
        if (QFileInfo(hashed).isFile())
            return hashed;
    }
    if (plainFileName(url) && QFileInfo(folder + url).isFile())
        return folder + url;
    return QString();
}

void Conversations::addPictures(const QJsonObject &message, const QString &bubbleStyle, const ThreadState &state)
{
    for (const QJsonValue &value : message.value(QLatin1String("attachments")).toArray()) {
        const QString path = attachmentPath(value.toObject());
        if (path.isEmpty())
            continue;
        if (state.full) {
            // Its leading bytes only: the picture itself is read and decoded on a picture thread.
            QString refusal;
            if (PictureCheck::fileFormat(path, &refusal).isEmpty()) {
                qWarning() << "Can't read image" << path << ", qr stopped with error" << refusal;
                continue;
            }
        }
        bool loading = false;
        const QPixmap picture = PictureCache::file(path, kPictureBox, &loading);
        if (picture.isNull() && !loading) {
            if (state.full)
                qWarning() << "Can't read image" << path << "with error" << "no picture";
            continue;
        }
        auto *label = new AspectRatioPixmapLabel(ui->scrollAreaWidgetContents);
        label->setScaledContents(true);
        label->setMargin(10);
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Expanding);
        if (!loading)
            label->setPixmap(picture);
        label->setStyleSheet(bubbleStyle);
        ui->messageLayout->addWidget(label);
        messageLabels << label;
        const QString printed = QStringLiteral("<div><img alt=\"\" src=\"")
            + QUrl::fromLocalFile(path).toString().toHtmlEscaped()
            + QStringLiteral("\" style=\"max-width: 80%; max-height: 800px\"></div>");
        printDocument += printed;

        auto *menu = new SaveAsMenu(nullptr);
        menu->imageLabel = label;
        menu->filePath = path;
        menu->dialogParent = this;
        label->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(label, &QWidget::customContextMenuRequested, menu, &SaveAsMenu::showMenu);
        attachmentMenus << menu;
        if (loading)
            fillInPicture(label, menu, path, printed, state.full);
    }
}

void Conversations::fillInPicture(QLabel *label, SaveAsMenu *menu, const QString &path, const QString &printed,
                                  bool full)
{
    // The label goes with the thread it shows, and its connection with it.
    connect(PictureCache::notifier(), &PictureCacheSignals::fileLoaded, label,
            [this, label, menu, path, printed, full](const QString &loaded) {
                if (loaded != path)
                    return;
                bool loading = false;
                const QPixmap picture = PictureCache::file(path, kPictureBox, &loading);
                if (loading)
                    return;
                if (!picture.isNull()) {
                    const QScrollBar *bar = ui->scrollArea->verticalScrollBar();
                    const bool atEnd = bar->value() == bar->maximum();
                    label->setPixmap(picture);
                    // A thread read from its end stays at its end as its pictures come in.
                    if (atEnd)
                        QTimer::singleShot(0, this, &Conversations::focusDown);
                    return;
                }
                if (full)
                    qWarning() << "Can't read image" << path << "with error" << "no picture";
                messageLabels.removeAll(label);
                attachmentMenus.removeAll(menu);
                printDocument.remove(printed);
                menu->deleteLater();
                label->deleteLater();
            });
}

void Conversations::addMessage(const QJsonObject &message, ThreadState &state)
{
    DbRow &row = state.conversation;
    const QString boundness = message.value(QLatin1String("boundness")).toString();
    const bool own = boundness == QLatin1String("OUTBOUND");
    const QString role = row.value(QStringLiteral("role")).toString().toLower();
    QString senderLink;
    if ((boundness == QLatin1String("INBOUND") && role == QLatin1String("seller"))
        || (boundness == QLatin1String("OUTBOUND") && role == QLatin1String("buyer")))
        senderLink = Statics::GetUserLinkNameFromBuyer(row);
    else if ((boundness == QLatin1String("OUTBOUND") && role == QLatin1String("seller"))
             || (boundness == QLatin1String("INBOUND") && role == QLatin1String("buyer")))
        senderLink = Statics::GetUserLinkNameFromSeller(row);
    senderLink.replace(QStringLiteral("TEXTCOLOR"),
                       boundness == QLatin1String("INBOUND") ? QStringLiteral("black") : QStringLiteral("white"));

    const QDateTime when =
        QDateTime::fromString(Dbfunc::fixDateTime(message.value(QLatin1String("receivedDate")).toString()),
                              QLatin1String(kDateFormat));
    const QString clock = when.toString(QStringLiteral("HH:mm"));
    const QString fullTime = when.toString(QStringLiteral("dd.MM.yyyy")) + QLatin1Char(' ') + tr("%1 Uhr").arg(clock);
    QString shownTime = fullTime;
    if (when.isValid() && when.date() == QDate::currentDate())
        shownTime = tr("%1 Uhr").arg(clock);
    else if (when.isValid() && when.date() == QDate::currentDate().addDays(-1))
        shownTime = tr("Gestern, %1 Uhr").arg(clock);

    QString text = prepareMessageText(message.value(QLatin1String("textShort")).toString(), state.full);
    text.replace(QStringLiteral("spancolor"), own ? ownTextColor : QStringLiteral("blue"));
    QString kind = message.value(QLatin1String("type")).toString();
    if (kind.isEmpty())
        kind = QStringLiteral("MESSAGE");

    const QString ownMessageStyle = QStringLiteral(".QLabel { margin-left:25px; background-color: ") + ownBubbleColor
        + QStringLiteral("; color: ") + ownTextColor;
    QString style;
    QString sender;
    if (offerKind(message)) {
        offerBubble(message, state, senderLink, style, sender, text);
    } else if (kind == QLatin1String("MESSAGE")) {
        style = own ? ownMessageStyle + QStringLiteral("; border-radius: 10px }")
                    : QStringLiteral(".QLabel { background-color: white; color: black; border-radius: 10px;}");
        if (own) {
            sender = state.ownSender;
        } else {
            const QString account = row.value(QStringLiteral("account")).toString();
            QString accountPart;
            if (state.full && accountNames.contains(account) && accountNames.size() > 1)
                accountPart = QStringLiteral(" (") + accountNames.value(account).toHtmlEscaped() + QLatin1Char(')');
            const QString platform = row.value(QStringLiteral("platform")).toString().toHtmlEscaped();
            sender = state.full ? tr("%1 über %2%3").arg(senderLink, platform, accountPart)
                                : tr("%1 über %2").arg(senderLink, platform);
        }
    } else if (kind == QLatin1String("li")) {
        style = own ? ownMessageStyle + QStringLiteral("; border-radius: 10px; }") : QLatin1String(kPartnerStyle);
        sender = tr("Info");
        text = tr("Du verkaufst %1 für %2,00&euro;")
                   .arg(row.value(QStringLiteral("adtitle")).toString().toHtmlEscaped(),
                        row.value(QStringLiteral("price")).toString().toHtmlEscaped())
            + appendedStoredText(message);
    } else if (kind == QLatin1String("info")) {
        style = own ? QStringLiteral(".QLabel { margin-left:25px; background-color: #e3f4e8; color: black; border-radius: 10px; }")
                    : QStringLiteral(".QLabel { background-color: #e3f4e8; color: black; border-radius: 10px; }");
        sender = QStringLiteral("shpock");
    } else {
        style = (own ? QStringLiteral(".QLabel { margin-left:25px; ") : QStringLiteral(".QLabel { "))
            + QLatin1String(kNoteColors);
        sender = tr("Deine Notiz");
    }

    if (state.full && state.firstMessage) {
        QString adId = row.value(QStringLiteral("adid")).toString();
        const QStringList parts = adId.split(QLatin1Char('|'));
        if (adId.contains(QLatin1Char('|')) && parts.size() > 1)
            adId = parts.at(1);
        text += QStringLiteral(" <br/><br/>") + tr("Anzeigennummer") + QStringLiteral(": ") + adId.toHtmlEscaped();
    }

    QLabel *bubble = addThreadLabel(new QLabel, QStringLiteral(".QLabel { background-color: #FFFFFF; }"), QString(), true);
    bubble->setProperty("datetime", message.value(QLatin1String("receivedDate")).toString());
    bubble->setStyleSheet(style);
    bubble->setText(QStringLiteral("<div style=\"font-size: ") + state.fontSize + QStringLiteral("pt\"><b>") + sender
                    + QStringLiteral("</b><br/><br/>") + text + QStringLiteral("<p style=\"text-align: right\"><small>")
                    + shownTime + QStringLiteral("</small></p></div>"));

    if (state.accountExists && message.contains(QLatin1String("attachments")))
        addPictures(message, style, state);

    QString block = QStringLiteral("<p><b>") + sender + QLatin1Char(' ') + fullTime + QStringLiteral("</b><br/><br/>")
        + text + QStringLiteral("</p>");
    QString printStyle = style;
    if (state.full && (sender.contains(tr("Du über")) || sender.contains(tr("Du hast")))
        && printStyle.contains(ownBubbleColor)) {
        printStyle.replace(ownBubbleColor, QStringLiteral("#fff"));
        printStyle.replace(QStringLiteral("color: #ffffff"), QStringLiteral("color: #000000"));
        block.replace(QStringLiteral("color: #ffffff"), QStringLiteral("color: #000000"));
    }
    printDocument += QLatin1String(kSeparator) + QStringLiteral("<div style=\"padding: 16px; ") + inlineStyle(printStyle)
        + QStringLiteral("\">") + block + QStringLiteral("</div>");
}

void Conversations::on_messagelist_itemSelectionChanged()
{
    renderThread(true);
}

void Conversations::rebuildMessages()
{
    renderThread(false);
}

void Conversations::renderThread(bool full)
{
    // What the thread shows is read before the view is cleared: unread, it keeps what it showed.
    const QList<QListWidgetItem *> chosen = ui->messagelist->selectedItems();
    const QString chosenId = chosen.isEmpty() ? QString() : chosen.first()->data(kIdRole).toString();
    DbRead<DbRows> rows = DbRead<DbRows>::read({});
    DbRead<DbRows> accounts = DbRead<DbRows>::read({});
    DbRead<DbRows> notes = DbRead<DbRows>::read({});
    DbRead<QString> keywords = DbRead<QString>::read(QString());
    if (!chosenId.isEmpty()) {
        rows = m_db->select(QStringLiteral("SELECT * FROM conversationsx WHERE id=?"), {Dbfunc::idValue(chosenId)});
        if (rows.ok() && !rows.value().isEmpty()) {
            accounts = m_db->select(QStringLiteral("SELECT * FROM accounts WHERE id=?"),
                                    {rows.value().first().value(QStringLiteral("account")).toLongLong()});
            notes = m_db->select(QStringLiteral("SELECT * FROM conversationsx_notes WHERE parentid=? ORDER BY created ASC"),
                                 {Dbfunc::idValue(chosenId)});
            if (full)
                keywords = m_db->selectOne(QStringLiteral("SELECT keywords FROM items WHERE sale_convid = ?"),
                                           {Dbfunc::idValue(chosenId)});
        }
        if (!rows.ok() || !accounts.ok() || !notes.ok() || !keywords.ok()) {
            const QString error = !rows.ok()       ? rows.error()
                                  : !accounts.ok() ? accounts.error()
                                  : !notes.ok()    ? notes.error()
                                                   : keywords.error();
            tellUnread(tr("Die Konversation konnte nicht gelesen werden"), error);
            return;
        }
    }

    ui->messageLayout->setSizeConstraint(QLayout::SetMinimumSize);
    removeW(ui->messageLayout);
    ui->messageLayout->addStretch(1);
    for (SaveAsMenu *menu : qAsConst(attachmentMenus))
        menu->deleteLater();
    attachmentMenus.clear();
    messageLabels.clear();
    if (full)
        ui->frame_2->setEnabled(false);

    const QList<QListWidgetItem *> selected = ui->messagelist->selectedItems();
    if (selected.isEmpty()) {
        if (full) {
            ui->messageField->clear();
            attachmentFiles.clear();
            showAttachmentButtons();
            emit UpdateButtons();
        }
        return;
    }
    QListWidgetItem *item = selected.first();
    const QString id = item->data(kIdRole).toString();
    if (id != chosenId || rows.value().isEmpty())
        return;

    ThreadState state;
    state.full = full;
    state.conversation = rows.value().first();
    state.fontSize = fontSizeText();
    const DbRow &row = state.conversation;
    if (full) {
        const bool rating = row.value(QStringLiteral("ratingPossible")).toInt() == 1;
        ui->FeedbackFrame->setVisible(rating);
        ui->FeedbackLine->setVisible(rating);
    }
    printDocument = (full ? QStringLiteral("<html><head><meta charset=\"utf-8\"><body>")
                          : QStringLiteral("<html><head><meta charset=\"utf-8\"></head><body>"))
        + QStringLiteral("<div style=\"margin: 20px\"><h2 align=center>")
        + tr("Nachrichtenverlauf zu<br/><small>%1 (Anzeigennummer: %2)</small>")
              .arg(row.value(QStringLiteral("adtitle")).toString().toHtmlEscaped(),
                   row.value(QStringLiteral("adid")).toString().toHtmlEscaped())
        + QStringLiteral("</h2>");
    // Offers belong to their thread: nothing is carried over from the conversation shown before.
    lastOfferAmount = 0;

    markRead(item, row, full);

    const QString account = row.value(QStringLiteral("account")).toString();
    SetTemplates(account);
    templateAccountId = account.toInt();
    state.accountExists = !accounts.value().isEmpty();
    state.ownSender = tr("Du hast geschrieben");
    const QString accountName =
        accounts.value().isEmpty() ? QString() : accounts.value().first().value(QStringLiteral("accountname")).toString();
    if (!accountName.isEmpty())
        state.ownSender = tr("Du über „%1“").arg(accountName.toHtmlEscaped());

    QString json = row.value(QStringLiteral("jsontextdata")).toString();
    if (json.trimmed().isEmpty())
        json = ConversationDocument::rebuildFromLegacy(*m_db, id);

    const QJsonDocument parsed = QJsonDocument::fromJson(json.toUtf8());
    const QJsonObject document = parsed.object();
    if (parsed.isObject() && document.contains(QLatin1String("messages"))) {
        const QJsonArray messages = document.value(QLatin1String("messages")).toArray();
        if (full && messages.isEmpty() && document.contains(QLatin1String("paymentAnalyticsData")))
            addOfferOnlyLabel(document, state);
        for (const QJsonValue &value : messages) {
            const QJsonObject message = value.toObject();
            const QDateTime when =
                QDateTime::fromString(Dbfunc::fixDateTime(message.value(QLatin1String("receivedDate")).toString()),
                                      QLatin1String(kDateFormat));
            for (const DbRow &note : notes.value()) {
                if (state.placedNotes.contains(note.value(QStringLiteral("id")).toLongLong()))
                    continue;
                const QDateTime created =
                    QDateTime::fromString(note.value(QStringLiteral("created")).toString(), QLatin1String(kDateFormat));
                if (created.isValid() && when.isValid() && created < when) {
                    placeNote(note, state);
                    break;
                }
            }
            offerBookkeeping(message, state);
            addMessage(message, state);
            state.firstMessage = false;
        }
        for (const DbRow &note : notes.value())
            if (!state.placedNotes.contains(note.value(QStringLiteral("id")).toLongLong()))
                placeNote(note, state);
        addEndControls(state);

        const QString cid = row.value(QStringLiteral("cid")).toString();
        const QString cidLong = row.value(QStringLiteral("cidlong")).toString();
        if ((cid.contains(QLatin1String("comment")) || cidLong.contains(QLatin1String("comment")))
            && !json.contains(QLatin1String("\"offer\":")))
            addHint(tr("<b>Hinweis:</b> Deine Kommentare sind öffentlich sichtbar"),
                    QStringLiteral(".QLabel { background-color: orange; color: black; border-radius: 10px }"));
        if (full) {
            if (!keywords.value().isEmpty())
                addThreadLabel(new QLabel,
                               QStringLiteral(".QLabel { background-color: orange; color: black; border-radius: 10px; }"),
                               tr("<b>Trackingnummer:</b> %1").arg(keywords.value().toHtmlEscaped()), false);
            if (!item->data(kSendingRole).toString().isEmpty())
                addHint(tr("<b>Antwort wird gerade gesendet...</b>"),
                        QStringLiteral(".QLabel { background-color: gray; color: white; border-radius: 10px }"));
        }
    }
    printDocument += QStringLiteral("</div></body></html>");

    if (full) {
        ui->messageField->setPlainText(item->data(kDraftRole).toString());
        attachmentFiles.clear();
        const QString drafts = item->data(kDraftFilesRole).toString();
        if (!drafts.isEmpty())
            attachmentFiles = drafts.split(QStringLiteral("||"));
        showAttachmentButtons();
    }
    ui->scrollArea->setEnabled(true);
    QTimer::singleShot(full ? 400 : 100, this, &Conversations::focusDown);
    if (full) {
        emit UpdateButtons();
        ui->frame_2->setEnabled(item->data(kSendingRole).toString().isEmpty());
    }
}

void Conversations::markRead(QListWidgetItem *item, const DbRow &row, bool full)
{
    if (item->data(kUnreadRole).toInt() != 1)
        return;
    const QString id = item->data(kIdRole).toString();
    // The store first: the list and the counter follow only what was written.
    if (!m_db->executeSQL(QStringLiteral("UPDATE conversationsx SET unread=0 WHERE id=?"), {Dbfunc::idValue(id)}))
        return;
    item->setData(kUnreadRole, 0);
    int folder = full ? row.value(QStringLiteral("folder")).toInt() : item->data(kFolderRole).toInt();
    if (folder == 0)
        folder = -4;
    if (full)
        qInfo() << "set to readed" << folder;
    if (auto *model = m_mainWindow ? m_mainWindow->findChild<FolderModel *>(QString(), Qt::FindDirectChildrenOnly) : nullptr)
        model->ChangeFolderCount(folder, -1, false, false);
}

void Conversations::showAttachmentButtons()
{
    const bool any = !attachmentFiles.isEmpty();
    ui->toolButton->setText(any ? tr("Anhang (%1)").arg(attachmentFiles.size()) : tr("Anhang"));
    ui->DelAttachButton->setEnabled(any);
    ui->DelAttachButton->setVisible(any);
}
