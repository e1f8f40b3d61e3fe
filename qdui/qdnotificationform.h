#ifndef QD_QDNOTIFICATIONFORM_H
#define QD_QDNOTIFICATIONFORM_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "qdcontrol.h"
#include "qdsd.h"
#include "qdxmlnode.h"

// What the user can answer to a notification: buttons and inputs, and
// whether and how the notification may be ignored from now on. The elements
// are kept as an array of maps, which is also how forms travel inside
// notifications, responses and the event API. The ignore state itself lives
// in a setting, so it outlasts the form.
class QDNotificationForm
{
public:
    enum e_ignore_kind : std::int32_t
    {
        IGNORE_KIND_CHECKBOX_ONLY = -1,
        IGNORE_KIND_NONE = 0,
        IGNORE_KIND_DEFAULT_RESPONSE = 1,
        IGNORE_KIND_DEFAULT_RESPONSE_SESSION = 2,
        IGNORE_KIND_LAST_RESPONSE = 3
    };

    // A form as the definitions file gives it: the given attributes of the
    // ignore element and of every element, in document order. Attributes
    // left out stay out of the maps; readers apply their defaults.
    struct Params
    {
        bool mHasIgnore = false;
        QDSD mIgnore = QDSD::emptyMap();
        QDSD mElements = QDSD::emptyArray();
        // Parallel to mElements: true for a button, false for an input.
        std::vector<bool> mIsButton;

        // Reads a <form> element. Unknown elements and values that do not
        // parse are warnings; the rest of the form is kept.
        static Params fromXML(const QDXMLNodePtr& form, const std::string& where);
    };

    QDNotificationForm();
    QDNotificationForm(const std::string& name, const Params& p);
    // Anything but an array is refused with a warning and gives an empty form.
    explicit QDNotificationForm(const QDSD& elements);

    QDSD asQDSD() const { return mElements; }

    // The first element of that name (a missing name reads as empty), or an
    // undefined value.
    QDSD getElement(const std::string& name) const;
    void setElementEnabled(const std::string& name, bool enabled);
    void addElement(const std::string& type, const std::string& name, const QDSD& value = QDSD(),
                    bool enabled = true);
    // Appends an element map as it stands.
    void appendElement(const QDSD& element) { mElements.append(element); }
    // Fills bracketed keys in element texts, and in the value of text inputs.
    void formatElements(const QDSD& substitutions);

    bool getIgnored() const;
    void setIgnored(bool ignored);

    std::int32_t getNumElements() const { return static_cast<std::int32_t>(mElements.size()); }
    QDSD getElement(std::int32_t index) const { return mElements.get(index); }
    e_ignore_kind getIgnoreType() const { return mIgnoreKind; }
    const std::string& getIgnoreMessage() const { return mIgnoreText; }
    QDControlVariablePtr getIgnoreSetting() const { return mIgnoreControl; }
    bool getInvertSetting() const { return mInvertControl; }

    // The ignore setting reads "show" (true) unless the form inverts it.
    bool settingSaysShow() const;

private:
    QDSD mElements;
    e_ignore_kind mIgnoreKind = IGNORE_KIND_NONE;
    std::string mIgnoreText;
    QDControlVariablePtr mIgnoreControl;
    bool mInvertControl = false;
};

using QDNotificationFormPtr = std::shared_ptr<QDNotificationForm>;

// Attribute readers shared by the notification file readers. Each is true
// when the attribute is present and valid; a present value that does not
// parse is a warning naming the file, and reads as absent.
bool qdNotificationAttrBool(const QDXMLNodePtr& node, const char* name, bool& out, const std::string& where);
bool qdNotificationAttrInt(const QDXMLNodePtr& node, const char* name, std::int64_t& out,
                           const std::string& where);
bool qdNotificationAttrString(const QDXMLNodePtr& node, const char* name, std::string& out);
#endif
