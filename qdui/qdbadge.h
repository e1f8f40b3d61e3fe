#ifndef QD_QDBADGE_H
#define QD_QDBADGE_H

#include <cstdint>
#include <limits>
#include <string>

#include "qdcolor4u.h"
#include "qdhandle.h"
#include "qdrelpos.h"
#include "qduicolor.h"
#include "qduictrl.h"
#include "qduistring.h"

class QDFontGL;

// A small label drawn over its owner at a place relative to the owner's
// rectangle. It lives in a holder that covers more than the owner, so that
// it may stick out of the owner without being clipped.
class QDBadge : public QDUICtrl
{
public:
    struct Params : public QDInitParam::Block<Params, QDUICtrl::Params>
    {
        // Set from code only.
        Optional<QDView*> owner{"", nullptr};
        Optional<std::string> border_image{"border_image"};
        Optional<QDUIColor> border_color{"border_color"};
        Optional<std::string> image{"image"};
        Optional<QDUIColor> image_color{"image_color"};
        Optional<QDUIColor> label_color{"label_color"};
        Optional<std::int32_t> label_offset_horiz{"label_offset_horiz", 0};
        Optional<std::int32_t> label_offset_vert{"label_offset_vert", 0};
        Optional<std::string> location{"location", "top_left"};
        Optional<std::int32_t> location_offset_hcenter{"location_offset_hcenter", 0};
        Optional<std::int32_t> location_offset_vcenter{"location_offset_vcenter", 0};
        Optional<std::uint32_t> location_percent_hcenter{"location_percent_hcenter", 0};
        Optional<std::uint32_t> location_percent_vcenter{"location_percent_vcenter", 0};
        Optional<float> padding_horiz{"padding_horiz", 0.0f};
        Optional<float> padding_vert{"padding_vert", 0.0f};

        // Every badge attribute equal, the owner aside.
        bool equals(const Params& other) const;
    };

    static constexpr std::int32_t UNSET = std::numeric_limits<std::int32_t>::max();

    explicit QDBadge(const Params& p);

    // Makes the badge a child of the view, covering all of it.
    bool addToView(QDView* view);
    void draw() override;

    void setDrawAtTop(bool at_top) { mDrawAtTop = at_top; }
    void setLabel(const std::string& label) { mBadgeLabel = label; }
    QDRelPos::Location getLocation() const { return mLocation; }
    float getHorizontalFraction() const { return mCenterFractionH; }
    float getVerticalFraction() const { return mCenterFractionV; }
    // Where the badge's centre lies now, in its own coordinates, and its
    // size; false when it would draw nothing.
    bool computePlacement(float& cx, float& cy, float& width, float& height) const;

private:
    std::string mBorderImageName;
    QDUIColor mBorderColor;
    const QDFontGL* mFont;
    std::string mImageName;
    QDUIColor mImageColor;
    QDUIString mBadgeLabel;
    QDUIColor mLabelColor;
    std::int32_t mLabelOffsetHoriz;
    std::int32_t mLabelOffsetVert;
    QDRelPos::Location mLocation = QDRelPos::TOP_LEFT;
    std::int32_t mLocationOffsetHCenter = UNSET;
    std::int32_t mLocationOffsetVCenter = UNSET;
    float mCenterFractionH = 0.5f;
    float mCenterFractionV = 0.5f;
    QDHandle<QDView> mOwner;
    float mPaddingHoriz;
    float mPaddingVert;
    bool mDrawAtTop = false;
};

// Draws a flat rectangle centred on a point, snapped to whole screen pixels.
void qdRenderBadgeBackground(float x, float y, float width, float height, const QDColor4U& color);

#endif
