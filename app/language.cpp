/*
 * Translates registered windows and the program's message texts from per-language INI files, in
 * two families: Translator and Controller. Each window is walked into TextSlot records that hold a
 * section, a key, the object, its built-in text, a write-back flag and a setter; AutoNamer first
 * gives unnamed components stable names, so that their keys exist. For every slot, a value in the
 * file replaces the text; otherwise the built-in text stays and may be written to the file.
 * Built-in texts are kept as object properties from the first translation on, so every later
 * language starts from them. loadFamily runs the sequence: reset the message texts, store the
 * language number, translate the windows, then the message keys, then call the hooks.
 */
#include "language.h"

#include "core/settingsfile.h"
#include "dialogs.h"
#include "core/inifile.h"
#include "core/programsettings.h"

#include <atomic>
#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTextEdit>
#include <QToolBar>
#include <QToolButton>
#include <QWidget>

#include <algorithm>
#include <set>

namespace mvx {

std::span<const texts::Builtin> UnshownLanguageTexts(texts::Family family);  // languagekeys.cpp

namespace {

// The language in force (1 French, 2 English, 3 the third file); GUI thread writes it.
std::atomic<int> gLanguage{1};

// The default that readString returns for an absent key; any other value, even an empty one,
// counts as a translation.
const char* kSentinel = "XXX";
// The prefix of the dynamic properties that hold an object's built-in texts, one for each kind:
// "title", "text", "tab" or "hint".
const char* kBuiltinProp = "mvxBuiltinText";

// A window kept through a guarded pointer is skipped once it is destroyed. With captionOnly set,
// only the window's title is translated.
struct Registered {
    texts::Family family;
    QPointer<QWidget> window;
    bool captionOnly;
};
// Function-local statics, created at first use, so registration works during static initialisation
// of other files.
std::vector<Registered>& registeredWindows()
{
    static std::vector<Registered> v;
    return v;
}

// An owned hook stops running once its owner is destroyed and is pruned at the next
// AddLanguageHook; a hook added with a null owner stays for good.
struct Hook {
    texts::Family family;
    QPointer<QObject> owner;
    bool owned;
    std::function<void(int)> fn;
};
std::vector<Hook>& hooks()
{
    static std::vector<Hook> v;
    return v;
}
// One main hook per family, indexed by familyIndex; setting one replaces the one set before.
std::function<void(int)> gMainHooks[2];

struct BuiltinHook {
    QPointer<QWidget> window;
    std::function<void(int)> fn;
};
std::vector<BuiltinHook>& builtinHooks()
{
    static std::vector<BuiltinHook> v;
    return v;
}

// Translator maps to 0 and every other family to 1.
int familyIndex(texts::Family f) { return f == texts::Family::Translator ? 0 : 1; }

// The built-in text of an object's property, remembered at its first translation.
QString builtin(QObject* o, const char* which, const QString& current)
{
    const QByteArray prop = QByteArray(kBuiltinProp) + which;
    QVariant v = o->property(prop.constData());
    // The first call stores the current text. Later calls return that stored text even after a
    // translation has replaced what is shown, so switching languages never translates a
    // translation.
    if (!v.isValid()) {
        o->setProperty(prop.constData(), current);
        return current;
    }
    return v.toString();
}

// Overwrites the remembered built-in text, for code that sets a new text at run time.
void rememberBuiltin(QObject* o, const char* which, const QString& text)
{
    o->setProperty((QByteArray(kBuiltinProp) + which).constData(), text);
}

const char* kAutoNameProp = "mvxName";

// A component's name: its object name, or the name the language walk gave it.
std::string name(const QObject* o)
{
    if (!o->objectName().isEmpty()) return o->objectName().toStdString();
    return o->property(kAutoNameProp).toString().toStdString();
}

// A menu item is known by its own name, a sub-menu item also by the sub-menu's name.
std::string actionName(const QAction* a)
{
    if (!a->objectName().isEmpty()) return a->objectName().toStdString();
    // An item that opens a sub-menu and has no name of its own takes the sub-menu's name.
    if (a->menu() && !a->menu()->objectName().isEmpty()) return a->menu()->objectName().toStdString();
    return name(a);
}

// Only a group box flagged with the "radioGroup" property counts. Its radio buttons are translated
// by index under the group's key.
bool isRadioGroup(const QObject* o) { return o->property("radioGroup").toBool() && qobject_cast<const QGroupBox*>(o); }

// A tool button that shows an action: the action carries the text.
bool isActionView(const QObject* o)
{
    auto* b = qobject_cast<const QToolButton*>(o);
    // Such buttons get no slot of their own; their action is translated instead.
    return b && b->defaultAction();
}

bool isEditLike(const QObject* o)
{
    return qobject_cast<const QLineEdit*>(o) || qobject_cast<const QPlainTextEdit*>(o) ||
           qobject_cast<const QTextEdit*>(o) || qobject_cast<const QAbstractSpinBox*>(o) ||
           qobject_cast<const QComboBox*>(o);
}

// Components created without a name get one, as a form designer would give it: the class's
// prefix and the first free number of the window ("Label3"), or for a menu item its caption's
// letters and a number ("Ouvrir1"). Names follow the creation order, so they are stable.
class AutoNamer {
public:
    explicit AutoNamer(QWidget* window) : mWindow(window) {}

    // Names are handed out only after the whole window has been collected, so a generated name
    // never takes one held further down the tree. Comparison ignores case: with "Label1" and
    // "label2" taken, the next label becomes "Label3".
    void run()
    {
        collect(mWindow);
        for (auto& [o, prefix] : mUnnamed) {
            int n = 1;
            QString candidate;
            do candidate = prefix + QString::number(n++);
            while (mUsed.count(candidate.toLower().toStdString()));
            mUsed.insert(candidate.toLower().toStdString());
            o->setProperty(kAutoNameProp, candidate);
        }
    }

private:
    // A component that already has a name, either its own or one generated before, reserves it;
    // the others queue in creation order.
    void note(QObject* o, const QString& prefix)
    {
        const QString n = o->objectName().isEmpty() ? o->property(kAutoNameProp).toString() : o->objectName();
        if (!n.isEmpty()) mUsed.insert(n.toLower().toStdString());
        else mUnnamed.emplace_back(o, prefix);
    }

    void action(QAction* a, int level)
    {
        // Nesting deeper than five levels is ignored.
        if (a->isSeparator() || level > 5) return;
        if (a->objectName().isEmpty() && a->menu() && !a->menu()->objectName().isEmpty()) {
            mUsed.insert(a->menu()->objectName().toLower().toStdString());
        } else if (!a->text().isEmpty() || !a->objectName().isEmpty()) {
            // Only the ASCII letters and digits of the caption form the prefix: "&Ouvrir..." gives
            // "Ouvrir", so the first such item becomes "Ouvrir1".
            QString letters;
            for (QChar c : a->text())
                if (c.isLetterOrNumber() && c.unicode() < 128) letters += c;
            note(a, letters.isEmpty() ? QStringLiteral("MenuItem") : letters);
        }
        if (QMenu* m = a->menu())
            for (QAction* sub : m->actions()) action(sub, level + 1);
    }

    // A radio group is tested before plain group boxes, so the group box prefix goes only to
    // groups that are not flagged.
    static QString prefixOf(const QWidget* w)
    {
        if (qobject_cast<const QPushButton*>(w)) return "Button";
        if (qobject_cast<const QToolButton*>(w)) return "SpeedButton";
        if (qobject_cast<const QCheckBox*>(w)) return "CheckBox";
        if (qobject_cast<const QRadioButton*>(w)) return "RadioButton";
        if (qobject_cast<const QLabel*>(w)) return "Label";
        if (isRadioGroup(w)) return "RadioGroup";
        if (qobject_cast<const QGroupBox*>(w)) return "GroupBox";
        return "Panel";
    }

    static bool showsText(const QWidget* w)
    {
        if (isActionView(w)) return false;
        // A tooltip alone calls for a name, even on an edit, because the hint is translated under
        // that name.
        if (!w->toolTip().isEmpty()) return true;
        if (isEditLike(w)) return false;
        if (auto* b = qobject_cast<const QAbstractButton*>(w)) return !b->text().isEmpty();
        if (auto* l = qobject_cast<const QLabel*>(w)) return !l->text().isEmpty();
        if (auto* g = qobject_cast<const QGroupBox*>(w)) return !g->title().isEmpty();
        return false;
    }

    void collect(QObject* parent)
    {
        for (QObject* o : parent->children()) {
            // A menu bar is handled only through its actions.
            if (auto* bar = qobject_cast<QMenuBar*>(o)) {
                for (QAction* a : bar->actions()) action(a, 1);
                continue;
            }
            if (auto* tools = qobject_cast<QToolBar*>(o))
                for (QAction* a : tools->actions())
                    if (!a->menu()) action(a, 5);
            if (auto* m = qobject_cast<QMenu*>(o)) {
                // Only a stand-alone pop-up menu is walked here; sub-menus are reached through
                // their parent's actions.
                if (!qobject_cast<QMenu*>(m->parent()) && !qobject_cast<QMenuBar*>(m->parent()))
                    for (QAction* a : m->actions()) action(a, 1);
                continue;
            }
            if (auto* d = qobject_cast<QFileDialog*>(o)) {
                note(d, d->acceptMode() == QFileDialog::AcceptSave ? "SaveDialog" : "OpenDialog");
                continue;
            }
            auto* w = qobject_cast<QWidget*>(o);
            // Separate windows are skipped; each is named when it is translated itself.
            if (!w || w->isWindow()) continue;
            if (auto* tab = qobject_cast<QTabWidget*>(w))
                for (int i = 0; i < tab->count(); ++i)
                    if (QWidget* page = tab->widget(i); page && !tab->tabText(i).isEmpty()) note(page, "TabSheet");
            // Radio buttons of a radio group get no name; their texts are keyed by index under the
            // group's name.
            const bool radioItem = qobject_cast<QRadioButton*>(w) && isRadioGroup(w->parent());
            if (o->objectName().startsWith("qt_")) {
                // Qt's own part: no name of ours, but it may hold components.
            } else if (!o->objectName().isEmpty()) {
                mUsed.insert(o->objectName().toLower().toStdString());
            } else if (!radioItem && showsText(w)) {
                note(w, prefixOf(w));
            }
            // Every child is descended into, named or not, so components inside unnamed containers
            // are reached.
            collect(o);
        }
    }

    QWidget* mWindow;
    std::set<std::string> mUsed;
    std::vector<std::pair<QObject*, QString>> mUnnamed;
};

// Builds one TextSlot for every translatable text of one window. Keys join the window's name, a
// dash and the component's name, such as "Fmain-Label3".
class SlotWalk {
public:
    SlotWalk(QWidget* window, std::vector<TextSlot>& out) : mWin(name(window)), mOut(out) {}

    void caption(QWidget* window)
    {
        // The window title goes to section "Caption" under the window's name alone, and it is
        // always written back.
        const QString b = builtin(window, "title", window->windowTitle());
        add("Caption", mWin, window, b, true, [window](const QString& t) { window->setWindowTitle(t); });
    }

    void children(QObject* parent)
    {
        for (QObject* o : parent->children()) visit(o);
    }

private:
    void add(std::string section, std::string key, QObject* o, QString b, bool writeBack,
             std::function<void(const QString&)> apply)
    {
        mOut.push_back({std::move(section), std::move(key), o, std::move(b), writeBack, std::move(apply)});
    }

    void menu(QMenu* m, int level)
    {
        if (!m || level > 5) return;
        for (QAction* a : m->actions()) {
            if (a->isSeparator()) continue;
            const std::string n = actionName(a);
            // An item with no name gets no slot, but its sub-menu is still walked.
            if (!n.empty()) {
                add("Menu", mWin + "-" + n, a, builtin(a, "text", a->text()), true,
                    [a](const QString& t) { a->setText(t); });
            }
            menu(a->menu(), level + 1);
        }
    }

    void visit(QObject* o)
    {
        if (auto* bar = qobject_cast<QMenuBar*>(o)) {
            for (QAction* a : bar->actions()) {
                if (a->isSeparator()) continue;
                const std::string n = actionName(a);
                if (!n.empty())
                    add("Menu", mWin + "-" + n, a, builtin(a, "text", a->text()), true,
                        [a](const QString& t) { a->setText(t); });
                // Menu bar items count as level 1, so their sub-menus start at level 2.
                menu(a->menu(), 2);
            }
            return;
        }
        if (auto* m = qobject_cast<QMenu*>(o)) {
            // Menus of a menu bar or of another menu are walked from there; a pop-up on its own.
            QObject* p = m->parent();
            if (!qobject_cast<QMenu*>(p) && !qobject_cast<QMenuBar*>(p)) menu(m, 1);
            return;
        }
        if (auto* tools = qobject_cast<QToolBar*>(o)) {
            // A tool bar's buttons show its actions' texts: the actions are translated.
            for (QAction* a : tools->actions()) {
                const std::string n = actionName(a);
                if (a->isSeparator() || a->menu() || n.empty()) continue;
                add("Menu", mWin + "-" + n, a, builtin(a, "text", a->text()), true,
                    [a](const QString& t) { a->setText(t); });
            }
        }
        if (auto* d = qobject_cast<QFileDialog*>(o)) {
            // An open or save dialog of the window: its title.
            if (!name(d).empty())
                add("Caption", mWin + "-" + name(d), d, builtin(d, "title", d->windowTitle()), true,
                    [d](const QString& t) { d->setWindowTitle(t); });
            return;
        }
        auto* w = qobject_cast<QWidget*>(o);
        if (!w) return;
        // A dialog parented to this window is a window of its own, translated under its name.
        if (w->isWindow()) return;
        // Qt's own parts (a tab widget's page stack...) are no components, but hold some.
        if (!name(o).empty() && !o->objectName().startsWith("qt_")) component(w);
        // A radio group's children are not walked, because component has already made slots for
        // its radio buttons.
        if (!isRadioGroup(o)) children(o);
    }

    void component(QWidget* w)
    {
        if (isActionView(w)) return;
        const std::string key = mWin + "-" + name(w);
        if (isRadioGroup(w)) {
            auto* group = qobject_cast<QGroupBox*>(w);
            const QString t = builtin(group, "text", group->title());
            // Texts of fewer than three characters are still read from the file but never written
            // back to it.
            add("Caption", key, group, t, t.size() >= 3, [group](const QString& v) { group->setTitle(v); });
            int i = 0;
            for (QRadioButton* r : group->findChildren<QRadioButton*>(Qt::FindDirectChildrenOnly)) {
                const QString b = builtin(r, "text", r->text());
                // Each radio button is keyed by its place among the group's direct children, in
                // section "Strings": a group "Fmain-RadioGroup1" gives "Fmain-RadioGroup1-0",
                // "Fmain-RadioGroup1-1" and so on.
                add("Strings", key + "-" + std::to_string(i), r, b, b.size() > 2,
                    [r](const QString& v) { r->setText(v); });
                ++i;
            }
            hint(w);
            return;
        }
        if (!isEditLike(w)) {
            if (auto* b = qobject_cast<QAbstractButton*>(w)) {
                const QString t = builtin(b, "text", b->text());
                add("Caption", key, b, t, t.size() >= 3, [b](const QString& v) { b->setText(v); });
            } else if (auto* l = qobject_cast<QLabel*>(w)) {
                const QString t = builtin(l, "text", l->text());
                add("Caption", key, l, t, t.size() >= 3, [l](const QString& v) { l->setText(v); });
            } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
                const QString t = builtin(g, "text", g->title());
                add("Caption", key, g, t, t.size() >= 3, [g](const QString& v) { g->setTitle(v); });
            } else if (auto* tab = qobject_cast<QTabWidget*>(w)) {
                for (int i = 0; i < tab->count(); ++i) {
                    QWidget* page = tab->widget(i);
                    if (!page || name(page).empty()) continue;
                    const QString t = builtin(page, "tab", tab->tabText(i));
                    // The setter finds the page by pointer each time, since its index can change,
                    // and does nothing once the tab widget is gone.
                    QPointer<QTabWidget> tp(tab);
                    add("Caption", mWin + "-" + name(page), page, t, t.size() >= 3, [tp, page](const QString& v) {
                        if (!tp) return;
                        const int at = tp->indexOf(page);
                        if (at >= 0) tp->setTabText(at, v);
                    });
                }
            }
        }
        hint(w);
    }

    void hint(QWidget* w)
    {
        const QString h = builtin(w, "hint", w->toolTip());
        if (h.isEmpty()) return;
        // Hints are keyed as "StringHint" plus the component's name, without the window's name, so
        // components with the same name in different windows share one key.
        add("Strings", "StringHint" + name(w), w, h, true, [w](const QString& v) { w->setToolTip(v); });
    }

    std::string mWin;
    std::vector<TextSlot>& mOut;
};

// Reading rule: a value other than "XXX" replaces the text; otherwise the built-in stays and,
// when allowed, is written back.
QString readRule(IniFile& ini, const std::string& section, const std::string& key, const QString& builtinText,
                 bool writeBack)
{
    const std::string v = ini.readString(section, key, kSentinel);
    if (v != kSentinel) return QString::fromStdString(v);
    // A missing key is written with the built-in text, so the file comes to list every text that
    // can be translated.
    if (writeBack) ini.writeString(section, key, builtinText.toStdString());
    return builtinText;
}

const Registered* findRegistered(const QWidget* window)
{
    for (const Registered& r : registeredWindows())
        if (r.window == window) return &r;
    return nullptr;
}

}  // namespace

int CurrentLanguage() { return gLanguage.load(); }

std::string LanguageFilePath(texts::Family family, int n)
{
    if (family == texts::Family::Translator)
        return SettingsFolder() + ExecutableName() + "_LANGUAGE_" + std::to_string(n) + ".INI";
    return SettingsFolder() + "KVX_Language_" + std::to_string(n) + ".ini";
}

void RegisterTranslatedWindow(texts::Family family, QWidget* window, bool captionOnly)
{
    // Null windows and windows already registered are ignored, so the first registration keeps its
    // family and captionOnly flag.
    if (!window || findRegistered(window)) return;
    registeredWindows().push_back({family, window, captionOnly});
}

std::vector<QWidget*> TranslatedWindows(texts::Family family)
{
    std::vector<QWidget*> out;
    // The null test skips windows that have been destroyed.
    for (const Registered& r : registeredWindows())
        if (r.family == family && r.window) out.push_back(r.window);
    // The windows the language files begin with, in their order; the others as registered.
    static const char* const kFirst[2][6] = {
        {"AboutBox", "Fmain", "FcontrolPVT", "FIO", "Faxes", "FPVTparameters"},
        {"Fmain_KVX", "Fconnect_KVX_GB", nullptr, nullptr, nullptr, nullptr},
    };
    auto rank = [family](const QWidget* w) {
        const char* const* first = kFirst[familyIndex(family)];
        for (int i = 0; i < 6 && first[i]; ++i)
            if (w->objectName().compare(QLatin1String(first[i]), Qt::CaseInsensitive) == 0) return i;
        // Unlisted windows rank 6, after all listed ones, and stable_sort keeps them in
        // registration order.
        return 6;
    };
    std::stable_sort(out.begin(), out.end(), [&](QWidget* a, QWidget* b) { return rank(a) < rank(b); });
    return out;
}

void SetBuiltinTextsHook(QWidget* window, std::function<void(int)> hook)
{
    // Hooks are never removed. All hooks for a window run in the order they were added, just
    // before the window is translated.
    if (window) builtinHooks().push_back({window, std::move(hook)});
}

void SetBuiltinText(QObject* o, const QString& text)
{
    if (!o) return;
    // A menu's built-in text is stored on its menu action, because the walk reads it from there.
    if (auto* m = qobject_cast<QMenu*>(o)) {
        rememberBuiltin(m->menuAction(), "text", text);
        m->setTitle(text);
    } else if (auto* w = qobject_cast<QWidget*>(o); w && w->isWindow()) {
        rememberBuiltin(w, "title", text);
        w->setWindowTitle(text);
    } else if (auto* b = qobject_cast<QAbstractButton*>(o)) {
        rememberBuiltin(b, "text", text);
        b->setText(text);
    } else if (auto* l = qobject_cast<QLabel*>(o)) {
        rememberBuiltin(l, "text", text);
        l->setText(text);
    } else if (auto* g = qobject_cast<QGroupBox*>(o)) {
        rememberBuiltin(g, "text", text);
        g->setTitle(text);
    } else if (auto* a = qobject_cast<QAction*>(o)) {
        rememberBuiltin(a, "text", text);
        a->setText(text);
    }
}

std::vector<TextSlot> WindowTextSlots(QWidget* window, bool captionOnly)
{
    std::vector<TextSlot> out;
    if (!window) return out;
    // Names are given before the walk, so every component that needs a key has a name.
    if (!captionOnly) AutoNamer(window).run();
    SlotWalk walk(window, out);
    walk.caption(window);
    if (!captionOnly) walk.children(window);
    return out;
}

void TranslateFormCaption(QWidget* window, IniFile& ini)
{
    if (!window) return;
    for (TextSlot& s : WindowTextSlots(window, true)) s.apply(readRule(ini, s.section, s.key, s.builtin, s.writeBack));
}

void TranslateString(IniFile& ini, const std::string& key, std::string& text)
{
    // The same rule as readRule, with write-back always on, for a plain string in section
    // "Strings".
    const std::string v = ini.readString("Strings", key, kSentinel);
    if (v != kSentinel) {
        text = v;
        return;
    }
    ini.writeString("Strings", key, text);
}

void TranslateForm(QWidget* window, IniFile& ini)
{
    // No window: nothing to translate, and nothing to wait for.
    if (!window) return;
    for (TextSlot& s : WindowTextSlots(window)) s.apply(readRule(ini, s.section, s.key, s.builtin, s.writeBack));
    window->update();
}

std::vector<std::string> LanguageMessageKeys(texts::Family family)
{
    std::vector<std::string> out;
    std::set<std::string> seen;
    // Known keys come first, in their listed order, and only those texts has; the family's
    // remaining keys follow, each only once.
    for (std::string_view k : KnownLanguageKeys(family)) {
        if (!texts::has(k)) continue;
        out.emplace_back(k);
        seen.emplace(k);
    }
    for (const std::string& k : texts::keys(family))
        if (seen.insert(k).second) out.push_back(k);
    return out;
}

void SetLanguageHook(texts::Family family, std::function<void(int)> hook)
{
    gMainHooks[familyIndex(family)] = std::move(hook);
}

void AddLanguageHook(texts::Family family, QObject* owner, std::function<void(int)> hook)
{
    auto& v = hooks();
    // Hooks whose owner has been destroyed are pruned here, before the new one is added; no other
    // code removes them.
    v.erase(std::remove_if(v.begin(), v.end(), [](const Hook& h) { return h.owned && !h.owner; }), v.end());
    // owned records whether an owner was given, which tells a null owner apart from one that has
    // been destroyed.
    v.push_back({family, owner, owner != nullptr, std::move(hook)});
}

namespace {

void runBuiltinTextsHook(QWidget* window, int n)
{
    for (const BuiltinHook& h : builtinHooks())
        if (h.window == window && h.fn) h.fn(n);
}

void loadFamily(texts::Family family, int n)
{
    // Texts of the previous language must not leak into this one's file.
    texts::restoreBuiltins(family);
    // The family's texts from UnshownLanguageTexts are added after the reset, so they get keys in
    // the file as well.
    texts::add(family, UnshownLanguageTexts(family));
    // The number is stored and saved to the settings before any window is translated, so every
    // hook sees the new language.
    gLanguage.store(n);
    if (IniFile* s = SettingsIni()) ProgramSettings::Store(*s, &ProgramSettings::Language, n);
    // The shared message box and input query take their button texts from the controller side.
    if (family == texts::Family::Controller) RegisterSharedDialogWindows();
    // The file depends on family and number: Controller with 2 gives "KVX_Language_2.ini" in the
    // settings folder.
    IniFile ini(LanguageFilePath(family, n));
    for (QWidget* w : TranslatedWindows(family)) {
        // Builtin-text hooks run first, so the texts they set are in place before the window is
        // translated.
        runBuiltinTextsHook(w, n);
        const Registered* r = findRegistered(w);
        if (r && r->captionOnly) TranslateFormCaption(w, ini);
        else TranslateForm(w, ini);
    }
    for (const std::string& key : LanguageMessageKeys(family)) {
        // Each message text is read from the file, or written to it, and then stored back in
        // texts.
        std::string t = texts::get(key);
        TranslateString(ini, key, t);
        texts::set(key, t);
    }
    // The family's main hook runs before the hooks that were added.
    if (auto& hook = gMainHooks[familyIndex(family)]) hook(n);
    // Copied: a hook may register another one.
    const std::vector<Hook> all = hooks();
    for (const Hook& h : all)
        if (h.family == family && h.fn && (!h.owned || h.owner)) h.fn(n);
}

}  // namespace

// Switches the Translator family's texts and windows to language n.
void SetLanguage(int n) { loadFamily(texts::Family::Translator, n); }

// Switches the Controller family's texts and windows to language n, together with the shared box
// and query captions.
void LoadLanguage(int n) { loadFamily(texts::Family::Controller, n); }

}  // namespace mvx
