#include "categories/categories.h"
#include "ui_categories.h"

#include "categories/attributestring.h"
#include "categories/depentobj.h"
#include "storage/platformid.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QTreeWidget>

namespace {
// Forms tell their inputs apart by exact class; a subclass would be neither written nor checked.
bool isA(const QWidget *widget, const char *className)
{
    return qstrcmp(widget->metaObject()->className(), className) == 0;
}

bool writesZero(const QString &name)
{
    return name.contains(QLatin1String(".wage"));
}
}

QString Categories::saveAll() const
{
    // Until a category's form stands (the tree is still loading, or could not be loaded)
    // the attributes given to the chooser are kept as they are.
    if (!m_currentItem)
        return m_savedAttributes;
    QStringList entries;
    for (QWidget *field : m_fields) {
        const QString name = field->accessibleName();
        if (isA(field, "QComboBox")) {
            const auto *box = static_cast<QComboBox *>(field);
            if (box->currentIndex() > 0)
                entries << AttributeString::entry(name, box->currentData().toString());
        } else if (isA(field, "QCheckBox")) {
            if (static_cast<QCheckBox *>(field)->isChecked())
                entries << AttributeString::entry(name, QStringLiteral("1"));
        } else if (isA(field, "QLineEdit")) {
            const QString text = static_cast<QLineEdit *>(field)->text().trimmed();
            if (!text.isEmpty() && !name.isEmpty())
                entries << AttributeString::entry(name, text);
        } else if (isA(field, "QSpinBox")) {
            const int value = static_cast<QSpinBox *>(field)->value();
            if (value >= 1 || writesZero(name))
                entries << AttributeString::entry(name, QString::number(value));
        } else if (isA(field, "QDoubleSpinBox")) {
            const double value = static_cast<QDoubleSpinBox *>(field)->value();
            if (value > 0 || writesZero(name))
                entries << AttributeString::entry(name, AttributeString::number(value));
        } else if (isA(field, "QDateEdit")) {
            // Its switch box turns a date input on and off.
            const auto *date = static_cast<QDateEdit *>(field);
            if (!date->testAttribute(Qt::WA_ForceDisabled))
                entries << AttributeString::entry(name, AttributeString::date(date->date(), date->displayFormat()));
        }
    }
    return AttributeString::join(entries);
}

QString Categories::attributesFailure() const
{
    return m_attributesFailed ? tr("Die Attribute der willhaben-Kategorie konnten nicht geladen werden "
                                   "(Internetverbindung prüfen). Wähle die Kategorie erneut, sobald die Verbindung "
                                   "wieder steht.")
                              : QString();
}

QString Categories::saveAllCheck() const
{
    // Without the attributes there is nothing the user could have filled in.
    if (m_attributesFailed)
        return attributesFailure();
    bool pickUpOrShipping = false;
    for (QWidget *field : m_fields) {
        const bool required = field->property("req").isValid();
        bool missing = false;
        if (isA(field, "QComboBox"))
            missing = required && static_cast<QComboBox *>(field)->currentIndex() == 0;
        else if (isA(field, "QLineEdit"))
            missing = required && static_cast<QLineEdit *>(field)->text().trimmed().isEmpty();
        else if (isA(field, "QCheckBox") && static_cast<QCheckBox *>(field)->isChecked())
            pickUpOrShipping = pickUpOrShipping || field->accessibleName() == QLatin1String("2536")
                               || field->accessibleName() == QLatin1String("2537");
        if (missing) {
            // Shown as rich text: the display name is a caption's markup, the attribute name outside text.
            const QString shown = field->property("displayname").toString();
            return m_platform + QStringLiteral(": ") + (shown.isNull() ? field->accessibleName().toHtmlEscaped() : shown);
        }
    }
    if (m_platform == PlatformId::willhaben() && !pickUpOrShipping)
        return tr("Du hast weder Abholung noch Versand aktiviert, eine von beiden muss gewählt werden");
    return QString();
}

void Categories::removeW(QLayout *layout)
{
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QLayout *nested = item->layout())
            removeW(nested);
        else if (QWidget *widget = item->widget())
            delete widget;
        delete item;
    }
}

void Categories::currentIndexChangedSlot(int index, QComboBox *parentBox)
{
    QComboBox *box = parentBox ? parentBox : qobject_cast<QComboBox *>(sender());
    auto *record = box ? box->property("dependency").value<DepentObj *>() : nullptr;
    if (!record || !record->child)
        return;
    QComboBox *child = record->child;
    child->setEnabled(false);
    child->clear();
    const auto found = record->values.constFind(box->itemData(index).toString());
    if (found != record->values.constEnd()) {
        const QStringList saved = AttributeString::split(m_savedAttributes);
        int remembered = -1;
        for (const QString &text : found.value()) {
            const QStringList parts = text.split(QStringLiteral("||"));
            if (parts.size() < 2)
                continue;
            child->addItem(parts.at(0), parts.at(1));
            if (AttributeString::contains(saved, child->accessibleName(), parts.at(1)))
                remembered = child->count() - 1;
        }
        if (remembered > 0)
            child->setCurrentIndex(remembered);
    }
    child->setEnabled(child->count() > 0);
}

// ---- building blocks of the loaders ----

QTreeWidgetItem *Categories::formEntry()
{
    const QList<QTreeWidgetItem *> selected = ui->treeWidget->selectedItems();
    if (selected.isEmpty())
        return nullptr;
    QTreeWidgetItem *entry = selected.first();
    m_categoryId = entry->data(0, Qt::UserRole).toString();
    if (m_categoryId == QLatin1String("NONE") || m_categoryId.isEmpty() || entry->childCount() > 0)
        return nullptr;
    return entry;
}

void Categories::clearForm()
{
    m_attributesFailed = false;
    m_fields.clear();
    removeW(ui->verticalLayout_2);
    // Last: a record keeps the dependent list that found no parent, out of the layout.
    qDeleteAll(m_dependencies);
    m_dependencies.clear();
}

// Outside texts go into captions escaped; only the program's own markup is rich text.
QLabel *Categories::addCaption(const QString &richText)
{
    auto *label = new QLabel(richText);
    label->setTextFormat(Qt::RichText);
    ui->verticalLayout_2->addWidget(label);
    return label;
}

void Categories::addInput(QWidget *input)
{
    m_fields << input;
    ui->verticalLayout_2->addWidget(input);
}

QComboBox *Categories::newComboBox(const QString &name, const QString &noChoice)
{
    auto *box = new QComboBox;
    box->setEditable(false);
    box->installEventFilter(this);
    box->setAccessibleName(name);
    box->addItem(noChoice.isNull() ? tr("Bitte wählen") : noChoice, QString());
    return box;
}

void Categories::preselect(QComboBox *box, const QStringList &saved)
{
    int marked = -1;
    for (int i = 0; i < box->count(); ++i) {
        if (AttributeString::contains(saved, box->accessibleName(), box->itemData(i).toString()))
            marked = i;
    }
    if (marked > 0)
        box->setCurrentIndex(marked);
}

void Categories::lockTrees(bool on)
{
    if (on) {
        m_treesWereDisabled = !ui->treeWidget->isEnabled();
        setCatEnabled(false);
    } else if (!m_treesWereDisabled) {
        setCatEnabled(true);
    }
}

bool Categories::isEditorHost() const
{
    return m_host && qstrcmp(m_host->metaObject()->className(), "AddItem") == 0;
}
