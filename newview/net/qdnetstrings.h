#ifndef QD_QDNETSTRINGS_H
#define QD_QDNETSTRINGS_H

#include "qdtranslationbridge.h"

#include <string>

// The localised texts the network services show the user. Without a bridge
// the keys stand in for their texts.
class QDNetStrings
{
public:
    static void setTranslationBridge(const QDTranslationBridge::ptr_t& bridge);
    static std::string get(const std::string& key);
};

#endif
