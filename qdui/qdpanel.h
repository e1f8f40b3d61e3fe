/*
 * Declares a container control that can be built from an XML node or from a file and that reaches
 * its child controls by name. It holds two complete sets of background settings, opaque and alpha,
 * and one flag decides which set the background getters return. Sub-panels can come from two
 * sources: factories that an individual panel keeps in its own map, and a program-wide table of
 * builders keyed by class name, which injector objects fill as they are constructed. The static
 * factory stack is shared by all panels, so the build scopes of nested panels meet there.
 */
#ifndef QD_QDPANEL_H
#define QD_QDPANEL_H

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "qduicolor.h"
#include "qduiimage.h"
#include "qduictrl.h"
#include "qduistring.h"
#include "qdviewborder.h"
#include "qdxmlnode.h"

class QDButton;
class QDPanel;

// A factory of one sub-panel, offered by an enclosing panel while its XUI is
// read: the function is called with the user data and returns the new panel.
struct QDCallbackMap
{
    using callback_t = std::function<void*(void*)>;

    // Needed by std::map, whose operator[] makes an empty entry before assigning to it. Calling
    // the empty callback throws std::bad_function_call.
    QDCallbackMap() = default;
    QDCallbackMap(callback_t callback, void* data) : mCallback(std::move(callback)), mData(data) {}

    // The result is a void pointer, so the compiler can't check its type. A class with several
    // bases must be converted to the type the caller casts back to before it becomes void*.
    callback_t mCallback;
    // A raw pointer that this struct never frees; it has to stay valid for as long as the entry
    // may be called.
    void* mData = nullptr;
};

// The container control that windows, side panels and tab pages are made
// of; built from a "panel" element or a whole XUI file.
class QDPanel : public QDUICtrl
{
    QD_LOG_CLASS(QDPanel);

public:
    struct LocalizedString : public QDInitParam::Block<LocalizedString>
    {
        Mandatory<std::string> name{"name"};
        Mandatory<std::string> value{"value"};
    };

    struct Params : public QDInitParam::Block<Params, QDUICtrl::Params>
    {
        // Both background flags default to false as well, so a plain panel asks for neither border
        // nor background, and its getters answer from the alpha set.
        Optional<bool> has_border{"border", false};
        Optional<QDViewBorder::Params> border{""};
        Optional<bool> background_visible{"background_visible", false};
        Optional<bool> background_opaque{"background_opaque", false};
        Optional<QDUIColor> bg_opaque_color{"bg_opaque_color"};
        Optional<QDUIColor> bg_alpha_color{"bg_alpha_color"};
        Optional<QDUIColor> bg_opaque_image_overlay{"bg_opaque_image_overlay"};
        Optional<QDUIColor> bg_alpha_image_overlay{"bg_alpha_image_overlay"};
        Optional<QDUIImage*> bg_opaque_image{"bg_opaque_image"};
        Optional<QDUIImage*> bg_alpha_image{"bg_alpha_image"};
        Optional<std::int32_t> min_width{"min_width", 100};
        Optional<std::int32_t> min_height{"min_height", 100};
        Optional<std::string> filename{"filename"};
        Optional<std::string> class_name{"class"};
        Optional<std::string> help_topic{"help_topic"};
        // May be repeated. The panel keeps its strings in a map, so there is one value per name.
        Multiple<LocalizedString> strings{"string"};
        Optional<CommitCallbackParam> visible_callback{"visible_callback"};
        Optional<bool> accepts_badge{"accepts_badge", false};

        Params();
    };

    // The default argument lets a panel be made without arguments, as the new T() in
    // defaultPanelClassBuilder requires.
    explicit QDPanel(const Params& params = getDefaultParams());
    ~QDPanel() override;

    static QDView* fromXML(QDXMLNodePtr node, QDView* parent, QDXMLNodePtr output_node);
    bool initPanelXML(QDXMLNodePtr node, QDView* parent, QDXMLNodePtr output_node,
                      const Params& default_params);
    bool buildFromFile(const std::string& filename, const Params& default_params = getDefaultParams());
    void initFromParams(const Params& params);
    static const Params& getDefaultParams();

    bool isPanel() const override { return true; }
    void draw() override;
    bool handleKeyHere(KEY key, MASK mask) override;
    void setFocus(bool take_focus) override;
    void onVisibilityChange(bool new_visibility) override;
    // Does nothing here, like onOpen, so an override has no base behaviour to preserve by calling
    // up.
    virtual void refresh() {}
    virtual void clearCtrls();
    virtual void onOpen(const QDSD&) {}

    // Callbacks only this panel's XUI (and panels nested in it) can name.
    CommitCallbackRegistry::ScopedRegistrar& getCommitCallbackRegistrar() { return mCommitCallbackRegistrar; }
    EnableCallbackRegistry::ScopedRegistrar& getEnableCallbackRegistrar() { return mEnableCallbackRegistrar; }

    // Sub-panel factories by element name; filled before the panel is built.
    using factory_map_t = std::map<std::string, QDCallbackMap>;
    // Returned by reference so that callers add entries directly. Assigning to a name already
    // present replaces its factory.
    factory_map_t& getFactoryMap() { return mFactoryMap; }
    // Being static, it has no panel whose own map it could read; sFactoryStack is the shared place
    // that leads to such maps.
    static QDPanel* createFactoryPanel(const std::string& name);

    // A boost connection does not disconnect when it is destroyed. A caller whose callback can
    // outlive what it captures must keep the result and disconnect it.
    boost::signals2::connection setVisibleCallback(const commit_callback_t& cb);

    // The button Return presses.
    void setDefaultBtn(QDButton* button = nullptr);
    void setDefaultBtn(const std::string& name);
    // Callers must allow for null, since a panel may have no default button and the handle is
    // weak. The handle stores a QDView, so getting the button back takes a downcast.
    QDButton* getDefaultBtn() const;

    void addBorder(QDViewBorder::Params p);
    void setBorderVisible(bool visible);
    // Null as long as the panel has no border.
    QDViewBorder* getBorder() const { return mBorder; }

    // Lets a caller tell a missing string from one that is present but empty. Looking with count
    // adds no entry, as operator[] would.
    bool hasString(const std::string& name) const { return mUIStrings.count(name) != 0; }
    std::string getString(const std::string& name) const;
    std::string getString(const std::string& name, const QDStringUtil::format_map_t& args) const;

    void childSetVisible(const std::string& name, bool visible);
    void childSetEnabled(const std::string& name, bool enabled);
    void childSetValue(const std::string& name, const QDSD& value);
    QDSD childGetValue(const std::string& name) const;
    bool childSetTextArg(const std::string& name, const std::string& key, const std::string& text);
    bool childSetLabelArg(const std::string& name, const std::string& key, const std::string& text);
    void childSetColor(const std::string& name, const QDColor4& color);
    QDCtrlSelectionInterface* childGetSelectionInterface(const std::string& name) const;
    QDCtrlListInterface* childGetListInterface(const std::string& name) const;
    // The data pointer is handed over raw, so it must stay valid for as long as the child can
    // commit.
    void childSetCommitCallback(const std::string& name, void (*cb)(QDUICtrl*, void*), void* data);
    void childSetAction(const std::string& name, const commit_callback_t& cb);
    void childSetAction(const std::string& name, void (*cb)(void*), void* data);
    std::vector<QDUICtrl*> getCtrlList() const;
    void setCtrlsEnabled(bool enabled);

    const std::string& getXMLFilename() const { return mXMLFilename; }
    void setXMLFilename(const std::string& filename) { mXMLFilename = filename; }
    const std::string& getHelpTopic() const { return mHelpTopic; }
    const QDUIString& getLabel() const { return mLabel; }
    void setLabel(const std::string& label) { mLabel = label; }
    bool getBackgroundVisible() const { return mBgVisible; }
    void setBackgroundVisible(bool visible) { mBgVisible = visible; }
    bool getBackgroundOpaque() const { return mBgOpaque; }
    void setBackgroundOpaque(bool opaque) { mBgOpaque = opaque; }
    // This getter and the two below choose by mBgOpaque alone and ignore mBgVisible. For example,
    // if just bg_opaque_color was given and the panel is not opaque, getBackgroundColor still
    // returns mBgAlphaColor.
    const QDUIColor& getBackgroundImageOverlay() const
    {
        return mBgOpaque ? mBgOpaqueImageOverlay : mBgAlphaImageOverlay;
    }
    const QDUIColor& getBackgroundColor() const { return mBgOpaque ? mBgOpaqueColor : mBgAlphaColor; }
    QDUIImage* getBackgroundImage() const { return mBgOpaque ? mBgOpaqueImage.get() : mBgAlphaImage.get(); }
    // Changes the alpha set alone: while mBgOpaque is true, getBackgroundImage goes on returning
    // the opaque image.
    void setAlphaBackgroundImage(QDUIImage* image) { mBgAlphaImage = image; }

protected:
    // Scopes this panel offers while its XUI is read.
    void pushBuildScopes();
    // Must balance each pushBuildScopes, also on early exits, or the scopes of a finished panel
    // stay in force for the next one.
    void popBuildScopes();

private:
    void reportMissingString(const std::string& name) const;

    // Holds plain pointers, which don't keep the maps alive. An entry has to come off before the
    // panel that owns its map is destroyed.
    static std::deque<const factory_map_t*> sFactoryStack;

    std::string mHelpTopic;
    std::string mXMLFilename;
    // The flags without an initialiser here, this one, mBgOpaque and mAcceptsBadge, must be set by
    // the constructor.
    bool mBgVisible;
    bool mBgOpaque;
    QDUIColor mBgOpaqueColor;
    QDUIColor mBgAlphaColor;
    QDUIColor mBgOpaqueImageOverlay;
    QDUIColor mBgAlphaImageOverlay;
    QDPointer<QDUIImage> mBgOpaqueImage;
    QDPointer<QDUIImage> mBgAlphaImage;
    QDUIString mLabel;
    QDViewBorder* mBorder = nullptr;
    // Weak: the button may be deleted while the panel lives on.
    QDHandle<QDView> mDefaultBtn;
    factory_map_t mFactoryMap;
    CommitCallbackRegistry::ScopedRegistrar mCommitCallbackRegistrar;
    EnableCallbackRegistry::ScopedRegistrar mEnableCallbackRegistrar;
    // Starts out null, so code must test it before firing or connecting.
    std::unique_ptr<commit_signal_t> mVisibleSignal;
    std::map<std::string, std::string> mUIStrings;
    bool mAcceptsBadge;
};

// Panel classes by name, for the "class" attribute.
class QDRegisterPanelClass
{
public:
    using panel_builder_t = QDPanel* (*)();
    // A function, unlike a plain static member, allows the map to be created on first use. That
    // matters because injectors at namespace scope run before main, in no fixed order between
    // source files.
    static std::map<std::string, panel_builder_t>& classes();

    // T must derive from QDPanel and be constructible without arguments. The caller receives a
    // bare new object and takes charge of it.
    template <typename T> static QDPanel* defaultPanelClassBuilder() { return new T(); }
};

// Constructing one registers T under the name; the object has no state of its own, and the entry
// stays after it is gone.
template <typename T> class QDPanelInjector
{
public:
    explicit QDPanelInjector(const std::string& name)
    {
        // When a name is registered twice, the injector constructed later wins without notice.
        QDRegisterPanelClass::classes()[name] = &QDRegisterPanelClass::defaultPanelClassBuilder<T>;
    }
};

#endif
