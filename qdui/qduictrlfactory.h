/*
 * Maps XUI tags to builder functions and makes widgets from parameter blocks. Static Register
 * objects fill a container's registry and the factory's type tables at start-up. Later,
 * defaultBuilder copies the type's defaults, reads the element over them, creates and attaches the
 * widget, builds its children from the registry of its own type and finishes with postBuild. The
 * create template starts from a block filled in code instead, and builds no children from XML.
 * Defaults are gathered along the inheritance chain of the parameter blocks.
 */
#ifndef QD_QDUICTRLFACTORY_H
#define QD_QDUICTRLFACTORY_H

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <list>
#include <map>
#include <string>
#include <typeindex>
#include <typeinfo>
#include <vector>

#include "qddir.h"
#include "qderror.h"
#include "qdheteromap.h"
#include "qdsingleton.h"
#include "qduictrl.h"
#include "qdview.h"
#include "qdxmlnode.h"
#include "qdxuiparser.h"

// Builds a widget from its XUI element under a parent.
using QDWidgetCreatorFunc = QDView* (*)(QDXMLNodePtr node, QDView* parent, QDXMLNodePtr output_node);

// Tags a container accepts as children, each with its builder. Scoped
// registrars, opened while one container is built, are searched first,
// newest first.
class QDChildRegistryBase
{
public:
    class ScopedRegistrar
    {
    public:
        // A later entry for the same tag replaces the earlier one, unlike the registry's own add,
        // which keeps the first.
        void add(const std::string& tag, QDWidgetCreatorFunc creator) { mCreators[tag] = creator; }
        QDWidgetCreatorFunc find(const std::string& tag) const
        {
            auto found = mCreators.find(tag);
            return found == mCreators.end() ? nullptr : found->second;
        }

    private:
        std::map<std::string, QDWidgetCreatorFunc> mCreators;
    };

    virtual ~QDChildRegistryBase() = default;

    QDWidgetCreatorFunc getValue(const std::string& tag) const
    {
        for (const ScopedRegistrar* scope : mScopes)
        {
            // A null creator in a scope counts as no entry, so the search goes on to older scopes
            // and then to the registry itself.
            if (QDWidgetCreatorFunc creator = scope->find(tag))
            {
                return creator;
            }
        }
        auto found = mCreators.find(tag);
        return found == mCreators.end() ? nullptr : found->second;
    }
    bool exists(const std::string& tag) const { return getValue(tag) != nullptr; }

    // A tag registered twice in one registry is a programming error.
    void add(const std::string& tag, QDWidgetCreatorFunc creator)
    {
        if (!mCreators.emplace(tag, creator).second)
        {
            QD_LOG_ERROR() << "Duplicate registry entry under key \"" << tag << "\"";
        }
    }

    // Only the pointer is kept, so the registrar must outlive its scope and be popped before it is
    // destroyed.
    void pushScope(const ScopedRegistrar* scope) { mScopes.push_front(scope); }
    void popScope(const ScopedRegistrar* scope)
    {
        // Found by address, so scopes need not be closed in reverse order, and popping one that is
        // not open does nothing.
        auto found = std::find(mScopes.begin(), mScopes.end(), scope);
        if (found != mScopes.end())
        {
            mScopes.erase(found);
        }
    }

private:
    std::map<std::string, QDWidgetCreatorFunc> mCreators;
    std::list<const ScopedRegistrar*> mScopes;
};

// One registry per container kind.
template <typename DERIVED> class QDChildRegistry : public QDChildRegistryBase
{
public:
    static DERIVED& instance()
    {
        // A function-local static, so Register objects can use the registry during static
        // initialisation whichever translation unit runs first.
        static DERIVED sInstance;
        return sInstance;
    }

    // Registers T's tag, during static initialisation.
    template <typename T> class Register
    {
    public:
        // A null creator selects the factory's defaultBuilder for T.
        explicit Register(const char* tag, QDWidgetCreatorFunc creator = nullptr);
    };
};

// The child registry of ordinary views and controls.
class QDDefaultChildRegistry : public QDChildRegistry<QDDefaultChildRegistry>
{
};

class QDPanel;

// Builds views, controls and panels from XUI by tag, with the defaults of
// each widget type read once from its template file "widgets/<tag>.xml".
class QDUICtrlFactory : public QDSingleton<QDUICtrlFactory>
{
    QDSINGLETON(QDUICtrlFactory);
    QD_LOG_CLASS(QDUICtrlFactory);

public:
    ~QDUICtrlFactory() override;

    // Runs during static initialisation, before the factory exists.
    static void registerWidget(const std::type_info& widget_type, const std::type_info& param_block_type,
                               const std::string& tag);
    // Null for a block type that was not registered with a tag.
    static const std::string* getWidgetTag(const std::type_info& param_block_type);

    void loadWidgetTemplate(const std::string& widget_tag, QDInitParam::BaseBlock& block);

    void pushFileName(const std::string& name);
    void popFileName();
    // The innermost file being read, or an empty string outside any push.
    std::string getCurFileName() const { return mFileNames.empty() ? std::string() : mFileNames.back(); }

    static bool getLayeredXMLNode(const std::string& filename, QDXMLNodePtr& root,
                                  QDDir::ESkinConstraint constraint = QDDir::CURRENT_SKIN);

    // Null when the registry has no creator for the tag, when the nesting limit is reached or when
    // the creator itself fails.
    QDView* createFromXML(QDXMLNodePtr node, QDView* parent, const std::string& filename,
                          const QDChildRegistryBase& registry, QDXMLNodePtr output_node);
    void createChildren(QDView* viewp, QDXMLNodePtr node, const QDChildRegistryBase& registry,
                        QDXMLNodePtr output_node = QDXMLNodePtr());
    static void setCtrlParent(QDView* view, QDView* parent, std::int32_t tab_group);
    static void copyName(QDXMLNodePtr src, QDXMLNodePtr dest);

    // The shared defaults of a parameter-block type.
    template <typename PARAMS> const PARAMS& getDefaultParams()
    {
        // Building the entry for a derived block asks for its base block's entry in turn, so this
        // is re-entered from the ParamDefaults constructor.
        return mParamDefaults.template obtain<ParamDefaults<PARAMS>>().get();
    }

    template <typename T> static T* create(typename T::Params& params, QDView* parent = nullptr)
    {
        // Works on the caller's own block, which therefore holds the defaults as well after the
        // call.
        params.fillFrom(getInstance()->getDefaultParams<typename T::Params>());
        T* widget = createWidgetImpl<T>(params, parent);
        if (widget)
        {
            widget->postBuild();
        }
        return widget;
    }

    template <typename T>
    static T* createFromFile(const std::string& filename, QDView* parent,
                             const QDChildRegistryBase& registry = QDDefaultChildRegistry::instance())
    {
        QDUICtrlFactory& factory = *getInstance();
        // Pushed before the lookup so that the warnings below can name the file; the single exit
        // at the end keeps push and pop paired.
        factory.pushFileName(filename);
        T* widget = nullptr;
        QDXMLNodePtr root;
        if (!getLayeredXMLNode(filename, root))
        {
            QD_LOG_WARN() << "Couldn't parse XUI from path: " << factory.getCurFileName()
                          << ", from filename: " << filename;
        }
        else if (QDView* view = factory.createFromXML(root, parent, filename, registry, QDXMLNodePtr()))
        {
            // The root element's tag decides what is built, not T. A view of another type is
            // deleted and the caller gets null.
            widget = dynamic_cast<T*>(view);
            if (!widget)
            {
                QD_LOG_WARN() << "Widget in " << filename << " was of type " << typeid(*view).name()
                              << " instead of expected type " << typeid(T).name();
                deleteView(view);
            }
        }
        factory.popFileName();
        return widget;
    }

    template <typename T>
    static T* createWidgetImpl(const typename T::Params& params, QDView* parent = nullptr)
    {
        // An invalid block is reported but does not stop the build, so the widget must cope with
        // the values it is given.
        if (!params.validateBlock(true))
        {
            QD_LOG_WARN() << getInstance()->getCurFileName() << ": Invalid parameter block for "
                          << typeid(T).name();
        }
        T* widget = new T(params);
        // Runs after the constructor has finished and before the widget is attached. Children and
        // postBuild are left to the caller.
        widget->initFromParams(params);
        if (parent)
        {
            // A group that was not provided is passed on as unset, which setCtrlParent turns into
            // the parent's last group.
            const std::int32_t tab_group =
                params.tab_group.isProvided() ? params.tab_group() : QDView::TAB_GROUP_UNSET;
            setCtrlParent(widget, parent, tab_group);
        }
        return widget;
    }

    template <typename T>
    static QDView* defaultBuilder(QDXMLNodePtr node, QDView* parent, QDXMLNodePtr output_node)
    {
        QDUICtrlFactory& factory = *getInstance();
        // A copy, because the shared defaults must stay unchanged while the element's attributes
        // are read over them.
        typename T::Params params(factory.getDefaultParams<typename T::Params>());
        QDXUIParser().readXUI(node, params, factory.getCurFileName());
        if (output_node.notNull())
        {
            // Only what differs from the type's defaults is written back.
            copyName(node, output_node);
            // Written before the layout step below, so the output holds values read from the
            // element and not positions worked out from the parent.
            QDXUIParser().writeXUI(output_node, params, QDInitParam::default_parse_rules(),
                                   &factory.getDefaultParams<typename T::Params>());
        }
        params.from_xui = true;
        QDView::applyXUILayout(params, parent);
        T* widget = createWidgetImpl<T>(params, parent);
        if (!widget)
        {
            return nullptr;
        }
        // The child tags allowed here depend on T, not on the registry through which T itself was
        // found.
        factory.createChildren(widget, node, T::child_registry_t::instance(), output_node);
        // Called once the children exist, so that it can look them up. If it refuses, the widget
        // is deleted and the null result makes createChildren log a warning.
        if (!widget->postBuild())
        {
            deleteView(widget);
            return nullptr;
        }
        return widget;
    }

    // A hidden stand-in of a widget type, built from its defaults.
    QDView* createDefaultWidget(const std::type_info& type, const std::string& name);

    // XUI elements nested deeper than this are not built.
    static constexpr std::int32_t MAX_BUILD_DEPTH = 64;

private:
    // Collects the defaults of one block type, from its own template first and then from its base
    // block. For QDUICtrlLocate::Params that means "widgets/locate.xml", then the defaults of
    // QDUICtrl::Params, then those of QDView::Params, and so on down the chain.
    template <typename PARAMS> class ParamDefaults
    {
    public:
        ParamDefaults()
        {
            QDUICtrlFactory& factory = *QDUICtrlFactory::getInstance();
            // A block type without a tag has no template and takes its defaults from its
            // constructor and its bases.
            if (const std::string* tag = QDUICtrlFactory::getWidgetTag(typeid(PARAMS)))
            {
                PARAMS from_template;
                factory.loadWidgetTemplate(*tag, from_template);
                mPrototype.fillFrom(from_template);
            }
            using base_t = typename PARAMS::base_block_t;
            // The recursion ends at BaseBlock, which has no defaults to ask for; the test is made
            // at compile time so that no entry is instantiated for it.
            if constexpr (!std::is_same_v<base_t, QDInitParam::BaseBlock>)
            {
                // The cast limits the fill to the base part of the prototype, since the base's
                // defaults know nothing of the fields added by PARAMS.
                static_cast<base_t&>(mPrototype).fillFrom(factory.getDefaultParams<base_t>());
            }
        }
        const PARAMS& get() const { return mPrototype; }

    private:
        PARAMS mPrototype;
    };

    using dummy_builder_t = QDView* (*)(const std::string& name);

    // Skips XML altogether: the name is set over a copy of the defaults, and the widget is
    // returned without a parent.
    template <typename T> static QDView* buildDummy(const std::string& name)
    {
        typename T::Params params(getInstance()->getDefaultParams<typename T::Params>());
        params.name = name;
        T* widget = createWidgetImpl<T>(params, nullptr);
        widget->postBuild();
        return widget;
    }

    // Register, nested in the registry, needs the private dummyBuilders and buildDummy.
    template <typename DERIVED> friend class QDChildRegistry;

    static std::map<std::type_index, std::string>& widgetTags();
    static std::map<std::type_index, dummy_builder_t>& dummyBuilders();

    std::vector<std::string> mFileNames;
    // Current nesting of createFromXML calls, back at zero when the outermost one returns.
    std::int32_t mBuildDepth = 0;
    QDHeteroMap mParamDefaults;
};

// A placeholder control that draws nothing; XUI files use it to mark places.
class QDUICtrlLocate : public QDUICtrl
{
public:
    // A block type of its own is needed even for two changed defaults: sharing QDUICtrl::Params
    // with another tag would make registerWidget abort.
    struct Params : public QDInitParam::Block<Params, QDUICtrl::Params>
    {
        Params()
        {
            name = "locate";
            tab_stop = false;
        }
    };

    explicit QDUICtrlLocate(const Params& p) : QDUICtrl(p) {}
    void draw() override {}
};

// Defined after the factory because it uses the factory's members. The tag goes to one registry,
// while the other two tables are shared by all registries and keyed by parameter block type and by
// widget type.
template <typename DERIVED>
template <typename T>
QDChildRegistry<DERIVED>::Register<T>::Register(const char* tag, QDWidgetCreatorFunc creator)
{
    DERIVED::instance().add(tag, creator ? creator : &QDUICtrlFactory::defaultBuilder<T>);
    QDUICtrlFactory::registerWidget(typeid(T), typeid(typename T::Params), tag);
    // emplace keeps the first builder if T is registered again, for instance in a second registry.
    QDUICtrlFactory::dummyBuilders().emplace(std::type_index(typeid(T)), &QDUICtrlFactory::buildDummy<T>);
}

#endif
