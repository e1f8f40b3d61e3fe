#ifndef QD_QDASSETTYPE_H
#define QD_QDASSETTYPE_H

#include <string>

// Asset types, their wire names, display names and the properties the
// inventory and asset services consult.
class QDAssetType
{
public:
    enum EType : int
    {
        AT_TEXTURE = 0,
        AT_SOUND = 1,
        AT_CALLINGCARD = 2,
        AT_LANDMARK = 3,
        AT_SCRIPT = 4,
        AT_CLOTHING = 5,
        AT_OBJECT = 6,
        AT_NOTECARD = 7,
        AT_CATEGORY = 8,
        AT_QSC_TEXT = 10,
        AT_QSC_BYTECODE = 11,
        AT_TEXTURE_TGA = 12,
        AT_BODYPART = 13,
        AT_SOUND_WAV = 17,
        AT_IMAGE_TGA = 18,
        AT_IMAGE_JPEG = 19,
        AT_ANIMATION = 20,
        AT_GESTURE = 21,
        AT_SIMSTATE = 22,
        AT_LINK = 24,
        AT_FOLDER_LINK = 25,
        AT_WIDGET = 40,
        AT_PERSON = 45,
        AT_MESH = 49,
        AT_SETTINGS = 56,
        AT_UNKNOWN = 255,
        AT_NONE = -1
    };

    // The wire type name ("texture"), or BADLOOKUP for a value without a row.
    static const char* lookup(EType asset_type);
    // The value whose wire type name equals the text exactly; AT_UNKNOWN
    // when none does. A null pointer is taken as the empty string.
    static EType lookup(const char* name);
    static EType lookup(const std::string& type_name);

    // The descriptive name ("TEXTURE"), or BADLOOKUP.
    static const std::string& getDesc(EType asset_type);
    // The display name; BADLOOKUP for a value without a row, and the empty
    // text for rows that have no display name.
    static const char* lookupHumanReadable(EType asset_type);

    static bool lookupCanLink(EType asset_type);
    static bool lookupIsLinkType(EType asset_type);
    static bool lookupIsAssetFetchByIDAllowed(EType asset_type);
    static bool lookupIsAssetIDKnowable(EType asset_type);

    static const std::string BADLOOKUP;
};

#endif
