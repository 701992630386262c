#include "categories/categories.h"

#include "marketplaces/api_marktde.h"
#include "storage/dbfunc.h"
#include "storage/platformid.h"

#include <QLabel>
#include <QListWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {
const char kKeepCategory[] = "NONE";
const int kIdRole = Qt::UserRole;
const int kLoadDelayMs = 1000;

bool isEditor(const QWidget *widget)
{
    return widget && qstrcmp(widget->metaObject()->className(), "AddItem") == 0;
}
}

Categories::Categories(Dbfunc *db, QString categoryId, QString attributes, QString platform, QWidget *parent)
    : QWidget(parent)
    , m_db(db)
    , m_owner(parent)
    , m_categoryId(std::move(categoryId))
    , m_attributes(std::move(attributes))
    , m_platform(std::move(platform))
    , m_tree(new QTreeWidget(this))
    , m_suggestionLabel(new QLabel(tr("Kategorienvorschläge"), this))
    , m_suggestions(new QListWidget(this))
{
    setObjectName(QStringLiteral("Categories"));
    m_tree->setObjectName(QStringLiteral("categoryTree"));
    m_tree->setHeaderHidden(true);
    m_suggestions->setObjectName(QStringLiteral("suggestionList"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_tree, 1);
    layout->addWidget(m_suggestionLabel);
    layout->addWidget(m_suggestions);
    if (m_platform.toLower() == PlatformId::shpock()) {
        m_suggestionLabel->hide();
        m_suggestions->hide();
    }
    setCatEnabled(false);
    QTimer::singleShot(kLoadDelayMs, this, &Categories::loadCats);
}

Categories::~Categories() = default;

void Categories::setCatEnabled(bool enabled)
{
    m_tree->setEnabled(enabled);
    m_suggestions->setEnabled(enabled);
}

QString Categories::getSelectedCategory() const
{
    return m_categoryId;
}

QString Categories::getSelectedCategoryText() const
{
    return m_categoryText;
}

void Categories::setSelectedCategory(const QString &categoryId)
{
    m_categoryId = categoryId;
}

QString Categories::saveAllCheck() const
{
    return QString();
}

QString Categories::saveAll() const
{
    return m_attributes;
}

void Categories::loadCats()
{
    m_tree->clear();
    m_categoryFile = categoryFileFor(m_platform);
    if (m_categoryId == QLatin1String(kKeepCategory)) {
        auto *keep = new QTreeWidgetItem(m_tree, QStringList(tr("-- Keine Änderung vornehmen --")));
        keep->setData(0, kIdRole, QString::fromLatin1(kKeepCategory));
        m_tree->setCurrentItem(keep);
        return;
    }
    applyPriceRule();
}

void Categories::loadSuccCategories(const QString &title)
{
    Q_UNUSED(title)
    m_suggestions->clear();
}

QString Categories::categoryFileFor(const QString &platform)
{
    const QString lower = platform.toLower();
    if (lower != PlatformId::shpock())
        return lower + QStringLiteral(".json");
    int accountId = 0;
    if (isEditor(m_owner))
        QMetaObject::invokeMethod(m_owner, "getCurrentShpockAccountId", Qt::DirectConnection,
                                  Q_RETURN_ARG(int, accountId));
    const QString company = m_db->selectOne(QStringLiteral("SELECT iscompany FROM accounts WHERE id=?"),
                                            QVariantList{accountId});
    return company == QLatin1String("1") ? QStringLiteral("shpock_plus.json") : QStringLiteral("shpock.json");
}

// MarktDe takes a price only in its price categories; the editor's price fields follow.
void Categories::applyPriceRule()
{
    if (m_platform.toLower() != PlatformId::marktDe() || !isEditor(m_owner))
        return;
    QMetaObject::invokeMethod(m_owner, "setPrice", Qt::DirectConnection,
                              Q_ARG(bool, Api_MarktDe::isPriceOK(m_categoryId)));
}
