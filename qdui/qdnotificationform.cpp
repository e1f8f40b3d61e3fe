/*
 * Turns a notification's form XML into a list of elements and ties the form to the setting that
 * decides whether the notification shows. fromXML first collects the ignore block and the elements
 * into Params; the constructor then picks the ignore kind and finds or declares the control behind
 * it. A second constructor takes a ready-made array and sets no ignore control. Afterwards
 * elements are looked up and changed by name, while settingSaysShow, getIgnored and setIgnored
 * work through mIgnoreControl. A malformed boolean or number is logged and left out, so the rest
 * of the form still loads.
 */
#include "qdnotificationform.h"

#include <charconv>

#include "qderror.h"
#include "qdsdserialize.h"
#include "qdsdutil.h"
#include "qdstring.h"
#include "qdui.h"

namespace
{
QDControlGroup* uiGroup(const char* name)
{
    // Null before QDUI exists, so callers must check the group before they use it.
    return QDUI::instanceExists() ? QDUI::getInstance()->getSettingsGroup(name) : nullptr;
}

std::string nameOf(const QDSD& element)
{
    return element.has("name") ? element["name"].asString() : std::string();
}

void readCommon(const QDXMLNodePtr& node, QDSD& out, const std::string& where)
{
    std::string s;
    bool b = false;
    if (qdNotificationAttrString(node, "name", s))
    {
        out["name"] = s;
    }
    if (qdNotificationAttrBool(node, "enabled", b, where))
    {
        out["enabled"] = b;
    }
}

// An attribute that is absent adds no key, so a later has() can tell a missing attribute from one
// that is present but empty.
void readStrings(const QDXMLNodePtr& node, QDSD& out, std::initializer_list<const char*> names)
{
    std::string s;
    for (const char* name : names)
    {
        if (qdNotificationAttrString(node, name, s))
        {
            out[name] = s;
        }
    }
}

void readBools(const QDXMLNodePtr& node, QDSD& out, std::initializer_list<const char*> names,
               const std::string& where)
{
    bool b = false;
    for (const char* name : names)
    {
        if (qdNotificationAttrBool(node, name, b, where))
        {
            out[name] = b;
        }
    }
}

void readInts(const QDXMLNodePtr& node, QDSD& out, std::initializer_list<const char*> names,
              const std::string& where)
{
    std::int64_t v = 0;
    for (const char* name : names)
    {
        if (qdNotificationAttrInt(node, name, v, where))
        {
            out[name] = static_cast<int>(v);
        }
    }
}
} // namespace

bool qdNotificationAttrString(const QDXMLNodePtr& node, const char* name, std::string& out)
{
    // The null test comes first, so a null node simply counts as having no attributes.
    return node.notNull() && node->hasAttribute(name) && node->getAttributeString(name, out);
}

bool qdNotificationAttrBool(const QDXMLNodePtr& node, const char* name, bool& out, const std::string& where)
{
    std::string s;
    if (!qdNotificationAttrString(node, name, s))
    {
        return false;
    }
    // Just these four spellings are accepted, in lower case. "True" or "yes" is logged and
    // reported as absent, and out keeps its old value.
    if (s == "true" || s == "1")
    {
        out = true;
        return true;
    }
    if (s == "false" || s == "0")
    {
        out = false;
        return true;
    }
    QD_LOG_WARN("Notifications") << where << ": attribute " << name << " of <" << node->getNameText()
                                 << "> is not a boolean: " << s;
    return false;
}

bool qdNotificationAttrInt(const QDXMLNodePtr& node, const char* name, std::int64_t& out,
                           const std::string& where)
{
    std::string s;
    if (!qdNotificationAttrString(node, name, s))
    {
        return false;
    }
    std::int64_t v = 0;
    const char* first = s.data();
    const char* last = s.data() + s.size();
    // std::from_chars does not accept a leading plus sign, so it is skipped by hand and "+5" reads
    // as 5.
    if (first != last && *first == '+')
    {
        ++first;
    }
    auto [ptr, ec] = std::from_chars(first, last, v);
    // The whole text must be used up: "12px" stops at the "p" and is refused. Empty text and
    // numbers too large for 64 bits fail as well, and out is then left untouched.
    if (ec != std::errc() || ptr != last || first == last)
    {
        QD_LOG_WARN("Notifications") << where << ": attribute " << name << " of <" << node->getNameText()
                                     << "> is not a number: " << s;
        return false;
    }
    out = v;
    return true;
}

QDNotificationForm::Params QDNotificationForm::Params::fromXML(const QDXMLNodePtr& form,
                                                               const std::string& where)
{
    Params p;
    // A notification without a form gives empty Params, with no ignore block and no elements.
    if (form.isNull())
    {
        return p;
    }
    for (QDXMLNodePtr child = form->getFirstChild(); child.notNull(); child = child->getNextSibling())
    {
        const std::string tag = child->getNameText();
        if (tag == "ignore")
        {
            p.mHasIgnore = true;
            readCommon(child, p.mIgnore, where);
            readStrings(child, p.mIgnore, {"text", "control"});
            readBools(child, p.mIgnore, {"save_option", "invert_control", "session_only", "checkbox_only"},
                      where);
        }
        else if (tag == "button")
        {
            QDSD element = QDSD::emptyMap();
            readCommon(child, element, where);
            readInts(child, element, {"index"}, where);
            readStrings(child, element, {"text", "ignore"});
            readBools(child, element, {"default"}, where);
            readInts(child, element, {"width"}, where);
            element["type"] = "button";
            p.mElements.append(element);
            // mIsButton runs parallel to mElements, so each branch that appends an element must
            // push exactly one flag.
            p.mIsButton.push_back(true);
        }
        else if (tag == "input")
        {
            QDSD element = QDSD::emptyMap();
            readCommon(child, element, where);
            readStrings(child, element, {"type"});
            readInts(child, element, {"width", "max_length_chars"}, where);
            readStrings(child, element, {"text", "value"});
            // The value attribute wins; the text inside the tag is used only when that attribute
            // is missing.
            if (!element.has("value") && !child->getTextContents().empty())
            {
                element["value"] = child->getTextContents();
            }
            p.mElements.append(element);
            p.mIsButton.push_back(false);
        }
        else
        {
            // An unknown tag is skipped with a warning and adds to neither list, so the two stay
            // in step.
            QD_LOG_WARN("Notifications") << where << ": unknown form element <" << tag << ">";
        }
    }
    return p;
}

QDNotificationForm::QDNotificationForm() = default;

QDNotificationForm::QDNotificationForm(const std::string& name, const Params& p)
    : mElements(QDSD::emptyArray())
{
    if (p.mHasIgnore)
    {
        const QDSD& ig = p.mIgnore;
        mIgnoreText = ig["text"].asString();
        QDControlGroup* ignores = uiGroup("ignores");
        // The flags are tested in order of precedence: checkbox_only overrides save_option, and
        // session_only counts only when save_option is off.
        if (ig["checkbox_only"].asBoolean())
        {
            mIgnoreKind = IGNORE_KIND_CHECKBOX_ONLY;
        }
        else if (!ig["save_option"].asBoolean())
        {
            mIgnoreKind = ig["session_only"].asBoolean() ? IGNORE_KIND_DEFAULT_RESPONSE_SESSION
                                                         : IGNORE_KIND_DEFAULT_RESPONSE;
        }
        else
        {
            mIgnoreKind = IGNORE_KIND_LAST_RESPONSE;
            if (ignores)
            {
                // This is the one kind that needs a second setting, to hold the response. For a
                // notification called Foo its name is "DefaultFoo".
                ignores->declareQDSD("Default" + name, QDSD(std::string()),
                                     "Default response for notification " + name);
            }
        }

        if (ig.has("control"))
        {
            QDControlGroup* config = uiGroup("config");
            const std::string control = ig["control"].asString();
            // If the named setting does not exist, mIgnoreControl stays null and settingSaysShow
            // answers true.
            if (config && config->controlExists(control))
            {
                mIgnoreControl = config->getControl(control);
            }
            mInvertControl = ig["invert_control"].asBoolean();
        }
        else if (mIgnoreKind > IGNORE_KIND_NONE && ignores)
        {
            // With no control named in the form, the notification gets its own setting under its
            // own name. True means show, so it appears until it is ignored.
            ignores->declareBOOL(name, true, "Show notification with this name");
            mIgnoreControl = ignores->getControl(name);
        }
    }

    for (auto it = p.mElements.beginArray(); it != p.mElements.endArray(); ++it)
    {
        mElements.append(*it);
    }

    QD_LOG_DEBUG("Notifications") << name;
    QD_LOG_DEBUG("Notifications") << qd_pretty_print_sd(mElements);
}

QDNotificationForm::QDNotificationForm(const QDSD& elements) : mElements(elements)
{
    // The loops in the other methods expect an array, so anything else is logged and replaced by
    // an empty one.
    if (!mElements.isArray())
    {
        QD_LOG_WARN("Notifications") << "Invalid form data " << elements;
        mElements = QDSD::emptyArray();
    }
}

// Returns the first match, or an undefined QDSD when there is none. An element without a name
// counts as having an empty one, so a search for an empty name finds the first such element.
QDSD QDNotificationForm::getElement(const std::string& name) const
{
    for (auto it = mElements.beginArray(); it != mElements.endArray(); ++it)
    {
        if (nameOf(*it) == name)
        {
            return *it;
        }
    }
    return QDSD();
}

void QDNotificationForm::setElementEnabled(const std::string& name, bool enabled)
{
    // Unlike getElement, this does not stop at the first match; elements that share a name are all
    // changed.
    for (auto it = mElements.beginArray(); it != mElements.endArray(); ++it)
    {
        if (nameOf(*it) == name)
        {
            (*it)["enabled"] = enabled;
        }
    }
}

void QDNotificationForm::addElement(const std::string& type, const std::string& name, const QDSD& value,
                                    bool enabled)
{
    QDSD element = QDSD::emptyMap();
    element["type"] = type;
    element["name"] = name;
    element["text"] = name;
    element["value"] = value;
    // The size is taken before the append, so it equals the element's position: the third element
    // added gets index 2.
    element["index"] = static_cast<int>(mElements.size());
    element["enabled"] = enabled;
    mElements.append(element);
}

void QDNotificationForm::formatElements(const QDSD& substitutions)
{
    for (auto it = mElements.beginArray(); it != mElements.endArray(); ++it)
    {
        QDSD& element = *it;
        if (element.has("text"))
        {
            std::string text = element["text"].asString();
            QDStringUtil::format(text, substitutions);
            element["text"] = text;
        }
        // Values are formatted only in elements of type "text". Those of other elements, such as
        // what an input starts with, keep any placeholders as they are.
        if (element["type"].asString() == "text" && element.has("value"))
        {
            std::string value = element["value"].asString();
            QDStringUtil::format(value, substitutions);
            element["value"] = value;
        }
    }
}

bool QDNotificationForm::settingSaysShow() const
{
    if (mIgnoreControl.isNull())
    {
        return true;
    }
    // The setting means show unless mInvertControl flips it. A value of true without inversion
    // gives true != false, so show; with inversion it gives true != true, so hide.
    return mIgnoreControl->getValue().asBoolean() != mInvertControl;
}

bool QDNotificationForm::getIgnored() const
{
    // The comparison relies on IGNORE_KIND_NONE ordering below the real kinds. Without a kind or a
    // control the notification cannot be ignored; otherwise the result is the opposite of
    // settingSaysShow.
    if (mIgnoreKind <= IGNORE_KIND_NONE || mIgnoreControl.isNull())
    {
        return false;
    }
    const bool v = mIgnoreControl->getValue().asBoolean();
    return mInvertControl ? v : !v;
}

void QDNotificationForm::setIgnored(bool ignored)
{
    if (mIgnoreControl.notNull())
    {
        // Stores what getIgnored reads back: ignoring writes false to an ordinary control and true
        // to an inverted one. Without a control the request is dropped.
        mIgnoreControl->setValue(QDSD(mInvertControl ? ignored : !ignored), true);
    }
}
