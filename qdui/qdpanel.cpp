/*
 * Builds a UI container from XML, draws its background, handles focus keys and gives access to its
 * children by name. Both fromXML and buildFromFile bracket initPanelXML with pushBuildScopes and
 * popBuildScopes; in between, nested panel nodes come back through fromXML and can be made by the
 * factory maps on sFactoryStack. initPanelXML reads the parameters, applies them through
 * initFromParams, creates the children and ends with postBuild. The childSet and childGet helpers
 * look the child up on each call and do nothing, or return an empty or false result, when it is
 * missing.
 */
#include "qdpanel.h"

#include "qdbutton.h"
#include "qdrender.h"
#include "qdui.h"
#include "qdrender2dutils.h"
#include "qduictrlfactory.h"
#include "qdxuiparser.h"

namespace
{
QDChildRegistry<QDDefaultChildRegistry>::Register<QDPanel> sRegisterPanel("panel", &QDPanel::fromXML);
}

// Borrowed pointers to the factory maps of the panels now being built, outermost first. A panel's
// entry must be popped before the panel goes away.
std::deque<const QDPanel::factory_map_t*> QDPanel::sFactoryStack;

// The map is constructed on first use, so a class registered during static initialisation finds it
// ready whatever the order.
std::map<std::string, QDRegisterPanelClass::panel_builder_t>& QDRegisterPanelClass::classes()
{
    static std::map<std::string, panel_builder_t> sClasses;
    return sClasses;
}

QDPanel::Params::Params()
{
    addSynonym(has_border, "border_visible");
    addSynonym(background_visible, "bg_visible");
    addSynonym(label, "title");
}

const QDPanel::Params& QDPanel::getDefaultParams()
{
    return QDUICtrlFactory::getInstance()->getDefaultParams<Params>();
}

// For a panel built from XML much of this is provisional: initFromParams assigns the label, help
// topic and background settings again from the parsed attributes.
QDPanel::QDPanel(const Params& p)
    : QDUICtrl(p), mHelpTopic(p.help_topic()), mXMLFilename(p.filename()), mBgVisible(p.background_visible()),
      mBgOpaque(p.background_opaque()), mBgOpaqueColor(p.bg_opaque_color()),
      mBgAlphaColor(p.bg_alpha_color()), mBgOpaqueImageOverlay(p.bg_opaque_image_overlay()),
      mBgAlphaImageOverlay(p.bg_alpha_image_overlay()), mBgOpaqueImage(p.bg_opaque_image()),
      mBgAlphaImage(p.bg_alpha_image()), mLabel(p.label()), mAcceptsBadge(p.accepts_badge())
{
    if (p.has_border())
    {
        addBorder(p.border());
    }
}

QDPanel::~QDPanel() = default;

void QDPanel::initFromParams(const Params& p)
{
    setVisible(p.visible());
    setEnabled(p.enabled());
    setFocusRoot(p.focus_root());
    setSoundFlags(static_cast<std::uint8_t>(p.sound_flags()));
    QDUICtrl::initFromParams(p);
    if (p.visible_callback.isProvided() && p.visible_callback().validateBlock(false))
    {
        setVisibleCallback(initCommitCallback(p.visible_callback()));
    }
    for (const LocalizedString& entry : p.strings)
    {
        mUIStrings[entry.name()] = entry.value();
    }
    mLabel = p.label();
    mHelpTopic = p.help_topic();
    setShape(p.rect());
    parseFollowsFlags(p);
    setToolTip(p.tool_tip());
    setFromXUI(p.from_xui());
    setHoverCursor(getCursorFromString(p.hover_cursor()));
    // addBorder takes its size from the local rect, so this must follow setShape; earlier, the
    // border would get the old size.
    if (p.has_border())
    {
        addBorder(p.border());
    }
    if (p.use_bounding_rect.isProvided())
    {
        setUseBoundingRect(p.use_bounding_rect());
    }
    setDefaultTabGroup(p.default_tab_group());
    setMouseOpaque(p.mouse_opaque());
    mBgVisible = p.background_visible();
    mBgOpaque = p.background_opaque();
    // Background colours are fixed at their current values; overlays keep following the table.
    mBgOpaqueColor = QDUIColor(p.bg_opaque_color().get());
    mBgAlphaColor = QDUIColor(p.bg_alpha_color().get());
    mBgOpaqueImage = p.bg_opaque_image();
    mBgAlphaImage = p.bg_alpha_image();
    mBgOpaqueImageOverlay = p.bg_opaque_image_overlay();
    mBgAlphaImageOverlay = p.bg_alpha_image_overlay();
    mAcceptsBadge = p.accepts_badge();
}

// A registered class is tried first, then the factories, then a plain QDPanel. A class that is
// unknown, or whose builder yields null, falls through to the next step with a warning. The result
// is null when a matching factory entry has no callback.
QDView* QDPanel::fromXML(QDXMLNodePtr node, QDView* parent, QDXMLNodePtr output_node)
{
    std::string name("panel");
    node->getAttributeString("name", name);
    std::string class_attr;
    node->getAttributeString("class", class_attr);

    QDPanel* panel = nullptr;
    if (!class_attr.empty())
    {
        auto found = QDRegisterPanelClass::classes().find(class_attr);
        if (found != QDRegisterPanelClass::classes().end())
        {
            panel = found->second();
        }
        if (!panel)
        {
            QD_LOG_WARN() << "Panel class \"" << class_attr << "\" not registered.";
        }
    }
    if (!panel)
    {
        panel = createFactoryPanel(name);
    }
    if (!panel)
    {
        return nullptr;
    }
    // The scopes are pushed after the panel itself was made, so its factory map serves its
    // descendants and not the panel itself.
    panel->pushBuildScopes();
    panel->initPanelXML(node, parent, output_node, getDefaultParams());
    panel->popBuildScopes();
    return panel;
}

// Must be paired with popBuildScopes. The factory map is pushed only if it has entries and the pop
// repeats that test, so the map must not change between empty and filled during the build.
void QDPanel::pushBuildScopes()
{
    if (!mFactoryMap.empty())
    {
        sFactoryStack.push_back(&mFactoryMap);
    }
    CommitCallbackRegistry::instance().pushScope(&mCommitCallbackRegistrar);
    EnableCallbackRegistry::instance().pushScope(&mEnableCallbackRegistrar);
}

void QDPanel::popBuildScopes()
{
    CommitCallbackRegistry::instance().popScope(&mCommitCallbackRegistrar);
    EnableCallbackRegistry::instance().popScope(&mEnableCallbackRegistrar);
    if (!mFactoryMap.empty() && !sFactoryStack.empty())
    {
        sFactoryStack.pop_back();
    }
}

// If an outer and an inner panel both offer "list", the outer one's callback is used. A matching
// entry ends the search even without a callback, and the result is then null, not a plain panel.
// The cast is unchecked, so a callback must return a QDPanel.
QDPanel* QDPanel::createFactoryPanel(const std::string& name)
{
    // The outermost panel being built that offers the name makes the panel.
    for (const factory_map_t* factories : sFactoryStack)
    {
        auto found = factories->find(name);
        if (found != factories->end())
        {
            return found->second.mCallback
                       ? static_cast<QDPanel*>(found->second.mCallback(found->second.mData))
                       : nullptr;
        }
    }
    Params params;
    return QDUICtrlFactory::create<QDPanel>(params);
}

// When a file is named, it is read first and the node's own attributes then go into the same
// params, so the node wins. If the file gives width 200 and the node 300, the file's children are
// created at 200 and initFromParams applies 300 afterwards.
bool QDPanel::initPanelXML(QDXMLNodePtr node, QDView* parent, QDXMLNodePtr output_node,
                           const Params& default_params)
{
    QDUICtrlFactory& factory = *QDUICtrlFactory::getInstance();
    Params params(default_params);
    std::string xml_filename = mXMLFilename;
    if (xml_filename.empty())
    {
        node->getAttributeString("filename", xml_filename);
        mXMLFilename = xml_filename;
    }

    QDXUIParser parser;
    if (!xml_filename.empty())
    {
        // An export writes just the referencing node's own attributes, so the referenced file's
        // content isn't copied into the output. This path returns before any layout, child
        // creation or postBuild.
        if (output_node.notNull())
        {
            parser.readXUI(node, params, factory.getCurFileName());
            QDUICtrlFactory::copyName(node, output_node);
            parser.writeXUI(output_node, params, QDInitParam::default_parse_rules(), &default_params);
            return true;
        }
        // Each exit from this block must pop the name again; left in place, later reads would be
        // given the wrong current file.
        factory.pushFileName(xml_filename);
        QDXMLNodePtr referenced;
        if (!QDUICtrlFactory::getLayeredXMLNode(xml_filename, referenced))
        {
            QD_LOG_WARN() << "Couldn't parse panel from: " << xml_filename;
            factory.popFileName();
            return false;
        }
        parser.readXUI(referenced, params, factory.getCurFileName());
        // The shape is set before the children are created, so they are laid out against the size
        // this file gives.
        setShape(params.rect());
        factory.createChildren(this, referenced, QDDefaultChildRegistry::instance());
        factory.popFileName();
    }

    parser.readXUI(node, params, factory.getCurFileName());
    // Written before applyXUILayout runs, so the output holds the parsed values and not those the
    // layout computes.
    if (output_node.notNull())
    {
        Params output_params(params);
        QDUICtrlFactory::copyName(node, output_node);
        parser.writeXUI(output_node, output_params, QDInitParam::default_parse_rules(), &default_params);
    }
    params.from_xui = true;
    applyXUILayout(params, parent);
    initFromParams(params);
    factory.createChildren(this, node, QDDefaultChildRegistry::instance(), output_node);
    if (parent)
    {
        parent->addChild(this,
                         params.tab_group.isProvided() ? params.tab_group() : parent->getLastTabGroup());
    }
    // Runs last, so that overrides find the children created and the panel attached to its parent,
    // if there is one.
    postBuild();
    return true;
}

// Fills an existing panel from a file whose root must be a "panel" node. No parent is passed on,
// so adding the panel to the view tree is left to the caller.
bool QDPanel::buildFromFile(const std::string& filename, const Params& default_params)
{
    QDXMLNodePtr root;
    if (!QDUICtrlFactory::getLayeredXMLNode(filename, root))
    {
        QD_LOG_WARN() << "Couldn't parse panel from: " << filename;
        return false;
    }
    if (std::string(root->getNameText()) != "panel")
    {
        QD_LOG_WARN() << "Root node should be named panel in : " << filename;
        return false;
    }
    QD_LOG_DEBUG() << "Building panel " << filename;
    QDUICtrlFactory& factory = *QDUICtrlFactory::getInstance();
    factory.pushFileName(filename);
    pushBuildScopes();
    const bool result = initPanelXML(root, nullptr, QDXMLNodePtr(), default_params);
    popBuildScopes();
    // Set only after the build: initPanelXML treats a file name held by the panel as a reference
    // to load, so setting it earlier would load the same file twice.
    mXMLFilename = filename;
    factory.popFileName();
    return result;
}

void QDPanel::addBorder(QDViewBorder::Params p)
{
    // Both the constructor and initFromParams can add a border, so an existing one is removed and
    // deleted first; otherwise two would be stacked.
    if (mBorder)
    {
        removeChild(mBorder);
        deleteView(mBorder);
        mBorder = nullptr;
    }
    p.rect = getLocalRect();
    p.fillFrom(QDUICtrlFactory::getInstance()->getDefaultParams<QDViewBorder::Params>());
    mBorder = QDUICtrlFactory::createWidgetImpl<QDViewBorder>(p);
    mBorder->postBuild();
    addChild(mBorder, 0);
}

void QDPanel::setBorderVisible(bool visible)
{
    if (mBorder)
    {
        mBorder->setVisible(visible);
    }
}

// A background image takes precedence over the plain colour, and the base class draws last, on top
// of either. The colours are copies, so scaling leaves the stored values alone: an overlay alpha
// of 0.8 at transparency 0.5 is drawn with 0.4.
void QDPanel::draw()
{
    if (mBgVisible)
    {
        const float alpha = getCurrentTransparency();
        if (QDUIImage* image = getBackgroundImage())
        {
            QDColor4 overlay = getBackgroundImageOverlay().get();
            overlay.mV[3] *= alpha;
            gl_draw_scaled_image_with_border(0, 0, getWidth(), getHeight(), image->getImage(), overlay, false,
                                             image->getClipRegion(), image->getScaleRegion(),
                                             image->getScaleStyle() == QDUIImage::SCALE_INNER);
        }
        else
        {
            QDColor4 color = getBackgroundColor().get();
            color.mV[3] *= alpha;
            gGL.getTexUnit(0)->unbind(QDTexUnit::TT_TEXTURE);
            gl_rect_2d(0, getHeight(), getWidth(), 0, color, true);
        }
    }
    QDView::draw();
}

// Escape drops focus whatever the modifiers. Tab and Shift+Tab move within the outermost focus
// root above the focused control, which can be larger than this panel. Other keys are refused when
// no control has focus.
bool QDPanel::handleKeyHere(KEY key, MASK mask)
{
    QDUICtrl* focused = dynamic_cast<QDUICtrl*>(gFocusMgr.getKeyboardFocus());
    if (key == KEY_ESCAPE)
    {
        setFocus(false);
        return true;
    }
    bool handled = false;
    if (key == KEY_TAB && mask == MASK_SHIFT)
    {
        if (!focused)
        {
            return false;
        }
        QDUICtrl* root = focused->findRootMostFocusRoot();
        handled = root && root->focusPrevItem(false);
    }
    else if (key == KEY_TAB && mask == MASK_NONE && focused)
    {
        if (QDUICtrl* root = focused->findRootMostFocusRoot())
        {
            handled = root->focusNextItem(false);
        }
    }
    if (!focused || handled)
    {
        return handled;
    }
    if (key == KEY_RETURN && mask == MASK_NONE)
    {
        QDButton* focused_button = dynamic_cast<QDButton*>(focused);
        // Returning false leaves the key to the focused button; otherwise the default button would
        // be pressed in its place.
        if (focused_button && focused_button->getCommitOnReturn())
        {
            return false;
        }
        QDButton* default_button = getDefaultBtn();
        if (default_button && default_button->getVisible() && default_button->getEnabled())
        {
            default_button->onCommit();
            return true;
        }
        if (focused->acceptsTextInput())
        {
            focused->onCommit();
            return true;
        }
    }
    return false;
}

// Focus moves on to the first item only when the panel doesn't have it yet; a repeated
// setFocus(true) goes straight to the base class and doesn't jump back.
void QDPanel::setFocus(bool take_focus)
{
    if (take_focus && !hasFocus())
    {
        QDUICtrl::setFocus(true);
        focusFirstItem(false, true);
        return;
    }
    QDUICtrl::setFocus(take_focus);
}

void QDPanel::onVisibilityChange(bool new_visibility)
{
    QDUICtrl::onVisibilityChange(new_visibility);
    // The signal can be null while no callback is connected. Callbacks receive 1 for shown and 0
    // for hidden.
    if (mVisibleSignal)
    {
        (*mVisibleSignal)(this, QDSD(new_visibility ? 1 : 0));
    }
}

boost::signals2::connection QDPanel::setVisibleCallback(const commit_callback_t& cb)
{
    return qdConnectLazily(mVisibleSignal, cb);
}

void QDPanel::setDefaultBtn(QDButton* button)
{
    mDefaultBtn = button ? button->getHandle() : QDHandle<QDView>();
}

void QDPanel::setDefaultBtn(const std::string& name)
{
    setDefaultBtn(getChild<QDButton>(name));
}

QDButton* QDPanel::getDefaultBtn() const
{
    // The unchecked cast relies on setDefaultBtn, which stores either a QDButton's handle or an
    // empty one.
    return static_cast<QDButton*>(mDefaultBtn.get());
}

// The controls stay disabled afterwards; setCtrlsEnabled(true) turns them back on.
void QDPanel::clearCtrls()
{
    for (QDUICtrl* control : getCtrlList())
    {
        control->setFocus(false);
        control->setEnabled(false);
        control->clear();
    }
}

// The settings are asked for only once the UI exists. With QAMode on, a missing string is logged
// as an error, otherwise as a warning.
void QDPanel::reportMissingString(const std::string& name) const
{
    const std::string message = "Failed to find string " + name + " in panel " + getName();
    QDControlGroup* config =
        QDUI::instanceExists() ? QDUI::getInstance()->getSettingsGroup("config") : nullptr;
    if (config && config->controlExists("QAMode") && config->getBOOL("QAMode"))
    {
        QD_LOG_ERROR() << message;
    }
    else
    {
        QD_LOG_WARN() << message;
    }
}

// A missing name is reported and yields an empty string, which callers can't tell from an entry
// that is empty.
std::string QDPanel::getString(const std::string& name) const
{
    auto found = mUIStrings.find(name);
    if (found == mUIStrings.end())
    {
        reportMissingString(name);
        return std::string();
    }
    return found->second;
}

std::string QDPanel::getString(const std::string& name, const QDStringUtil::format_map_t& args) const
{
    auto found = mUIStrings.find(name);
    if (found == mUIStrings.end())
    {
        reportMissingString(name);
        return std::string();
    }
    QDUIString formatted(found->second);
    formatted.setArgList(args);
    return formatted.getString();
}

void QDPanel::childSetVisible(const std::string& name, bool visible)
{
    if (QDView* child = findChildView(name))
    {
        child->setVisible(visible);
    }
}

void QDPanel::childSetEnabled(const std::string& name, bool enabled)
{
    if (QDView* child = findChildView(name))
    {
        child->setEnabled(enabled);
    }
}

// Lists direct children only, in a separate vector, so a loop over it isn't disturbed when the
// child list is reordered. The static_cast relies on isCtrl() being true only for QDUICtrl
// objects.
std::vector<QDUICtrl*> QDPanel::getCtrlList() const
{
    std::vector<QDUICtrl*> controls;
    for (QDView* child : *getChildList())
    {
        if (child->isCtrl())
        {
            controls.push_back(static_cast<QDUICtrl*>(child));
        }
    }
    return controls;
}

void QDPanel::setCtrlsEnabled(bool enabled)
{
    for (QDUICtrl* control : getCtrlList())
    {
        control->setEnabled(enabled);
    }
}

namespace
{
// The named child when it is a control.
QDUICtrl* findCtrl(const QDView* panel, const std::string& name)
{
    // A dynamic_cast of null gives null, so a missing child and one that isn't a control look the
    // same to callers.
    return dynamic_cast<QDUICtrl*>(panel->findChildView(name));
}
} // namespace

void QDPanel::childSetValue(const std::string& name, const QDSD& value)
{
    if (QDUICtrl* child = findCtrl(this, name))
    {
        child->setValue(value);
    }
}

QDSD QDPanel::childGetValue(const std::string& name) const
{
    const QDUICtrl* child = findCtrl(this, name);
    return child ? child->getValue() : QDSD();
}

bool QDPanel::childSetTextArg(const std::string& name, const std::string& key, const std::string& text)
{
    QDUICtrl* child = findCtrl(this, name);
    return child && child->setTextArg(key, text);
}

// Looks for any view, not just a control, because setLabelArg is called through QDView.
bool QDPanel::childSetLabelArg(const std::string& name, const std::string& key, const std::string& text)
{
    QDView* child = findChildView(name);
    return child && child->setLabelArg(key, text);
}

void QDPanel::childSetColor(const std::string& name, const QDColor4& color)
{
    if (QDUICtrl* child = findCtrl(this, name))
    {
        child->setColor(color);
    }
}

QDCtrlSelectionInterface* QDPanel::childGetSelectionInterface(const std::string& name) const
{
    QDUICtrl* child = findCtrl(this, name);
    return child ? child->getSelectionInterface() : nullptr;
}

QDCtrlListInterface* QDPanel::childGetListInterface(const std::string& name) const
{
    QDUICtrl* child = findCtrl(this, name);
    return child ? child->getListInterface() : nullptr;
}

void QDPanel::childSetCommitCallback(const std::string& name, void (*cb)(QDUICtrl*, void*), void* data)
{
    if (QDUICtrl* child = findCtrl(this, name))
    {
        child->setCommitCallback(cb, data);
    }
}

// Applies to buttons only; a child of another type is skipped without a message.
void QDPanel::childSetAction(const std::string& name, const commit_callback_t& cb)
{
    if (QDButton* button = dynamic_cast<QDButton*>(findChildView(name)))
    {
        button->setClickedCallback(cb);
    }
}

void QDPanel::childSetAction(const std::string& name, void (*cb)(void*), void* data)
{
    if (QDButton* button = dynamic_cast<QDButton*>(findChildView(name)))
    {
        // The lambda holds just the pointer, so the object behind data must stay alive for as long
        // as the button can be clicked.
        button->setClickedCallback([cb, data](QDUICtrl*, const QDSD&) { cb(data); });
    }
}
