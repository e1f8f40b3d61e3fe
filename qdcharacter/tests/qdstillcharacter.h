#ifndef QD_QDSTILLCHARACTER_H
#define QD_QDSTILLCHARACTER_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "qdcharacter.h"

// A character standing still at the agent origin, on ground that lies under
// every point asked about; the deriving class builds its joints under mRoot
// into mJoints, numbered by their place there. Free of the test framework, so
// that benchmarks and fuzz targets can use it too.
class QDStillCharacter : public QDCharacter
{
public:
    QDStillCharacter(const char* prefix, float pixel_area, const QDUUID& id)
        : mPrefix(prefix), mPixelArea(pixel_area), mID(id)
    {
        mRoot.setName("mRoot");
    }
    ~QDStillCharacter() override { mMotionController.deleteAllMotions(); }

    const char* getAnimationPrefix() override { return mPrefix; }
    QDJoint* getRootJoint() const override { return const_cast<QDJoint*>(&mRoot); }
    QDVector3 getCharacterPosition() override { return QDVector3(); }
    QDQuaternion getCharacterRotation() override { return QDQuaternion(); }
    QDVector3 getCharacterVelocity() override { return QDVector3(); }
    QDVector3 getCharacterAngularVelocity() override { return QDVector3(); }
    void getGround(const QDVector3& in, QDVector3& out, QDVector3& norm) override
    {
        out = in;
        norm = QDVector3(0.f, 0.f, 1.f);
    }
    QDJoint* getCharacterJoint(std::uint32_t i) override
    {
        return i < mJoints.size() ? mJoints[i].get() : nullptr;
    }
    float getTimeDilation() override { return 1.f; }
    float getPixelArea() const override { return mPixelArea; }
    QDPolyMesh* getHeadMesh() override { return nullptr; }
    QDPolyMesh* getUpperBodyMesh() override { return nullptr; }
    QDVector3d getPosGlobalFromAgent(const QDVector3& p) override
    {
        return QDVector3d(p.mV[0], p.mV[1], p.mV[2]);
    }
    QDVector3 getPosAgentFromGlobal(const QDVector3d& p) override { return QDVector3(p); }
    void addDebugText(const std::string&) override {}
    const QDUUID& getID() const override { return mID; }

protected:
    QDJoint mRoot;
    std::vector<std::unique_ptr<QDJoint>> mJoints;

private:
    const char* mPrefix;
    float mPixelArea;
    QDUUID mID;
};

#endif
