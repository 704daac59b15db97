/*
 * Registers the maintenance window's built-in texts, each a key with its default wording, in the
 * controller family of the text table.
 */
#include "maintenancewindow.h"

#include "base/texts.h"

namespace mvx::maint {
namespace {

using texts::Builtin;

// The window and its pages fetch these by key with texts::get: stringpbconnect when a status text
// cannot be read, stringcannotsavelog when the log cannot be saved. Entries that start with a
// space are appended directly after a value.
constexpr Builtin kRows[] = {
    {"stringpbconnect", "Probleme de connection"},
    {"stringcannotsavelog", "Impossible d'enregistrer le fichier"},
    {"stringgroupnametoolong", "Nom de groupe trop long (48 caractères au plus):"},
    {"stringversionlue", "Version lue:"},
    {"stringversionmaintenance", "Maintenance KVX Version 1.00"},
    {"stringwindowmissing", "Fenêtre absente:"},
    {"stringnameTCLfail", "Nom de script invalide"},
    {"stringnametaskTCLfail", "Nom de tâche invalide"},
    {"stringrunning", " running"},
    {"stringpositionwindowerror", " is not a valid value for Position window"},
    {"stringvelocitywindowerror", " is not a valid value for velocity window"},
    {"stringcheckingtimeerror", " is not a valid value for Checking Time"},
    {"stringmeabperioderror", " is not a valid value for Mean Period"},
    {"stringtimeouterror", " is not a valid value for Time Out"},
    {"stringnosocketmaintenance", "Pas de connexion libre avec le contrôleur"},
};

}  // namespace

// The window's constructor calls this before any page is made, so the texts exist when the pages
// are built.
void registerMaintenanceTexts() { texts::add(texts::Family::Controller, kRows); }

}  // namespace mvx::maint
