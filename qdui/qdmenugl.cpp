/*
 * Implements menus and their rows: layout, drawing, highlighting, shortcuts, jump keys, sub-menus
 * and tear-off. A menu keeps its rows in mItems, and a sub-menu hangs on a branch row that holds a
 * handle to it, while the sub-menu itself is normally a child of the shared container
 * sMenuContainer. Changes to rows set mNeedsArrange, and the next draw runs arrange, which
 * refreshes the rows' state and may move surplus rows into a "More" sub-menu or show a scrolled
 * window of rows. Input moves the highlight, which opens and closes sub-menus on the way, and ends
 * in a row's onCommit, which closes the open menus and then runs the command.
 */
#include "qdmenugl.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <set>
#include <sstream>

#include "qdbutton.h"
#include "qdcontextmenu.h"
#include "qdfloater.h"
#include "qdfloaterview.h"
#include "qdmenubargl.h"
#include "qdmenuholdergl.h"
#include "qdrender2dutils.h"
#include "qdstring.h"
#include "qdtearoffmenu.h"
#include "qdtrans.h"
#include "qdui.h"
#include "qduicolortable.h"
#include "qduicursor.h"

const std::string QDMenuGL::BOOLEAN_TRUE_PREFIX("\xE2\x9C\x94");
const std::string QDMenuGL::BRANCH_SUFFIX("\xE2\x96\xB8");
// Names and labels of the two scroll rows. The text itself is not painted, because
// QDMenuScrollItem::draw paints just its arrow button.
const std::string QDMenuGL::ARROW_UP("^^^^^^^");
const std::string QDMenuGL::ARROW_DOWN("vvvvvvv");
const std::string QDMenuGL::SEPARATOR_NAME("separator");
const std::string QDMenuGL::VERTICAL_SEPARATOR_LABEL("|");
// Shared by the menus: key handling sets it and mouse handling clears it. While it is set, jump
// letters are underlined and committing a branch row also highlights a row in the sub-menu.
bool QDMenuGL::sKeyboardMode = false;
// May be null. Layout then works with an unbounded region, and committing a row hides just that
// row's own menu.
QDMenuHolderGL* QDMenuGL::sMenuContainer = nullptr;

namespace
{
MenuRegistry::Register<QDMenuItemGL> sRegisterMenuItem("menu_item");
MenuRegistry::Register<QDMenuItemSeparatorGL> sRegisterSeparator("menu_item_separator");
MenuRegistry::Register<QDMenuItemCallGL> sRegisterCallItem("menu_item_call");
MenuRegistry::Register<QDMenuItemCheckGL> sRegisterCheckItem("menu_item_check");
MenuRegistry::Register<QDMenuItemTearOffGL> sRegisterTearOffItem("menu_item_tear_off");
// The "menu" tag is registered twice, here for use inside another menu and in the default registry
// for use in ordinary views.
MenuRegistry::Register<QDMenuGL> sRegisterSubMenu("menu");
QDDefaultChildRegistry::Register<QDMenuGL> sRegisterMenu("menu");
QDDefaultChildRegistry::Register<QDMenuBarGL> sRegisterMenuBar("menu_bar");
QDDefaultChildRegistry::Register<QDContextMenu> sRegisterContextMenu("context_menu");
MenuRegistry::Register<QDContextMenu> sRegisterContextSubMenu("context_menu");
} // namespace

namespace
{
// Horizontal offsets used by QDMenuItemGL::draw, the right pads being measured from the right
// edge. LABEL_X and ACCEL_RIGHT_PAD add up to ITEM_PAD: a label 60 wide gives a row of 100, with
// text from 18 to 78 and 22 free on the right.
constexpr std::int32_t LABEL_X = 18;
constexpr std::int32_t CHECK_X = 3;
constexpr std::int32_t ACCEL_RIGHT_PAD = 22;
constexpr std::int32_t BRANCH_RIGHT_PAD = 7;
constexpr std::int32_t ITEM_PAD = 40;
constexpr std::int32_t BRIEF_PAD = 2;
// Room kept free beside a menu bar's titles before they spill into "More".
constexpr std::uint32_t SPILLOVER_BAR_PAD = 40;
// One scroll step at most per this many seconds.
constexpr float SCROLL_STEP_SECONDS = 0.033f;
// The largest 32-bit value stands for "no limit" on the size of a menu and, in mPreferredWidth,
// for "no preference".
constexpr std::uint32_t NO_LIMIT = 4294967295u;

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
    // The cast to unsigned char is required, since toupper is undefined for negative values. Text
    // keeps its length, so a position found in the upper-case copy is valid in the original; the
    // underline in draw relies on this.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

std::vector<std::string> words(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(upper(text));
    std::string word;
    // Runs of spaces give empty pieces, which are dropped: "Save  As" yields SAVE and AS.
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

namespace
{
// Whether a callback parameter names or holds a function; code that fills
// only the inner members leaves the outer block unmarked.
template <class PARAM> bool callbackGiven(const PARAM& param)
{
    return param.isProvided() || param().function.isProvided() || param().function_name.isProvided();
}
} // namespace

bool qdMenuCallbacksAll(const QDMenuCallbackList& list, QDUICtrl* ctrl)
{
    bool result = true;
    // Every callback runs even after one has said no, so their side effects do not depend on their
    // order. An empty list counts as true, and an empty entry is passed over.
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
QDMenuItemTearOffGL::Params::Params() = default;
QDMenuScrollItem::Params::Params() = default;
QDMenuItemBranchGL::Params::Params() = default;

QDMenuGL::Params::Params()
{
    addSynonym(can_tear_off, "can_tear_off");
    addSynonym(bg_visible, "opaque");
    addSynonym(bg_color, "color");
}

void QDMenuScrollItem::ArrowTypes::declareValues()
{
    declare("down", ARROW_DOWN);
    declare("up", ARROW_UP);
}

QDMenuItemGL::QDMenuItemGL(const Params& p)
    : QDUICtrl(p), mLabel(p.label()), mEnabledColor(p.enabled_color()), mDisabledColor(p.disabled_color()),
      mHighlightBackground(p.highlight_bg_color()), mHighlightForeground(p.highlight_fg_color()),
      mAllowKeyRepeat(p.allow_key_repeat()), mFont(p.font()), mJumpKey(keyFromParam(p.jump_key()))
{
    const std::string& shortcut = p.shortcut();
    // Modifiers are found by searching the whole text, so their order does not matter. The search
    // is case sensitive.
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
    // The key is what follows the last bar, or the whole text when there is no bar:
    // "control|shift|S" gives the control and shift bits and the key text "S".
    const std::size_t bar = shortcut.rfind('|');
    const std::string key_text = bar == std::string::npos ? shortcut : shortcut.substr(bar + 1);
    mAcceleratorKey = keyFromParam(key_text);
    QD_LOG_DEBUG("HotKeys") << "Process short cut key: shortcut: " << shortcut << ", key str: " << key_text
                            << ", accelerator mask: " << mAcceleratorMask
                            << ", accelerator key: " << static_cast<char>(mAcceleratorKey);
    // Measuring and drawing use mFont without a null test, so a default must be in place from here
    // on.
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
    // The value of a plain row is its label text. QDMenuItemCheckGL overrides both accessors to
    // carry its checked state instead.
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
    // A held key fires once unless the row allows repeats. Whether the menu is open plays no part
    // here, which is what lets shortcuts work while menus are closed.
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
    // A row without a shortcut cannot clash, so it reports success without adding anything. False
    // means that the same key and modifiers are already in the list.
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
    // The output is replaced, not extended, so an earlier content of the string is lost and a row
    // without a shortcut gives an empty one.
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
    // The four extra units leave two below the text, where draw places its bottom, and two above
    // it.
    return static_cast<std::uint32_t>(mFont->getLineHeight() + 4);
}

std::uint32_t QDMenuItemGL::getNominalWidth() const
{
    // Padding, shortcut and label are summed. With a shortcut pad of 15, a shortcut 50 wide and a
    // label 60 wide, a normal row asks for 40 + 15 + 50 + 60 = 165.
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
    // Cached so that draw need not build the shortcut text each frame. It is refreshed through the
    // menu's buildDrawLabels, which arrange calls.
    mDrawAccelLabel = accel;
}

void QDMenuItemGL::setHighlight(bool highlight)
{
    // Keeps at most one row of a menu highlighted, so the search can stop at the first hit. The
    // call on the old row is virtual: for a branch row it also closes the sub-menu. It passes
    // false and therefore does not search again.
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
    // Keys act on the highlighted row of an open menu; in other cases the key is passed on. Up and
    // Down count as handled even when no other row could take the highlight.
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
    // Pressing just highlights; the command runs on release. Dragging from one row to another and
    // letting go therefore picks the second.
    setHighlight(true);
    return QDView::handleMouseDown(x, y, mask);
}

bool QDMenuItemGL::handleMouseUp(std::int32_t x, std::int32_t y, MASK mask)
{
    // Cleared before the commit, because QDMenuItemBranchGL::onCommit highlights a row of the
    // sub-menu when keyboard mode is set.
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
    // The return value matters to QDMenuGL::handleHover, which highlights a row under the pointer
    // when its handler returns true. Separators return false and so stay plain.
    return true;
}

bool QDMenuItemGL::handleScrollWheel(std::int32_t, std::int32_t, std::int32_t)
{
    const QDMenuGL* menu = getMenu();
    // False lets the wheel go on to a scrollable menu; otherwise the row swallows it.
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
    // A hidden row takes no space, so the menu has to be laid out again.
    if (QDMenuGL* menu = getMenu())
    {
        menu->needsArrange();
    }
    QDUICtrl::onVisibilityChange(new_visibility);
}

void QDMenuItemGL::onCommit()
{
    QDMenuGL* menu = getMenu();
    // A torn-off menu stays open after a command. A shortcut for a row in a closed menu leaves the
    // open menus alone.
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
    // The command runs last, when the menus have already been hidden.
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
    // Highlighted rows take the highlight text colour, enabled ones the normal colour and the rest
    // the disabled one. A row with mDrawTextDisabled set looks disabled while it still works.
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
    // The getHighlighted mark is separate from the menu highlight mHighlight and overrides the
    // colour chosen above, on disabled rows too.
    if (getHighlighted())
    {
        color =
            QDUIColorTable::getInstance()->getColor("SearchableControlHighlightColor", QDColor4::red).get();
    }
    // A brief row is its label alone: no background, check mark, shortcut, branch mark or
    // underline.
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
    // The right edge serves as a local x, which fits rows whose left edge is 0, as arrange places
    // them in a vertical menu.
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
        // Underlines the first occurrence of the jump letter. For "Open" with key P the position
        // is 1, so the line runs from the width of "O" to the width of "Op", both moved right by
        // LABEL_X.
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
    if (callbackGiven(p.on_visible))
    {
        mVisibleSignal.push_back(initEnableCallback(p.on_visible()));
    }
    // highlightPrevItem recognises separators by this name, so an unnamed one must be given it.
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
    // A separator takes no press itself but hands it to a neighbour in the child list, chosen by
    // the half that was hit. In a row 10 high, y 6 goes to the next sibling and y 5 to the
    // previous one. Without a visible and enabled neighbour the press stays unhandled.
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
    // Uses the same split as handleMouseDown, so a press and a release at one spot reach the same
    // neighbour.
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
        // Crossing the line highlights the adjacent row, above or below depending on the half.
        // Disabled rows are not skipped over, so beside one the call finds nothing.
        if (y > getRect().getHeight() / 2)
        {
            menu->highlightPrevItem(this, false);
        }
        else
        {
            menu->highlightNextItem(this, false);
        }
    }
    // Returning false keeps QDMenuGL::handleHover from highlighting the separator itself.
    return false;
}

void QDMenuItemSeparatorGL::draw()
{
    const std::int32_t y = getRect().getHeight() / 2;
    gl_line_2d(6, y, getRect().getWidth() - 6, y, mDisabledColor.get());
}

void QDMenuItemSeparatorGL::buildDrawLabel()
{
    // Without a callback the visibility set by setVisible or setItemVisible is left as it is.
    if (!mVisibleSignal.empty())
    {
        setVisible(qdMenuCallbacksAll(mVisibleSignal, this));
    }
}

QDMenuItemVerticalSeparatorGL::QDMenuItemVerticalSeparatorGL()
    : QDMenuItemSeparatorGL(QDMenuItemSeparatorGL::Params())
{
    setLabel(QDMenuGL::VERTICAL_SEPARATOR_LABEL);
}

bool QDMenuItemVerticalSeparatorGL::handleMouseDown(std::int32_t, std::int32_t, MASK)
{
    // Unlike the horizontal separator, this one does not pass the press to a neighbour.
    return false;
}

namespace
{
// The floater a menu lives in, found through the branch rows that open the
// menus above it; null when there is none.
QDFloater* parentFloaterOf(QDView* view)
{
    while (view)
    {
        if (auto* floater = dynamic_cast<QDFloater*>(view))
        {
            return floater;
        }
        auto* menu = dynamic_cast<QDMenuGL*>(view);
        // Sub-menus are children of the shared container, so their parent chain does not lead to
        // the opener. The walk goes from a menu to the row that opened it, from that row to its
        // menu, and so on. A menu bar sits in its floater as a normal view, so from there ordinary
        // parents are followed.
        if (menu && !dynamic_cast<QDMenuBarGL*>(menu))
        {
            view = menu->getParentMenuItem();
        }
        else
        {
            view = view->getParent();
        }
    }
    return nullptr;
}
} // namespace

QDMenuItemTearOffGL::QDMenuItemTearOffGL(const Params& p) : QDMenuItemGL(p)
{
}

void QDMenuItemTearOffGL::draw()
{
    const std::int32_t width = getRect().getWidth();
    const std::int32_t height = getRect().getHeight();
    if (getEnabled() && mHighlight && !mBriefItem)
    {
        gl_rect_2d(0, height, width, 0, mHighlightBackground.get(), true);
    }
    const QDColor4 color = getEnabled() ? mEnabledColor.get() : mDisabledColor.get();
    const std::int32_t third = height / 3;
    gl_line_2d(6, third, width - 6, third, color);
    gl_line_2d(6, 2 * third, width - 6, 2 * third, color);
}

void QDMenuItemTearOffGL::onCommit()
{
    QDMenuGL* menu = getMenu();
    if (!menu)
    {
        QDUICtrl::onCommit();
        return;
    }
    // In a torn-off menu the same row works the other way and closes the floater.
    if (menu->getTornOff())
    {
        if (auto* tear_off = dynamic_cast<QDTearOffMenu*>(menu->getParent()))
        {
            tear_off->closeFloater(false);
        }
    }
    else
    {
        // Move the highlight off the tear-off row before the menu changes hands.
        if (getHighlight())
        {
            menu->highlightNextItem(this, true);
        }
        menu->needsArrange();
        QDFloater* host = parentFloaterOf(menu);
        if (QDTearOffMenu* tear_off = QDTearOffMenu::create(menu))
        {
            // Tie the torn-off menu to the floater it came from. A menu opened outside any floater
            // has no host and stands alone.
            if (host)
            {
                host->addDependentFloater(tear_off, false);
            }
            tear_off->setFocus(true);
        }
    }
    QDMenuItemGL::onCommit();
}

QDMenuScrollItem::QDMenuScrollItem(const Params& p) : QDMenuItemCallGL(p)
{
    const bool up = p.arrow_type.isProvided() && p.arrow_type() == ARROW_UP;
    QDButton::Params bp;
    bp.name = "arrow";
    bp.label = "";
    bp.image_overlay = QDRender2D::getUIImage(up ? "arrow_up.tga" : "arrow_down.tga").get();
    // The button's own images are transparent, so just the arrow overlay shows and the menu
    // background stays visible behind it.
    QDUIImage* clear = QDRender2D::getUIImage("transparent.j2c").get();
    bp.image_unselected = clear;
    bp.image_selected = clear;
    bp.image_hover_selected = clear;
    bp.image_hover_unselected = clear;
    bp.image_disabled_selected = clear;
    bp.image_disabled = clear;
    bp.mouse_opaque = true;
    bp.commit_on_return = false;
    bp.scale_image = false;
    // The button fills the row and follows its size, so clicks on the row land on the button.
    bp.rect = QDRectBase<int>(0, getRect().getHeight(), getRect().getWidth(), 0);
    bp.follows.flags = FOLLOWS_ALL;
    mArrowBtn = QDUICtrlFactory::create<QDButton>(bp);
    const commit_callback_t scroll =
        p.scroll_callback().function.isProvided() ? p.scroll_callback().function() : commit_callback_t();
    if (scroll)
    {
        // Holding the button keeps scrolling; the menu limits the pace.
        mArrowBtn->setClickedCallback(scroll);
        mArrowBtn->setHeldDownCallback(scroll);
    }
    addChild(mArrowBtn);
}

void QDMenuScrollItem::setEnabled(bool enabled)
{
    // Both parts must agree: arrange disables the row when there is nothing more to scroll to in
    // its direction, and the button takes the clicks.
    mArrowBtn->setEnabled(enabled);
    QDMenuItemCallGL::setEnabled(enabled);
}

void QDMenuScrollItem::reshape(std::int32_t width, std::int32_t height, bool called_from_parent)
{
    mArrowBtn->reshape(width, height, called_from_parent);
    QDMenuItemCallGL::reshape(width, height, called_from_parent);
}

void QDMenuScrollItem::draw()
{
    // Bypasses the normal row drawing, which would paint the label text; the child button is what
    // should appear.
    QDView::draw();
}

void QDMenuScrollItem::onCommit()
{
    // Goes straight to the base control, because the menu row versions would close the menus on
    // each scroll step.
    QDUICtrl::onCommit();
}

QDMenuItemCallGL::QDMenuItemCallGL(const Params& p) : QDMenuItemGL(p)
{
    initCallItem(p);
}

void QDMenuItemCallGL::initCallItem(const Params& p)
{
    if (callbackGiven(p.on_visible))
    {
        mVisibleSignal.push_back(initEnableCallback(p.on_visible()));
    }
    if (callbackGiven(p.on_enable))
    {
        // The callback decides whether the row is enabled. With a control name the enabled state
        // is also bound to that setting, and updateEnabled then behaves differently. An unknown
        // name leaves the callback in force and is logged.
        mEnableSignal.push_back(initEnableCallback(p.on_enable()));
        const std::string& control = p.on_enable().control_name();
        if (!control.empty())
        {
            if (QDControlVariable* variable = QDView::findControl(control))
            {
                setEnabledControlVariable(variable);
                mEnabledControlVariable = variable;
            }
            else
            {
                QD_LOG_WARN() << "Failed to assign 'enabled' control variable to menu " << getName()
                              << ": control " << control << " does not exist.";
            }
        }
    }
    if (callbackGiven(p.on_click))
    {
        setCommitCallback(p.on_click());
    }
}

void QDMenuItemCallGL::updateEnabled()
{
    // With no callback registered, the state set through setEnabled is kept.
    if (mEnableSignal.empty())
    {
        return;
    }
    const bool enabled = qdMenuCallbacksAll(mEnableSignal, this);
    if (mEnabledControlVariable)
    {
        // Bound to a setting: the callbacks may only switch it off.
        if (!enabled)
        {
            mEnabledControlVariable->setValue(QDSD(false), true);
        }
        return;
    }
    setEnabled(enabled);
}

void QDMenuItemCallGL::buildDrawLabel()
{
    // Runs on each layout through buildDrawLabels, so enabling and visibility are computed when a
    // menu is arranged rather than watched all the time.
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
    // Just picks from a visible menu are reported to the holder; a shortcut fired while the menu
    // is closed is not.
    if (menu && menu->getVisible())
    {
        QDMenuHolderGL::setActivatedItem(this);
    }
    buildDrawLabel();
    QDMenuItemGL::onCommit();
}

bool QDMenuItemCallGL::handleAcceleratorKey(KEY key, MASK mask)
{
    // The cheap key tests come first, so the enable callbacks run for a matching key and not for
    // every key press.
    if ((keyRepeated(key) && !mAllowKeyRepeat) || key != mAcceleratorKey ||
        (mAcceleratorMask & MASK_CTL_ALT_SHIFT) != mask)
    {
        return false;
    }
    // The state may date from the last layout, and the menu may not have been opened since. Ask
    // again before firing.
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
    if (callbackGiven(p.on_check))
    {
        mCheckSignal.push_back(initEnableCallback(p.on_check()));
        const std::string& control = p.on_check().control_name();
        if (!control.empty())
        {
            // Binds the row's value to the named setting; buildDrawLabel then treats the callbacks
            // as a veto.
            setControlName(control, nullptr);
        }
    }
}

void QDMenuItemCheckGL::setValue(const QDSD& value)
{
    QDUICtrl::setValue(value);
    // The drawn mark is a copy of the value and has to be changed together with it.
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
    const bool checked = qdMenuCallbacksAll(mCheckSignal, this);
    // Without a bound setting the callbacks decide the value. With one, the setting decides and
    // the callbacks can merely turn it off: setting on and callbacks false ends unchecked, while
    // setting off stays off whatever they say.
    if (!getControlVariable())
    {
        setValue(QDSD(checked));
    }
    else if (!checked)
    {
        setControlValue(QDSD(false));
    }
    // In the bound case setValue was not called above, so the mark is taken from the value here.
    mCheckLabel = getValue().asBoolean() ? QDMenuGL::BOOLEAN_TRUE_PREFIX : std::string();
    QDMenuItemCallGL::buildDrawLabel();
}

QDMenuItemBranchGL::QDMenuItemBranchGL(const Params& p) : QDMenuItemGL(p)
{
    if (QDMenuGL* branch = p.branch.isProvided() ? p.branch() : nullptr)
    {
        // The link runs both ways through handles: the row finds its sub-menu and the sub-menu
        // finds the row that opens it. The sub-menu starts hidden, whatever state it was in.
        mBranch = branch->getHandle();
        branch->setVisible(false);
        branch->setParentMenuItem(this);
    }
}

QDMenuItemBranchGL::~QDMenuItemBranchGL()
{
    // The sub-menu goes with its row. Its back link is cleared first so that it does not refer to
    // a row under destruction; if the sub-menu has already gone, getBranch gives null.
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
    // Must precede the commit: in keyboard mode onCommit would highlight a row in the sub-menu,
    // which is not wanted for a mouse click.
    QDMenuGL::sKeyboardMode = false;
    onCommit();
    make_ui_sound("UISndClickRelease");
    return true;
}

void QDMenuItemBranchGL::onVisibilityChange(bool new_visibility)
{
    QDMenuGL* branch = getBranch();
    // A hidden row cannot leave its sub-menu hanging open. A torn-off one lives in its own floater
    // and is left there.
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
    // The sub-menu is not a child of this row, so a search by name has to be led into it here; its
    // own name is tested before its contents.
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
    // Passing the key down lets one call on the top menu reach rows at any depth, closed sub-menus
    // included.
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

void QDMenuItemBranchGL::updateBranchParent(QDView* view)
{
    QDMenuGL* branch = getBranch();
    // A sub-menu that already has a parent, such as a torn-off one, is left where it is.
    if (branch && !branch->getParent())
    {
        branch->updateParent(view);
    }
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
    // Open is not enough: a highlighted row in the sub-menu shows that the pointer or the keys
    // have moved into it. QDMenuGL::jumpKeysActive relies on this to choose the menu that gets
    // typed letters.
    return isOpen() && getBranch()->getHighlightedItem() != nullptr;
}

void QDMenuItemBranchGL::setEnabledSubMenus(bool enabled)
{
    QDMenuGL* branch = getBranch();
    if (!branch)
    {
        return;
    }
    // Disables the menus below, level by level, and not their single rows. That is enough to stop
    // shortcuts, since QDMenuGL::handleAcceleratorKey refuses keys in a disabled menu.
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
    // Keyboard users need a starting point in the opened sub-menu; an existing highlight is kept.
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
    // Leaving early on an unchanged state keeps repeated hover events from reopening or closing
    // the sub-menu. A row without a sub-menu is never highlighted.
    if (highlight == mHighlight || !branch)
    {
        return;
    }
    bool auto_open = getEnabled() && (!branch->getVisible() || branch->getTornOff());
    QDMenuGL* menu = getMenu();
    if (menu && menu->getTornOff())
    {
        // In a torn-off menu only the focused floater opens sub-menus on hover.
        auto* floater = dynamic_cast<QDFloater*>(menu->getParent());
        auto_open = auto_open && (!floater || floater->hasFocus());
    }
    QDMenuItemGL::setHighlight(highlight);
    if (highlight)
    {
        // A torn-off sub-menu is not raised by hovering; it takes a commit to bring it forward.
        if (auto_open && !branch->getTornOff())
        {
            openMenu();
        }
    }
    else if (!branch->getTornOff())
    {
        // Losing the highlight closes the sub-menu, and hiding that clears its own highlight in
        // turn, so a whole chain of open menus folds up.
        branch->setVisible(false);
    }
    else
    {
        // The torn-off sub-menu stays visible but gives up focus and highlight, so keys no longer
        // go to it.
        if (auto* floater = dynamic_cast<QDFloater*>(branch->getParent()))
        {
            floater->setFocus(false);
        }
        branch->clearHoverItem();
    }
}

bool QDMenuItemBranchGL::handleKeyHere(KEY key, MASK mask)
{
    QDMenuGL* branch = getBranch();
    QDMenuGL* menu = getMenu();
    if (branch && mHighlight && menu && menu->isOpen() && (isActive() || QDMenuGL::sKeyboardMode))
    {
        // Left moves back from the sub-menu to this row by dropping the sub-menu's highlight. When
        // there was none to drop, false lets the key travel on to an outer menu.
        if (key == KEY_LEFT && branch->getVisible())
        {
            QDMenuGL::sKeyboardMode = true;
            const bool had_highlight = branch->getHighlightedItem() != nullptr;
            branch->clearHoverItem();
            return had_highlight;
        }
        // Right enters the sub-menu, opening it first if needed. If no row in it can be
        // highlighted, the key falls through to the ordinary row handling.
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
    if (!branch)
    {
        return;
    }
    if (branch->getTornOff())
    {
        // A torn-off sub-menu is already open in its own floater: bring it up.
        if (auto* floater = dynamic_cast<QDFloater*>(branch->getParent()))
        {
            if (gFloaterView)
            {
                gFloaterView->bringToFront(floater, true, true);
            }
            else
            {
                floater->setFocus(true);
            }
            branch->highlightNextItem(nullptr, true);
        }
        return;
    }
    if (branch->getVisible())
    {
        return;
    }
    QDView* parent = branch->getParent();
    const QDRectBase<int> region = QDMenuGL::sMenuContainer ? QDMenuGL::sMenuContainer->getMenuRect()
                                                            : QDRectBase<int>(0, INT_MAX, INT_MAX, 0);
    // Must come before the rectangle is read: it refreshes the rows and fixes the size from which
    // the position is worked out.
    branch->arrange();
    const std::int32_t branch_w = branch->getRect().getWidth();
    const std::int32_t branch_h = branch->getRect().getHeight();
    // Take the row's top right corner, in the coordinates of the sub-menu's parent, as the top
    // left corner of the sub-menu.
    std::int32_t x = getRect().getWidth();
    std::int32_t y = getRect().getHeight();
    if (parent)
    {
        localPointToOtherView(getRect().getWidth(), getRect().getHeight(), &x, &y, parent);
    }
    QDRectBase<int> rect(x, y, x + branch_w, y - branch_h);
    if (!branch->getItems().empty() && branch->getItems().front()->isTearOff())
    {
        // With a tear-off line on top, the sub-menu is raised by 10 so that its real rows sit
        // closer to the level of the opener.
        rect = QDRectBase<int>(rect.mLeft, rect.mTop + 10, rect.mRight, rect.mBottom + 10);
    }
    const std::int32_t item_h = getRect().getHeight();
    // Too low: open upwards, with the lower edge level with the row's. A row 20 high with its top
    // at 50 and a sub-menu 100 high give a bottom of -50; moved up by 100 - 20 = 80 it spans 30 to
    // 130, and 30 is the row's own bottom. If that would pass the top of the region, the
    // sub-menu's top is put on the region's top instead.
    if (rect.mBottom < region.mBottom)
    {
        const std::int32_t delta = rect.mBottom + 2 * branch_h - item_h > region.mTop
                                       ? region.mTop - (branch_h + rect.mBottom)
                                       : branch_h - item_h;
        rect = QDRectBase<int>(rect.mLeft, rect.mTop + delta, rect.mRight, rect.mBottom + delta);
    }
    // Too far right: flip to the other side of the row. With left 780, sub-menu width 150, row
    // width 200 and a region ending at 800, the shift is 350 and the sub-menu spans 430 to 580,
    // ending where the row begins. The cap by the left edge keeps it from going below 0.
    if (rect.mLeft + branch_w > region.mRight)
    {
        const std::int32_t shift = std::min(rect.mLeft, branch_w + getRect().getWidth());
        rect = QDRectBase<int>(rect.mLeft - shift, rect.mTop, rect.mRight - shift, rect.mBottom);
    }
    branch->setRect(rect);
    branch->setVisible(true);
    if (parent)
    {
        // Other menus share the same parent and could otherwise cover this one.
        parent->sendChildToFront(branch);
    }
    dirtyRect();
}

// Scrolling is given up for a horizontal layout, since the window of rows in arrange is worked out
// for vertical menus. An underscore in the label can replace the jump key taken from the
// parameters.
QDMenuGL::QDMenuGL(const Params& p)
    : QDUICtrl(p), mMaxScrollableItems(p.max_scrollable_items()),
      mScrollable(p.scrollable() && !p.horizontal_layout()), mBackgroundColor(p.bg_color()),
      mBgVisible(p.bg_visible()), mDropShadowed(p.drop_shadow()), mHorizontalLayout(p.horizontal_layout()),
      mKeepFixedSize(p.keep_fixed_size()), mCreateJumpKeys(p.create_jump_keys()),
      mAlwaysShowMenu(p.always_show_menu()), mShortcutPad(p.shortcut_pad()),
      mPreferredWidth(p.preferred_width()), mJumpKey(keyFromParam(p.jump_key()))
{
    // An underscore marks the letter after it as the jump key; the last mark
    // wins and the marks are not shown.
    const std::string& label = p.label();
    std::size_t start = 0;
    bool first_piece = true;
    while (start <= label.size())
    {
        // When no mark is left, find gives npos and the minimum turns it into the end of the
        // label, which also ends the loop. "E_xit" splits into "E" and "xit": the label becomes
        // "Exit" and the jump key 'x'.
        const std::size_t end = std::min(label.find('_', start), label.size());
        if (end > start)
        {
            if (!first_piece)
            {
                mJumpKey = static_cast<KEY>(static_cast<unsigned char>(label[start]));
            }
            mLabel += label.substr(start, end - start);
            first_piece = false;
        }
        start = end + 1;
    }
    mFadeTimer.stop();
}

void QDMenuGL::initFromParams(const Params& p)
{
    QDUICtrl::initFromParams(p);
    // Adding the tear-off row goes through the virtual addChild. Called from the constructor, it
    // would not reach the override of a derived menu.
    setCanTearOff(p.can_tear_off());
}

QDMenuGL::~QDMenuGL()
{
    // The view tree deletes the items; the list and the jump keys must not
    // outlive them.
    mItems.clear();
    mJumpKeys.clear();
    mFirstVisibleItem = nullptr;
    mArrowUpItem = nullptr;
    mArrowDownItem = nullptr;
    mTearOffItem = nullptr;
    mSpilloverBranch = nullptr;
}

bool QDMenuGL::addChild(QDView* view, std::int32_t)
{
    // A menu added to a menu becomes a sub-menu behind a new branch row. Views that are neither
    // menus nor rows are refused.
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

bool QDMenuGL::addContextChild(QDView* view, std::int32_t)
{
    // Variant for context menus. The order of the tests decides the outcome: a QDContextMenu must
    // be caught first to be attached by appendContextSubMenu rather than by appendMenu.
    if (auto* sub = dynamic_cast<QDContextMenu*>(view))
    {
        return appendContextSubMenu(sub);
    }
    if (auto* item = dynamic_cast<QDMenuItemGL*>(view))
    {
        return append(item);
    }
    if (auto* menu = dynamic_cast<QDMenuGL*>(view))
    {
        return appendMenu(menu);
    }
    return false;
}

bool QDMenuGL::insert(std::int32_t position, QDView* view, bool arrange_now)
{
    auto* item = dynamic_cast<QDMenuItemGL*>(view);
    // The position must be that of an existing row. In a menu of three rows 0 to 2 are valid,
    // while 3 is refused; adding at the end is the job of append. A row already present is refused
    // too.
    if (!item || position < 0 || position >= getItemCount() ||
        std::find(mItems.begin(), mItems.end(), item) != mItems.end())
    {
        return false;
    }
    mItems.insert(std::next(mItems.begin(), position), item);
    QDUICtrl::addChild(item);
    if (arrange_now)
    {
        mNeedsArrange = true;
    }
    return true;
}

void QDMenuGL::empty()
{
    // Rows moved into the "More" menu belong to that menu, so fetch them back first; otherwise
    // they would not be among the children deleted next.
    cleanupSpilloverBranch();
    deleteAllChildren();
}

void QDMenuGL::deleteAllChildren()
{
    // Drop the pointers before the views go, so that nothing called during deletion finds a dead
    // row.
    mItems.clear();
    mJumpKeys.clear();
    mFirstVisibleItem = nullptr;
    mArrowUpItem = nullptr;
    mArrowDownItem = nullptr;
    mTearOffItem = nullptr;
    mSpilloverBranch = nullptr;
    QDUICtrl::deleteAllChildren();
    mNeedsArrange = true;
}

void QDMenuGL::setCanTearOff(bool tear_off)
{
    if (tear_off && !mTearOffItem)
    {
        QDMenuItemTearOffGL::Params p;
        auto* item = QDUICtrlFactory::create<QDMenuItemTearOffGL>(p);
        if (addChild(item))
        {
            mTearOffItem = item;
        }
        else
        {
            // A refused row has no owner, so it must be deleted here.
            delete item;
        }
    }
    else if (!tear_off && mTearOffItem)
    {
        // removeChild resets mTearOffItem, so the pointer needed for the delete is kept in a
        // local.
        QDMenuItemTearOffGL* item = mTearOffItem;
        removeChild(item);
        delete item;
    }
    mNeedsArrange = true;
}

void QDMenuGL::updateParent(QDView* view)
{
    // A view has one parent at a time, so leave the old one first. A null view leaves the menu
    // detached.
    if (getParent())
    {
        getParent()->removeChild(this);
    }
    if (view)
    {
        view->addChild(this);
    }
    // Sub-menus that have no parent yet follow into the same view, level by level.
    for (QDMenuItemGL* item : mItems)
    {
        item->updateBranchParent(view);
    }
}

bool QDMenuGL::append(QDMenuItemGL* item)
{
    // A row may appear just once, since the menu searches and removes by address.
    if (!item || std::find(mItems.begin(), mItems.end(), item) != mItems.end())
    {
        return false;
    }
    mItems.push_back(item);
    // Uses the base class on purpose: this class's own addChild would lead back here, where the
    // row is by now a duplicate.
    QDUICtrl::addChild(item);
    mNeedsArrange = true;
    return true;
}

void QDMenuGL::removeChild(QDView* view)
{
    // An item leaving the menu by any path, its own destruction included,
    // must leave no pointer behind; compare addresses only, since a view
    // being destroyed is no longer an item.
    const auto same = [view](const QDView* other) { return other == view; };
    // Remembered before the removal; a child that is not in mItems, such as a scroll arrow, needs
    // no new layout.
    const bool was_item = std::any_of(mItems.begin(), mItems.end(), same);
    mItems.remove_if(same);
    // Set while rows travel between this menu and its "More" menu. Their jump keys must survive
    // the trip, as createJumpKeys will not build them again.
    if (!mKeepJumpKeys)
    {
        for (auto it = mJumpKeys.begin(); it != mJumpKeys.end();)
        {
            it = same(it->second) ? mJumpKeys.erase(it) : std::next(it);
        }
    }
    if (same(mFirstVisibleItem))
    {
        mFirstVisibleItem = nullptr;
    }
    if (same(mArrowUpItem))
    {
        mArrowUpItem = nullptr;
    }
    if (same(mArrowDownItem))
    {
        mArrowDownItem = nullptr;
    }
    if (same(mTearOffItem))
    {
        mTearOffItem = nullptr;
    }
    if (same(mSpilloverBranch))
    {
        // Rows still in the "More" menu go with it; forget their keys.
        mSpilloverBranch = nullptr;
        if (!mKeepJumpKeys)
        {
            for (auto it = mJumpKeys.begin(); it != mJumpKeys.end();)
            {
                const bool ours = std::find(mItems.begin(), mItems.end(), it->second) != mItems.end();
                it = ours ? std::next(it) : mJumpKeys.erase(it);
            }
        }
    }
    if (was_item)
    {
        mNeedsArrange = true;
    }
    QDUICtrl::removeChild(view);
}

bool QDMenuGL::erase(std::int32_t begin, std::int32_t end, bool arrange_now)
{
    const std::int32_t count = getItemCount();
    // The range is half open: erase(1, 3) deletes rows 1 and 2. An empty or reversed range, or one
    // beyond the list, changes nothing and returns false.
    if (begin < 0 || end > count || begin >= end)
    {
        return false;
    }
    // Collect first, because removeChild takes rows out of mItems and would invalidate an iterator
    // walking it.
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
    // The new row copies name, label and jump key from the menu as they are now; renaming the menu
    // later does not reach the row. The menu pointer must not be null.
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
    // The sub-menu becomes a child of the shared container, not of this menu. openMenu therefore
    // works out its position in the container's coordinates.
    if (sMenuContainer && menu->getParent() != sMenuContainer)
    {
        menu->updateParent(sMenuContainer);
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
        // The search goes deep before it goes on: a match nested under an early row wins over a
        // direct sub-menu of the same name further down.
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
    // An index outside the list gives null rather than an undefined step. The list is walked from
    // the front, so the cost grows with the index.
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
            // The first row of that name is changed, together with the menus below it if it is a
            // branch row; later rows with the same name are not touched.
            item->setEnabled(enabled);
            item->setEnabledSubMenus(enabled);
            break;
        }
    }
}

void QDMenuGL::setItemLabel(const std::string& name, const std::string& label)
{
    for (QDMenuItemGL* item : mItems)
    {
        if (item->getName() == name)
        {
            item->setLabel(label);
            // A different label can change the width of the menu.
            mNeedsArrange = true;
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
    // Runs once: clearing the flag keeps a later call from handing out different letters.
    mCreateJumpKeys = false;
    mJumpKeys.clear();
    std::set<std::string> unique_words;
    std::set<std::string> shared_words;
    for (QDMenuItemGL* item : mItems)
    {
        for (const std::string& word : words(item->getLabel()))
        {
            // A failed insert means the word was seen before. Shared words are passed over below,
            // since their letters tell rows apart badly. With "Save", "Save As" and "Open", SAVE
            // is shared, so "Save As" gets A from AS, "Open" gets O and "Save" gets none.
            if (!unique_words.insert(word).second)
            {
                shared_words.insert(word);
            }
        }
    }
    // Keys that were set explicitly are entered before any are chosen automatically. When two rows
    // ask for the same key the first keeps it, and the other joins the automatic round below.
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
    // The automatic keys are upper-case letters, so typed letters are matched without regard to
    // case.
    key = static_cast<KEY>(std::toupper(key));
    auto it = mJumpKeys.find(key);
    // Only items still in this menu, enabled and visible, may fire: a hidden
    // row must not be committed by a letter the user cannot see.
    if (it != mJumpKeys.end() && std::find(mItems.begin(), mItems.end(), it->second) != mItems.end() &&
        it->second->getEnabled() && it->second->getVisible())
    {
        // Set before the commit, so that a branch row committed this way highlights a row in its
        // sub-menu and the next letter can be typed there.
        sKeyboardMode = true;
        it->second->setHighlight(true);
        it->second->onCommit();
    }
    // Letters are swallowed even when no row matches, so that typing into an open menu does not
    // reach anything behind it.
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
    // A torn-off menu is judged by the focus of its floater and not by the row that once opened
    // it.
    if (mTornOff)
    {
        if (auto* floater = dynamic_cast<const QDFloater*>(getParent()))
        {
            return floater->hasFocus();
        }
        return true;
    }
    // Typed letters are meant for the innermost menu in use. A sub-menu must have a highlighted
    // row, and a menu whose highlighted row has an open sub-menu stands back for that one.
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
    if (!mTornOff)
    {
        return getVisible();
    }
    // Torn-off menus stay visible all the time, so being open means being in use: the floater has
    // focus or one of the sub-menus is open.
    const QDMenuItemGL* highlighted = getHighlightedItem();
    if (highlighted && highlighted->isOpen())
    {
        return true;
    }
    auto* floater = dynamic_cast<const QDFloater*>(getParent());
    return floater && floater->hasFocus();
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

bool QDMenuGL::clearHoverItem()
{
    for (QDMenuItemGL* item : mItems)
    {
        if (item->getHighlight())
        {
            // At most one row is highlighted, so the first hit ends the search. On a branch row
            // this also closes the sub-menu.
            item->setHighlight(false);
            return true;
        }
    }
    return false;
}

QDMenuItemGL* QDMenuGL::highlightNextItem(QDMenuItemGL* current, bool skip_disabled)
{
    if (mItems.empty())
    {
        return nullptr;
    }
    if (!current && mTornOff)
    {
        // Starting afresh in a torn-off menu gives its floater focus, without which isOpen could
        // be false and the rows would ignore keys.
        if (auto* floater = dynamic_cast<QDFloater*>(getParent()))
        {
            floater->setFocus(true);
        }
    }
    while (true)
    {
        // A null current row, or one not in this menu, starts the search at the front. The lookup
        // is repeated on each pass because scrolling lays the menu out again.
        auto cur = std::find(mItems.begin(), mItems.end(), current);
        const bool from_start = cur == mItems.end();
        auto it = from_start ? mItems.begin() : std::next(cur);
        // Past the last row the search wraps to the top, and a scrollable menu must bring its
        // window there as well. If scrolling is refused the highlight stays put.
        if (it == mItems.end())
        {
            it = mItems.begin();
            if (mScrollable && !scrollItems(SD_BEGIN))
            {
                return nullptr;
            }
        }
        if (mScrollable && mFirstVisibleItem)
        {
            // The window start must not lie after the candidate, since counting list steps
            // backwards is undefined. With 5 rows allowed and the window starting at row 2, rows 2
            // to 6 are in it; row 7 is 5 steps away and needs a scroll.
            auto first = std::find(mItems.begin(), mItems.end(), mFirstVisibleItem);
            if (first != mItems.end() &&
                std::distance(mItems.begin(), first) <= std::distance(mItems.begin(), it) &&
                static_cast<std::uint32_t>(std::distance(first, it)) >= mMaxScrollableItems)
            {
                // The candidate lies below the window: move it down one row and look again.
                if (!scrollItems(SD_DOWN))
                {
                    return nullptr;
                }
                continue;
            }
        }
        // Entering a menu skips the tear-off line, unless it is the sole row.
        if (from_start && mItems.front()->isTearOff())
        {
            ++it;
            if (it == mItems.end())
            {
                it = mItems.begin();
            }
        }
        const auto start = it;
        while (true)
        {
            QDMenuItemGL* candidate = *it;
            if (candidate->getEnabled() && candidate->getVisible() && !candidate->isSeparator())
            {
                if (current && candidate != current)
                {
                    current->setHighlight(false);
                }
                candidate->setHighlight(true);
                return candidate;
            }
            // Without skipping, just the adjacent row is tried. Separators use this on hover.
            if (!skip_disabled)
            {
                return nullptr;
            }
            ++it;
            if (it == mItems.end())
            {
                // A search from the front has nothing left to look at once it reaches the end; one
                // from the middle wraps to the rows before it.
                if (from_start)
                {
                    return nullptr;
                }
                it = mItems.begin();
            }
            // Back at the current row or at the first candidate: a full round found nothing, so
            // stop rather than loop for ever.
            if (it == cur || it == start)
            {
                return nullptr;
            }
        }
    }
}

QDMenuItemGL* QDMenuGL::highlightPrevItem(QDMenuItemGL* current, bool skip_disabled)
{
    if (mItems.empty())
    {
        return nullptr;
    }
    while (true)
    {
        // Mirror image of highlightNextItem with reverse iterators, so rend stands for "above the
        // first row" and stepping forward means moving up.
        auto cur = std::find(mItems.rbegin(), mItems.rend(), current);
        const bool from_end = cur == mItems.rend();
        auto it = from_end ? mItems.rbegin() : std::next(cur);
        if (it == mItems.rend())
        {
            it = mItems.rbegin();
            if (mScrollable && !scrollItems(SD_END))
            {
                return nullptr;
            }
        }
        else if (mScrollable && current && current == mFirstVisibleItem)
        {
            if (!scrollItems(SD_UP))
            {
                return nullptr;
            }
            continue;
        }
        const auto start = it;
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
            if (it == cur || it == start)
            {
                return nullptr;
            }
        }
    }
}

bool QDMenuGL::hasAccelerator(KEY key, MASK mask) const
{
    // Rows without a shortcut hold KEY_NONE and would match a query for it.
    if (key == KEY_NONE)
    {
        return false;
    }
    return std::any_of(mItems.begin(), mItems.end(),
                       [&](const QDMenuItemGL* item) { return item->hasAccelerator(key, mask); });
}

bool QDMenuGL::handleAcceleratorKey(KEY key, MASK mask)
{
    // A disabled menu blocks the shortcuts of its whole subtree, while a closed one does not.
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
        // Each row refreshes its shortcut text here, and rows with callbacks their enabled,
        // visible or checked state too. Rows may turn out hidden, so this has to come before
        // measuring.
        item->buildDrawLabel();
    }
}

QDMenuGL* QDMenuGL::getSpilloverMenu() const
{
    return dynamic_cast<QDMenuGL*>(mSpilloverMenu.get());
}

void QDMenuGL::cleanupSpilloverBranch()
{
    // Nothing to undo unless the "More" row sits in this menu.
    if (!mSpilloverBranch || mSpilloverBranch->getParent() != this)
    {
        return;
    }
    if (QDMenuGL* spill = getSpilloverMenu())
    {
        // A "More" menu can overflow into one of its own, so unfold the inner one first.
        spill->cleanupSpilloverBranch();
        const std::vector<QDMenuItemGL*> items(spill->mItems.begin(), spill->mItems.end());
        mKeepJumpKeys = true;
        // The rows had been cut off the end of the list, and adding them at the end in order
        // restores the sequence; the "More" row left in between is removed just after.
        for (QDMenuItemGL* item : items)
        {
            spill->removeChild(item);
            addChild(item);
        }
        mKeepJumpKeys = false;
    }
    // The branch row retires the spillover menu with itself.
    QDMenuItemBranchGL* branch = mSpilloverBranch;
    // removeChild resets mSpilloverBranch, hence the local copy for the delete.
    removeChild(branch);
    delete branch;
    mSpilloverBranch = nullptr;
    mSpilloverMenu = QDHandle<QDView>();
}

void QDMenuGL::createSpilloverBranch()
{
    // Builds the row and its menu but does not add the row. The caller appends it after moving the
    // surplus rows out, so that it ends up last.
    if (mSpilloverBranch)
    {
        return;
    }
    const std::string label = QDTrans::getString("More");
    QDUIColorTable* colors = QDUIColorTable::getInstance();
    QDMenuGL::Params mp;
    mp.name = "More";
    mp.label = label;
    mp.bg_color = mBackgroundColor;
    mp.bg_visible = true;
    mp.can_tear_off = false;
    auto* spill = new QDMenuGL(mp);
    if (sMenuContainer)
    {
        spill->updateParent(sMenuContainer);
    }
    QDMenuItemBranchGL::Params bp;
    bp.name = "More";
    bp.label = label;
    bp.branch = spill;
    if (const QDFontGL* italic = QDFontGL::getFont(QDFontDescriptor("SansSerif", "Medium", QDFontGL::ITALIC)))
    {
        bp.font = italic;
    }
    bp.highlight_bg_color = colors->getColor("MenuItemHighlightBgColor");
    bp.highlight_fg_color = colors->getColor("MenuItemHighlightFgColor");
    bp.enabled_color = colors->getColor("MenuItemEnabledColor");
    mSpilloverBranch = QDUICtrlFactory::create<QDMenuItemBranchGL>(bp);
    mSpilloverMenu = spill->getHandle();
}

void QDMenuGL::createArrows()
{
    const auto make =
        [this](const std::string& label, QDMenuScrollItem::EArrowType type, e_scrolling_direction direction)
    {
        QDMenuScrollItem::Params p;
        p.name = label;
        p.label = label;
        p.arrow_type = type;
        p.scroll_callback.function = [this, direction](QDUICtrl*, const QDSD&) { scrollItems(direction); };
        auto* item = QDUICtrlFactory::create<QDMenuScrollItem>(p);
        // Added through the base class, so the arrows are children but not in mItems; navigation,
        // spilling and row counts do not see them. They are made once and then shown or hidden by
        // arrange.
        QDUICtrl::addChild(item);
        return item;
    };
    if (!mArrowUpItem)
    {
        mArrowUpItem = make(ARROW_UP, QDMenuScrollItem::ARROW_UP, SD_UP);
    }
    if (!mArrowDownItem)
    {
        mArrowDownItem = make(ARROW_DOWN, QDMenuScrollItem::ARROW_DOWN, SD_DOWN);
    }
}

void QDMenuGL::arrange()
{
    // Start from the full list: rows that spilled last time may fit now.
    cleanupSpilloverBranch();
    std::uint32_t width = 0;
    // The menu starts with 4 units of padding. The value returns in the scrolling code below,
    // where a height before the window above 4 means that rows are hidden above it.
    std::uint32_t height = 4;
    std::uint32_t tallest = height;
    std::uint32_t max_width = NO_LIMIT;
    std::uint32_t max_height = NO_LIMIT;
    QDRectBase<int> region(0, INT_MAX, INT_MAX, 0);
    bool show_arrows = false;
    std::uint32_t height_before_first = 0;
    std::uint32_t window_height = 0;
    std::uint32_t window_count = 0;
    bool have_height_before = false;
    QDMenuItemGL* first_hidden = nullptr;
    if (!mItems.empty())
    {
        if (sMenuContainer)
        {
            region = sMenuContainer->getMenuRect();
        }
        // A torn-off menu has no limit, as its floater adapts to it. For others a negative size
        // becomes 0, since it would turn into a huge unsigned number.
        if (!mTornOff)
        {
            max_width = static_cast<std::uint32_t>(std::max(0, region.getWidth()));
            max_height = static_cast<std::uint32_t>(std::max(0, region.getHeight()));
        }
        const QDFontGL* font = QDFontGL::getFontSansSerif();
        const auto more_width = static_cast<std::uint32_t>(font->getWidth(QDTrans::getString("More")));
        const auto more_height = static_cast<std::uint32_t>(font->getLineHeight() + 4);
        buildDrawLabels();
        // A window start that has been removed or hidden is forgotten, and the first visible row
        // takes its place in the loop below.
        if (mScrollable && mFirstVisibleItem &&
            (!mFirstVisibleItem->getVisible() ||
             std::find(mItems.begin(), mItems.end(), mFirstVisibleItem) == mItems.end()))
        {
            mFirstVisibleItem = nullptr;
        }
        // Moves this item and every one after it into the "More" menu.
        const auto spill_from = [this](std::list<QDMenuItemGL*>::iterator from)
        {
            // The rows are copied before moving, since removeChild takes them out of the list
            // being walked. A row that no menu can take is deleted, because nothing else owns it
            // by then.
            createSpilloverBranch();
            const std::vector<QDMenuItemGL*> moving(from, mItems.end());
            QDMenuGL* spill = getSpilloverMenu();
            mKeepJumpKeys = true;
            for (QDMenuItemGL* item : moving)
            {
                removeChild(item);
                if (spill)
                {
                    spill->addChild(item);
                }
                else
                {
                    delete item;
                }
            }
            mKeepJumpKeys = false;
            append(mSpilloverBranch);
        };
        for (auto it = mItems.begin(); it != mItems.end(); ++it)
        {
            QDMenuItemGL* item = *it;
            if (!item->getVisible())
            {
                continue;
            }
            if (mHorizontalLayout)
            {
                // Room for the "More" title is kept free from the start. With 800 available and
                // "More" 35 wide the limit is 725, so a title 60 wide after 700 already used
                // spills together with those after it.
                if (!mTornOff && item != mSpilloverBranch &&
                    width + item->getNominalWidth() > max_width - SPILLOVER_BAR_PAD - more_width)
                {
                    spill_from(it);
                    height = std::max(height, mSpilloverBranch->getNominalHeight());
                    width += mSpilloverBranch->getNominalWidth();
                    // Leaving the loop is required: spill_from has erased the list node that the
                    // iterator points to.
                    break;
                }
                height = std::max(height, item->getNominalHeight());
                width += item->getNominalWidth();
                continue;
            }
            const std::uint32_t item_height = item->getNominalHeight();
            // At least two visible rows must remain from here on, since swapping a single row for
            // a "More" row would gain nothing. With 600 available and a "More" row of 20 the limit
            // is 580.
            if (!mTornOff && !mScrollable && item != mSpilloverBranch &&
                height + item_height > max_height - more_height &&
                std::count_if(it, mItems.end(), [](const QDMenuItemGL* i) { return i->getVisible(); }) >= 2)
            {
                spill_from(it);
                height += mSpilloverBranch->getNominalHeight();
                width = std::max(width, mSpilloverBranch->getNominalWidth());
                break;
            }
            height += item_height;
            width = std::max(width, item->getNominalWidth());
            if (!mScrollable)
            {
                continue;
            }
            if (!mFirstVisibleItem)
            {
                mFirstVisibleItem = item;
            }
            // The window opens here. Height already includes this row, so its own height is taken
            // off to get the part above.
            if (item == mFirstVisibleItem)
            {
                height_before_first = height - item_height;
                have_height_before = true;
                window_count = 0;
            }
            if (!first_hidden && have_height_before)
            {
                window_height = height - height_before_first;
                // The window ends at the row limit or when it leaves no room for two arrow rows.
                // With rows of 20, a limit of 5 and the window starting at row 2, 44 units lie
                // before it; rows 2 to 6 make 100, and row 7 becomes the first hidden one, its
                // height taken off again.
                if (window_count + 1 > mMaxScrollableItems || window_height > max_height - 2 * more_height)
                {
                    first_hidden = item;
                    window_height -= item_height;
                }
                else
                {
                    ++window_count;
                }
            }
        }
        // Keep the full height of the content; the visible height is cut down below, and the down
        // arrow compares against this one.
        tallest = height;
        if (!mHorizontalLayout)
        {
            if (mPreferredWidth != NO_LIMIT)
            {
                // A preferred width replaces the measured one, whether wider or narrower, up to
                // the space available.
                width = std::min(mPreferredWidth, max_width);
            }
            if (mScrollable && have_height_before)
            {
                const std::uint32_t limit = max_height - 2 * more_height;
                std::uint32_t shown = first_hidden ? window_height : height - height_before_first;
                // Example: ten rows of 20 with a limit of 5, scrolled to row 7. Rows 7 to 9 fill
                // 60, so rows 6 and 5 are added: the shown part grows to 100, the part before it
                // shrinks from 144 to 104, and row 5 becomes the window start.
                if (shown < limit && window_count < mMaxScrollableItems)
                {
                    // Fill the window upwards when the end of the list left room.
                    auto it = std::find(mItems.begin(), mItems.end(), mFirstVisibleItem);
                    while (it != mItems.begin() && shown < limit && window_count < mMaxScrollableItems)
                    {
                        --it;
                        if (!(*it)->getVisible())
                        {
                            continue;
                        }
                        const std::uint32_t h = (*it)->getNominalHeight();
                        if (shown + h > limit)
                        {
                            break;
                        }
                        shown += h;
                        height_before_first -= h;
                        ++window_count;
                        mFirstVisibleItem = *it;
                    }
                }
                window_height = shown;
                // Arrows appear if rows lie above or below the window. When all rows fit, the 4
                // units of padding plus the shown part equal the full height and both tests fail.
                show_arrows = height_before_first > 4 || height_before_first + shown < height;
            }
            height = show_arrows ? window_height + 2 * more_height : std::min(max_height, height);
        }
        else
        {
            height = std::min(max_height, height);
        }
    }
    const QDRectBase<int>& old = getRect();
    // The top left corner stays fixed; the menu grows to the right and downwards.
    setRect(QDRectBase<int>(old.mLeft, old.mTop, old.mLeft + static_cast<std::int32_t>(width),
                            old.mTop - static_cast<std::int32_t>(height)));
    const auto menu_width = static_cast<std::int32_t>(width);
    const auto menu_height = static_cast<std::int32_t>(height);
    if (mScrollable && !mHorizontalLayout)
    {
        if (show_arrows)
        {
            createArrows();
            const auto up_height = static_cast<std::int32_t>(mArrowUpItem->getNominalHeight());
            const auto down_height = static_cast<std::int32_t>(mArrowDownItem->getNominalHeight());
            mArrowUpItem->setRect(QDRectBase<int>(0, menu_height, menu_width, menu_height - up_height));
            mArrowDownItem->setRect(QDRectBase<int>(0, down_height, menu_width, 0));
            mArrowUpItem->setVisible(true);
            mArrowDownItem->setVisible(true);
            // Each arrow works just while there are rows beyond the window on its side.
            mArrowUpItem->setEnabled(height_before_first > 4);
            mArrowDownItem->setEnabled(height_before_first + window_height < tallest);
            // After the rectangle is set, reshape passes the size on to the arrow button inside
            // the row.
            mArrowUpItem->reshape(menu_width, up_height);
            mArrowDownItem->reshape(menu_width, down_height);
        }
        else
        {
            if (mArrowUpItem)
            {
                mArrowUpItem->setVisible(false);
            }
            if (mArrowDownItem)
            {
                mArrowDownItem->setVisible(false);
            }
        }
    }
    if (mHorizontalLayout)
    {
        // Titles stand side by side, each as tall as the tallest one and as wide as it asked to
        // be.
        std::int32_t x = 0;
        for (QDMenuItemGL* item : mItems)
        {
            if (item->getVisible())
            {
                const auto w = static_cast<std::int32_t>(item->getNominalWidth());
                item->setRect(QDRectBase<int>(x, static_cast<std::int32_t>(tallest), x + w, 0));
                x += w;
            }
        }
    }
    else
    {
        // Rows are stacked from the top edge downwards, below the up arrow if there is one.
        std::int32_t y = menu_height;
        if (show_arrows)
        {
            y -= static_cast<std::int32_t>(mArrowUpItem->getNominalHeight());
        }
        bool in_window = false;
        for (QDMenuItemGL* item : mItems)
        {
            if (!item->getVisible())
            {
                continue;
            }
            if (item == mFirstVisibleItem)
            {
                in_window = true;
            }
            if (item == first_hidden)
            {
                in_window = false;
            }
            const auto h = static_cast<std::int32_t>(item->getNominalHeight());
            // Rows outside the scrolled window wait beyond the right edge.
            const std::int32_t x = show_arrows && !in_window ? region.mRight : 0;
            item->setRect(QDRectBase<int>(x, y, x + menu_width, y - h));
            // Parked rows take no vertical space, so the position advances for shown rows alone.
            if (x == 0)
            {
                y -= h;
            }
        }
    }
    if (mTornOff)
    {
        // The floater around a torn-off menu has to follow its new size.
        if (auto* tear_off = dynamic_cast<QDTearOffMenu*>(getParent()))
        {
            tear_off->updateSize();
        }
    }
    if (mKeepFixedSize)
    {
        reshape(getRect().getWidth(), getRect().getHeight());
    }
    // Cleared last, because refreshing labels and moving rows above can set the flag again.
    mNeedsArrange = false;
}

void QDMenuGL::arrangeAndClear()
{
    if (mNeedsArrange)
    {
        arrange();
        mNeedsArrange = false;
    }
}

bool QDMenuGL::scrollItems(e_scrolling_direction direction)
{
    // Refuses a step that comes too soon, or one before arrange has chosen a first row. Callers
    // take false as a sign to stop trying.
    if (!mScrollItemsTimer.hasExpired() || !mFirstVisibleItem)
    {
        return false;
    }
    mScrollItemsTimer.setTimerExpirySec(SCROLL_STEP_SECONDS);
    auto first = std::find(mItems.begin(), mItems.end(), mFirstVisibleItem);
    switch (direction)
    {
    case SD_UP:
        if (first != mItems.end())
        {
            // The reverse iterator made from the first row already points to the row before it. If
            // no visible row lies above, the window stays.
            for (auto it = std::make_reverse_iterator(first); it != mItems.rend(); ++it)
            {
                if ((*it)->getVisible())
                {
                    mFirstVisibleItem = *it;
                    break;
                }
            }
        }
        break;
    case SD_DOWN:
        if (first != mItems.end())
        {
            // Stepping near the end may leave the window partly empty; arrange then fills it from
            // above.
            for (auto it = std::next(first); it != mItems.end(); ++it)
            {
                if ((*it)->getVisible())
                {
                    mFirstVisibleItem = *it;
                    break;
                }
            }
        }
        break;
    case SD_BEGIN:
        mFirstVisibleItem = mItems.front();
        break;
    case SD_END:
    {
        const std::uint32_t count = static_cast<std::uint32_t>(mItems.size());
        // Chooses the start that leaves one full window: with 12 rows and a limit of 5 it is row
        // 7, showing 7 to 11. The minimum covers lists shorter than the window, which start at row
        // 0.
        mFirstVisibleItem = *std::next(mItems.begin(), count - std::min(count, mMaxScrollableItems));
        break;
    }
    default:
        QD_LOG_WARN() << "Unknown scrolling direction: " << static_cast<std::int32_t>(direction);
        break;
    }
    arrange();
    return true;
}

void QDMenuGL::draw()
{
    // Changes to the rows just set the flag, so several changes between two frames cost one
    // layout.
    if (mNeedsArrange)
    {
        arrange();
    }
    const std::int32_t width = getRect().getWidth();
    const std::int32_t height = getRect().getHeight();
    if (mDropShadowed && !mTornOff)
    {
        gl_drop_shadow(0, height, width, 0,
                       QDUIColorTable::getInstance()->getColor("ColorDropShadow", QDColor4::magenta).get(),
                       qdFloaterSettingS32("DropShadowFloater", 0));
    }
    if (mBgVisible)
    {
        gl_rect_2d(0, height, width, 0, mBackgroundColor.get(), true);
    }
    QDView::draw();
}

void QDMenuGL::setVisible(bool visible)
{
    // Nothing happens when the state is unchanged, so showing a visible menu again does not
    // disturb its highlight or timers.
    if (visible == getVisible())
    {
        return;
    }
    if (visible)
    {
        mHasSelection = true;
        mFadeTimer.stop();
    }
    else
    {
        mFadeTimer.start();
        // Dropping the highlight also closes the sub-menu of a highlighted branch row.
        clearHoverItem();
        // Zero in both coordinates means that no earlier position is known, so the first hover
        // after reopening is not taken for a large movement.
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
    // Half the cosine of the angle between the new movement and the smoothed one, and 0 when they
    // are at right angles, opposed or one of them is zero.
    const float agreement = dot < 0.f ? 0.f : std::min(dot, 1.f) * 0.5f;
    // Blends the old velocity into the new movement and rounds. Old (10, 0) and movement (20, 0)
    // agree fully, which gives (10 - 20) * 0.5 + 20 = 15. On a turn backwards the weight is 0 and
    // the new movement counts alone; a pointer at rest brings the velocity to 0.
    mMouseVelX = static_cast<std::int32_t>(
        std::floor(static_cast<float>(mMouseVelX - move_x) * agreement + static_cast<float>(move_x) + 0.5f));
    mMouseVelY = static_cast<std::int32_t>(
        std::floor(static_cast<float>(mMouseVelY - move_y) * agreement + static_cast<float>(move_y) + 0.5f));
    mLastMouseX = x;
    mLastMouseY = y;
    const bool moved = move_x != 0 || move_y != 0;
    // The test for zero also guards the division. A velocity of (10, 5) has the ratio 0.5 and is
    // flat, while (10, 10) has 1 and is steep.
    const bool steep =
        mMouseVelX == 0 ||
        std::abs(static_cast<float>(mMouseVelY)) / std::abs(static_cast<float>(mMouseVelX)) > 0.9f;
    // A flat movement to the right leaves the highlight alone, since the pointer is probably
    // heading for an open sub-menu and would close it by brushing other rows. Movement to the left
    // or at a steep angle picks rows as usual.
    if ((mMouseVelX != 0 || mMouseVelY != 0) && (mMouseVelX < 0 || !mHasSelection || steep))
    {
        // Rows the pointer has left are cleared in a pass of their own, so an old sub-menu is
        // closed before the next pass may open another.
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
                // Without real movement a row does not take the highlight from the keyboard.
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

bool QDMenuGL::handleScrollWheel(std::int32_t x, std::int32_t y, std::int32_t clicks)
{
    if (!mScrollable)
    {
        return blockMouseEvent(x, y);
    }
    const e_scrolling_direction direction = clicks < 0 ? SD_UP : SD_DOWN;
    for (std::int32_t i = 0; i < std::abs(clicks); ++i)
    {
        // The pace limit in scrollItems refuses a second step that follows at once, so a burst of
        // clicks usually moves the window by one row.
        if (!scrollItems(direction))
        {
            break;
        }
    }
    return true;
}

QDMenuItemGL* QDMenuGL::getParentMenuItem() const
{
    return dynamic_cast<QDMenuItemGL*>(mParentMenuItem.get());
}

void QDMenuGL::setParentMenuItem(QDMenuItemGL* item)
{
    // A handle rather than a pointer, so the menu does not own its opener and getParentMenuItem
    // can give null once that row is gone.
    mParentMenuItem = item ? item->getHandle() : QDHandle<QDView>();
}

void QDMenuGL::showPopup(QDView* spawning_view, std::int32_t x, std::int32_t y, std::int32_t mouse_x,
                         std::int32_t mouse_y)
{
    // Without children the menu stays closed. Callers have to check getVisible afterwards, as
    // QDMenuButton::toggleMenu does.
    if (getChildList()->empty())
    {
        return;
    }
    setVisible(true);
    // A menu in which nothing can be chosen is hidden again, unless it is set to show regardless.
    // The test uses the enabled states from the last refresh, since arrange runs further down.
    if (!mAlwaysShowMenu && std::none_of(mItems.begin(), mItems.end(),
                                         [](const QDMenuItemGL* item) { return item->getEnabled(); }))
    {
        setVisible(false);
        return;
    }
    if (mScrollable && mResetScrollPositionOnShow)
    {
        // Forget the old window so that arrange starts from the first visible row.
        mFirstVisibleItem = nullptr;
    }
    arrange();
    // A zero in either coordinate counts as not given, and the pointer's current position is used.
    if ((mouse_x == 0 || mouse_y == 0) && getParent())
    {
        QDUI::getInstance()->getMousePositionLocal(getParent(), &mouse_x, &mouse_y);
    }
    QDMenuHolderGL::sContextMenuSpawnX = mouse_x;
    QDMenuHolderGL::sContextMenuSpawnY = mouse_y;
    // The point is given in the spawning view's coordinates and converted to those of the parent.
    // The menu's top left corner goes 2 units to its right.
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
        // The area around the pointer that the menu should not cover, reaching further right and
        // down than left and up. For a pointer at (100, 200) it spans x 95 to 117 and y 173 to
        // 205.
        const QDRectBase<int> mouse_area(mouse_x - 5, mouse_y + 5, mouse_x + 17, mouse_y - 27);
        translateIntoRectWithExclusion(bounds, mouse_area, INT_MAX);
        // Avoiding the pointer may have pushed the menu over the top edge. Staying inside the
        // parent matters more, so place it again without the exclusion.
        if (getRect().mTop > bounds.mTop)
        {
            translateIntoRect(bounds, INT_MAX);
        }
        getParent()->sendChildToFront(this);
    }
}
