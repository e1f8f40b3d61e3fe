#ifndef QD_QDSETTINGSTESTCLASSES_H
#define QD_QDSETTINGSTESTCLASSES_H

#include "qdsd.h"
#include "qdsettingsday.h"
#include "qdsettingssky.h"
#include "qdsettingswater.h"

#include <initializer_list>
#include <memory>

// Settings of each kind made whole, as the viewer's own kinds would make
// them; free of the test framework, so that benchmarks and fuzz targets can
// use them too.
class QDTestSky : public QDSettingsSky
{
public:
    QDTestSky() = default;
    explicit QDTestSky(const QDSD& data) : QDSettingsSky(data) {}
    ptr_t buildClone() const override { return std::make_shared<QDTestSky>(cloneSettings()); }
};

class QDTestWater : public QDSettingsWater
{
public:
    QDTestWater() = default;
    explicit QDTestWater(const QDSD& data) : QDSettingsWater(data) {}
    ptr_t buildClone() const override { return std::make_shared<QDTestWater>(cloneSettings()); }
};

// A day cycle whose frames are the test sky and water.
class QDTestDay : public QDSettingsDay
{
public:
    explicit QDTestDay(const QDSD& data) : QDSettingsDay(data) {}
    ptr_t buildClone() const override { return std::make_shared<QDTestDay>(getSettings()); }
    ptr_t buildDeepCloneAndUncompress() const override { return buildClone(); }
    QDSettingsSky::ptr_t getDefaultSky() const override
    {
        return std::make_shared<QDTestSky>(QDSettingsSky::defaults());
    }
    QDSettingsWater::ptr_t getDefaultWater() const override
    {
        return std::make_shared<QDTestWater>(QDSettingsWater::defaults());
    }
    QDSettingsSky::ptr_t buildSky(QDSD settings) const override
    {
        return std::make_shared<QDTestSky>(settings);
    }
    QDSettingsWater::ptr_t buildWater(QDSD settings) const override
    {
        return std::make_shared<QDTestWater>(settings);
    }
};

inline QDSD qdArrayOf(std::initializer_list<QDSD> values)
{
    QDSD array = QDSD::emptyArray();
    for (const QDSD& v : values)
    {
        array.append(v);
    }
    return array;
}

#endif
