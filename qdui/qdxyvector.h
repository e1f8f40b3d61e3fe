#ifndef QD_QDXYVECTOR_H
#define QD_QDXYVECTOR_H

#include <cstdint>

#include "qdlineeditor.h"
#include "qdpanel.h"
#include "qdtextbox.h"
#include "qduicolor.h"
#include "qduictrl.h"
#include "qdviewborder.h"

// Edits a two-dimensional vector: dragged in a square area showing an arrow
// from the centre, or typed into two fields above it. Components are clamped
// to their ranges and rounded to their increments; the area maps pixels to
// values linearly, or logarithmically so that small values get more room.
class QDXYVector : public QDUICtrl
{
public:
    struct Params : public QDInitParam::Block<Params, QDUICtrl::Params>
    {
        Optional<QDLineEditor::Params> x_entry{"x_entry"};
        Optional<QDLineEditor::Params> y_entry{"y_entry"};
        Optional<QDPanel::Params> touch_area{"touch_area"};
        Optional<QDViewBorder::Params> border{"border"};
        Optional<std::int32_t> edit_bar_height{"edit_bar_height", 18};
        Optional<std::int32_t> padding{"padding", 4};
        Optional<std::int32_t> label_width{"label_width", 16};
        Optional<float> min_val_x{"min_val_x", -1.0f};
        Optional<float> max_val_x{"max_val_x", 1.0f};
        Optional<float> increment_x{"increment_x", 0.05f};
        Optional<float> min_val_y{"min_val_y", -1.0f};
        Optional<float> max_val_y{"max_val_y", 1.0f};
        Optional<float> increment_y{"increment_y", 0.05f};
        Optional<QDUIColor> arrow_color{"arrow_color", QDColor4::white};
        Optional<QDUIColor> ghost_color{"ghost_color"};
        Optional<QDUIColor> area_color{"area_color", QDColor4::grey4};
        Optional<QDUIColor> grid_color{"grid_color", QDColor4(0.5f, 0.5f, 0.5f, 0.25f)};
        Optional<std::int32_t> logarithmic{"logarithmic", 0};
    };

    explicit QDXYVector(const Params& p);
    ~QDXYVector() override;

    bool postBuild() override;
    void setValue(const QDSD& value) override;
    QDSD getValue() const override;
    void update();
    void onEditChange();

    bool handleMouseDown(std::int32_t x, std::int32_t y, MASK mask) override;
    bool handleMouseUp(std::int32_t x, std::int32_t y, MASK mask) override;
    bool handleHover(std::int32_t x, std::int32_t y, MASK mask) override;
    void draw() override;

    float getValueX() const { return mValueX; }
    float getValueY() const { return mValueY; }
    float getLogScaleX() const { return mLogScaleX; }
    float getLogScaleY() const { return mLogScaleY; }
    QDLineEditor* getXEntry() const { return mXEntry; }
    QDLineEditor* getYEntry() const { return mYEntry; }
    QDPanel* getTouchArea() const { return mTouchArea; }
    // The candidate value under a pointer position, and the pixel of a value.
    void pixelToValue(std::int32_t x, std::int32_t y, float& vx, float& vy) const;
    void valueToPixel(float vx, float vy, std::int32_t& px, std::int32_t& py) const;
    static float clampAndRound(float value, float min_value, float max_value, float increment);
    // The fast exponential approximation the drag mapping uses.
    static float fastExp(float t);

private:
    // The logarithmic mapping needs maximums above 1; otherwise the area maps linearly.
    bool useLogX() const { return mLogarithmic != 0 && mLogScaleX > 0.f; }
    bool useLogY() const { return mLogarithmic != 0 && mLogScaleY > 0.f; }

    QDTextBox* mXLabel = nullptr;
    QDTextBox* mYLabel = nullptr;
    QDLineEditor* mXEntry = nullptr;
    QDLineEditor* mYEntry = nullptr;
    QDPanel* mTouchArea = nullptr;
    QDViewBorder* mBorder = nullptr;
    float mValueX = 0.f;
    float mValueY = 0.f;
    float mMinValueX;
    float mMaxValueX;
    float mIncrementX;
    float mMinValueY;
    float mMaxValueY;
    float mIncrementY;
    std::int32_t mGhostX = 0;
    std::int32_t mGhostY = 0;
    QDUIColor mArrowColor;
    QDUIColor mGhostColor;
    QDUIColor mAreaColor;
    QDUIColor mGridColor;
    std::int32_t mLogarithmic;
    float mLogScaleX = 0.f;
    float mLogScaleY = 0.f;
};

#endif
