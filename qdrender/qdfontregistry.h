#ifndef QD_QDFONTREGISTRY_H
#define QD_QDFONTREGISTRY_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class QDFontGL;
class QDXMLNode;

// The key of a font: family, size name and style, with the files it is
// loaded from.
class QDFontDescriptor
{
public:
    QDFontDescriptor() = default;
    QDFontDescriptor(const std::string& name, const std::string& size, std::uint8_t style);
    QDFontDescriptor(const std::string& name, const std::string& size, std::uint8_t style,
                     const std::vector<std::string>& fileNames, const std::vector<std::string>& collectionFileNames);

    QDFontDescriptor normalize() const;
    bool operator<(const QDFontDescriptor& other) const;
    bool isTemplate() const { return mSize == s_template_string; }

    const std::string& getName() const { return mName; }
    void setName(const std::string& name) { mName = name; }
    const std::string& getSize() const { return mSize; }
    void setSize(const std::string& size) { mSize = size; }
    std::uint8_t getStyle() const { return mStyle; }
    void setStyle(std::uint8_t style) { mStyle = style; }
    const std::vector<std::string>& getFileNames() const { return mFileNames; }
    std::vector<std::string>& getFileNames() { return mFileNames; }
    const std::vector<std::string>& getFontCollectionsList() const { return mFontCollectionFileNames; }
    std::vector<std::string>& getFontCollectionsList() { return mFontCollectionFileNames; }

    static const std::string s_template_string;

private:
    std::string mName;
    std::string mSize;
    std::vector<std::string> mFileNames;
    std::vector<std::string> mFontCollectionFileNames;
    std::uint8_t mStyle = 0;
};

// Turns font requests into fonts from the font list files, with templates
// per family and style and fallback faces.
class QDFontRegistry
{
public:
    using font_reg_map_t = std::map<QDFontDescriptor, QDFontGL*>;
    using string_vec_t = std::vector<std::string>;

    explicit QDFontRegistry(bool createGLTextures);
    ~QDFontRegistry();
    QDFontRegistry(const QDFontRegistry&) = delete;
    QDFontRegistry& operator=(const QDFontRegistry&) = delete;

    // Reads every layer of the font list: the skinned files of that name, or
    // the one file when the name is a path to an existing file.
    bool parseFontInfo(const std::string& xmlFilename);
    bool parseFontFile(const std::string& path);
    QDFontGL* getFont(const QDFontDescriptor& desc);
    QDFontGL* createFont(const QDFontDescriptor& desc);
    const QDFontDescriptor* getMatchingFontDesc(const QDFontDescriptor& desc);
    const QDFontDescriptor* getClosestFontTemplate(const QDFontDescriptor& desc);
    void reset();
    void destroyGL();

    const font_reg_map_t& getFonts() const { return mFontMap; }
    bool nameToSize(const std::string& sizeName, float& size) const;

    // Files appended to every font's list; the platform's last resort.
    static string_vec_t sFinalFallbackFiles;
    // Extra folders searched after the local and system font folders.
    static string_vec_t sExtraFontPaths;

private:
    bool parseFontInfoNode(QDXMLNode* node);
    void readFontElement(QDXMLNode* node, QDFontDescriptor& desc);

    font_reg_map_t mFontMap;
    std::map<std::string, float> mFontSizes;
    string_vec_t mUltimateFallbackList;
    bool mCreateGLTextures;
};

#endif
