#ifndef QD_QDSPELLCHECKMENUHANDLER_H
#define QD_QDSPELLCHECKMENUHANDLER_H

#include <cstddef>
#include <string>

// What the spell-check entries of a text widget's context menu act on: the
// misspelled word under the menu, its suggestions, and adding it to the
// user's dictionary or ignore list.
class QDSpellCheckMenuHandler
{
public:
    virtual ~QDSpellCheckMenuHandler() = default;

    virtual bool getSpellCheck() const { return false; }
    virtual std::string getSuggestion(std::size_t) const { return std::string(); }
    virtual std::size_t getSuggestionCount() const { return 0; }
    virtual void replaceWithSuggestion(std::size_t) {}
    virtual void addToDictionary() {}
    virtual bool canAddToDictionary() const { return false; }
    virtual void addToIgnore() {}
    virtual bool canAddToIgnore() const { return false; }
};

#endif
