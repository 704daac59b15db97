#pragma once
// The link's state that its controller owns (Controller::state()): the address and login, the
// remote folders, the transfer mode, what the start-up connection found, the detection and wait
// settings in force, and the program folder the start-up handed it. The GUI thread owns the
// texts; flags and numbers that worker threads read or write are atomics.

#include <atomic>
#include <string>

namespace mvx {

// Controller model codes (detected) and configured models.
enum ControllerModelCode : int { ModelC = 0, ModelQ = 1, ModelD = 2, ModelRL = 3, ModelRLD = 4, ModelNone = 5 };
// Transfer modes.
enum TransferModeCode : int { TransferFtp = 0, TransferSftp = 1, TransferLocal = 2, TransferNone = 3 };

constexpr int kPoolSize = 32;
// Every transfer mode names remote folders with "/".
inline constexpr char kRemotePathSeparator = '/';

namespace link {

struct LinkState {
    // The program's folder (trailing "/"): the local side of transfers, scripts and backups.
    std::string ProgramDir;
    // The controller's address: its one home.
    std::string ControllerIp{"192.168.254.254"};
    std::string FtpUser{"Supervisorium"};
    std::string FtpPassword{"Supervisorium"};
    std::string AdminFolderName{"ADMIN/"};
    std::string RemotePublicDir{"/Public"};
    std::string RemoteConfigDir{"/Config"};
    std::string RemoteGatheringDir{"/Public"};
    std::string RemoteScriptsDir{"/Public/Scripts"};
    std::string RemoteTrajectoriesDir{"/Public/Trajectories"};
    std::string RemoteLogDir{"/Public/Log"};
    std::string SftpRoot{"/mnt/user/Public"};
    std::string LocalDiskDrive{"Z:"};
    std::string AnalogConnectorName{"GPIO2"};
    std::atomic<int> MaxDelayMs{1200000};
    std::atomic<int> DetectionMode{5};
    std::atomic<double> MinSocketTimeout{1.0};
    std::atomic<int> NoControllerApi{1};
    std::atomic<int> PositionReadingOn{0};
    std::atomic<double> RebootDelay{70.0};
    std::atomic<int> ExtraTimeoutMs{0};
    std::atomic<int> TransferConnected{0};
    std::atomic<int> TelnetOpen{0};
    std::atomic<int> ControllerUsable{0};
    std::atomic<int> TransferMode{TransferNone};
    std::atomic<int> ControllerModel{ModelNone};
    std::atomic<int> ConfiguredModel{ModelNone};
    // The checked state of the main window's "Debug" item: the workers' errors are shown.
    std::atomic<bool> Debug{false};
};

}  // namespace link
}  // namespace mvx
