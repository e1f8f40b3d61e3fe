#include "qdmenugl.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <set>
#include <sstream>

#include "qdcontextmenu.h"
#include "qdmenubargl.h"
#include "qdmenuholdergl.h"
#include "qdrender2dutils.h"
#include "qdstring.h"
#include "qdui.h"
#include "qduicolortable.h"
#include "qduicursor.h"

const std::string QDMenuGL::BOOLEAN_TRUE_PREFIX("\xE2\x9C\x94");
const std::string QDMenuGL::BRANCH_SUFFIX("\xE2\x96\xB8");
const std::string QDMenuGL::ARROW_UP("^^^^^^^");
const std::string QDMenuGL::ARROW_DOWN("vvvvvvv");
const std::string QDMenuGL::SEPARATOR_NAME("separator");
bool QDMenuGL::sKeyboardMode = false;
QDMenuHolderGL* QDMenuGL::sMenuContainer = nullptr;

namespace
{
MenuRegistry::Register<QDMenuItemGL> sRegisterMenuItem("menu_item");
MenuRegistry::Register<QDMenuItemSeparatorGL> sRegisterSeparator("menu_item_separator");
MenuRegistry::Register<QDMenuItemCallGL> sRegisterCallItem("menu_item_call");
MenuRegistry::Register<QDMenuItemCheckGL> sRegisterCheckItem("menu_item_check");
MenuRegistry::Register<QDMenuGL> sRegisterSubMenu("menu");
QDDefaultChildRegistry::Register<QDMenuGL> sRegisterMenu("menu");
QDDefaultChildRegistry::Register<QDMenuBarGL> sRegisterMenuBar("menu_bar");
QDDefaultChildRegistry::Register<QDContextMenu> sRegisterContextMenu("context_menu");
MenuRegistry::Register<QDContextMenu> sRegisterContextSubMenu("context_menu");
} // namespace

namespace
{
constexpr std::int32_t LABEL_X = 18;
constexpr std::int32_t CHECK_X = 3;
constexpr std::int32_t ACCEL_RIGHT_PAD = 22;
constexpr std::int32_t BRANCH_RIGHT_PAD = 7;
constexpr std::int32_t ITEM_PAD = 40;
constexpr std::int32_t BRIEF_PAD = 2;

KEY keyFromParam(const std::string& text)
{
    KEY key = KEY_NONE;
    if (!text.empty())
    {
        QDKeyboard::keyFromString(text, &key);
    }
    return key;
}

std::string upper(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

std::vector<std::string> words(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(upper(text));
    std::string word;
    while (std::getline(in, word, ' '))
    {
        if (!word.empty())
        {
            out.push_back(word);
        }
    }
    return out;
}
} // namespace

bool qdMenuCallbacksAll(const QDMenuCallbackList& list, QDUICtrl* ctrl)
{
    bool result = true;
    for (const auto& cb : list)
    {
        if (cb && !cb(ctrl, QDSD()))
        {
            result = false;
        }
    }
    return result;
}

QDMenuItemGL::Params::Params() = default;
QDMenuItemSeparatorGL::Params::Params() = default;
QDMenuItemCallGL::Params::Params() = default;
QDMenuItemCheckGL::Params::Params() = default;
QDMenuGL::Params::Params() = default;
QDMenuItemBranchGL::Params::Params() = default;

QDMenuItemGL::QDMenuItemGL(const Params& p)
    : QDUICtrl(p), mLabel(p.label()), mEnabledColor(p.enabled_color()), mDisabledColor(p.disabled_color()),
      mHighlightBackground(p.highlight_bg_color()), mHighlightForeground(p.highlight_fg_color()),
      mAllowKeyRepeat(p.allow_key_repeat()), mFont(p.font()), mJumpKey(keyFromParam(p.jump_key()))
{
    const std::string& shortcut = p.shortcut();
    if (shortcut.find("control") != std::string::npos)
    {
        if (p.use_mac_ctrl())
        {
            mAcceleratorMask |= MASK_MAC_CTRL;
        }
        mAcceleratorMask |= MASK_CTL;
    }
    if (shortcut.find("alt") != std::string::npos)
    {
        mAcceleratorMask |= MASK_ALT;
    }
    if (shortcut.find("shift") != std::string::npos)
    {
        mAcceleratorMask |= MASK_SHIFT;
    }
    const std::size_t bar = shortcut.rfind('|');
    const std::string key_text = bar == std::string::npos ? shortcut : shortcut.substr(bar + 1);
    mAcceleratorKey = keyFromParam(key_text);
    QD_LOG_DEBUG("HotKeys") << "Process short cut key: shortcut: " << shortcut << ", key str: " << key_text
                            << ", accelerator mask: " << mAcceleratorMask
                            << ", accelerator key: " << static_cast<char>(mAcceleratorKey);
    if (!mFont)
    {
        mFont = QDFontGL::getFontSansSerif();
    }
}

QDMenuGL* QDMenuItemGL::getMenu() const
{
    return dynamic_cast<QDMenuGL*>(getParent());
}

bool QDMenuItemGL::setLabelArg(const std::string& key, const std::string& text)
{
    mLabel.setArg(key, text);
    return true;
}

void QDMenuItemGL::setValue(const QDSD& value)
{
    mLabel = value.asString();
}

QDSD QDMenuItemGL::getValue() const
{
    return QDSD(mLabel.getString());
}

bool QDMenuItemGL::hasAccelerator(KEY key, MASK mask) const
{
    return key == mAcceleratorKey && mask == mAcceleratorMask;
}

bool QDMenuItemGL::keyRepeated(KEY key) const
{
    return gKeyboard && gKeyboard->getKeyRepeated(key);
}

bool QDMenuItemGL::handleAcceleratorKey(KEY key, MASK mask)
{
    if (!getEnabled() || (keyRepeated(key) && !mAllowKeyRepeat))
    {
        return false;
    }
    if (key == mAcceleratorKey && (mAcceleratorMask & MASK_CTL_ALT_SHIFT) == mask)
    {
        onCommit();
        return true;
    }
    return false;
}

bool QDMenuItemGL::addToAcceleratorList(std::list<QDMenuKeyboardBinding>& list)
{
    if (mAcceleratorKey == KEY_NONE)
    {
        return true;
    }
    const MASK mask = mAcceleratorMask & MASK_CTL_ALT_SHIFT;
    for (const auto& binding : list)
    {
        if (binding.mKey == mAcceleratorKey && binding.mMask == mask)
        {
            return false;
        }
    }
    list.push_back({mAcceleratorKey, mask});
    return true;
}

void QDMenuItemGL::appendAcceleratorString(std::string& out) const
{
    if (mAcceleratorKey == KEY_NONE)
    {
        out.clear();
    }
    else if (QDKeyboard::hasStringTranslator())
    {
        out = QDKeyboard::stringFromAccelerator(mAcceleratorMask, mAcceleratorKey);
    }
    else
    {
        // Without translations (early start-up, tools) the plain names do.
        out.clear();
        if (mAcceleratorMask & MASK_CTL)
        {
            out += "Ctrl+";
        }
        if (mAcceleratorMask & MASK_ALT)
        {
            out += "Alt+";
        }
        if (mAcceleratorMask & MASK_SHIFT)
        {
            out += "Shift+";
        }
        out += QDKeyboard::stringFromKey(mAcceleratorKey, false);
    }
    QD_LOG_DEBUG() << "appendAcceleratorString: " << out;
}

std::uint32_t QDMenuItemGL::getNominalHeight() const
{
    return static_cast<std::uint32_t>(mFont->getLineHeight() + 4);
}

std::uint32_t QDMenuItemGL::getNominalWidth() const
{
    std::int32_t width = mBriefItem ? BRIEF_PAD : ITEM_PAD;
    if (mAcceleratorKey != KEY_NONE)
    {
        std::string accel;
        appendAcceleratorString(accel);
        const QDMenuGL* menu = getMenu();
        width += (menu ? menu->getShortcutPad() : 0) + mFont->getWidth(accel);
    }
    width += mFont->getWidth(mLabel.getString());
    return static_cast<std::uint32_t>(width);
}

void QDMenuItemGL::buildDrawLabel()
{
    std::string accel;
    appendAcceleratorString(accel);
    mDrawAccelLabel = accel;
}

void QDMenuItemGL::setHighlight(bool highlight)
{
    if (highlight)
    {
        if (QDMenuGL* menu = getMenu())
        {
            for (QDMenuItemGL* item : menu->getItems())
            {
                if (item->getHighlight())
                {
                    item->setHighlight(false);
                    break;
                }
            }
        }
    }
    if (mHighlight != highlight)
    {
        dirtyRect();
    }
    mHighlight = highlight;
}

bool QDMenuItemGL::handleKeyHere(KEY key, MASK mask)
{
    QDMenuGL* menu = getMenu();
    if (!mHighlight || !menu || !menu->isOpen())
    {
        return false;
    }
    if (key == KEY_DOWN)
    {
        QDMenuGL::sKeyboardMode = true;
        menu->highlightNextItem(this, true);
        return true;
    }
    if (key == KEY_UP)
    {
        QDMenuGL::sKeyboardMode = true;
        menu->highlightPrevItem(this, true);
        return true;
    }
    if (key == KEY_RETURN && mask == MASK_NONE)
    {
        QDMenuGL::sKeyboardMode = true;
        onCommit();
        return true;
    }
    return false;
}

bool QDMenuItemGL::handleMouseDown(std::int32_t x, std::int32_t y, MASK mask)
{
    QDMenuGL::sKeyboardMode = false;
    setHighlight(true);
    return QDView::handleMouseDown(x, y, mask);
}

bool QDMenuItemGL::handleMouseUp(std::int32_t x, std::int32_t y, MASK mask)
{
    QDMenuGL::sKeyboardMode = false;
    onCommit();
    make_ui_sound("UISndClickRelease");
    return QDView::handleMouseUp(x, y, mask);
}

bool QDMenuItemGL::handleRightMouseUp(std::int32_t x, std::int32_t y, MASK mask)
{
    // While the right-click that opened a context menu is pending, releasing
    // the button over an item picks it.
    if (QDMenuHolderGL::contextMenuSpawnPending())
    {
        return handleMouseUp(x, y, mask);
    }
    return QDUICtrl::handleRightMouseUp(x, y, mask);
}

bool QDMenuItemGL::handleHover(std::int32_t, std::int32_t, MASK)
{
    qdSetUICursor(UI_CURSOR_ARROW);
    return true;
}

bool QDMenuItemGL::handleScrollWheel(std::int32_t, std::int32_t, std::int32_t)
{
    const QDMenuGL* menu = getMenu();
    return !(menu && menu->isScrollable());
}

void QDMenuItemGL::onMouseEnter(std::int32_t x, std::int32_t y, MASK mask)
{
    mHover = true;
    QDUICtrl::onMouseEnter(x, y, mask);
}

void QDMenuItemGL::onMouseLeave(std::int32_t x, std::int32_t y, MASK mask)
{
    mHover = false;
    QDUICtrl::onMouseLeave(x, y, mask);
}

void QDMenuItemGL::onVisibilityChange(bool new_visibility)
{
    if (QDMenuGL* menu = getMenu())
    {
        menu->needsArrange();
    }
    QDUICtrl::onVisibilityChange(new_visibility);
}

void QDMenuItemGL::onCommit()
{
    QDMenuGL* menu = getMenu();
    if (menu && !menu->getTornOff() && menu->getVisible())
    {
        // Committing an item closes every open menu, not just this one.
        if (QDMenuGL::sMenuContainer)
        {
            QDMenuGL::sMenuContainer->hideMenus();
        }
        else
        {
            menu->setVisible(false);
        }
    }
    QDUICtrl::onCommit();
}

void QDMenuItemGL::draw()
{
    const std::int32_t width = getRect().getWidth();
    const std::int32_t height = getRect().getHeight();
    if (getEnabled() && mHighlight && !mBriefItem)
    {
        gl_rect_2d(0, height, width, 0, mHighlightBackground.get(), true);
    }
    QDColor4 color;
    if (getEnabled() && mHighlight)
    {
        color = mHighlightForeground.get();
    }
    else if (getEnabled() && !mDrawTextDisabled)
    {
        color = mEnabledColor.get();
    }
    else
    {
        color = mDisabledColor.get();
    }
    if (getHighlighted())
    {
        color =
            QDUIColorTable::getInstance()->getColor("SearchableControlHighlightColor", QDColor4::red).get();
    }
    if (mBriefItem)
    {
        mFont->renderUTF8(mLabel.getString(), 0, 1.f, 0.f, color, QDFontGL::LEFT, QDFontGL::BOTTOM);
        return;
    }
    if (!mCheckLabel.getString().empty())
    {
        mFont->renderUTF8(mCheckLabel.getString(), 0, CHECK_X, 2.f, color, QDFontGL::LEFT, QDFontGL::BOTTOM);
    }
    mFont->renderUTF8(mLabel.getString(), 0, LABEL_X, 2.f, color, QDFontGL::LEFT, QDFontGL::BOTTOM);
    const std::int32_t right = getRect().mRight;
    if (!mDrawAccelLabel.getString().empty())
    {
        mFont->renderUTF8(mDrawAccelLabel.getString(), 0, static_cast<float>(right - ACCEL_RIGHT_PAD), 2.f,
                          color, QDFontGL::RIGHT, QDFontGL::BOTTOM);
    }
    if (!mBranchLabel.getString().empty())
    {
        mFont->renderUTF8(mBranchLabel.getString(), 0, static_cast<float>(right - BRANCH_RIGHT_PAD), 2.f,
                          color, QDFontGL::RIGHT, QDFontGL::BOTTOM);
    }
    const QDMenuGL* menu = getMenu();
    if (menu && menu->jumpKeysActive() && QDMenuGL::sKeyboardMode && mJumpKey != KEY_NONE)
    {
        const std::string label = mLabel.getString();
        const std::size_t pos = upper(label).find(static_cast<char>(mJumpKey));
        if (pos != std::string::npos)
        {
            const auto offset = static_cast<std::int32_t>(pos);
            gl_line_2d(LABEL_X + mFont->getWidth(label, 0, offset), 3,
                       LABEL_X + mFont->getWidth(label, 0, offset + 1), 3, color);
        }
    }
}

QDMenuItemSeparatorGL::QDMenuItemSeparatorGL(const Params& p) : QDMenuItemGL(p)
{
    if (p.on_visible.isProvided())
    {
        mVisibleSignal.push_back(initEnableCallback(p.on_visible()));
    }
    if (!p.name.isProvided())
    {
        setName(QDMenuGL::SEPARATOR_NAME);
    }
}

bool QDMenuItemSeparatorGL::handleMouseDown(std::int32_t x, std::int32_t y, MASK mask)
{
    QDMenuGL* menu = getMenu();
    if (!menu)
    {
        return false;
    }
    const bool upper_half = y > getRect().getHeight() / 2;
    QDView* sibling = upper_half ? menu->findNextSibling(this) : menu->findPrevSibling(this);
    if (sibling && sibling->getVisible() && sibling->getEnabled())
    {
        return sibling->handleMouseDown(x, upper_half ? sibling->getRect().getHeight() : 0, mask);
    }
    return false;
}

bool QDMenuItemSeparatorGL::handleMouseUp(std::int32_t x, std::int32_t y, MASK mask)
{
    QDMenuGL* menu = getMenu();
    if (!menu)
    {
        return false;
    }
    const bool upper_half = y > getRect().getHeight() / 2;
    QDView* sibling = upper_half ? menu->findNextSibling(this) : menu->findPrevSibling(this);
    if (sibling && sibling->getVisible() && sibling->getEnabled())
    {
        return sibling->handleMouseUp(x, upper_half ? sibling->getRect().getHeight() : 0, mask);
    }
    return false;
}

bool QDMenuItemSeparatorGL::handleHover(std::int32_t, std::int32_t y, MASK)
{
    if (QDMenuGL* menu = getMenu())
    {
        if (y > getRect().getHeight() / 2)
        {
            menu->highlightPrevItem(this, false);
        }
        else
        {
            menu->highlightNextItem(this, false);
        }
    }
    return false;
}

void QDMenuItemSeparatorGL::draw()
{
    const std::int32_t y = getRect().getHeight() / 2;
    gl_line_2d(6, y, getRect().getWidth() - 6, y, mDisabledColor.get());
}

void QDMenuItemSeparatorGL::buildDrawLabel()
{
    if (!mVisibleSignal.empty())
    {
        setVisible(qdMenuCallbacksAll(mVisibleSignal, this));
    }
}

QDMenuItemCallGL::QDMenuItemCallGL(const Params& p) : QDMenuItemGL(p)
{
    initCallItem(p);
}

void QDMenuItemCallGL::initCallItem(const Params& p)
{
    if (p.on_visible.isProvided())
    {
        mVisibleSignal.push_back(initEnableCallback(p.on_visible()));
    }
    if (p.on_enable.isProvided())
    {
        mEnableSignal.push_back(initEnableCallback(p.on_enable()));
    }
    if (p.on_click.isProvided())
    {
        setCommitCallback(p.on_click());
    }
}

void QDMenuItemCallGL::updateEnabled()
{
    if (!mEnableSignal.empty())
    {
        setEnabled(qdMenuCallbacksAll(mEnableSignal, this));
    }
}

void QDMenuItemCallGL::buildDrawLabel()
{
    updateEnabled();
    if (!mVisibleSignal.empty())
    {
        setVisible(qdMenuCallbacksAll(mVisibleSignal, this));
    }
    QDMenuItemGL::buildDrawLabel();
}

void QDMenuItemCallGL::onCommit()
{
    const QDMenuGL* menu = getMenu();
    if (menu && menu->getVisible())
    {
        QDMenuHolderGL::setActivatedItem(this);
    }
    buildDrawLabel();
    QDMenuItemGL::onCommit();
}

bool QDMenuItemCallGL::handleAcceleratorKey(KEY key, MASK mask)
{
    if ((keyRepeated(key) && !mAllowKeyRepeat) || key != mAcceleratorKey ||
        (mAcceleratorMask & MASK_CTL_ALT_SHIFT) != mask)
    {
        return false;
    }
    updateEnabled();
    if (!getEnabled())
    {
        return false;
    }
    onCommit();
    return true;
}

QDMenuItemCheckGL::QDMenuItemCheckGL(const Params& p) : QDMenuItemCallGL(p)
{
    if (p.on_check.isProvided())
    {
        mCheckSignal.push_back(initEnableCallback(p.on_check()));
    }
}

void QDMenuItemCheckGL::setValue(const QDSD& value)
{
    QDUICtrl::setValue(value);
    mCheckLabel = value.asBoolean() ? QDMenuGL::BOOLEAN_TRUE_PREFIX : std::string();
}

QDSD QDMenuItemCheckGL::getValue() const
{
    return QDUICtrl::getValue();
}

void QDMenuItemCheckGL::onCommit()
{
    QDMenuItemCallGL::onCommit();
}

void QDMenuItemCheckGL::buildDrawLabel()
{
    setValue(QDSD(qdMenuCallbacksAll(mCheckSignal, this)));
    QDMenuItemCallGL::buildDrawLabel();
}

QDMenuItemBranchGL::QDMenuItemBranchGL(const Params& p) : QDMenuItemGL(p)
{
    if (QDMenuGL* branch = p.branch.isProvided() ? p.branch() : nullptr)
    {
        mBranch = branch->getHandle();
        branch->setVisible(false);
        branch->setParentMenuItem(this);
    }
}

QDMenuItemBranchGL::~QDMenuItemBranchGL()
{
    if (QDMenuGL* branch = getBranch())
    {
        branch->setParentMenuItem(nullptr);
        branch->die();
    }
}

QDMenuGL* QDMenuItemBranchGL::getBranch() const
{
    return dynamic_cast<QDMenuGL*>(mBranch.get());
}

bool QDMenuItemBranchGL::handleMouseUp(std::int32_t, std::int32_t, MASK)
{
    QDMenuGL::sKeyboardMode = false;
    onCommit();
    make_ui_sound("UISndClickRelease");
    return true;
}

void QDMenuItemBranchGL::onVisibilityChange(bool new_visibility)
{
    QDMenuGL* branch = getBranch();
    if (!new_visibility && branch && !branch->getTornOff())
    {
        branch->setVisible(false);
    }
    QDMenuItemGL::onVisibilityChange(new_visibility);
}

void QDMenuItemBranchGL::draw()
{
    QDMenuItemGL::draw();
    QDMenuGL* branch = getBranch();
    if (branch && branch->getVisible() && !branch->getTornOff())
    {
        // The row that opened the sub-menu stays marked while the pointer is in it.
        mHighlight = true;
    }
}

QDView* QDMenuItemBranchGL::findChildView(const std::string& name, bool recurse) const
{
    if (QDMenuGL* branch = getBranch())
    {
        if (branch->getName() == name)
        {
            return branch;
        }
        return branch->findChildView(name, recurse);
    }
    return QDMenuItemGL::findChildView(name, recurse);
}

bool QDMenuItemBranchGL::hasAccelerator(KEY key, MASK mask) const
{
    const QDMenuGL* branch = getBranch();
    return branch && branch->hasAccelerator(key, mask);
}

bool QDMenuItemBranchGL::handleAcceleratorKey(KEY key, MASK mask)
{
    QDMenuGL* branch = getBranch();
    return branch && branch->handleAcceleratorKey(key, mask);
}

bool QDMenuItemBranchGL::addToAcceleratorList(std::list<QDMenuKeyboardBinding>& list)
{
    QDMenuGL* branch = getBranch();
    if (!branch || branch->getItems().empty())
    {
        return false;
    }
    return branch->getItems().back()->addToAcceleratorList(list);
}

void QDMenuItemBranchGL::buildDrawLabel()
{
    QDMenuItemGL::buildDrawLabel();
    mBranchLabel = QDMenuGL::BRANCH_SUFFIX;
}

bool QDMenuItemBranchGL::isOpen() const
{
    const QDMenuGL* branch = getBranch();
    return branch && branch->isOpen();
}

bool QDMenuItemBranchGL::isActive() const
{
    return isOpen() && getBranch()->getHighlightedItem() != nullptr;
}

void QDMenuItemBranchGL::setEnabledSubMenus(bool enabled)
{
    QDMenuGL* branch = getBranch();
    if (!branch)
    {
        return;
    }
    branch->setEnabled(enabled);
    for (QDMenuItemGL* item : branch->getItems())
    {
        if (auto* sub = dynamic_cast<QDMenuItemBranchGL*>(item))
        {
            sub->setEnabledSubMenus(enabled);
        }
    }
}

void QDMenuItemBranchGL::onCommit()
{
    openMenu();
    QDMenuGL* branch = getBranch();
    if (QDMenuGL::sKeyboardMode && branch && !branch->getHighlightedItem())
    {
        branch->highlightNextItem(nullptr);
    }
    // A branch item never closes the menus.
    QDUICtrl::onCommit();
}

void QDMenuItemBranchGL::setHighlight(bool highlight)
{
    QDMenuGL* branch = getBranch();
    if (highlight == mHighlight || !branch)
    {
        return;
    }
    const bool auto_open = getEnabled() && (!branch->getVisible() || branch->getTornOff());
    QDMenuItemGL::setHighlight(highlight);
    if (highlight)
    {
        if (auto_open && !branch->getTornOff())
        {
            openMenu();
        }
    }
    else if (!branch->getTornOff())
    {
        branch->setVisible(false);
    }
    else
    {
        branch->clearHoverItem();
    }
}

bool QDMenuItemBranchGL::handleKeyHere(KEY key, MASK mask)
{
    QDMenuGL* branch = getBranch();
    QDMenuGL* menu = getMenu();
    if (branch && mHighlight && menu && menu->isOpen() && (isActive() || QDMenuGL::sKeyboardMode))
    {
        if (key == KEY_LEFT && branch->getVisible())
        {
            QDMenuGL::sKeyboardMode = true;
            const bool had_highlight = branch->getHighlightedItem() != nullptr;
            branch->clearHoverItem();
            return had_highlight;
        }
        if (key == KEY_RIGHT && !branch->getHighlightedItem())
        {
            QDMenuGL::sKeyboardMode = true;
            if (!branch->getVisible())
            {
                openMenu();
            }
            if (branch->highlightNextItem(nullptr))
            {
                return true;
            }
        }
    }
    return QDMenuItemGL::handleKeyHere(key, mask);
}

void QDMenuItemBranchGL::openMenu()
{
    QDMenuGL* branch = getBranch();
    if (!branch || branch->getTornOff() || branch->getVisible())
    {
        return;
    }
    QDView* parent = branch->getParent();
    const QDRectBase<int> region = QDMenuGL::sMenuContainer ? QDMenuGL::sMenuContainer->getMenuRect()
                                                            : QDRectBase<int>(0, INT_MAX, INT_MAX, 0);
    branch->arrange();
    const std::int32_t branch_w = branch->getRect().getWidth();
    const std::int32_t branch_h = branch->getRect().getHeight();
    std::int32_t x = getRect().getWidth();
    std::int32_t y = getRect().getHeight();
    if (parent)
    {
        localPointToOtherView(getRect().getWidth(), getRect().getHeight(), &x, &y, parent);
    }
    QDRectBase<int> rect(x, y, x + branch_w, y - branch_h);
    if (!branch->getItems().empty() && branch->getItems().front()->isTearOff())
    {
        rect = QDRectBase<int>(rect.mLeft, rect.mTop + 10, rect.mRight, rect.mBottom + 10);
    }
    const std::int32_t item_h = getRect().getHeight();
    if (rect.mBottom < region.mBottom)
    {
        const std::int32_t delta = rect.mBottom + 2 * branch_h - item_h > region.mTop
                                       ? region.mTop - (branch_h + rect.mBottom)
                                       : branch_h - item_h;
        rect = QDRectBase<int>(rect.mLeft, rect.mTop + delta, rect.mRight, rect.mBottom + delta);
    }
    if (rect.mLeft + branch_w > region.mRight)
    {
        const std::int32_t shift = std::min(rect.mLeft, branch_w + getRect().getWidth());
        rect = QDRectBase<int>(rect.mLeft - shift, rect.mTop, rect.mRight - shift, rect.mBottom);
    }
    branch->setRect(rect);
    branch->setVisible(true);
    if (parent)
    {
        parent->sendChildToFront(branch);
    }
    dirtyRect();
}

QDMenuGL::QDMenuGL(const Params& p)
    : QDUICtrl(p), mBackgroundColor(p.bg_color()), mBgVisible(p.bg_visible()), mDropShadowed(p.drop_shadow()),
      mHorizontalLayout(p.horizontal_layout()), mKeepFixedSize(p.keep_fixed_size()),
      mCreateJumpKeys(p.create_jump_keys()), mAlwaysShowMenu(p.always_show_menu()),
      mShortcutPad(p.shortcut_pad()), mPreferredWidth(p.preferred_width()), mLabel(p.label())
{
}

QDMenuGL::~QDMenuGL()
{
    // The view tree deletes the items; the list and the jump keys must not
    // outlive them.
    mItems.clear();
    mJumpKeys.clear();
}

bool QDMenuGL::addChild(QDView* view, std::int32_t)
{
    if (auto* menu = dynamic_cast<QDMenuGL*>(view))
    {
        return appendMenu(menu);
    }
    if (auto* item = dynamic_cast<QDMenuItemGL*>(view))
    {
        return append(item);
    }
    return false;
}

bool QDMenuGL::append(QDMenuItemGL* item)
{
    if (!item || std::find(mItems.begin(), mItems.end(), item) != mItems.end())
    {
        return false;
    }
    mItems.push_back(item);
    QDUICtrl::addChild(item);
    mNeedsArrange = true;
    return true;
}

void QDMenuGL::removeChild(QDView* view)
{
    // An item leaving the menu by any path must leave no pointer behind.
    if (auto* item = dynamic_cast<QDMenuItemGL*>(view))
    {
        mItems.remove(item);
        for (auto it = mJumpKeys.begin(); it != mJumpKeys.end();)
        {
            it = it->second == item ? mJumpKeys.erase(it) : std::next(it);
        }
        mNeedsArrange = true;
    }
    QDUICtrl::removeChild(view);
}

bool QDMenuGL::erase(std::int32_t begin, std::int32_t end, bool arrange_now)
{
    const std::int32_t count = getItemCount();
    if (begin < 0 || end > count || begin >= end)
    {
        return false;
    }
    std::vector<QDMenuItemGL*> doomed;
    auto it = std::next(mItems.begin(), begin);
    for (std::int32_t i = begin; i < end; ++i, ++it)
    {
        doomed.push_back(*it);
    }
    for (QDMenuItemGL* item : doomed)
    {
        removeChild(item);
        delete item;
    }
    if (arrange_now)
    {
        arrange();
    }
    return true;
}

bool QDMenuGL::appendMenu(QDMenuGL* menu)
{
    if (menu == this)
    {
        QD_LOG_ERROR() << "** Attempt to attach menu to itself. This is certainly "
                       << "a logic error.";
    }
    QDUIColorTable* colors = QDUIColorTable::getInstance();
    QDMenuItemBranchGL::Params p;
    p.name = menu->getName();
    p.label = menu->getLabel();

    p.branch = menu;
    p.jump_key = menu->getJumpKey() == KEY_NONE ? std::string()
                                                : std::string(1, static_cast<char>(menu->getJumpKey()));
    p.enabled_color = colors->getColor("MenuItemEnabledColor");
    p.disabled_color = colors->getColor("MenuItemDisabledColor");
    p.highlight_bg_color = colors->getColor("MenuItemHighlightBgColor");
    p.highlight_fg_color = colors->getColor("MenuItemHighlightFgColor");
    auto* branch = new QDMenuItemBranchGL(p);
    const bool appended = append(branch);
    menu->mBackgroundColor = mBackgroundColor;
    if (sMenuContainer && menu->getParent() != sMenuContainer)
    {
        if (menu->getParent())
        {
            menu->getParent()->removeChild(menu);
        }
        sMenuContainer->addChild(menu);
    }
    return appended;
}

bool QDMenuGL::addSeparator()
{
    QDMenuItemSeparatorGL::Params p;
    p.name = SEPARATOR_NAME;
    return append(QDUICtrlFactory::create<QDMenuItemSeparatorGL>(p));
}

QDMenuGL* QDMenuGL::findSubMenu(const std::string& name, bool recurse) const
{
    for (const QDMenuItemGL* item : mItems)
    {
        const auto* branch_item = dynamic_cast<const QDMenuItemBranchGL*>(item);
        QDMenuGL* branch = branch_item ? branch_item->getBranch() : nullptr;
        if (!branch)
        {
            continue;
        }
        if (branch->getName() == name)
        {
            return branch;
        }
        if (recurse)
        {
            if (QDMenuGL* found = branch->findSubMenu(name, true))
            {
                return found;
            }
        }
    }
    return nullptr;
}

QDMenuGL* QDMenuGL::findChildMenuByName(const std::string& name, bool recurse) const
{
    if (QDMenuGL* menu = findSubMenu(name, recurse))
    {
        return menu;
    }
    QD_LOG_WARN() << "Child Menu " << name << " not found in menu " << getName();
    return nullptr;
}

QDMenuItemGL* QDMenuGL::getItem(std::int32_t index) const
{
    if (index < 0 || index >= getItemCount())
    {
        return nullptr;
    }
    return *std::next(mItems.begin(), index);
}

void QDMenuGL::setItemEnabled(const std::string& name, bool enabled)
{
    for (QDMenuItemGL* item : mItems)
    {
        if (item->getName() == name)
        {
            item->setEnabled(enabled);
            break;
        }
    }
}

void QDMenuGL::setItemVisible(const std::string& name, bool visible)
{
    for (QDMenuItemGL* item : mItems)
    {
        if (item->getName() == name)
        {
            item->setVisible(visible);
            mNeedsArrange = true;
            break;
        }
    }
}

bool QDMenuGL::postBuild()
{
    createJumpKeys();
    return QDUICtrl::postBuild();
}

void QDMenuGL::createJumpKeys()
{
    if (!mCreateJumpKeys)
    {
        return;
    }
    mCreateJumpKeys = false;
    mJumpKeys.clear();
    std::set<std::string> unique_words;
    std::set<std::string> shared_words;
    for (QDMenuItemGL* item : mItems)
    {
        for (const std::string& word : words(item->getLabel()))
        {
            if (!unique_words.insert(word).second)
            {
                shared_words.insert(word);
            }
        }
    }
    for (QDMenuItemGL* item : mItems)
    {
        const KEY key = item->getJumpKey();
        if (key == KEY_NONE)
        {
            continue;
        }
        if (mJumpKeys.count(key))
        {
            item->setJumpKey(KEY_NONE);
        }
        else
        {
            mJumpKeys[key] = item;
        }
    }
    for (QDMenuItemGL* item : mItems)
    {
        if (item->getJumpKey() != KEY_NONE)
        {
            continue;
        }
        bool found = false;
        for (const std::string& word : words(item->getLabel()))
        {
            if (shared_words.count(word))
            {
                continue;
            }
            for (const char c : word)
            {
                const auto key = static_cast<KEY>(c);
                if (std::isdigit(static_cast<unsigned char>(c)))
                {
                    mJumpKeys.emplace(key, item);
                    item->setJumpKey(key);
                    found = true;
                }
                else if (std::isupper(static_cast<unsigned char>(c)) && !mJumpKeys.count(key))
                {
                    mJumpKeys[key] = item;
                    item->setJumpKey(key);
                    found = true;
                }
                if (found)
                {
                    break;
                }
            }
            if (found)
            {
                break;
            }
        }
    }
}

bool QDMenuGL::handleJumpKey(KEY key)
{
    key = static_cast<KEY>(std::toupper(key));
    auto it = mJumpKeys.find(key);
    // Only items still in this menu, enabled and visible, may fire: a hidden
    // row must not be committed by a letter the user cannot see.
    if (it != mJumpKeys.end() && it->second->getEnabled() && it->second->getVisible() &&
        std::find(mItems.begin(), mItems.end(), it->second) != mItems.end())
    {
        sKeyboardMode = true;
        it->second->setHighlight(true);
        it->second->onCommit();
    }
    return true;
}

bool QDMenuGL::handleUnicodeCharHere(std::uint32_t uni_char)
{
    if (!jumpKeysActive())
    {
        return false;
    }
    return handleJumpKey(static_cast<KEY>(uni_char & 0xff));
}

bool QDMenuGL::jumpKeysActive() const
{
    if (!getVisible() || !getEnabled())
    {
        return false;
    }
    if (mTornOff)
    {
        return true;
    }
    const QDMenuItemGL* opener = getParentMenuItem();
    if (opener && !opener->isActive())
    {
        return false;
    }
    const QDMenuItemGL* highlighted = getHighlightedItem();
    return !(highlighted && highlighted->isOpen());
}

bool QDMenuGL::isOpen() const
{
    return getVisible();
}

QDMenuItemGL* QDMenuGL::getHighlightedItem() const
{
    for (QDMenuItemGL* item : mItems)
    {
        if (item->getHighlight())
        {
            return item;
        }
    }
    return nullptr;
}

void QDMenuGL::clearHoverItem()
{
    for (QDMenuItemGL* item : mItems)
    {
        if (item->getHighlight())
        {
            item->setHighlight(false);
        }
    }
}

QDMenuItemGL* QDMenuGL::highlightNextItem(QDMenuItemGL* current, bool skip_disabled)
{
    if (mItems.empty())
    {
        return nullptr;
    }
    auto cur = std::find(mItems.begin(), mItems.end(), current);
    const bool from_start = cur == mItems.end();
    auto it = from_start ? mItems.begin() : std::next(cur);
    if (it == mItems.end())
    {
        it = mItems.begin();
    }
    if (from_start && mItems.front()->isTearOff())
    {
        ++it;
        if (it == mItems.end())
        {
            it = mItems.begin();
        }
    }
    while (true)
    {
        QDMenuItemGL* candidate = *it;
        if (candidate->getEnabled() && candidate->getVisible() && !candidate->isSeparator())
        {
            if (current)
            {
                current->setHighlight(false);
            }
            candidate->setHighlight(true);
            return candidate;
        }
        if (!skip_disabled)
        {
            return nullptr;
        }
        ++it;
        if (it == mItems.end())
        {
            if (from_start)
            {
                return nullptr;
            }
            it = mItems.begin();
        }
        if (it == cur)
        {
            return nullptr;
        }
    }
}

QDMenuItemGL* QDMenuGL::highlightPrevItem(QDMenuItemGL* current, bool skip_disabled)
{
    if (mItems.empty())
    {
        return nullptr;
    }
    auto cur = std::find(mItems.rbegin(), mItems.rend(), current);
    const bool from_end = cur == mItems.rend();
    auto it = from_end ? mItems.rbegin() : std::next(cur);
    if (it == mItems.rend())
    {
        it = mItems.rbegin();
    }
    while (true)
    {
        QDMenuItemGL* candidate = *it;
        if (candidate->getEnabled() && candidate->getVisible() && candidate->getName() != SEPARATOR_NAME)
        {
            candidate->setHighlight(true);
            return candidate;
        }
        if (!skip_disabled)
        {
            return nullptr;
        }
        ++it;
        if (it == mItems.rend())
        {
            if (from_end)
            {
                return nullptr;
            }
            it = mItems.rbegin();
        }
        if (it == cur)
        {
            return nullptr;
        }
    }
}

bool QDMenuGL::hasAccelerator(KEY key, MASK mask) const
{
    if (key == KEY_NONE)
    {
        return false;
    }
    return std::any_of(mItems.begin(), mItems.end(),
                       [&](const QDMenuItemGL* item) { return item->hasAccelerator(key, mask); });
}

bool QDMenuGL::handleAcceleratorKey(KEY key, MASK mask)
{
    if (!getEnabled())
    {
        return false;
    }
    // Committing may close or change the menu; walk a copy.
    const std::vector<QDMenuItemGL*> items(mItems.begin(), mItems.end());
    for (QDMenuItemGL* item : items)
    {
        if (item->handleAcceleratorKey(key, mask))
        {
            return true;
        }
    }
    return false;
}

void QDMenuGL::buildDrawLabels()
{
    for (QDMenuItemGL* item : mItems)
    {
        item->buildDrawLabel();
    }
}

void QDMenuGL::arrange()
{
    mNeedsArrange = false;
    std::uint32_t width = 0;
    std::uint32_t height = 4;
    std::uint32_t max_height = 4294967295u;
    std::uint32_t max_width = 4294967295u;
    if (sMenuContainer && !mTornOff)
    {
        const QDRectBase<int> region = sMenuContainer->getMenuRect();
        max_height = static_cast<std::uint32_t>(std::max(0, region.getHeight()));
        max_width = static_cast<std::uint32_t>(std::max(0, region.getWidth()));
    }
    buildDrawLabels();
    if (!mItems.empty())
    {
        if (mHorizontalLayout)
        {
            for (QDMenuItemGL* item : mItems)
            {
                if (item->getVisible())
                {
                    height = std::max(height, item->getNominalHeight());
                    width += item->getNominalWidth();
                }
            }
        }
        else
        {
            for (QDMenuItemGL* item : mItems)
            {
                if (item->getVisible())
                {
                    height += item->getNominalHeight();
                    width = std::max(width, item->getNominalWidth());
                }
            }
            if (mPreferredWidth != 4294967295u)
            {
                width = std::min(mPreferredWidth, max_width);
            }
        }
    }
    const std::uint32_t tallest = height;
    height = std::min(max_height, height);
    const QDRectBase<int>& old = getRect();
    setRect(QDRectBase<int>(old.mLeft, old.mTop, old.mLeft + static_cast<std::int32_t>(width),
                            old.mTop - static_cast<std::int32_t>(height)));
    std::int32_t pos = mHorizontalLayout ? 0 : static_cast<std::int32_t>(height);
    for (QDMenuItemGL* item : mItems)
    {
        if (!item->getVisible())
        {
            continue;
        }
        if (mHorizontalLayout)
        {
            const auto w = static_cast<std::int32_t>(item->getNominalWidth());
            item->setRect(QDRectBase<int>(pos, static_cast<std::int32_t>(tallest), pos + w, 0));
            pos += w;
        }
        else
        {
            const auto h = static_cast<std::int32_t>(item->getNominalHeight());
            item->setRect(QDRectBase<int>(0, pos, static_cast<std::int32_t>(width), pos - h));
            pos -= h;
        }
    }
    if (mKeepFixedSize)
    {
        reshape(getRect().getWidth(), getRect().getHeight());
    }
}

void QDMenuGL::draw()
{
    if (mNeedsArrange)
    {
        arrange();
    }
    const std::int32_t width = getRect().getWidth();
    const std::int32_t height = getRect().getHeight();
    if (mBgVisible)
    {
        gl_rect_2d(0, height, width, 0, mBackgroundColor.get(), true);
    }
    QDView::draw();
}

void QDMenuGL::setVisible(bool visible)
{
    if (visible == getVisible())
    {
        return;
    }
    if (visible)
    {
        mHasSelection = true;
    }
    else
    {
        clearHoverItem();
        mLastMouseX = 0;
        mLastMouseY = 0;
    }
    QDUICtrl::setVisible(visible);
}

bool QDMenuGL::handleHover(std::int32_t x, std::int32_t y, MASK mask)
{
    std::int32_t move_x = 0;
    std::int32_t move_y = 0;
    if (mLastMouseX != 0 || mLastMouseY != 0)
    {
        move_x = x - mLastMouseX;
        move_y = y - mLastMouseY;
    }
    const auto normalised = [](float vx, float vy, float& nx, float& ny)
    {
        const float len = std::sqrt(vx * vx + vy * vy);
        nx = len < 1e-7f ? 0.f : vx / len;
        ny = len < 1e-7f ? 0.f : vy / len;
    };
    float mx = 0.f;
    float my = 0.f;
    float vx = 0.f;
    float vy = 0.f;
    normalised(static_cast<float>(move_x), static_cast<float>(move_y), mx, my);
    normalised(static_cast<float>(mMouseVelX), static_cast<float>(mMouseVelY), vx, vy);
    const float dot = mx * vx + my * vy;
    const float agreement = dot < 0.f ? 0.f : std::min(dot, 1.f) * 0.5f;
    mMouseVelX = static_cast<std::int32_t>(
        std::floor(static_cast<float>(mMouseVelX - move_x) * agreement + static_cast<float>(move_x) + 0.5f));
    mMouseVelY = static_cast<std::int32_t>(
        std::floor(static_cast<float>(mMouseVelY - move_y) * agreement + static_cast<float>(move_y) + 0.5f));
    mLastMouseX = x;
    mLastMouseY = y;
    const bool moved = move_x != 0 || move_y != 0;
    const bool steep =
        mMouseVelX == 0 ||
        std::abs(static_cast<float>(mMouseVelY)) / std::abs(static_cast<float>(mMouseVelX)) > 0.9f;
    if ((mMouseVelX != 0 || mMouseVelY != 0) && (mMouseVelX < 0 || !mHasSelection || steep))
    {
        for (QDMenuItemGL* item : mItems)
        {
            std::int32_t lx = 0;
            std::int32_t ly = 0;
            localPointToOtherView(x, y, &lx, &ly, item);
            if (moved && !item->pointInView(lx, ly) && item->getHighlight())
            {
                item->setHighlight(false);
            }
        }
        for (QDMenuItemGL* item : mItems)
        {
            std::int32_t lx = 0;
            std::int32_t ly = 0;
            localPointToOtherView(x, y, &lx, &ly, item);
            if (item->getVisible() && item->pointInView(lx, ly) && item->handleHover(lx, ly, mask))
            {
                mHasSelection = true;
                if (moved)
                {
                    item->setHighlight(true);
                    sKeyboardMode = false;
                }
            }
        }
    }
    qdSetUICursor(UI_CURSOR_ARROW);
    return true;
}

bool QDMenuGL::handleScrollWheel(std::int32_t x, std::int32_t y, std::int32_t)
{
    return pointInView(x, y);
}

QDMenuItemGL* QDMenuGL::getParentMenuItem() const
{
    return dynamic_cast<QDMenuItemGL*>(mParentMenuItem.get());
}

void QDMenuGL::setParentMenuItem(QDMenuItemGL* item)
{
    mParentMenuItem = item ? item->getHandle() : QDHandle<QDView>();
}

void QDMenuGL::showPopup(QDView* spawning_view, std::int32_t x, std::int32_t y, std::int32_t mouse_x,
                         std::int32_t mouse_y)
{
    if (getChildList()->empty())
    {
        return;
    }
    setVisible(true);
    if (!mAlwaysShowMenu && std::none_of(mItems.begin(), mItems.end(),
                                         [](const QDMenuItemGL* item) { return item->getEnabled(); }))
    {
        setVisible(false);
        return;
    }
    arrange();
    if ((mouse_x == 0 || mouse_y == 0) && getParent())
    {
        QDUI::getInstance()->getMousePositionLocal(getParent(), &mouse_x, &mouse_y);
    }
    QDMenuHolderGL::sContextMenuSpawnX = mouse_x;
    QDMenuHolderGL::sContextMenuSpawnY = mouse_y;
    std::int32_t left = x + 2;
    std::int32_t top = y;
    if (spawning_view && getParent())
    {
        spawning_view->localPointToOtherView(x + 2, y, &left, &top, getParent());
    }
    translate(left - getRect().mLeft, top - getRect().mTop);
    if (getParent())
    {
        const QDRectBase<int> bounds(0, getParent()->getRect().getHeight(), getParent()->getRect().getWidth(),
                                     0);
        const QDRectBase<int> mouse_area(mouse_x - 5, mouse_y + 5, mouse_x + 17, mouse_y - 27);
        translateIntoRectWithExclusion(bounds, mouse_area, INT_MAX);
        if (getRect().mTop > bounds.mTop)
        {
            translateIntoRect(bounds, INT_MAX);
        }
        getParent()->sendChildToFront(this);
    }
}
