#include "editor/additem.h"

#include "common/shownerror.h"
#include "common/statics.h"
#include "editor/picturewidget.h"
#include "storage/dbfunc.h"
#include "storage/platformid.h"
#include "ui_additem.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QDebug>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScreen>
#include <QSettings>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>

namespace {
const int kDefaultWidth = 800;
const int kDefaultHeight = 600;
const QList<int> kSaleFolders{-24, -23, -22, -21, -6};

QSettings editorSettings()
{
    return QSettings(QStringLiteral("Pellicor"), QStringLiteral("AdverdoV2"));
}
}

AddItem::AddItem(Dbfunc *db, int folderId, QWidget *parent, const QStringList &itemIds, bool templateFlag)
    : QDialog(parent)
    , itemIds(itemIds)
    , folderId(folderId)
    , ui(new Ui_AddItem)
    , db(db)
{
    saleMode = kSaleFolders.contains(folderId) && !templateFlag;
    // The modeless new-ad editor has no owner that could free it.
    if (!parent && itemIds.isEmpty())
        setAttribute(Qt::WA_DeleteOnClose);

    initUi();

    if (saleMode) {
        ui->postalcode->setMaxLength(150);
    } else {
        ui->land->hide();
        ui->landLabel->hide();
        ui->TrackingEdit->hide();
        ui->TrackingLabel->hide();
        ui->TrackingEditSource->hide();
        ui->TrackingLabelSource->hide();
    }
    ui->UploadLabel->hide();
    if (itemIds.isEmpty()) {
        setWindowTitle(tr("Neue Anzeige"));
        ui->tabHistorie->setEnabled(false);
    }
    ui->desc->installEventFilter(this);
    ui->notes->installEventFilter(this);
    ui->AutoResponder->installEventFilter(this);

    // After a read that did not run the editor opens not at all: no further reads are spent.
    const DbRead<DbRows> shortcuts = unreadAtOpen.isEmpty() ? db->select(QStringLiteral("SELECT * FROM textshortcuts"))
                                                            : DbRead<DbRows>::failed(unreadAtOpen);
    if (!shortcuts.ok())
        noteUnread(shortcuts.error());
    for (const DbRow &row : shortcuts.ok() ? shortcuts.value() : DbRows()) {
        const QString word = row.value(QStringLiteral("shortcut")).toString();
        if (!word.isEmpty())
            textShortcuts.insert(word, row.value(QStringLiteral("mtext")).toString());
    }
    ui->TitleInfo->hide();
    ui->ShipOptionQuoka->addItem(tr("Nur Abholung"), QStringLiteral("pick"));
    ui->ShipOptionQuoka->addItem(tr("Nur Versand"), QStringLiteral("ship"));
    ui->ShipOptionQuoka->addItem(tr("Versand und Abholung"), QStringLiteral("pickship"));

    loadAccounts();
    fillMarkers();
    // Fields filled with defaults for what could not be read would be saved over the stored ones.
    if (!unreadAtOpen.isEmpty()) {
        refuseUnread(unreadAtOpen);
        return;
    }

    if (saleMode) {
        ui->city->clear();
        ui->city->addItems({QStringLiteral("-"), PlatformId::ebayKleinanzeigen(), PlatformId::marktDe(),
                            QStringLiteral("kalaydo"), QStringLiteral("Quoka"), QStringLiteral("shpock"),
                            PlatformId::willhaben()});
        ui->TrackingEditSource->addItems({tr("- keine Auswahl -"), QStringLiteral("DHL"), QStringLiteral("Deutsche Post"),
                                          QStringLiteral("DPD"), QStringLiteral("Hermes"), QStringLiteral("GLS"),
                                          QStringLiteral("UPS"), QStringLiteral("TNT"), QStringLiteral("Cargo")});
        ui->TrackingEditSource->setEnabled(false);
    }

    loadEditData();
    if (closedWhileLoading)
        return;

    ui->notes->setSizePolicy(ui->notes->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    QSizePolicy notesPolicy = ui->notes->sizePolicy();
    notesPolicy.setVerticalStretch(1);
    ui->notes->setSizePolicy(notesPolicy);

    if (saleMode) {
        ui->city->setEnabled(true);
        ui->city->show();
        ui->CityLabel->show();
        ui->CityLabel->setText(tr("Verkauft auf"));
        ui->PostalcodeLabel->setText(tr("PLZ und Ort"));
        ui->label_3->setText(tr("Verkaufspreis:"));
        for (QWidget *type : {static_cast<QWidget *>(ui->pricetype_0), static_cast<QWidget *>(ui->pricetype_1),
                              static_cast<QWidget *>(ui->pricetype_2), static_cast<QWidget *>(ui->pricetype_3),
                              static_cast<QWidget *>(ui->pricetype_4), static_cast<QWidget *>(ui->pricetype_none)})
            type->hide();
        ui->showContact->show();
        ui->showContact->setText(tr("Die Ware wird an folgende Adresse versendet"));
        ui->adtype->hide();
        setWindowTitle(tr("Verkauf bearbeiten"));
    }
    ui->title->setFocus();
    rememberInput();
}

AddItem::~AddItem()
{
    ui->desc->removeEventFilter(this);
    ui->notes->removeEventFilter(this);
    ui->AutoResponder->removeEventFilter(this);
    pictureWidgets.clear();
    delete ui;
}

void AddItem::initUi()
{
    ui->setupUi(this);
    Statics::FixLineStyle(ui->line);
    Statics::FixLineStyle(ui->line_2);
    Statics::FixLineStyle(ui->line_4);
    ui->bundleFrame->hide();
    ui->statusFrame->hide();
    readSettings();
    ui->tabWidget->setCurrentIndex(0);
    ui->pricetype_none->hide();
    ui->adtype->addItem(tr("Ich biete an"), 0);
    ui->adtype->addItem(tr("Ich suche nach"), 1);
    ui->postalcode->setMaxLength(5);
    ui->myphone->setMaxLength(saleMode ? 50 : 25);
    ui->myname->setMaxLength(saleMode ? 100 : 30);
    for (QLineEdit *field : {ui->free01, ui->free02, ui->free03, ui->free04, ui->free05, ui->sku})
        field->setMaxLength(255);
    const QList<QLineEdit *> labels{ui->Free01Label, ui->Free02Label, ui->Free03Label, ui->Free04Label, ui->Free05Label};
    for (int i = 0; i < labels.size(); ++i) {
        const OptionRead name = unreadAtOpen.isEmpty() ? db->getOption(QStringLiteral("free0%1name").arg(i + 1))
                                                       : OptionRead::failed(unreadAtOpen);
        if (!name.ok())
            noteUnread(name.error());
        labels[i]->setText(name.ok() ? name.valueOr(tr("Freifeld %1").arg(i + 1)) : QString());
    }
    const OptionRead maxLength =
        unreadAtOpen.isEmpty() ? db->getOption(QStringLiteral("ebaymaxlegth")) : OptionRead::failed(unreadAtOpen);
    if (!maxLength.ok())
        noteUnread(maxLength.error());
    const QString titleLength = maxLength.ok() ? maxLength.valueOr(QStringLiteral("65")) : QString();
    if (titleLength == QLatin1String("255") || titleLength == QLatin1String("200"))
        ui->myname->setMaxLength(100);
}

void AddItem::noteUnread(const QString &error)
{
    qWarning().noquote() << "The editor could not read what it shows:" << error;
    if (unreadAtOpen.isEmpty())
        unreadAtOpen = error.isEmpty() ? QStringLiteral("?") : error;
}

void AddItem::refuseUnread(const QString &error)
{
    Statics::showMessage(this,
                         tr("Die Anzeige kann gerade nicht geöffnet werden, die Datenbank konnte nicht gelesen werden "
                            "(%1). Bitte versuche es gleich noch einmal.")
                             .arg(shownError(Dbfunc::failureCause(error))),
                         1);
    closedWhileLoading = true;
    emit RemoveMeFromList(this);
    done(0);
}

void AddItem::fillMarkers()
{
    if (itemIds.size() > 1)
        ui->Marker->addItem(tr("- keine Änderung -"), -1);
    const QStringList fixed{tr("Keine Markierung"), tr("Rot"), tr("Blau"), tr("Grün"), tr("Lila"), tr("Gelb")};
    for (int i = 0; i < fixed.size(); ++i)
        ui->Marker->addItem(fixed[i], i);
    const DbRead<DbRows> markers =
        unreadAtOpen.isEmpty()
            ? db->select(QStringLiteral("SELECT * FROM marker WHERE markermodul = 0 ORDER BY markersort ASC"))
            : DbRead<DbRows>::failed(unreadAtOpen);
    if (!markers.ok())
        noteUnread(markers.error());
    for (const DbRow &row : markers.ok() ? markers.value() : DbRows())
        ui->Marker->addItem(row.value(QStringLiteral("markername")).toString(),
                            row.value(QStringLiteral("id")).toInt() + 100);
    ui->Marker->setCurrentIndex(0);
}

void AddItem::readSettings()
{
    const QSettings settings = editorSettings();
    const int width = settings.value(QStringLiteral("AddItemWidth"), kDefaultWidth).toInt();
    const int height = settings.value(QStringLiteral("AddItemHeight"), kDefaultHeight).toInt();
    QScreen *screen = QGuiApplication::screenAt(geometry().center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    QRect rect(0, 0, width, height);
    if (screen)
        rect.moveCenter(screen->geometry().center());
    setGeometry(rect);
}

void AddItem::saveSettings()
{
    QSettings settings = editorSettings();
    settings.setValue(QStringLiteral("AddItemWidth"), width());
    settings.setValue(QStringLiteral("AddItemHeight"), height());
    const QList<QLineEdit *> labels{ui->Free01Label, ui->Free02Label, ui->Free03Label, ui->Free04Label, ui->Free05Label};
    for (int i = 0; i < labels.size(); ++i) {
        // A name left empty because it could not be read is no name the seller gave.
        if (labels[i]->text().isEmpty() && !unreadAtOpen.isEmpty())
            continue;
        if (labels[i]->text() != tr("Freifeld %1").arg(i + 1)
            && !db->setOption(QStringLiteral("free0%1name").arg(i + 1), labels[i]->text()))
            qWarning().noquote() << "Free field name not stored:" << db->lastError;
    }
}

bool AddItem::eventFilter(QObject *watched, QEvent *event)
{
    if (qstrcmp(watched->metaObject()->className(), "QPlainTextEdit") != 0 || event->type() != QEvent::KeyPress)
        return QDialog::eventFilter(watched, event);
    auto *key = static_cast<QKeyEvent *>(event);
    if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
        return QDialog::eventFilter(watched, event);
    auto *edit = static_cast<QPlainTextEdit *>(watched);
    QTextCursor cursor = edit->textCursor();
    const int inBlock = cursor.positionInBlock();
    if (inBlock == 0)
        return QDialog::eventFilter(watched, event);
    const QString before = cursor.block().text().left(inBlock);
    const QString word = before.mid(before.lastIndexOf(QLatin1Char(' ')) + 1);
    for (auto it = textShortcuts.constBegin(); it != textShortcuts.constEnd(); ++it) {
        if (it.key().toLower() != word.toLower())
            continue;
        const int end = cursor.position();
        cursor.setPosition(end - word.length());
        cursor.setPosition(end, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
        cursor.insertText(it.value());
        edit->setTextCursor(cursor);
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

namespace {

// The value of one input field as text; empty for widgets that take no input.
QString inputValue(const QWidget *widget)
{
    if (const auto *line = qobject_cast<const QLineEdit *>(widget))
        return line->text();
    if (const auto *plain = qobject_cast<const QPlainTextEdit *>(widget))
        return plain->toPlainText();
    if (const auto *rich = qobject_cast<const QTextEdit *>(widget))
        return rich->toPlainText();
    if (const auto *box = qobject_cast<const QComboBox *>(widget))
        return QString::number(box->currentIndex()) + box->currentText();
    if (const auto *spin = qobject_cast<const QAbstractSpinBox *>(widget))
        return spin->text();
    if (const auto *button = qobject_cast<const QAbstractButton *>(widget))
        return button->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
    return QString();
}

bool takesInput(const QWidget *widget)
{
    // The line edits inside combo and spin boxes are read through their box.
    if (qobject_cast<const QLineEdit *>(widget))
        return !qobject_cast<const QComboBox *>(widget->parentWidget())
               && !qobject_cast<const QAbstractSpinBox *>(widget->parentWidget());
    if (const auto *button = qobject_cast<const QAbstractButton *>(widget))
        return button->isCheckable();
    return qobject_cast<const QPlainTextEdit *>(widget) || qobject_cast<const QTextEdit *>(widget)
           || qobject_cast<const QComboBox *>(widget) || qobject_cast<const QAbstractSpinBox *>(widget);
}

} // namespace

// The form's fields as loaded; a later difference is input the user has not saved. The
// names of the free fields are settings, kept whatever the editor's outcome.
void AddItem::rememberInput()
{
    m_loadedInput.clear();
    const QList<QLineEdit *> names{ui->Free01Label, ui->Free02Label, ui->Free03Label, ui->Free04Label, ui->Free05Label};
    for (QWidget *widget : findChildren<QWidget *>()) {
        if (takesInput(widget) && !names.contains(qobject_cast<QLineEdit *>(widget)))
            m_loadedInput.append({QPointer<QWidget>(widget), inputValue(widget)});
    }
}

bool AddItem::hasUnsavedInput() const
{
    for (const auto &loaded : m_loadedInput) {
        if (loaded.first && inputValue(loaded.first) != loaded.second)
            return true;
    }
    for (const PictureWidget *slot : pictureWidgets) {
        if (slot->isModified())
            return true;
    }
    return false;
}

void AddItem::reject()
{
    if (!closedWhileLoading && hasUnsavedInput()
        && !Statics::showQuestionDialog(this, tr("Eingaben verwerfen"),
                                        tr("Deine Eingaben wurden noch nicht gespeichert. Sollen sie verworfen "
                                           "werden?")))
        return;
    saveSettings();
    emit RemoveMeFromList(this);
    QDialog::reject();
}

void AddItem::accept()
{
    saveSettings();
    if (closedWhileLoading || !saveAd())
        return;
    if (itemIds.isEmpty())
        emit neueanzeige(newItemId, folderId);
    emit RemoveMeFromList(this);
    QDialog::accept();
}

void AddItem::showMessage(const QString &text, int kind)
{
    Statics::showMessage(this, text, kind);
}
