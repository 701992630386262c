#include "categories/categories.h"
#include "ui_categories.h"

#include "categories/attributemetadatacache.h"
#include "categories/attributestring.h"
#include "categories/categoryrequests.h"
#include "categories/depentobj.h"
#include "common/shownerror.h"
#include "common/statics.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTreeWidget>

namespace {
const int kMaxNumber = 9999999;

// The relay writes the keys with the namespace of the marketplace's ad schema in braces.
QString withoutNamespace(QString text)
{
    static const QRegularExpression schema(QStringLiteral("\\{[^{}\"]*/schema/ad/v1\\}"));
    return text.remove(schema);
}

QString escaped(const QString &text)
{
    return text.toHtmlEscaped();
}

QJsonObject member(const QJsonObject &object, const char *name)
{
    return object.value(QLatin1String(name)).toObject();
}

QString text(const QJsonObject &object, const char *name)
{
    return object.value(QLatin1String(name)).toString();
}
}

void Categories::loadAttributeEbay()
{
    QTreeWidgetItem *entry = formEntry();
    if (!entry)
        return;
    const QString title = entry->text(0);
    const QString id = m_categoryId;
    clearForm();
    const QStringList saved = AttributeString::split(m_savedAttributes);

    QString failure;
    const auto download = [this, &id, &failure] {
        return CategoryRequests::ebayMetaData(m_ebayUser, m_ebayPassword, m_ebayToken, id, &failure);
    };
    AttributeMetadataCache cache(m_db, QStringLiteral("attr_ref_"), QStringLiteral("declaredType"));
    QString metadata = withoutNamespace(cache.fetch(id, download, [this](bool on) { lockTrees(on); }));
    if (metadata.isEmpty()) {
        QString text = tr("Fehler beim Holen der Attribute");
        if (!failure.isEmpty())
            text += QStringLiteral(" (") + shownError(failure) + QLatin1Char(')');
        Statics::showMessage(this, text, 0);
        return;
    }

    addCaption(QStringLiteral("<b><u>") + tr("Attribute für die Kategorie %1").arg(escaped(title))
               + QStringLiteral("</u></b>"))
        ->setWordWrap(true);

    QJsonParseError error;
    QJsonDocument document = QJsonDocument::fromJson(metadata.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError) {
        const QString answer = download();
        cache.store(id, answer);
        metadata = withoutNamespace(answer);
        document = QJsonDocument::fromJson(metadata.toUtf8(), &error);
    }
    if (!document.isObject()) {
        // A failed second fetch says why, not what the parser made of nothing.
        Statics::showMessage(this, shownError(failure.isEmpty() ? error.errorString() : failure), 0);
        return;
    }

    const QJsonObject ad = member(member(document.object(), "ad"), "value");
    if (ad.contains(QLatin1String("attributes"))) {
        QString heading;
        QString displayName;
        for (const QJsonValue &value : member(ad, "attributes").value(QLatin1String("attribute")).toArray()) {
            const QJsonObject attribute = value.toObject();
            if (!attribute.contains(QLatin1String("type")) || !attribute.contains(QLatin1String("name")))
                continue;
            const bool required = text(attribute, "write") == QLatin1String("required");
            const QString name = text(attribute, "name");
            const QString type = text(attribute, "type");
            const QString label = text(attribute, "localized-label");
            if (attribute.contains(QLatin1String("group-localized-label"))
                && text(attribute, "group-localized-label") != heading) {
                heading = text(attribute, "group-localized-label");
                displayName = addCaption(QStringLiteral("<b>") + escaped(heading) + QStringLiteral("</b>"))->text();
            }
            if (type != QLatin1String("BOOLEAN"))
                addCaption(required ? QStringLiteral("<b>") + escaped(label) + QStringLiteral(" *</b>") : escaped(label));

            QWidget *input = nullptr;
            if (type == QLatin1String("STRING") || type == QLatin1String("DECIMAL")) {
                auto *line = new QLineEdit;
                line->setText(AttributeString::firstValue(saved, name));
                input = line;
            } else if (type == QLatin1String("INTEGER") || type == QLatin1String("LONG")) {
                auto *spin = new QSpinBox;
                spin->setRange(0, kMaxNumber);
                spin->setValue(AttributeString::firstValue(saved, name).toInt());
                input = spin;
            } else if (type == QLatin1String("FLOAT")) {
                auto *spin = new QDoubleSpinBox;
                spin->setDecimals(1);
                spin->setRange(0, kMaxNumber);
                spin->setValue(AttributeString::firstValue(saved, name).toDouble());
                input = spin;
            } else if (type == QLatin1String("BOOLEAN")) {
                auto *box = new QCheckBox(required ? label + QLatin1Char('*') : label);
                box->setAccessibleName(name);
                box->setChecked(AttributeString::contains(saved, name, QStringLiteral("1")));
                addInput(box);
                continue;
            } else if (type == QLatin1String("ENUM") && attribute.contains(QLatin1String("supported-value"))) {
                QComboBox *box = newComboBox(name);
                for (const QJsonValue &choice : attribute.value(QLatin1String("supported-value")).toArray()) {
                    const QJsonObject option = choice.toObject();
                    if (option.contains(QLatin1String("localized-label")))
                        box->addItem(text(option, "localized-label"), text(option, "value"));
                }
                preselect(box, saved);
                input = box;
            } else if (type == QLatin1String("DATE")) {
                auto *date = new QDateEdit;
                date->setAccessibleName(name);
                date->setEnabled(false);
                if (attribute.contains(QLatin1String("date-type"))) {
                    const QString dateType = text(attribute, "date-type");
                    if (dateType == QLatin1String("YEAR_MONTH"))
                        date->setDisplayFormat(QStringLiteral("MM/yyyy"));
                    else if (dateType == QLatin1String("YEAR"))
                        date->setDisplayFormat(QStringLiteral("yyyy"));
                    else
                        Statics::showMessage(this, tr("Datumsformat nicht erkannt: ") + escaped(dateType), 0);
                }
                if (attribute.contains(QLatin1String("min-value")))
                    date->setMinimumDate(QDate::fromString(text(attribute, "min-value"), QStringLiteral("yyyy-MM-dd")));
                if (attribute.contains(QLatin1String("max-value")))
                    date->setMaximumDate(QDate::fromString(text(attribute, "max-value"), QStringLiteral("yyyy-MM-dd")));
                auto *toggle = new QCheckBox;
                toggle->setMaximumWidth(25);
                toggle->setProperty("dateInput", QVariant::fromValue<QWidget *>(date));
                connect(toggle, &QCheckBox::toggled, this, &Categories::setSelectionMode);
                auto *pair = new QHBoxLayout;
                pair->addWidget(toggle);
                pair->addWidget(date);
                ui->verticalLayout_2->addLayout(pair);
                m_fields << date;
                const QDate restored = AttributeString::readDate(AttributeString::firstFilledValue(saved, name),
                                                                 date->displayFormat());
                if (restored.isValid()) {
                    date->setDate(restored);
                    toggle->setChecked(true);
                }
                continue;
            }
            if (!input)
                continue;
            input->setAccessibleName(name);
            if (required)
                input->setProperty("req", 1);
            if (!displayName.isNull())
                input->setProperty("displayname", displayName);
            addInput(input);
        }
    }

    if (ad.contains(QLatin1String("dependent-attributes"))) {
        for (const QJsonValue &value : member(ad, "dependent-attributes").value(QLatin1String("dependent-attribute")).toArray()) {
            const QJsonObject dependent = value.toObject();
            if (!dependent.contains(QLatin1String("name")) || text(dependent, "type") != QLatin1String("ENUM")
                || !dependent.contains(QLatin1String("dependent-supported-value")))
                continue;
            auto *record = new DepentObj;
            m_dependencies << record;
            // Until its parent list is found the child stays with the record, out of sight.
            auto *child = new QComboBox(record);
            child->setEditable(false);
            child->installEventFilter(this);
            child->setEnabled(false);
            child->setAccessibleName(text(dependent, "dependent-name"));
            m_fields << child;
            record->child = child;

            int position = -1;
            QComboBox *parentBox = nullptr;
            for (int i = 0; i < ui->verticalLayout_2->count() && !parentBox; ++i) {
                QWidget *widget = ui->verticalLayout_2->itemAt(i)->widget();
                if (widget && qstrcmp(widget->metaObject()->className(), "QComboBox") == 0
                    && widget->accessibleName() == text(dependent, "name")) {
                    parentBox = static_cast<QComboBox *>(widget);
                    position = i;
                }
            }
            if (!parentBox)
                continue;
            record->parentBox = parentBox;
            parentBox->setProperty("dependency", QVariant::fromValue(record));
            connect(parentBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
                    [this, parentBox](int index) { currentIndexChangedSlot(index, parentBox); });
            ui->verticalLayout_2->insertWidget(position + 1, child);
            QString caption = escaped(text(dependent, "localized-label"));
            if (text(dependent, "write") == QLatin1String("required"))
                caption += QLatin1Char('*');
            auto *label = new QLabel(caption);
            label->setTextFormat(Qt::RichText);
            ui->verticalLayout_2->insertWidget(position + 1, label);

            for (const QJsonValue &entryValue : dependent.value(QLatin1String("dependent-supported-value")).toArray()) {
                const QJsonObject choices = entryValue.toObject();
                const QJsonObject inner = member(choices, "dependent-attribute");
                if (!inner.contains(QLatin1String("supported-value")))
                    continue;
                QStringList list{tr("Bitte wählen") + QStringLiteral("||")};
                for (const QJsonValue &choice : inner.value(QLatin1String("supported-value")).toArray()) {
                    const QJsonObject option = choice.toObject();
                    if (option.contains(QLatin1String("localized-label")))
                        list << text(option, "localized-label") + QStringLiteral("||") + text(option, "value");
                }
                record->values.insert(text(member(choices, "supported-value"), "value"), list);
            }
        }
    }
    ui->verticalLayout_2->addStretch();

    // Dependent lists of parents chosen from the saved string fill in turn, parents first.
    const QList<QWidget *> fields = m_fields;
    for (QWidget *field : fields) {
        auto *box = qobject_cast<QComboBox *>(field);
        if (box && box->currentIndex() > 0)
            currentIndexChangedSlot(box->currentIndex(), box);
    }
}
