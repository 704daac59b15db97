/*
 * Holds the main window's built-in message and prompt texts as a constant table of language keys
 * with their default wording, and adds them to the translator family of the shared texts the first
 * time registration is called.
 */
#include "mainwindowtexts.h"

#include "base/texts.h"

namespace mvx {
namespace {

// Each row pairs the key that a prompt or message looks up (the Setup menu's CaptionKey and
// PromptKey among them) with the text used for it. A key must match its lookup exactly, case
// included.
constexpr texts::Builtin kRows[] = {
    {"Stringonetcland", "One TCL script § and"},
    {"stringPVTcreated", "PVT files created"},
    {"stringnode", "Node"},
    {"stringarrows", "Arrows"},
    {"Stringpositionspeed", "Positionning speed"},
    {"Stringnewspeed", "New speed"},
    {"stringworkspeed", "Working speed"},
    {"stringprecision", "Precision"},
    {"stringnbdigit", "Number of digits"},
    {"stringtrajectory", "Trajectory"},
    {"Stringmaxangdis", "Max angular discontinuity"},
    {"stringacceleration", "Acceleration"},
    {"stringangularstep", "Angulary step"},
    {"stringfileloaded", "Loading "},
    {"stringrun", "Run"},
    {"stringscriptexecuted", "Script executed"},
    {"stringresult", "result"},
    {"StringPVTsucces", "\"PVT\" files successfully verified"},
    {"stringloadingTCL", "Loading TCL File in KVX"},
    {"stringloadingfile", "Loading File"},
    {"stringinKVX", "in KVX"},
    {"stringkvxnotconfigured", "KVX not set with correct axes \"multi\" group"},
    {"Stringinitinuse", "Initialization in progress"},
    {"Stringeffacementinuse", "Erasing in progress"},
    {"Stringloadinginuse", "Loading in progress"},
    {"Stringdrawinginuse", "Drawing in progress"},
    {"stringlecturecodeurs", "Lecture des codeurs"},
    {"stringrefreshperiod", "Periode de rafraichissement (ms) :"},
    {"stringcreatingTCL", "Creating TCL file, please wait"},
    {"stringcreatingSCT", "Creating SCT file, please wait"},
    {"stringnbdigitPVT", "Number of signifiant digits for PVT "},
    {"stringfile", "file"},
    {"StringAxis", "Axis"},
    {"Stringerreurnomaxe", "Axis Name Fault"},
    {"stringjobstopped", "Job stopped by STOP"},
    {"stringoutputsoff", "The tool output and the outputs the job turned on are off"},
    {"stringoutputsnotoff", "Outputs that could not be switched off:"},
};

}  // namespace

void RegisterMainWindowTexts()
{
    // A function-local static initialised by a lambda runs texts::add on the first call only.
    // Later calls, from any thread, find it done and add nothing twice.
    static const bool done = [] {
        texts::add(texts::Family::Translator, kRows);
        return true;
    }();
    (void)done;
}

}  // namespace mvx
