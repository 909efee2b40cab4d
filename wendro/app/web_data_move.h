// Moving the web view's stores out of the application data directory.
//
// Earlier versions let WebKit keep its stores (cookies, local storage, IndexedDB, caches,
// service workers) directly in the application data directory, beside the files pages keep
// there and the log directory. They now live in a directory of their own (see
// `app_webview_data_dir`), which the file-system scope refuses as a whole. At start, before
// WebKit opens anything, the stores an earlier version left are moved in, so users keep
// their sign-in and stored data.
//
// The move is safe to interrupt: each store is moved by one rename within the same file
// system, so it is always whole in one place or the other; a marker file written (and made
// durable) only after every store has moved ends the work for good, and a start that finds
// no marker carries on where the last one stopped. A store that is found in both places
// moves in beside the new one as "{name}.earlier"; nothing is deleted or overwritten.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "wendro/core/result.h"

namespace wendro::app {

// The names WebKit gives its stores in its data and cache directories.
const std::vector<std::string_view>& web_store_names();

// The marker in `webview_dir` that records a finished move.
inline constexpr std::string_view kWebDataMovedMarker = ".moved-from-app-data";

// Creates `webview_dir` (a direct child of `app_data_dir`) when missing and, unless its
// marker says the move is done, moves every store of `web_store_names()` found in
// `app_data_dir` into it. Fails with the first operating-system error met (the stores
// moved so far stay moved; the next start goes on).
Status move_web_data(const std::string& app_data_dir, const std::string& webview_dir);

}  // namespace wendro::app
