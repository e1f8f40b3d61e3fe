// Reads arbitrary bytes as a floater file and applies it to a floater in a
// floater view, then restores saved geometry from settings taken from the
// same bytes, as a floater's file and the user's saved settings are both
// outside input.

#include "qdcontrol.h"
#include "qdfloater.h"
#include "qdfloaterview.h"
#include "qdmortician.h"
#include "qdui.h"
#include "qdxmlnode.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace
{
QDControlGroup* accountGroup()
{
    static QDControlGroup* sAccount = nullptr;
    if (!sAccount)
    {
        auto* config = new QDControlGroup("config");
        sAccount = new QDControlGroup("account");
        QDUI::settings_map_t groups{{"config", config},
                                    {"floater", config},
                                    {"ignores", new QDControlGroup("ignores")},
                                    {"account", sAccount}};
        QDUI::initParamSingleton(groups, nullptr, nullptr);
    }
    return sAccount;
}

std::int32_t readInt(const std::uint8_t* data, std::size_t size, std::size_t at)
{
    std::int32_t value = 0;
    if (at + sizeof(value) <= size)
    {
        std::memcpy(&value, data + at, sizeof(value));
    }
    return value;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    QDControlGroup* account = accountGroup();

    QDFloaterView::Params view_params;
    view_params.name = "Floater View";
    view_params.rect = QDRectBase<int>(0, 600, 800, 0);
    auto* view = new QDFloaterView(view_params);
    gFloaterView = view;

    QDXMLNodePtr root;
    QDFloater* floater = new QDFloater(QDSD());
    if (QDXMLNode::parseBuffer(reinterpret_cast<const char*>(data), static_cast<std::uint32_t>(size), root,
                               nullptr) &&
        root.notNull())
    {
        floater->initFloaterXML(root, view, "fuzz.xml");
    }

    // Saved geometry from the last bytes of the input.
    const std::size_t tail = size >= 24 ? size - 24 : 0;
    floater->setSaveRect(true);
    floater->setInstanceName("fuzz");
    account->setRect("floater_rect_fuzz",
                     QDRectBase<int>(readInt(data, size, tail), readInt(data, size, tail + 4),
                                     readInt(data, size, tail + 8), readInt(data, size, tail + 12)));
    float x = 0.f;
    float y = 0.f;
    if (size >= 24)
    {
        std::memcpy(&x, data + tail + 16, sizeof(x));
        std::memcpy(&y, data + tail + 20, sizeof(y));
    }
    account->set<float>("floater_pos_fuzz_x", x);
    account->set<float>("floater_pos_fuzz_y", y);
    floater->openFloater();
    floater->setMinimized(true);
    floater->setMinimized(false);
    floater->closeFloater();
    QDMortician::updateClass();

    gFloaterView = nullptr;
    delete view;
    return 0;
}
