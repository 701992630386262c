#include "common/confirmdialog.h"

#include "ui_confirmdialog.h"

#include "common/outsidetext.h"
#include "common/secretvalues.h"
#include "common/statics.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QScrollArea>
#include <QTextDocument>

// The icons live in the static library, whose resources are not registered on their own.
static void registerDialogIcons()
{
    static const bool registered = [] {
        Q_INIT_RESOURCE(dialogicons);
        Q_INIT_RESOURCE(imagesmallressource);
        return true;
    }();
    Q_UNUSED(registered);
}

namespace {
// Where the box will stand: its parent's screen, else the primary one.
QRect availableArea(const QWidget *parent)
{
    const QScreen *screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}
}

ConfirmDialog::ConfirmDialog(QWidget *parent, QString title, QString text, bool okOnly,
                             int kind, bool retryAbort)
    : QDialog(parent)
    , m_ui(new Ui::ConfirmDialog)
{
    // Every box of the program: a peer's text it quotes shows no secret the program knows.
    title = SecretValues::mask(title);
    text = SecretValues::mask(text);
    registerDialogIcons();
    m_ui->setupUi(this);

    setWindowTitle(title);
    m_ui->HeaderLabel->setText(QStringLiteral("<h3>") + title + QStringLiteral("</h3>"));
    m_ui->ContentLabel->setText(wrappableText(text, Qt::mightBeRichText(text)));
    // Links open in the desktop's browser, but only web and mail links.
    m_ui->ContentLabel->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    connect(m_ui->ContentLabel, &QLabel::linkActivated, this,
            [](const QString &link) { Statics::openUrl(link, QString()); });

    QDialogButtonBox::StandardButtons buttons = m_ui->buttonBox->standardButtons();
    if (okOnly)
        buttons = QDialogButtonBox::Ok;
    if (retryAbort) {
        buttons |= QDialogButtonBox::Retry | QDialogButtonBox::Abort;
        buttons &= ~(QDialogButtonBox::Yes | QDialogButtonBox::No);
    }
    m_ui->buttonBox->setStandardButtons(buttons);

    QString header;
    QString icon;
    switch (kind) {
    case 0:
        header = QCoreApplication::translate("QDialog", "Information");
        icon = QStringLiteral(":/smallimages/images/Bulb32.png");
        break;
    case 1:
        header = QCoreApplication::translate("QDialog", "Warnung");
        icon = QStringLiteral(":/image32/images32/Warning.png");
        break;
    case 2:
        header = QCoreApplication::translate("QDialog", "Fehlerhinweis");
        icon = QStringLiteral(":/image32/images32/delete-file.png");
        break;
    default:
        break;
    }
    if (!icon.isEmpty()) {
        m_ui->HeaderLabel->setText(QStringLiteral("<h3>") + header + QStringLiteral("</h3>"));
        m_ui->label->setPixmap(QPixmap(icon));
    }

    fitToScreen(availableArea(parent));
}

// The box follows its text in height and cannot be resized. It stays inside the screen
// with its buttons: a text too tall for it scrolls.
void ConfirmDialog::fitToScreen(const QRect &area)
{
    // Room for the window's frame and title.
    const QSize bound = area.isEmpty() ? QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX) : area.size() * 9 / 10;
    setMinimumWidth(qMin(minimumWidth(), bound.width()));
    adjustSize();
    QSize fitted(qMin(width(), bound.width()), height());
    if (layout()->hasHeightForWidth())
        fitted.setHeight(layout()->totalHeightForWidth(fitted.width()));
    if (fitted.height() > bound.height()) {
        auto *scroll = new QScrollArea(this);
        scroll->setObjectName(QStringLiteral("ContentScroll"));
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        delete layout()->replaceWidget(m_ui->ContentLabel, scroll);
        scroll->setWidget(m_ui->ContentLabel);
        fitted.setHeight(bound.height());
    }
    setMinimumSize(fitted);
    setMaximumSize(fitted);
    resize(fitted);
}

ConfirmDialog::~ConfirmDialog()
{
    delete m_ui;
}

ConfirmDialog *ConfirmDialog::message(QWidget *parent, const QString &text, int kind)
{
    auto *box = new ConfirmDialog(parent, QString(), text, true, kind, false);
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    return box;
}
