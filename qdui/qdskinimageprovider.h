#ifndef QD_QDSKINIMAGEPROVIDER_H
#define QD_QDSKINIMAGEPROVIDER_H

#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "qderror.h"
#include "qdpointer.h"
#include "qdrect.h"
#include "qduiimage.h"

// UI images by name, read from the skin's "textures" folders: a name is the
// file of that name (".png" added when it has no extension) unless the
// folder's "textures.xml" declares another file and a stretchable centre for
// it. Images are loaded on first use and kept until cleanUp.
class QDSkinImageProvider : public QDImageProviderInterface
{
    QD_LOG_CLASS(QDSkinImageProvider);

public:
    QDSkinImageProvider() = default;
    ~QDSkinImageProvider() override;

    QDPointer<QDUIImage> getUIImage(const std::string& name, std::int32_t priority) override;
    // Images of the asset store are not known here.
    QDPointer<QDUIImage> getUIImageByID(const QDUUID& id, std::int32_t priority) override;
    void cleanUp() override;

    // The process-wide provider that the UI root installs by default.
    static QDSkinImageProvider* getInstance();

private:
    struct Declaration
    {
        std::string mFileName;
        // Pixels of the image, origin bottom left; empty when not declared.
        QDRectBase<int> mScale;
    };

    void readDeclarations();
    QDPointer<QDUIImage> loadImage(const std::string& name, const Declaration& declaration);

    bool mDeclarationsRead = false;
    std::map<std::string, Declaration> mDeclarations;
    std::map<std::string, QDPointer<QDUIImage>> mImages;
    // Names already reported missing, so that a widget drawn every frame
    // does not repeat the search and the warning.
    std::set<std::string> mMissing;
};

#endif
