#ifndef QD_QDNOTIFICATIONS_H
#define QD_QDNOTIFICATIONS_H

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <boost/function.hpp>
#include <boost/signals2.hpp>

#include "qddate.h"
#include "qdevents.h"
#include "qdinstancetracker.h"
#include "qdnotificationform.h"
#include "qdpointer.h"
#include "qdrefcount.h"
#include "qdsd.h"
#include "qdsingleton.h"
#include "qduuid.h"
#include "qdxmlnode.h"

class QDNotification;
class QDNotifications;
class QDNotificationsListener;
using QDNotificationPtr = std::shared_ptr<QDNotification>;

enum e_notification_priority : std::int32_t
{
    NOTIFICATION_PRIORITY_UNSET = 0,
    NOTIFICATION_PRIORITY_LOW = 1,
    NOTIFICATION_PRIORITY_NORMAL = 2,
    NOTIFICATION_PRIORITY_HIGH = 3,
    NOTIFICATION_PRIORITY_CRITICAL = 4
};

// "low", "normal", "high", "critical"; anything else is unset (names are
// case-sensitive). A plain integer in range is taken as the value.
e_notification_priority qdNotificationPriorityFromName(const std::string& name);
std::string qdNotificationPriorityName(e_notification_priority priority);

// A function answering a notification: (notification, response).
using QDNotificationResponder = std::function<void(const QDSD&, const QDSD&)>;

// An object that answers notifications and can save and restore its state,
// so that a stored notification gets its answer object back.
class QDNotificationResponderInterface
{
public:
    virtual ~QDNotificationResponderInterface() = default;
    virtual void handleRespond(const QDSD& notification, const QDSD& response) = 0;
    virtual QDSD asQDSD() = 0;
    virtual void fromQDSD(const QDSD& params) = 0;
};
using QDNotificationResponderPtr = std::shared_ptr<QDNotificationResponderInterface>;

// Response functions published by name. "LogFunctor" (logs the response) is
// what an unknown name falls back to; "DoNothing" does nothing.
class QDFunctorRegistry : public QDSingleton<QDFunctorRegistry>
{
    QDSINGLETON(QDFunctorRegistry);

public:
    bool registerFunctor(const std::string& name, const QDNotificationResponder& f);
    bool unregisterFunctor(const std::string& name);
    QDNotificationResponder getFunctor(const std::string& name);
    bool hasFunctor(const std::string& name) const { return mMap.count(name) != 0; }

private:
    std::map<std::string, QDNotificationResponder> mMap;
};

class QDFunctorRegistration
{
public:
    QDFunctorRegistration(const std::string& name, const QDNotificationResponder& f)
    {
        QDFunctorRegistry::getInstance()->registerFunctor(name, f);
    }
};

// The immutable definition of a notification, made from one <notification>
// entry of the definitions file.
class QDNotificationTemplate
{
public:
    enum e_combine_behavior : std::int32_t
    {
        REPLACE_WITH_NEW = 0,
        COMBINE_WITH_NEW = 1,
        KEEP_OLD = 2,
        CANCEL_OLD = 3
    };

    // One entry as read from the file (only what the template needs).
    struct Params
    {
        std::string name;
        bool persist = false;
        bool log_to_im = false;
        bool show_toast = true;
        bool fade_toast = true;
        bool log_to_chat = true;
        bool force_urls_external = false;
        bool has_functor = false;
        std::string functor;
        std::string icon;
        std::string label;
        bool has_sound = false;
        std::string sound;
        std::string type;
        std::string value;
        std::uint32_t duration = 0;
        std::int32_t expire_option = -1;
        std::string url;
        std::int32_t url_option = -1;
        std::string url_target = "_blank";
        bool unique = false;
        std::vector<std::string> contexts;
        e_combine_behavior combine = REPLACE_WITH_NEW;
        QDNotificationForm::Params form;
        // The form reference named a form template instead of a form.
        bool use_template = false;
        std::string template_name;
        std::map<std::string, std::string> template_texts;
        e_notification_priority priority = NOTIFICATION_PRIORITY_UNSET;
        std::vector<std::string> tags;
        std::string footer;

        // Bad values are warnings; the entry keeps their defaults.
        static Params fromXML(const QDXMLNodePtr& node, const std::string& where);
    };

    explicit QDNotificationTemplate(const Params& p);

    std::string mName;
    std::string mType;
    std::string mMessage;
    std::string mFooter;
    std::string mLabel;
    std::string mIcon;
    bool mUnique = false;
    e_combine_behavior mCombineBehavior = REPLACE_WITH_NEW;
    std::vector<std::string> mUniqueContexts;
    std::uint32_t mDuration = 0;
    std::int32_t mExpireOption = -1;
    std::string mURL;
    std::int32_t mURLOption = -1;
    std::string mURLTarget;
    bool mForceUrlsExternal = false;
    bool mPersist = false;
    std::string mFunctorName;
    QDNotificationFormPtr mForm;
    e_notification_priority mPriority = NOTIFICATION_PRIORITY_UNSET;
    std::string mSound;
    std::vector<std::string> mTags;
    bool mLogToChat = true;
    bool mLogToIM = false;
    bool mShowToast = true;
    bool mFadeToast = true;
};
using QDNotificationTemplatePtr = std::shared_ptr<QDNotificationTemplate>;

// One live notice made from a template, with the caller's substitutions and
// payload, its own copy of the form, and the way its answer reaches the code
// that raised it. Always owned by a shared pointer.
class QDNotification : public std::enable_shared_from_this<QDNotification>
{
public:
    enum e_response_template_type
    {
        WITHOUT_DEFAULT_BUTTON = 0,
        WITH_DEFAULT_BUTTON = 1
    };

    struct Params
    {
        enum EFunctor
        {
            FUNCTOR_NONE,
            FUNCTOR_NAME,
            FUNCTOR_FUNCTION,
            FUNCTOR_RESPONDER,
            FUNCTOR_RESPONDER_SD
        };

        Params();
        // Chooses the registry function of the same name as the answer.
        explicit Params(const std::string& name);
        // From a stored or posted map: unknown keys are ignored and values of
        // the wrong kind read as absent.
        static Params fromQDSD(const QDSD& sd);

        std::string name;
        bool has_id = false;
        QDUUID id;
        QDSD substitutions;
        QDSD form;
        QDSD payload;
        e_notification_priority priority = NOTIFICATION_PRIORITY_UNSET;
        QDDate time;
        QDDate expiry;
        bool offer_from_agent = false;
        bool is_dnd = false;

        EFunctor functor_kind = FUNCTOR_NONE;
        std::string functor_name;
        QDNotificationResponder function;
        QDNotificationResponderPtr responder;
        QDSD responder_sd;
    };

    explicit QDNotification(const Params& p);
    QDNotification(const QDNotification&) = delete;
    QDNotification& operator=(const QDNotification&) = delete;
    ~QDNotification();

    const QDUUID& id() const { return mId; }
    const QDSD& getPayload() const { return mPayload; }
    const QDSD& getSubstitutions() const { return mSubstitutions; }
    const QDDate& getDate() const { return mTimestamp; }
    const QDDate& getExpiration() const { return mExpiresAt; }
    e_notification_priority getPriority() const { return mPriority; }
    const QDSD& getResponse() const { return mResponse; }
    bool isCancelled() const { return mCancelled; }
    bool isRespondedTo() const { return mResponded; }
    bool isIgnored() const { return mIgnored; }
    bool isOfferFromAgent() const { return mOfferFromAgent; }
    bool isDND() const { return mIsDND; }
    const std::string& getResponseFunctorName() const { return mResponseFunctorName; }
    const std::vector<QDNotificationPtr>& getCombinedNotifications() const { return mCombinedNotifications; }

    void respond(const QDSD& response);
    void respondWithDefault();
    QDSD getResponseTemplate(e_response_template_type type = WITHOUT_DEFAULT_BUTTON) const;
    static std::int32_t getSelectedOption(const QDSD& notification, const QDSD& response);
    static std::string getSelectedOptionName(const QDSD& response);
    void setResponseFunctor(const QDNotificationResponderPtr& responder) { mResponder = responder; }

    void update();
    void repost();
    void updateFrom(const QDNotificationPtr& other);
    void updateForm(const QDNotificationFormPtr& form) { mForm = form; }
    QDNotificationFormPtr getForm() const { return mForm; }
    void setIgnored(bool ignored) { mIgnored = ignored; }
    bool isEquivalentTo(const QDNotificationPtr& other) const;
    QDSD asQDSD(bool exclude_template_elements = false) const;

    std::string getMessage() const;
    std::string getLabel() const;
    std::string getFooter() const;
    std::string getURL() const;
    std::string summarize() const;

    const QDNotificationTemplatePtr& getTemplate() const { return mTemplate; }
    std::string getName() const;
    std::string getType() const;
    std::string getIcon() const;
    bool isPersistent() const;
    bool canLogToChat() const;
    bool canLogToIM() const;
    bool canShowToast() const;
    bool canFadeToast() const;
    bool getForceUrlsExternal() const;
    std::int32_t getURLOption() const;
    bool getURLOpenExternally() const;
    bool hasFormElements() const;
    void playSound() const;

private:
    friend class QDNotifications;

    void init(const std::string& template_name, const QDSD& form_elements);
    void setCancelled() { mCancelled = true; }
    void addCombined(const QDNotificationPtr& other) { mCombinedNotifications.push_back(other); }

    QDUUID mId;
    QDSD mPayload;
    QDSD mSubstitutions;
    QDDate mTimestamp;
    QDDate mExpiresAt;
    bool mCancelled = false;
    bool mResponded = false;
    QDSD mResponse;
    bool mIgnored = false;
    e_notification_priority mPriority = NOTIFICATION_PRIORITY_UNSET;
    QDNotificationFormPtr mForm;
    QDNotificationResponderPtr mResponder;
    bool mOfferFromAgent = false;
    bool mIsDND = false;
    QDNotificationTemplatePtr mTemplate;
    std::string mResponseFunctorName;
    bool mTemporaryResponder = false;
    std::vector<QDNotificationPtr> mCombinedNotifications;
};

namespace QDNotificationComparators
{
struct orderByUUID
{
    using is_transparent = void;
    bool operator()(const QDNotificationPtr& a, const QDNotificationPtr& b) const
    {
        return a->id() < b->id();
    }
    bool operator()(const QDNotificationPtr& a, const QDUUID& b) const { return a->id() < b; }
    bool operator()(const QDUUID& a, const QDNotificationPtr& b) const { return a < b->id(); }
};
} // namespace QDNotificationComparators

using QDNotificationFilter = boost::function<bool(QDNotificationPtr)>;

namespace QDNotificationFilters
{
bool includeEverything(QDNotificationPtr);

// Compares an accessor's result with a value: 0 equal, 1 less, 2 greater,
// 3 less or equal, 4 greater or equal; any other kind rejects everything.
template <typename T> struct filterBy
{
    using accessor_t = std::function<T(QDNotificationPtr)>;
    enum EComparison
    {
        EQUAL = 0,
        LESS = 1,
        GREATER = 2,
        LESS_EQUAL = 3,
        GREATER_EQUAL = 4
    };

    filterBy(accessor_t accessor, T value, int comparison = EQUAL)
        : mAccessor(std::move(accessor)), mValue(std::move(value)), mComparison(comparison)
    {
    }

    bool operator()(QDNotificationPtr n) const
    {
        const T v = mAccessor(n);
        switch (mComparison)
        {
        case EQUAL:
            return v == mValue;
        case LESS:
            return v < mValue;
        case GREATER:
            return v > mValue;
        case LESS_EQUAL:
            return v <= mValue;
        case GREATER_EQUAL:
            return v >= mValue;
        default:
            return false;
        }
    }

    accessor_t mAccessor;
    T mValue;
    int mComparison;
};
} // namespace QDNotificationFilters

// A filtered view over the live notifications; channels form a tree whose
// root is the manager. Every change arrives as {"sigtype", "id"} and flows
// down: a listener answering true has handled it and stops it.
class QDNotificationChannelBase : public boost::signals2::trackable, public QDRefCount
{
public:
    using ItemSet = std::set<QDNotificationPtr, QDNotificationComparators::orderByUUID>;
    using Signal = boost::signals2::signal<bool(const QDSD&), QDStopWhenHandled, float>;
    using Slot = Signal::slot_type;

    explicit QDNotificationChannelBase(QDNotificationFilter filter);
    ~QDNotificationChannelBase() override;

    bool updateItem(const QDSD& payload);
    bool updateItem(const QDSD& payload, QDNotificationPtr notification);

    boost::signals2::connection connectChangedImpl(const Slot& slot);
    boost::signals2::connection connectAtFrontChangedImpl(const Slot& slot);
    boost::signals2::connection connectPassedFilterImpl(const Slot& slot);
    boost::signals2::connection connectFailedFilterImpl(const Slot& slot);

    ItemSet::const_iterator begin() const { return mItemSet.begin(); }
    ItemSet::const_iterator end() const { return mItemSet.end(); }
    std::size_t size() const { return mItemSet.size(); }
    bool holds(const QDUUID& id) const { return mItemSet.find(id) != mItemSet.end(); }

    // The slot a child connects to its parent; the connection ends with this
    // channel.
    Slot childSlot();

protected:
    virtual void onLoad(QDNotificationPtr) {}
    virtual void onAdd(QDNotificationPtr) {}
    virtual void onDelete(QDNotificationPtr) {}
    virtual void onChange(QDNotificationPtr) {}
    virtual void onFilterPass(QDNotificationPtr) {}
    virtual void onFilterFail(QDNotificationPtr) {}

    ItemSet mItemSet;
    Signal mChangedSignal;
    Signal mPassedFilterSignal;
    Signal mFailedFilterSignal;
    QDNotificationFilter mFilterFunc;

private:
    void replay(const Slot& slot) const;
};

// A channel registered under its name and fed by its parents. Channels are
// owned through QDNotificationChannelPtr (their reference count): lookups by
// name hand out such pointers too.
class QDNotificationChannel : public QDNotificationChannelBase,
                              public QDInstanceTracker<QDNotificationChannel, std::string>
{
public:
    struct Params
    {
        bool has_name = false;
        std::string name;
        QDNotificationFilter filter;
        std::vector<std::string> sources;

        Params& withName(const std::string& n)
        {
            has_name = true;
            name = n;
            return *this;
        }
        Params& withFilter(QDNotificationFilter f)
        {
            filter = std::move(f);
            return *this;
        }
        Params& fromChannel(const std::string& source)
        {
            sources.push_back(source);
            return *this;
        }
    };

    explicit QDNotificationChannel(const Params& p);
    QDNotificationChannel(const std::string& name, const std::string& parent, QDNotificationFilter filter);
    ~QDNotificationChannel() override;

    // An empty name means the manager itself. A name no channel has is a
    // warning and connects nothing.
    void connectToChannel(const std::string& parent_name);

    const std::string& getName() const { return mChannelName; }
    const std::vector<std::string>& getParents() const { return mParentNames; }

private:
    static std::string registrationKey(const Params& p);

    std::string mChannelName;
    std::vector<std::string> mParentNames;
};
using QDNotificationChannelPtr = QDPointer<QDNotificationChannel>;

// Collects every persistent notification that reaches "Visible", for the
// code that stores them between sessions.
class QDPersistentNotificationChannel : public QDNotificationChannel
{
public:
    struct sortByTime
    {
        bool operator()(const QDNotificationPtr& a, const QDNotificationPtr& b) const
        {
            return a->getDate().secondsSinceEpoch() < b->getDate().secondsSinceEpoch();
        }
    };

    QDPersistentNotificationChannel();

    std::vector<QDNotificationPtr>& getCollected() { return mCollected; }

protected:
    void onLoad(QDNotificationPtr n) override { mCollected.push_back(n); }
    void onAdd(QDNotificationPtr n) override { mCollected.push_back(n); }

private:
    static bool notificationFilter(QDNotificationPtr n);

    std::vector<QDNotificationPtr> mCollected;
};

// One rule of the visibility file: show, hide (cancel) or answer the
// notifications it matches by type, tag and name.
class QDNotificationVisibilityRule
{
public:
    QDNotificationVisibilityRule(bool visible, const std::string& response, const std::string& type,
                                 const std::string& tag, const std::string& name);

    bool mVisible;
    std::string mResponse;
    std::string mType;
    std::string mTag;
    std::string mName;
};
using QDNotificationVisibilityRulePtr = std::shared_ptr<QDNotificationVisibilityRule>;

class QDNotificationsInterface
{
public:
    virtual ~QDNotificationsInterface() = default;
    virtual QDNotificationPtr add(const std::string& name, const QDSD& substitutions, const QDSD& payload,
                                  QDNotificationResponder functor) = 0;
};

// The one manager: owns the definitions and the visibility rules, and is the
// master channel through which every notification enters the tree.
class QDNotifications : public QDNotificationsInterface,
                        public QDSingleton<QDNotifications>,
                        public QDNotificationChannelBase
{
    QDSINGLETON(QDNotifications);

public:
    ~QDNotifications() override;

    void initSingleton() override;
    void cleanupSingleton() override;
    void clear();

    QDNotificationPtr add(const std::string& name, const QDSD& substitutions, const QDSD& payload);
    QDNotificationPtr add(const std::string& name, const QDSD& substitutions, const QDSD& payload,
                          QDNotificationResponder functor) override;
    QDNotificationPtr add(const QDNotification::Params& p);
    void add(const QDNotificationPtr& notification);
    void load(const QDNotificationPtr& notification);
    void addFromCallback(const QDSD& name);
    void forceResponse(const QDNotification::Params& p, std::int32_t option);

    void update(const QDNotificationPtr& notification);
    void cancel(const QDNotificationPtr& notification);
    void cancelByName(const std::string& name);
    void cancelByOwner(const QDUUID& owner_id);

    QDNotificationPtr find(const QDUUID& id) const;
    QDNotificationChannelPtr getChannel(const std::string& name) const;

    void setIgnoreAllNotifications(bool ignore) { mIgnoreAllNotifications = ignore; }
    bool getIgnoreAllNotifications() const { return mIgnoreAllNotifications; }
    void setIgnored(const std::string& name, bool ignored);
    bool getIgnored(const std::string& name);

    bool loadTemplates();
    bool loadVisibilityRules();
    QDNotificationTemplatePtr getTemplate(const std::string& name) const;
    bool templateExists(const std::string& name) const;
    std::vector<std::string> getTemplateNames() const;
    std::string getGlobalString(const std::string& key) const;

    bool isVisibleByRules(QDNotificationPtr n);

    QDNotificationsListener& getListener() { return *mListener; }

private:
    void createDefaultChannels();
    void enter(const QDNotificationPtr& notification, const char* sigtype, const char* twice);
    void cancelAll(const std::vector<QDNotificationPtr>& victims);

    bool expirationFilter(QDNotificationPtr n) const;
    bool uniqueFilter(QDNotificationPtr n);
    bool expirationHandler(const QDSD& payload);
    bool uniqueHandler(const QDSD& payload);
    bool failedUniquenessTest(const QDSD& payload);

    std::map<std::string, QDNotificationTemplatePtr> mTemplates;
    std::vector<QDNotificationVisibilityRulePtr> mVisibilityRules;
    std::multimap<std::string, QDNotificationPtr> mUniqueNotifications;
    std::map<std::string, std::string> mGlobalStrings;
    bool mIgnoreAllNotifications = false;
    std::unique_ptr<QDNotificationsListener> mListener;
    std::vector<QDNotificationChannelPtr> mDefaultChannels;
};

bool filterIgnoredNotifications(QDNotificationPtr n);
bool defaultResponse(const QDSD& payload);
bool handleIgnoredNotification(const QDSD& payload);
bool visibilityRuleMached(const QDSD& payload);

// The front through which the rest of the application raises, finds,
// cancels and reads notifications.
namespace QDNotificationsUtil
{
QDNotificationPtr add(const std::string& name);
QDNotificationPtr add(const std::string& name, const QDSD& substitutions);
QDNotificationPtr add(const std::string& name, const QDSD& substitutions, const QDSD& payload);
QDNotificationPtr add(const std::string& name, const QDSD& substitutions, const QDSD& payload,
                      const std::string& functor_name);
QDNotificationPtr add(const std::string& name, const QDSD& substitutions, const QDSD& payload,
                      QDNotificationResponder functor);
void cancel(const QDNotificationPtr& notification);
QDNotificationPtr find(const QDUUID& id);
std::int32_t getSelectedOption(const QDSD& notification, const QDSD& response);
} // namespace QDNotificationsUtil

#endif
