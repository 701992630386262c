// Feeds arbitrary text to the readers of category documents and attribute texts: the test of
// a fetched category document, the stored eBay document, the attribute string and the
// attribute cache.
#include "categories/attributemetadatacache.h"
#include "categories/attributestring.h"
#include "categories/categoryfilecache.h"
#include "fuzzkit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzKit::Stage &stage = FuzzKit::stage();
    const QByteArray bytes = FuzzKit::bytes(data, size);
    const QString text = QString::fromUtf8(bytes);
    CategoryFileCache::isCategoryDocument(bytes);
    const QStringList entries = AttributeString::split(text);
    for (const QString &entry : entries) {
        AttributeString::name(entry);
        AttributeString::value(entry);
    }
    AttributeString::join(entries);
    AttributeString::firstFilledValue(entries, QStringLiteral("Farbe"));
    AttributeMetadataCache cache(stage.db.get(), QStringLiteral("fuzz_"), QStringLiteral("\"attributes\""));
    cache.store(QStringLiteral("12"), text);
    cache.fetch(QStringLiteral("12"), [&text] { return text; });
    return 0;
}
