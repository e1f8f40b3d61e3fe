#ifndef QD_QDUIIMAGE_H
#define QD_QDUIIMAGE_H

#include "qdcolor4.h"
#include "qdgltexture.h"
#include "qdinitparam.h"
#include "qdpointer.h"
#include "qdrect.h"
#include "qdrefcount.h"
#include "qdvector3.h"

#include <boost/signals2.hpp>

#include <memory>
#include <string>
#include <vector>

// A named user-interface image: a texture or part of it, with a stretchable
// centre for nine-slice drawing.
class QDUIImage : public QDRefCount
{
public:
    enum EScaleStyle
    {
        SCALE_INNER = 0,
        SCALE_OUTER
    };
    using image_loaded_signal_t = boost::signals2::signal<void()>;

    QDUIImage(const std::string& name, QDPointer<QDTexture> image);

    void setClipRegion(const QDRectf& rect) { mClipRect = rect; }
    void setScaleRegion(const QDRectf& rect) { mScaleRect = rect; }
    void setScaleStyle(EScaleStyle style) { mScaleStyle = style; }
    const QDRectf& getClipRegion() const { return mClipRect; }
    const QDRectf& getScaleRegion() const { return mScaleRect; }
    EScaleStyle getScaleStyle() const { return mScaleStyle; }
    QDTexture* getImage() const { return mImage.get(); }
    const std::string& getName() const { return mName; }

    virtual std::int32_t getWidth() const;
    virtual std::int32_t getHeight() const;

    void draw(std::int32_t x, std::int32_t y, const QDColor4& color = QDColor4(1.f, 1.f, 1.f, 1.f)) const;
    void draw(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
              const QDColor4& color = QDColor4(1.f, 1.f, 1.f, 1.f)) const;
    void drawSolid(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                   const QDColor4& color) const;
    void draw3D(const QDVector3& origin, const QDVector3& xAxis, const QDVector3& yAxis, const QDRect& rect,
                const QDColor4& color);

    boost::signals2::connection addLoadedCallback(const image_loaded_signal_t::slot_type& cb);
    void onImageLoaded();

protected:
    ~QDUIImage() override;

private:
    std::unique_ptr<image_loaded_signal_t> mLoadedSignal;
    std::string mName;
    QDRectf mScaleRect{0.f, 1.f, 1.f, 0.f};
    QDRectf mClipRect{0.f, 1.f, 1.f, 0.f};
    QDPointer<QDTexture> mImage;
    EScaleStyle mScaleStyle = SCALE_INNER;
};

// The application's UI image list as 2D drawing sees it.
class QDImageProviderInterface
{
public:
    using callback_t = void (*)();

    virtual ~QDImageProviderInterface();
    virtual QDPointer<QDUIImage> getUIImage(const std::string& name, std::int32_t priority) = 0;
    virtual QDPointer<QDUIImage> getUIImageByID(const QDUUID& id, std::int32_t priority) = 0;
    virtual void cleanUp() = 0;

    void addOnRemovalCallback(callback_t cb) { mOnRemovalCallbacks.push_back(cb); }
    void removeOnRemovalCallback(callback_t cb);

private:
    std::vector<callback_t> mOnRemovalCallbacks;
};

namespace QDInitParam
{
// An image named in XUI: looked up through 2D drawing's image provider, which
// keeps it alive; "none" means no image, and an unknown name keeps the value.
template <>
class ParamValue<QDUIImage*, false> : public CustomBlockParamValue<ParamValue<QDUIImage*, false>, QDUIImage*>
{
    using super_t = CustomBlockParamValue<ParamValue<QDUIImage*, false>, QDUIImage*>;

public:
    using value_t = QDUIImage*;

    Optional<std::string> name{"name"};

    ParamValue(QDUIImage* value = nullptr) : super_t(value)
    {
        addSynonym(name, "");
        updateBlockFromValue(false);
    }
    ParamValue(const ParamValue&) = default;
    ParamValue& operator=(const ParamValue&) = default;

    void updateValueFromBlock();
    void updateBlockFromValue(bool make_block_authoritative);
};

// Two empty values are different: a missing image never matches.
template <>
struct ParamCompare<QDUIImage*>
{
    static bool equals(QDUIImage* a, QDUIImage* b) { return a == b && a != nullptr; }
};
} // namespace QDInitParam

using QDUIImageParamValue = QDInitParam::ParamValue<QDUIImage*, false>;

#endif
