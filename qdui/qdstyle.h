/*
 * Carries text appearance from a parameter block into a reference-counted object. The constructor
 * copies each parameter once, with the defaults in Params filling whatever the caller left out,
 * and the getters then read the stored members. Styles are meant to be held through the two
 * pointer aliases at the end.
 */
#ifndef QD_QDSTYLE_H
#define QD_QDSTYLE_H

#include <string>

#include "qdfontgl.h"
#include "qdinitparam.h"
#include "qdpointer.h"
#include "qdrefcount.h"
#include "qduicolor.h"
#include "qduiimage.h"
#include "qduiparamvalues.h"

// How a run of text looks: colours, font, shadow, link target and an optional
// image. Shared by reference and never changed after construction except for
// the link target.
class QDStyle : public QDRefCount
{
public:
    struct Params : public QDInitParam::Block<Params>
    {
        Optional<bool> visible{"visible", true};
        Optional<QDFontGL::ShadowType> drop_shadow{"drop_shadow", QDFontGL::SHADOW_NONE};
        Optional<QDUIColor> color{"color", QDUIColor(QDColor4(0.f, 0.f, 0.f, 1.f))};
        Optional<QDUIColor> readonly_color{"readonly_color", QDUIColor(QDColor4(0.f, 0.f, 0.f, 1.f))};
        Optional<QDUIColor> selected_color{"selected_color", QDUIColor(QDColor4(0.f, 0.f, 0.f, 1.f))};
        // This default is evaluated whenever a Params is constructed, so even a default style
        // calls into QDFontGL.
        Optional<const QDFontGL*> font{"font", QDFontGL::getFontMonospace()};
        Optional<QDPointer<QDUIImage>> image{"image"};
        Optional<std::string> link_href{"href"};
        // The constructor checks whether this was provided, so an explicit false differs from
        // leaving it out.
        Optional<bool> is_link{"is_link", false};

        Params();
    };

    explicit QDStyle(const Params& p = Params());

    const QDFontGL* getFont() const { return mFont; }
    bool isVisible() const { return mVisible; }
    bool isLink() const { return mIsLink; }
    QDPointer<QDUIImage> getImage() const { return mImage; }
    void setLinkHREF(const std::string& href) { mLink = href; }
    const std::string& getLinkHREF() const { return mLink; }
    const QDUIColor& getColor() const { return mColor; }
    const QDUIColor& getReadOnlyColor() const { return mReadonlyColor; }
    const QDUIColor& getSelectedColor() const { return mSelectedColor; }
    QDFontGL::ShadowType getShadowType() const { return mDropShadow; }

    // Process-wide style of default parameters, made on first use.
    static const QDStyle* getDefault();

protected:
    // Protected so that outside code can neither delete a style directly nor place one on the
    // stack; its lifetime follows the reference count.
    ~QDStyle() override = default;

private:
    QDFontGL::ShadowType mDropShadow;
    bool mVisible;
    QDUIColor mColor;
    QDUIColor mReadonlyColor;
    QDUIColor mSelectedColor;
    // A plain pointer that the style does not delete, so the font has to outlive it.
    const QDFontGL* mFont;
    std::string mLink;
    // Settled in the constructor from is_link or, failing that, from the href.
    bool mIsLink;
    QDPointer<QDUIImage> mImage;
};

using QDStyleSP = QDPointer<QDStyle>;
using QDStyleConstSP = QDPointer<const QDStyle>;

#endif
