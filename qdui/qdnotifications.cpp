/*
 * Turns notification definitions read from XML into templates, creates notifications from them and
 * sends these through a chain of filtering channels. The manager is itself the first channel:
 * add(), load(), update() and cancel() hand it a payload of id and change kind, updateItem()
 * adjusts a channel's set and signals its children, and these look the notification up in the
 * manager by that id. An answer sends a change, which the Expiration channel turns into a cancel.
 * Templates must be loaded before notifications are created, and a parent channel must exist
 * before a child names it. Handlers may answer or cancel inside a signal, so updateItem() is
 * re-entered in normal use.
 */
#include "qdnotifications.h"

#include <algorithm>
#include <charconv>

#include "qddir.h"
#include "qderror.h"
#include "qdnotificationslistener.h"
#include "qdsdserialize.h"
#include "qdsdutil.h"
#include "qdstring.h"
#include "qdtrans.h"
#include "qdui.h"
#include "qduictrl.h"

namespace
{
// Indexed by the numeric value of the priority, so the order has to match the enum. Slot 0 holds
// an empty name, which the search by name skips and the conversion back to a name returns.
const char* const PRIORITY_NAMES[] = {"", "low", "normal", "high", "critical"};

// Builds what travels through the channel signals. It carries the id instead of the notification,
// so a slot has to look the notification up with find() while the manager still holds it. The
// kinds used here are "load", "add", "change" and "delete".
QDSD changePayload(const char* sigtype, const QDUUID& id)
{
    QDSD payload = QDSD::emptyMap();
    payload["sigtype"] = sigtype;
    payload["id"] = id;
    return payload;
}

// Gives null when no UI exists, so callers have to test the result before they look up a control.
// Templates and answers therefore still work without a UI, just without the settings.
QDControlGroup* uiGroup(const char* name)
{
    return QDUI::instanceExists() ? QDUI::getInstance()->getSettingsGroup(name) : nullptr;
}

bool readInt(const QDXMLNodePtr& node, const char* name, std::int64_t& out, const std::string& where)
{
    return qdNotificationAttrInt(node, name, out, where);
}

// Accepts a name or its number, where the position in the table is the enum value: "keep_old" and
// "2" both give 2. The number has to fill the whole text, so "2x" fails just as the out-of-range
// "4" does, and both end in the warning and REPLACE_WITH_NEW.
QDNotificationTemplate::e_combine_behavior combineFromName(const std::string& s, const std::string& where)
{
    static const char* const names[] = {"replace_with_new", "combine_with_new", "keep_old", "cancel_old"};
    for (int i = 0; i < 4; ++i)
    {
        if (s == names[i])
        {
            return static_cast<QDNotificationTemplate::e_combine_behavior>(i);
        }
    }
    int v = 0;
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec == std::errc() && ptr == s.data() + s.size() && v >= 0 && v <= 3)
    {
        return static_cast<QDNotificationTemplate::e_combine_behavior>(v);
    }
    QD_LOG_WARN("Notifications") << where << ": unknown combine behaviour " << s;
    return QDNotificationTemplate::REPLACE_WITH_NEW;
}

// Replaces whole texts only: a text that merely contains the placeholder
// stays as it is.
void replaceFormText(QDNotificationForm::Params& form, const std::string& pattern, const std::string& replace)
{
    if (form.mHasIgnore && form.mIgnore.has("text") && form.mIgnore["text"].asString() == pattern)
    {
        form.mIgnore["text"] = replace;
    }
    // mIsButton runs parallel to the elements, so its size bounds the loop and inputs are passed
    // over. With the pattern "$yestext" and the replacement "Yes", a button reading "$yestext"
    // becomes "Yes", while an input with that same text keeps it.
    for (std::size_t i = 0; i < form.mIsButton.size(); ++i)
    {
        QDSD& element = form.mElements[static_cast<int>(i)];
        if (form.mIsButton[i] && element.has("text") && element["text"].asString() == pattern)
        {
            element["text"] = replace;
        }
    }
}

// Takes the text by value because format() fills the placeholders in place. The text held by the
// template keeps its placeholders for the next notification made from it.
std::string formatted(std::string text, const QDSD& substitutions)
{
    QDStringUtil::format(text, substitutions);
    return text;
}
} // namespace

e_notification_priority qdNotificationPriorityFromName(const std::string& name)
{
    for (int i = 1; i <= 4; ++i)
    {
        if (name == PRIORITY_NAMES[i])
        {
            return static_cast<e_notification_priority>(i);
        }
    }
    // Falls back to a number, so "3" gives the same priority as "high". The empty text, trailing
    // characters and values outside 0 to 4 end up as unset, which init() later replaces with the
    // priority of the template.
    int v = 0;
    auto [ptr, ec] = std::from_chars(name.data(), name.data() + name.size(), v);
    if (!name.empty() && ec == std::errc() && ptr == name.data() + name.size() && v >= 0 && v <= 4)
    {
        return static_cast<e_notification_priority>(v);
    }
    return NOTIFICATION_PRIORITY_UNSET;
}

std::string qdNotificationPriorityName(e_notification_priority priority)
{
    const int v = static_cast<int>(priority);
    return v >= 0 && v <= 4 ? PRIORITY_NAMES[v] : std::string();
}

// Functor registry

QDFunctorRegistry::QDFunctorRegistry()
{
    // This entry doubles as the fallback of getFunctor(), so a notification whose functor name was
    // not registered is answered with a debug line.
    mMap["LogFunctor"] = [](const QDSD&, const QDSD& response)
    { QD_LOG_DEBUG("Notifications") << "log_functor called with payload: " << response; };
    mMap["DoNothing"] = [](const QDSD&, const QDSD&) {};
}

// The first registration of a name wins. A second one is refused and leaves the stored functor in
// place, so replacing a functor means unregistering it first.
bool QDFunctorRegistry::registerFunctor(const std::string& name, const QDNotificationResponder& f)
{
    if (mMap.count(name))
    {
        QD_LOG_ERROR("Notifications")
            << "attempt to store duplicate name '" << name << "' in QDFunctorRegistry. NOT ADDED.";
        return false;
    }
    mMap[name] = f;
    return true;
}

bool QDFunctorRegistry::unregisterFunctor(const std::string& name)
{
    if (!mMap.erase(name))
    {
        QD_LOG_WARN("Notifications") << "trying to remove '" << name
                                     << "' from QDFunctorRegistry but it's not there.";
        return false;
    }
    return true;
}

// Returns a copy, which stays callable even if the functor unregisters its own name while it runs.
// An unknown name gives the logging functor instead of an empty one.
QDNotificationResponder QDFunctorRegistry::getFunctor(const std::string& name)
{
    auto found = mMap.find(name);
    if (found == mMap.end())
    {
        QD_LOG_DEBUG("Notifications")
            << "tried to find '" << name << "' in QDFunctorRegistry, but it wasn't there.";
        return mMap["LogFunctor"];
    }
    return found->second;
}

// Templates

QDNotificationTemplate::Params QDNotificationTemplate::Params::fromXML(const QDXMLNodePtr& node,
                                                                       const std::string& where)
{
    Params p;
    qdNotificationAttrString(node, "name", p.name);
    qdNotificationAttrBool(node, "persist", p.persist, where);
    qdNotificationAttrBool(node, "log_to_im", p.log_to_im, where);
    qdNotificationAttrBool(node, "show_toast", p.show_toast, where);
    qdNotificationAttrBool(node, "fade_toast", p.fade_toast, where);
    qdNotificationAttrBool(node, "log_to_chat", p.log_to_chat, where);
    qdNotificationAttrBool(node, "force_urls_external", p.force_urls_external, where);
    // Whether the attribute was given is kept apart from its text, because the template
    // constructor falls back to the notification's name when no functor was given, not when the
    // given one is empty.
    p.has_functor = qdNotificationAttrString(node, "functor", p.functor);
    qdNotificationAttrString(node, "icon", p.icon);
    qdNotificationAttrString(node, "label", p.label);
    p.has_sound = qdNotificationAttrString(node, "sound", p.sound);
    qdNotificationAttrString(node, "type", p.type);
    // The attribute wins over the element's text, so a message can be written either way. The url,
    // footer and tag children follow the same order.
    if (!qdNotificationAttrString(node, "value", p.value))
    {
        p.value = node->getTextContents();
    }
    std::int64_t v = 0;
    if (readInt(node, "duration", v, where))
    {
        // The value is read as 64 bits so that it can be checked before it is narrowed. Without
        // the check 4294967296 would turn into 0, which init() treats as having no duration.
        if (v >= 0 && v <= UINT32_MAX)
        {
            p.duration = static_cast<std::uint32_t>(v);
        }
        else
        {
            QD_LOG_WARN("Notifications") << where << ": duration out of range: " << v;
        }
    }
    if (readInt(node, "expireOption", v, where) && v >= INT32_MIN && v <= INT32_MAX)
    {
        p.expire_option = static_cast<std::int32_t>(v);
    }
    std::string s;
    if (qdNotificationAttrString(node, "priority", s))
    {
        p.priority = qdNotificationPriorityFromName(s);
    }
    qdNotificationAttrString(node, "footer", p.footer);

    for (QDXMLNodePtr child = node->getFirstChild(); child.notNull(); child = child->getNextSibling())
    {
        const std::string tag = child->getNameText();
        if (tag == "url")
        {
            if (readInt(child, "option", v, where) && v >= INT32_MIN && v <= INT32_MAX)
            {
                p.url_option = static_cast<std::int32_t>(v);
            }
            if (!qdNotificationAttrString(child, "value", p.url))
            {
                p.url = child->getTextContents();
            }
            qdNotificationAttrString(child, "target", p.url_target);
        }
        else if (tag == "unique")
        {
            // The mere presence of the element makes the notification unique. Without contexts,
            // two notifications of the same name then count as equivalent whatever their contents.
            p.unique = true;
            if (qdNotificationAttrString(child, "combine", s))
            {
                p.combine = combineFromName(s, where);
            }
            for (QDXMLNodePtr ctx = child->getFirstChild(); ctx.notNull(); ctx = ctx->getNextSibling())
            {
                if (std::string(ctx->getNameText()) != "context")
                {
                    continue;
                }
                std::string key;
                // Tries the key attribute, then the value attribute, then the element's text. The
                // result names an entry that isEquivalentTo() compares in both the substitutions
                // and the payload.
                if (!qdNotificationAttrString(ctx, "key", key) &&
                    !qdNotificationAttrString(ctx, "value", key))
                {
                    key = ctx->getTextContents();
                }
                p.contexts.push_back(key);
            }
        }
        else if (tag == "form")
        {
            // A form given here and a shared template exclude each other, and the later element
            // decides. If <usetemplate> follows <form>, loadTemplates() overwrites the form read
            // here with the shared one.
            p.use_template = false;
            p.form = QDNotificationForm::Params::fromXML(child, where);
        }
        else if (tag == "usetemplate")
        {
            p.use_template = true;
            // Drops texts from an earlier <usetemplate>, which would otherwise fill placeholders
            // of the template named now.
            p.template_texts.clear();
            qdNotificationAttrString(child, "name", p.template_name);
            for (const char* key : {"yestext", "notext", "canceltext", "helptext", "ignoretext"})
            {
                // Just the given texts are stored. A placeholder without a text stays in the form
                // as it is, since loadTemplates() replaces those it finds in this map.
                if (qdNotificationAttrString(child, key, s))
                {
                    p.template_texts[key] = s;
                }
            }
        }
        else if (tag == "tag")
        {
            p.tags.push_back(qdNotificationAttrString(child, "value", s) ? s : child->getTextContents());
        }
        else if (tag == "footer")
        {
            p.footer = qdNotificationAttrString(child, "value", s) ? s : child->getTextContents();
        }
    }
    return p;
}

// Copies the parsed values and settles those that depend on each other: the combine behaviour
// counts for unique notifications only, and the functor name falls back to the notification's own
// name.
QDNotificationTemplate::QDNotificationTemplate(const Params& p)
    : mName(p.name), mType(p.type), mMessage(p.value), mFooter(p.footer), mLabel(p.label), mIcon(p.icon),
      mUnique(p.unique), mCombineBehavior(p.unique ? p.combine : REPLACE_WITH_NEW),
      mUniqueContexts(p.contexts), mDuration(p.duration), mExpireOption(p.expire_option), mURL(p.url),
      mURLOption(p.url_option), mURLTarget(p.url_target), mForceUrlsExternal(p.force_urls_external),
      mPersist(p.persist), mFunctorName(p.has_functor ? p.functor : p.name), mPriority(p.priority),
      mTags(p.tags), mLogToChat(p.log_to_chat), mLogToIM(p.log_to_im), mShowToast(p.show_toast),
      mFadeToast(p.fade_toast)
{
    if (p.has_sound)
    {
        // The sound is kept only if the "config" group has a control of that name. Otherwise, or
        // when there is no UI, mSound stays empty and playSound() does nothing.
        QDControlGroup* config = uiGroup("config");
        if (config && config->controlExists(p.sound))
        {
            mSound = p.sound;
        }
    }
    QD_LOG_DEBUG("Notifications") << "notification \"" << mName << "\": tag count is " << mTags.size();
    for (const std::string& tag : mTags)
    {
        QD_LOG_DEBUG("Notifications") << "    tag \"" << tag << "\"";
    }
    mForm = std::make_shared<QDNotificationForm>(p.name, p.form);
}

// Notification

QDNotification::Params::Params() : time(QDDate::now())
{
}

// Uses the notification's name as the functor name, so a functor registered under that name
// answers it without further setup. Callers that want another handler overwrite the functor fields
// afterwards.
QDNotification::Params::Params(const std::string& n)
    : name(n), time(QDDate::now()), functor_kind(FUNCTOR_NAME), functor_name(n)
{
}

// Reads back what asQDSD() writes. Anything but a map gives default parameters with an empty name,
// and getTemplate() then decides what such a notification becomes.
QDNotification::Params QDNotification::Params::fromQDSD(const QDSD& sd)
{
    Params p;
    if (!sd.isMap())
    {
        return p;
    }
    p.name = sd["name"].asString();
    if (sd.has("id") && (sd["id"].isUUID() || sd["id"].isString()))
    {
        // A missing or unreadable id gets a fresh one rather than the null id.
        p.id = sd["id"].asUUID();
        p.has_id = p.id.notNull();
    }
    p.substitutions = sd["substitutions"];
    p.form = sd["form"];
    p.payload = sd["payload"];
    if (sd.has("priority"))
    {
        // An integer goes through text so that it meets the same range check as a name: 3 becomes
        // "3" and is accepted, while 9 becomes unset and later takes the priority of the template.
        p.priority = sd["priority"].isInteger()
                         ? qdNotificationPriorityFromName(std::to_string(sd["priority"].asInteger()))
                         : qdNotificationPriorityFromName(sd["priority"].asString());
    }
    if (sd.has("time"))
    {
        p.time = sd["time"].asDate();
    }
    if (sd.has("expiry"))
    {
        p.expiry = sd["expiry"].asDate();
    }
    p.offer_from_agent = sd["offer_from_agent"].asBoolean();
    p.is_dnd = sd["is_dnd"].asBoolean();
    // A functor name wins over a stored responder when both are present, in the same order in
    // which asQDSD() writes them.
    if (sd.has("responseFunctor"))
    {
        p.functor_kind = FUNCTOR_NAME;
        p.functor_name = sd["responseFunctor"].asString();
    }
    else if (sd.has("responder_sd"))
    {
        p.functor_kind = FUNCTOR_RESPONDER_SD;
        p.responder_sd = sd["responder_sd"];
    }
    return p;
}

QDNotification::QDNotification(const Params& p)
    : mPayload(p.payload), mSubstitutions(p.substitutions), mTimestamp(p.time), mExpiresAt(p.expiry),
      mPriority(p.priority), mOfferFromAgent(p.offer_from_agent), mIsDND(p.is_dnd)
{
    if (p.has_id)
    {
        mId = p.id;
    }
    else
    {
        mId.generate();
    }
    switch (p.functor_kind)
    {
    case Params::FUNCTOR_NAME:
        mResponseFunctorName = p.functor_name;
        break;
    case Params::FUNCTOR_FUNCTION:
    {
        // A bare function has no name to be found by, so it is registered under a generated one.
        // From here on respond() treats it like a named functor, and mTemporaryResponder records
        // that the entry has to leave the registry after the answer.
        QDUUID fid;
        fid.generate();
        mResponseFunctorName = fid.asString();
        QDFunctorRegistry::getInstance()->registerFunctor(mResponseFunctorName, p.function);
        mTemporaryResponder = true;
        break;
    }
    case Params::FUNCTOR_RESPONDER:
        mResponder = p.responder;
        break;
    default:
        break;
    }
    // Runs last because it uses the substitutions and priority set above. No shared_ptr owns the
    // object yet, so nothing called from here may reach update(), which needs shared_from_this().
    init(p.name, p.form);
}

QDNotification::~QDNotification()
{
    // A function given at creation that never got its answer leaves the
    // registry with the notification.
    if (mTemporaryResponder && QDFunctorRegistry::instanceExists())
    {
        QDFunctorRegistry::getInstance()->unregisterFunctor(mResponseFunctorName);
    }
}

// Binds the notification to its template and builds its own form from a copy of the template's
// form plus the elements passed in. The substitutions have to be complete before the form is
// formatted.
void QDNotification::init(const std::string& template_name, const QDSD& form_elements)
{
    mTemplate = QDNotifications::getInstance()->getTemplate(template_name);
    if (!mTemplate)
    {
        // Happens when neither the name nor the "MissingAlert" fallback is defined. The
        // notification then has no form, and the getters that read the template return empty or
        // negative defaults.
        return;
    }
    if (!mSubstitutions.isMap())
    {
        mSubstitutions = QDSD::emptyMap();
    }
    for (const auto& [key, value] : QDTrans::getDefaultArgs())
    {
        // Written after the caller's substitutions, so a default argument replaces a caller's
        // entry of the same key.
        mSubstitutions[key.getString()] = value.getString();
    }
    // getURL() formats the template's link with the substitutions gathered so far, so the default
    // arguments have to be in place before this. Message texts can then refer to the finished
    // link.
    mSubstitutions["_URL"] = getURL();
    // Holds the name that was asked for. getName() reports the template's name, which differs when
    // the fallback template was used: a request for an undefined "Foo" has "Foo" here and
    // "MissingAlert" there.
    mSubstitutions["_NAME"] = template_name;

    // A copy, because appending and formatting below would otherwise alter the form shared through
    // the template. The template's elements stay in front, which asQDSD() relies on when it leaves
    // them out.
    mForm = std::make_shared<QDNotificationForm>(*mTemplate->mForm);
    if (form_elements.isArray())
    {
        for (auto it = form_elements.beginArray(); it != form_elements.endArray(); ++it)
        {
            // Stored or posted elements come from outside: only maps are kept.
            if (it->isMap())
            {
                mForm->appendElement(*it);
            }
            else
            {
                QD_LOG_WARN("Notifications") << "Ignoring form element that is not a map: " << *it;
            }
        }
    }
    mForm->formatElements(mSubstitutions);

    // The comparison with IGNORE_KIND_NONE also shuts out IGNORE_KIND_CHECKBOX_ONLY, which is -1.
    // For the remaining kinds the state starts from the stored setting, so an answer writes the
    // same state back unless it was changed meanwhile.
    mIgnored =
        mForm->getIgnoreType() > QDNotificationForm::IGNORE_KIND_NONE && mForm->getIgnoreSetting().notNull()
            ? !mForm->settingSaysShow()
            : false;

    // A duration in the template replaces an expiry passed in by the caller. With a duration of
    // 60, the expiry becomes one minute after creation, even for a notification read back from
    // storage.
    if (mTemplate->mDuration)
    {
        mExpiresAt = QDDate(QDDate::now().secondsSinceEpoch() + mTemplate->mDuration);
    }
    if (mPriority == NOTIFICATION_PRIORITY_UNSET)
    {
        mPriority = mTemplate->mPriority;
    }
}

// Runs the handler, stores the ignore state, passes the answer on to combined notifications and
// last tells the channels. That final change lets the Expiration channel see the answered
// notification and cancel it.
void QDNotification::respond(const QDSD& response)
{
    // Set before the handler runs, so that a handler can call repost() to clear it again. The
    // update() at the end then finds the notification unanswered, and it stays open.
    mResponded = true;
    mResponse = response;
    if (mResponder)
    {
        mResponder->handleRespond(asQDSD(), response);
    }
    else if (!mResponseFunctorName.empty())
    {
        QDNotificationResponder functor = QDFunctorRegistry::getInstance()->getFunctor(mResponseFunctorName);
        // An empty functor can be registered like any other, and calling one would throw.
        if (functor)
        {
            functor(asQDSD(), response);
        }
    }
    else if (mCombinedNotifications.empty())
    {
        // With no responder, no functor name and no combined notifications there is nobody to
        // tell. The answer is recorded, but no setting is written and no change is sent.
        return;
    }

    // A function given at creation serves for one answer. Clearing the name also keeps asQDSD()
    // from writing a generated name that the registry no longer knows, and clearing the flag keeps
    // the destructor from removing the entry again.
    if (mTemporaryResponder)
    {
        QDFunctorRegistry::getInstance()->unregisterFunctor(mResponseFunctorName);
        mResponseFunctorName.clear();
        mTemporaryResponder = false;
    }

    if (mForm && mForm->getIgnoreType() > QDNotificationForm::IGNORE_KIND_NONE)
    {
        // Writes the state in both directions: an answer with mIgnored false switches the
        // notification back on in its setting.
        mForm->setIgnored(mIgnored);
        if (mIgnored && mForm->getIgnoreType() == QDNotificationForm::IGNORE_KIND_LAST_RESPONSE && mTemplate)
        {
            if (QDControlGroup* ignores = uiGroup("ignores"))
            {
                // The last answer is stored under "Default" plus the template's name, so
                // "ConfirmQuit" uses "DefaultConfirmQuit". handleIgnoredNotification() reads the
                // same key. The control has to exist already, as none is created here.
                const std::string key = "Default" + mTemplate->mName;
                if (ignores->controlExists(key))
                {
                    ignores->setQDSD(key, response);
                }
            }
        }
    }

    // Works on a copy, since the handlers called from the loop may change the member vector and
    // invalidate its iterators.
    const std::vector<QDNotificationPtr> combined = mCombinedNotifications;
    for (const QDNotificationPtr& other : combined)
    {
        if (other)
        {
            other->respond(response);
        }
    }
    update();
}

void QDNotification::respondWithDefault()
{
    respond(getResponseTemplate(WITH_DEFAULT_BUTTON));
}

// Builds an answer with the current value of the named form elements, which a caller then
// completes by setting a button's name to true. Without a form the map is empty.
QDSD QDNotification::getResponseTemplate(e_response_template_type type) const
{
    QDSD result = QDSD::emptyMap();
    if (!mForm)
    {
        return result;
    }
    for (std::int32_t i = 0; i < mForm->getNumElements(); ++i)
    {
        const QDSD element = mForm->getElement(i);
        if (element.has("name"))
        {
            result[element["name"].asString()] = element["value"];
        }
        // Comes after the value was stored, so the default button ends up as true whatever its
        // value was. For a default button named "OK" the result holds "OK": true.
        if (type == WITH_DEFAULT_BUTTON && element["default"].asBoolean())
        {
            result[element["name"].asString()] = true;
        }
    }
    return result;
}

// Finds the first button whose name is true in the response. The result is the element's own
// "index" entry, not its position in the form, so inputs placed between buttons do not have to
// shift the numbering. Gives -1 when no button matches.
std::int32_t QDNotification::getSelectedOption(const QDSD& notification, const QDSD& response)
{
    QDNotificationForm form(notification["form"]);
    for (std::int32_t i = 0; i < form.getNumElements(); ++i)
    {
        const QDSD element = form.getElement(i);
        if (element["type"].asString() == "button" && response[element["name"].asString()].asBoolean())
        {
            return element["index"].asInteger();
        }
    }
    return -1;
}

// Looks at the response alone, without the form, and takes the first true boolean in map order. A
// checked input is therefore reported like a button if its entry comes first.
std::string QDNotification::getSelectedOptionName(const QDSD& response)
{
    if (!response.isMap())
    {
        return std::string();
    }
    for (auto it = response.beginMap(); it != response.endMap(); ++it)
    {
        if (it->second.isBoolean() && it->second.asBoolean())
        {
            return it->first;
        }
    }
    return std::string();
}

// Needs the notification to be owned by a shared_ptr. The manager ignores the call unless it holds
// the id, so it has no effect before add() or after removal.
void QDNotification::update()
{
    QDNotifications::getInstance()->update(shared_from_this());
}

// Clears the answered state before sending the change, because expirationFilter() would otherwise
// catch the notification and have it cancelled.
void QDNotification::repost()
{
    mResponded = false;
    update();
}

// Takes over the contents of a newer notification while keeping its own id, so channels and views
// that know this one go on showing it. Both have to share the very same template object, otherwise
// nothing happens.
void QDNotification::updateFrom(const QDNotificationPtr& other)
{
    if (!other || other->mTemplate != mTemplate)
    {
        return;
    }
    mPayload = other->mPayload;
    mSubstitutions = other->mSubstitutions;
    mTimestamp = other->mTimestamp;
    mExpiresAt = other->mExpiresAt;
    mCancelled = other->mCancelled;
    mIgnored = other->mIgnored;
    mPriority = other->mPriority;
    mForm = other->mForm;
    mResponseFunctorName = other->mResponseFunctorName;
    mResponded = other->mResponded;
    mResponse = other->mResponse;
    mTemporaryResponder = other->mTemporaryResponder;
    // The generated name now belongs to this notification alone.
    other->mTemporaryResponder = false;
    update();
}

// Decides whether two notifications may stand in for one another: same name, unique template and
// equal contexts. It also accepts the notification itself, so callers compare pointers first.
bool QDNotification::isEquivalentTo(const QDNotificationPtr& other) const
{
    if (!other || getName() != other->getName())
    {
        return false;
    }
    if (!mTemplate || !mTemplate->mUnique)
    {
        return false;
    }
    // Both places must agree as text for a context key. With the key "owner_id", payloads of "a"
    // and "b" differ even if the substitutions are equal. An empty list skips the loop and leaves
    // the name as the sole criterion.
    for (const std::string& key : mTemplate->mUniqueContexts)
    {
        if (mSubstitutions.get(key).asString() != other->mSubstitutions.get(key).asString() ||
            mPayload.get(key).asString() != other->mPayload.get(key).asString())
        {
            return false;
        }
    }
    return true;
}

// Gives the form in which handlers receive the notification and from which Params::fromQDSD() can
// rebuild it. Undefined, unset or empty parts are left out, so the reader's defaults apply to
// them.
QDSD QDNotification::asQDSD(bool exclude_template_elements) const
{
    QDSD out = QDSD::emptyMap();
    out["id"] = mId;
    out["name"] = getName();
    if (mSubstitutions.isDefined())
    {
        out["substitutions"] = mSubstitutions;
    }
    if (mPayload.isDefined())
    {
        out["payload"] = mPayload;
    }
    out["time"] = mTimestamp;
    // Zero stands for no expiry, which is then left out instead of being written as a date.
    if (mExpiresAt.secondsSinceEpoch() != 0.0)
    {
        out["expiry"] = mExpiresAt;
    }
    if (mPriority != NOTIFICATION_PRIORITY_UNSET)
    {
        out["priority"] = qdNotificationPriorityName(mPriority);
    }
    if (mForm)
    {
        const QDSD elements = mForm->asQDSD();
        if (!exclude_template_elements)
        {
            out["form"] = elements;
        }
        else
        {
            // Relies on init() placing the template's elements first. With 2 in the template and 3
            // in this form, just the element at index 2 is written. Rebuilding adds the template's
            // elements again, so writing them here would double them.
            const std::int32_t skip = mTemplate && mTemplate->mForm ? mTemplate->mForm->getNumElements() : 0;
            if (mForm->getNumElements() > skip)
            {
                QDSD extra = QDSD::emptyArray();
                for (std::int32_t i = skip; i < mForm->getNumElements(); ++i)
                {
                    extra.append(mForm->getElement(i));
                }
                out["form"] = extra;
            }
        }
    }
    if (!mResponseFunctorName.empty())
    {
        out["responseFunctor"] = mResponseFunctorName;
    }
    else if (mResponder)
    {
        out["responder_sd"] = mResponder->asQDSD();
    }
    return out;
}

std::string QDNotification::getMessage() const
{
    return mTemplate ? formatted(mTemplate->mMessage, mSubstitutions) : std::string();
}

std::string QDNotification::getLabel() const
{
    return mTemplate ? formatted(mTemplate->mLabel, mSubstitutions) : std::string();
}

std::string QDNotification::getFooter() const
{
    return mTemplate ? formatted(mTemplate->mFooter, mSubstitutions) : std::string();
}

std::string QDNotification::getURL() const
{
    return mTemplate ? formatted(mTemplate->mURL, mSubstitutions) : std::string();
}

// Uses the raw message with its placeholders, unlike getMessage().
std::string QDNotification::summarize() const
{
    return "Notification(" + getName() + ") : " + (mTemplate ? mTemplate->mMessage : std::string());
}

std::string QDNotification::getName() const
{
    return mTemplate ? mTemplate->mName : std::string();
}

std::string QDNotification::getType() const
{
    return mTemplate ? mTemplate->mType : std::string();
}

std::string QDNotification::getIcon() const
{
    return mTemplate ? mTemplate->mIcon : std::string();
}

bool QDNotification::isPersistent() const
{
    return mTemplate && mTemplate->mPersist;
}

bool QDNotification::canLogToChat() const
{
    return mTemplate && mTemplate->mLogToChat;
}

bool QDNotification::canLogToIM() const
{
    return mTemplate && mTemplate->mLogToIM;
}

bool QDNotification::canShowToast() const
{
    return mTemplate && mTemplate->mShowToast;
}

bool QDNotification::canFadeToast() const
{
    return mTemplate && mTemplate->mFadeToast;
}

bool QDNotification::getForceUrlsExternal() const
{
    return mTemplate && mTemplate->mForceUrlsExternal;
}

std::int32_t QDNotification::getURLOption() const
{
    return mTemplate ? mTemplate->mURLOption : -1;
}

bool QDNotification::getURLOpenExternally() const
{
    // Without a definition there is no link target to honour.
    return mTemplate && mTemplate->mURLTarget == "_external";
}

// Asks the template's form, so elements appended to this notification alone do not count.
bool QDNotification::hasFormElements() const
{
    return mTemplate && mTemplate->mForm && mTemplate->mForm->getNumElements() > 0;
}

void QDNotification::playSound() const
{
    if (mTemplate && !mTemplate->mSound.empty())
    {
        make_ui_sound(mTemplate->mSound.c_str());
    }
}

// Channels

bool QDNotificationFilters::includeEverything(QDNotificationPtr)
{
    return true;
}

QDNotificationChannelBase::QDNotificationChannelBase(QDNotificationFilter filter)
    : mFilterFunc(std::move(filter))
{
}

QDNotificationChannelBase::~QDNotificationChannelBase()
{
    mChangedSignal.disconnect_all_slots();
    mPassedFilterSignal.disconnect_all_slots();
    mFailedFilterSignal.disconnect_all_slots();
}

// Entry point for payloads from a parent channel. A notification already gone from the manager,
// for instance because an earlier slot cancelled it, ends the matter here with false.
bool QDNotificationChannelBase::updateItem(const QDSD& payload)
{
    QDNotificationPtr n = QDNotifications::getInstance()->find(payload["id"].asUUID());
    if (!n)
    {
        return false;
    }
    return updateItem(payload, n);
}

// Runs the filter for whatever kind of payload arrives, then updates the set and signals the
// children. The result tells whether a slot handled the payload. Filters with side effects have to
// cope with being run repeatedly for one notification.
bool QDNotificationChannelBase::updateItem(const QDSD& payload, QDNotificationPtr notification)
{
    const std::string kind = payload["sigtype"].asString();
    // Looked up before the filter is called, because a filter may cancel or answer the
    // notification and so re-enter this channel.
    const bool present = mItemSet.find(notification->id()) != mItemSet.end();
    const bool passes = mFilterFunc.empty() || mFilterFunc(notification);

    if (passes)
    {
        onFilterPass(notification);
        // When a filter signal reports the payload as handled, the code below is skipped: this
        // channel's set is left alone and its children are not signalled.
        if (mPassedFilterSignal(payload))
        {
            return true;
        }
    }
    else
    {
        onFilterFail(notification);
        if (mFailedFilterSignal(payload))
        {
            return true;
        }
    }

    if (kind == "load" || kind == "add")
    {
        if (!passes)
        {
            return false;
        }
        // Inserted before the signal. Slots receive just the id and ask the manager for the
        // notification, so in the manager's own channel a later insert would make their lookup
        // fail.
        mItemSet.insert(notification);
        if (kind == "load")
        {
            onLoad(notification);
        }
        else
        {
            onAdd(notification);
        }
        return mChangedSignal(payload);
    }
    // A change can alter the filter's verdict, so there are four cases. Present and passing stays
    // a change, newly passing becomes an add for the children, no longer passing becomes a delete,
    // and absent and failing is dropped.
    if (kind == "change")
    {
        if (passes && present)
        {
            onChange(notification);
            return mChangedSignal(payload);
        }
        if (passes)
        {
            mItemSet.insert(notification);
            onChange(notification);
            // The payload is shared with the other slots of the parent, so the kind is rewritten
            // in a copy. An answered notification reaches the Expiration channel as a change, for
            // example, and leaves it as an add.
            QDSD copy = payload;
            copy["sigtype"] = "add";
            return mChangedSignal(copy);
        }
        if (present)
        {
            mItemSet.erase(notification);
            onChange(notification);
            QDSD copy = payload;
            copy["sigtype"] = "delete";
            return mChangedSignal(copy);
        }
        return false;
    }
    // Depends on presence and not on the filter, since a cancelled notification fails filters it
    // passed before and still has to be removed.
    if (kind == "delete" && present)
    {
        onDelete(notification);
        const bool handled = mChangedSignal(payload);
        // Erased after the signal, so that slots can still find the notification by its id while
        // they handle the delete.
        mItemSet.erase(notification);
        return handled;
    }
    return false;
}

void QDNotificationChannelBase::replay(const Slot& slot) const
{
    // A copy: the slot may change this channel while it hears the replay.
    const ItemSet items = mItemSet;
    for (const QDNotificationPtr& n : items)
    {
        slot(changePayload("load", n->id()));
    }
}

// Plays the present items to the slot as "load" before connecting it, so a channel connected late
// starts with the same notifications to judge as its siblings.
boost::signals2::connection QDNotificationChannelBase::connectChangedImpl(const Slot& slot)
{
    replay(slot);
    return mChangedSignal.connect(slot);
}

// Being at the front concerns later signals, where this slot runs before those already connected.
// The replay is the same as for an ordinary connection.
boost::signals2::connection QDNotificationChannelBase::connectAtFrontChangedImpl(const Slot& slot)
{
    replay(slot);
    return mChangedSignal.connect(slot, boost::signals2::at_front);
}

boost::signals2::connection QDNotificationChannelBase::connectPassedFilterImpl(const Slot& slot)
{
    return mPassedFilterSignal.connect(slot);
}

boost::signals2::connection QDNotificationChannelBase::connectFailedFilterImpl(const Slot& slot)
{
    return mFailedFilterSignal.connect(slot);
}

QDNotificationChannelBase::Slot QDNotificationChannelBase::childSlot()
{
    using one_arg_t = bool (QDNotificationChannelBase::*)(const QDSD&);
    return Slot(boost::bind(static_cast<one_arg_t>(&QDNotificationChannelBase::updateItem), this,
                            boost::placeholders::_1));
}

// Generates a new id on each call for an unnamed channel, so the constructor reads the key back
// from the tracker instead of calling this again.
std::string QDNotificationChannel::registrationKey(const Params& p)
{
    if (p.has_name)
    {
        return p.name;
    }
    QDUUID id;
    id.generate();
    return id.asString();
}

QDNotificationChannel::QDNotificationChannel(const Params& p)
    : QDNotificationChannelBase(p.filter), QDInstanceTracker<QDNotificationChannel, std::string>(
                                               registrationKey(p))
{
    // An unnamed channel is listed under the key it was registered with.
    mChannelName = getKey();
    for (const std::string& source : p.sources)
    {
        connectToChannel(source);
    }
}

QDNotificationChannel::QDNotificationChannel(const std::string& name, const std::string& parent,
                                             QDNotificationFilter filter)
    : QDNotificationChannelBase(std::move(filter)), QDInstanceTracker<QDNotificationChannel, std::string>(
                                                        name),
      mChannelName(name)
{
    connectToChannel(parent);
}

QDNotificationChannel::~QDNotificationChannel() = default;

void QDNotificationChannel::connectToChannel(const std::string& parent_name)
{
    if (parent_name.empty())
    {
        // An empty name stands for the manager itself. This asks for the manager's instance, so it
        // cannot be used while the manager is still being initialised; createDefaultChannels()
        // connects its first channel directly for that reason.
        QDNotifications::getInstance()->connectChangedImpl(childSlot());
        return;
    }
    // Parents are found by name at this moment. A parent created later is not picked up, and the
    // channel then hears nothing from that source.
    std::shared_ptr<QDNotificationChannel> parent = getInstance(parent_name);
    if (!parent)
    {
        QD_LOG_WARN("Notifications") << "Channel " << mChannelName << " cannot listen to unknown channel "
                                     << parent_name;
        return;
    }
    mParentNames.push_back(parent_name);
    parent->connectChangedImpl(childSlot());
}

QDPersistentNotificationChannel::QDPersistentNotificationChannel()
    : QDNotificationChannel("Persistent", "Visible", &QDPersistentNotificationChannel::notificationFilter)
{
}

// A cancelled notification fails here even if its definition makes it persistent, so it does not
// enter or stay in this channel on a later add or change.
bool QDPersistentNotificationChannel::notificationFilter(QDNotificationPtr n)
{
    return n->isPersistent() && !n->isCancelled();
}

QDNotificationVisibilityRule::QDNotificationVisibilityRule(bool visible, const std::string& response,
                                                           const std::string& type, const std::string& tag,
                                                           const std::string& name)
    : mVisible(visible), mResponse(response), mType(type), mTag(tag), mName(name)
{
}

// Manager

QDNotifications::QDNotifications() : QDNotificationChannelBase(&QDNotificationFilters::includeEverything)
{
    mListener = std::make_unique<QDNotificationsListener>(*this);
    QDUICtrl::CommitCallbackRegistry::instance().defaultRegistrar().add(
        "Notification.Show",
        [](QDUICtrl*, const QDSD& value) { QDNotifications::getInstance()->addFromCallback(value); });
}

QDNotifications::~QDNotifications()
{
    mDefaultChannels.clear();
    mListener.reset();
    mGlobalStrings.clear();
    mUniqueNotifications.clear();
    mVisibilityRules.clear();
    mTemplates.clear();
}

void QDNotifications::initSingleton()
{
    loadTemplates();
    loadVisibilityRules();
    createDefaultChannels();
}

void QDNotifications::cleanupSingleton()
{
    clear();
}

void QDNotifications::clear()
{
    mDefaultChannels.clear();
}

QDNotificationPtr QDNotifications::add(const std::string& name, const QDSD& substitutions,
                                       const QDSD& payload)
{
    QDNotification::Params p(name);
    p.substitutions = substitutions;
    p.payload = payload;
    return add(p);
}

QDNotificationPtr QDNotifications::add(const std::string& name, const QDSD& substitutions,
                                       const QDSD& payload, QDNotificationResponder functor)
{
    QDNotification::Params p(name);
    p.substitutions = substitutions;
    p.payload = payload;
    // The constructor of Params preset a functor name. Switching the kind makes the notification
    // register the given function under a generated name instead of looking for one named after
    // itself.
    p.functor_kind = QDNotification::Params::FUNCTOR_FUNCTION;
    p.functor_name.clear();
    p.function = std::move(functor);
    return add(p);
}

QDNotificationPtr QDNotifications::add(const QDNotification::Params& p)
{
    QDNotificationPtr n = std::make_shared<QDNotification>(p);
    add(n);
    return n;
}

// Shared by add() and load(), which differ in the kind and the error text. A repeated id is logged
// and the payload is still sent. A null pointer is ignored.
void QDNotifications::enter(const QDNotificationPtr& notification, const char* sigtype, const char* twice)
{
    if (!notification)
    {
        return;
    }
    if (holds(notification->id()))
    {
        QD_LOG_ERROR("Notifications") << twice;
    }
    updateItem(changePayload(sigtype, notification->id()), notification);
}

void QDNotifications::add(const QDNotificationPtr& notification)
{
    enter(notification, "add", "Notification added a second time to the master notification channel.");
}

void QDNotifications::load(const QDNotificationPtr& notification)
{
    enter(notification, "load", "Notification loaded a second time to the master notification channel.");
}

void QDNotifications::addFromCallback(const QDSD& name)
{
    add(name.asString(), QDSD(), QDSD());
}

// Answers a notification without showing it: it is created but not added, so its handler runs
// while the update() inside respond() finds an id the manager does not hold and sends nothing.
void QDNotifications::forceResponse(const QDNotification::Params& p, std::int32_t option)
{
    QDNotificationPtr n = std::make_shared<QDNotification>(p);
    QDSD response = n->getResponseTemplate();
    // The option counts form elements from 0, inputs included. Option 1 sets the name of the
    // second element to true, and a negative or unknown position ends in the warning.
    QDSD element = n->getForm() && option >= 0 ? n->getForm()->getElement(option) : QDSD();
    if (element.isUndefined())
    {
        QD_LOG_WARN("Notifications") << "Invalid option" << option << " for notification " << p.name;
        return;
    }
    response[element["name"].asString()] = true;
    n->respond(response);
}

void QDNotifications::update(const QDNotificationPtr& notification)
{
    if (notification && holds(notification->id()))
    {
        updateItem(changePayload("change", notification->id()), notification);
    }
}

// The checks make repeated calls harmless, which matters because filters and handlers can cancel a
// notification that is already on its way out.
void QDNotifications::cancel(const QDNotificationPtr& notification)
{
    if (!notification || notification->isCancelled() || !holds(notification->id()))
    {
        return;
    }
    // Marked before the delete is sent, so filters reached by it already see the cancelled state
    // and a nested cancel() returns at once.
    notification->setCancelled();
    updateItem(changePayload("delete", notification->id()), notification);
}

void QDNotifications::cancelAll(const std::vector<QDNotificationPtr>& victims)
{
    for (const QDNotificationPtr& n : victims)
    {
        n->setCancelled();
        updateItem(changePayload("delete", n->id()), n);
    }
}

void QDNotifications::cancelByName(const std::string& name)
{
    // Collected first and cancelled afterwards, because the delete erases from mItemSet and would
    // invalidate the iterator of this loop.
    std::vector<QDNotificationPtr> victims;
    for (const QDNotificationPtr& n : mItemSet)
    {
        if (n->getName() == name)
        {
            victims.push_back(n);
        }
    }
    cancelAll(victims);
}

void QDNotifications::cancelByOwner(const QDUUID& owner_id)
{
    std::vector<QDNotificationPtr> victims;
    for (const QDNotificationPtr& n : mItemSet)
    {
        const QDSD& payload = n->getPayload();
        if (payload.isMap() && payload.has("owner_id") && payload["owner_id"].asUUID() == owner_id)
        {
            victims.push_back(n);
        }
    }
    cancelAll(victims);
}

QDNotificationPtr QDNotifications::find(const QDUUID& id) const
{
    auto found = mItemSet.find(id);
    if (found == mItemSet.end())
    {
        QD_LOG_DEBUG("Notifications")
            << "Tried to dereference uuid '" << id << "' as a notification key but didn't find it.";
        return QDNotificationPtr();
    }
    return *found;
}

QDNotificationChannelPtr QDNotifications::getChannel(const std::string& name) const
{
    std::shared_ptr<QDNotificationChannel> channel = QDNotificationChannel::getInstance(name);
    return QDNotificationChannelPtr(channel.get());
}

void QDNotifications::setIgnored(const std::string& name, bool ignored)
{
    QDNotificationTemplatePtr t = getTemplate(name);
    if (t && t->mForm && t->mForm->getIgnoreSetting().notNull())
    {
        // The setting means "show", so ignoring writes false, and an inverted form swaps that. For
        // ignored true: false != false stores false on a plain form, and false != true stores true
        // on an inverted one.
        t->mForm->getIgnoreSetting()->setValue(QDSD(!ignored != t->mForm->getInvertSetting()), true);
    }
}

bool QDNotifications::getIgnored(const std::string& name)
{
    QDNotificationTemplatePtr t = getTemplate(name);
    // The global switch outranks the notification's own setting and holds for unknown names too.
    if (mIgnoreAllNotifications)
    {
        return true;
    }
    if (t && t->mForm && t->mForm->getIgnoreType() > QDNotificationForm::IGNORE_KIND_NONE &&
        t->mForm->getIgnoreSetting().notNull())
    {
        return !t->mForm->settingSaysShow();
    }
    return false;
}

// Definitions

bool QDNotifications::loadTemplates()
{
    QD_LOG_INFO("Notifications") << "Reading notifications template";
    std::vector<std::string> paths =
        gDirUtilp->findSkinnedFilenames(QDDir::XUI, "notifications.xml", QDDir::ALL_SKINS);
    const std::string base = paths.empty() ? std::string() : paths.front();

    // The definitions are installed data but still read from disk: a broken
    // file is reported and leaves the tables as they were.
    QDXMLNodePtr root;
    if (paths.empty() || !QDXMLNode::getLayeredXMLNode(root, paths) || root.isNull() ||
        std::string(root->getNameText()) != "notifications")
    {
        QD_LOG_WARN("Notifications") << "Problem reading XML from UI Notifications file: " << base;
        return false;
    }

    // Cleared once the root has proved readable, so a failed reload keeps the earlier templates.
    // Notifications already created keep their template alive through their own pointer.
    mTemplates.clear();
    std::map<std::string, QDNotificationForm::Params> form_templates;
    // Notifications are gathered first and built after the whole file has been read, so one may
    // use a form template that is defined further down.
    std::vector<QDNotificationTemplate::Params> entries;
    for (QDXMLNodePtr child = root->getFirstChild(); child.notNull(); child = child->getNextSibling())
    {
        const std::string tag = child->getNameText();
        std::string name;
        qdNotificationAttrString(child, "name", name);
        if (tag == "global")
        {
            std::string value;
            if (!qdNotificationAttrString(child, "value", value))
            {
                value = child->getTextContents();
            }
            mGlobalStrings[name] = value;
        }
        else if (tag == "template")
        {
            QDXMLNodePtr form;
            form_templates[name] = child->getChild("form", form, false)
                                       ? QDNotificationForm::Params::fromXML(form, base)
                                       : QDNotificationForm::Params();
        }
        else if (tag == "notification")
        {
            entries.push_back(QDNotificationTemplate::Params::fromXML(child, base));
        }
        else
        {
            QD_LOG_WARN("Notifications") << base << ": unknown element <" << tag << ">";
        }
    }

    for (QDNotificationTemplate::Params& entry : entries)
    {
        if (entry.use_template)
        {
            auto found = form_templates.find(entry.template_name);
            // A copy of the shared form, because the texts filled in below belong to this
            // notification alone. An unknown template name gives an empty form without a warning.
            entry.form = found == form_templates.end() ? QDNotificationForm::Params() : found->second;
            static const char* const keys[] = {"yestext", "notext", "canceltext", "helptext", "ignoretext"};
            for (const char* key : keys)
            {
                auto text = entry.template_texts.find(key);
                if (text != entry.template_texts.end())
                {
                    // The key with a leading "$" is the placeholder: the attribute yestext="Buy"
                    // turns a button text "$yestext" into "Buy".
                    replaceFormText(entry.form, std::string("$") + key, text->second);
                }
            }
        }
        // A name that occurs twice keeps its last definition.
        mTemplates[entry.name] = std::make_shared<QDNotificationTemplate>(entry);
    }
    QD_LOG_INFO("Notifications") << "...done";
    return true;
}

QDNotificationTemplatePtr QDNotifications::getTemplate(const std::string& name) const
{
    auto found = mTemplates.find(name);
    if (found == mTemplates.end())
    {
        found = mTemplates.find("MissingAlert");
    }
    return found == mTemplates.end() ? QDNotificationTemplatePtr() : found->second;
}

bool QDNotifications::templateExists(const std::string& name) const
{
    return mTemplates.count(name) != 0;
}

std::vector<std::string> QDNotifications::getTemplateNames() const
{
    std::vector<std::string> names;
    names.reserve(mTemplates.size());
    for (const auto& entry : mTemplates)
    {
        names.push_back(entry.first);
    }
    return names;
}

std::string QDNotifications::getGlobalString(const std::string& key) const
{
    auto found = mGlobalStrings.find(key);
    // Returns the key itself when no string is defined for it, so a missing entry shows up as its
    // name.
    return found == mGlobalStrings.end() ? key : found->second;
}

// Visibility rules

bool QDNotifications::loadVisibilityRules()
{
    const std::string path = gDirUtilp->findSkinnedFilenameBaseLang(QDDir::XUI, "notification_visibility.xml",
                                                                    QDDir::CURRENT_SKIN);
    // Filled separately and moved into place at the end. With a missing or unreadable file the
    // list stays empty, which replaces the old rules and lets isVisibleByRules() allow what
    // reaches it.
    std::vector<QDNotificationVisibilityRulePtr> rules;
    QDXMLNodePtr root;
    if (path.empty())
    {
        QD_LOG_DEBUG("Notifications") << "No notification visibility rules file";
    }
    else if (!QDXMLNode::parseFile(path, root, nullptr) || root.isNull())
    {
        QD_LOG_WARN("Notifications") << "Problem reading UI Notification Visibility Rules file: " << path;
    }
    else
    {
        for (QDXMLNodePtr child = root->getFirstChild(); child.notNull(); child = child->getNextSibling())
        {
            const std::string kind = child->getNameText();
            if (kind != "show" && kind != "hide" && kind != "respond")
            {
                continue;
            }
            std::string type, tag, name, response;
            qdNotificationAttrString(child, "type", type);
            qdNotificationAttrString(child, "tag", tag);
            qdNotificationAttrString(child, "name", name);
            if (kind == "respond")
            {
                // Read for <respond> alone. Such a rule without a response text has the same
                // fields as a <hide> rule and acts like one.
                qdNotificationAttrString(child, "response", response);
            }
            rules.push_back(
                std::make_shared<QDNotificationVisibilityRule>(kind == "show", response, type, tag, name));
        }
    }
    mVisibilityRules = std::move(rules);
    return true;
}

// Walks the rules in file order and lets the first match decide: show allows, hide cancels,
// respond answers. It is a filter with side effects, and a notification that no rule matches is
// allowed.
bool QDNotifications::isVisibleByRules(QDNotificationPtr n)
{
    // The answer given below sends a change and a delete through the chain while this call is
    // still running, and those can reach this filter again. Without this exit a respond rule would
    // answer the same notification once more.
    if (n->isRespondedTo())
    {
        return true;
    }
    const std::string name = n->getName();
    for (const QDNotificationVisibilityRulePtr& rule : mVisibilityRules)
    {
        QD_LOG_DEBUG("Notifications")
            << "notification \"" << name << "\" testing against " << (rule->mVisible ? "show" : "hide")
            << " rule, name = \"" << rule->mName << "\" tag = \"" << rule->mTag << "\" type = \""
            << rule->mType << "\" ";
        // Empty fields match anything and the filled ones must all match. A rule with a type and a
        // tag but no name covers the notifications of that type that carry the tag.
        if (!rule->mType.empty() && rule->mType != n->getType())
        {
            continue;
        }
        if (!rule->mTag.empty())
        {
            const QDNotificationTemplatePtr& t = n->getTemplate();
            if (!t || std::find(t->mTags.begin(), t->mTags.end(), rule->mTag) == t->mTags.end())
            {
                continue;
            }
        }
        if (!rule->mName.empty() && rule->mName != name)
        {
            continue;
        }
        if (rule->mVisible)
        {
            break;
        }
        if (rule->mResponse.empty())
        {
            QD_LOG_DEBUG("Notifications") << "cancelling notification " << name;
            cancel(n);
            return false;
        }
        // The default button is left out so that the rule's button is the one set to true. Inputs
        // keep their present values.
        QDSD response = n->getResponseTemplate(QDNotification::WITHOUT_DEFAULT_BUTTON);
        response[rule->mResponse] = true;
        QD_LOG_DEBUG("Notifications")
            << "responding to notification " << name << " with response = " << response;
        n->respond(response);
        return false;
    }
    QD_LOG_DEBUG("Notifications") << "allowing notification " << name;
    return true;
}

// Default chain

bool QDNotifications::expirationFilter(QDNotificationPtr n) const
{
    // Looks at the answered and cancelled state and not at the expiry time. The Expiration channel
    // uses it directly and the Unexpired channel uses its negation, so a notification passes one
    // of the two.
    return n->isCancelled() || n->isRespondedTo();
}

bool QDNotifications::uniqueFilter(QDNotificationPtr n)
{
    const QDNotificationTemplatePtr& t = n->getTemplate();
    if (!t || !t->mUnique)
    {
        return true;
    }
    // Starts at the first entry of this name and runs to the end of the map. Entries of later
    // names are turned down by isEquivalentTo(), which compares names.
    for (auto it = mUniqueNotifications.lower_bound(t->mName); it != mUniqueNotifications.end(); ++it)
    {
        // Holds its own reference, because cancel() leads to uniqueHandler() erasing the map entry
        // behind the iterator. The iterator is not used after that.
        const QDNotificationPtr existing = it->second;
        if (existing != n && n->isEquivalentTo(existing))
        {
            // This behaviour lets the new notification pass, so the old one has to go here. The
            // others fail the filter and are dealt with in failedUniquenessTest().
            if (t->mCombineBehavior == QDNotificationTemplate::CANCEL_OLD)
            {
                cancel(existing);
                return true;
            }
            return false;
        }
    }
    return true;
}

// Cancels what has entered the Expiration channel. The cancel sends a delete back through this
// same channel, which the test for "delete" lets through unhandled.
bool QDNotifications::expirationHandler(const QDSD& payload)
{
    if (payload["sigtype"].asString() == "delete")
    {
        return false;
    }
    cancel(find(payload["id"].asUUID()));
    return true;
}

// Keeps mUniqueNotifications in step with the Unique channel for the use of uniqueFilter(). It
// returns false so that the payload does not count as handled and can go on to the Ignore channel.
bool QDNotifications::uniqueHandler(const QDSD& payload)
{
    QDNotificationPtr n = find(payload["id"].asUUID());
    if (!n || !n->getTemplate() || !n->getTemplate()->mUnique)
    {
        return false;
    }
    const std::string sigtype = payload["sigtype"].asString();
    if (sigtype == "add")
    {
        mUniqueNotifications.emplace(n->getName(), n);
    }
    else if (sigtype == "delete")
    {
        mUniqueNotifications.erase(n->getName());
    }
    return false;
}

bool QDNotifications::failedUniquenessTest(const QDSD& payload)
{
    // Acts on the first arrival alone. The changes and deletes caused below run through the same
    // filter and must not start another merge.
    if (payload["sigtype"].asString() != "add")
    {
        return false;
    }
    QDNotificationPtr n = find(payload["id"].asUUID());
    if (!n)
    {
        return false;
    }
    // Gathered before anything is changed, because updating or cancelling below can re-enter
    // uniqueHandler() and alter the map.
    std::vector<QDNotificationPtr> matches;
    for (auto it = mUniqueNotifications.lower_bound(n->getName()); it != mUniqueNotifications.end(); ++it)
    {
        if (it->second != n && n->isEquivalentTo(it->second))
        {
            matches.push_back(it->second);
        }
    }
    switch (n->getTemplate()->mCombineBehavior)
    {
    case QDNotificationTemplate::REPLACE_WITH_NEW:
        for (const QDNotificationPtr& existing : matches)
        {
            // The contents have to be taken over before the new one is cancelled, since
            // updateFrom() copies the cancelled flag as well and would pass it on to the existing
            // notification.
            existing->updateFrom(n);
            cancel(n);
        }
        break;
    case QDNotificationTemplate::COMBINE_WITH_NEW:
        for (const QDNotificationPtr& existing : matches)
        {
            // The new notification is attached to the existing one and gets its answer through
            // respond(). Those it had already combined are attached directly too, so the existing
            // one knows them all.
            existing->addCombined(n);
            for (const QDNotificationPtr& inner : n->getCombinedNotifications())
            {
                existing->addCombined(inner);
            }
            existing->update();
        }
        break;
    default:
        break;
    }
    return false;
}

// Passes what should be shown. Kinds up to IGNORE_KIND_NONE, which includes the checkbox-only
// kind, and forms without a setting have nothing to consult and pass.
bool filterIgnoredNotifications(QDNotificationPtr n)
{
    const QDNotificationFormPtr form = n->getForm();
    if (form && form->getIgnoreType() > QDNotificationForm::IGNORE_KIND_NONE &&
        form->getIgnoreSetting().notNull())
    {
        return form->settingSaysShow();
    }
    return true;
}

// Answers with the default button while the Enabled channel refuses notifications. The answer
// sends a change that fails the same filter and comes back here, and the test for "add" ends that
// loop.
bool defaultResponse(const QDSD& payload)
{
    if (payload["sigtype"].asString() == "add")
    {
        if (QDNotificationPtr n = QDNotifications::getInstance()->find(payload["id"].asUUID()))
        {
            n->respond(n->getResponseTemplate(QDNotification::WITH_DEFAULT_BUTTON));
        }
    }
    return false;
}

// Gives an ignored notification the answer its ignore kind calls for, so its handler still runs
// though nothing is shown. The answer causes further payloads, which the test for "add" keeps from
// being answered again.
bool handleIgnoredNotification(const QDSD& payload)
{
    if (payload["sigtype"].asString() != "add")
    {
        return false;
    }
    QDNotificationPtr n = QDNotifications::getInstance()->find(payload["id"].asUUID());
    if (!n || !n->getForm())
    {
        return false;
    }
    QDSD response;
    switch (n->getForm()->getIgnoreType())
    {
    case QDNotificationForm::IGNORE_KIND_DEFAULT_RESPONSE:
    case QDNotificationForm::IGNORE_KIND_DEFAULT_RESPONSE_SESSION:
        response = n->getResponseTemplate(QDNotification::WITH_DEFAULT_BUTTON);
        break;
    case QDNotificationForm::IGNORE_KIND_LAST_RESPONSE:
    {
        QDControlGroup* ignores = uiGroup("ignores");
        const std::string key = "Default" + n->getName();
        // Without a stored answer the response stays undefined, and the handler receives it like
        // that.
        if (ignores && ignores->controlExists(key))
        {
            response = ignores->getQDSD(key);
        }
        break;
    }
    default:
        return false;
    }
    // Has to come before respond(), which writes this flag to the ignore setting. Left false, the
    // automatic answer would switch the notification back on.
    n->setIgnored(true);
    n->respond(response);
    return true;
}

// Reports a refused notification as handled, because isVisibleByRules() has already cancelled or
// answered it inside the filter.
bool visibilityRuleMached(const QDSD&)
{
    return true;
}

// Builds the chain Enabled, Unexpired, Unique, Ignore, VisibilityRules, Visible, Persistent, with
// Expiration as a side branch of Enabled. Channels find their parents by name, so they have to be
// made in this order, before the handlers are connected.
void QDNotifications::createDefaultChannels()
{
    QD_LOG_INFO("Notifications") << "Generating default notification channels";
    using Params = QDNotificationChannel::Params;
    auto make = [this](Params p)
    {
        // The list keeps the channels alive. Once clear() empties it, channels without another
        // owner are gone and cannot be found by name.
        QDNotificationChannelPtr channel(new QDNotificationChannel(p));
        mDefaultChannels.push_back(channel);
        return channel;
    };

    QDNotificationChannelPtr enabled = make(Params().withName("Enabled").withFilter(
        [this](QDNotificationPtr) { return !getIgnoreAllNotifications(); }));
    // The manager is still starting: it connects its first child itself.
    connectChangedImpl(enabled->childSlot());
    // Made before Unexpired so that it is connected to Enabled first: an answered notification is
    // cancelled here before its sibling hears of the change.
    QDNotificationChannelPtr expiration =
        make(Params()
                 .withName("Expiration")
                 .fromChannel("Enabled")
                 .withFilter([this](QDNotificationPtr n) { return expirationFilter(n); }));
    make(Params()
             .withName("Unexpired")
             .fromChannel("Enabled")
             .withFilter([this](QDNotificationPtr n) { return !expirationFilter(n); }));
    QDNotificationChannelPtr unique =
        make(Params()
                 .withName("Unique")
                 .fromChannel("Unexpired")
                 .withFilter([this](QDNotificationPtr n) { return uniqueFilter(n); }));
    QDNotificationChannelPtr ignore =
        make(Params().withName("Ignore").fromChannel("Unique").withFilter(&filterIgnoredNotifications));
    QDNotificationChannelPtr visibility =
        make(Params()
                 .withName("VisibilityRules")
                 .fromChannel("Ignore")
                 .withFilter([this](QDNotificationPtr n) { return isVisibleByRules(n); }));
    make(Params()
             .withName("Visible")
             .fromChannel("VisibilityRules")
             .withFilter(&QDNotificationFilters::includeEverything));
    QDNotificationChannelPtr persistent(new QDPersistentNotificationChannel());
    mDefaultChannels.push_back(persistent);

    enabled->connectFailedFilterImpl(&defaultResponse);
    expiration->connectChangedImpl(QDNotificationChannelBase::Slot(
        boost::bind(&QDNotifications::expirationHandler, this, boost::placeholders::_1)));
    // Connected at the front because the Ignore channel already listens to Unique. The
    // notification is thus registered as unique before later channels can answer or cancel it,
    // which would otherwise ask for its removal too early.
    unique->connectAtFrontChangedImpl(QDNotificationChannelBase::Slot(
        boost::bind(&QDNotifications::uniqueHandler, this, boost::placeholders::_1)));
    unique->connectFailedFilterImpl(QDNotificationChannelBase::Slot(
        boost::bind(&QDNotifications::failedUniquenessTest, this, boost::placeholders::_1)));
    ignore->connectFailedFilterImpl(&handleIgnoredNotification);
    visibility->connectFailedFilterImpl(&visibilityRuleMached);
}

// Helpers

namespace QDNotificationsUtil
{
QDNotificationPtr add(const std::string& name)
{
    return add(name, QDSD(), QDSD());
}

QDNotificationPtr add(const std::string& name, const QDSD& substitutions)
{
    return add(name, substitutions, QDSD());
}

QDNotificationPtr add(const std::string& name, const QDSD& substitutions, const QDSD& payload)
{
    // Passes the notification's name as functor name, the same default that Params sets. If
    // nothing is registered under it, the answer is merely logged.
    return add(name, substitutions, payload, name);
}

QDNotificationPtr add(const std::string& name, const QDSD& substitutions, const QDSD& payload,
                      const std::string& functor_name)
{
    QDNotification::Params p(name);
    p.substitutions = substitutions;
    p.payload = payload;
    // Replacing the name is enough, since the constructor of Params has already chosen the kind
    // that looks functors up by name.
    p.functor_name = functor_name;
    return QDNotifications::getInstance()->add(p);
}

QDNotificationPtr add(const std::string& name, const QDSD& substitutions, const QDSD& payload,
                      QDNotificationResponder functor)
{
    return QDNotifications::getInstance()->add(name, substitutions, payload, std::move(functor));
}

void cancel(const QDNotificationPtr& notification)
{
    QDNotifications::getInstance()->cancel(notification);
}

QDNotificationPtr find(const QDUUID& id)
{
    return QDNotifications::getInstance()->find(id);
}

std::int32_t getSelectedOption(const QDSD& notification, const QDSD& response)
{
    return QDNotification::getSelectedOption(notification, response);
}
} // namespace QDNotificationsUtil
