#ifndef QD_QDDICTIONARY_H
#define QD_QDDICTIONARY_H

#include <map>
#include <string>

// Base of every row of a type dictionary: the row's name and a capitalised
// form of it for display.
class QDDictionaryEntry
{
public:
    explicit QDDictionaryEntry(const std::string& name);
    virtual ~QDDictionaryEntry() = default;

    QDDictionaryEntry(const QDDictionaryEntry&) = delete;
    QDDictionaryEntry& operator=(const QDDictionaryEntry&) = delete;

    const std::string mName;
    std::string mNameCapitalized;
};

// Reports a duplicate row; fatal. Kept out of line so that the template does
// not need the logging header.
void qd_dictionary_duplicate_entry();

// An ordered map from an index to the rows it owns. Iteration is in
// ascending index order.
template <class Index, class Entry> class QDDictionary : public std::map<Index, Entry*>
{
public:
    using map_t = std::map<Index, Entry*>;

    QDDictionary() = default;
    QDDictionary(const QDDictionary&) = delete;
    QDDictionary& operator=(const QDDictionary&) = delete;

    virtual ~QDDictionary()
    {
        for (auto& item : *this)
        {
            delete item.second;
        }
        map_t::clear();
    }

    const Entry* lookup(Index index) const
    {
        auto it = map_t::find(index);
        return it == map_t::end() ? nullptr : it->second;
    }

    // The index of the first row (in index order) whose name equals the
    // text exactly, or notFound().
    Index lookup(const std::string& name) const
    {
        for (const auto& item : *this)
        {
            if (item.second->mName == name)
            {
                return item.first;
            }
        }
        return notFound();
    }

    // Takes ownership of the entry.
    void addEntry(Index index, Entry* entry)
    {
        if (map_t::find(index) != map_t::end())
        {
            delete entry;
            qd_dictionary_duplicate_entry();
            return;
        }
        map_t::emplace(index, entry);
    }

protected:
    virtual Index notFound() const { return static_cast<Index>(-1); }
};

#endif
