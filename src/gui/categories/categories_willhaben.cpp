#include "categories/categories.h"

#include "common/numberrange.h"
#include "ui_categories.h"

#include "categories/attributestring.h"
#include "categories/categoryrequests.h"
#include "common/statics.h"

#include <QCheckBox>
#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {
// willhaben writes tree ids as JSON numbers.
QString treeId(const QJsonValue &value)
{
    return QString::number(truncatedOr(value.toDouble(), 0));
}
}

void Categories::loadAttributeWillhaben()
{
    const QStringList saved = AttributeString::split(m_savedAttributes);
    if (!formEntry())
        return;
    clearForm();

    const QString answer = CategoryRequests::willhabenCategoryPath(m_categoryId);
    if (answer.isEmpty()) {
        m_attributesFailed = true;
        Statics::showMessage(this, tr("Fehler beim Holen der Attribute"), 0);
        return;
    }
    const QJsonDocument document = QJsonDocument::fromJson(answer.toUtf8());
    if (answer == QLatin1String("[]") || !document.isArray())
        return;

    for (const QJsonValue &value : document.array()) {
        const QJsonObject category = value.toObject();
        if (treeId(category.value(QLatin1String("treeId"))) != m_categoryId)
            continue;
        for (const QJsonValue &attributeValue : category.value(QLatin1String("treeAttributes")).toArray()) {
            const QJsonObject attribute = attributeValue.toObject();
            const QString name = attribute.value(QLatin1String("name")).toString();
            const bool required = attribute.value(QLatin1String("required")).toBool();
            addCaption(QStringLiteral("<b>") + name.toHtmlEscaped() + (required ? QStringLiteral("*</b>")
                                                                                : QStringLiteral("</b>")));
            const QString selection = attribute.value(QLatin1String("selectionType")).toString();
            const QJsonArray choices = attribute.value(QLatin1String("possibleValues")).toArray();
            if (selection == QLatin1String("MULTI_SELECT") || selection == QLatin1String("SINGLE_VALUE")) {
                // Each choice is a box named by its tree id; pick-up and shipping are two of them.
                for (const QJsonValue &choiceValue : choices) {
                    const QJsonObject choice = choiceValue.toObject();
                    auto *box = new QCheckBox(choice.value(QLatin1String("label")).toString());
                    box->setAccessibleName(treeId(choice.value(QLatin1String("treeId"))));
                    box->setChecked(AttributeString::contains(saved, box->accessibleName(), QStringLiteral("1")));
                    addInput(box);
                }
            } else if (selection == QLatin1String("SINGLE_SELECT")) {
                QComboBox *box = newComboBox(name);
                for (const QJsonValue &choiceValue : choices) {
                    const QJsonObject choice = choiceValue.toObject();
                    if (choice.contains(QLatin1String("label")))
                        box->addItem(choice.value(QLatin1String("label")).toString(),
                                     treeId(choice.value(QLatin1String("treeId"))));
                }
                preselect(box, saved);
                addInput(box);
            }
        }
    }
    ui->verticalLayout_2->addStretch();
}

void Categories::loadAttributeShpock()
{
    if (!formEntry())
        return;
    clearForm();
    showGenericAttributes(CategoryRequests::shpockAttributes(m_categoryId));
}
