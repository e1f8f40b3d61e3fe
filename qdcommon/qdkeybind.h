#ifndef QD_QDKEYBIND_H
#define QD_QDKEYBIND_H

#include <vector>

class QDSD;

// Click type of a mouse binding; the window system's input shares these values.
enum EMouseClickType : int
{
    CLICK_NONE = -1,
    CLICK_LMB = 0,
    CLICK_MMB,
    CLICK_RMB,
    CLICK_MB4,
    CLICK_MB5,
    CLICK_DOUBLE_LMB
};

// One binding: a click type and/or a key with the modifiers that must be held.
class QDKeyData
{
public:
    QDKeyData();
    QDKeyData(EMouseClickType mouse, unsigned char key, unsigned int mask, bool ignore);
    explicit QDKeyData(const QDSD& key_bind);

    QDSD asQDSD() const;
    bool isEmpty() const;

    bool operator==(const QDKeyData& other) const;
    bool operator!=(const QDKeyData& other) const;

    EMouseClickType mMouse;
    unsigned char mKey;
    unsigned int mMask;
    // Extra modifiers held beyond mMask do not prevent a match.
    bool mIgnoreAccelerators;
};

// The ordered bindings of one action. Entries are addressed by slot index, so an
// empty entry keeps its slot.
class QDKeyBind
{
public:
    QDKeyBind() = default;
    explicit QDKeyBind(const QDSD& key_bind);

    // An array of the entries' maps, or undefined when there are no entries.
    QDSD asQDSD() const;
    bool isEmpty() const;
    unsigned int getDataCount() const { return static_cast<unsigned int>(mEntries.size()); }

    bool canHandle(EMouseClickType mouse, unsigned char key, unsigned int mask) const;
    int findKeyData(const QDKeyData& data) const;
    QDKeyData getKeyData(unsigned int index) const;

    bool addKeyData(EMouseClickType mouse, unsigned char key, unsigned int mask, bool ignore);
    // Puts the binding into the slot, moving it away from any slot it held before.
    void replaceKeyData(const QDKeyData& data, unsigned int index);
    void resetKeyData(int index);
    void trimEmpty();

private:
    std::vector<QDKeyData> mEntries;
};

#endif
