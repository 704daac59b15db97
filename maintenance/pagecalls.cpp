/*
 * Provides helpers shared by the maintenance pages: localized texts with %s substitution,
 * TaskLog's route for log lines from a task back to the GUI thread, and two wrappers that borrow a
 * pooled controller socket for a call. CallOnConnection returns the call's error code and logs any
 * non-zero one, while WithConnection only reports whether a socket was obtained. FieldNumber turns
 * a field's text into a finite number, or logs the field's message and returns nothing.
 */
#include "pagecalls.h"

#include "link/apitable.h"
#include "link/socketpool.h"
#include "base/numtext.h"
#include "base/texts.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <array>
#include <cmath>
#include <exception>

namespace mvx::maint {

namespace {
constexpr std::array<texts::Builtin, 27> kTexts{{
    {"stringnoconnectionmaint", "Aucune connexion avec le contrôleur n'est disponible"},
    {"stringbadnumbermaint", "Valeur incorrecte : %s"},
    {"String_main_KVX_Stop_Read", "Arrêt lectures"},
    {"String_main_KVX_Read_Positions", "Lire positions"},
    {"String_main_kvx_name", "Nom"},
    {"String_main_kvx_Relative", "Relatif"},
    {"String_main_kvx_Absolute", "Absolu"},
    {"String_main_kvx_Jog_Speed", "Vitesse JOG"},
    {"String_main_kvx_Position", "Position"},
    {"StringPbSpeed", "Vitesse incorrecte"},
    {"stringpbaccel", "Acceleration incorrecte"},
    {"stringpbjerk", "Valeur de \"jerk\" incorrecte"},
    {"stringpbmaxjerk", "valeur de \"Jerk max\" incorrecte"},
    {"stringcorrectortype", "Type de correction :"},
    {"stringunknowncorrector", "Type de correction inconnu : %s"},
    {"stringpidnotread", "Lire d'abord le correcteur de ce positionneur : rien n'est envoyé"},
    {"stringpidbadfield", "Paramètre de correcteur incorrect : %s"},
    {"stringtoomanypositioners", "Le groupe a plus de 8 positionneurs : seuls les 8 premiers sont utilisés"},
    {"stringvoltagerange", "Tension incorrecte (de -10 à +10 V) : %s"},
    {"stringgainrange", "Gain incorrect (entier de 1 à 8) : %s"},
    {"stringpvtuploadfailed", "Le fichier PVT n'a pas pu être transféré : %s"},
    {"stringpvtuploaded", "Fichier PVT transféré : %s"},
    {"stringpvtdone", "Trajectoire PVT exécutée : %s"},
    {"stringjogstopfailed", "L'arrêt du déplacement manuel a échoué : %s"},
    {"stringgrouptoolong", "Nom de groupe trop long : %s"},
    {"stringmovefailed", "Déplacement absolu : %s"},
    {"stringpollfailed", "Lecture des E/S : %s"},
}};
}  // namespace

void registerPageTexts()
{
    // A function-local static initialiser registers the texts exactly once, on the first call.
    static const bool done = [] {
        texts::add(texts::Family::Controller, kTexts);
        return true;
    }();
    (void)done;
}

QString Text(std::string_view key)
{
    // Every lookup first makes sure the page texts are registered.
    registerPageTexts();
    return QString::fromStdString(texts::get(key));
}

QString Text(std::string_view key, const QString& arg)
{
    QString t = Text(key);
    // Every "%s" is replaced: "Valeur incorrecte : %s" with "abc" gives "Valeur incorrecte : abc".
    t.replace(QStringLiteral("%s"), arg);
    return t;
}

void TaskLog::onGuiThread(std::function<void()> call) const
{
    QCoreApplication* app = QCoreApplication::instance();
    // Without an application object the call is dropped.
    if (!app) return;
    // The same receiver as the end of the task: lines and end arrive in the order sent.
    QMetaObject::invokeMethod(
        app,
        [owner = mOwner, call = std::move(call)] {
            // The call runs only if owner still tests true when the queued call is delivered.
            if (owner) call();
        },
        Qt::QueuedConnection);
}

void TaskLog::log(const QString& text) const
{
    MaintenanceContext* ctx = mCtx;
    // ctx is captured as a raw pointer, so the context must outlive the queued call.
    onGuiThread([ctx, text] { ctx->log(text); });
}

void TaskLog::clearLog() const
{
    MaintenanceContext* ctx = mCtx;
    onGuiThread([ctx] { ctx->clearLog(); });
}

bool TaskLog::logError(int code) const
{
    // Zero means success; any other code is logged with its text, and false is returned.
    if (code == 0) return true;
    log(errorText(code));
    return false;
}

int CallOnConnection(const TaskLog& ctx, double timeoutSeconds, const std::function<int(int socket)>& call)
{
    link::PooledSocket connection(ctx.controller(), timeoutSeconds);
    // When no socket is obtained, a message is logged and kErrorNoSocket is returned without
    // calling.
    if (!connection) {
        ctx.log(Text("stringnoconnectionmaint"));
        return api::kErrorNoSocket;
    }
    int code = api::kErrorEmptyReply;
    try {
        code = call(connection.index());
        // The socket is released after the call on both the normal path and the exception path.
        connection.release();
    } catch (const std::exception& e) {
        connection.release();
        ctx.log(QString::fromStdString(e.what()));
        // An exception is logged with its message and reported as kErrorEmptyReply.
        return api::kErrorEmptyReply;
    }
    // Non-zero codes are logged here, so callers need not log them again.
    if (code != 0) ctx.log(ctx.errorText(code));
    return code;
}

bool WithConnection(const TaskLog& ctx, double timeoutSeconds, const std::function<void(int socket)>& work,
                    bool quiet)
{
    link::PooledSocket connection(ctx.controller(), timeoutSeconds);
    if (!connection) {
        // quiet silences only the no-connection message; exceptions thrown by work are still
        // logged.
        if (!quiet) ctx.log(Text("stringnoconnectionmaint"));
        return false;
    }
    try {
        work(connection.index());
    } catch (const std::exception& e) {
        ctx.log(QString::fromStdString(e.what()));
    }
    // Returns true even when work threw: the result reports only that a socket was obtained.
    return true;
}

std::optional<double> FieldNumber(MaintenanceContext& ctx, const QString& text, std::string_view key)
{
    const std::optional<double> v = num::parseStrict(text.toStdString());
    // A parsed infinity or NaN is rejected in the same way as text that does not parse.
    if (v && std::isfinite(*v)) return v;
    ctx.log(Text(key, text));
    return std::nullopt;
}

}  // namespace mvx::maint
