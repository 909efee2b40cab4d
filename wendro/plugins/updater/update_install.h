// Installing a verified update package over the program file: by dpkg when the program
// belongs to a Debian package the package manager knows, else by replacing the AppImage.
// Nothing restarts the program; the new version runs from the next start.
#pragma once

#include <functional>
#include <string>

#include "wendro/core/logger.h"
#include "wendro/core/result.h"
#include "wendro/plugins/updater/verified_package.h"

namespace wendro::plugins::updater {

inline constexpr std::string_view kLogTarget = "wendro_plugin_updater::updater";

enum class InstallMethod { DebPackage, AppImageReplacement };

// Where the package manager keeps its state; fixed for the program, given by tests.
struct PackageManagerPaths {
  std::string dpkg_state = "/var/lib/dpkg";
  std::string apt_config = "/etc/apt";
};

// DebPackage when the path is UTF-8 text beginning with "/usr", both package-manager paths
// exist and `dpkg -S <path>` exits with 0 (all three examined once the prefix matches).
InstallMethod choose_install_method(const std::string& program_file,
                                    const PackageManagerPaths& paths = {});

// `dpkg -i` of the package through pkexec, then sudo -S fed a password from zenity or
// kdialog, then plain sudo. Texts: "invalid updater binary format", "failed to create
// temporary directory", "Failed to install .deb package", or the system's text.
Status install_deb(const VerifiedPackage& package, const std::string& program_file,
                   const Logger& log);

// The points that a replacement of the program file passes, in this order.
enum class ReplaceStep {
  BackupKept,      // the old program has a second name in the temporary directory
  NewFileOpened,   // the new program's file exists beside the old one, empty
  NewFileWritten,  // ... complete and flushed to the disk
  Renamed,         // the new program is at the program path
  Done,            // and the directory is flushed; the backup goes next
};
// Called at each step (tests use it to stop the process there).
using ReplaceStepHook = std::function<void(ReplaceStep)>;

// Replaces the program file so that at every instant its path holds the whole old or the
// whole new program: keeps a backup name of the old one in a temporary directory on its
// file system, writes the new one (the AppImage inside a gzip+tar, or the bytes as they
// are) into a file beside it, flushes it, renames it over the old one, flushes the
// directory and removes the backup. Any failure before the rename leaves the old program
// in place. Texts: "temp directory is not on the same mount point as the AppImage",
// "binary for the current target not found in the archive", or the system's or unpacker's
// text.
Status replace_appimage(const VerifiedPackage& package, const std::string& program_file,
                        const Logger& log, const ReplaceStepHook& step = {});

// The method of `choose_install_method`, then that method.
Status install_update(const VerifiedPackage& package, const std::string& program_file,
                      const Logger& log, const PackageManagerPaths& paths = {});

}  // namespace wendro::plugins::updater
