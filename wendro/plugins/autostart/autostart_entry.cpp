/*
 * Builds the text of the desktop entry and works out the directory it belongs in and the program
 * path it names; writing the file is left to the caller. The program and each argument are quoted
 * one by one before they are joined with spaces, so a space inside an argument does not split it.
 */
#include "wendro/plugins/autostart/autostart_entry.h"

#include <glib.h>

namespace wendro::plugins {

namespace {

constexpr std::string_view kReserved = " \t\n\r\"'\\><~|&;$*?#()`";

}  // namespace

std::string quote_exec_argument(std::string_view argument) {
  std::string quoted;
  if (argument.find_first_of(kReserved) == std::string_view::npos) {
    quoted = argument;
  } else {
    quoted = "\"";
    for (char c : argument) {
      // These four keep a special meaning inside double quotes; the other reserved characters are
      // covered by the quotes alone.
      if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
      quoted += c;
    }
    quoted += '"';
  }
  // Field codes and string-value escapes come after the quoting when the file is read.
  std::string out;
  out.reserve(quoted.size());
  // Runs over the quoted text, so the backslashes added above are doubled too: a$b becomes "a\$b"
  // and then "a\\$b". An argument without reserved characters passes here as well, so 50% becomes
  // 50%%.
  for (char c : quoted) {
    switch (c) {
      case '%':
        out += "%%";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string autostart_entry_content(std::string_view name, std::string_view program,
                                    const std::vector<std::string>& arguments) {
  std::string joined;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (i > 0) joined += ' ';
    joined += quote_exec_argument(arguments[i]);
  }
  std::string out;
  out += "[Desktop Entry]\n";
  out += "Type=Application\n";
  out += "Version=1.0\n";
  out += "Name=" + std::string(name) + "\n";
  out += "Comment=" + std::string(name) + "startup script\n";
  out += "Exec=" + quote_exec_argument(program) + " " + joined + "\n";
  out += "StartupNotify=false\n";
  out += "Terminal=false";
  return out;
}

Result<std::string> autostart_directory(const app::Environment& env) {
  auto home = app::home_dir(env);
  if (!home) return home;
  return *home + "/.config/autostart";
}

std::string autostart_program_path(const std::optional<std::string>& appimage,
                                   std::string_view executable) {
  if (appimage && g_utf8_validate(appimage->data(), static_cast<gssize>(appimage->size()), nullptr))
    return *appimage;
  // The length is passed because a string_view need not end in a null byte. GLib allocates the
  // repaired copy, which has to be released with g_free once `out` holds the text.
  gchar* valid = g_utf8_make_valid(executable.data(), static_cast<gssize>(executable.size()));
  std::string out(valid);
  g_free(valid);
  return out;
}

}  // namespace wendro::plugins
