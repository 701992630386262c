#include "categories/categories.h"
#include "ui_categories.h"

#include "categories/attributemetadatacache.h"
#include "categories/attributestring.h"
#include "categories/categoryrequests.h"
#include "common/statics.h"
#include "marketplaces/api_marktde.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QTreeWidget>

namespace {
const int kMaxNumber = 9999999;

// Event categories ask for a contact that the ad does not show.
bool isEventCategory(const QString &id)
{
    static const QStringList events{QStringLiteral("1901000000"), QStringLiteral("1902000000"),
                                    QStringLiteral("1903000000"), QStringLiteral("1904000000"),
                                    QStringLiteral("1905000000"), QStringLiteral("1906000000"),
                                    QStringLiteral("1907000000")};
    return events.contains(id);
}

QString text(const QJsonObject &object, const char *name)
{
    return object.value(QLatin1String(name)).toString();
}
}

void Categories::loadAttributeMarktDe()
{
    if (!formEntry())
        return;
    const QString id = m_categoryId;
    // The editor's price inputs follow the category: only the price categories take one.
    if (isEditorHost())
        QMetaObject::invokeMethod(m_host, "setPrice", Qt::DirectConnection, Q_ARG(bool, Api_MarktDe::isPriceOK(id)));
    clearForm();

    AttributeMetadataCache cache(m_db, QStringLiteral("attr_ref_m_"), QStringLiteral("genericAttributes"));
    const QString answer = cache.fetch(
        id, [this, &id] { return CategoryRequests::marktDeGenericAttributes(id, m_db); },
        [this](bool on) { lockTrees(on); });
    showGenericAttributes(answer);
}

// No answer is an error; "[]" is a category without attributes.
void Categories::showGenericAttributes(const QString &answer)
{
    if (answer.isEmpty())
        Statics::showMessage(this, tr("Fehler beim Holen der Attribute"), 0);
    else if (answer != QLatin1String("[]"))
        loadAttributeMarktDeFromString(answer);
}

void Categories::loadAttributeMarktDeFromString(const QString &answer)
{
    const QStringList saved = AttributeString::split(m_savedAttributes);
    if (isEventCategory(m_categoryId)) {
        const QList<QPair<QString, QString>> contacts{
            {tr("Kontakt Name (nicht sichtbar)"), QStringLiteral("attr_eventcontact_name")},
            {tr("Kontakt Adresse (nicht sichtbar)"), QStringLiteral("attr_eventcontact_address")}};
        for (const auto &contact : contacts) {
            addCaption(QStringLiteral("<b>") + contact.first + QStringLiteral(" *</b>"));
            auto *line = new QLineEdit(AttributeString::firstValue(saved, contact.second));
            line->setAccessibleName(contact.second);
            addInput(line);
        }
    }

    const QJsonDocument document = QJsonDocument::fromJson(answer.toUtf8());
    if (!document.isObject())
        return;
    const QJsonObject result = document.object().value(QLatin1String("result")).toObject();
    for (const QJsonValue &value : result.value(QLatin1String("genericAttributes")).toArray()) {
        const QJsonObject attribute = value.toObject();
        if (!attribute.contains(QLatin1String("type")))
            continue;
        const QString type = text(attribute, "type");
        const QString name = text(attribute, "paramName");
        const QString label = text(attribute, "label");
        const bool bold = attribute.value(QLatin1String("mandatory")).toBool()
                          || name == QLatin1String("attr_startdatetime_events");
        QString caption = bold ? QStringLiteral("<b>") + label.toHtmlEscaped() + QStringLiteral("*</b>")
                               : label.toHtmlEscaped();
        const bool constrained = attribute.contains(QLatin1String("integerConstraints"));
        const QJsonObject constraints = attribute.value(QLatin1String("integerConstraints")).toObject();
        const QJsonValue minValue = constraints.value(QLatin1String("minValue"));
        const QJsonValue maxValue = constraints.value(QLatin1String("maxValue"));

        QWidget *input = nullptr;
        if (type == QLatin1String("STRING") || type == QLatin1String("URL") || type == QLatin1String("DATE")
            || type == QLatin1String("DATETIME")) {
            input = new QLineEdit(AttributeString::firstValue(saved, name));
        } else if (type == QLatin1String("INTEGER") || type == QLatin1String("LONG")) {
            auto *spin = new QSpinBox;
            spin->setRange(0, kMaxNumber);
            if (constrained) {
                if (!minValue.isUndefined())
                    spin->setMinimum(minValue.toInt());
                if (!maxValue.isUndefined())
                    spin->setMaximum(maxValue.toInt());
                caption += QStringLiteral(" (%1-%2)").arg(spin->minimum()).arg(spin->maximum());
            }
            spin->setValue(AttributeString::firstValue(saved, name).toInt());
            input = spin;
        } else if (type == QLatin1String("FLOAT")) {
            auto *spin = new QDoubleSpinBox;
            spin->setDecimals(2);
            spin->setRange(0, kMaxNumber);
            if (!minValue.isUndefined())
                spin->setMinimum(minValue.toInt());
            if (!maxValue.isUndefined())
                spin->setMaximum(maxValue.toInt());
            if (!minValue.isUndefined() || !maxValue.isUndefined())
                caption += QStringLiteral(" (%1-%2)")
                               .arg(AttributeString::number(spin->minimum()), AttributeString::number(spin->maximum()));
            if (name == QLatin1String("attr_coldRent") || name == QLatin1String("attr_warmRent"))
                caption += QStringLiteral(" (in €) *");
            else if (name == QLatin1String("attr_livingSpace"))
                caption += QStringLiteral(" (in m²) *");
            spin->setValue(AttributeString::firstValue(saved, name).toDouble());
            input = spin;
        } else if (type == QLatin1String("ENUM")
                   || (type == QLatin1String("BOOLEAN") && attribute.value(QLatin1String("enumValues")).isArray())) {
            QComboBox *box = newComboBox(name);
            for (const QJsonValue &choice : attribute.value(QLatin1String("enumValues")).toArray()) {
                const QJsonObject option = choice.toObject();
                if (option.contains(QLatin1String("label")))
                    box->addItem(text(option, "label"), text(option, "paramValue"));
            }
            preselect(box, saved);
            input = box;
        } else if (type == QLatin1String("BOOLEAN")) {
            QComboBox *box = newComboBox(name, tr("keine Angabe"));
            box->addItem(tr("Ja"), QStringLiteral("true"));
            box->addItem(tr("Nein"), QStringLiteral("false"));
            if (AttributeString::contains(saved, name, QStringLiteral("true")))
                box->setCurrentIndex(1);
            if (AttributeString::contains(saved, name, QStringLiteral("false")))
                box->setCurrentIndex(2);
            input = box;
        }
        addCaption(caption);
        if (input) {
            input->setAccessibleName(name);
            addInput(input);
        }

        if (type == QLatin1String("DATETIME") || type == QLatin1String("DATE")) {
            auto *hint = new QLabel(type == QLatin1String("DATE") ? tr("Format 01.01.2020")
                                                                  : tr("Format 01.01.2020 14:30"));
            hint->setStyleSheet(QStringLiteral("color: gray"));
            ui->verticalLayout_2->addWidget(hint);
        }
        if (label == QLatin1String("Wurfdatum")) {
            addCaption(QStringLiteral("<b>") + tr("Gesundheit") + QStringLiteral(" *</b>"));
            const QStringList health{tr("Mind. Pflichtimpfungen"), tr("Entwurmt"), tr("Tierarztcheck"), tr("Kastriert"),
                                     tr("Gechipt")};
            for (int i = 0; i < health.size(); ++i) {
                auto *box = new QCheckBox(health.at(i));
                box->setAccessibleName(QStringLiteral("attr_health_") + QString::number(i));
                box->setChecked(AttributeString::contains(saved, box->accessibleName(), QStringLiteral("1")));
                addInput(box);
            }
        }
    }
    ui->verticalLayout_2->addStretch();
}
