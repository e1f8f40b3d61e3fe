// Reads arbitrary bytes as a notification definitions document: every entry
// becomes a template with its form, as the manager builds them at start.

#include "qdnotifications.h"
#include "qdxmlnode.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    QDXMLNodePtr root;
    if (!QDXMLNode::parseBuffer(reinterpret_cast<const char*>(data), static_cast<std::uint32_t>(size), root,
                                nullptr) ||
        root.isNull())
    {
        return 0;
    }
    for (QDXMLNodePtr child = root->getFirstChild(); child.notNull(); child = child->getNextSibling())
    {
        if (std::string(child->getNameText()) != "notification")
        {
            continue;
        }
        QDNotificationTemplate t(QDNotificationTemplate::Params::fromXML(child, "fuzz.xml"));
        QDNotificationForm form(t.mForm->asQDSD());
        form.formatElements(QDSD::emptyMap());
        form.getElement(std::string());
    }
    return 0;
}
