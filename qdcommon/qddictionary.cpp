/*
 * Builds the display form of a row's name and reports a duplicate index for the dictionary
 * template.
 */
#include "qddictionary.h"

#include "qderror.h"

#include <cctype>

QDDictionaryEntry::QDDictionaryEntry(const std::string& name) : mName(name), mNameCapitalized(name)
{
    for (char& c : mNameCapitalized)
    {
        if (c == '-' || c == '_')
        {
            c = ' ';
        }
    }
    // Starts true so that the first letter is raised too: "foo_bar-baz" becomes "Foo Bar Baz".
    bool word_start = true;
    for (char& c : mNameCapitalized)
    {
        if (word_start)
        {
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        word_start = (c == ' ');
    }
}

void qd_dictionary_duplicate_entry()
{
    QD_LOG_ERROR() << "Dictionary entry already added (attempted to add duplicate entry)";
}
