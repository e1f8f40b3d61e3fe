/*
 * Declares the link kinds that can occur in displayed text, each pairing a regex with the answers
 * a text widget needs: target URL, label, icon, style, tooltip and map location. A widget tests
 * text against getPattern() and passes what matched to the virtual methods of that entry, whose
 * subclass overrides just the answers that differ. Labels may depend on a name that has to be
 * fetched; getLabel then returns an interim text and the callback is queued in mObservers under an
 * id. When the reply arrives, callObservers delivers the label to the requests waiting under that
 * id. Entries are therefore long-lived objects with state, and pending replies are tied to their
 * lifetime.
 */
#ifndef QD_QDURLENTRY_H
#define QD_QDURLENTRY_H

#include <boost/regex.hpp>
#include <boost/signals2.hpp>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "qdhost.h"
#include "qdstyle.h"
#include "qduuid.h"

// Both types appear here only by reference or inside function signatures, so a forward declaration
// is enough; code that looks inside them needs their full headers.
class QDAvatarName;
class QDSD;

// Delivers a label that had to wait for a name: (url, label, icon).
using QDUrlLabelCallback = std::function<void(const std::string&, const std::string&, const std::string&)>;
using QDUrlLabelSignal =
    boost::signals2::signal<void(const std::string&, const std::string&, const std::string&)>;

// The non-empty, still escaped, path segments of a URL.
std::vector<std::string> qdUrlPathSegments(const std::string& url);

// One kind of link that can appear in displayed text: its pattern and the
// answers the text widgets need about a piece of text it matched.
class QDUrlEntryBase
{
public:
    QDUrlEntryBase();
    // Queued observers and reply connections belong to one particular object, and parcel entries
    // are also tracked by address. A copy would share none of that, so copying is ruled out, and
    // declaring these two also suppresses the implicit moves.
    QDUrlEntryBase(const QDUrlEntryBase&) = delete;
    QDUrlEntryBase& operator=(const QDUrlEntryBase&) = delete;
    // Virtual so that deleting an entry through a base pointer also destroys the subclass members,
    // among them the connection maps that cut off late replies.
    virtual ~QDUrlEntryBase();

    // The reference points into the entry, so it is valid only while the entry lives, and a later
    // setPattern changes what it refers to.
    const boost::regex& getPattern() const { return mPattern; }
    const std::string& getMenuName() const { return mMenuName; }

    virtual std::string getUrl(const std::string& string) const;
    // Not const, because a label that isn't known yet leaves a queued observer behind. The
    // returned string may be interim text, so the caller must be ready for cb to bring the final
    // label later; cb gets the url first, which tells the caller which link to update.
    virtual std::string getLabel(const std::string& url, const QDUrlLabelCallback& cb);
    virtual std::string getQuery(const std::string& url) const;
    virtual std::string getIcon(const std::string& url);
    virtual QDStyle::Params getStyle() const;
    virtual std::string getTooltip(const std::string& string) const;
    virtual std::string getLocation(const std::string& url) const;
    virtual bool underlineOnHoverOnly(const std::string& string) const;
    // Takes no URL, so the answer holds for the whole kind of link and cannot vary with the
    // matched text. Compare isVNURLvalid, which is asked about one URL at a time.
    virtual bool isTrusted() const;
    virtual QDUUID getID(const std::string& string) const;
    virtual bool isVNURLvalid(const std::string& url) const;
    // The id must be the same string the request was filed under in mObservers. Virtual, so a
    // subclass can adjust what its waiting requests receive.
    virtual void callObservers(const std::string& id, const std::string& label, const std::string& icon);

    // False when the label of a bracketed link spells a web address itself.
    bool isWikiLinkCorrect(const std::string& labeled_url) const;

    // Number of label requests still waiting under an id.
    std::size_t pendingObservers(const std::string& id) const { return mObservers.count(id); }

protected:
    // One waiting label request. The url is kept beside the signal because several different URLs
    // can wait for the same id, and each callback needs its own. The unique_ptr makes the struct
    // move-only, so it has to be moved into the multimap.
    struct QDUrlEntryObserver
    {
        std::string url;
        std::unique_ptr<QDUrlLabelSignal> signal;
    };

    std::string escapeUrl(const std::string& url) const;
    // Yields the id as text, the form used for keys in mObservers, whereas getID answers with a
    // QDUUID.
    std::string getIDStringFromUrl(const std::string& url) const;
    std::string getLabelFromWikiLink(const std::string& text) const;
    std::string getUrlFromWikiLink(const std::string& text) const;
    // The label of a bracketed link, or its URL when the label is a link too.
    std::string wikiLinkLabel(const std::string& text) const;
    std::string urlToLabelWithGreyQuery(const std::string& url) const;
    std::string urlToGreyQuery(const std::string& url) const;
    // Files cb under id together with the url it was asked for. Since mObservers is a multimap, a
    // second request for the same id is added next to the first instead of replacing it.
    void addObserver(const std::string& id, const std::string& url, const QDUrlLabelCallback& cb);
    void setPattern(const std::string& pattern);

    // Name-cache requests of an agent entry, one per agent; dropped with the
    // entry, so that a late reply never reaches a dead one.
    using AvatarNameRequests = std::map<QDUUID, boost::signals2::scoped_connection>;

    // The label of an agent URL when it is known now; otherwise asks the name
    // cache once per agent, queues `cb` and answers "LoadingData". `label_of`
    // turns a cached name into the label.
    std::string agentLabel(const std::string& url, const QDUrlLabelCallback& cb, AvatarNameRequests& requests,
                           const std::function<std::string(const QDAvatarName&)>& label_of,
                           std::function<void(const QDUUID&, const QDAvatarName&)> on_name);
    // Ends the request for `id` (called from inside its own reply).
    static void endAgentRequest(AvatarNameRequests& requests, const QDUUID& id);

    boost::regex mPattern;
    // These strings have no setters; a subclass assigns them directly. Only the menu name has a
    // public non-virtual getter, so it is the same for every URL of the kind.
    std::string mIcon;
    std::string mMenuName;
    std::string mTooltip;
    // Keys compare as plain strings, so case matters: a request filed under "AB12" is not found by
    // a lookup of "ab12". With two requests under one id, pendingObservers gives 2; for an unknown
    // id it gives 0.
    std::multimap<std::string, QDUrlEntryObserver> mObservers;
};

// Everything after the first occurrence of token; empty when absent.
std::string getStringAfterToken(const std::string& str, const std::string& token);
// The label of a resident link with the verb its url ends in put in front.
std::string localize_vnapp_label(const std::string& url, const std::string& full_name);

// Host names used inside the product's own link patterns.
namespace qdurlhosts
{
// The explicit extern is required: a const object at namespace scope otherwise has internal
// linkage, and each source file would need its own definition.
extern const char* const MAP_HOST;
extern const char* const SHORT_HOST;
extern const char* const COM_NAMES;
extern const char* const NET_NAME;
extern const char* const IO_NAME;
} // namespace qdurlhosts

class QDUrlEntryHTTP : public QDUrlEntryBase
{
public:
    QDUrlEntryHTTP();
    std::string getUrl(const std::string& string) const override;
    std::string getLabel(const std::string& url, const QDUrlLabelCallback& cb) override;
    std::string getQuery(const std::string& url) const override;
    std::string getTooltip(const std::string& url) const override;
};

// Leaves getQuery to the base class, unlike QDUrlEntryHTTP.
class QDUrlEntryHTTPLabel : public QDUrlEntryBase
{
public:
    QDUrlEntryHTTPLabel();
    std::string getUrl(const std::string& string) const override;
    std::string getLabel(const std::string& url, const QDUrlLabelCallback& cb) override;
    std::string getTooltip(const std::string& string) const override;
};

class QDUrlEntryIPv6 : public QDUrlEntryBase
{
public:
    QDUrlEntryIPv6();
    std::string getUrl(const std::string& string) const override;
    std::string getLabel(const std::string& url, const QDUrlLabelCallback& cb) override;
    std::string getQuery(const std::string& url) const override;

private:
    // One string for the whole entry, not one per URL. It isn't mutable, so the const getUrl and
    // getQuery can read it but only the constructor and getLabel can change it; what those two
    // methods read may thus depend on an earlier getLabel call.
    std::string mHostPath;
};

class QDUrlEntryEmail : public QDUrlEntryBase
{
public:
    QDUrlEntryEmail();
    std::string getUrl(const std::string& string) const override;
    std::string getLabel(const std::string& url, const QDUrlLabelCallback& cb) override;
};

class QDUrlEntryNoLink : public QDUrlEntryBase
{
public:
    QDUrlEntryNoLink();
    std::string getUrl(const std::string& string) const override;
    std::string getLabel(const std::string& url, const QDUrlLabelCallback& cb) override;
    QDStyle::Params getStyle() const override;
};

class QDUrlEntryIcon : public QDUrlEntryBase
{
public:
    QDUrlEntryIcon();
    std::string getUrl(const std::string& string) const override;
    std::string getLabel(const std::string& url, const QDUrlLabelCallback& cb) override;
    std::string getIcon(const std::string& url) override;
};

class QDUrlEntryVNURL : public QDUrlEntryBase
{
public:
    QDUrlEntryVNURL();
    std::string getLabel(const std::string& url, const QDUrlLabelCallback& cb) override;
    std::string getLocation(const std::string& url) const override;
    bool isTrusted() const override { return true; }
};

class QDUrlEntryInvalidVNURL : public QDUrlEntryBase
{
public:
    QDUrlEntryInvalidVNURL();
    std::string getUrl(const std::string& string) const override;
    std::string getLabel(const std::string& url, const QDUrlLabelCallback& cb) override;
    std::string getTooltip(const std::string& url) const override;
    // Overridden because validity here is a question about the single URL; the other kinds in this
    // header keep the base answer.
    bool isVNURLvalid(const std::string& url) const override;
};

class QDUrlEntryVantomereURL : public QDUrlEntryBase
{
public:
    QDUrlEntryVantomereURL();
    std::string getUrl(const std::string& string) const override;
    std::string getLabel(const std::string& url, const QDUrlLabelCallback& cb) override;
    std::string getQuery(const std::string& url) const override;
    std::string getTooltip(const std::string& url) const override;
    bool isTrusted() const override { return true; }
};

// Differs from its parent only in its constructor and inherits every answer, including isTrusted.
// The parent constructor runs first, so a pattern set here replaces the one set there.
class QDUrlEntrySimpleVantomereURL : public QDUrlEntryVantomereURL
{
public:
    QDUrlEntrySimpleVantomereURL();
};

class QDUrlEntryPlace : public QDUrlEntryBase
{
public:
    QDUrlEntryPlace();
    std::string getLabel(const std::string& url, const QDUrlLabelCallback& cb) override;
    std::string getLocation(const std::string& url) const override;
};

class QDUrlEntryRegion : public QDUrlEntryBase
{
public:
    QDUrlEntryRegion();
    std::string getLabel(const std::string& url, const QDUrlLabelCallback& cb) override;
    std::string getLocation(const std::string& url) const override;
};

class QDUrlEntryTeleport : public QDUrlEntryBase
{
public:
    QDUrlEntryTeleport();
    std::string getLabel(const std::string& url, const QDUrlLabelCallback& cb) override;
    std::string getLocation(const std::string& url) const override;
};

class QDUrlEntryWorldMap : public QDUrlEntryBase
{
public:
    QDUrlEntryWorldMap();
    std::string getLabel(const std::string& url, const QDUrlLabelCallback& cb) override;
    std::string getLocation(const std::string& url) const override;
};

// Parcel links, labelled with the parcel's name once the region answers.
class QDUrlEntryParcel : public QDUrlEntryBase
{
public:
    // The coordinates default to zero, so an unfilled position looks the same as a parcel at the
    // origin.
    struct QDParcelData
    {
        QDUUID parcel_id;
        std::string name;
        std::string sim_name;
        float global_x = 0.f;
        float global_y = 0.f;
        float global_z = 0.f;
    };

    QDUrlEntryParcel();
    ~QDUrlEntryParcel() override;
    std::string getLabel(const std::string& url, const QDUrlLabelCallback& cb) override;

    static void sendParcelInfoRequest(const QDUUID& parcel_id);
    // Static, as a reply belongs to no particular entry; sParcelInfoObservers is the way from here
    // to the live entries, and onParcelInfoReceived is the per-entry step.
    static void processParcelInfo(const QDParcelData& parcel_data);
    void onParcelInfoReceived(const std::string& id, const std::string& label);

    // Shared by all parcel entries and public, so code outside the class can set them even before
    // any entry exists.
    static QDUUID sAgentID;
    static QDUUID sSessionID;
    static QDHost sRegionHost;
    static bool sDisconnected;
    // Non-owning raw pointers, each held at most once. An entry must leave the set before it is
    // destroyed, or a later parcel reply would reach freed memory.
    static std::set<QDUrlEntryParcel*> sParcelInfoObservers;
};

class QDUrlEntryAgent : public QDUrlEntryBase
{
public:
    QDUrlEntryAgent();
    std::string getLabel(const std::string& url, const QDUrlLabelCallback& cb) override;
    std::string getIcon(const std::string& url) override;
    QDStyle::Params getStyle() const override;
    std::string getTooltip(const std::string& string) const override;
    bool underlineOnHoverOnly(const std::string& string) const override;
    QDUUID getID(const std::string& string) const override;
    void callObservers(const std::string& id, const std::string& label, const std::string& icon) override;

private:
    // Has the parameter list agentLabel expects of on_name, so it can serve as the reply handler
    // for a name that wasn't cached.
    void onAvatarNameCache(const QDUUID& id, const QDAvatarName& av_name);

    // As a subclass member this map is destroyed before the base's mObservers, so the connections
    // are cut while the queue they feed still exists. Erasing an element also disconnects it, as
    // scoped_connection does so on destruction.
    AvatarNameRequests mAvatarNameCacheConnections;
};

// Shared behaviour for links that show an agent's name in one particular form; subclasses choose
// the form through getName. The trackable base ends connections only for slots that expose the
// object, such as those made with boost::bind. A lambda or std::function hides it, so the
// connection map is still what guards those.
class QDUrlEntryAgentName : public QDUrlEntryBase, public boost::signals2::trackable
{
public:
    QDUrlEntryAgentName();
    std::string getLabel(const std::string& url, const QDUrlLabelCallback& cb) override;
    QDStyle::Params getStyle() const override;

protected:
    // Turns a name record into the text to show. Pure virtual, so it must not be called from this
    // class's constructor or destructor, when the subclass part doesn't exist.
    virtual std::string getName(const QDAvatarName& avatar_name) = 0;

private:
    void onAvatarNameCache(const QDUUID& id, const QDAvatarName& av_name);

    // Separate from the map in QDUrlEntryAgent: each entry object tracks its own requests, so the
    // same agent can be pending in several entries at once.
    AvatarNameRequests mAvatarNameCacheConnections;
};

class QDUrlEntryAgentCompleteName : public QDUrlEntryAgentName
{
public:
    QDUrlEntryAgentCompleteName();

private:
    // Private, yet still reached through the virtual call in the parent class; the same goes for
    // the three sibling classes.
    std::string getName(const QDAvatarName& avatar_name) override;
};

class QDUrlEntryAgentLegacyName : public QDUrlEntryAgentName
{
public:
    QDUrlEntryAgentLegacyName();

private:
    std::string getName(const QDAvatarName& avatar_name) override;
};

class QDUrlEntryAgentDisplayName : public QDUrlEntryAgentName
{
public:
    QDUrlEntryAgentDisplayName();

private:
    std::string getName(const QDAvatarName& avatar_name) override;
};

class QDUrlEntryAgentUserName : public QDUrlEntryAgentName
{
public:
    QDUrlEntryAgentUserName();

private:
    std::string getName(const QDAvatarName& avatar_name) override;
};

class QDUrlEntryGroup : public QDUrlEntryBase
{
public:
    QDUrlEntryGroup();
    std::string getLabel(const std::string& url, const QDUrlLabelCallback& cb) override;
    QDStyle::Params getStyle() const override;
    QDUUID getID(const std::string& string) const override;

private:
    // The id arrives as a QDUUID while waiting labels are keyed by string, so it has to be
    // converted to the same spelling before the lookup.
    void onGroupNameReceived(const QDUUID& id, const std::string& name, bool is_group);

    // Dropped with the entry, so that a late reply never reaches a dead one.
    std::map<QDUUID, boost::signals2::scoped_connection> mGroupNameConnections;
};

class QDUrlEntryInventory : public QDUrlEntryBase
{
public:
    QDUrlEntryInventory();
    std::string getLabel(const std::string& url, const QDUrlLabelCallback& cb) override;
};

class QDUrlEntryObjectIM : public QDUrlEntryBase
{
public:
    QDUrlEntryObjectIM();
    std::string getLabel(const std::string& url, const QDUrlLabelCallback& cb) override;
    std::string getLocation(const std::string& url) const override;
};

class QDUrlEntryChat : public QDUrlEntryBase
{
public:
    QDUrlEntryChat();
    std::string getLabel(const std::string& url, const QDUrlLabelCallback& cb) override;
};

class QDUrlEntryVN : public QDUrlEntryBase
{
public:
    QDUrlEntryVN();
    std::string getLabel(const std::string& url, const QDUrlLabelCallback& cb) override;
};

class QDUrlEntryVNLabel : public QDUrlEntryBase
{
public:
    QDUrlEntryVNLabel();
    std::string getUrl(const std::string& string) const override;
    std::string getLabel(const std::string& url, const QDUrlLabelCallback& cb) override;
    std::string getTooltip(const std::string& string) const override;
    bool underlineOnHoverOnly(const std::string& string) const override;
};

class QDUrlEntryExperienceProfile : public QDUrlEntryBase
{
public:
    QDUrlEntryExperienceProfile();
    std::string getLabel(const std::string& url, const QDUrlLabelCallback& cb) override;

private:
    // Unlike the agent and group replies, this one has no separate id parameter, so the id of the
    // waiting labels has to be read from the details themselves.
    void onExperienceDetails(const QDSD& experience_details);
};

#endif
