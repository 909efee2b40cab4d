// What the pages of one web view may hold at once. Every limit of the resource table is
// stated here and nowhere else; a call that would go past one fails with `limit_text`.
//
//   auto allowance = table->reserve(Limited::OpenFiles, 1);
//   if (!allowance) return reject(allowance.error());
//   auto rid = table->add(std::move(handle), std::move(*allowance));
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace wendro::app {

enum class Limited {
  ImagePixels,         // decoded pixels of every image record together
  OpenFiles,           // file handles and line readers (each holds a descriptor)
  Watches,             // file-system watches
  WatchedDirectories,  // directories the watches cover (a recursive watch covers many)
  PluginListeners,     // page listeners of a module's own events
  HttpRequests,        // HTTP requests from "fetch" until their body is read, fails or goes
};
inline constexpr std::size_t kLimitedCount = 6;

// 64 Mi pixels: 256 MiB as RGBA, as much as the largest single image.
inline constexpr std::uint64_t kMaxImagePixels = std::uint64_t{64} * 1024 * 1024;
// Well below the process's usual 1024 descriptors, so that HTTP, images and WebKit keep theirs.
inline constexpr std::uint64_t kMaxOpenFiles = 256;
inline constexpr std::uint64_t kMaxWatches = 64;
inline constexpr std::uint64_t kMaxWatchedDirectories = 4096;
// A page registers a handful; only one that registers anew in a loop comes near this.
inline constexpr std::uint64_t kMaxPluginListeners = 1024;
// A browser keeps at most 256 connections of all its pages open at once, and a retail page
// has a few requests out at a time; each body holds up to 8 MiB unread.
inline constexpr std::uint64_t kMaxHttpRequests = 256;

std::uint64_t limit_of(Limited what);
// The error of a call that would go past `what`.
std::string limit_text(Limited what);

}  // namespace wendro::app
