#ifndef QD_QDCACHENAME_H
#define QD_QDCACHENAME_H

#include "qdhost.h"
#include "qduuid.h"

#include <boost/signals2.hpp>

#include <cstdint>
#include <functional>
#include <istream>
#include <ostream>
#include <string>

class QDMessageSystem;

// One known id: an agent with first and last names, or a group with a name.
struct QDCacheNameEntry
{
    bool mIsGroup = false;
    std::uint32_t mCreateTime = 0;
    std::string mFirstName;
    std::string mLastName;
    std::string mGroupName;
};

// Legacy names of agents ("First Last") and groups by id, and ids by name.
// Unknown ids are asked of the upstream simulator with "UUIDNameRequest" and
// "UUIDGroupNameRequest"; the same requests from other hosts are answered
// (or relayed upstream). Known names persist in a cache file.
class QDCacheName
{
public:
    using callback_signal_t =
        boost::signals2::signal<void(const QDUUID& id, const std::string& name, bool is_group)>;
    using callback_slot_t = callback_signal_t::slot_type;
    using callback_connection_t = boost::signals2::connection;

    // Without a message system the cache only reads and writes its file and
    // answers from what it holds.
    explicit QDCacheName(QDMessageSystem* msg);
    ~QDCacheName();
    QDCacheName(const QDCacheName&) = delete;
    QDCacheName& operator=(const QDCacheName&) = delete;

    // The simulator unknown names are asked of.
    void setUpstream(const QDHost& upstream_host);

    // Called for every name that arrives.
    callback_connection_t addObserver(const callback_slot_t& callback);

    // False when the text is no cache file; nothing is loaded then.
    bool importFile(std::istream& istr);
    void exportFile(std::ostream& ostr);

    // False with the "waiting" default while the name is being asked for.
    bool getGroupName(const QDUUID& id, std::string& group);
    // The id of a known full name or group name.
    bool getUUID(const std::string& full_name, QDUUID& id);

    // Calls the callback now when the name is known, else once it arrives.
    callback_connection_t get(const QDUUID& id, bool is_group, const callback_slot_t& callback);
    callback_connection_t getGroup(const QDUUID& group_id, const callback_slot_t& callback);

    // Sends what is to be asked and answers what has arrived; every frame.
    void processPending();

    // Forgets every entry; the names already seen still find their ids.
    void clear();

    // "First Last", or "First" alone for a single-name account.
    static std::string buildFullName(const std::string& first, const std::string& last);
    // The name without a trailing " Resident" and what follows it.
    static std::string cleanFullName(const std::string& full_name);
    // "first.last" in lower case, or the single name.
    static std::string buildUsername(const std::string& name);
    // "Display (user.name)" becomes "User Name".
    static std::string buildLegacyName(const std::string& complete_name);

    static std::string getDefaultName();
    static void localizeCacheName(std::string key, std::string value);
    static std::string defaultName(const std::string& key);

    // Control characters in a name from the network become "?".
    static std::string scrubbed(const std::string& name);

    class Impl;

private:
    Impl& impl;
};

extern QDCacheName* gCacheName;

#endif
