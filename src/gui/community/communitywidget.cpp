#include "community/communitywidget.h"
#include "ui_communitywidget.h"

#include "common/loggableurl.h"
#include "common/pictureloader.h"
#include "common/picturestore.h"
#include "common/shownerror.h"
#include "common/statics.h"
#include "community/community.h"
#include "community/communityservice.h"
#include "storage/dbfunc.h"

#include <QApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPainter>
#include <QPalette>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSet>
#include <QTextDocument>
#include <QUrl>
#include <QVBoxLayout>

namespace {
const char *const kFallbackPicture = ":/smallimages/images/Portrait.png";
constexpr int kPictureSize = 32;

QString sendFailedText()
{
    return CommunityWidget::tr("Die Nachricht konnte nicht gesendet werden, probiere es später noch einmal");
}

// Our own client sends "<" and ">" as entities; they and the few others are
// read back to the typed text before everything is escaped once.
QString escapedChatText(QString text)
{
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1String("&lt;"), QLatin1String("<"));
    text.replace(QLatin1String("&gt;"), QLatin1String(">"));
    text.replace(QLatin1String("&quot;"), QLatin1String("\""));
    text.replace(QLatin1String("&amp;"), QLatin1String("&"));
    text = text.toHtmlEscaped();
    // Links are made from web addresses only.
    text.replace(QLatin1String("ftp://"), QLatin1String("ftp:&#47;/"));
    text.replace(QLatin1String("ftps://"), QLatin1String("ftps:&#47;/"));
    return text;
}
// Typed line breaks stay line breaks in the label, and a long word or address
// gets places to wrap, so it cannot widen the column past the dock and cut off
// every bubble's right edge. Tags and entities stay whole.
QString withBreaks(const QString &html)
{
    constexpr int kLongestRun = 20;
    const QChar wrapHere(0x200B);
    QString result;
    result.reserve(html.size() + html.size() / kLongestRun);
    int run = 0;
    for (int i = 0; i < html.size(); ++i) {
        const QChar c = html.at(i);
        if (c == QLatin1Char('<')) {
            const int end = html.indexOf(QLatin1Char('>'), i);
            const int last = end < 0 ? html.size() - 1 : end;
            result += html.midRef(i, last - i + 1);
            i = last;
            continue;
        }
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            if (c == QLatin1Char('\r') && i + 1 < html.size() && html.at(i + 1) == QLatin1Char('\n'))
                ++i;
            result += QLatin1String("<br>");
            run = 0;
            continue;
        }
        if (c.isSpace()) {
            result += c;
            run = 0;
            continue;
        }
        if (run == kLongestRun) {
            result += wrapHere;
            run = 0;
        }
        int length = 1;
        if (c.isHighSurrogate() && i + 1 < html.size()) {
            length = 2;
        } else if (c == QLatin1Char('&')) {
            const int end = html.indexOf(QLatin1Char(';'), i);
            if (end > i && end - i <= 8)
                length = end - i + 1;
        }
        result += html.midRef(i, length);
        i += length - 1;
        ++run;
    }
    return result;
}
} // namespace

CommunityWidget::CommunityWidget(Dbfunc *db, QWidget *parent, const QString &channelId, Community *community)
    : QWidget(parent)
    , ui(new Ui::CommunityWidget)
    , m_channelId(channelId)
    , m_community(community)
    , m_db(db)
{
    ui->setupUi(this);
    m_baseFontSize = ui->scrollArea->font().pointSize();
    setFont();

    if (Statics::IsDarkColorScheme()) {
        const QPalette palette = QApplication::palette();
        m_ownBubbleColour = palette.color(QPalette::Current, QPalette::Highlight).darker(150).name();
        m_ownTextColour = palette.color(QPalette::Current, QPalette::HighlightedText).name();
        m_otherBubbleColour = palette.color(QPalette::Current, QPalette::AlternateBase).darker(200).name();
        m_otherTextColour = QStringLiteral("#ffffff");
    } else {
        m_ownBubbleColour = QStringLiteral("#3578e5");
        m_ownTextColour = QStringLiteral("#ffffff");
        m_otherBubbleColour = QStringLiteral("#ffffff");
        m_otherTextColour = QStringLiteral("black");
    }

    connect(ui->scrollArea->verticalScrollBar(), &QScrollBar::rangeChanged, this,
            &CommunityWidget::moveScrollBarToBottom);
    if (m_channelId.isEmpty())
        ui->PrivateWidget->hide();
    else
        ui->PrivateWidgetLabel->setText(tr("Privatchat, schreib was..."));
    // Bubbles gather at the bottom; the spare height goes to this stretch, never into the bubbles.
    ui->messageLayout->addStretch(1);
    on_textEdit_textChanged();

    connect(ui->textEdit, &ResizeTextEdit::sendEnterPressed, this, &CommunityWidget::sendMessageNow);
    if (m_community) {
        connect(m_community, &Community::newMessage, this, &CommunityWidget::newMessageFromSocket);
        connect(m_community, &Community::deleteMessage, this, &CommunityWidget::deleteMessageFromSocket);
        connect(m_community, &Community::editMessage, this, &CommunityWidget::editMessageFromSocket);
        connect(m_community, &Community::userEdited, this, &CommunityWidget::userEditedFromSocket);
        connect(m_community, &Community::weAreOnlineNow, this, &CommunityWidget::refresh);
    }
}

CommunityWidget::~CommunityWidget()
{
    delete ui;
}

void CommunityWidget::setTitle(const QString &title)
{
    ui->PrivateWidgetLabel->setText(title);
}

void CommunityWidget::setMain(QWidget *mainWindow)
{
    m_mainWindow = mainWindow;
}

void CommunityWidget::setFont()
{
    QFont font = ui->scrollArea->font();
    font.setPointSize(qMax(1, m_baseFontSize + qApp->property("TextSizeSteps").toInt()));
    ui->scrollArea->setFont(font);
    ui->textEdit->setFont(font);
}

QString CommunityWidget::ownUserId()
{
    return qApp->property("socketUserid").toString();
}

bool CommunityWidget::picturesOn() const
{
    if (!m_db)
        return false;
    // Pictures the seller may have switched off load only once the choice is read.
    const OptionRead pictures = m_db->getOption(QStringLiteral("CommunityPics"));
    if (!pictures.ok())
        qWarning().noquote() << "Community picture choice could not be read:" << pictures.error();
    return pictures.ok() && pictures.valueOr(QStringLiteral("1")) == QLatin1String("1");
}

QString CommunityWidget::prepareText(const QString &text, const QString &colour, bool live)
{
    QString prepared = escapedChatText(text);
    Statics::RemoveLinks(prepared, false);
    const auto backslashes = [&prepared] { prepared.replace(QLatin1String("\\"), QLatin1String(" \\ ")); };
    if (live) {
        backslashes();
        Statics::SetSmilys(prepared);
        prepared.replace(QLatin1String("spancolor"), colour);
    } else {
        Statics::SetSmilys(prepared);
        prepared.replace(QLatin1String("spancolor"), colour);
        backslashes();
    }
    return withBreaks(prepared);
}

QString CommunityWidget::profileImageFile(const QString &folder, const QString &userId)
{
    // The id comes from the chat service: only a plain id names a file as it is.
    static const QRegularExpression plainId(QStringLiteral("^[A-Za-z0-9_-]{1,64}$"));
    const QString name = plainId.match(userId).hasMatch() ? userId : Statics::HashString(userId);
    return QDir(folder).filePath(QStringLiteral("profileimg_") + name);
}

QWidget *CommunityWidget::bubbleOf(const QString &messageId) const
{
    return m_bubbleById.value(messageId);
}

void CommunityWidget::addBubble(const QString &messageId, const QString &userId, const QString &senderName,
                                const QString &timeText, const QString &preparedText, bool pictures)
{
    const bool own = userId == ownUserId();
    const bool runStart = userId != m_lastSenderId;
    const QString bubbleColour = own ? m_ownBubbleColour : m_otherBubbleColour;
    const QString textColour = own ? m_ownTextColour : m_otherTextColour;

    auto *bubble = new QWidget(ui->scrollAreaWidgetContents);
    bubble->setAccessibleName(messageId);
    bubble->setProperty("userid", userId);
    auto *row = new QHBoxLayout(bubble);
    row->setSpacing(8);
    row->setContentsMargins(0, 0, 0, 0);

    if (pictures) {
        if (runStart) {
            setCommunityImage(bubble, userId, false);
        } else {
            auto *placeholder = new QLabel(bubble);
            placeholder->setFixedSize(kPictureSize, kPictureSize);
            row->addWidget(placeholder);
        }
    }

    QString html = QStringLiteral("<div style=\"font-size: %1pt; padding: 6px 7px 8px 9px;\">")
                       .arg(ui->scrollArea->font().pointSize());
    if (runStart) {
        html += QStringLiteral("<span style=\"color: %1; font-weight: bold\">%2</span> "
                               "<span style=\"color: %1; font-size: small\">%3</span>")
                    .arg(textColour, senderName.toHtmlEscaped(), timeText.toHtmlEscaped());
    }
    html += QStringLiteral("<p>") + preparedText + QStringLiteral("</p></div>");

    auto *label = new QLabel(bubble);
    label->setProperty("isLabel", true);
    label->setTextFormat(Qt::RichText);
    label->setWordWrap(true);
    label->setMargin(5);
    label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::MinimumExpanding);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse);
    label->setOpenExternalLinks(true);
    label->setAccessibleName(messageId);
    QString style = QStringLiteral("background-color: %1; color: %2; border-radius: 7.5px").arg(bubbleColour, textColour);
    if (!own && !m_channelId.isEmpty())
        style.prepend(QStringLiteral("margin-left:0px; "));
    label->setStyleSheet(style);
    label->setText(html);
    row->addWidget(label);

    ui->messageLayout->addWidget(bubble);
    m_bubbles << bubble;
    m_bubbleById.insert(messageId, bubble);
    m_lastSenderId = userId;
}

void CommunityWidget::refresh()
{
    const bool pictures = picturesOn();
    ui->messageLayout->setSizeConstraint(QLayout::SetMinimumSize);

    const QString answer = CommunityService::post(QStringLiteral("/community/v2_getmessages.php"),
                                                  {{QStringLiteral("token"), m_community ? m_community->token() : QString()},
                                                   {QStringLiteral("cid"), m_channelId},
                                                   {QStringLiteral("userId"), ownUserId()}});
    if (answer == m_lastAnswer)
        return;
    m_lastAnswer = answer;

    QString parseError;
    const QJsonObject json = Statics::GetJsonObjectFromString(answer, parseError);
    if (!parseError.isEmpty()) {
        m_lastAnswer.clear();
        qWarning().noquote() << "Reading Community Json failed" << parseError << loggableExcerpt(answer, 500);
        return;
    }
    if (!json.contains(QStringLiteral("Messages")))
        return;
    const QJsonArray messages = json.value(QStringLiteral("Messages")).toArray();
    if (pictures) {
        QSet<QString> senders;
        for (const QJsonValue &message : messages)
            senders.insert(message.toObject().value(QStringLiteral("user_id")).toVariant().toString());
        for (const QString &sender : qAsConst(senders))
            setCommunityImage(nullptr, sender, true);
    }

    // Every bubble that appears in a shown column lays out the whole column again;
    // filled while hidden, the column is laid out once when it shows again.
    QWidget *column = ui->scrollAreaWidgetContents;
    const bool shown = column->isVisible();
    bool titled = false;
    for (const QJsonValue &value : messages) {
        const QJsonObject message = value.toObject();
        const QString id = message.value(QStringLiteral("id")).toVariant().toString();
        if (bubbleOf(id))
            continue;
        if (shown && column->isVisible())
            column->hide();
        const QString userId = message.value(QStringLiteral("user_id")).toVariant().toString();
        const QString user = message.value(QStringLiteral("user")).toString();
        const bool own = userId == ownUserId();
        if (!m_channelId.isEmpty() && !own && !titled) {
            ui->PrivateWidgetLabel->setText(tr("Chat mit %1").arg(user));
            titled = true;
        }
        addBubble(id, userId, user, message.value(QStringLiteral("time")).toString(),
                  prepareText(message.value(QStringLiteral("message")).toString(),
                              own ? m_ownTextColour : m_otherTextColour, false),
                  pictures);
    }
    if (shown)
        column->show();
}

void CommunityWidget::newMessageFromSocket(QString from, QString message, QString createdAt, QString channelId,
                                           QString messageId, QString userId)
{
    if (messageId == m_lastSocketMessageId)
        return;
    m_lastSocketMessageId = messageId;
    if (channelId != m_channelId)
        return;
    // A reload between the post and its event may have shown it already.
    if (bubbleOf(messageId))
        return;
    const bool own = userId == ownUserId();
    addBubble(messageId, userId, from, createdAt, prepareText(message, own ? m_ownTextColour : m_otherTextColour, true),
              picturesOn());
    if (!m_channelId.isEmpty() && m_chatWindow) {
        m_chatWindow->show();
        m_chatWindow->activateWindow();
        m_chatWindow->raise();
    }
}

void CommunityWidget::deleteMessageFromSocket(QString messageId)
{
    QWidget *bubble = bubbleOf(messageId);
    if (!bubble)
        return;
    ui->messageLayout->removeWidget(bubble);
    m_bubbles.removeOne(bubble);
    m_bubbleById.remove(messageId);
    delete bubble;
}

void CommunityWidget::editMessageFromSocket(QString messageId, QString text)
{
    QWidget *bubble = bubbleOf(messageId);
    if (!bubble)
        return;
    QString prepared = escapedChatText(text);
    Statics::RemoveLinks(prepared, false);
    Statics::SetSmilys(prepared);
    prepared = withBreaks(prepared);
    const QList<QLabel *> labels = bubble->findChildren<QLabel *>();
    for (QLabel *label : labels) {
        if (label->property("isLabel").toBool())
            label->setText(prepared);
    }
}

void CommunityWidget::removeAllBubbles()
{
    for (QWidget *bubble : qAsConst(m_bubbles)) {
        ui->messageLayout->removeWidget(bubble);
        delete bubble;
    }
    m_bubbles.clear();
    m_bubbleById.clear();
}

void CommunityWidget::userEditedFromSocket(QString userId)
{
    bool shown = false;
    for (QWidget *bubble : qAsConst(m_bubbles))
        shown = shown || bubble->property("userid").toString() == userId;
    if (!shown)
        return;
    removeAllBubbles();
    if (m_db)
        QFile::remove(profileImageFile(m_db->getCurrentProfilImagesDir(), userId));
    m_lastAnswer.clear();
    refresh();
}

void CommunityWidget::clearAll()
{
    m_lastAnswer.clear();
    removeW(ui->messageLayout);
    m_bubbles.clear();
    m_bubbleById.clear();
    ui->messageLayout->addStretch(1);
    refresh();
}

void CommunityWidget::removeW(QLayout *layout)
{
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *widget = item->widget())
            delete widget;
        if (QLayout *inner = item->layout()) {
            removeW(inner);
            delete inner;
            continue;
        }
        delete item;
    }
}

void CommunityWidget::sendMessageNow()
{
    const QString typed = ui->textEdit->toPlainText();
    if (typed.isEmpty())
        return;
    const OptionRead name = m_db ? m_db->getOption(QStringLiteral("CommunityName")) : OptionRead::read(QString());
    if (!name.ok()) {
        Statics::showMessage(nullptr,
                             tr("Die Nachricht wurde nicht gesendet, Dein Community-Name konnte nicht gelesen werden "
                                "(%1). Bitte versuche es gleich noch einmal.")
                                 .arg(shownError(Dbfunc::failureCause(name.error()))),
                             1);
        return;
    }
    if (name.valueOr(QString()).toLower().contains(QLatin1String("zdemo"))) {
        Statics::showMessage(nullptr,
                             tr("Bevor Du Nachrichten schreibst, klicke auf Einstellungen und wechsle auf den Tab "
                                "Community. Gib Dir einen richtigen Nicknamen und wähle ggf. ein Profilbild aus"),
                             0);
        return;
    }
    ui->textEdit->clear();
    // "%", "+" and "?" reach the service percent-encoded with the rest of the form.
    QString text = typed;
    text.replace(QLatin1String("<"), QLatin1String("&lt;"));
    text.replace(QLatin1String(">"), QLatin1String("&gt;"));

    QString cause;
    const QString answer = CommunityService::post(QStringLiteral("/community/v2_send.php"),
                                                  {{QStringLiteral("token"), m_community ? m_community->token() : QString()},
                                                   {QStringLiteral("message"), text},
                                                   {QStringLiteral("cid"), m_channelId}},
                                                  &cause);
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(answer.toUtf8(), &parseError);
    const QJsonObject json = document.object();
    QString failure;
    if (!cause.isEmpty()) {
        failure = sendFailedText() + QStringLiteral(" (") + cause + QLatin1Char(')');
    } else if (parseError.error != QJsonParseError::NoError) {
        qWarning().noquote() << "Sending a community message failed:" << parseError.errorString()
                             << loggableExcerpt(answer, 500);
        failure = sendFailedText();
    } else if (document.isObject() && !json.contains(QStringLiteral("Ack"))) {
        failure = sendFailedText();
    } else if (document.isObject() && json.value(QStringLiteral("Ack")).toString() != QLatin1String("Success")) {
        failure = json.contains(QStringLiteral("Message")) ? json.value(QStringLiteral("Message")).toString()
                                                           : sendFailedText();
    }
    if (failure.isEmpty())
        return;
    Statics::showMessage(nullptr, shownError(failure), 0);
    ui->textEdit->setPlainText(typed);
}

void CommunityWidget::setCommunityImage(QWidget *bubble, const QString &userId, bool onlyDownload)
{
    QLabel *label = nullptr;
    if (!onlyDownload && bubble) {
        // Placed at once and empty: the picture fills in once decoded.
        label = new QLabel(bubble);
        label->setProperty("isImage", true);
        label->setScaledContents(false);
        label->setMinimumSize(kPictureSize, kPictureSize);
        label->setMaximumSize(kPictureSize, kPictureSize);
        auto *column = new QVBoxLayout;
        column->setAlignment(Qt::AlignTop);
        column->addWidget(label);
        if (auto *row = qobject_cast<QBoxLayout *>(bubble->layout()))
            row->addLayout(column);
    }
    QString file = QString::fromLatin1(kFallbackPicture);
    if (m_db) {
        const QString cache = profileImageFile(m_db->getCurrentProfilImagesDir(), userId);
        const QString token = qApp->property("communityToken").toString();
        if (QFile::exists(cache)) {
            file = cache;
        } else if (!token.isEmpty()) {
            // Fetched and judged on a picture thread, once for every bubble of the user.
            const bool fetching = m_fetching.contains(userId);
            m_fetching[userId] << label;
            if (fetching)
                return;
            const QString url = CommunityService::baseUrl() + QStringLiteral("/community/v2_getimage.php?token=")
                                + QString::fromLatin1(QUrl::toPercentEncoding(token)) + QStringLiteral("&id=")
                                + QString::fromLatin1(QUrl::toPercentEncoding(userId));
            PictureLoader::run<bool>(
                this,
                [url, cache] {
                    // Judged as every picture from the network; a refused one is logged and not kept.
                    const QFileInfo target(cache);
                    return PictureStore::download(url, target.absolutePath() + QLatin1Char('/'), target.fileName(),
                                                  PictureStore::Naming::Kept, nullptr)
                        .ok();
                },
                [this, userId, cache](bool) {
                    for (const QPointer<QLabel> &waiting : m_fetching.take(userId)) {
                        if (waiting)
                            showCommunityImage(waiting, cache);
                    }
                });
            return;
        }
    }
    if (label)
        showCommunityImage(label, file);
}

void CommunityWidget::showCommunityImage(QLabel *label, const QString &file)
{
    PictureLoader::load(file, QSize(kPictureSize, kPictureSize), false, label,
                        [this, label](const PictureLoader::Decoded &decoded) {
                            if (decoded.image.isNull()) {
                                label->deleteLater();
                                return;
                            }
                            QPixmap picture = QPixmap::fromImage(decoded.image.scaled(
                                kPictureSize, kPictureSize, Qt::KeepAspectRatio, Qt::SmoothTransformation));
                            {
                                // A wide ring in the window colour masks the corners: the picture looks round.
                                QPainter painter(&picture);
                                painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
                                painter.setBrush(Qt::transparent);
                                painter.setPen(QPen(palette().color(QPalette::Current, QPalette::Window), 20));
                                painter.drawEllipse(QRect(QPoint(-10, -10), QPoint(41, 41)));
                            }
                            label->setPixmap(picture);
                        });
}

void CommunityWidget::moveScrollBarToBottom(int min, int max)
{
    Q_UNUSED(min)
    ui->scrollArea->verticalScrollBar()->setValue(max);
}

void CommunityWidget::on_textEdit_textChanged()
{
    QTextDocument *document = ui->textEdit->document();
    int height = qRound(document->size().height());
    if (ui->textEdit->toPlainText().isEmpty())
        height = QFontMetrics(ui->textEdit->font()).lineSpacing() + 2 * qRound(document->documentMargin());
    const QMargins margins = ui->textEdit->contentsMargins();
    height += margins.top() + margins.bottom();
    const int half = this->height() / 2;
    if (half < height) {
        ui->textEdit->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        height = half;
    } else {
        ui->textEdit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    }
    ui->textEdit->setFixedHeight(height);
}

void CommunityWidget::paintEvent(QPaintEvent *event)
{
    QWidget::paintEvent(event);
    if (!m_channelId.isEmpty())
        return;
    QPainter painter(this);
    painter.setPen(Statics::IsDarkColorScheme() ? QColor(66, 66, 66) : QColor(QStringLiteral("silver")));
    painter.drawLine(0, 0, 0, height());
}
