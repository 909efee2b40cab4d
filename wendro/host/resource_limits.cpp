/*
 * Maps each kind of limit to its ceiling and to the message a refused caller gets. The message
 * takes its number from the same lookup that the ledger enforces, so text and check agree.
 */
#include "wendro/host/resource_limits.h"

namespace wendro::app {

std::uint64_t limit_of(Limited what) {
  // No default label, so a compiler that checks enum switches can point out a new enumerator
  // without a case here.
  switch (what) {
    case Limited::ImagePixels:
      return kMaxImagePixels;
    case Limited::OpenFiles:
      return kMaxOpenFiles;
    case Limited::Watches:
      return kMaxWatches;
    case Limited::WatchedDirectories:
      return kMaxWatchedDirectories;
    case Limited::PluginListeners:
      return kMaxPluginListeners;
    case Limited::HttpRequests:
      return kMaxHttpRequests;
  }
  return 0;
}

std::string limit_text(Limited what) {
  const std::string most = std::to_string(limit_of(what));
  switch (what) {
    case Limited::ImagePixels:
      // One request may ask for many pixels and be refused below the ceiling (60 Mi held, 8 Mi
      // more asked), so the text says "would hold".
      return "the images of this web view would hold more than " + most +
             " pixels; close images that are no longer needed";
    case Limited::OpenFiles:
      return "this web view has " + most + " files open, the most it may hold; close one first";
    case Limited::Watches:
      return "this web view has " + most + " watches, the most it may hold; stop one first";
    case Limited::WatchedDirectories:
      return "the watches of this web view would cover more than " + most + " directories";
    case Limited::PluginListeners:
      return "this web view has " + most +
             " plug-in listeners, the most it may hold; remove one first";
    case Limited::HttpRequests:
      return "this web view has " + most +
             " HTTP requests open (not yet sent, in flight, or with a body not read to its end), "
             "the most it may hold; read or cancel one first";
  }
  return {};
}

}  // namespace wendro::app
