/*
 * Builds fonts on request from templates read out of XML font lists, and keeps both in one map.
 * Parsing adds template descriptors with a null font pointer and collects point sizes by name; it
 * has to run before the first request, since a request needs both. A request is looked up by its
 * descriptor as given; on a miss it is normalized, matched to the closest template, and loaded
 * from that template's files, then the default template's, then the fallback list. The first face
 * that loads becomes the font, later ones its fallbacks.
 */
#include "qdfontregistry.h"

#include "qddir.h"
#include "qderror.h"
#include "qdfontfreetype.h"
#include "qdfontgl.h"
#include "qdwindow.h"
#include "qdxmlnode.h"

#include <algorithm>
#include <bit>
#include <filesystem>

const std::string QDFontDescriptor::s_template_string = "TEMPLATE";

QDFontRegistry::string_vec_t QDFontRegistry::sFinalFallbackFiles;
// createFont() joins these to file names by plain concatenation, so an entry must end with a
// slash.
QDFontRegistry::string_vec_t QDFontRegistry::sExtraFontPaths = {"/usr/share/fonts/", "/usr/local/share/fonts/"};

namespace
{

bool removeSubstring(std::string& text, const std::string& word)
{
    std::size_t pos = text.find(word);
    if (pos == std::string::npos)
    {
        return false;
    }
    text.erase(pos, word.size());
    return true;
}

// The os blocks of the font list whose files apply on this platform.
bool isOurPlatform(const std::string& name)
{
    return name == "Linux";
}

} // namespace

QDFontDescriptor::QDFontDescriptor(const std::string& name, const std::string& size, std::uint8_t style)
    : mName(name), mSize(size), mStyle(style)
{
}

QDFontDescriptor::QDFontDescriptor(const std::string& name, const std::string& size, std::uint8_t style,
                                   const std::vector<std::string>& fileNames,
                                   const std::vector<std::string>& collectionFileNames)
    : mName(name), mSize(size), mFileNames(fileNames), mFontCollectionFileNames(collectionFileNames), mStyle(style)
{
}

// Orders by name, then style, then size. The file lists take no part, so descriptors with
// different files can be the same map key.
bool QDFontDescriptor::operator<(const QDFontDescriptor& other) const
{
    if (mName != other.mName)
    {
        return mName < other.mName;
    }
    if (mStyle != other.mStyle)
    {
        return mStyle < other.mStyle;
    }
    return mSize < other.mSize;
}

// Moves size and style words out of the name, so that differently spelled requests meet at one
// key. With the name "SansSerifBoldHuge", an empty size and style 0, "Huge" is cut out and becomes
// the size, then "Bold" is cut out and sets the BOLD bit, which leaves the name "SansSerif".
QDFontDescriptor QDFontDescriptor::normalize() const
{
    std::string name = mName;
    std::string size = mSize;
    std::uint8_t style = mStyle;
    // A size word in the name overrides the size field, even the template marker. The tests run
    // one after another without an else, so with several size words the last test that hits
    // decides.
    if (removeSubstring(name, "Small"))
    {
        size = "Small";
    }
    if (removeSubstring(name, "Big"))
    {
        size = "Large";
    }
    if (removeSubstring(name, "Medium"))
    {
        size = "Medium";
    }
    if (removeSubstring(name, "Large"))
    {
        size = "Large";
    }
    if (removeSubstring(name, "Huge"))
    {
        size = "Huge";
    }
    if (size.empty())
    {
        size = name.find("Monospace") != std::string::npos ? "Monospace" : "Medium";
    }
    std::uint8_t added = 0;
    if (removeSubstring(name, "Bold"))
    {
        added |= QDFontGL::BOLD;
    }
    if (removeSubstring(name, "Italic"))
    {
        added |= QDFontGL::ITALIC;
    }
    // Style bits other than BOLD and ITALIC are dropped here and take no part in matching.
    style = std::uint8_t((style & (QDFontGL::BOLD | QDFontGL::ITALIC)) | added);
    return QDFontDescriptor(name, size, style, mFileNames, mFontCollectionFileNames);
}

QDFontRegistry::QDFontRegistry(bool createGLTextures)
    : mUltimateFallbackList(QDWindow::getDynamicFallbackFontList()), mCreateGLTextures(createGLTextures)
{
    // The static list is copied behind the files QDWindow supplies, so changing
    // sFinalFallbackFiles later has no effect on an existing registry.
    mUltimateFallbackList.insert(mUltimateFallbackList.end(), sFinalFallbackFiles.begin(), sFinalFallbackFiles.end());
}

QDFontRegistry::~QDFontRegistry()
{
    for (auto& [desc, font] : mFontMap)
    {
        delete font;
    }
    mFontMap.clear();
}

bool QDFontRegistry::parseFontInfo(const std::string& xmlFilename)
{
    std::vector<std::string> paths;
    if (std::filesystem::path(xmlFilename).is_absolute())
    {
        paths.push_back(xmlFilename);
    }
    else if (gDirUtilp)
    {
        paths = gDirUtilp->findSkinnedFilenames(QDDir::XUI, xmlFilename);
        if (paths.empty())
        {
            // The installed list of the application's fonts folder.
            std::string installed = gDirUtilp->getAppRODataDir() + "/fonts/" + xmlFilename;
            if (std::filesystem::exists(installed))
            {
                paths.push_back(installed);
            }
        }
    }
    bool ok = false;
    for (const std::string& path : paths)
    {
        // The call stands left of the || so that it runs for every path. Turned round, the first
        // success would keep later layers from being parsed.
        ok = parseFontFile(path) || ok;
    }
    return ok;
}

bool QDFontRegistry::parseFontFile(const std::string& path)
{
    QDXMLNodePtr root;
    if (!QDXMLNode::parseFile(path, root, nullptr))
    {
        return false;
    }
    if (root.isNull() || std::string(root->getNameText()) != "fonts")
    {
        QD_LOG_WARN("render") << "Bad font info file: " << path;
        return false;
    }
    std::string ignored;
    root->getAttributeString("name", ignored);
    return parseFontInfoNode(root.get());
}

void QDFontRegistry::readFontElement(QDXMLNode* node, QDFontDescriptor& desc)
{
    for (QDXMLNodePtr child = node->getFirstChild(); child.notNull(); child = child->getNextSibling())
    {
        std::string childName = child->getNameText();
        if (childName == "file")
        {
            std::string file = child->getTextContents();
            desc.getFileNames().push_back(file);
            bool collection = false;
            // A collection file goes into both lists: the first gives the loading order, the
            // second marks the names whose faces createFont() goes through one by one.
            if (child->hasAttribute("load_collection") && child->getAttributeBOOL("load_collection", collection) &&
                collection)
            {
                desc.getFontCollectionsList().push_back(file);
            }
        }
        else if (childName == "os")
        {
            std::string osName;
            if (child->getAttributeString("name", osName) && isOurPlatform(osName))
            {
                readFontElement(child.get(), desc);
            }
        }
    }
}

bool QDFontRegistry::parseFontInfoNode(QDXMLNode* root)
{
    for (QDXMLNodePtr node = root->getFirstChild(); node.notNull(); node = node->getNextSibling())
    {
        std::string elementName = node->getNameText();
        if (elementName == "font")
        {
            std::string name;
            node->getAttributeString("name", name);
            std::string styleText;
            std::uint8_t style = 0;
            if (node->getAttributeString("font_style", styleText))
            {
                style = QDFontGL::getStyleFromString(styleText);
            }
            QDFontDescriptor desc(name, QDFontDescriptor::s_template_string, style);
            readFontElement(node.get(), desc);
            QDFontDescriptor norm = desc.normalize();
            const QDFontDescriptor* match = getMatchingFontDesc(desc);
            if (!match)
            {
                mFontMap[norm] = nullptr;
            }
            else
            {
                // New files go ahead of the stored ones, so a later layer takes precedence. If the
                // entry holds A and this element lists B, the result is B, A, and createFont()
                // tries B first.
                std::vector<std::string> files = desc.getFileNames();
                files.insert(files.end(), match->getFileNames().begin(), match->getFileNames().end());
                std::vector<std::string> collections = desc.getFontCollectionsList();
                collections.insert(collections.end(), match->getFontCollectionsList().begin(),
                                   match->getFontCollectionsList().end());
                // Copied before the erase, because match points at the key inside the map entry.
                // The erase itself is needed since operator[] keeps the stored key, and with it
                // the old file lists, when an equal key exists.
                QDFontDescriptor replaced(match->getName(), match->getSize(), match->getStyle(), files, collections);
                mFontMap.erase(*match);
                mFontMap[replaced] = nullptr;
            }
        }
        else if (elementName == "font_size")
        {
            std::string sizeName;
            float size = 0.f;
            if (node->getAttributeString("name", sizeName) && node->getAttributeF32("size", size))
            {
                mFontSizes[sizeName] = size;
            }
        }
    }
    return true;
}

bool QDFontRegistry::nameToSize(const std::string& sizeName, float& size) const
{
    auto it = mFontSizes.find(sizeName);
    if (it == mFontSizes.end())
    {
        return false;
    }
    size = it->second;
    return true;
}

// The result points at a key inside the map. It survives insertions, but not the erasure of its
// own entry.
const QDFontDescriptor* QDFontRegistry::getMatchingFontDesc(const QDFontDescriptor& desc)
{
    auto it = mFontMap.find(desc.normalize());
    return it == mFontMap.end() ? nullptr : &it->first;
}

// Picks the template that covers most of the requested style without adding to it. For a request
// of BOLD and ITALIC with plain, BOLD and ITALIC templates, plain covers no bit and the others one
// each; BOLD wins whichever of the two comes first in the map.
const QDFontDescriptor* QDFontRegistry::getClosestFontTemplate(const QDFontDescriptor& desc)
{
    if (const QDFontDescriptor* exact = getMatchingFontDesc(desc))
    {
        return exact;
    }
    QDFontDescriptor norm = desc.normalize();
    const QDFontDescriptor* best = nullptr;
    for (const auto& [key, font] : mFontMap)
    {
        if (!key.isTemplate() || key.getName() != norm.getName() || (key.getStyle() & ~norm.getStyle()))
        {
            continue;
        }
        if (!best)
        {
            best = &key;
            continue;
        }
        std::uint8_t shared = key.getStyle() & norm.getStyle();
        std::uint8_t bestShared = best->getStyle() & norm.getStyle();
        if (std::popcount(shared) > std::popcount(bestShared) || (shared & QDFontGL::BOLD))
        {
            best = &key;
        }
    }
    return best;
}

// Stores the font under desc as given, not under the normalized key, because getFont() looks it up
// that way. An unknown size, a missing template or an empty file list returns null without
// touching the map. Unlike getFont(), it does not check for an entry of desc first and does not
// generate the ASCII glyphs.
QDFontGL* QDFontRegistry::createFont(const QDFontDescriptor& desc)
{
    QDFontDescriptor norm = desc.normalize();
    float pointSize = 0.f;
    if (!nameToSize(norm.getSize(), pointSize))
    {
        QD_LOG_WARN("render") << "createFont unrecognized size " << norm.getSize();
        return nullptr;
    }
    QD_LOG_INFO("render") << "createFont " << norm.getName() << " size " << norm.getSize() << " style "
                          << int(norm.getStyle());
    QDFontDescriptor templateKey(norm.getName(), QDFontDescriptor::s_template_string, norm.getStyle());
    const QDFontDescriptor* match = getClosestFontTemplate(templateKey);
    if (!match)
    {
        QD_LOG_WARN("render") << "createFont failed, no template found for " << norm.getName() << " style ["
                              << int(norm.getStyle()) << "]";
        return nullptr;
    }
    // The template's style can be less than the requested one. If SansSerif has just a plain
    // template, a BOLD request at Medium looks here for SansSerif, Medium, style 0, and shares
    // that font's face if it is already loaded.
    QDFontDescriptor exact(match->getName(), norm.getSize(), match->getStyle(), match->getFileNames(),
                           match->getFontCollectionsList());
    auto existing = mFontMap.find(exact);
    if (existing != mFontMap.end() && existing->second)
    {
        QD_LOG_INFO("render") << "-- matching font exists: " << exact.getName() << " size " << exact.getSize()
                              << " style " << int(exact.getStyle());
        QDFontGL* font = new QDFontGL();
        font->setFontDesc(desc);
        // This must come before the delete: desc can equal exact, and then the entry being deleted
        // is the font whose face is shared.
        font->shareFace(*existing->second);
        delete mFontMap[desc];
        mFontMap[desc] = font;
        return font;
    }
    std::vector<std::string> files = match->getFileNames();
    std::vector<std::string> collections = match->getFontCollectionsList();
    if (const QDFontDescriptor* defaults =
            getMatchingFontDesc(QDFontDescriptor("default", QDFontDescriptor::s_template_string, 0)))
    {
        files.insert(files.end(), defaults->getFileNames().begin(), defaults->getFileNames().end());
        collections.insert(collections.end(), defaults->getFontCollectionsList().begin(),
                           defaults->getFontCollectionsList().end());
    }
    files.insert(files.end(), mUltimateFallbackList.begin(), mUltimateFallbackList.end());
    if (files.empty())
    {
        QD_LOG_WARN("render") << "createFont failed, no file names specified";
        return nullptr;
    }
    std::string localPath = QDFontGL::getFontPathLocal();
    std::string systemPath = QDFontGL::getFontPathSystem();
    QDFontGL* result = nullptr;
    bool firstFound = true;
    QDFontFreetype::font_vector_t fallbacks;
    for (const std::string& file : files)
    {
        std::vector<std::string> candidates = {localPath + file, systemPath + file};
        for (const std::string& extra : sExtraFontPaths)
        {
            candidates.push_back(extra + file);
        }
        bool isCollection = std::find(collections.begin(), collections.end(), file) != collections.end();
        bool loaded = false;
        for (const std::string& path : candidates)
        {
            // Without GL textures even the main face is loaded as a fallback; otherwise just the
            // faces after the first are.
            bool isFallback = result ? true : !mCreateGLTextures;
            auto font = std::make_unique<QDFontGL>();
            std::int32_t faces = isCollection ? font->getNumFaces(path) : 1;
            for (std::int32_t i = 0; i < faces; ++i)
            {
                auto face = i == 0 ? std::move(font) : std::make_unique<QDFontGL>();
                if (!face->loadFace(path, pointSize, QDFontGL::sVertDPI, QDFontGL::sHorizDPI, 2, isFallback, i))
                {
                    continue;
                }
                loaded = true;
                if (firstFound)
                {
                    result = face.release();
                    firstFound = false;
                    // The flag was set before the loop over the faces, so the remaining faces of a
                    // collection need the change here.
                    isFallback = true;
                }
                else
                {
                    fallbacks.push_back(face->getFace());
                }
            }
            if (loaded)
            {
                break;
            }
        }
        if (!loaded)
        {
            // A face that cannot be loaded is skipped: the next file serves.
            QD_LOG_INFO_ONCE("QDFontRegistry") << "Couldn't load font " << file;
        }
    }
    if (result)
    {
        if (!fallbacks.empty())
        {
            result->getFace()->setFallbackFonts(fallbacks);
        }
        result->setFontDesc(desc);
    }
    else
    {
        QD_LOG_WARN("render") << "createFont failed in some way";
    }
    delete mFontMap[desc];
    // A null result is stored as well, so getFont() answers the next request for desc from the map
    // without trying the files again.
    mFontMap[desc] = result;
    return result;
}

// A hit returns whatever is stored, which is null for a template or for a request whose files
// failed to load. The registry owns the result, so callers must not delete it.
QDFontGL* QDFontRegistry::getFont(const QDFontDescriptor& desc)
{
    auto it = mFontMap.find(desc);
    if (it != mFontMap.end())
    {
        return it->second;
    }
    QDFontGL* font = createFont(desc);
    if (font)
    {
        font->generateASCIIglyphs();
        return font;
    }
    QD_LOG_WARN("render") << "getFont failed, name " << desc.getName() << " style=[" << int(desc.getStyle()) << "]"
                          << " size=[" << desc.getSize() << "]";
    return nullptr;
}

void QDFontRegistry::reset()
{
    for (auto& [desc, font] : mFontMap)
    {
        if (font)
        {
            font->reset();
        }
    }
}

void QDFontRegistry::destroyGL()
{
    for (auto& [desc, font] : mFontMap)
    {
        if (font)
        {
            font->destroyGL();
        }
    }
}
