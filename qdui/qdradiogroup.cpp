/*
 * Builds radio buttons from item blocks and keeps one index as the record of the choice, with -1
 * for none. Clicks, arrow keys, setValue and the selection interface all change it through
 * setSelectedIndex, which also moves the check mark and the tab stop. Clicks and accepted arrow
 * keys then commit, while setValue does not. Outside the group a button is known by its payload,
 * which is compared as text.
 */
#include "qdradiogroup.h"

#include <algorithm>

#include "qdfocusmgr.h"
#include "qdfontgl.h"
#include "qdkeyboard.h"
#include "qdui.h"
#include "qduictrlfactory.h"

namespace
{
QDChildRegistry<QDDefaultChildRegistry>::Register<QDRadioGroup> sRegisterRadioGroup("radio_group");

// The item block takes its defaults from the "radio_item" template.
struct RadioItemTemplate
{
    RadioItemTemplate()
    {
        QDUICtrlFactory::registerWidget(typeid(QDRadioCtrl), typeid(QDRadioCtrl::Params), "radio_item");
    }
} sRegisterRadioItem;

void playSound(const char* name)
{
    // Without a QDUI instance the sound is skipped, so the group also works where no UI has been
    // set up.
    if (QDUI::instanceExists())
    {
        make_ui_sound(name);
    }
}
} // namespace

QDRadioCtrl::Params::Params()
{
    addSynonym(value, "initial_value");
}

// An item with no value, or an undefined one, uses its name as payload: an item named "small"
// without a value yields "small".
QDRadioCtrl::QDRadioCtrl(const Params& p)
    : QDCheckBoxCtrl(p), mPayload(p.value.isProvided() && !p.value().isUndefined() ? p.value() : QDSD(p.name()))
{
}

bool QDRadioCtrl::postBuild()
{
    const std::string current = getValue().asString();
    if (!current.empty())
    {
        setLabel(current);
    }
    return true;
}

void QDRadioCtrl::setValue(const QDSD& value)
{
    QDCheckBoxCtrl::setValue(value);
    if (QDButton* button = getButton())
    {
        button->setTabStop(value.asBoolean());
    }
}

bool QDRadioCtrl::handleMouseDown(std::int32_t x, std::int32_t y, MASK mask)
{
    // Focus is settled before the check box handles the press. A button that is itself the tab
    // stop takes the focus; otherwise it goes to the chosen button, or to the group when nothing
    // is chosen. The press is passed on in every case.
    if (hasTabStop() && getEnabled())
    {
        focusFirstItem(false, false);
    }
    else if (auto* group = dynamic_cast<QDRadioGroup*>(getParent()))
    {
        const std::int32_t selected = group->getSelectedIndex();
        const std::vector<QDRadioCtrl*>& buttons = group->getButtons();
        if (selected >= 0 && static_cast<std::size_t>(selected) < buttons.size())
        {
            QDRadioCtrl* chosen = buttons[static_cast<std::size_t>(selected)];
            if (chosen->hasTabStop() && chosen->getEnabled())
            {
                chosen->focusFirstItem(false, false);
            }
        }
        else if ((!buttons.empty() && buttons.front()->hasTabStop()) || group->hasTabStop())
        {
            group->focusFirstItem(false, false);
        }
    }
    return QDCheckBoxCtrl::handleMouseDown(x, y, mask);
}

QDRadioGroup::Params::Params()
{
    addSynonym(items, "radio_item");
    // The group is not a tab stop itself; its buttons carry that role.
    tab_stop = false;
}

QDRadioGroup::QDRadioGroup(const Params& p)
    : QDUICtrl(p, new QDViewModel()),
      mFont(p.font.isProvided() && p.font() ? p.font() : QDFontGL::getFontSansSerifSmall()),
      mAllowDeselect(p.allow_deselect())
{
}

void QDRadioGroup::initFromParams(const Params& p)
{
    const ItemParams& defaults = QDUICtrlFactory::getInstance()->getDefaultParams<ItemParams>();
    for (const ItemParams& item : p.items)
    {
        // A copy, because the group's parameter block is const and the item is completed below.
        ItemParams item_params(item);
        // Tested before the template defaults are filled in, so it sees just what the item itself
        // gave. An item's own font wins over the group's.
        if (!item_params.font.isProvided() || !item_params.font())
        {
            item_params.font = mFont;
        }
        item_params.from_xui.set(p.from_xui(), p.from_xui.isProvided());
        if (p.from_xui())
        {
            applyXUILayout(item_params, this);
        }
        item_params.fillFrom(defaults);
        QDRadioCtrl* button = QDUICtrlFactory::createWidgetImpl<QDRadioCtrl>(item_params, this);
        button->setCommitCallback([this](QDUICtrl* caller, const QDSD&) { onClickButton(caller); });
        button->postBuild();
        // The position in this vector is the index used throughout the group, so it follows the
        // order of the items.
        mRadioButtons.push_back(button);
    }
    // Runs last because a value set by the base would arrive in setValue, which searches
    // mRadioButtons and would find nothing before the loop.
    QDUICtrl::initFromParams(p);
}

bool QDRadioGroup::postBuild()
{
    if (!mRadioButtons.empty())
    {
        // Gives Tab a way into the group before anything has been chosen.
        mRadioButtons.front()->setTabStop(true);
    }
    return true;
}

bool QDRadioGroup::setSelectedIndex(std::int32_t index, bool from_event)
{
    const std::int32_t count = static_cast<std::int32_t>(mRadioButtons.size());
    // With three buttons, -1 to 2 pass; -2 and 3 are refused and change nothing.
    if (index < -1 || index >= count)
    {
        return false;
    }
    if (index >= 0)
    {
        if (mSelectedIndex >= 0)
        {
            // Cleared before the new button is set. If both are the same button, it is unchecked
            // and then checked again, so it ends up checked.
            QDRadioCtrl* old_button = mRadioButtons[static_cast<std::size_t>(mSelectedIndex)];
            old_button->setTabStop(false);
            old_button->setValue(QDSD(0));
        }
        else if (!mRadioButtons.empty())
        {
            // Takes back the tab stop that postBuild gave the first button; if index is 0, the
            // button regains it just below.
            mRadioButtons.front()->setTabStop(false);
        }
        mSelectedIndex = index;
        QDRadioCtrl* new_button = mRadioButtons[static_cast<std::size_t>(index)];
        new_button->setTabStop(true);
        new_button->setValue(QDSD(1));
        // Focus follows the choice just when the group already has it, so a change made by code
        // does not pull focus from elsewhere.
        if (hasFocus())
        {
            new_button->focusFirstItem(false, false);
        }
    }
    else if (mSelectedIndex < 0)
    {
        if (!mRadioButtons.empty())
        {
            mRadioButtons.front()->setTabStop(false);
        }
    }
    else
    {
        // A refused deselection returns false before anything is touched, which handleKeyHere
        // answers with a sound.
        if (!mAllowDeselect)
        {
            return false;
        }
        QDRadioCtrl* old_button = mRadioButtons[static_cast<std::size_t>(mSelectedIndex)];
        old_button->setTabStop(false);
        old_button->setValue(QDSD(0));
        mSelectedIndex = -1;
    }
    // Comes after mSelectedIndex has changed, because getValue reads the payload through it.
    // Passing true for from_event leaves the control value alone.
    if (!from_event)
    {
        setControlValue(getValue());
    }
    return true;
}

std::int32_t QDRadioGroup::findPayload(const QDSD& value) const
{
    // Values of different types match if their texts agree. With duplicate payloads the first
    // button wins.
    const std::string text = value.asString();
    for (std::size_t i = 0; i < mRadioButtons.size(); ++i)
    {
        if (mRadioButtons[i]->getPayload().asString() == text)
        {
            return static_cast<std::int32_t>(i);
        }
    }
    return -1;
}

void QDRadioGroup::setValue(const QDSD& value)
{
    // Payloads take precedence over positions: with payloads "1" and "0", the integer 1 selects
    // the first button. An integer that matches no payload is tried as an index; any other
    // unmatched value becomes -1, which clears the choice if deselecting is allowed.
    const std::int32_t found = findPayload(value);
    if (found >= 0)
    {
        setSelectedIndex(found, false);
        return;
    }
    const std::int32_t index = value.type() == QDSD::TypeInteger ? static_cast<std::int32_t>(value.asInteger()) : -1;
    setSelectedIndex(index, true);
}

QDSD QDRadioGroup::getValue() const
{
    if (mSelectedIndex >= 0 && static_cast<std::size_t>(mSelectedIndex) < mRadioButtons.size())
    {
        return mRadioButtons[static_cast<std::size_t>(mSelectedIndex)]->getPayload();
    }
    return QDSD();
}

// Unlike setValue, an unmatched value is not tried as an index: the choice stays and the result is
// false.
bool QDRadioGroup::setSelectedByValue(const QDSD& value, bool)
{
    const std::int32_t found = findPayload(value);
    if (found < 0)
    {
        return false;
    }
    setSelectedIndex(found, false);
    return true;
}

bool QDRadioGroup::isSelected(const QDSD& value) const
{
    const std::string text = value.asString();
    return mSelectedIndex >= 0 && static_cast<std::size_t>(mSelectedIndex) < mRadioButtons.size() &&
           mRadioButtons[static_cast<std::size_t>(mSelectedIndex)]->getPayload().asString() == text;
}

void QDRadioGroup::onClickButton(QDUICtrl* caller)
{
    auto* button = dynamic_cast<QDRadioCtrl*>(caller);
    if (!button)
    {
        return;
    }
    auto found = std::find(mRadioButtons.begin(), mRadioButtons.end(), button);
    if (found == mRadioButtons.end())
    {
        QD_LOG_WARN() << "QDRadioGroup::onClickButton - clicked button that isn't a child";
        return;
    }
    std::int32_t index = static_cast<std::int32_t>(found - mRadioButtons.begin());
    // Clicking the chosen button clears the choice if that is allowed. Otherwise the same index is
    // set again, which restores the check mark the click may have removed.
    if (index == mSelectedIndex && mAllowDeselect)
    {
        index = -1;
    }
    // Precedes the commit so that listeners calling getValue see the new choice.
    setSelectedIndex(index, false);
    onCommit();
}

bool QDRadioGroup::handleKeyHere(KEY key, MASK mask)
{
    if (mask != MASK_NONE)
    {
        return false;
    }
    std::int32_t index = 0;
    switch (key)
    {
    case KEY_LEFT:
    case KEY_UP:
        // From the first button this gives -1, a deselection that succeeds only with
        // mAllowDeselect. With nothing chosen it gives -2, which is refused.
        index = mSelectedIndex - 1;
        break;
    case KEY_RIGHT:
    case KEY_DOWN:
        // With nothing chosen this gives 0, the first button. From the last button it runs past
        // the end and is refused, so the choice does not wrap round.
        index = mSelectedIndex + 1;
        break;
    default:
        return false;
    }
    if (setSelectedIndex(index, false))
    {
        onCommit();
    }
    else
    {
        playSound("UISndInvalidOp");
    }
    // A refused arrow key still counts as handled.
    return true;
}
