/*
 * Finds the picture for a UI image name, decodes it and wraps it as a texture, keeping the result
 * per name. getUIImage answers from the loaded images or the set of failed names first; otherwise
 * it reads the declaration files once, settles on a file name and hands over to loadImage. That
 * step turns the file into pixels, pads them to a texture size and works out the clip and scale
 * regions. cleanUp forgets images, failures and declarations together, so the next request starts
 * from disk again.
 */
#include "qdskinimageprovider.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <vector>

#include "qddir.h"
#include "qdgl.h"
#include "qdgltexture.h"
#include "qdimage.h"
#include "qdxmlnode.h"

namespace
{
const std::string DECLARATIONS_FILE = "textures.xml";

// UI images are small; a larger file is not one of them.
constexpr std::uintmax_t MAX_IMAGE_FILE_BYTES = 16 * 1024 * 1024;
constexpr int MAX_IMAGE_SIDE = 2048;

// Returns the whole file, or an empty vector for a missing, empty, oversized or unreadable one, so
// the caller needs just one check. The size is tested before the buffer is allocated, and the
// limit keeps it within the 32-bit length that loadImage passes on.
std::vector<std::uint8_t> readImageFile(const std::string& path)
{
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (error || size == 0 || size > MAX_IMAGE_FILE_BYTES)
    {
        return {};
    }
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size)))
    {
        return {};
    }
    return bytes;
}

// Turns a pixel position into a share of the image side, such as 16 of 64 into 0.25. Positions
// beyond the image are held to 0 or 1. The size must not be zero, which loadImage checks first.
float fraction(int pixels, int size)
{
    return std::clamp(static_cast<float>(pixels) / static_cast<float>(size), 0.f, 1.f);
}
} // namespace

QDSkinImageProvider::~QDSkinImageProvider() = default;

QDSkinImageProvider* QDSkinImageProvider::getInstance()
{
    static QDSkinImageProvider sInstance;
    return &sInstance;
}

QDPointer<QDUIImage> QDSkinImageProvider::getUIImageByID(const QDUUID&, std::int32_t)
{
    return nullptr;
}

void QDSkinImageProvider::cleanUp()
{
    mImages.clear();
    mMissing.clear();
    mDeclarations.clear();
    mDeclarationsRead = false;
}

void QDSkinImageProvider::readDeclarations()
{
    // Set before any work, so a missing directory helper or a file that fails to parse is not
    // tried again until cleanUp resets the flag.
    mDeclarationsRead = true;
    if (!gDirUtilp)
    {
        return;
    }
    // Every skin's file in turn, so that a later skin's entry replaces an
    // earlier one of the same name.
    for (const std::string& path :
         gDirUtilp->findSkinnedFilenames(QDDir::TEXTURES, DECLARATIONS_FILE, QDDir::ALL_SKINS))
    {
        QDXMLNodePtr root;
        if (!QDXMLNode::parseFile(path, root, nullptr) || root.isNull())
        {
            QD_LOG_WARN() << "Unable to parse UI image list file " << path;
            continue;
        }
        for (QDXMLNodePtr node = root->getFirstChild(); node.notNull(); node = node->getNextSibling())
        {
            std::string name;
            if (std::string(node->getNameText()) != "texture" || !node->getAttributeString("name", name) ||
                name.empty())
            {
                continue;
            }
            Declaration declaration;
            if (!node->getAttributeString("file_name", declaration.mFileName))
            {
                declaration.mFileName = name;
            }
            std::int32_t edges[4] = {0, 0, 0, 0};
            const char* edge_names[4] = {"scale.left", "scale.top", "scale.right", "scale.bottom"};
            for (int i = 0; i < 4; ++i)
            {
                node->getAttributeS32(edge_names[i], edges[i]);
            }
            declaration.mScale = QDRectBase<int>(edges[0], edges[1], edges[2], edges[3]);
            mDeclarations[name] = declaration;
        }
    }
}

QDPointer<QDUIImage> QDSkinImageProvider::getUIImage(const std::string& name, std::int32_t)
{
    if (name.empty())
    {
        return nullptr;
    }
    auto found = mImages.find(name);
    if (found != mImages.end())
    {
        return found->second;
    }
    if (mMissing.count(name))
    {
        return nullptr;
    }
    if (!mDeclarationsRead)
    {
        readDeclarations();
    }
    Declaration declaration;
    auto declared = mDeclarations.find(name);
    if (declared != mDeclarations.end())
    {
        declaration = declared->second;
    }
    else
    {
        declaration.mFileName = name;
    }
    // Applies to declared file names as well as bare ones: "button" becomes "button.png", while
    // "panel.tga" is kept.
    if (gDirUtilp && gDirUtilp->getExtension(declaration.mFileName).empty())
    {
        declaration.mFileName += ".png";
    }
    QDPointer<QDUIImage> image = loadImage(name, declaration);
    if (image.isNull())
    {
        mMissing.insert(name);
        return nullptr;
    }
    mImages[name] = image;
    return image;
}

QDPointer<QDUIImage> QDSkinImageProvider::loadImage(const std::string& name, const Declaration& declaration)
{
    // Names come from skin files: they must stay inside the textures folders.
    if (declaration.mFileName.find("..") != std::string::npos || declaration.mFileName.front() == '/')
    {
        QD_LOG_WARN() << "Refusing UI image file outside the skin: " << declaration.mFileName;
        return nullptr;
    }
    const std::string path =
        gDirUtilp ? gDirUtilp->findSkinnedFilename(QDDir::TEXTURES, declaration.mFileName) : std::string();
    if (path.empty())
    {
        QD_LOG_WARN() << "No file for UI image " << name << " (" << declaration.mFileName << ")";
        return nullptr;
    }
    // A path that is not empty can only come from gDirUtilp, so the pointer needs no second check
    // here.
    const std::int8_t codec = QDImageBase::getCodecFromExtension(gDirUtilp->getExtension(path));
    QDPointer<QDImageFormatted> formatted = QDImageFormatted::createFromType(codec);
    QDPointer<QDImageRaw> raw = new QDImageRaw();
    const std::vector<std::uint8_t> bytes = readImageFile(path);
    // The order matters: each step needs the ones before it, and evaluation stops at the first
    // failure. Zero sides are refused because the sizes are divisors further down.
    if (formatted.isNull() || bytes.empty() ||
        !formatted->copyData(bytes.data(), static_cast<std::int32_t>(bytes.size())) ||
        !formatted->updateData() || !formatted->decode(raw.get(), 0.f) || raw->getWidth() == 0 ||
        raw->getHeight() == 0)
    {
        QD_LOG_WARN() << "Unable to read UI image " << name << " from " << path;
        return nullptr;
    }
    // Taken before the padding below, which changes the size that raw reports; the clip region
    // needs both sizes.
    const int width = raw->getWidth();
    const int height = raw->getHeight();
    if (width > MAX_IMAGE_SIDE || height > MAX_IMAGE_SIDE)
    {
        QD_LOG_WARN() << "UI image " << name << " is too large: " << width << "x" << height;
        return nullptr;
    }
    // Textures have sides of powers of two: the file's pixels take the
    // bottom left of a larger texture and the image clips to them.
    if (!raw->expandToPowerOfTwo(MAX_IMAGE_SIDE, false))
    {
        QD_LOG_WARN() << "Unable to make a texture of UI image " << name;
        return nullptr;
    }
    QDPointer<QDGLTexture> texture = new QDGLTexture(raw.get(), false);
    texture->setAddressMode(QDTexUnit::TAM_CLAMP);
    QDPointer<QDUIImage> image = new QDUIImage(name, texture.get());
    // A 48x20 file padded to 64x32 gets a right edge of 48 / 64 = 0.75 and a top edge of 20 / 32 =
    // 0.625, which leaves the padding out of view.
    image->setClipRegion(QDRectf(0.f, static_cast<float>(height) / raw->getHeight(),
                                 static_cast<float>(width) / raw->getWidth(), 0.f));
    if (declaration.mScale != QDRectBase<int>())
    {
        // These fractions are of the file's own size, not of the padded texture: a left edge of 12
        // in a file 48 pixels wide gives 0.25.
        image->setScaleRegion(QDRectf(
            fraction(declaration.mScale.mLeft, width), fraction(declaration.mScale.mTop, height),
            fraction(declaration.mScale.mRight, width), fraction(declaration.mScale.mBottom, height)));
    }
    return image;
}
