/*
 * Carries out a predefined menu item's action on the window or web view where the menu is shown.
 * run_predefined branches on the action: editing commands go to the web view, window actions to
 * GTK, Quit to the application, and About opens a dialog. Editing and window actions do nothing
 * when their target is null, while Quit and About need no window.
 */
#include "wendro/modules/menu/predefined_actions.h"

#include <vector>

#include "wendro/host/app_context.h"
#include "wendro/host/plugin.h"

namespace wendro::app {

namespace {

void edit(const MenuViewContext& where, const char* command) {
  if (where.webview) webkit_web_view_execute_editing_command(where.webview, command);
}

bool is_fullscreen(GtkWindow* window) {
  // A window that is not realized has no GdkWindow yet and counts as not fullscreen. The state is
  // a set of flags, so one bit is tested.
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  return gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_FULLSCREEN);
}

void show_about(const MenuItem& item, const MenuViewContext& where, AppHandle& app) {
  const AboutMetadata& about = item.about();
  const auto& config = app.context().configuration;
  GtkWidget* dialog = gtk_about_dialog_new();
  GtkAboutDialog* d = GTK_ABOUT_DIALOG(dialog);
  // Only the name and version fall back to the configuration; other empty fields are left unset.
  gtk_about_dialog_set_program_name(
      d, (about.name.empty() ? config.product_name : about.name).c_str());
  gtk_about_dialog_set_version(d, (about.version.empty() ? config.version : about.version).c_str());
  if (!about.comments.empty()) gtk_about_dialog_set_comments(d, about.comments.c_str());
  if (!about.copyright.empty()) gtk_about_dialog_set_copyright(d, about.copyright.c_str());
  if (!about.license.empty()) gtk_about_dialog_set_license(d, about.license.c_str());
  if (!about.website.empty()) gtk_about_dialog_set_website(d, about.website.c_str());
  if (!about.website_label.empty())
    gtk_about_dialog_set_website_label(d, about.website_label.c_str());
  if (!about.authors.empty()) {
    // GTK expects a null-terminated array, so two authors give three entries. It copies the
    // strings, so the vector can end with this block.
    std::vector<const char*> authors;
    for (const auto& a : about.authors) authors.push_back(a.c_str());
    authors.push_back(nullptr);
    gtk_about_dialog_set_authors(d, authors.data());
  }
  if (where.window) gtk_window_set_transient_for(GTK_WINDOW(dialog), where.window);
  // Showing the dialog returns at once instead of waiting for an answer, so the first response,
  // such as Close, has to destroy it.
  g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  gtk_widget_show(dialog);
}

}  // namespace

void run_predefined(const MenuItem& item, const MenuViewContext& where, AppHandle& app) {
  if (!item.predefined()) return;
  GtkWindow* window = where.window;
  switch (*item.predefined()) {
    case PredefinedAction::Copy:
      edit(where, WEBKIT_EDITING_COMMAND_COPY);
      break;
    case PredefinedAction::Cut:
      edit(where, WEBKIT_EDITING_COMMAND_CUT);
      break;
    case PredefinedAction::Paste:
      edit(where, WEBKIT_EDITING_COMMAND_PASTE);
      break;
    case PredefinedAction::SelectAll:
      edit(where, WEBKIT_EDITING_COMMAND_SELECT_ALL);
      break;
    case PredefinedAction::Undo:
      edit(where, WEBKIT_EDITING_COMMAND_UNDO);
      break;
    case PredefinedAction::Redo:
      edit(where, WEBKIT_EDITING_COMMAND_REDO);
      break;
    case PredefinedAction::Minimize:
      if (window) gtk_window_iconify(window);
      break;
    case PredefinedAction::Maximize:
      if (!window) break;
      if (gtk_window_is_maximized(window))
        gtk_window_unmaximize(window);
      else
        gtk_window_maximize(window);
      break;
    case PredefinedAction::Fullscreen:
      if (!window) break;
      if (is_fullscreen(window))
        gtk_window_unfullscreen(window);
      else
        gtk_window_fullscreen(window);
      break;
    case PredefinedAction::Hide:
      if (window) gtk_widget_hide(GTK_WIDGET(window));
      break;
    case PredefinedAction::CloseWindow:
      // Asks to close as the title bar's button would, so a delete-event handler can still refuse;
      // Hide above keeps the window alive.
      if (window) gtk_window_close(window);
      break;
    case PredefinedAction::Quit:
      app.exit(0);
      break;
    case PredefinedAction::About:
      show_about(item, where, app);
      break;
    default:
      break;
  }
}

}  // namespace wendro::app
