/*
 * Turns parsed XUI elements into widgets and keeps the tables that tie parameter block and widget
 * types to tags and builders. createFromXML finds the creator for an element's tag and calls it;
 * the default builder then calls createChildren, which comes back to createFromXML for each child,
 * so a tree is built by mutual recursion. A stack of file names runs alongside so that warnings
 * can name the file being read, and a push must be matched by a pop.
 */
#include "qduictrlfactory.h"

#include <algorithm>
#include <cctype>

#include "qdpanel.h"

namespace
{
QDChildRegistry<QDDefaultChildRegistry>::Register<QDUICtrlLocate> sRegisterLocate("locate");
}

QDUICtrlFactory::QDUICtrlFactory()
{
    QDView::sMakeDefaultWidget = [](const std::type_info& type, const std::string& name)
    { return getInstance()->createDefaultWidget(type, name); };
}

QDUICtrlFactory::~QDUICtrlFactory()
{
    // Cleared here because the hook goes through getInstance and must not be called once the
    // factory is gone.
    QDView::sMakeDefaultWidget = nullptr;
}

std::map<std::type_index, std::string>& QDUICtrlFactory::widgetTags()
{
    // Made on the first call, because registrars in other translation units may run before a
    // namespace-scope map here would be constructed.
    static std::map<std::type_index, std::string> sTags;
    return sTags;
}

std::map<std::type_index, QDUICtrlFactory::dummy_builder_t>& QDUICtrlFactory::dummyBuilders()
{
    static std::map<std::type_index, dummy_builder_t> sBuilders;
    return sBuilders;
}

void QDUICtrlFactory::registerWidget(const std::type_info&, const std::type_info& param_block_type,
                                     const std::string& tag)
{
    // A parameter block type stands for one tag, as getWidgetTag can return just one. Registering
    // the same pair again changes nothing, while a second tag for the same type ends the program.
    auto inserted = widgetTags().emplace(std::type_index(param_block_type), tag);
    if (!inserted.second && inserted.first->second != tag)
    {
        std::cerr << "Duplicate entry for " << param_block_type.name()
                  << ", try creating empty param block in derived classes that inherit T::Params"
                  << std::endl;
        std::abort();
    }
}

const std::string* QDUICtrlFactory::getWidgetTag(const std::type_info& param_block_type)
{
    auto found = widgetTags().find(std::type_index(param_block_type));
    // The pointer stays valid while the table grows, because std::map does not move its nodes.
    return found == widgetTags().end() ? nullptr : &found->second;
}

QDView* QDUICtrlFactory::createDefaultWidget(const std::type_info& type, const std::string& name)
{
    auto found = dummyBuilders().find(std::type_index(type));
    return found == dummyBuilders().end() ? nullptr : found->second(name);
}

void QDUICtrlFactory::loadWidgetTemplate(const std::string& widget_tag, QDInitParam::BaseBlock& block)
{
    const std::string filename = gDirUtilp->add("widgets", widget_tag + ".xml");
    const std::vector<std::string> paths = gDirUtilp->findSkinnedFilenames(QDDir::XUI, filename);
    // Without a template file the block is left as it came, and the caller goes on with what it
    // already holds.
    if (paths.empty() || paths.front().empty())
    {
        return;
    }
    const std::string& base_filename = paths.front();
    // Pushed before parsing so that getCurFileName names the template, and popped below whether or
    // not the parse succeeded.
    pushFileName(base_filename);
    QDXMLNodePtr root;
    if (QDXMLNode::getLayeredXMLNode(root, paths))
    {
        QDXUIParser().readXUI(root, block, base_filename);
    }
    else
    {
        QD_LOG_WARN() << "Couldn't parse widget from: " << base_filename;
    }
    popFileName();
}

void QDUICtrlFactory::pushFileName(const std::string& name)
{
    mFileNames.push_back(gDirUtilp->findSkinnedFilenameBaseLang(QDDir::XUI, name));
}

void QDUICtrlFactory::popFileName()
{
    if (!mFileNames.empty())
    {
        mFileNames.pop_back();
    }
}

bool QDUICtrlFactory::getLayeredXMLNode(const std::string& filename, QDXMLNodePtr& root,
                                        QDDir::ESkinConstraint constraint)
{
    std::vector<std::string> paths = gDirUtilp->findSkinnedFilenames(QDDir::XUI, filename, constraint);
    if (paths.empty())
    {
        // A full path may be given directly.
        paths.push_back(filename);
    }
    return QDXMLNode::getLayeredXMLNode(root, paths);
}

QDView* QDUICtrlFactory::createFromXML(QDXMLNodePtr node, QDView* parent, const std::string&,
                                       const QDChildRegistryBase& registry, QDXMLNodePtr output_node)
{
    std::string tag = node->getNameText();
    // Lookup is in lower case, so "Locate" finds "locate", and a registry key with capitals would
    // not be found from here. The unsigned char parameter matters because tolower is undefined for
    // negative values other than EOF.
    std::transform(tag.begin(), tag.end(), tag.begin(), [](unsigned char c) { return std::tolower(c); });
    QDWidgetCreatorFunc creator = registry.getValue(tag);
    if (!creator)
    {
        return nullptr;
    }
    // XUI is outside input: nesting is bounded so a hostile file cannot exhaust the stack.
    if (mBuildDepth >= MAX_BUILD_DEPTH)
    {
        QD_LOG_WARN() << getCurFileName() << ": widgets nested deeper than " << MAX_BUILD_DEPTH
                      << " levels are not built";
        return nullptr;
    }
    if (!parent)
    {
        // One panel, built at the first request without a parent and kept for later ones, so that
        // creators receive a parent for their layout step.
        static QDPanel* sDummyPanel = nullptr;
        if (!sDummyPanel)
        {
            QDPanel::Params params;
            params.fillFrom(getDefaultParams<QDPanel::Params>());
            sDummyPanel = createWidgetImpl<QDPanel>(params, nullptr);
            sDummyPanel->postBuild();
        }
        parent = sDummyPanel;
    }
    // The count spans the creator's recursion into children. The outermost element is checked at
    // 0, the 64th level at 63 and built, the 65th at 64 and refused.
    ++mBuildDepth;
    QDView* view = creator(node, parent, output_node);
    --mBuildDepth;
    return view;
}

void QDUICtrlFactory::createChildren(QDView* viewp, QDXMLNodePtr node, const QDChildRegistryBase& registry,
                                     QDXMLNodePtr output_node)
{
    if (node.isNull())
    {
        return;
    }
    for (QDXMLNodePtr child = node->getFirstChild(); child.notNull(); child = child->getNextSibling())
    {
        QDXMLNodePtr child_output;
        if (output_node.notNull())
        {
            // Starts without a name; the default builder names it through copyName.
            child_output = output_node->createChild("", false);
        }
        if (!createFromXML(child, viewp, std::string(), registry, child_output))
        {
            const std::string name = child->getNameText();
            if (QDDefaultChildRegistry::instance().exists(name))
            {
                QD_LOG_WARN() << name << " is not a valid child of " << node->getNameText();
            }
            else
            {
                QD_LOG_WARN() << "Could not create widget named " << name;
            }
        }
        // An output node without children, attributes or value carries nothing beyond the
        // defaults, so it is dropped again.
        if (child_output.notNull() && child_output->getFirstChild().isNull() &&
            child_output->getAttributes().empty() && child_output->getValue().empty())
        {
            output_node->deleteChild(child_output.get());
        }
    }
}

void QDUICtrlFactory::setCtrlParent(QDView* view, QDView* parent, std::int32_t tab_group)
{
    // An unset group joins the parent's last one, so parent must not be null.
    if (tab_group == QDView::TAB_GROUP_UNSET)
    {
        tab_group = parent->getLastTabGroup();
    }
    parent->addChild(view, tab_group);
}

void QDUICtrlFactory::copyName(QDXMLNodePtr src, QDXMLNodePtr dest)
{
    dest->setName(src->getName());
}
