/*
 * Runs the startup connection to the controller. It detects the controller at the configured
 * address and may offer a dialog, where the user can correct the address, take a fixed one, go on
 * without a controller or quit. When a controller is found it opens the transfer connection and
 * the API socket pool. Controller::startupConnection leaves the outcome in ControllerUsable,
 * ExtraTimeoutMs and NoControllerApi of the state and in QuitRequested of the connection, and
 * updates the console through optional LinkConsole callbacks. The free functions format and look
 * up MAC addresses, parse dotted IPv4 text and pick the analog input connector out of the
 * controller's object list.
 */
#include "startupconnect.h"

#include "api.h"
#include "controller.h"
#include "apitable.h"
#include "apiwire.h"
#include "detect.h"
#include "linktexts.h"
#include "socketpool.h"
#include "transfer.h"

#include "core/settingsfile.h"
#include "link/linkstate.h"
#include "core/inifile.h"
#include "linksettings.h"
#include "base/numtext.h"
#include "base/texts.h"
#include "base/wholefile.h"

#include <QNetworkInterface>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace mvx::link {

namespace {

std::string text(const char* key) { return texts::get(key); }

// Drops only space characters; tabs and other white space stay.
std::string removeBlanks(const std::string& s)
{
    std::string out;
    for (char c : s)
        if (c != ' ') out += c;
    return out;
}


// The PC's first network interface that has a physical address (the loopback has none).
std::string pcMacText()
{
    // The index found here goes to LocalMacAddress, which lists the interfaces again and gives the
    // address upper-case with dashes; with no such interface the result is all zeros.
    const auto all = QNetworkInterface::allInterfaces();
    for (int i = 0; i < all.size(); ++i)
        if (!(all[i].flags() & QNetworkInterface::IsLoopBack) && !all[i].hardwareAddress().isEmpty())
            return LocalMacAddress(i);
    return "00-00-00-00-00-00";
}

// Shown for 200 ms, then taken away: it never stays under a dialog that follows.
void notice(const std::string& address)
{
    showNotice(text("stringtrytoconnectto") + " " + address);
    // WaitWithEvents keeps events running so the notice is painted before it is cleared.
    WaitWithEvents(200);
    showNotice("");
}

// The abnormal-reply text, followed on the same line by what it means at `address`.
std::string noControllerText(const std::string& address, bool answered)
{
    // answered picks between the "not a controller at" and "no answer at" texts; "CODE = -1" is
    // always the same.
    return text("StringBadReply") + " CODE = -1 : " + text(answered ? "StringNotKvxAt" : "StringNoAnswerAt") + " " +
           address;
}

void quietNote(const std::string& why)
{
    // Unattended runs report on standard error instead of in a dialog.
    std::fprintf(stderr, "%s (%s)\n", text("StringQuietSimulation").c_str(), why.c_str());
}

void transferButtons(const LinkConsole& console, bool connected)
{
    // Each console callback is optional and skipped when unset.
    if (console.transferButtons) console.transferButtons(connected);
}

void apiButtons(const LinkConsole& console, bool open)
{
    if (console.apiButtons) console.apiButtons(open);
}

}  // namespace


// Lower-case hex pairs joined by dashes: bytes 00 1a 2b 3c 4d 5e give "00-1a-2b-3c-4d-5e", unlike
// LocalMacAddress, which gives upper case.
std::string FormatMacAddress(const unsigned char b[6])
{
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < 6; ++i) {
        if (i) out += '-';
        out += hex[b[i] >> 4];
        out += hex[b[i] & 15];
    }
    return out;
}

// An index outside the interface list, or an interface without a hardware address, gives all
// zeros; Qt's colon-separated text becomes dashes and upper case.
std::string LocalMacAddress(int index)
{
    const auto all = QNetworkInterface::allInterfaces();
    if (index < 0 || index >= all.size()) return "00-00-00-00-00-00";
    QString hw = all[index].hardwareAddress();
    if (hw.isEmpty()) return "00-00-00-00-00-00";
    return hw.replace(':', '-').toUpper().toStdString();
}

std::uint32_t IpTextToAddress(const std::string& dotted)
{
    const std::string s = removeBlanks(dotted);
    std::uint32_t out = 0;
    std::size_t start = 0;
    for (int i = 0; i < 4; ++i) {
        std::size_t end = s.find('.', start);
        // The last field runs to the end of the text, so anything after a fourth dot belongs to it
        // and must still parse as a number.
        if (i == 3) end = s.size();
        if (end == std::string::npos) return 0;
        const auto v = num::parseIntStrict(s.substr(start, end - start));
        if (!v || *v < 0 || *v > 255) return 0;
        out |= static_cast<std::uint32_t>(*v) << (8 * i);
        start = end + 1;
    }
    return out;
}

bool MacForIpAddressIn(const std::string& arpTable, const std::string& address, unsigned char mac[6])
{
    const std::uint32_t wanted = IpTextToAddress(address);
    if (wanted == 0) return false;
    std::istringstream in(arpTable);
    std::string line;
    std::getline(in, line);  // header
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string ip, hwType, flags, hw;
        // Only the first four columns are read, as IP address, hardware type, flags and hardware
        // address; shorter rows are skipped.
        if (!(fields >> ip >> hwType >> flags >> hw)) continue;
        if (IpTextToAddress(ip) != wanted) continue;
        unsigned char bytes[6] = {0};
        // The address must be 17 characters: six hex pairs with colons between them. Any other
        // form is skipped, and the search goes on to later rows for the same IP.
        bool ok = hw.size() == 17;
        bool nonZero = false;
        for (int i = 0; ok && i < 6; ++i) {
            auto hex = [](char c) -> int {
                if (c >= '0' && c <= '9') return c - '0';
                if (c >= 'a' && c <= 'f') return c - 'a' + 10;
                if (c >= 'A' && c <= 'F') return c - 'A' + 10;
                return -1;
            };
            const int hi = hex(hw[i * 3]), lo = hex(hw[i * 3 + 1]);
            if (hi < 0 || lo < 0 || (i < 5 && hw[i * 3 + 2] != ':')) ok = false;
            else bytes[i] = static_cast<unsigned char>(hi * 16 + lo);
            if (bytes[i]) nonZero = true;
        }
        // A row without a physical address (incomplete entry) is no answer.
        if (!ok || !nonZero) continue;
        // mac is written only when a row matches, so a false return leaves it untouched.
        for (int i = 0; i < 6; ++i) mac[i] = bytes[i];
        return true;
    }
    return false;
}

bool MacForIpAddress(const std::string& address, unsigned char mac[6])
{
    // Reads the Linux kernel's ARP cache; where the file cannot be read, the lookup returns false.
    const std::optional<std::string> table = ReadWholeFile("/proc/net/arp");
    if (!table) return false;
    return MacForIpAddressIn(*table, address, mac);
}

std::string AnalogConnectorFromList(const std::string& list)
{
    // The name is the text just before ".ADC1", back to the nearest ';', ',' or space: in
    // "X1.DIO1;AN2.ADC1" it is "AN2". A match at position 0 or straight after a separator gives an
    // empty name.
    const auto at = list.find(".ADC1");
    if (at == std::string::npos || at == 0) return {};
    std::size_t start = at;
    while (start > 0 && list[start - 1] != ';' && list[start - 1] != ',' && list[start - 1] != ' ') --start;
    return list.substr(start, at - start);
}

void FindAnalogInputConnector(Controller& controller)
{
    std::string list;
    int rc = -2;
    {
        // The pooled socket lives only in this block, so it is given back before the list is
        // parsed; without a socket the name stays as it is.
        const PooledSocket connection(controller, 1.0);
        if (!connection) return;
        try {
            rc = api::ObjectsListGet(connection.index(), list);
        } catch (...) {
            rc = -2;  // unreadable list: the connector name stays as it is
        }
    }
    // A non-zero code or an exception from the list call keeps the current name, as does a list
    // without ".ADC1".
    if (rc != 0) return;
    const std::string name = AnalogConnectorFromList(list);
    if (!name.empty()) controller.state().AnalogConnectorName = name;
}

bool StartupConnection(const StartupOptions& options) { return CurrentController().startupConnection(options); }

bool Controller::startupConnection(const StartupOptions& options)
{
    registerTexts();
    registerTransferTexts();
    auto& c = state();
    auto& s = connection();
    const LinkConsole console = linkConsole();
    // An unattended run suppresses dialogs for the whole connection.
    s.NoDialogs = options.quiet;
    // The workbench's controller functions stay off until the connection is known good.
    c.NoControllerApi = 1;

    // 1. The address goes into the console's and the dialog's address edits.
    if (console.showAddress) console.showAddress(c.ControllerIp, 5001);
    s.DialogAddress = c.ControllerIp;

    // 2. Detection; the dialog shown during it may end the connection at once.
    bool found = detectControllerType();
    // A dialog shown during detection can return 2, go on without a controller, or 3, quit; both
    // end startup with the controller unusable.
    if (s.ConnectionDialogResult == 2 || s.ConnectionDialogResult == 3) {
        s.QuitRequested = s.ConnectionDialogResult == 3;
        c.ControllerUsable = 0;
        c.ExtraTimeoutMs = 0;
        return false;
    }

    // 3. The address as the console holds it, without blanks.
    if (console.showAddress) console.showAddress(c.ControllerIp, 5001);
    // The console's address, when it offers one, wins over the stored address, so an edit made
    // during detection is used.
    std::string address = removeBlanks(console.address ? console.address() : c.ControllerIp);
    c.ControllerIp = address;

    // 4, 5.
    log(text("StringPcMac") + pcMacText());
    // Kept so the dialog opens with the address that failed.
    const std::string remembered = address;
    notice(address);

    // 6. The dialog lets the user correct the address or choose simulation; an unattended run
    // never waits on it.
    if (options.quiet) {
        if (!found) quietNote(noControllerText(address, s.Answered));
    } else if (!found || (options.ctrlHeld && options.ctrlHeld())) {
        if (!found) showMessage(noControllerText(address, s.Answered));
        c.ControllerIp = remembered;
        s.DialogAddress = remembered;
        showConnectionDialog();
        // 0 takes the typed address, which is stored in the settings only when a controller is
        // found there; 1 takes kFixedAddress; 2 goes on without a controller; any other result
        // quits. With 0 or 1 a failed detection quits after a message.
        switch (s.ConnectionDialogResult) {
        case 0:
            address = removeBlanks(s.DialogAddress);
            c.ControllerIp = address;
            notice(address);
            found = detectControllerType();
            if (found)
                if (IniFile* ini = SettingsIni()) LinkSettings::Store(*ini, &LinkSettings::ControllerIp, address);
            // The program ends: the user is told why first.
            if (!found) showMessage(noControllerText(address, s.Answered));
            s.QuitRequested = !found;
            break;
        case 1:
            address = kFixedAddress;
            c.ControllerIp = address;
            notice(address);
            found = detectControllerType();
            if (!found) showMessage(noControllerText(address, s.Answered));
            s.QuitRequested = !found;
            break;
        case 2:
            s.QuitRequested = false;
            found = false;
            break;
        default:
            s.QuitRequested = true;
            break;
        }
    }
    // 7.
    showNotice("");

    bool transferFailed = false;
    if (found) {
        // 8.
        transferButtons(console, true);
        apiButtons(console, true);
        // A failed transfer connection does not stop the API from being installed, but the pool is
        // then not opened.
        if (!connectTransfer(false)) {
            const std::string t = text("stringpbconnectadre");
            log(t);
            showMessage(t);
            transferFailed = true;
            transferButtons(console, false);
        }
        (void)api::FunctionTable();
        markApiInstalled();
        // A pool that will not open ends startup at once with the API buttons off.
        if (!transferFailed && !openPool()) {
            const std::string t = text("stringpbconnectadre");
            log(t);
            showMessage(t);
            apiButtons(console, false);
            c.ControllerUsable = 0;
            c.ExtraTimeoutMs = 0;
            return false;
        }
        present(address, 100);
        unsigned char mac[6];
        // The controller's MAC is logged only when the ARP table already holds it.
        if (MacForIpAddress(address, mac)) log(text("StringKvxMac") + FormatMacAddress(mac));
    } else {
        // 9.
        if (s.QuitRequested) {
            c.ControllerUsable = 0;
            return false;
        }
        log(text("stringping") + " " + address);
        log(text("stringKVXnotfoundatadr"));
        apiButtons(console, false);
        transferButtons(console, false);
    }
    // 10.
    if (found && !c.TransferConnected) connectTransfer(false);
    // 11, 12.
    c.ControllerUsable = (!transferFailed && poolOpen() && c.TransferConnected) ? 1 : 0;
    // A second transfer attempt runs when a controller was found but no transfer connection is up.
    // ControllerUsable needs transferFailed unset, so that attempt may connect and still leave the
    // controller unusable. The 500 ms extra time-out applies only to a usable controller.
    c.ExtraTimeoutMs = c.ControllerUsable ? 500 : 0;
    c.NoControllerApi = c.ControllerUsable ? 0 : 1;
    // 13.
    if (c.ControllerUsable) {
        // The connector name and the positioner list are filled only for a usable controller.
        FindAnalogInputConnector(*this);
        if (console.fillPositionerList) console.fillPositionerList();
    } else if (options.quiet && found) {
        // Unattended runs note on standard error a controller that was found but could not be
        // used.
        quietNote(text("stringpbconnectadre") + " " + address);
    }
    return c.ControllerUsable != 0;
}

}  // namespace mvx::link
