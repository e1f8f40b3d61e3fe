/*
 * Gives tests of text widgets working edit and spelling menus without the application. The
 * constructor puts a menu holder on the test root and registers commands by name in two registry
 * scopes, one for commits and one for enable checks, which stay in force until the destructor.
 * When a menu item fires, its command finds its target at that moment: the global edit-menu
 * handler, or the view that spawned the item's context menu. Tests can then look an item up by
 * name and commit it without a click.
 */
#ifndef QD_QDTESTTEXTMENUS_H
#define QD_QDTESTTEXTMENUS_H

#include <cstdlib>
#include <string>

#include "qdcontextmenu.h"
#include "qdmenuholdergl.h"
#include "qdspellcheckmenuhandler.h"
#include "qduictrl.h"

namespace qdtest
{

// A menu holder over the whole test root, installed as the menu container,
// and the edit and spelling commands that the text widgets' menu file names,
// acting as the application's do: edit items on the edit-menu handler,
// spelling items on the widget that spawned their menu.
class TextMenus
{
public:
    explicit TextMenus(QDView* root)
    {
        QDMenuHolderGL::Params hp;
        hp.name = "Menu Holder";
        hp.rect = root->getLocalRect();
        // The holder covers the whole root, so if it were opaque it would take the mouse from the
        // widgets below it.
        hp.mouse_opaque = false;
        mHolder = new QDMenuHolderGL(hp);
        // The root holds the holder as its child; this class keeps a plain pointer and does not
        // delete it.
        root->addChild(mHolder);
        QDMenuGL::sMenuContainer = mHolder;

        addEdit(
            "Cut", [](QDEditMenuHandler& h) { h.cut(); }, [](QDEditMenuHandler& h) { return h.canCut(); });
        addEdit(
            "Copy", [](QDEditMenuHandler& h) { h.copy(); }, [](QDEditMenuHandler& h) { return h.canCopy(); });
        addEdit(
            "Paste", [](QDEditMenuHandler& h) { h.paste(); },
            [](QDEditMenuHandler& h) { return h.canPaste(); });
        addEdit(
            "Delete",
            [](QDEditMenuHandler& h)
            {
                // Asks again at commit time, unlike the other edit commands, which call the
                // handler straight away.
                if (h.canDoDelete())
                    h.doDelete();
            },
            [](QDEditMenuHandler& h) { return h.canDoDelete(); });
        addEdit(
            "SelectAll", [](QDEditMenuHandler& h) { h.selectAll(); },
            [](QDEditMenuHandler& h) { return h.canSelectAll(); });

        mCommit.add("SpellCheck.ReplaceWithSuggestion",
                    [](QDUICtrl* ctrl, const QDSD& param)
                    {
                        QDSpellCheckMenuHandler* h = spellHandler(ctrl);
                        const long index = suggestionIndex(h, param);
                        // An index of 0 or more also means that h is not null, so no separate test
                        // is needed.
                        if (index >= 0)
                        {
                            h->replaceWithSuggestion(std::size_t(index));
                        }
                    });
        // This check has a side effect: it writes the suggestion into the item's label. With two
        // suggestions, the items with parameters 0 and 1 take their texts and return true, while
        // parameter 2 returns false and keeps its label.
        mEnable.add("SpellCheck.VisibleSuggestion",
                    [](QDUICtrl* ctrl, const QDSD& param)
                    {
                        auto* item = dynamic_cast<QDMenuItemGL*>(ctrl);
                        QDSpellCheckMenuHandler* h = spellHandler(ctrl);
                        const long index = suggestionIndex(h, param);
                        if (!item || index < 0)
                        {
                            return false;
                        }
                        item->setLabel(h->getSuggestion(std::size_t(index)));
                        return true;
                    });
        mCommit.add("SpellCheck.AddToDictionary",
                    [](QDUICtrl* ctrl, const QDSD&)
                    {
                        QDSpellCheckMenuHandler* h = spellHandler(ctrl);
                        // The same test as in the enable check, so a commit that arrives without
                        // that check still does nothing when the word cannot be added.
                        if (h && h->canAddToDictionary())
                        {
                            h->addToDictionary();
                        }
                    });
        mEnable.add("SpellCheck.EnableAddToDictionary",
                    [](QDUICtrl* ctrl, const QDSD&)
                    {
                        QDSpellCheckMenuHandler* h = spellHandler(ctrl);
                        return h && h->canAddToDictionary();
                    });
        mCommit.add("SpellCheck.AddToIgnore",
                    [](QDUICtrl* ctrl, const QDSD&)
                    {
                        QDSpellCheckMenuHandler* h = spellHandler(ctrl);
                        if (h && h->canAddToIgnore())
                        {
                            h->addToIgnore();
                        }
                    });
        mEnable.add("SpellCheck.EnableAddToIgnore",
                    [](QDUICtrl* ctrl, const QDSD&)
                    {
                        QDSpellCheckMenuHandler* h = spellHandler(ctrl);
                        return h && h->canAddToIgnore();
                    });
        // The registries are given the addresses of the two members, so both scopes must be popped
        // before the members are destroyed.
        QDUICtrl::CommitCallbackRegistry::instance().pushScope(&mCommit);
        QDUICtrl::EnableCallbackRegistry::instance().pushScope(&mEnable);
    }

    ~TextMenus()
    {
        // Popped in the reverse order of the pushes. The menu container is cleared as well, so
        // that the global does not keep pointing at this holder.
        QDUICtrl::EnableCallbackRegistry::instance().popScope(&mEnable);
        QDUICtrl::CommitCallbackRegistry::instance().popScope(&mCommit);
        QDMenuGL::sMenuContainer = nullptr;
    }

    // A copy would have registrars at other addresses, and its destructor would pop scopes that
    // were never pushed.
    TextMenus(const TextMenus&) = delete;
    TextMenus& operator=(const TextMenus&) = delete;

    QDMenuHolderGL* holder() const { return mHolder; }

    // Keeps the holder above views added after it, as the application's is.
    void raise() { mHolder->getParent()->sendChildToFront(mHolder); }

    // The named item of a menu; null when there is none.
    static QDMenuItemGL* item(const QDMenuGL* menu, const std::string& name)
    {
        // The first match wins if two items share a name.
        for (QDMenuItemGL* it : menu->getItems())
        {
            if (it->getName() == name)
            {
                return it;
            }
        }
        return nullptr;
    }

    // The item's own commit, where a click on it ends; for menus taller than
    // the test window. The item must be shown and enabled.
    static bool commit(QDMenuGL* menu, const std::string& name)
    {
        QDMenuItemGL* it = item(menu, name);
        if (!it || !it->getVisible() || !it->getEnabled())
        {
            return false;
        }
        it->onCommit();
        return true;
    }

private:
    template <typename ACT, typename CAN> void addEdit(const std::string& name, ACT act, CAN can)
    {
        // "Cut" becomes the pair Edit.Cut and Edit.EnableCut. The callables are captured by value
        // because the callbacks outlive this call. The handler is read from the global each time,
        // so the command follows whichever widget holds it then; with none, the commit does
        // nothing and the check returns false.
        mCommit.add("Edit." + name,
                    [act](QDUICtrl*, const QDSD&)
                    {
                        if (QDEditMenuHandler::gEditMenuHandler)
                        {
                            act(*QDEditMenuHandler::gEditMenuHandler);
                        }
                    });
        mEnable.add(
            "Edit.Enable" + name, [can](QDUICtrl*, const QDSD&)
            { return QDEditMenuHandler::gEditMenuHandler && can(*QDEditMenuHandler::gEditMenuHandler); });
    }

    static QDSpellCheckMenuHandler* spellHandler(QDUICtrl* ctrl)
    {
        // Goes from the item to its parent menu and on to the view that spawned it. The result is
        // null if the item has no QDContextMenu as its direct parent, or if the spawner is null or
        // does no spell checking, so callers must test it.
        auto* menu = ctrl ? dynamic_cast<QDContextMenu*>(ctrl->getParent()) : nullptr;
        return menu ? dynamic_cast<QDSpellCheckMenuHandler*>(menu->getSpawnerView()) : nullptr;
    }

    // -1 unless the handler spell-checks and the index is one of its suggestions.
    static long suggestionIndex(const QDSpellCheckMenuHandler* h, const QDSD& param)
    {
        if (!h || !h->getSpellCheck())
        {
            return -1;
        }
        // Kept in a local because end points into its buffer.
        const std::string text = param.asString();
        char* end = nullptr;
        const long index = std::strtol(text.c_str(), &end, 10);
        // With three suggestions "2" gives 2, while "3", "-1" and "2x" give -1. Empty text needs
        // its own test, since strtol returns 0 for it with end at the terminator, which would pass
        // as the first suggestion. A number too large for long comes back as the largest long and
        // fails the count test.
        if (text.empty() || *end != '\0' || index < 0 || std::size_t(index) >= h->getSuggestionCount())
        {
            return -1;
        }
        return index;
    }

    QDMenuHolderGL* mHolder = nullptr;
    QDUICtrl::CommitCallbackRegistry::ScopedRegistrar mCommit;
    QDUICtrl::EnableCallbackRegistry::ScopedRegistrar mEnable;
};

} // namespace qdtest

#endif
