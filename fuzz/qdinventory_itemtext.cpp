// Reads arbitrary text as inventory item, folder and object records (the
// header line first, as the callers do), then writes each back and reads the
// written form again.

#include "qderrorcontrol.h"
#include "qdinventory.h"

#include <cstdint>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    QDError::setDefaultLevel(QDError::LEVEL_NONE);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    {
        std::istringstream in(text);
        QDPointer<QDInventoryItem> item = new QDInventoryItem;
        item->importLegacyStream(in);
        std::ostringstream out;
        item->exportLegacyStream(out, true);
        std::istringstream again(out.str());
        std::string header;
        std::getline(again, header);
        QDPointer<QDInventoryItem> copy = new QDInventoryItem;
        copy->importLegacyStream(again);
        copy->fromQDSD(item->asQDSD());
    }
    {
        std::istringstream in(text);
        QDPointer<QDInventoryCategory> cat = new QDInventoryCategory;
        cat->importLegacyStream(in);
        std::ostringstream out;
        cat->exportLegacyStream(out);
        QDSD cache;
        cat->exportQDSD(cache);
        cat->importQDSD(cache);
    }
    {
        std::istringstream in(text);
        QDPointer<QDInventoryObject> object = new QDInventoryObject;
        object->importLegacyStream(in);
    }
    return 0;
}
