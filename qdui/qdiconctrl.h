#ifndef QD_QDICONCTRL_H
#define QD_QDICONCTRL_H

#include <cstdint>
#include <string>

#include "qduicolor.h"
#include "qduictrl.h"

// One UI image stretched over the control, tinted by a colour; the value
// names the image, by skin image name or by texture id.
class QDIconCtrl : public QDUICtrl
{
public:
    struct Params : public QDInitParam::Block<Params, QDUICtrl::Params>
    {
        Optional<std::string> image_name{"image_name"};
        Optional<QDUIColor> color{"color"};
        Optional<bool> use_draw_context_alpha{"use_draw_context_alpha", true};
        Optional<bool> interactable{"interactable", false};
        Optional<std::int32_t> min_width{"min_width", 0};
        Optional<std::int32_t> min_height{"min_height", 0};
        Ignored scale_image{"scale_image"};
    };

    explicit QDIconCtrl(const Params& p);

    void setValue(const QDSD& value) override { setValue(value, mPriority); }
    void setValue(const QDSD& value, std::int32_t priority);
    bool handleHover(std::int32_t x, std::int32_t y, MASK mask) override;
    void setColor(const QDColor4& color) { mColor = color; }
    const QDUIColor& getColor() const { return mColor; }
    bool isInteractable() const { return mInteractable; }
    // The name of the shown image; empty for a texture id.
    const std::string& getImageName() const { return mImageName; }

private:
    std::int32_t mPriority = 0;
    std::int32_t mMinWidth;
    std::int32_t mMinHeight;
    std::int32_t mMaxWidth = 0;
    std::int32_t mMaxHeight = 0;
    bool mUseDrawContextAlpha;
    bool mInteractable;
    QDUIColor mColor;
    std::string mImageName;
};

#endif
