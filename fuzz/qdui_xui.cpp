// Reads arbitrary bytes as an XUI document: fills a panel's parameter block,
// writes it back, and builds the widget tree it describes under a root view.

#include "qdpanel.h"
#include "qduictrlfactory.h"
#include "qdxmlnode.h"
#include "qdxuiparser.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    QDXMLNodePtr root;
    if (!QDXMLNode::parseBuffer(reinterpret_cast<const char*>(data), static_cast<std::uint32_t>(size), root,
                                nullptr) ||
        root.isNull())
    {
        return 0;
    }

    QDPanel::Params params;
    QDXUIParser().readXUI(root, params, "fuzz.xml", true);
    QDXMLNodePtr written(new QDXMLNode("panel", false));
    QDXUIParser().writeXUI(written, params);

    QDView::Params root_params;
    root_params.name = "root";
    root_params.rect = QDRectBase<int>(0, 600, 800, 0);
    QDView root_view(root_params);
    QDXMLNodePtr tree;
    if (QDXMLNode::parseBuffer(reinterpret_cast<const char*>(data), static_cast<std::uint32_t>(size), tree,
                               nullptr))
    {
        QDUICtrlFactory::getInstance()->createFromXML(tree, &root_view, "fuzz.xml",
                                                      QDDefaultChildRegistry::instance(), QDXMLNodePtr());
    }
    root_view.handleMouseDown(10, 10, 0);
    root_view.handleKey(KEY_TAB, 0, true);
    return 0;
}
