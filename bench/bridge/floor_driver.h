/* How the bench drives a floor program: once its page has loaded, the program calls
 * floor_driver_start(), which prints "ready" and then reads standard input, one request a
 * line: a JSON string holding the body of an async function to run in the page. For each
 * it prints one line, {"ok":true,"value":<the function's result as JSON>} or
 * {"ok":false,"error":"..."}, the same answers as the shell's test-build control socket.
 * End of input quits the GTK main loop. */
#pragma once

#include <webkit2/webkit2.h>

void floor_driver_start(WebKitWebView* view);

/* The whole body of a scheme request (empty when it has none). */
GBytes* floor_read_body(WebKitURISchemeRequest* request);

/* Answers a scheme request with `body` (taken over) as `type`, status 200. */
void floor_finish(WebKitURISchemeRequest* request, GBytes* body, const char* type);
